"""The include-rule check: the project's tree passes, and each kind of wrong include in a small
tree is reported with its file and line."""

import importlib.machinery
import importlib.util
import os
import sys
import tempfile
import unittest

SOURCE_DIR = os.environ.get("SONOLOOM_SOURCE_DIR",
                            os.path.join(os.path.dirname(__file__), "..", ".."))
SCRIPT = os.path.join(SOURCE_DIR, "scripts", "check-layers")
_loader = importlib.machinery.SourceFileLoader("check_layers", SCRIPT)
_spec = importlib.util.spec_from_loader("check_layers", _loader)
check_layers = importlib.util.module_from_spec(_spec)
_loader.exec_module(check_layers)

# Files every small tree has, so that includes of them resolve.
BASE_TREE = {
    "host/include/sonoloom/Logger.h": "",
    "nodes/NoiseFilterNode.h": "",
    "signal/SeededRandom.h": "",
    "denoise/include/sonoloom/denoise/Settings.h": "",
    "denoise/src/pipeline/Resampler.h": "",
    "denoise/src/plugin/VadReader.h": '#include "pipeline/Resampler.h"\n',
    "denoise/src/DenoiserEngine.h": "",
    "audiofile/include/sonoloom/audiofile/AtomicFile.h": "",
    "audiofile/src/OggPageReader.h": "",
    "denoisefile/include/sonoloom/denoisefile/FileDenoiser.h": "",
    "denoisefile/src/Helper.h": "",
    "tools/denoise/common/ToolError.h": "",
    "tools/denoise/app/Options.h": "",
    "python/src/AudioArray.h": "",
}


def tree_with(files):
    """A temporary source tree: the base files plus `files`."""
    directory = tempfile.TemporaryDirectory()
    for path, text in {**BASE_TREE, **files}.items():
        full = os.path.join(directory.name, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as out:
            out.write(text)
    return directory


class ProjectTree(unittest.TestCase):
    def test_the_project_keeps_its_layers(self):
        self.assertEqual(check_layers.check(SOURCE_DIR), [])


class WrongIncludes(unittest.TestCase):
    # (file, its text, the line expected in the report: "path:line: includes written (...)")
    REFUSED = [
        ("denoise/src/pipeline/NodeChain.cpp", '#include <vector>\n#include "plugin/VadReader.h"\n',
         "denoise/src/pipeline/NodeChain.cpp:2: includes plugin/VadReader.h"),
        ("denoise/src/pipeline/Chain.cpp", '#include "DenoiserEngine.h"\n',
         "denoise/src/pipeline/Chain.cpp:1: includes DenoiserEngine.h"),
        ("signal/Probe.cpp", '#include "pipeline/Resampler.h"\n',
         "signal/Probe.cpp:1: includes pipeline/Resampler.h"),
        ("nodes/Node.cpp", '#include "signal/SeededRandom.h"\n',
         "nodes/Node.cpp:1: includes signal/SeededRandom.h"),
        ("denoise/include/sonoloom/denoise/Denoiser.h", '#include "plugin/VadReader.h"\n',
         "denoise/include/sonoloom/denoise/Denoiser.h:1: includes plugin/VadReader.h"),
        ("tools/denoise/jobs/FileJob.cpp", '  #  include "pipeline/Resampler.h"\n',
         "tools/denoise/jobs/FileJob.cpp:1: includes pipeline/Resampler.h"),
        ("tools/denoise/app/DenoiseApp.cpp", "#include <sonoloom/Logger.h>\n",
         "tools/denoise/app/DenoiseApp.cpp:1: includes sonoloom/Logger.h"),
        ("tools/denoise/common/Signals.cpp", '#include "app/Options.h"\n',
         "tools/denoise/common/Signals.cpp:1: includes app/Options.h"),
        ("python/src/Module.cpp", '#include "../../tools/denoise/app/Options.h"\n',
         "python/src/Module.cpp:1: includes ../../tools/denoise/app/Options.h"),
        ("live/Plugin.cpp", "#include <NoiseFilterNode.h>\n",
         "live/Plugin.cpp:1: includes NoiseFilterNode.h"),
        # The file library needs nothing of the denoiser, and the denoiser nothing of it.
        ("audiofile/src/AudioFileReader.cpp", "#include <sonoloom/denoise/Settings.h>\n",
         "audiofile/src/AudioFileReader.cpp:1: includes sonoloom/denoise/Settings.h"),
        ("denoise/src/pipeline/Resampler.cpp", "#include <sonoloom/audiofile/AtomicFile.h>\n",
         "denoise/src/pipeline/Resampler.cpp:1: includes sonoloom/audiofile/AtomicFile.h"),
        ("audiofile/include/sonoloom/audiofile/AudioFileReader.h", '#include "OggPageReader.h"\n',
         "audiofile/include/sonoloom/audiofile/AudioFileReader.h:1: includes OggPageReader.h"),
        # Its internals are its own: the command line, the fuzzers and the benchmarks see its
        # public headers only.
        ("tools/denoise/jobs/FileJob.cpp", '#include "OggPageReader.h"\n',
         "tools/denoise/jobs/FileJob.cpp:1: includes OggPageReader.h"),
        ("fuzz/FuzzOggPages.cpp", '#include "../audiofile/src/OggPageReader.h"\n',
         "fuzz/FuzzOggPages.cpp:1: includes ../audiofile/src/OggPageReader.h"),
        ("bench/StreamBench.cpp", '#include "pipeline/Resampler.h"\n',
         "bench/StreamBench.cpp:1: includes pipeline/Resampler.h"),
        # The file denoiser stands on the two libraries' faces, never their internals, and
        # neither library reaches up to it.
        ("denoisefile/src/FileDenoiser.cpp", '#include "OggPageReader.h"\n',
         "denoisefile/src/FileDenoiser.cpp:1: includes OggPageReader.h"),
        ("denoisefile/src/FileDenoiser.cpp", '#include "pipeline/Resampler.h"\n',
         "denoisefile/src/FileDenoiser.cpp:1: includes pipeline/Resampler.h"),
        ("denoise/src/Denoiser.cpp", "#include <sonoloom/denoisefile/FileDenoiser.h>\n",
         "denoise/src/Denoiser.cpp:1: includes sonoloom/denoisefile/FileDenoiser.h"),
        ("audiofile/src/AtomicFile.cpp", "#include <sonoloom/denoisefile/FileDenoiser.h>\n",
         "audiofile/src/AtomicFile.cpp:1: includes sonoloom/denoisefile/FileDenoiser.h"),
        ("denoisefile/include/sonoloom/denoisefile/FileResult.h",
         '#include "tools/denoise/common/ToolError.h"\n',
         "denoisefile/include/sonoloom/denoisefile/FileResult.h:1: includes "
         "tools/denoise/common/ToolError.h"),
        # Its internals are its own too.
        ("python/src/FileDenoising.cpp", '#include "Helper.h"\n',
         "python/src/FileDenoising.cpp:1: includes Helper.h"),
        # Two headers of one folder that include each other.
        ("audiofile/src/SpoolFile.h", '#include "OggPageReader.h"\n',
         "audiofile/src/SpoolFile.h:1: includes OggPageReader.h"),
    ]

    def test_each_wrong_include_is_named_by_file_and_line(self):
        for path, text, expected in self.REFUSED:
            files = {path: text}
            if path == "audiofile/src/SpoolFile.h":
                files["audiofile/src/OggPageReader.h"] = '#include "SpoolFile.h"\n'
            with self.subTest(path=path), tree_with(files) as root:
                found = check_layers.check(root)
                self.assertEqual(len(found), 1, found)
                self.assertTrue(found[0].startswith(expected + " ("), found[0])
                self.assertEqual(check_layers.main(["check-layers", root]), 1)

    ALLOWED = [
        ("denoise/src/plugin/PluginHost.cpp", '#include "pipeline/Resampler.h"\n'),
        ("denoise/src/pipeline/Resampler.cpp",
         '#include "pipeline/Resampler.h"\n#include <sonoloom/denoise/Settings.h>\n'
         '#include "signal/SeededRandom.h"\n#include <sonoloom/Logger.h>\n'),
        ("denoise/src/Denoiser.cpp", '#include "plugin/VadReader.h"\n#include "DenoiserEngine.h"\n'),
        ("tools/denoise/app/DenoiseApp.cpp",
         '#include "app/Options.h"\n#include "common/ToolError.h"\n'
         "#include <sonoloom/denoise/Settings.h>\n#include \"signal/SeededRandom.h\"\n"
         "#include <sndfile.h>\n#include <vector>\n"),
        ("python/src/Module.cpp", '#include "AudioArray.h"\n#include <pybind11/pybind11.h>\n'),
        ("tools/denoise/jobs/FileJob.cpp",
         '#include <sonoloom/audiofile/AtomicFile.h>\n#include "common/ToolError.h"\n'),
        ("audiofile/src/OggPageReader.cpp",
         '#include "OggPageReader.h"\n#include <sonoloom/audiofile/AtomicFile.h>\n'),
        ("fuzz/FuzzAtomicFile.cpp", "#include <sonoloom/audiofile/AtomicFile.h>\n"),
        ("denoisefile/src/FileDenoiser.cpp",
         "#include <sonoloom/denoisefile/FileDenoiser.h>\n#include <sonoloom/denoise/Settings.h>\n"
         "#include <sonoloom/audiofile/AtomicFile.h>\n#include \"Helper.h\"\n"),
        ("python/src/FileDenoising.cpp", "#include <sonoloom/denoisefile/FileDenoiser.h>\n"),
        ("tools/denoise/jobs/FileJob.cpp", "#include <sonoloom/denoisefile/FileDenoiser.h>\n"),
    ]

    def test_includes_that_point_down_pass(self):
        for path, text in self.ALLOWED:
            with self.subTest(path=path), tree_with({path: text}) as root:
                self.assertEqual(check_layers.check(root), [])
                self.assertEqual(check_layers.main(["check-layers", root]), 0)


if __name__ == "__main__":
    unittest.main()
