"""The documentation's checker finds what it is there to find: blocks nobody decided about, markers
that mark nothing, broken links, and commands that fail."""

import argparse
import sys
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))
import doc_blocks  # noqa: E402

# name: (page text, the start of the error, or None when the page is fine)
PAGES = {
    "all three markers": ("<!-- runnable -->\n```sh\necho a\n```\n\n<!-- runnable: each line -->\n"
                          "```sh\necho b\n```\n<!-- not runnable: needs a cluster -->\n"
                          "```python\nx = 1\n```\n", None),
    "an indented block in a list item": ("1. Split:\n\n   <!-- runnable -->\n   ```sh\n   echo a\n"
                                         "   ```\n", None),
    "an indented block without a marker": ("- item\n\n  ```sh\n  echo a\n  ```\n",
                                           "p.md:3: a ```sh block without a marker"),
    "a block of another language needs none": ("```yaml\nkind: Job\n```\n", None),
    "a shell block without a marker": ("Text.\n\n```sh\necho a\n```\n",
                                       "p.md:3: a ```sh block without a marker"),
    "a C++ block without a marker": ("```cpp\nint main() {}\n```\n",
                                     "p.md:1: a ```cpp block without a marker"),
    "a marker with a blank line before the fence": ("<!-- runnable -->\n\n```sh\necho a\n```\n",
                                                    "p.md:1: a marker must stand right before"),
    "a misspelt marker": ("<!-- runable -->\n```sh\necho a\n```\n", "p.md:1: unknown marker"),
    "not runnable without a reason": ("<!-- not runnable -->\n```sh\necho a\n```\n",
                                      "p.md:1: unknown marker"),
    "a marker on a block that never runs": ("<!-- runnable -->\n```cmake\nproject(x)\n```\n",
                                            "p.md:2: a marker on a ```cmake block"),
    "a block never closed": ("<!-- runnable -->\n```sh\necho a\n", "p.md:2: the block is never"),
}


@pytest.mark.parametrize("name", PAGES)
def test_markers(name):
    text, error = PAGES[name]
    if error is None:
        doc_blocks.parse("p.md", text)
    else:
        with pytest.raises(doc_blocks.DocError) as raised:
            doc_blocks.parse("p.md", text)
        assert str(raised.value).startswith(error)


# name: (link, broken?)
LINKS = {
    "a page": ("other.md", False),
    "a heading of a page": ("other.md#sizing-a-run-of-100000-hours", False),
    "a heading with code in it": ("other.md#what---manifest-records", False),
    "a missing page": ("gone.md", True),
    "a missing heading": ("other.md#no-such-part", True),
    "a folder": ("sub/", False),
    "a web address": ("https://example.org/x.md", False),
}


@pytest.mark.parametrize("name", LINKS)
def test_links(name, tmp_path):
    target, broken = LINKS[name]
    (tmp_path / "docs" / "sub").mkdir(parents=True)
    (tmp_path / "docs" / "other.md").write_text(
        "# Other\n\n## Sizing a run of 100,000 hours\n\n## What `--manifest` records\n\n"
        "```sh\n# not a heading\n```\n")
    page = doc_blocks.parse("docs/page.md", f"See [there]({target}); `[not](a-link.md)`.\n")
    errors = doc_blocks.check_links(tmp_path, page)
    assert bool(errors) == broken, errors


def test_commands_are_joined_at_backslashes_and_comments_dropped():
    block = doc_blocks.Block("p.md", 1, "sh", "# a comment\nexport A=1\nls \\\n  -l  # long\n\n"
                             "echo b\n", "runnable: each line")
    assert doc_blocks.commands(block) == ["export A=1", "ls    -l  # long", "echo b"]


def run_pages(tmp_path, text):
    args = argparse.Namespace(build=tmp_path, python_path=tmp_path, include=[], library="",
                              cxx="c++")
    runner = doc_blocks.Runner(args, tmp_path / "work", lambda folder: (folder / "in").write_text(
        "fixture\n"))
    runner.run_page(doc_blocks.parse("p.md", text))
    return runner.failures


def test_a_failing_command_is_reported_with_its_page_and_line(tmp_path):
    (tmp_path / "work").mkdir()
    failures = run_pages(tmp_path, "<!-- runnable: each line -->\n```sh\ncat in\nfalse\n```\n\n"
                         "<!-- not runnable: would fail -->\n```sh\nfalse\n```\n")
    assert len(failures) == 1 and failures[0].startswith("p.md:2: false\n  exit status 1")


def test_a_pipeline_fails_when_any_stage_fails(tmp_path):
    (tmp_path / "work").mkdir()
    assert run_pages(tmp_path, "<!-- runnable -->\n```sh\ncat missing | cat\n```\n")


def test_runnable_blocks_of_a_page_share_a_folder_each_line_blocks_do_not(tmp_path):
    (tmp_path / "work").mkdir()
    text = ("<!-- runnable -->\n```sh\necho x > made\n```\n"
            "<!-- runnable -->\n```sh\ntest -f made\n```\n"
            "<!-- runnable: each line -->\n```sh\ntest ! -f made\n```\n"
            "- in a list:\n\n  <!-- runnable -->\n  ```sh\n  test -f made && echo y > seen\n  ```\n"
            "<!-- runnable -->\n```sh\ntest -f seen\n```\n"
            "<!-- runnable -->\n```python\nvalue = 41\n```\n"
            "<!-- runnable -->\n```python\nassert value + 1 == 42\n```\n")
    assert run_pages(tmp_path, text) == []
