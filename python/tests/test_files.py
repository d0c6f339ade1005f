"""sonoloom.denoise_file is the command line's file job: on files as ffmpeg, sox, lame and flac write
them, its output is byte for byte sonoloom-denoise's, and its dict is the --manifest line.
sonoloom.read gives ffmpeg's decode of them, and sonoloom.write files that read back."""

import io
import json
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import textwrap
import threading
import time

import numpy
import pytest
import soundfile

import sonoloom
from conftest import stamps_during

# Fields that differ between two runs of the same job: how long each took, and which copy of the
# plug-in each loaded (a package installed with pip carries its own).
PER_RUN = {"wall_seconds", "plugin"}


def make(tool_line, cwd):
    subprocess.run(tool_line, shell=True, check=True, cwd=cwd, stdout=subprocess.DEVNULL,
                   stderr=subprocess.DEVNULL)


@pytest.fixture(scope="module")
def inputs(tmp_path_factory):
    """Two seconds of voiced noise at 44.1 kHz stereo, then written by each tool as it does by
    default (the command line's conformance table, in short)."""
    folder = tmp_path_factory.mktemp("inputs")
    make("sox -n -r 44100 -c 2 -b 16 src.wav synth 2 pinknoise tremolo 3 60 vol 0.3", folder)
    for line in [
        "ffmpeg -v error -i src.wav -c:a pcm_s16le wav16.wav",
        "ffmpeg -v error -i src.wav -c:a pcm_s24le wav24.wav",
        "ffmpeg -v error -i src.wav -c:a pcm_f32le float.wav",
        "ffmpeg -v error -i src.wav -c:a pcm_s16le -rf64 always -f wav big.rf64",
        "flac --silent src.wav -o flac.flac",
        "ffmpeg -v error -i src.wav -c:a libvorbis vorbis.ogg",
        "ffmpeg -v error -i src.wav -c:a libopus opus.opus",
        "lame --quiet src.wav lame.mp3",
        "ffmpeg -v error -i src.wav ffmpeg.mp3",
        "ffmpeg -v error -i src.wav -c:a aac m4a.m4a",
        "sox src.wav aiff.aiff",
        "sox src.wav au.au",
        "sox src.wav -r 16000 -c 1 mono16k.wav",
    ]:
        make(line, folder)
    return folder


# name: (input, output name, command-line options, keyword arguments)
FORMATS = {
    "wav16": ("wav16.wav", "out.wav", [], {}),
    "wav24": ("wav24.wav", "out.wav", [], {}),
    "wav-float": ("float.wav", "out.wav", [], {}),
    "rf64": ("big.rf64", "out.rf64", [], {}),
    "flac": ("flac.flac", "out.flac", [], {}),
    "vorbis": ("vorbis.ogg", "out.ogg", [], {}),
    "opus": ("opus.opus", "out.opus", [], {}),
    "mp3-lame": ("lame.mp3", "out.mp3", [], {}),
    "mp3-ffmpeg": ("ffmpeg.mp3", "out.mp3", [], {}),
    "m4a": ("m4a.m4a", "out.m4a", [], {}),
    "aiff": ("aiff.aiff", "out.aiff", [], {}),
    "au": ("au.au", "out.au", [], {}),
    # The format follows the output's name; the container's rate rules and tags with it.
    "wav-to-flac": ("wav16.wav", "out.flac", [], {}),
    "wav-to-mp3": ("wav16.wav", "out.mp3", [], {}),
    "m4a-to-wav": ("m4a.m4a", "out.wav", [], {}),
    "mono16k-to-opus": ("mono16k.wav", "out.opus", [], {}),
    # The settings keywords are the command line's options.
    "limit-auto": ("flac.flac", "out.flac", ["-a", "auto"], {"attenuation_limit": "auto"}),
    "limit-gate": ("wav24.wav", "out.wav",
                   ["-a", "12", "--gate", "0.5", "--gate-hold", "300", "--gate-per-channel"],
                   {"attenuation_limit": 12, "gate": 0.5, "gate_hold_ms": 300,
                    "gate_per_channel": True}),
    "container": ("wav16.wav", "out.bin", ["--container", "flac"], {"container": "flac"}),
}


def run_tool(tool, cwd, arguments, stdin=None):
    return subprocess.run([tool, "-q", *arguments], cwd=cwd, input=stdin, capture_output=True)


def manifest_line(path):
    lines = path.read_text().splitlines()
    assert len(lines) == 1
    return json.loads(lines[0])


def without_per_run_fields(record):
    return {key: value for key, value in record.items() if key not in PER_RUN}


@pytest.mark.parametrize("case", FORMATS)
def test_output_and_record_equal_the_command_line(case, inputs, tool, tmp_path):
    name, output, options, kwargs = FORMATS[case]
    (tmp_path / "cli").mkdir()
    (tmp_path / "py").mkdir()
    shutil.copy(inputs / name, tmp_path / name)
    # Both run in the same folder on the same relative names, so that the records may be equal.
    cli = run_tool(tool, tmp_path, [*options, "--manifest", "cli/manifest.jsonl", name,
                                     f"cli/{output}"])
    assert cli.returncode == 0, cli.stderr
    cwd = os.getcwd()
    os.chdir(tmp_path)
    try:
        record = sonoloom.denoise_file(name, f"py/{output}", **kwargs)
    finally:
        os.chdir(cwd)

    assert (tmp_path / "py" / output).read_bytes() == (tmp_path / "cli" / output).read_bytes()
    expected = manifest_line(tmp_path / "cli" / "manifest.jsonl")
    expected["output"] = f"py/{output}"
    assert without_per_run_fields(record) == without_per_run_fields(expected)
    assert set(record) == set(expected)
    assert record["wall_seconds"] > 0
    assert record["plugin"] == sonoloom.Denoiser(48000).plugin
    assert os.path.basename(record["plugin"]) == os.path.basename(expected["plugin"])


def test_paths_may_be_bytes_and_path_objects(inputs, tmp_path):
    record = sonoloom.denoise_file(inputs / "flac.flac", os.fsencode(tmp_path / "out.wav"))
    assert (record["input"], record["output"]) == (str(inputs / "flac.flac"),
                                                   str(tmp_path / "out.wav"))
    assert record["relative_path"] == "flac.flac"
    assert (record["sample_rate"], record["channels"], record["duration"]) == (44100, 2, 2.0)


# name: (the input's file, container=, command-line options)
PIPES = {
    "wav": ("wav16.wav", None, []),
    "au-as-raw": ("au.au", "raw", ["--container", "raw"]),
    # An input the reader must have whole first: the pipe's bytes are spooled.
    "flac-to-wav": ("flac.flac", "wav", ["--container", "wav"]),
}


@pytest.mark.parametrize("case", PIPES)
def test_file_objects_are_the_command_lines_pipes(case, inputs, tool, tmp_path):
    name, container, options = PIPES[case]
    data = (inputs / name).read_bytes()
    cli = run_tool(tool, tmp_path, [*options, "--manifest", "manifest.jsonl", "-", "-"],
                   stdin=data)
    assert cli.returncode == 0, cli.stderr
    written = io.BytesIO()

    record = sonoloom.denoise_file(io.BytesIO(data), written, container=container)

    assert written.getvalue() == cli.stdout
    assert len(written.getvalue()) > 100000
    assert without_per_run_fields(record) == without_per_run_fields(manifest_line(tmp_path /
                                                                        "manifest.jsonl"))


def test_an_output_that_cannot_go_to_a_pipe_is_refused_as_the_command_line_does(inputs, tool,
                                                                                tmp_path):
    data = (inputs / "wav16.wav").read_bytes()
    cli = run_tool(tool, tmp_path, ["--container", "flac", "-", "-"], stdin=data)
    with pytest.raises(OSError, match="cannot seek back") as raised:
        sonoloom.denoise_file(io.BytesIO(data), io.BytesIO(), container="flac")
    assert raised.value.exit_status == cli.returncode == 1


def test_a_file_objects_own_error_is_raised(inputs, tmp_path):
    class Failing(io.RawIOBase):
        def writable(self):
            return True

        def write(self, data):
            raise RuntimeError("the disk is full")

    with pytest.raises(RuntimeError, match="the disk is full"):
        sonoloom.denoise_file(inputs / "wav16.wav", Failing())


def test_an_existing_output_stays_unless_overwrite(inputs, tmp_path):
    output = tmp_path / "out.wav"
    output.write_bytes(b"the user's own file")

    with pytest.raises(FileExistsError, match="overwrite=True") as raised:
        sonoloom.denoise_file(inputs / "wav16.wav", output)
    assert raised.value.exit_status == 10
    assert output.read_bytes() == b"the user's own file"
    assert sorted(os.listdir(tmp_path)) == ["out.wav"]

    sonoloom.denoise_file(inputs / "wav16.wav", output, overwrite=True)
    assert output.read_bytes()[:4] == b"RIFF"
    assert sorted(os.listdir(tmp_path)) == ["out.wav"]


def write_text(path, text):
    path.write_text(text)
    return path


# name: (make the input in a folder -> its path, output name, the exception raised)
FAILURES = {
    "missing-input": (lambda d: d / "nothing.wav", "out.wav", FileNotFoundError),
    "not-audio": (lambda d: write_text(d / "notes.wav", "not audio at all\n" * 50), "out.wav",
                  OSError),
    "empty-wav": (lambda d: (make("sox -n -r 8000 -c 1 empty.wav trim 0 0", d), d / "empty.wav")[1],
                  "out.wav", OSError),
    "no-output-folder": (lambda d: d / "in.wav", "missing/out.wav", OSError),
    "output-is-input": (lambda d: d / "in.wav", "in.wav", OSError),
    "unknown-extension": (lambda d: d / "in.wav", "out.xyz", ValueError),
}


@pytest.mark.parametrize("case", FAILURES)
def test_failures_are_exceptions_with_the_command_lines_status(case, inputs, tool, tmp_path):
    make_input, output, exception = FAILURES[case]
    shutil.copy(inputs / "wav16.wav", tmp_path / "in.wav")
    source = make_input(tmp_path)
    before = sorted(os.listdir(tmp_path))
    cli = run_tool(tool, tmp_path, ["-y", str(source), str(tmp_path / output)])
    assert cli.returncode != 0, cli.stderr

    with pytest.raises(exception) as raised:
        sonoloom.denoise_file(source, tmp_path / output, overwrite=True)

    assert raised.value.exit_status == cli.returncode
    # The command line's message, without its program name.
    assert cli.stderr.decode().startswith(f"sonoloom-denoise: {raised.value}")
    assert sorted(os.listdir(tmp_path)) == before


# name: (keyword arguments, the exception raised)
BAD_SETTINGS = {
    "negative-limit": ({"attenuation_limit": -3}, ValueError),
    "limit-word": ({"attenuation_limit": "strong"}, ValueError),
    "gate-above-one": ({"gate": 1.5}, ValueError),
    "hold-without-gate": ({"gate_hold_ms": 100}, ValueError),
    "no-threads": ({"threads": 0}, ValueError),
    "unknown-container": ({"container": "xyz"}, ValueError),
    "container-not-text": ({"container": 3}, TypeError),
    "missing-plugin": ({"plugin": "/nonexistent/libSonoloomRNNoise.so"}, OSError),
}


@pytest.mark.parametrize("case", BAD_SETTINGS)
def test_bad_settings_are_refused_before_any_file_is_touched(case, tmp_path):
    kwargs, exception = BAD_SETTINGS[case]
    with pytest.raises(exception):
        # A missing input would be FileNotFoundError: the settings come first.
        sonoloom.denoise_file(tmp_path / "missing.wav", tmp_path / "out.wav", **kwargs)
    assert os.listdir(tmp_path) == []


# name: (input, output, keyword arguments, the exception raised)
FILE_OBJECT_FAILURES = {
    # Refused before the library opens either pipe: the copying threads must not wait for it.
    "bad-settings": (lambda d: io.BytesIO(b"RIFF"), lambda d: io.BytesIO(),
                     {"attenuation_limit": -1}, ValueError),
    "existing-output": (lambda d: io.BytesIO(b"RIFF"), lambda d: write_text(d / "out.wav", "x"),
                        {}, FileExistsError),
    # The library reads a little and gives up: the thread feeding the pipe stops too.
    "not-audio": (lambda d: io.BytesIO(b"not audio " * 100000), lambda d: io.BytesIO(), {},
                  OSError),
}


@pytest.mark.parametrize("case", FILE_OBJECT_FAILURES)
def test_file_objects_leave_no_pipe_behind_on_failure(case, tmp_path, monkeypatch):
    make_input, make_output, kwargs, exception = FILE_OBJECT_FAILURES[case]
    monkeypatch.setattr(tempfile, "tempdir", str(tmp_path / "pipes"))
    (tmp_path / "pipes").mkdir()
    started = time.monotonic()
    with pytest.raises(exception):
        sonoloom.denoise_file(make_input(tmp_path), make_output(tmp_path), **kwargs)
    assert time.monotonic() - started < 10
    assert os.listdir(tmp_path / "pipes") == []
    assert threading.active_count() == 1


def test_other_threads_run_while_it_works(tmp_path):
    make("sox -n -r 48000 -c 1 -b 16 long.wav synth 30 pinknoise vol 0.3", tmp_path)
    middle = stamps_during(lambda: sonoloom.denoise_file(tmp_path / "long.wav",
                                                         tmp_path / "out.wav", threads=1))
    assert middle, "this thread was held up for the whole call"


def test_ctrl_c_raises_keyboard_interrupt_and_leaves_nothing(tmp_path):
    make("sox -n -r 48000 -c 2 -b 16 long.wav synth 120 pinknoise vol 0.3", tmp_path)
    (tmp_path / "out").mkdir()
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(f"""
        import sonoloom
        try:
            sonoloom.denoise_file({str(tmp_path / "long.wav")!r},
                                  {str(tmp_path / "out" / "clean.flac")!r}, threads=1)
            print("finished")
        except KeyboardInterrupt:
            print("interrupted")
    """)], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    try:
        # The job is under way once its hidden temporary file is there.
        deadline = time.monotonic() + 60
        while not os.listdir(tmp_path / "out") and time.monotonic() < deadline:
            time.sleep(0.005)
        assert os.listdir(tmp_path / "out"), "the job never started its output"
        child.send_signal(signal.SIGINT)
        stdout, stderr = child.communicate(timeout=60)
    finally:
        if child.poll() is None:
            child.kill()
            child.wait()
    assert (child.returncode, stdout.strip()) == (0, "interrupted"), stderr
    assert os.listdir(tmp_path / "out") == []


def ffmpeg_decode(path):
    """ffmpeg's decode of the first audio stream, float32 (frames, channels): the oracle."""
    probe = subprocess.run(["ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                            "stream=channels", "-of", "default=nw=1:nk=1", str(path)],
                           check=True, capture_output=True, text=True)
    channels = int(probe.stdout.split()[0])
    raw = subprocess.run(["ffmpeg", "-v", "error", "-i", str(path), "-map", "0:a:0", "-f", "f32le",
                          "-"], check=True, capture_output=True).stdout
    return numpy.frombuffer(raw, dtype="<f4").reshape(-1, channels)


# name: (file, largest difference from ffmpeg's decode)
READS = {
    "wav16": ("wav16.wav", 0), "wav24": ("wav24.wav", 0), "wav-float": ("float.wav", 0),
    "rf64": ("big.rf64", 0), "flac": ("flac.flac", 0), "aiff": ("aiff.aiff", 0), "au": ("au.au", 0),
    # Decoded by libvorbis, libopus, libmpg123 and FFmpeg's AAC decoder: within a hair of ffmpeg.
    "vorbis": ("vorbis.ogg", 1e-4), "opus": ("opus.opus", 1e-3), "mp3-lame": ("lame.mp3", 1e-4),
    "mp3-ffmpeg": ("ffmpeg.mp3", 1e-4), "m4a": ("m4a.m4a", 1e-4),
}


@pytest.mark.parametrize("case", READS)
def test_read_gives_ffmpegs_decode(case, inputs):
    name, tolerance = READS[case]
    audio, rate = sonoloom.read(inputs / name)
    expected = ffmpeg_decode(inputs / name)
    assert (audio.dtype, audio.shape, rate) == (numpy.float32, expected.shape,
                                                48000 if case == "opus" else 44100)
    assert numpy.abs(audio - expected).max() <= tolerance


# name: (output name, dtype, container=, rate, the rate and sample format read back, exact?)
WRITES = {
    "wav-int16": ("out.wav", numpy.int16, None, 44100, (44100, "PCM_16"), True),
    "wav-float": ("out.wav", numpy.float32, None, 22050, (22050, "FLOAT"), True),
    "flac-from-float": ("out.flac", numpy.float32, None, 44100, (44100, "PCM_24"), False),
    "container-flac": ("out.bin", numpy.int16, "flac", 16000, (16000, "PCM_16"), True),
    # Opus holds 48 kHz and a few lower rates: 44.1 kHz is converted.
    "opus-rate": ("out.opus", numpy.float32, None, 44100, (48000, "OPUS"), False),
    "no-extension": ("out", numpy.float64, None, 8000, (8000, "FLOAT"), True),
}


@pytest.mark.parametrize("case", WRITES)
def test_write_then_read_gives_the_audio_back(case, tmp_path):
    name, dtype, container, rate, (file_rate, subtype), exact = WRITES[case]
    noise = numpy.random.default_rng(3).uniform(-0.5, 0.5, (rate // 2, 2))
    audio = (noise * 32767).astype(numpy.int16) if dtype == numpy.int16 else noise.astype(dtype)

    notes = sonoloom.write(tmp_path / name, audio, rate, container=container)

    info = soundfile.info(tmp_path / name)
    assert (info.samplerate, info.subtype) == (file_rate, subtype)
    assert bool(notes) == (file_rate != rate or subtype == "PCM_24")
    back, back_rate = sonoloom.read(tmp_path / name)
    assert back_rate == file_rate
    scale = 32768 if dtype == numpy.int16 else 1
    if exact:
        numpy.testing.assert_array_equal(back, (audio / scale).astype(numpy.float32))
    elif file_rate == rate:
        assert numpy.abs(back - audio).max() < 2 ** -22
    else:
        assert abs(len(back) - len(audio) * file_rate / rate) < 2


def test_write_keeps_an_existing_file_unless_overwrite(tmp_path):
    output = tmp_path / "out.wav"
    output.write_bytes(b"the user's own file")
    audio = numpy.zeros((480, 1), numpy.float32)
    with pytest.raises(FileExistsError) as raised:
        sonoloom.write(output, audio, 48000)
    assert raised.value.exit_status == 10
    assert output.read_bytes() == b"the user's own file"
    sonoloom.write(output, audio, 48000, overwrite=True)
    assert sonoloom.read(output)[0].shape == (480, 1)
    assert os.listdir(tmp_path) == ["out.wav"]


def test_read_and_write_take_file_objects_as_pipes(inputs):
    audio, rate = sonoloom.read(io.BytesIO((inputs / "flac.flac").read_bytes()))
    streamed = io.BytesIO()
    sonoloom.write(streamed, audio, rate)
    assert streamed.getvalue()[:4] == b"RIFF"
    back, back_rate = sonoloom.read(io.BytesIO(streamed.getvalue()))
    assert back_rate == rate
    numpy.testing.assert_array_equal(back, audio)


# name: (make the file in a folder -> its path, exception, exit status)
READ_FAILURES = {
    "missing": (lambda d: d / "nothing.wav", FileNotFoundError, 3),
    "not-audio": (lambda d: write_text(d / "notes.wav", "not audio at all\n" * 50), OSError, 4),
}


@pytest.mark.parametrize("case", READ_FAILURES)
def test_read_failures_carry_the_command_lines_status(case, tmp_path):
    make_file, exception, status = READ_FAILURES[case]
    with pytest.raises(exception) as raised:
        sonoloom.read(make_file(tmp_path))
    assert raised.value.exit_status == status


# name: (keyword arguments of write, exception)
BAD_WRITES = {
    "unknown-extension": ({"file": "out.xyz"}, ValueError),
    "unknown-container": ({"container": "xyz"}, ValueError),
    "no-frames": ({"audio": numpy.zeros((0, 1), numpy.float32)}, ValueError),
    "rate-not-int": ({"sample_rate": 44100.5}, TypeError),
    "rate-zero": ({"sample_rate": 0}, ValueError),
    "dtype": ({"audio": numpy.zeros((10, 1), numpy.int32)}, TypeError),
    "no-folder": ({"file": "missing/out.wav"}, OSError),
}


@pytest.mark.parametrize("case", BAD_WRITES)
def test_bad_writes_are_refused_and_leave_nothing(case, tmp_path):
    changes, exception = BAD_WRITES[case]
    arguments = {"file": "out.wav", "audio": numpy.zeros((480, 1), numpy.float32),
                 "sample_rate": 48000, **changes}
    arguments["file"] = tmp_path / arguments["file"]
    with pytest.raises(exception):
        sonoloom.write(arguments["file"], arguments["audio"], arguments["sample_rate"],
                       container=changes.get("container"))
    assert os.listdir(tmp_path) == []
