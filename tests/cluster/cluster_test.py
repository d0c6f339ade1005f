#!/usr/bin/python3
"""The cluster examples of docs/clusters.md run for real on this machine.

  cluster_test.py slurm    --tool PATH --source DIR   the Slurm array script on a one-node cluster
  cluster_test.py ssh      --tool PATH --source DIR   the GNU parallel form over an sshd of its own
  cluster_test.py examples --source DIR               docs/clusters.md shows the example files verbatim

Each of slurm and ssh makes a corpus, runs the example over it and checks the manifests and
outputs; then cancels one slice once it has finished a file, runs the example again and checks
that the second run did exactly what was missing. Exit status 77: skipped (not root, outside CI).
"""

import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from checks import check_complete_run, check_interrupted_run, check_resumed_run, read_manifest
from corpus import BAD_INPUT, BAD_INPUT_STATUS, Corpus, slice_of
from processes import tail, wait_until
from readme_examples import check_readme_examples
from slurm_cluster import SlurmCluster
from ssh_server import SshServer

SKIP = 77
SLURM_SLICES = 4
SSH_SLICES = 8
NEEDED = {"slurm": ["munged", "slurmctld", "slurmd", "sbatch", "scancel", "scontrol", "sox"],
          "ssh": ["/usr/sbin/sshd", "ssh", "ssh-keygen", "parallel", "sox"]}


class Stopped(Exception):
    pass


def _stop_on_signal(number, _):
    raise Stopped(f"stopped by signal {number}")


def log(message):
    print(f"[{time.strftime('%H:%M:%S')}] {message}", flush=True)


def missing_reason(mode):
    if os.geteuid() != 0:
        return "needs root (it starts munged, slurmctld, slurmd and sshd of its own)"
    missing = [name for name in NEEDED[mode] if not shutil.which(name)]
    if missing:
        return f"not installed: {' '.join(missing)} (scripts/setup installs them)"
    return None


def largest_slice(corpus, slices):
    sizes = [sum(1 for path in corpus.audio if slice_of(path, slices) == index)
             for index in range(slices)]
    return sizes.index(max(sizes)), max(sizes)


def manifests(folder, name, slices):
    return {index: read_manifest(os.path.join(folder, "logs", name.format(index)))
            for index in range(slices)}


def wait_for_first_line(path):
    # One whole line is appended with one write(), so any byte means a finished file.
    wait_until(lambda: os.path.exists(path) and os.path.getsize(path) > 0, 300,
               f"a line in {path}", interval=0.01)


def slurm_test(tool, source, work, corpus):
    script = os.path.join(source, "examples", "slurm", "denoise-array.sbatch")
    slices = SLURM_SLICES
    array = f"0-{slices - 1}"
    bad_slice = slice_of(BAD_INPUT, slices)
    expected_tasks = {index: ("COMPLETED", 0) for index in range(slices)}
    expected_tasks[bad_slice] = ("FAILED", BAD_INPUT_STATUS)

    def job_folder(name):
        folder = os.path.join(work, name)
        os.makedirs(os.path.join(folder, "logs"))  # before sbatch: Slurm opens --output there
        environment = {"PATH": f"{os.path.dirname(tool)}:{os.environ['PATH']}",
                       "SLICES": str(slices), "CORPUS_MANIFEST": corpus.manifest,
                       "CLEANED": os.path.join(folder, "cleaned")}
        return folder, environment

    with SlurmCluster(os.path.join(work, "slurm")) as cluster:
        try:
            folder, environment = job_folder("slurm-job")
            job, status = cluster.submit(script, array, folder, environment, wait=True)
            check_complete_run(corpus, manifests(folder, "cleaned-{}.jsonl", slices), slices,
                               environment["CLEANED"])
            tasks = cluster.tasks(job)
            assert tasks == expected_tasks, f"tasks {tasks}, expected {expected_tasks}"
            assert status == BAD_INPUT_STATUS, f"sbatch --wait exited with {status}"
            log(f"slurm: job {job}, {slices} tasks: every input once, in its slice; outputs "
                f"as from the tool alone")

            cancelled, size = largest_slice(corpus, slices)
            folder, environment = job_folder("slurm-resumed-job")
            job, _ = cluster.submit(script, array, folder, environment, wait=False)
            wait_for_first_line(os.path.join(folder, "logs", f"cleaned-{cancelled}.jsonl"))
            cluster.cancel(job, cancelled)
            cluster.wait_for_end(job)
            tasks = cluster.tasks(job)
            assert tasks[cancelled][0] == "CANCELLED", f"task {cancelled}: {tasks[cancelled]}"
            del tasks[cancelled]
            assert all(tasks[index] == expected_tasks[index] for index in tasks), tasks
            before = manifests(folder, "cleaned-{}.jsonl", slices)
            finished = check_interrupted_run(corpus, before, slices, environment["CLEANED"],
                                             cancelled)
            log(f"slurm: task {cancelled} cancelled with {done_count(before[cancelled])} of "
                f"its {size} files done; {len(finished)} outputs, all complete")

            job, status = cluster.submit(script, array, folder, environment, wait=True)
            check_resumed_run(corpus, before, manifests(folder, "cleaned-{}.jsonl", slices),
                              slices, environment["CLEANED"], finished)
            tasks = cluster.tasks(job)
            assert tasks == expected_tasks, f"resubmitted: tasks {tasks}, expected {expected_tasks}"
            assert status == BAD_INPUT_STATUS, f"resubmitted: sbatch --wait exited with {status}"
            log(f"slurm: resubmitted as job {job}: did the {len(corpus.audio) - len(finished)} "
                f"missing files, skipped the {len(finished)} others")
        except BaseException:
            print(cluster.logs(), task_outputs(work), sep="\n", flush=True)
            raise


def task_outputs(work):
    """What the array tasks printed (--output=logs/denoise-%A_%a.out), for a failure's report."""
    texts = []
    for folder in sorted(os.listdir(work)):
        logs = os.path.join(work, folder, "logs")
        for name in sorted(os.listdir(logs)) if os.path.isdir(logs) else []:
            if name.endswith(".out"):
                texts.append(f"--- {folder}/logs/{name}:\n{tail(os.path.join(logs, name), 10)}")
    return "\n".join(texts)


def done_count(lines):
    return sum(1 for line in lines if line["status"] == "done")


def tool_process_of_slice(tool, folder, shard):
    """PID of the tool working on the slice in folder: argv and working folder must both match."""
    found = []
    for entry in os.listdir("/proc"):
        if not entry.isdigit():
            continue
        try:
            with open(f"/proc/{entry}/cmdline", "rb") as file:
                argv = file.read().split(b"\0")
            cwd = os.readlink(f"/proc/{entry}/cwd")
        except OSError:
            continue
        if argv[0] == tool.encode() and shard.encode() in argv and cwd == folder:
            found.append(int(entry))
    assert len(found) <= 1, f"several tool processes for slice {shard}: {found}"
    return found[0] if found else None


def ssh_test(tool, source, work, corpus):
    script = os.path.join(source, "examples", "ssh", "denoise-over-ssh.sh")
    slices = SSH_SLICES
    # Reached through a path with a space, which the remote shell must take as one word.
    spaced = os.path.join(work, "my tools", "sonoloom-denoise")
    os.makedirs(os.path.dirname(spaced))
    os.symlink(tool, spaced)
    tool = spaced

    with SshServer(os.path.join(work, "ssh")) as server:
        def job_folder(name):
            folder = os.path.join(work, name)
            os.makedirs(folder)
            os.symlink(corpus.folder, os.path.join(folder, "corpus"))
            environment = {**os.environ, "PWD": folder, "DENOISE": tool, "SLICES": str(slices),
                           "PARALLEL_SSH": server.ssh_command}
            return folder, environment

        def run_script(folder, environment):
            return subprocess.run(["sh", script], cwd=folder, env=environment,
                                  stdin=subprocess.DEVNULL, capture_output=True, text=True,
                                  timeout=600)

        try:
            folder, environment = job_folder("ssh-job")
            result = run_script(folder, environment)
            # parallel's status is the number of failed jobs: the not-audio file's slice.
            assert result.returncode == 1, (f"status {result.returncode}\n{result.stdout}"
                                            f"{result.stderr}")
            check_complete_run(corpus, manifests(folder, "shard-{}.jsonl", slices), slices,
                               os.path.join(folder, "cleaned"))
            log(f"ssh: {slices} slices over host1 and host2: every input once, in its slice; "
                f"outputs as from the tool alone")

            cancelled, size = largest_slice(corpus, slices)
            folder, environment = job_folder("ssh-resumed-job")
            script_run = subprocess.Popen(["sh", script], cwd=folder, env=environment,
                                          stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                          stderr=subprocess.STDOUT, text=True)
            try:
                wait_for_first_line(os.path.join(folder, "logs", f"shard-{cancelled}.jsonl"))
                pid = tool_process_of_slice(tool, folder, f"{cancelled}/{slices}")
                assert pid, f"slice {cancelled} ended before it could be stopped"
                os.kill(pid, signal.SIGTERM)
                output, _ = script_run.communicate(timeout=300)
            finally:
                if script_run.poll() is None:
                    script_run.kill()
                    script_run.wait()
            failed_slices = len({cancelled, slice_of(BAD_INPUT, slices)})
            assert script_run.returncode == failed_slices, (f"status {script_run.returncode}\n"
                                                            f"{output}")
            cleaned = os.path.join(folder, "cleaned")
            before = manifests(folder, "shard-{}.jsonl", slices)
            finished = check_interrupted_run(corpus, before, slices, cleaned, cancelled)
            log(f"ssh: slice {cancelled} stopped with {done_count(before[cancelled])} of its "
                f"{size} files done; {len(finished)} outputs, all complete")

            result = run_script(folder, environment)
            assert result.returncode == 1, f"status {result.returncode}\n{result.stderr}"
            check_resumed_run(corpus, before, manifests(folder, "shard-{}.jsonl", slices),
                              slices, cleaned, finished)
            log(f"ssh: run again: did the {len(corpus.audio) - len(finished)} missing files, "
                f"skipped the {len(finished)} others")
        except BaseException:
            print(f"--- sshd log:\n{server.log()}", flush=True)
            raise


def processes_inside(folder):
    """Processes whose working folder lies in folder: anything the test left running."""
    left = []
    for entry in os.listdir("/proc"):
        if entry.isdigit() and int(entry) != os.getpid():
            try:
                cwd = os.readlink(f"/proc/{entry}/cwd")
            except OSError:
                continue
            if cwd == folder or cwd.startswith(folder + "/"):
                left.append(int(entry))
    return left


def run_cluster_test(mode, tool, source):
    work = os.path.realpath(tempfile.mkdtemp(prefix=f"sonoloom-cluster-{mode}-"))
    os.chmod(work, 0o755)  # munged's socket lies inside
    try:
        started = time.monotonic()
        corpus = Corpus(os.path.join(work, "corpus"))
        corpus.make(tool, os.path.join(work, "reference"))
        log(f"corpus: {len(corpus.inputs)} inputs ({BAD_INPUT} not audio), "
            f"{sum(corpus.audio.values()):.0f} s of audio, in {time.monotonic() - started:.1f} s")
        (slurm_test if mode == "slurm" else ssh_test)(tool, source, work, corpus)
        wait_until(lambda: not processes_inside(work), 30,
                   f"the processes working under {work} to end", interval=0.2)
    finally:
        shutil.rmtree(work, ignore_errors=True)
    log(f"{mode}: passed in {time.monotonic() - started:.1f} s")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("mode", choices=["slurm", "ssh", "examples"])
    parser.add_argument("--tool")
    parser.add_argument("--source", required=True)
    arguments = parser.parse_args()
    signal.signal(signal.SIGTERM, _stop_on_signal)
    signal.signal(signal.SIGINT, _stop_on_signal)
    if arguments.mode == "examples":
        check_readme_examples(arguments.source)
        log("examples: docs/clusters.md shows each example file verbatim")
        return 0
    reason = missing_reason(arguments.mode)
    if reason:
        if os.environ.get("CI") == "true":
            print(f"FAIL: in CI this test must run, but it {reason}", flush=True)
            return 1
        print(f"SKIP: {reason}", flush=True)
        return SKIP
    run_cluster_test(arguments.mode, os.path.realpath(arguments.tool), arguments.source)
    return 0


if __name__ == "__main__":
    sys.exit(main())
