"""The package installed with pip into fresh virtual environments, as its users install it.

  venv_install.py install ...  pip install --no-build-isolation ./python into a new venv
  venv_install.py wheel ...    pip wheel ... -w dist, its file alone installed into a new venv,
                               where the package's pytest files run from another folder

Both check the installed package from another folder, with no PYTHONPATH and no
SONOLOOM_PLUGIN_PATH: pip show's metadata, the import, the plug-in and every library of the project
loaded from inside the package, and that pip uninstall leaves the venv as it found it. The wheel's
name, tag and files are checked, and its NEEDED entries against the Python page's list of system
libraries. No package index is asked (NumPy and pytest come from the system's site-packages).

--work holds setuptools' build folder; the CMake tree in it is kept, so that the second route
builds nothing again. Python: Debian's, standard library only.
"""

import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import sysconfig
import tempfile
import zipfile
from pathlib import Path
from typing import Dict, List, Optional, Sequence, Set, Union

PACKAGE_FILES = {"__init__.py", "__init__.pyi", "py.typed", "libSonoloomDenoise.so",
                 "libSonoloomAudioFile.so", "libSonoloomDenoiseFile.so",
                 "libSonoloomSDK.so", "libSonoloomRNNoise.so", "libSonoloomDenoiseVad.so",
                 "_core" + sysconfig.get_config_var("EXT_SUFFIX")}

# Run by the venv's python in an empty folder: what was imported and loaded from where.
PROBE = r"""
import json, sys, wave
from importlib import metadata
import numpy, sonoloom
x = numpy.random.default_rng(0).uniform(-0.5, 0.5, 9600).astype(numpy.float32)
y, vad = sonoloom.denoise(x, 48000, return_vad=True)
# A file through the file libraries the package carries: WAV in, FLAC out.
with wave.open("in.wav", "wb") as file:
    file.setnchannels(1)
    file.setsampwidth(2)
    file.setframerate(48000)
    file.writeframes((x * 32767).astype("<i2").tobytes())
record = sonoloom.denoise_file("in.wav", "out.flac", overwrite=True)
meta = metadata.metadata("sonoloom")
print(json.dumps({
    "file": sonoloom.__file__,
    "version": sonoloom.__version__,
    "plugin": sonoloom.Denoiser(48000).plugin,
    "rnnoise": sonoloom.rnnoise_version,
    "output": [len(y), float(numpy.abs(x - y).max()), len(vad)],
    "file_output": [record["duration"], open("out.flac", "rb").read(4).decode("latin-1")],
    "mapped": sorted({line.split()[-1] for line in open("/proc/self/maps")
                      if "Sonoloom" in line or "/sonoloom/" in line}),
    "requires_python": meta["Requires-Python"],
    "classifiers": meta.get_all("Classifier") or [],
    "description": meta.get_payload() or meta.get("Description") or "",
}))
"""


class CheckFailed(Exception):
    pass


def check(condition: bool, message: str) -> None:
    if not condition:
        raise CheckFailed(message)


def run(command: Sequence[Union[str, Path]], env: Dict[str, str],
        cwd: Optional[Path] = None) -> str:
    print("+", " ".join(map(str, command)), flush=True)
    result = subprocess.run([str(part) for part in command], env=env, cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if result.returncode != 0:
        print(result.stdout)
        raise CheckFailed(f"exit status {result.returncode}: {' '.join(map(str, command))}")
    return result.stdout


def environment(work: Path) -> Dict[str, str]:
    # Nothing from the build tree or the caller's interpreter leaks in; setuptools builds in
    # --work, not in the source tree, and pip asks no index and caches nothing in $HOME.
    env = {key: value for key, value in os.environ.items()
           if key not in ("PYTHONPATH", "PYTHONHOME", "SONOLOOM_PLUGIN_PATH", "VIRTUAL_ENV")}
    config = work / "setuptools.cfg"
    config.write_text(f"[build]\nbuild_base = {work / 'build'}\n[egg_info]\negg_base = {work}\n")
    env.update(DIST_EXTRA_CONFIG=str(config), PIP_NO_INDEX="1", PIP_NO_CACHE_DIR="1",
               PIP_DISABLE_PIP_VERSION_CHECK="1")
    env.setdefault("CMAKE_BUILD_PARALLEL_LEVEL", "2")
    return env


def clear_previous_outputs(work: Path) -> None:
    # setuptools would pack what an earlier run left in build/lib*; the CMake tree (build/temp*)
    # is kept, so only what changed is compiled again.
    for entry in (work / "build").glob("*"):
        if not entry.name.startswith("temp."):
            shutil.rmtree(entry) if entry.is_dir() else entry.unlink()
    for entry in work.glob("*.egg-info"):
        shutil.rmtree(entry)


def tree(root: Path) -> Set[str]:
    return {str(path.relative_to(root)) for path in root.rglob("*")}


def make_venv(path: Path, env: Dict[str, str]) -> Path:
    # NumPy and pytest from the system's site-packages: no index is reachable.
    run([sys.executable, "-m", "venv", "--system-site-packages", path], env)
    return path / "bin" / "python"


def site_packages(python: Path, env: Dict[str, str]) -> Path:
    return Path(run([python, "-c", "import sysconfig; print(sysconfig.get_path('purelib'))"],
                    env).strip())


def readme_system_libraries(source: Path) -> Set[str]:
    # The paragraph of the Python page that lists them, in backquotes.
    text = (source / "docs" / "python.md").read_text(encoding="utf-8")
    match = re.search(r"^The wheel needs these shared libraries from the system.*?(?=\n\n)", text,
                      re.MULTILINE | re.DOTALL)
    if match is None:
        raise CheckFailed("docs/python.md: no paragraph 'The wheel needs these shared libraries from "
                          "the system'")
    return set(re.findall(r"`(lib[^`/\s]+\.so(?:\.[0-9]+)*)`", match.group(0)))


def dynamic_entries(library: Path) -> Dict[str, List[str]]:
    output = subprocess.run(["readelf", "--dynamic", "--wide", str(library)], check=True,
                            capture_output=True, text=True).stdout
    entries: Dict[str, List[str]] = {}
    for kind, value in re.findall(r"\((NEEDED|RUNPATH|RPATH|SONAME)\)\s+.*?\[(.*)\]", output):
        entries.setdefault(kind, []).append(value)
    return entries


def check_installed(python: Path, version: str, env: Dict[str, str], elsewhere: Path) -> None:
    """pip show, the import from another folder and what it loads from where."""
    site = site_packages(python, env)
    package = site / "sonoloom"
    shown = dict(line.split(": ", 1) for line in
                 run([python, "-m", "pip", "show", "sonoloom"], env).splitlines() if ": " in line)
    check(shown.get("Name") == "sonoloom", f"pip show: {shown}")
    check(shown.get("Version") == version,
          f"pip show: version {shown.get('Version')}, not {version}")
    check(shown.get("Requires") == "numpy", f"pip show: requires {shown.get('Requires')}")
    check(bool(shown.get("Summary")), "pip show: no summary")
    check(Path(shown.get("Location", "")) == site, f"pip show: location {shown.get('Location')}")

    probe = json.loads(run([python, "-c", PROBE], env, cwd=elsewhere))
    check(Path(probe["file"]) == package / "__init__.py", f"imported {probe['file']}")
    check(probe["version"] == version, f"sonoloom.__version__ {probe['version']}")
    check(Path(probe["plugin"]) == package / "libSonoloomRNNoise.so",
          f"the plug-in loaded is {probe['plugin']}, not the package's")
    check(probe["rnnoise"].startswith("librnnoise.so."), f"rnnoise_version {probe['rnnoise']}")
    frames, change, blocks = probe["output"]
    check(frames == 9600 and change > 0 and blocks == 20, f"denoise gave {probe['output']}")
    check(probe["file_output"] == [0.2, "fLaC"], f"denoise_file gave {probe['file_output']}")
    mapped = {Path(path) for path in probe["mapped"]}
    check({path.name for path in mapped} == PACKAGE_FILES - {"__init__.py", "__init__.pyi",
                                                             "py.typed"},
          f"loaded: {sorted(map(str, mapped))}")
    check(all(path.parent == package for path in mapped),
          f"loaded from outside the package: {sorted(map(str, mapped))}")
    check(probe["requires_python"] == ">=3.11", f"Requires-Python {probe['requires_python']}")
    check("Programming Language :: Python :: 3.11" in probe["classifiers"],
          f"classifiers {probe['classifiers']}")
    check("pip install" in probe["description"] and "import sonoloom" in probe["description"],
          "the long description is not the Python page")


def check_uninstall(python: Path, env: Dict[str, str], venv: Path, before: Set[str]) -> None:
    run([python, "-m", "pip", "uninstall", "--yes", "sonoloom"], env)
    left = tree(venv) - before
    check(not left, f"pip uninstall left {sorted(left)}")


def route_install(args: argparse.Namespace, env: Dict[str, str], temp: Path) -> None:
    venv = temp / "venv"
    python = make_venv(venv, env)
    before = tree(venv)
    run([python, "-m", "pip", "install", "--no-build-isolation", args.source / "python"], env)
    check_installed(python, args.version, env, temp / "elsewhere")
    check_uninstall(python, env, venv, before)


def check_wheel(wheel: Path, source: Path, version: str, temp: Path) -> None:
    """Name, tag and files of the wheel; its NEEDED entries against the Python page's list."""
    python_tag = f"cp{sys.version_info.major}{sys.version_info.minor}"
    # Honest: it links the system's libraries, so no manylinux tag.
    platform = sysconfig.get_platform().replace("-", "_").replace(".", "_")
    tag = f"{python_tag}-{python_tag}-{platform}"
    check(wheel.name == f"sonoloom-{version}-{tag}.whl", f"wheel {wheel.name}, not tagged {tag}")
    with zipfile.ZipFile(wheel) as archive:
        names = archive.namelist()
        wheel_file = archive.read(f"sonoloom-{version}.dist-info/WHEEL").decode()
        check(f"Tag: {tag}" in wheel_file and "Root-Is-Purelib: false" in wheel_file, wheel_file)
        package = {name.split("/", 1)[1] for name in names if name.startswith("sonoloom/")}
        check(package == PACKAGE_FILES, f"the wheel's package holds {sorted(package)}")
        check(all(name.startswith(("sonoloom/", f"sonoloom-{version}.dist-info/"))
                  for name in names), f"the wheel holds {names}")
        libraries = [name for name in names if name.endswith(".so")]
        archive.extractall(temp / "unpacked", libraries)

    needed: Set[str] = set()
    for name in libraries:
        entries = dynamic_entries(temp / "unpacked" / name)
        needed.update(entries.get("NEEDED", []))
        # No build tree's folder: at most the package's own.
        check(entries.get("RUNPATH", ["$ORIGIN"]) == ["$ORIGIN"] and "RPATH" not in entries,
              f"{name}: run path {entries}")
        # Each library is loaded by the name it has in the package.
        check(entries.get("SONAME", [Path(name).name]) == [Path(name).name],
              f"{name}: soname {entries.get('SONAME')}")
    carried = {Path(name).name for name in libraries}
    from_system = needed - carried
    listed = readme_system_libraries(source)
    check(from_system == listed, f"the wheel needs {sorted(from_system)} from the system; the "
                                 f"docs/python.md lists {sorted(listed)}")


def route_wheel(args: argparse.Namespace, env: Dict[str, str], temp: Path) -> None:
    dist = temp / "dist"
    run([sys.executable, "-m", "pip", "wheel", "--no-build-isolation", "--no-deps",
         args.source / "python", "-w", dist], env)
    wheels = list(dist.iterdir())
    check(len(wheels) == 1, f"pip wheel made {[wheel.name for wheel in wheels]}")
    check_wheel(wheels[0], args.source, args.version, temp)

    venv = temp / "venv"
    python = make_venv(venv, env)
    before = tree(venv)
    run([python, "-m", "pip", "install", wheels[0]], env)
    check_installed(python, args.version, env, temp / "elsewhere")

    # The package's own tests, against the installed package: it is imported before pytest runs
    # them, from the venv, so that nothing else can stand in for it.
    tests = sorted(str(path) for path in (args.source / "python" / "tests").glob("test_*.py"))
    check(bool(tests), "no test files in python/tests")
    test_env = dict(env, PYTHONDONTWRITEBYTECODE="1", SONOLOOM_PROJECT_VERSION=args.version)
    if args.tool:
        test_env["SONOLOOM_DENOISE_TOOL"] = str(args.tool)
    runner = ("import sys, pathlib, sonoloom, pytest; "
              "assert pathlib.Path(sonoloom.__file__).parent == pathlib.Path(sys.argv[1]), "
              "sonoloom.__file__; sys.exit(pytest.main(sys.argv[2:]))")
    print(run([python, "-c", runner, site_packages(python, env) / "sonoloom", "-q",
               "-p", "no:cacheprovider", *tests], test_env, cwd=temp / "elsewhere"))
    check_uninstall(python, env, venv, before)


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("route", choices=("install", "wheel"))
    parser.add_argument("--source", type=Path, required=True, help="the repository")
    parser.add_argument("--work", type=Path, required=True, help="setuptools' build folder's home")
    parser.add_argument("--version", required=True, help="the project's version")
    parser.add_argument("--tool", type=Path, help="sonoloom-denoise, for test_command_line.py")
    args = parser.parse_args()
    args.source = args.source.resolve()
    args.work.mkdir(parents=True, exist_ok=True)
    args.work = args.work.resolve()
    clear_previous_outputs(args.work)
    env = environment(args.work)
    temp = Path(tempfile.mkdtemp(prefix="sonoloom-pip-"))
    try:
        (temp / "elsewhere").mkdir()
        (route_install if args.route == "install" else route_wheel)(args, env, temp)
    except CheckFailed as failure:
        print(f"FAILED: {failure}", file=sys.stderr)
        return 1
    finally:
        shutil.rmtree(temp, ignore_errors=True)
    print(f"{args.route}: passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())
