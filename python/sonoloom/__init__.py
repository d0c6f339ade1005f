"""Speech noise removal with the Sonoloom RNNoise plug-in, for NumPy arrays and audio files.

``denoise`` cleans a whole recording; ``Denoiser`` cleans a stream chunk by chunk, its state carried
from one chunk to the next. Both take any sample rate, mono or up to 1024 channels, float32/float64
(full scale 1.0) or int16, and give back the input's shape, dtype and length. ``denoise_file`` cleans
a file into another as the command line sonoloom-denoise does; ``read`` and ``write`` take whole
files to and from arrays as it reads and writes them. The GIL is released while the work is
done, so threads run in parallel.
"""

import numbers
import os
import tempfile
import threading
from typing import Any, BinaryIO, Dict, List, Optional, Tuple, Union

import numpy

from . import _core

__all__ = ["Denoiser", "denoise", "denoise_file", "read", "write", "__version__",
           "rnnoise_version"]

__version__: str = _core.version()

_AttenuationLimit = Union[None, float, str]


def __getattr__(name: str) -> Any:
    # The plug-in is loaded only when this is asked for, not on import. The library gives the
    # file's path; its name carries the version.
    if name == "rnnoise_version":
        return os.path.basename(_core.rnnoise_library())
    raise AttributeError(f"module 'sonoloom' has no attribute '{name}'")


def _real(name: str, value: Any) -> float:
    if isinstance(value, bool) or not isinstance(value, numbers.Real):
        raise TypeError(f"{name} must be a number, not {type(value).__name__}")
    return float(value)


def _threads(threads: Optional[int]) -> int:
    # As the command line's -j: by default every core; the channels run side by side on them.
    if threads is None:
        return os.cpu_count() or 1
    if isinstance(threads, bool) or not isinstance(threads, numbers.Integral):
        raise TypeError(f"threads must be an int or None, not {type(threads).__name__}")
    if not 0 < threads <= 4096:
        raise ValueError(f"threads {threads}: must be from 1 to 4096")
    return int(threads)


def _settings(sample_rate: float, channels: int, attenuation_limit: _AttenuationLimit,
              gate: Optional[float], gate_hold_ms: Optional[float],
              gate_lookback_ms: Optional[float], gate_per_channel: Optional[bool],
              keep_latency: bool, threads: Optional[int],
              plugin: Union[None, str, "os.PathLike[str]"]) -> _core.Settings:
    settings = _core.Settings()
    settings.sample_rate = _real("sample_rate", sample_rate)
    if isinstance(channels, bool) or not isinstance(channels, numbers.Integral):
        raise TypeError(f"channels must be an int, not {type(channels).__name__}")
    # As many as an array may have (see denoise()).
    if not 0 < channels <= _core.MAX_CHANNELS:
        raise ValueError(f"channels {channels}: must be from 1 to {_core.MAX_CHANNELS}")
    settings.channels = int(channels)
    settings.threads = _threads(threads)
    if isinstance(attenuation_limit, str):
        if attenuation_limit != "auto":
            raise ValueError(f"attenuation_limit {attenuation_limit!r}: a number of dB (0 or more), "
                             "'auto' or None")
        settings.auto_attenuation_limit = True
    elif attenuation_limit is not None:
        settings.attenuation_limit_db = _real("attenuation_limit", attenuation_limit)
    gate_options = {"gate_hold_ms": gate_hold_ms, "gate_lookback_ms": gate_lookback_ms,
                    "gate_per_channel": gate_per_channel}
    if gate is None:
        # As the command line refuses --gate-* without --gate: a setting that would do nothing.
        given = [name for name, value in gate_options.items() if value is not None]
        if given:
            raise ValueError(f"{', '.join(given)} without gate: give gate a threshold too")
    else:
        settings.gate = _real("gate", gate)
        if gate_hold_ms is not None:
            settings.gate_hold_ms = _real("gate_hold_ms", gate_hold_ms)
        if gate_lookback_ms is not None:
            settings.gate_lookback_ms = _real("gate_lookback_ms", gate_lookback_ms)
        settings.gate_per_channel = bool(gate_per_channel)
    settings.keep_latency = bool(keep_latency)
    if plugin is not None:
        settings.plugin = os.fsdecode(plugin)
    return settings


def _as_array(audio: Any) -> numpy.ndarray:
    # Lists and other sequences become arrays here; arrays pass untouched (no copy).
    return audio if isinstance(audio, numpy.ndarray) else numpy.asarray(audio)


def denoise(audio: Any, sample_rate: float, *, attenuation_limit: _AttenuationLimit = None,
            gate: Optional[float] = None, gate_hold_ms: Optional[float] = None,
            gate_lookback_ms: Optional[float] = None, gate_per_channel: Optional[bool] = None,
            channels_first: bool = False, return_vad: bool = False, threads: Optional[int] = None,
            plugin: Union[None, str, "os.PathLike[str]"] = None
            ) -> Union[numpy.ndarray, Tuple[numpy.ndarray, numpy.ndarray]]:
    """Denoises a whole recording and returns it with the input's shape, dtype and length.

    audio: 1-D (mono) or 2-D (frames, channels), or (channels, frames) with channels_first, up to
    1024 channels; float32/float64 at full scale 1.0, or int16. sample_rate: a whole number of Hz
    from 1000 to 768000. attenuation_limit: None (full strength), the most
    dB of noise to remove (0 gives the input back), or "auto" (chosen having heard the whole
    array, where Denoiser decides as the chunks come). gate: None, or a voice-activity
    threshold 0..1 below which blocks are silenced, held open gate_hold_ms (0 to 60000, default
    200) after speech and opened gate_lookback_ms (0 to 5000, default 50) before it, the command
    line's bounds; with gate_per_channel each channel is gated on its own voice activity. These
    three need a gate: given without one, they are refused. plugin: libSonoloomRNNoise.so to load
    instead of the one found through SONOLOOM_PLUGIN_PATH and the installed plug-in directory.

    threads: how many cores the channels are denoised on side by side, as the command line's -j
    (the same output for any number); None, the default, is every core.

    With return_vad, also the voice activity (0..1, float32) of every 10 ms block: (blocks,) for
    1-D audio, else (blocks, channels) or (channels, blocks).

    Raises TypeError for other dtypes, ValueError for bad settings or shapes, OSError when the
    plug-in cannot be loaded.
    """
    settings = _settings(sample_rate, 1, attenuation_limit, gate, gate_hold_ms, gate_lookback_ms,
                         gate_per_channel, False, threads, plugin)
    return _core.denoise(_as_array(audio), settings, bool(channels_first), bool(return_vad))


class Denoiser:
    """Denoises a stream chunk by chunk, with the state carried across chunks.

    process() returns what is ready: unless keep_latency, the outputs line up with the inputs, and
    after flush() all of them together have exactly the input's length. Chunks are 1-D (mono) or
    (frames, channels), or (channels, frames) with channels_first, of any length; the output takes
    each chunk's dtype. The settings are those of denoise(). One Denoiser is for one thread at a
    time: a call while another thread's call runs raises RuntimeError.
    """

    __slots__ = ("_core",)

    def __init__(self, sample_rate: float, channels: int = 1, *,
                 attenuation_limit: _AttenuationLimit = None, gate: Optional[float] = None,
                 gate_hold_ms: Optional[float] = None, gate_lookback_ms: Optional[float] = None,
                 gate_per_channel: Optional[bool] = None, keep_latency: bool = False,
                 channels_first: bool = False, threads: Optional[int] = None,
                 plugin: Union[None, str, "os.PathLike[str]"] = None) -> None:
        settings = _settings(sample_rate, channels, attenuation_limit, gate, gate_hold_ms,
                             gate_lookback_ms, gate_per_channel, keep_latency, threads, plugin)
        self._core = _core.Denoiser(settings, bool(channels_first))

    def process(self, chunk: Any) -> numpy.ndarray:
        """Takes the next chunk and returns the denoised frames that are ready."""
        return self._core.process(_as_array(chunk))

    def flush(self) -> numpy.ndarray:
        """Ends the stream and returns the rest; process() may not be called after it."""
        return self._core.flush()

    @property
    def latency(self) -> int:
        """The plug-in's delay in frames at the stream's rate (removed unless keep_latency)."""
        return self._core.latency

    @property
    def plugin(self) -> str:
        """The plug-in file that was loaded."""
        return self._core.plugin

    @property
    def vad(self) -> numpy.ndarray:
        """Voice activity (0..1) of every 10 ms block so far: (blocks, channels), or (channels,
        blocks) with channels_first."""
        return self._core.vad


_FileArgument = Union[str, bytes, "os.PathLike[str]", "os.PathLike[bytes]", BinaryIO]


def _is_file_object(value: Any) -> bool:
    return hasattr(value, "read") or hasattr(value, "write")


class _Pipe:
    """A file object behind a FIFO of its own, so that the library reads or writes it as the
    command line does a pipe: a thread copies between the two while the library works."""

    def __init__(self, file_object: Any, library_reads: bool) -> None:
        self._file_object = file_object
        self._library_reads = library_reads
        self._directory = tempfile.mkdtemp(prefix="sonoloom-pipe-")
        self.path = os.fsencode(os.path.join(self._directory, "stream"))
        os.mkfifo(self.path, 0o600)
        self._error: Optional[BaseException] = None
        self._thread = threading.Thread(target=self._copy, daemon=True)
        self._thread.start()

    def _copy(self) -> None:
        try:
            if self._library_reads:
                with open(self.path, "wb") as sink:
                    while chunk := self._file_object.read(1 << 16):
                        sink.write(chunk)
            else:
                with open(self.path, "rb") as source:
                    while chunk := source.read(1 << 16):
                        self._file_object.write(chunk)
        except BrokenPipeError:
            # The library stopped reading (a failure, or an input it needed no more of).
            pass
        except BaseException as error:  # raised again by close()
            # Leaving, the thread closed its end: the library's writes fail on it, not wait.
            self._error = error

    def close(self) -> Optional[BaseException]:
        """Waits for the copy, ending it if the library never opened its side, and returns what
        it raised."""
        self._thread.join(0.05)
        if self._thread.is_alive():
            # The thread may wait in open() for a side that never came: this one ends the wait,
            # and closing it ends the copy (a broken pipe, or the end of the stream).
            side = os.O_RDONLY if self._library_reads else os.O_WRONLY
            try:
                os.close(os.open(self.path, side | os.O_NONBLOCK))
            except OSError:
                pass
            self._thread.join()
        os.unlink(self.path)
        os.rmdir(self._directory)
        return self._error


def denoise_file(input: _FileArgument, output: _FileArgument, *, overwrite: bool = False,
                 container: Optional[str] = None, attenuation_limit: _AttenuationLimit = None,
                 gate: Optional[float] = None, gate_hold_ms: Optional[float] = None,
                 gate_lookback_ms: Optional[float] = None, gate_per_channel: Optional[bool] = None,
                 threads: Optional[int] = None,
                 plugin: Union[None, str, "os.PathLike[str]"] = None) -> Dict[str, Any]:
    """Denoises an audio file into another, exactly as ``sonoloom-denoise INPUT OUTPUT`` does.

    input: a path (str, bytes or os.PathLike) of any format the command line reads (WAV, RF64,
    FLAC, Ogg Vorbis/Opus, MP3, M4A, AIFF, AU, ...), "-" for standard input, or a binary file
    object (sys.stdin.buffer, io.BytesIO, an open file), read as the command line reads a pipe.
    output: a path, written in the format its extension names (else the input's) with the input's
    length, alignment and tags; it appears only when complete. An existing file is never replaced
    unless overwrite=True (FileExistsError). "-" is standard output; a binary file object is
    written as the command line writes to a pipe, in the input's container unless container
    names another ("flac", "wav", ...; also for paths, as --container). The settings are those
    of denoise().

    Returns the fields of the command line's --manifest line for this file, as a dict: input,
    output, relative_path, status, exit_status, error, duration, sample_rate, channels,
    mean_voice_activity, the noise floors and level changes in dB, input_snr_db,
    attenuation_limit_db, auto_limit_heard, clipped_samples, wall_seconds, tool_version, plugin,
    plugin_version, rnnoise_version. File objects are named "-" there.

    Raises ValueError for bad settings, FileNotFoundError for a missing input, FileExistsError,
    and OSError for what else the command line fails on (an input that is not audio, an output
    directory that cannot be written, a plug-in that cannot be loaded); each with exit_status, the
    command line's exit status for it. Ctrl-C raises KeyboardInterrupt and leaves no output file,
    as the command line does (an input from a pipe or file object ends at the signal instead, and
    its output is finished with what came).
    """
    settings = _settings(48000, 1, attenuation_limit, gate, gate_hold_ms, gate_lookback_ms,
                         gate_per_channel, False, threads, plugin)
    if container is not None and not isinstance(container, str):
        raise TypeError(f"container must be a str or None, not {type(container).__name__}")
    with _Files() as files:
        input_path, input_name = files.path(input, library_reads=True)
        output_path, output_name = files.path(output, library_reads=False)
        return _core.denoise_file(input_path, output_path, input_name, output_name,
                                  container or "", bool(overwrite), settings)


class _Files:
    """The paths the library opens for a call's file arguments: file objects behind FIFOs."""

    def __init__(self) -> None:
        self._pipes: List[_Pipe] = []

    def path(self, argument: Any, library_reads: bool) -> Tuple[bytes, bytes]:
        """(what the library opens, what records name it: the path, or "-" for a file object)"""
        if _is_file_object(argument):
            self._pipes.append(_Pipe(argument, library_reads))
            return self._pipes[-1].path, b"-"
        path = os.fsencode(argument)
        return path, path

    def __enter__(self) -> "_Files":
        return self

    def __exit__(self, *exception: Any) -> None:
        errors = [pipe.close() for pipe in self._pipes]
        for error in errors:
            if error is not None:
                raise error


def read(file: _FileArgument, *, strict: bool = False) -> Tuple[numpy.ndarray, int]:
    """Reads a whole audio file as the command line reads its inputs.

    file: a path (str, bytes or os.PathLike) of any format the command line reads, "-" for
    standard input, or a binary file object (read as a pipe is). Returns (audio, sample_rate):
    float32 (frames, channels) at full scale 1.0, and the rate in Hz. A truncated file is read up
    to its cut unless strict. Raises FileNotFoundError, and OSError (with exit_status, the command
    line's status) for what is not audio, is empty or, strict, is cut short.
    """
    with _Files() as files:
        path, _ = files.path(file, library_reads=True)
        return _core.read(path, bool(strict))


def write(file: _FileArgument, audio: Any, sample_rate: int, *, overwrite: bool = False,
          container: Optional[str] = None) -> List[str]:
    """Writes an array as a whole audio file, as the command line writes its outputs.

    audio: 1-D (mono) or 2-D (frames, channels); float32/float64 at full scale 1.0, or int16.
    file: a path, written in the container its extension names (or container names: "flac",
    "wav", ...), else WAV; int16 stays 16-bit, float stays float where the container holds it, and
    a container that cannot hold the rate (Opus, MP3) gets the nearest one it can. The file appears
    only when complete; an existing one is never replaced unless overwrite=True
    (FileExistsError). A binary file object is written as a pipe is. Returns the notes of what the
    container changed ("written as Signed 24 bit PCM (FLAC holds no 32 bit float)").
    """
    if isinstance(sample_rate, bool) or not isinstance(sample_rate, numbers.Integral):
        raise TypeError(f"sample_rate must be an int, not {type(sample_rate).__name__}")
    if container is not None and not isinstance(container, str):
        raise TypeError(f"container must be a str or None, not {type(container).__name__}")
    array = _as_array(audio)
    with _Files() as files:
        path, name = files.path(file, library_reads=False)
        # A file object's FIFO is there already, made for the purpose.
        replace = bool(overwrite) or name == b"-"
        return _core.write(path, array, int(sample_rate), replace, container or "")
