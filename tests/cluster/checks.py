"""What a run over the corpus must leave: slice manifests that account for every input once, in its
own slice, and outputs that mirror the tree, each the same bytes as the tool's output for that file
alone."""

import json
import os
from collections import Counter

from corpus import BAD_INPUT, BAD_INPUT_STATUS, slice_of

INTERRUPTED_STATUSES = (129, 130, 143)  # 128 + SIGHUP, SIGINT, SIGTERM


def read_manifest(path):
    if not os.path.exists(path):
        return []
    with open(path) as file:
        return [json.loads(line) for line in file if line.strip()]


def _relative_files(folder):
    found = set()
    for parent, _, names in os.walk(folder):
        for name in names:
            found.add(os.path.relpath(os.path.join(parent, name), folder))
    return found


def check_outputs(corpus, cleaned, expected):
    """Every file under cleaned is a finished output (no temporary or stray file), the set is the
    expected one, and each holds the bytes of its input denoised alone."""
    present = _relative_files(cleaned)
    stray = present - set(corpus.audio)
    assert not stray, f"files under {cleaned} that are no input's output: {sorted(stray)}"
    assert present == set(expected), (f"outputs missing: {sorted(set(expected) - present)}, "
                                      f"not expected: {sorted(present - set(expected))}")
    for path in sorted(present):
        with open(os.path.join(cleaned, path), "rb") as file:
            produced = file.read()
        assert produced == corpus.references[path], (
            f"{path}: {len(produced)} bytes, not the {len(corpus.references[path])} bytes the "
            f"tool writes for that file alone (partial or different output)")
    return present


def check_slices(corpus, manifests, slices):
    """Each line sits in the manifest of its input's slice and names an input of the corpus."""
    for index, lines in manifests.items():
        for line in lines:
            path = line["relative_path"]
            assert path in corpus.inputs, f"manifest {index} lists {path!r}, not in the corpus"
            owner = slice_of(path, slices)
            assert owner == index, (f"manifest of slice {index} lists {path}, which belongs to "
                                    f"slice {owner} of {slices}")


def _check_once(lines, what):
    repeated = [path for path, count in Counter(l["relative_path"] for l in lines).items()
                if count > 1]
    assert not repeated, f"{what}: inputs listed more than once: {sorted(repeated)}"


def _check_status(line, wanted):
    path = line["relative_path"]
    if path == BAD_INPUT:
        assert (line["status"], line["exit_status"]) == ("failed", BAD_INPUT_STATUS), (
            f"{path} (not audio): status {line['status']}, exit status {line['exit_status']}")
        assert line["error"], f"{path}: failed with no error message"
    else:
        assert line["status"] in wanted and line["exit_status"] == 0, (
            f"{path}: status {line['status']} (exit status {line['exit_status']}, error "
            f"{line['error']}), expected {' or '.join(wanted)}")


def check_complete_run(corpus, manifests, slices, cleaned):
    check_slices(corpus, manifests, slices)
    lines = [line for lines in manifests.values() for line in lines]
    _check_once(lines, "one run")
    listed = {line["relative_path"] for line in lines}
    assert listed == set(corpus.inputs), (f"inputs not in any manifest: "
                                          f"{sorted(set(corpus.inputs) - listed)}")
    for line in lines:
        _check_status(line, ("done",))
    check_outputs(corpus, cleaned, corpus.audio)


def check_interrupted_run(corpus, manifests, slices, cleaned, cancelled_slice):
    """Returns the outputs the interrupted run finished."""
    check_slices(corpus, manifests, slices)
    lines = [line for lines in manifests.values() for line in lines]
    _check_once(lines, "the interrupted run")
    present = _relative_files(cleaned)
    check_outputs(corpus, cleaned, present)
    for line in lines:
        path = line["relative_path"]
        if path != BAD_INPUT and line["status"] == "failed":
            # A file the signal cut short is recorded so. The tool also records a file that it
            # finished just as the signal came, whose output is then whole (checked above).
            assert slice_of(path, slices) == cancelled_slice and line["exit_status"] in (
                INTERRUPTED_STATUSES), f"{path}: {line}"
        else:
            _check_status(line, ("done",))
    recorded = {line["relative_path"] for line in lines if line["status"] == "done"}
    assert recorded <= present, f"done in a manifest, but no output: {sorted(recorded - present)}"
    own = {path for path in corpus.audio if slice_of(path, slices) == cancelled_slice}
    assert own - present, (f"slice {cancelled_slice} finished all {len(own)} of its files before "
                           f"the cancel took effect, so the resumed run would show nothing")
    return present


def check_resumed_run(corpus, manifests_before, manifests_after, slices, cleaned, finished_before):
    """The second run did exactly what the first left: finished outputs skipped, the rest done."""
    second = {index: lines[len(manifests_before.get(index, [])):]
              for index, lines in manifests_after.items()}
    assert all(manifests_after[index][:len(lines)] == lines
               for index, lines in manifests_before.items()), "the second run rewrote earlier lines"
    check_slices(corpus, second, slices)
    lines = [line for lines in second.values() for line in lines]
    _check_once(lines, "the resumed run")
    listed = {line["relative_path"] for line in lines}
    assert listed == set(corpus.inputs), (f"inputs the resumed run left out: "
                                          f"{sorted(set(corpus.inputs) - listed)}")
    for line in lines:
        wanted = "skipped" if line["relative_path"] in finished_before else "done"
        _check_status(line, (wanted,))
    latest = {}
    for lines_of_slice in manifests_after.values():
        for line in lines_of_slice:
            latest[line["relative_path"]] = line
    for line in latest.values():
        _check_status(line, ("done", "skipped"))
    check_outputs(corpus, cleaned, corpus.audio)
