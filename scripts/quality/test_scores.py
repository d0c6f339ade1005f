"""The scorer's own faults: each check fails on a plausible mistake in scores.py."""

import os
import sys

import numpy as np
import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scores  # noqa: E402

RATE = 16000


def speech_like(seconds=3.0, seed=1, syllables_hz=3.0, pauses_hz=0.4):
    """Harmonic bursts with pauses: a voiced-speech stand-in with a changing envelope."""
    rng = np.random.default_rng(seed)
    t = np.arange(int(seconds * RATE)) / RATE
    pitch = 140.0 + 40.0 * np.sin(2 * np.pi * 0.7 * t)
    phase = 2 * np.pi * np.cumsum(pitch) / RATE
    voiced = sum(np.sin(k * phase) / k for k in range(1, 25))
    syllables = np.clip(np.sin(2 * np.pi * syllables_hz * t), 0, None) ** 2
    pauses = (np.sin(2 * np.pi * pauses_hz * t) > -0.3).astype(float)
    return 0.3 * voiced * syllables * pauses + 1e-4 * rng.standard_normal(len(t))


def noise_at(clean, snr_db, seed=2):
    noise = np.random.default_rng(seed).standard_normal(len(clean))
    return noise * np.sqrt(np.sum(clean**2) / np.sum(noise**2) / 10 ** (snr_db / 10))


def test_stoi_of_a_signal_against_itself_is_one():
    clean = speech_like()
    assert scores.stoi(clean, clean, RATE) == pytest.approx(1.0, abs=1e-9)


@pytest.mark.parametrize("snr_db", [0.0, 5.0, 20.0])
def test_snr_and_si_sdr_of_a_mixture_are_its_mixing_snr(snr_db):
    clean = speech_like()
    result = scores.score(clean, clean + noise_at(clean, snr_db), RATE, max_lag=0)
    assert result["snr"] == pytest.approx(snr_db, abs=1e-6)
    # Independent noise: SI-SDR agrees up to the chance correlation of noise and speech.
    assert result["sisdr"] == pytest.approx(snr_db, abs=0.1)


def test_stoi_falls_as_noise_is_added():
    clean = speech_like()
    values = [scores.stoi(clean, clean + noise_at(clean, snr), RATE) for snr in (20, 10, 5, 0, -10)]
    assert all(a > b for a, b in zip(values, values[1:])), values
    assert values[0] > 0.9 and values[-1] < 0.7, values


def test_a_late_copy_is_found_at_its_lag_and_scores_as_the_signal():
    # Long enough that the lag is looked for on an excerpt of the loudest stretch.
    clean = speech_like(seconds=12.0)
    for lag in (480, -37):
        late = np.roll(clean, lag)
        late[:lag] = 0.0 if lag > 0 else late[:lag]
        if lag < 0:
            late[lag:] = 0.0
        result = scores.score(clean, 0.5 * late, RATE, max_lag=960)
        assert result["lag"] == lag
        assert result["sisdr"] > 40.0
        assert result["stoi"] > 0.999
    # A gain is an error for SNR but not for SI-SDR.
    assert scores.score(clean, 0.5 * clean, RATE, max_lag=0)["snr"] == pytest.approx(
        10 * np.log10(4.0), abs=1e-9)


def test_stoi_ignores_gain_and_silence_but_not_another_talker():
    clean = speech_like()
    padded = np.concatenate([np.zeros(RATE), clean, np.zeros(RATE)])
    assert scores.stoi(padded, 0.1 * padded, RATE) == pytest.approx(1.0, abs=1e-9)
    other = speech_like(seed=3, syllables_hz=4.3, pauses_hz=0.55)
    assert scores.stoi(clean, other, RATE) < 0.5


def test_resampling_keeps_a_tone_below_the_new_nyquist():
    t = np.arange(48000) / 48000
    tone = np.sin(2 * np.pi * 1000 * t)
    out = scores.resample(tone, 48000, 10000)
    assert len(out) == 10000
    expected = np.sin(2 * np.pi * 1000 * np.arange(10000) / 10000)
    assert np.max(np.abs(out - expected)) < 1e-6
