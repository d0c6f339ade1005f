"""Test audio and the paths the build hands the tests (CTest sets them; see CMakeLists.txt)."""

import os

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
