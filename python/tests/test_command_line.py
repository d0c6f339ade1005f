"""sonoloom.denoise gives what build/bin/sonoloom-denoise gives, sample for sample, on the same
float32 WAV and settings, and the same voice activity as its --vad file."""

import csv
import subprocess

import numpy
import pytest
import soundfile

import sonoloom
from conftest import noisy_speech

# name: (rate, channels, command-line options, keyword arguments)
CASES = {
    "48k-mono": (48000, 1, [], {}),
    "44k1-stereo": (44100, 2, [], {}),
    "16k-limit-12": (16000, 1, ["-a", "12"], {"attenuation_limit": 12}),
    "48k-limit-auto": (48000, 1, ["-a", "auto"], {"attenuation_limit": "auto"}),
    "22k05-gate": (22050, 2, ["--gate", "0.6", "--gate-hold", "300", "--gate-lookback", "80"],
                   {"gate": 0.6, "gate_hold_ms": 300, "gate_lookback_ms": 80}),
    "32k-gate-per-channel-limit": (32000, 3, ["--gate", "0.5", "--gate-per-channel", "-a", "20"],
                                   {"gate": 0.5, "gate_per_channel": True, "attenuation_limit": 20}),
}


def read_vad_csv(path, channels):
    with open(path, newline="") as file:
        rows = list(csv.DictReader(file))
    names = ["vad"] if channels == 1 else [f"vad_ch{c + 1}" for c in range(channels)]
    return numpy.array([[float(row[name]) for name in names] for row in rows])


@pytest.mark.parametrize("case", CASES)
def test_denoise_equals_the_command_line(case, tool, tmp_path):
    rate, channels, options, kwargs = CASES[case]
    audio = noisy_speech(rate, channels, 2.5, seed=11)
    soundfile.write(tmp_path / "in.wav", audio, rate, subtype="FLOAT")
    subprocess.run([tool, "-q", *options, "--vad", str(tmp_path / "vad.csv"),
                    str(tmp_path / "in.wav"), str(tmp_path / "out.wav")], check=True)
    expected, expected_rate = soundfile.read(tmp_path / "out.wav", dtype="float32", always_2d=True)
    assert expected_rate == rate

    out, vad = sonoloom.denoise(audio, rate, return_vad=True, **kwargs)

    numpy.testing.assert_array_equal(out, expected)
    # The file holds the voice activity to four decimals.
    numpy.testing.assert_allclose(vad, read_vad_csv(tmp_path / "vad.csv", channels), atol=5.1e-5)


@pytest.mark.parametrize("rate", [48000, 16000], ids=str)
def test_auto_on_a_pipe_is_the_stream_of_denoiser(rate, tool, tmp_path):
    # A pipe is decided as it streams, like Denoiser.process(); a regular file is heard whole,
    # like denoise() on an array (see test_denoise_equals_the_command_line).
    audio = noisy_speech(rate, 1, 2.5, seed=13)
    soundfile.write(tmp_path / "in.wav", audio, rate, subtype="FLOAT")
    # Through a pipe (input=): standard input redirected from the file would be the regular file.
    run = subprocess.run([tool, "-a", "auto", "-", str(tmp_path / "out.wav")],
                         input=(tmp_path / "in.wav").read_bytes(), check=True,
                         capture_output=True)
    stdout = run.stdout.decode()
    assert "as it streamed)" in stdout, stdout
    expected, _ = soundfile.read(tmp_path / "out.wav", dtype="float32", always_2d=True)
    denoiser = sonoloom.Denoiser(rate, 1, attenuation_limit="auto")
    streamed = numpy.concatenate([denoiser.process(audio), denoiser.flush()])
    numpy.testing.assert_array_equal(streamed, expected)
    assert not numpy.array_equal(sonoloom.denoise(audio, rate, attenuation_limit="auto"),
                                 expected)


@pytest.mark.parametrize("options,kwargs", [(["-a", "10"], {"attenuation_limit": 10}),
                                            (["--gate", "0.5"], {"gate": 0.5})],
                         ids=["limit", "gate"])
def test_non_finite_input_is_cleaned_alike(options, kwargs, tool, tmp_path):
    # The tool and the package clean in one place, the library: they agree sample for sample.
    audio = noisy_speech(48000, 1, 2.0, seed=12)
    audio[[1000, 30000, 30001], 0] = [numpy.nan, numpy.inf, -numpy.inf]
    soundfile.write(tmp_path / "in.wav", audio, 48000, subtype="FLOAT")
    run = subprocess.run([tool, *options, str(tmp_path / "in.wav"), str(tmp_path / "out.wav")],
                         check=True, capture_output=True, text=True)
    assert "3 non-finite input samples taken as 0" in run.stdout
    expected, _ = soundfile.read(tmp_path / "out.wav", dtype="float32", always_2d=True)
    numpy.testing.assert_array_equal(sonoloom.denoise(audio, 48000, **kwargs), expected)
