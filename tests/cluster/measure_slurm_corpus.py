#!/usr/bin/python3
"""Measures the Slurm example on this machine (as root; results for BENCHMARKS.md):

  tests/cluster/measure_slurm_corpus.py --tool build/bin/sonoloom-denoise [--files 2000]

One 16 kHz mono signal of FILES seconds is cut into FILES one-second files in folders of 100 and
listed in a NeMo manifest. Measured, with the child CPU time of the tool's processes:
  one_file    the whole signal as one file, one worker
  files       the FILES files in one process, one worker (--files-from)
  slurm       examples/slurm/denoise-array.sbatch, 8 array tasks on a one-node cluster with as many
              CPUs as the machine, --cpus-per-task=1 (so -j 1, one task per core)
  slurm_empty the same array over an empty manifest: what Slurm and the tool's start cost per task
Each run REPEAT times, alternating; the table gives the median and the range.
"""

import argparse
import json
import os
import shutil
import statistics
import sys
import tempfile
import time
import wave

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from processes import run  # noqa: E402
from slurm_cluster import SlurmCluster  # noqa: E402

RATE = 16000
TASKS = 8
# Reports each tool process's wall and CPU time: Slurm here keeps no accounting.
WRAPPER = """#!/bin/bash
start=$(date +%s.%N)
"$REAL_TOOL" "$@"
status=$?
times >"$TOOL_TIMES.$$"  # not in a pipe: a subshell has no children
echo "$start $(date +%s.%N) $(tail -n 1 "$TOOL_TIMES.$$")" >>"$TOOL_TIMES"
rm -f "$TOOL_TIMES.$$"
exit $status
"""


def make_corpus(folder, files):
    signal = os.path.join(folder, "signal.wav")
    run(["sox", "-R", "-n", "-r", str(RATE), "-c", "1", "-b", "16", signal, "synth", str(files),
         "sine", "200-600", "synth", str(files), "pinknoise", "mix", "tremolo", "3", "80",
         "vol", "0.5"], timeout=600)
    corpus = os.path.join(folder, "corpus")
    with wave.open(signal) as source, open(os.path.join(corpus + ".json"), "w") as manifest:
        for index in range(files):
            path = f"spk{index // 100:02d}/utt{index % 100:02d}.wav"
            os.makedirs(os.path.join(corpus, os.path.dirname(path)), exist_ok=True)
            with wave.open(os.path.join(corpus, path), "wb") as target:
                target.setparams(source.getparams())
                target.writeframes(source.readframes(RATE))
            manifest.write(json.dumps({"audio_filepath": f"corpus/{path}", "duration": 1.0}) + "\n")
    with open(os.path.join(folder, "empty.json"), "w"):
        pass
    return signal


def child_cpu():
    usage = os.times()
    return usage.children_user + usage.children_system


def timed(argv, **kwargs):
    cpu, wall = child_cpu(), time.monotonic()
    run(argv, timeout=3600, **kwargs)
    return time.monotonic() - wall, child_cpu() - cpu


def tool_cpu(times_file):
    """Sums the user and system times `times` printed for the tool's processes."""
    def seconds(text):
        minutes, rest = text.split("m")
        return 60 * float(minutes) + float(rest.rstrip("s"))

    total = 0.0
    with open(times_file) as file:
        for line in file:
            fields = line.split()
            total += seconds(fields[2]) + seconds(fields[3])
    return total


def slurm_run(cluster, script, folder, tool, manifest, name):
    job_folder = os.path.join(folder, name)
    os.makedirs(os.path.join(job_folder, "logs"))
    wrapper_folder = os.path.join(folder, "wrapper")
    times_file = os.path.join(job_folder, "tool-times")
    environment = {"PATH": f"{wrapper_folder}:{os.environ['PATH']}", "SLICES": str(TASKS),
                   "CORPUS_MANIFEST": manifest, "CLEANED": os.path.join(job_folder, "cleaned"),
                   "REAL_TOOL": tool, "TOOL_TIMES": times_file}
    started = time.monotonic()
    job, _ = cluster.submit(script, f"0-{TASKS - 1}", job_folder, environment, wait=False,
                            options=["--cpus-per-task=1"])
    cluster.wait_for_end(job, timeout=3600)
    wall = time.monotonic() - started
    states = {state for state, _ in cluster.tasks(job).values()}
    assert states == {"COMPLETED"}, cluster.tasks(job)
    return wall, tool_cpu(times_file)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--files", type=int, default=2000)
    parser.add_argument("--repeat", type=int, default=3)
    arguments = parser.parse_args()
    tool = os.path.realpath(arguments.tool)
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "examples",
                          "slurm", "denoise-array.sbatch")
    folder = os.path.realpath(tempfile.mkdtemp(prefix="sonoloom-measure-slurm-"))
    os.chmod(folder, 0o755)
    try:
        signal = make_corpus(folder, arguments.files)
        os.makedirs(os.path.join(folder, "wrapper"))
        wrapper = os.path.join(folder, "wrapper", "sonoloom-denoise")
        with open(wrapper, "w") as file:
            file.write(WRAPPER)
        os.chmod(wrapper, 0o755)
        manifest = os.path.join(folder, "corpus.json")
        results = {name: [] for name in ("one_file", "files", "slurm", "slurm_empty")}
        with SlurmCluster(os.path.join(folder, "slurm"), cpus=os.cpu_count()) as cluster:
            for repetition in range(arguments.repeat):
                out = os.path.join(folder, f"out-{repetition}")
                os.makedirs(out)
                results["one_file"].append(
                    timed([tool, "-q", "-j", "1", signal, os.path.join(out, "signal.wav")]))
                results["files"].append(timed([tool, "-q", "-j", "1", "--files-from", manifest,
                                               "-o", os.path.join(out, "files")]))
                results["slurm"].append(slurm_run(cluster, script, folder, tool, manifest,
                                                  f"slurm-{repetition}"))
                results["slurm_empty"].append(
                    slurm_run(cluster, script, folder, tool, os.path.join(folder, "empty.json"),
                              f"slurm-empty-{repetition}"))
                print(f"repetition {repetition}: " + ", ".join(
                    f"{name} {values[-1][0]:.2f} s wall {values[-1][1]:.2f} s CPU"
                    for name, values in results.items()), flush=True)
        print(f"\n{arguments.files} one-second 16 kHz mono files, {TASKS} array tasks, "
              f"{os.cpu_count()} cores, {arguments.repeat} repetitions (median, range):")
        print("| run | wall | tool CPU |\n| --- | ---: | ---: |")
        for name, values in results.items():
            walls, cpus = zip(*values)
            print(f"| {name} | {statistics.median(walls):.2f} s "
                  f"({min(walls):.2f}–{max(walls):.2f}) | {statistics.median(cpus):.2f} s "
                  f"({min(cpus):.2f}–{max(cpus):.2f}) |")
        median = {name: (statistics.median(w for w, _ in v), statistics.median(c for _, c in v))
                  for name, v in results.items()}
        print(f"files per second through Slurm: {arguments.files / median['slurm'][0]:.1f}")
        for name in ("files", "slurm"):
            print(f"per-file CPU overhead, {name} against one_file: "
                  f"{100 * (median[name][1] / median['one_file'][1] - 1):+.1f} % "
                  f"({1000 * (median[name][1] - median['one_file'][1]) / arguments.files:+.2f} ms "
                  f"a file)")
        print(f"Slurm and start-up per task (empty array, {os.cpu_count()} at a time): "
              f"{median['slurm_empty'][0] * os.cpu_count() / TASKS:.2f} s of wall, of which the "
              f"tool's own start {median['slurm_empty'][1] / TASKS:.3f} s of CPU")
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
