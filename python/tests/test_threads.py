"""The GIL is released while C++ works, and one Denoiser refuses a second thread instead of
racing it."""

import threading
import time

import numpy
import pytest

import sonoloom
from conftest import noisy_speech

# Long enough that the call takes a good part of a second on a slow machine.
LONG = numpy.tile(noisy_speech(48000, 1, 2.0, seed=9)[:, 0], 15)


def stamps_during(call):
    """Runs call() on another thread while this one counts in pure Python (which needs the GIL);
    returns the time stamps of the count that fell in the middle half of the call."""
    times = {}

    def worker():
        times["start"] = time.perf_counter()
        call()
        times["end"] = time.perf_counter()

    thread = threading.Thread(target=worker)
    stamps = []
    thread.start()
    while thread.is_alive():
        stamps.append(time.perf_counter())
    thread.join()
    start, end = times["start"], times["end"]
    quarter = (end - start) / 4
    return [t for t in stamps if start + quarter < t < end - quarter]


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
