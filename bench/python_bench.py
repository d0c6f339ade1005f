#!/usr/bin/python3
"""sonoloom.denoise against the C++ Denoiser, and threads against processes.

On the same 5 minutes of mono 48 kHz float32 noisy speech: the speed of sonoloom.denoise over that
of sonoloom::denoise::Denoiser (build/bench/sonoloom-bench-denoise-timing: one process() call and
finish() on the same samples, as the binding makes), and how much sooner two threads, each denoising its
own array, finish than one thread denoising both; beside it the same for two processes of the C++
timing program, what the machine itself gives two workers. Best of --repeats rounds, the measures
interleaved so that a change of load hits all of them.

Usage: PYTHONPATH=build/python bench/python_bench.py [--build build] [--seconds 300] [--repeats 3]
"""

import argparse
import os
import subprocess
import tempfile
import threading
import time

import numpy

import sonoloom

RATE = 48000


def noisy_speech(seconds: float, seed: int) -> numpy.ndarray:
    # Voiced syllables with a gliding pitch in white noise (as the tests' audio).
    rng = numpy.random.default_rng(seed)
    t = numpy.arange(int(RATE * seconds)) / RATE
    phase = 2 * numpy.pi * numpy.cumsum(120 + 25 * numpy.sin(2 * numpy.pi * 0.7 * t)) / RATE
    voice = sum(numpy.sin(k * phase) / k for k in range(1, 12))
    syllables = numpy.clip(numpy.sin(2 * numpy.pi * 2.5 * t), 0, None) ** 2
    return (0.15 * voice * syllables + 0.03 * rng.standard_normal(t.size)).astype(numpy.float32)


def timed(call) -> float:
    start = time.monotonic()
    call()
    return time.monotonic() - start


def run_cpp(program: str, path: str, runs: int, processes: int) -> float:
    """Wall time from the first run's start to the last run's end over all processes."""
    children = [subprocess.Popen([program, path, str(RATE), str(runs)], stdout=subprocess.PIPE,
                                 text=True) for _ in range(processes)]
    stamps = []
    for child in children:
        out, _ = child.communicate()
        if child.returncode != 0:
            raise SystemExit(f"{program} failed with status {child.returncode}")
        stamps += [tuple(map(float, line.split()[:2])) for line in out.splitlines()]
    return max(end for _, end in stamps) - min(start for start, _ in stamps)


def in_threads(arrays) -> None:
    threads = [threading.Thread(target=sonoloom.denoise, args=(array, RATE)) for array in arrays]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=float, default=300)
    parser.add_argument("--repeats", type=int, default=3)
    args = parser.parse_args()
    program = os.path.join(args.build, "bench", "sonoloom-bench-denoise-timing")

    load_before = os.getloadavg()[0]
    first, second = noisy_speech(args.seconds, 1), noisy_speech(args.seconds, 2)
    sonoloom.denoise(first[:RATE], RATE)  # loads the plug-in before any clock runs
    names = ["cpp", "python", "one_thread_two_arrays", "two_threads", "one_process_two_runs",
             "two_processes"]
    best = dict.fromkeys(names, float("inf"))
    with tempfile.TemporaryDirectory() as directory:
        path = os.path.join(directory, "audio.f32")
        first.tofile(path)
        for _ in range(args.repeats):
            measured = {
                "cpp": run_cpp(program, path, 1, 1),
                "python": timed(lambda: sonoloom.denoise(first, RATE)),
                "one_thread_two_arrays": timed(lambda: [sonoloom.denoise(a, RATE)
                                                        for a in (first, second)]),
                "two_threads": timed(lambda: in_threads([first, second])),
                "one_process_two_runs": run_cpp(program, path, 2, 1),
                "two_processes": run_cpp(program, path, 1, 2),
            }
            for name in names:
                best[name] = min(best[name], measured[name])
    print(f"audio: {args.seconds:g} s mono {RATE} Hz float32; best of {args.repeats}; "
          f"1-minute load average {load_before:.2f} before, {os.getloadavg()[0]:.2f} after")
    for name in names:
        print(f"  {name:24s} {best[name]:8.3f} s")
    print(f"python speed / C++ speed:             {best['cpp'] / best['python']:.3f}")
    print(f"two threads vs one thread, sooner by: "
          f"{best['one_thread_two_arrays'] / best['two_threads']:.2f}x")
    print(f"two processes vs one (the machine):   "
          f"{best['one_process_two_runs'] / best['two_processes']:.2f}x")


if __name__ == "__main__":
    main()
