"""Bad arrays and settings are Python exceptions that say what is wrong; none crashes."""

import re

import numpy
import pytest

import sonoloom

MONO = numpy.zeros(4800, numpy.float32)

# name: (audio, keyword arguments, exception, pattern the message matches)
DENOISE_ERRORS = {
    "int32": (numpy.zeros(100, numpy.int32), {}, TypeError, "int32"),
    "complex": (numpy.zeros(100, numpy.complex64), {}, TypeError, "complex"),
    "object": (numpy.array([None, 1.0]), {}, TypeError, "object"),
    "float16": (numpy.zeros(100, numpy.float16), {}, TypeError, "float16"),
    "1025-channels": (numpy.zeros((100, 1025), numpy.float32), {}, ValueError, "channels_first"),
    "1025-channels-first": (numpy.zeros((1025, 100), numpy.float32), {"channels_first": True},
                            ValueError, "channels_first"),
    "frames-as-channels": (numpy.zeros((2, 4800), numpy.float32), {}, ValueError, "channels_first"),
    "no-channels": (numpy.zeros((100, 0), numpy.float32), {}, ValueError, "channel"),
    "three-dimensions": (numpy.zeros((2, 2, 2), numpy.float32), {}, ValueError, "dimension"),
    "scalar": (numpy.float32(0.5), {}, ValueError, "dimension"),
    "rate-0": (MONO, {"sample_rate": 0}, ValueError, "(?i)sample rate"),
    "rate-negative": (MONO, {"sample_rate": -44100}, ValueError, "(?i)sample rate"),
    "rate-nan": (MONO, {"sample_rate": float("nan")}, ValueError, "(?i)sample rate"),
    "rate-text": (MONO, {"sample_rate": "48k"}, TypeError, "sample_rate"),
    # The value that failed as it is, not rounded onto the bound it missed.
    "rate-just-below-1000": (MONO, {"sample_rate": 999.9999999999999}, ValueError,
                             re.escape("sample rate 999.9999999999999 Hz:")),
    "limit-negative": (MONO, {"attenuation_limit": -3}, ValueError, "(?i)attenuation"),
    "limit-nan": (MONO, {"attenuation_limit": float("nan")}, ValueError, "(?i)attenuation"),
    "limit-word": (MONO, {"attenuation_limit": "loud"}, ValueError, "attenuation_limit"),
    "limit-list": (MONO, {"attenuation_limit": [3]}, TypeError, "attenuation_limit"),
    "gate-above-1": (MONO, {"gate": 1.5}, ValueError, "(?i)gate"),
    "gate-negative": (MONO, {"gate": -0.1}, ValueError, "(?i)gate"),
    "gate-just-above-1": (MONO, {"gate": 1.0000001}, ValueError,
                          re.escape("gate threshold 1.0000001:")),
    "gate-hold-negative": (MONO, {"gate": 0.5, "gate_hold_ms": -1}, ValueError, "(?i)hold"),
    "gate-lookback-negative": (MONO, {"gate": 0.5, "gate_lookback_ms": -10}, ValueError,
                               "(?i)look"),
    # Beyond the bounds every front end holds (they ran out of memory or opened the gate on noise).
    "gate-lookback-1e6": (MONO, {"gate": 0.5, "gate_lookback_ms": 1e6}, ValueError, "look-back"),
    "gate-lookback-1e9": (MONO, {"gate": 0.5, "gate_lookback_ms": 1e9}, ValueError, "look-back"),
    "gate-lookback-1e20": (MONO, {"gate": 0.5, "gate_lookback_ms": 1e20}, ValueError, "look-back"),
    "gate-hold-1e20": (MONO, {"gate": 0.99, "gate_hold_ms": 1e20}, ValueError, "hold"),
    "plugin-missing": (MONO, {"plugin": "/nonexistent/libSonoloomRNNoise.so"}, OSError,
                       "/nonexistent/libSonoloomRNNoise.so"),
    "threads-0": (MONO, {"threads": 0}, ValueError, "threads 0"),
    "threads-4097": (MONO, {"threads": 4097}, ValueError, "threads 4097"),
    "threads-float": (MONO, {"threads": 2.0}, TypeError, "threads"),
    "threads-bool": (MONO, {"threads": True}, TypeError, "threads"),
    # Settings of a gate that is not there, refused as the command line refuses --gate-* alone.
    "gate-hold-without-gate": (MONO, {"gate_hold_ms": 1e9}, ValueError, "gate_hold_ms.*gate"),
    "gate-lookback-without-gate": (MONO, {"gate_lookback_ms": 50}, ValueError,
                                   "gate_lookback_ms.*gate"),
    "gate-per-channel-without-gate": (MONO, {"gate_per_channel": True}, ValueError,
                                      "gate_per_channel.*gate"),
}


@pytest.mark.parametrize("name", DENOISE_ERRORS)
def test_denoise_errors(name):
    audio, kwargs, error, pattern = DENOISE_ERRORS[name]
    kwargs = {"sample_rate": 48000, **kwargs}
    with pytest.raises(error, match=pattern):
        sonoloom.denoise(audio, **kwargs)


# name: (positional and keyword arguments of Denoiser, exception, pattern)
DENOISER_ERRORS = {
    "no-channels": ((48000, 0), {}, ValueError, "(?i)channel"),
    "1025-channels": ((48000, 1025), {}, ValueError, "(?i)channel"),
    "threads-0": ((48000,), {"threads": 0}, ValueError, "threads"),
    "negative-channels": ((48000, -2), {}, ValueError, "(?i)channel"),
    "float-channels": ((48000, 1.5), {}, TypeError, "channels"),
    "rate-0": ((0,), {}, ValueError, "(?i)sample rate"),
    "limit-negative": ((48000,), {"attenuation_limit": -1}, ValueError, "(?i)attenuation"),
    "plugin-missing": ((48000,), {"plugin": "/nonexistent/libSonoloomRNNoise.so"}, OSError,
                       "nonexistent"),
    "gate-hold-without-gate": ((48000,), {"gate_hold_ms": 300}, ValueError, "gate_hold_ms"),
}


@pytest.mark.parametrize("name", DENOISER_ERRORS)
def test_denoiser_errors(name):
    args, kwargs, error, pattern = DENOISER_ERRORS[name]
    with pytest.raises(error, match=pattern):
        sonoloom.Denoiser(*args, **kwargs)


# name: (chunk, exception, pattern), for a stereo Denoiser of (frames, channels) chunks
CHUNK_ERRORS = {
    "mono-chunk": (numpy.zeros(480, numpy.float32), ValueError, "1 channel"),
    "three-channels": (numpy.zeros((480, 3), numpy.float32), ValueError, "3 channels"),
    "channels-first-chunk": (numpy.zeros((2, 480), numpy.float32), ValueError, "480 channels"),
    "int32": (numpy.zeros((480, 2), numpy.int32), TypeError, "int32"),
}


@pytest.mark.parametrize("name", CHUNK_ERRORS)
def test_bad_chunks_are_refused_and_the_stream_goes_on(name):
    chunk, error, pattern = CHUNK_ERRORS[name]
    audio = numpy.random.default_rng(0).uniform(-0.3, 0.3, (4800, 2)).astype(numpy.float32)
    denoiser = sonoloom.Denoiser(48000, 2)
    first = denoiser.process(audio[:2400])
    with pytest.raises(error, match=pattern):
        denoiser.process(chunk)
    rest = numpy.concatenate([denoiser.process(audio[2400:]), denoiser.flush()])
    numpy.testing.assert_array_equal(numpy.concatenate([first, rest]),
                                     sonoloom.denoise(audio, 48000))


def test_process_after_flush_is_refused():
    denoiser = sonoloom.Denoiser(48000)
    denoiser.process(MONO)
    assert len(denoiser.flush()) > 0
    with pytest.raises(RuntimeError, match="flush"):
        denoiser.process(MONO)
    assert len(denoiser.flush()) == 0


def loaded_library(prefix):
    """The file of a library this process has mapped whose name starts with prefix."""
    with open("/proc/self/maps") as maps:
        for line in maps:
            path = line.split()[-1]
            if path.startswith("/") and path.rsplit("/", 1)[-1].startswith(prefix):
                return path
    raise LookupError(prefix + " is not loaded")


def test_a_library_that_is_not_the_plugin_is_refused_once_the_plugin_is_loaded():
    # The plug-in's extension is in the host registry from here on; libm must not pass for it.
    sonoloom.denoise(MONO, 48000)
    libm = loaded_library("libm.so")
    with pytest.raises(OSError, match=re.escape(libm + ': loaded, but no "RNNoise" extension')):
        sonoloom.denoise(MONO, 48000, plugin=libm)


# name: what is done with a Denoiser made by __new__ alone, never initialised
UNINITIALISED_USES = {
    "flush": lambda denoiser: denoiser.flush(),
    "process": lambda denoiser: denoiser.process(MONO),
    "latency": lambda denoiser: denoiser.latency,
    "plugin": lambda denoiser: denoiser.plugin,
    "vad": lambda denoiser: denoiser.vad,
}


@pytest.mark.parametrize("name", UNINITIALISED_USES)
def test_an_uninitialised_core_denoiser_raises_instead_of_crashing(name):
    core = sonoloom._core.Denoiser
    with pytest.raises(TypeError, match="never initialised"):
        UNINITIALISED_USES[name](core.__new__(core))
