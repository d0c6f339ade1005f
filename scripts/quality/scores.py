"""Objective speech-quality scores against a clean reference: SNR and SI-SDR at the best lag, STOI.

STOI follows Taal, Hendriks, Heusdens and Jensen (2011): both signals at 10 kHz, the frames where
the clean speech is more than 40 dB below its loudest frame dropped, 256-sample Hann frames at 50 %
overlap, 15 one-third octave bands from 150 Hz, 30-frame (384 ms) segments, the processed envelope
scaled to the clean one's energy and clipped at -15 dB signal-to-distortion, then the mean
correlation of the envelopes.
"""

import numpy as np

STOI_RATE = 10000
_FRAME = 256
_FFT = 512
_BANDS = 15
_LOWEST_CENTRE_HZ = 150.0
_SEGMENT = 30
_CLIP_DB = -15.0
_SILENCE_RANGE_DB = 40.0


def resample(signal, rate, new_rate):
    """Band-limited resampling of a whole signal through its spectrum (ideal low-pass)."""
    signal = np.asarray(signal, dtype=np.float64)
    if rate == new_rate:
        return signal
    count = int(round(len(signal) * new_rate / rate))
    # Silence up to a whole number of seconds: the same signal, but an FFT of small factors.
    padded_length = -(-len(signal) // rate) * rate
    spectrum = np.fft.rfft(signal, padded_length)
    padded_count = padded_length // rate * new_rate
    bins = padded_count // 2 + 1
    if bins <= len(spectrum):
        spectrum = spectrum[:bins]
    else:
        spectrum = np.concatenate([spectrum, np.zeros(bins - len(spectrum), complex)])
    return np.fft.irfft(spectrum, padded_count)[:count] * (new_rate / rate)


def best_lag(reference, processed, max_lag, excerpt=131072):
    """The shift (samples, positive: processed is late) where processed correlates best, found
    on the loudest stretch of reference of about excerpt samples."""
    if len(reference) > excerpt + 2 * max_lag:
        energy = np.concatenate([[0.0], np.cumsum(reference**2)])
        window = excerpt // 8
        power = energy[window :: window // 2] - energy[: -window : window // 2][: len(energy[window :: window // 2])]
        centre = int(np.argmax(power)) * (window // 2) + window // 2
        start = min(max(centre - excerpt // 2, max_lag), len(reference) - excerpt - max_lag)
        reference = reference[start : start + excerpt]
        processed = processed[start - max_lag : start + excerpt + max_lag]
        shift = max_lag
    else:
        shift = 0
    size = 1 << (len(reference) + len(processed) - 1).bit_length()
    corr = np.fft.irfft(np.fft.rfft(processed, size) * np.conj(np.fft.rfft(reference, size)), size)
    lags = np.arange(-max_lag, max_lag + 1)
    values = corr[(lags + shift) % size]
    return int(lags[np.argmax(values)])


def align(reference, processed, lag):
    """Both signals over their common length, processed moved back by lag."""
    processed = processed[lag:] if lag >= 0 else np.concatenate([np.zeros(-lag), processed])
    length = min(len(reference), len(processed))
    return reference[:length], processed[:length]


def snr_db(reference, processed):
    error = np.sum((processed - reference) ** 2)
    return 10.0 * np.log10(np.sum(reference**2) / max(error, 1e-30))


def si_sdr_db(reference, processed):
    scale = np.dot(processed, reference) / max(np.dot(reference, reference), 1e-30)
    target = scale * reference
    return 10.0 * np.log10(np.sum(target**2) / max(np.sum((processed - target) ** 2), 1e-30))


def _frames(signal, hop):
    count = 1 + (len(signal) - _FRAME) // hop
    index = np.arange(_FRAME)[None, :] + hop * np.arange(count)[:, None]
    return signal[index]


def _drop_silent_frames(clean, processed):
    window = np.hanning(_FRAME + 2)[1:-1]
    hop = _FRAME // 2
    clean_frames = _frames(clean, hop) * window
    processed_frames = _frames(processed, hop) * window
    energy = 20.0 * np.log10(np.linalg.norm(clean_frames, axis=1) + np.finfo(float).eps)
    keep = energy > energy.max() - _SILENCE_RANGE_DB
    clean_frames, processed_frames = clean_frames[keep], processed_frames[keep]
    length = (len(clean_frames) - 1) * hop + _FRAME
    clean_out, processed_out = np.zeros(length), np.zeros(length)
    for i in range(len(clean_frames)):
        clean_out[i * hop : i * hop + _FRAME] += clean_frames[i]
        processed_out[i * hop : i * hop + _FRAME] += processed_frames[i]
    return clean_out, processed_out


def _third_octave_matrix():
    frequencies = np.linspace(0, STOI_RATE, _FFT + 1)[: _FFT // 2 + 1]
    centres = _LOWEST_CENTRE_HZ * 2.0 ** (np.arange(_BANDS) / 3.0)
    lows = centres * 2.0 ** (-1.0 / 6.0)
    highs = centres * 2.0 ** (1.0 / 6.0)
    matrix = np.zeros((_BANDS, len(frequencies)))
    for band in range(_BANDS):
        low = np.argmin(np.abs(frequencies - lows[band]))
        high = np.argmin(np.abs(frequencies - highs[band]))
        matrix[band, low:high] = 1.0
    return matrix


def _band_envelopes(signal):
    window = np.hanning(_FRAME + 2)[1:-1]
    spectrum = np.fft.rfft(_frames(signal, _FRAME // 2) * window, _FFT, axis=1)
    return np.sqrt(_third_octave_matrix() @ (np.abs(spectrum) ** 2).T)  # bands x frames


def stoi(clean, processed, rate):
    """Short-time objective intelligibility (0 to 1) of processed against clean, both at rate."""
    clean = resample(clean, rate, STOI_RATE)
    processed = resample(processed, rate, STOI_RATE)
    length = min(len(clean), len(processed))
    clean, processed = _drop_silent_frames(clean[:length], processed[:length])
    x = _band_envelopes(clean)
    y = _band_envelopes(processed)
    if x.shape[1] < _SEGMENT:
        raise ValueError("too little speech for STOI: fewer than 30 frames")
    clip = 1.0 + 10.0 ** (-_CLIP_DB / 20.0)
    eps = np.finfo(float).eps
    # Every 30-frame segment at once: bands x segments x frames.
    xs = np.lib.stride_tricks.sliding_window_view(x, _SEGMENT, axis=1)
    ys = np.lib.stride_tricks.sliding_window_view(y, _SEGMENT, axis=1)
    scale = np.linalg.norm(xs, axis=2, keepdims=True) / (
        np.linalg.norm(ys, axis=2, keepdims=True) + eps)
    ys = np.minimum(ys * scale, xs * clip)
    xs = xs - xs.mean(axis=2, keepdims=True)
    ys = ys - ys.mean(axis=2, keepdims=True)
    correlation = np.sum(xs * ys, axis=2) / (
        np.linalg.norm(xs, axis=2) * np.linalg.norm(ys, axis=2) + eps)
    return float(correlation.mean())


def score(clean, processed, rate, max_lag):
    """Lag, SNR, SI-SDR and STOI of processed against clean, after moving it by its best lag."""
    clean = np.asarray(clean, dtype=np.float64)
    processed = np.asarray(processed, dtype=np.float64)
    lag = 0
    if max_lag > 0:
        # The correlation peak of low-pitched or musical signals is broad: of the lags next to it,
        # the one with the least error.
        peak = best_lag(clean, processed, max_lag)
        lag = max(range(peak - 2, peak + 3),
                  key=lambda candidate: snr_db(*align(clean, processed, candidate)))
    reference, moved = align(clean, processed, lag)
    return {
        "lag": lag,
        "snr": snr_db(reference, moved),
        "sisdr": si_sdr_db(reference, moved),
        "stoi": stoi(reference, moved, rate),
    }
