"""The GIL is released while C++ works, and one Denoiser refuses a second thread instead of
racing it."""

import os
import subprocess
import sys
import textwrap
import threading

import numpy
import pytest

import sonoloom
from conftest import noisy_speech, stamps_during

# Long enough that the call takes a good part of a second on a slow machine.
LONG = numpy.tile(noisy_speech(48000, 1, 2.0, seed=9)[:, 0], 15)


# name: the long call made on the other thread
LONG_CALLS = {
    "denoise": lambda: sonoloom.denoise(LONG, 48000),
    "denoise-int16-channels-first": lambda: sonoloom.denoise(
        (LONG.reshape(2, -1) * 20000).astype(numpy.int16), 48000, channels_first=True),
    "process": lambda: sonoloom.Denoiser(48000).process(LONG),
}


@pytest.mark.parametrize("name", LONG_CALLS)
def test_other_threads_run_during_a_long_call(name):
    assert len(stamps_during(LONG_CALLS[name])) > 0, "this thread was held up for the whole call"


def test_a_denoiser_used_from_two_threads_refuses_the_second():
    denoiser = sonoloom.Denoiser(48000)
    long_calls_done = []

    def long_call():
        # This thread's call may itself be refused while one of the short ones runs: retry.
        while not long_calls_done:
            try:
                denoiser.process(LONG)
                long_calls_done.append(True)
            except RuntimeError:
                pass

    busy = threading.Thread(target=long_call)
    busy.start()
    refused = []
    # Keep trying while the other thread's call runs: every overlap must be refused.
    while busy.is_alive():
        for attempt in (lambda: denoiser.process(LONG[:480]), lambda: denoiser.vad):
            try:
                attempt()
            except RuntimeError as error:
                refused.append(str(error))
    busy.join()
    assert long_calls_done
    assert refused, "no call overlapped the long one"
    assert all("another thread" in message for message in refused)
    # Still usable once the other thread is done.
    assert len(denoiser.process(LONG[:4800])) == 4800


def run_python(code, timeout):
    """Runs code in a fresh interpreter (nothing loaded yet); returns it once it has ended."""
    return subprocess.run([sys.executable, "-c", textwrap.dedent(code)], capture_output=True,
                          text=True, timeout=timeout, env=os.environ.copy())


def test_a_child_forked_while_another_thread_makes_the_first_denoiser_can_make_its_own():
    # Forks again and again while the first Denoiser is being made (the plug-in loaded, its delay
    # measured); every child makes a Denoiser and uses it. A child that inherited a held lock
    # would hang: the parent kills it and reports it.
    result = run_python("""
        import os, signal, threading, time
        import numpy, sonoloom

        ready = threading.Event()
        def first():
            sonoloom.Denoiser(48000)
            ready.set()

        thread = threading.Thread(target=first)
        thread.start()
        children = []
        while not ready.is_set() and len(children) < 200:
            pid = os.fork()
            if pid == 0:
                try:
                    denoiser = sonoloom.Denoiser(48000)
                    frames = len(denoiser.process(numpy.zeros(4800, numpy.float32)))
                    os._exit(0 if frames + len(denoiser.flush()) == 4800 else 3)
                except BaseException:
                    os._exit(4)
            children.append(pid)
            time.sleep(0.002)
        thread.join()
        hung = failed = 0
        deadline = time.monotonic() + 60
        for pid in children:
            while True:
                done, status = os.waitpid(pid, os.WNOHANG)
                if done:
                    failed += os.waitstatus_to_exitcode(status) != 0
                    break
                if time.monotonic() > deadline:
                    os.kill(pid, signal.SIGKILL)
                    os.waitpid(pid, 0)
                    hung += 1
                    break
                time.sleep(0.01)
        print(len(children), hung, failed)
    """, timeout=240)
    assert result.returncode == 0, result.stderr
    forked, hung, failed = map(int, result.stdout.split())
    assert forked > 0, "the first Denoiser was made before any fork"
    assert (hung, failed) == (0, 0), f"of {forked} children {hung} hung and {failed} failed"


@pytest.mark.parametrize("call", ["denoise(audio, 48000)", "Denoiser(48000).process(audio)"])
def test_ctrl_c_stops_a_long_call_soon(call):
    # Ten minutes of audio take seconds; SIGINT arrives once the work has begun.
    result = run_python(f"""
        import os, signal, threading, time
        import numpy, sonoloom
        from sonoloom import Denoiser, denoise

        audio = numpy.tile(numpy.random.default_rng(1).uniform(-0.1, 0.1, 48000)
                           .astype(numpy.float32), 600)
        sonoloom.Denoiser(48000)  # the plug-in loaded and measured before the clock starts
        sent = []
        def interrupt():
            sent.append(time.monotonic())
            os.kill(os.getpid(), signal.SIGINT)
        threading.Timer(0.5, interrupt).start()
        try:
            {call}
            print("finished")
        except KeyboardInterrupt:
            print(time.monotonic() - sent[0])
    """, timeout=240)
    assert result.returncode == 0, result.stderr
    assert result.stdout.strip() != "finished", "the signal came only after the whole call"
    # The goal is about 0.1 s; a loaded or sanitised build may take longer, but never the seconds
    # the rest of the call would.
    assert float(result.stdout) < 1.0


def test_channels_on_several_cores_give_the_same_output():
    # As the command line's -j: any number of threads, the same bits; by default every core.
    audio = noisy_speech(44100, 4, 1.5, seed=11)
    one = sonoloom.denoise(audio, 44100, threads=1, attenuation_limit="auto", gate=0.4)
    for threads in (3, None):
        out = sonoloom.denoise(audio, 44100, threads=threads, attenuation_limit="auto", gate=0.4)
        assert numpy.array_equal(out, one), threads
    # A stream decides `auto` as it goes (denoise() hears the whole array first), so streams are
    # compared with each other.
    def stream(threads):
        denoiser = sonoloom.Denoiser(44100, 4, threads=threads, attenuation_limit="auto", gate=0.4)
        chunks = [denoiser.process(audio[i:i + 1000]) for i in range(0, len(audio), 1000)]
        return numpy.concatenate(chunks + [denoiser.flush()])
    assert numpy.array_equal(stream(2), stream(1))
    assert sonoloom._threads(None) == os.cpu_count()
