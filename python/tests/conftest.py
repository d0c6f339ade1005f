"""Test audio, a probe of the GIL, and the paths the build hands the tests (CTest sets them; see
CMakeLists.txt)."""

import os
import threading
import time

import numpy
import pytest


def noisy_speech(rate: int, channels: int, seconds: float, seed: int = 1) -> numpy.ndarray:
    """Voiced syllables (a harmonic tone with a gliding pitch, 2.5 a second) in white noise, as
    float32 (frames, channels); each channel its own pitch and noise."""
    rng = numpy.random.default_rng(seed)
    frames = int(rate * seconds)
    t = numpy.arange(frames) / rate
    out = numpy.empty((frames, channels))
    for channel in range(channels):
        pitch = 120 + 35 * channel + 25 * numpy.sin(2 * numpy.pi * 0.7 * t)
        phase = 2 * numpy.pi * numpy.cumsum(pitch) / rate
        voice = sum(numpy.sin(k * phase) / k for k in range(1, 12))
        syllables = numpy.clip(numpy.sin(2 * numpy.pi * 2.5 * t + channel), 0, None) ** 2
        out[:, channel] = 0.15 * voice * syllables + 0.03 * rng.standard_normal(frames)
    return out.astype(numpy.float32)


@pytest.fixture(scope="session")
def tool() -> str:
    path = os.environ.get("SONOLOOM_DENOISE_TOOL")
    if not path:
        pytest.skip("SONOLOOM_DENOISE_TOOL is not set (CTest sets it to build/bin/sonoloom-denoise)")
    return path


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
