"""Denoiser: process() chunk by chunk and flush() give the same whatever the chunk size, and what
denoise() gives unless -a auto (which on a whole array hears all of it first); keep_latency gives
the same stream late by .latency; .vad grows as the input does."""

import numpy
import pytest

import sonoloom
from conftest import noisy_speech

# name: (rate, channels, settings)
STREAMS = {
    "48k-mono": (48000, 1, {}),
    "44k1-stereo-auto-gate": (44100, 2, {"attenuation_limit": "auto", "gate": 0.5}),
    "16k-limit": (16000, 1, {"attenuation_limit": 9}),
}


def run_in_chunks(denoiser, audio, chunk_size):
    outputs = [denoiser.process(audio[start:start + chunk_size])
               for start in range(0, len(audio), chunk_size)]
    outputs.append(denoiser.flush())
    return numpy.concatenate(outputs)


@pytest.mark.parametrize("chunk_size", [1, 441, 4096])
@pytest.mark.parametrize("stream", STREAMS)
def test_chunks_and_flush_equal_denoise(stream, chunk_size):
    rate, channels, settings = STREAMS[stream]
    audio = noisy_speech(rate, channels, 1.2, seed=4)
    audio = audio[:, 0] if channels == 1 else audio
    whole, whole_vad = sonoloom.denoise(audio, rate, return_vad=True, **settings)
    denoiser = sonoloom.Denoiser(rate, channels, **settings)
    chunked = run_in_chunks(denoiser, audio, chunk_size)
    at_once = run_in_chunks(sonoloom.Denoiser(rate, channels, **settings), audio, len(audio))
    numpy.testing.assert_array_equal(chunked, at_once)
    if settings.get("attenuation_limit") == "auto":
        # A stream decides as it goes, the array is heard whole: the limits differ at the start.
        assert not numpy.array_equal(chunked, whole)
    else:
        numpy.testing.assert_array_equal(chunked, whole)
    numpy.testing.assert_array_equal(denoiser.vad.reshape(whole_vad.shape), whole_vad)


@pytest.mark.parametrize("rate", [48000, 44100, 16000], ids=str)
def test_keep_latency_gives_the_stream_late_by_the_latency(rate):
    audio = noisy_speech(rate, 2, 1.0, seed=2)
    aligned = sonoloom.denoise(audio, rate)
    denoiser = sonoloom.Denoiser(rate, 2, keep_latency=True)
    late = run_in_chunks(denoiser, audio, 1000)
    latency = denoiser.latency
    # RNNoise's delay is 20 ms at 48 kHz; the resampler adds none.
    assert latency == rate // 50
    assert late.shape == audio.shape

    def error_at(lag):
        return numpy.abs(late[lag:] - aligned[:len(aligned) - lag]).max()

    if rate == 48000:
        assert error_at(latency) == 0
    else:
        # The resampler's filters see the stream with a different start: near, not bit for bit.
        assert error_at(latency) < 0.05 * numpy.abs(aligned).max()
        assert error_at(latency) < min(error_at(latency - 1), error_at(latency + 1)) / 5


def test_channels_first_chunks_and_dtype_per_chunk():
    audio = noisy_speech(48000, 2, 0.5, seed=6)
    whole = sonoloom.denoise(audio, 48000)
    denoiser = sonoloom.Denoiser(48000, 2, channels_first=True)
    first = denoiser.process(numpy.ascontiguousarray(audio[:10000].T))
    second = denoiser.process(audio[10000:].T.astype(numpy.float64))
    rest = denoiser.flush()
    assert first.dtype == numpy.float32 and first.shape[0] == 2
    assert second.dtype == numpy.float64 and rest.dtype == numpy.float64
    numpy.testing.assert_array_equal(
        numpy.concatenate([first, second.astype(numpy.float32), rest.astype(numpy.float32)], axis=1),
        whole.T)
    assert denoiser.vad.shape[0] == 2


def test_empty_chunks_change_nothing():
    audio = noisy_speech(16000, 1, 0.5)[:, 0]
    denoiser = sonoloom.Denoiser(16000)
    outputs = [denoiser.process(numpy.zeros(0, numpy.float32))]
    for start in range(0, len(audio), 3000):
        outputs.append(denoiser.process(audio[start:start + 3000]))
        outputs.append(denoiser.process(numpy.zeros(0, numpy.float32)))
    outputs.append(denoiser.flush())
    numpy.testing.assert_array_equal(numpy.concatenate(outputs), sonoloom.denoise(audio, 16000))
