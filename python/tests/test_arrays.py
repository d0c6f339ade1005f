"""Arrays in, arrays out: shape, dtype, length and layout kept for every rate; any view read as
what it shows; int16 scaled and saturated; a limit of 0 dB gives the input back."""

import numpy
import pytest

import sonoloom
from conftest import noisy_speech

RATES = [8000, 22050, 44100, 48000]
DTYPES = [numpy.float32, numpy.float64, numpy.int16]


def as_dtype(audio: numpy.ndarray, dtype) -> numpy.ndarray:
    if dtype is numpy.int16:
        return numpy.round(audio * 32767).astype(numpy.int16)
    return audio.astype(dtype)


# name: (channels, the input made from (frames, channels) audio, channels_first)
LAYOUTS = {
    "mono-1d": (1, lambda audio: audio[:, 0], False),
    "mono-2d": (1, lambda audio: audio, False),
    "stereo": (2, lambda audio: audio, False),
    "stereo-channels-first": (2, lambda audio: numpy.ascontiguousarray(audio.T), True),
    "five-channels": (5, lambda audio: audio, False),
}


@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: d.__name__)
@pytest.mark.parametrize("layout", LAYOUTS)
@pytest.mark.parametrize("rate", RATES, ids=str)
def test_output_keeps_shape_dtype_and_length(rate, layout, dtype):
    channels, arrange, channels_first = LAYOUTS[layout]
    # An odd length: the last 10 ms block is a partial one.
    audio = as_dtype(arrange(noisy_speech(rate, channels, 0.3)[:-7]), dtype)
    out = sonoloom.denoise(audio, rate, channels_first=channels_first)
    assert out.shape == audio.shape
    assert out.dtype == audio.dtype
    assert out.flags.c_contiguous
    assert not numpy.array_equal(out, audio), "nothing was denoised"


STEREO = noisy_speech(16000, 2, 0.5, seed=7)
MONO = STEREO[:, 0].copy()


def read_only(array):
    array = array.copy()
    array.setflags(write=False)
    return array


def unaligned(array):
    # float32 samples starting one byte into a buffer: NumPy marks the array unaligned.
    buffer = bytearray(array.nbytes + 1)
    view = numpy.frombuffer(buffer, dtype=numpy.float32, offset=1)
    view[:] = array
    assert not view.flags.aligned
    return view


# name: (input, channels_first); each must come out as its C-ordered float32/float64 copy would.
VIEWS = {
    "reversed": (MONO[::-1], False),
    "every-third": (MONO[::3], False),
    "reversed-frames-and-channels": (STEREO[::-1, ::-1], False),
    "one-channel-of-stereo": (STEREO[:, 1:], False),
    "fortran-order": (numpy.asfortranarray(STEREO), False),
    "transposed-view-channels-first": (STEREO.T, True),
    "read-only": (read_only(STEREO), False),
    "unaligned": (unaligned(MONO), False),
    "big-endian": (MONO.astype(">f4"), False),
    "float64-strided": (STEREO.astype(numpy.float64)[::2], False),
}


@pytest.mark.parametrize("name", VIEWS)
def test_views_are_read_as_what_they_show(name):
    audio, channels_first = VIEWS[name]
    expected = sonoloom.denoise(numpy.ascontiguousarray(audio, dtype=audio.dtype.newbyteorder("=")),
                                16000, channels_first=channels_first)
    out = sonoloom.denoise(audio, 16000, channels_first=channels_first)
    assert out.shape == audio.shape
    numpy.testing.assert_array_equal(out, expected)


def test_a_list_is_taken_as_float64():
    out = sonoloom.denoise(MONO[:800].tolist(), 16000)
    assert out.dtype == numpy.float64
    numpy.testing.assert_array_equal(out, sonoloom.denoise(MONO[:800].astype(numpy.float64), 16000))


# name: (input, channels_first)
EDGES = {
    "empty": (numpy.zeros(0, numpy.float32), False),
    "no-frames-stereo": (numpy.zeros((0, 2), numpy.int16), False),
    "no-frames-channels-first": (numpy.zeros((3, 0)), True),
    "one-frame": (numpy.full((1, 2), 0.5, numpy.float32), False),
    "nan-and-inf": (numpy.where(numpy.arange(8000) % 97 == 0, numpy.nan,
                                numpy.where(numpy.arange(8000) % 89 == 0, numpy.inf, MONO[:8000])),
                    False),
    "full-scale-int16": (numpy.full(4000, 32767, numpy.int16), False),
}


@pytest.mark.parametrize("name", EDGES)
def test_edge_cases_come_back_in_shape(name):
    audio, channels_first = EDGES[name]
    out, vad = sonoloom.denoise(audio, 16000, channels_first=channels_first, return_vad=True)
    assert out.shape == audio.shape and out.dtype == audio.dtype
    assert vad.dtype == numpy.float32
    # A fresh call after the odd input still denoises normally.
    numpy.testing.assert_array_equal(sonoloom.denoise(MONO, 16000), sonoloom.denoise(MONO, 16000))


# name: keyword arguments besides attenuation_limit=0; a gate's closed level is then the input too
ZERO_LIMIT_GATES = {"no-gate": {}, "gate": {"gate": 0.5},
                    "gate-per-channel": {"gate": 0.5, "gate_per_channel": True}}


@pytest.mark.parametrize("gate", ZERO_LIMIT_GATES)
@pytest.mark.parametrize("dtype", DTYPES, ids=lambda d: d.__name__)
@pytest.mark.parametrize("channels", [1, 2])
def test_attenuation_limit_0_gives_the_input_back(dtype, channels, gate):
    # Pauses of quiet noise around the speech: the gate closes, opens and closes again, ramping.
    pause = 0.01 * numpy.random.default_rng(2).standard_normal((int(44100 * 1.5), channels))
    audio = as_dtype(numpy.concatenate([pause, noisy_speech(44100, channels, 2.0, seed=3), pause]),
                     dtype)
    out = sonoloom.denoise(audio, 44100, attenuation_limit=0, **ZERO_LIMIT_GATES[gate])
    # The work is done in float32: float64 comes back rounded to it.
    expected = audio.astype(numpy.float32).astype(numpy.float64) if dtype is numpy.float64 else audio
    numpy.testing.assert_array_equal(out, expected)


def test_int16_is_scaled_and_saturated():
    # Loud: some denoised samples go past full scale and must saturate, not wrap.
    loud = numpy.clip(noisy_speech(48000, 1, 1.0, seed=5)[:, 0] * 6.0, -1.0, 32767 / 32768)
    as_int16 = numpy.round(loud * 32768).astype(numpy.int16)
    from_float = sonoloom.denoise(as_int16.astype(numpy.float32) / 32768, 48000)
    expected = numpy.clip(numpy.round(from_float.astype(numpy.float64) * 32768), -32768, 32767)
    numpy.testing.assert_array_equal(sonoloom.denoise(as_int16, 48000), expected.astype(numpy.int16))


def test_voice_activity_has_a_block_per_10_ms_and_channel():
    audio = noisy_speech(22050, 2, 1.0)
    _, vad = sonoloom.denoise(audio, 22050, return_vad=True)
    _, vad_first = sonoloom.denoise(numpy.ascontiguousarray(audio.T), 22050, channels_first=True,
                                    return_vad=True)
    _, vad_mono = sonoloom.denoise(audio[:, 0], 22050, return_vad=True)
    # 10 ms blocks at 48 kHz inside: 100, give or take the partial one at the end.
    assert abs(vad.shape[0] - 100) <= 1 and vad.shape[1] == 2
    numpy.testing.assert_array_equal(vad_first, vad.T)
    numpy.testing.assert_array_equal(vad_mono, vad[:, 0])
    assert ((vad >= 0) & (vad <= 1)).all()
    # The syllables are voiced, the gaps between them are not.
    assert vad.max() > 0.5 and vad.min() < 0.5


# name: (sample rate, keyword arguments) of the paths a non-finite sample could take to the output
NON_FINITE_PATHS = {
    "plain": (48000, {}),
    "limit": (48000, {"attenuation_limit": 10}),
    "gate": (48000, {"gate": 0.5}),
    "auto-limit-44k1": (44100, {"attenuation_limit": "auto"}),
}


@pytest.mark.parametrize("bad", [numpy.nan, numpy.inf, -numpy.inf, 1e300],
                         ids=["nan", "inf", "minus-inf", "beyond-float32"])
@pytest.mark.parametrize("path", NON_FINITE_PATHS)
def test_non_finite_samples_are_taken_as_zero(path, bad):
    rate, kwargs = NON_FINITE_PATHS[path]
    clean = noisy_speech(rate, 1, 1.5, seed=5)[:, 0].astype(numpy.float64)
    clean[rate // 2] = 0.0
    dirty = clean.copy()
    dirty[rate // 2] = bad
    out = sonoloom.denoise(dirty, rate, **kwargs)
    assert numpy.isfinite(out).all()
    numpy.testing.assert_array_equal(out, sonoloom.denoise(clean, rate, **kwargs))


def test_as_many_channels_as_the_library_takes():
    # More than an array of (channels, frames) read the wrong way round would usually give.
    audio = numpy.random.default_rng(4).uniform(-0.1, 0.1, (960, sonoloom._core.MAX_CHANNELS))
    out = sonoloom.denoise(audio.astype(numpy.float32), 48000)
    assert out.shape == audio.shape and out.dtype == numpy.float32
