#!/usr/bin/python3
"""Runs the commands of the documentation (README.md, BENCHMARKS.md, docs/) as a reader types them.

Every ```sh, ```python and ```cpp block of README.md and docs/*.md carries a marker on the line
before its fence:

  <!-- runnable -->               the block as one script; the runnable blocks of a page share one
                                  folder and run in order, as in one terminal
  <!-- runnable: each line -->    each command (lines joined at a trailing backslash) on its own,
                                  each in a fresh folder, after the block's `export` lines: for
                                  lists of alternatives that write the same output
  <!-- not runnable: REASON -->   not run here, and the reason says why (a cluster, a sound card, a
                                  build of its own) and which test runs it instead, if one does

A Python block runs after the page's earlier runnable Python blocks, so a page's examples build on
one another; a C++ block is compiled against the library and run. The folders hold a few small
files made with espeak-ng and sox: talk.wav (noisy speech), stereo.wav, two FLAC files, a corpus
in nested folders with its NeMo manifest; build/ is the build tree.

Relative links of every page must lead to a file that exists, and a link's #anchor to a heading of
that file.

  doc_blocks.py --source DIR --build DIR --python-path DIR --include DIR... --library FILE
  doc_blocks.py --source DIR --check-only      markers and links only
"""

import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Callable, Dict, List, Optional

LANGUAGES = {"sh", "python", "cpp"}
MARKER = re.compile(r"^ *<!-- (runnable|runnable: each line|not runnable: .+) -->$")
FENCE = re.compile(r"^( *)```(\S*)\s*$")  # also indented, inside a list item
BLOCK_TIMEOUT = 120


class DocError(Exception):
    pass


@dataclass
class Block:
    page: str
    line: int  # of the opening fence, 1-based
    language: str
    text: str
    marker: Optional[str]


@dataclass
class Page:
    path: str
    text: str
    blocks: List[Block] = field(default_factory=list)


def parse(path: str, text: str) -> Page:
    """The page's fenced blocks with the marker before each; errors for misplaced markers."""
    page = Page(path, text)
    lines = text.split("\n")
    index = 0
    while index < len(lines):
        fence = FENCE.match(lines[index])
        if not fence:
            if lines[index].lstrip().startswith("<!-- ") and "runnable" in lines[index]:
                if not MARKER.match(lines[index]):
                    raise DocError(f"{path}:{index + 1}: unknown marker {lines[index]!r}")
                following = lines[index + 1] if index + 1 < len(lines) else ""
                if not FENCE.match(following):
                    raise DocError(f"{path}:{index + 1}: a marker must stand right before a fence")
            index += 1
            continue
        start = index
        indent = fence.group(1)
        index += 1
        while index < len(lines) and lines[index] != indent + "```":
            index += 1
        if index == len(lines):
            raise DocError(f"{path}:{start + 1}: the block is never closed")
        before = lines[start - 1] if start > 0 else ""
        marker = MARKER.match(before)
        if before.lstrip().startswith("<!--") and not marker:
            raise DocError(f"{path}:{start}: unknown marker {before!r}")
        body = [line[len(indent):] if line.startswith(indent) else line
                for line in lines[start + 1:index]]
        page.blocks.append(Block(path, start + 1, fence.group(2), "\n".join(body) + "\n",
                                 marker.group(1) if marker else None))
        index += 1
    for block in page.blocks:
        if block.language in LANGUAGES and block.marker is None:
            raise DocError(f"{path}:{block.line}: a ```{block.language} block without a marker "
                           "(<!-- runnable -->, <!-- runnable: each line --> or "
                           "<!-- not runnable: why -->)")
        if block.marker and block.language not in LANGUAGES:
            raise DocError(f"{path}:{block.line}: a marker on a ```{block.language} block, "
                           f"which is never run")
    return page


def anchor(heading: str) -> str:
    # GitHub's: lower case, punctuation dropped but for - and _, spaces to -.
    text = heading.strip().lower()
    text = re.sub(r"[^\w\- ]", "", text)
    return text.replace(" ", "-")


def headings(text: str) -> List[str]:
    found, inside = [], False
    for line in text.split("\n"):
        if line.lstrip().startswith("```"):
            inside = not inside
        elif not inside and re.match(r"^#{1,6} ", line):
            found.append(anchor(line.lstrip("#")))
    return found


def check_links(source: Path, page: Page) -> List[str]:
    errors = []
    text = re.sub(r"^( *)```.*?^\1```$", "", page.text, flags=re.S | re.M)
    text = re.sub(r"`[^`\n]*`", "", text)
    for target in re.findall(r"\]\(([^)\s]+)\)", text):
        if re.match(r"^[a-z]+:", target):
            continue
        path, _, fragment = target.partition("#")
        resolved = (source / page.path).parent / path if path else source / page.path
        if not resolved.exists():
            errors.append(f"{page.path}: link to {target}: no such file")
        elif fragment and resolved.is_file() and resolved.suffix == ".md":
            if fragment not in headings(resolved.read_text(encoding="utf-8")):
                errors.append(f"{page.path}: link to {target}: no such heading")
    return errors


def commands(block: Block) -> List[str]:
    """The block's commands, a line each once continuation lines are joined; comments dropped."""
    joined, current = [], ""
    for line in block.text.split("\n"):
        if line.endswith("\\"):
            current += line[:-1] + " "
            continue
        current += line
        if current.strip() and not current.lstrip().startswith("#"):
            joined.append(current)
        current = ""
    return joined


def make_fixtures(folder: Path) -> None:
    def run(*command: str) -> None:
        subprocess.run(command, cwd=folder, check=True, capture_output=True)

    run("espeak-ng", "-w", "speech.wav", "Denoised as it streams, block by block, one two three")
    length = subprocess.run(["soxi", "-D", "speech.wav"], cwd=folder, check=True,
                            capture_output=True, text=True).stdout.strip()
    run("sox", "-n", "-r", "22050", "-c", "1", "-b", "16", "noise.wav", "synth", length,
        "pinknoise", "vol", "0.05")
    run("sox", "-m", "speech.wav", "noise.wav", "-r", "48000", "talk.wav")
    run("sox", "talk.wav", "-r", "44100", "a.flac")
    run("sox", "talk.wav", "-r", "16000", "-c", "2", "b.flac", "remix", "1", "1")
    run("sox", "talk.wav", "stereo.wav", "remix", "1", "1")
    for name in ("speech.wav", "noise.wav"):
        (folder / name).unlink()
    corpus = folder / "corpus"
    (corpus / "spk1").mkdir(parents=True)
    (corpus / "spk2").mkdir()
    run("sox", "talk.wav", "-r", "16000", "corpus/spk1/one.wav")
    run("sox", "talk.wav", "-r", "16000", "corpus/spk1/two.flac")
    run("sox", "talk.wav", "-r", "22050", "corpus/spk2/three.wav")
    (corpus / "train_manifest.json").write_text(
        "".join('{"audio_filepath": "%s", "duration": %s}\n' % (name, length)
                for name in ("spk1/one.wav", "spk1/two.flac", "spk2/three.wav")))


class Runner:
    def __init__(self, args: argparse.Namespace, temp: Path,
                 fixtures: Callable[[Path], None] = make_fixtures) -> None:
        self.args = args
        self.temp = temp
        self.fixtures = temp / "fixtures"
        self.fixtures.mkdir()
        fixtures(self.fixtures)
        self.count = 0
        self.failures: List[str] = []
        self.environment = dict(os.environ)
        self.environment.pop("SONOLOOM_PLUGIN_PATH", None)

    def folder(self) -> Path:
        self.count += 1
        folder = self.temp / f"run-{self.count}"
        shutil.copytree(self.fixtures, folder)
        (folder / "build").symlink_to(self.args.build)
        return folder

    def run(self, block: Block, what: str, command: List[str], cwd: Path,
            environment: Optional[Dict[str, str]] = None) -> None:
        start = time.monotonic()
        try:
            result = subprocess.run(command, cwd=cwd, env=environment or self.environment,
                                    stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                    timeout=BLOCK_TIMEOUT, errors="replace")
            status = result.returncode
            output = (result.stdout[-1500:] + result.stderr[-1500:]).rstrip()
        except subprocess.TimeoutExpired:
            status, output = "timeout", f"still running after {BLOCK_TIMEOUT} s"
        if status != 0:
            self.failures.append(f"{block.page}:{block.line}: {what}\n  exit status {status}\n"
                                 + "\n".join("  | " + line for line in output.split("\n")))
        else:
            seconds = time.monotonic() - start
            print(f"ok  {seconds:5.1f} s  {block.page}:{block.line}: {what.splitlines()[0][:80]}")

    def run_page(self, page: Page) -> None:
        shared: Optional[Path] = None
        python_before: List[str] = []
        for block in page.blocks:
            if block.marker is None or block.marker.startswith("not runnable"):
                continue
            if block.marker == "runnable: each line":
                lines = commands(block)
                exports = [line for line in lines if line.startswith("export ")]
                for line in lines:
                    if line not in exports:
                        script = "\n".join(exports + [line])
                        self.run(block, line, ["bash", "-euo", "pipefail", "-c", script],
                                 self.folder())
                continue
            if shared is None:
                shared = self.folder()
            if block.language == "sh":
                self.run(block, block.text.strip(), ["bash", "-euo", "pipefail", "-c", block.text],
                         shared)
            elif block.language == "python":
                python_before.append(block.text)
                environment = dict(self.environment, PYTHONPATH=str(self.args.python_path),
                                   PYTHONDONTWRITEBYTECODE="1")
                self.run(block, block.text.strip(),
                         ["/usr/bin/python3", "-c", "\n".join(python_before)], shared, environment)
            elif block.language == "cpp":
                self.run_cpp(block, shared)

    def run_cpp(self, block: Block, folder: Path) -> None:
        source = folder / f"block-{block.line}.cpp"
        program = folder / f"block-{block.line}"
        source.write_text(block.text)
        library = Path(self.args.library)
        compile_command = [self.args.cxx, "-std=c++17", "-Wall", "-Werror"]
        compile_command += [f"-I{include}" for include in self.args.include]
        compile_command += [str(source), str(library), f"-Wl,-rpath,{library.parent}", "-o",
                            str(program)]
        self.run(block, "compile: " + block.text.strip(), compile_command, folder)
        if program.exists():
            self.run(block, "run: " + block.text.strip(), [str(program)], folder)


def pages(source: Path) -> List[Page]:
    paths = ["README.md", "BENCHMARKS.md"] + sorted(str(path.relative_to(source))
                                   for path in (source / "docs").rglob("*.md"))
    return [parse(path, (source / path).read_text(encoding="utf-8")) for path in paths]


def main() -> int:
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--source", type=Path, required=True)
    parser.add_argument("--check-only", action="store_true")
    parser.add_argument("--build", type=Path)
    parser.add_argument("--python-path", type=Path)
    parser.add_argument("--include", action="append", default=[])
    parser.add_argument("--library")
    parser.add_argument("--cxx", default="c++")
    args = parser.parse_args()
    try:
        found = pages(args.source)
    except DocError as error:
        print(f"FAIL {error}")
        return 1
    errors = [error for page in found for error in check_links(args.source, page)]
    for error in errors:
        print(f"FAIL {error}")
    if args.check_only or errors:
        return 1 if errors else 0
    with tempfile.TemporaryDirectory(prefix="doc-blocks-") as temp:
        runner = Runner(args, Path(temp))
        for page in found:
            runner.run_page(page)
        for failure in runner.failures:
            print(f"FAIL {failure}")
        return 1 if runner.failures else 0


if __name__ == "__main__":
    sys.exit(main())
