"""The package as found from the build tree: versions, and the plug-in found without help."""

import os
import subprocess
import sys

import numpy

import sonoloom


def test_versions():
    assert sonoloom.__version__ == os.environ.get("SONOLOOM_PROJECT_VERSION", sonoloom.__version__)
    assert sonoloom.__version__.count(".") == 2
    assert sonoloom.rnnoise_version.startswith("librnnoise.so."), sonoloom.rnnoise_version


def test_the_plugin_is_found_without_a_search_path(tmp_path):
    # Another directory, no SONOLOOM_PLUGIN_PATH: the library's own search finds the plug-in.
    environment = {k: v for k, v in os.environ.items() if k != "SONOLOOM_PLUGIN_PATH"}
    script = ("import numpy, sonoloom; "
              "x = numpy.random.default_rng(0).uniform(-0.5, 0.5, 4800).astype(numpy.float32); "
              "y = sonoloom.denoise(x, 48000); "
              "print(len(y), float(numpy.abs(x - y).max()) > 0)")
    result = subprocess.run([sys.executable, "-c", script], cwd=tmp_path, env=environment,
                            capture_output=True, text=True)
    assert result.returncode == 0, result.stderr
    assert result.stdout.split() == ["4800", "True"]
