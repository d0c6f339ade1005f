"""Builds the package sonoloom with the project's CMake (pyproject.toml holds the metadata).

The extension sonoloom._core is not compiled by setuptools: CMake configures the repository around
this folder with only what the package needs (the SDK stand-in, the plug-in, libSonoloomDenoise.so
and its voice-activity module, the file libraries libSonoloomAudioFile.so and
libSonoloomDenoiseFile.so, the extension module), builds the extension's target and installs
the component "wheel" into the package's folder, where each file finds the others through $ORIGIN.

CMAKE_BUILD_PARALLEL_LEVEL sets the build's jobs (default: one per processor); CMAKE_ARGS adds
CMake options (for instance -DCMAKE_BUILD_TYPE=Debug or a compiler), as scikit-build reads it.
"""

import os
import re
import shlex
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

PACKAGE_DIR = Path(__file__).resolve().parent
SOURCE_DIR = PACKAGE_DIR.parent


def project_version() -> str:
    # The repository's VERSION file, which the CMake project reads too: one place for both.
    version = (SOURCE_DIR / "VERSION").read_text(encoding="utf-8").strip()
    if not re.fullmatch(r"[0-9]+\.[0-9]+\.[0-9]+", version):
        sys.exit(f"setup.py: VERSION holds {version!r}, not a version x.y.z")
    return version


def pybind11_cmake_dir() -> str:
    # pybind11 from the package index has its CMake files inside; Debian's pybind11-dev puts them
    # where CMake looks anyway.
    try:
        import pybind11
    except ImportError:
        return ""
    return pybind11.get_cmake_dir()


def python_page() -> str:
    # The Python page of the documentation, under the package's name.
    page = SOURCE_DIR / "docs" / "python.md"
    if not page.is_file():
        sys.exit(f"setup.py: no {page}")
    text = page.read_text(encoding="utf-8")
    if not text.startswith("# Python"):
        sys.exit(f"setup.py: {page} does not start with its '# Python' title")
    # The markers of the docs' test are for the test, not for readers of the package's page.
    text = re.sub(r"^<!-- (not )?runnable.* -->\n", "", text, flags=re.MULTILINE)
    return "# sonoloom" + text[len("# Python"):].rstrip() + "\n"


class CMakeExtension(Extension):
    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    def build_extension(self, ext: Extension) -> None:
        # The folder that holds the package's folder: build/lib.* for a wheel, this one in place.
        package_root = Path(self.get_ext_fullpath(ext.name)).resolve().parent.parent
        build_dir = Path(self.build_temp).resolve() / "cmake"
        build_type = "Debug" if self.debug else "Release"
        configure = [
            "cmake", "-S", str(SOURCE_DIR), "-B", str(build_dir),
            f"-DCMAKE_BUILD_TYPE={build_type}",
            f"-DPython3_EXECUTABLE={sys.executable}",
            "-DSONOLOOM_PYTHON_WHEEL=ON",
            "-DSONOLOOM_BUILD_PYTHON=ON",
            "-DSONOLOOM_BUILD_TESTS=OFF",
            "-DSONOLOOM_BUILD_BENCHMARKS=OFF",
            "-DSONOLOOM_BUILD_TOOLS=OFF",
            "-DSONOLOOM_BUILD_LIVE=OFF",
            # denoise_file reads and writes files through the file libraries.
            "-DSONOLOOM_BUILD_AUDIOFILE_LIBRARY=ON",
            "-DSONOLOOM_INSTALL=OFF",
        ]
        cmake_dir = pybind11_cmake_dir()
        if cmake_dir:
            configure.append(f"-Dpybind11_DIR={cmake_dir}")
        configure += shlex.split(os.environ.get("CMAKE_ARGS", ""))
        jobs = os.environ.get("CMAKE_BUILD_PARALLEL_LEVEL") or str(os.cpu_count() or 1)
        self.spawn(configure)
        self.spawn(["cmake", "--build", str(build_dir), "--target", "SonoloomPython",
                    "--config", build_type, "--parallel", jobs])
        self.spawn(["cmake", "--install", str(build_dir), "--config", build_type,
                    "--component", "wheel", "--prefix", str(package_root)])


setup(
    version=project_version(),
    long_description=python_page(),
    long_description_content_type="text/markdown",
    ext_modules=[CMakeExtension("sonoloom._core")],
    cmdclass={"build_ext": CMakeBuild},
)
