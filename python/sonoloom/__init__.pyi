import os
from typing import Any, BinaryIO, Dict, List, Literal, Optional, Tuple, Union, overload

import numpy
import numpy.typing

__all__ = ["Denoiser", "denoise", "denoise_file", "read", "write", "__version__",
           "rnnoise_version"]

__version__: str
# The RNNoise library file the plug-in uses ("librnnoise.so.0.4.1"); empty if it cannot be loaded.
rnnoise_version: str

_Audio = numpy.typing.ArrayLike
_AttenuationLimit = Union[None, float, Literal["auto"]]
_Plugin = Union[None, str, os.PathLike[str]]
_FileArgument = Union[str, bytes, os.PathLike[str], os.PathLike[bytes], BinaryIO]

@overload
def denoise(audio: _Audio, sample_rate: float, *, attenuation_limit: _AttenuationLimit = ...,
            gate: Optional[float] = ..., gate_hold_ms: Optional[float] = ...,
            gate_lookback_ms: Optional[float] = ..., gate_per_channel: Optional[bool] = ...,
            channels_first: bool = ...,
            return_vad: Literal[False] = ..., threads: Optional[int] = ...,
            plugin: _Plugin = ...) -> numpy.ndarray: ...
@overload
def denoise(audio: _Audio, sample_rate: float, *, attenuation_limit: _AttenuationLimit = ...,
            gate: Optional[float] = ..., gate_hold_ms: Optional[float] = ...,
            gate_lookback_ms: Optional[float] = ..., gate_per_channel: Optional[bool] = ...,
            channels_first: bool = ..., return_vad: Literal[True], threads: Optional[int] = ...,
            plugin: _Plugin = ...) -> Tuple[numpy.ndarray, numpy.ndarray]: ...
@overload
def denoise(audio: _Audio, sample_rate: float, *, attenuation_limit: _AttenuationLimit = ...,
            gate: Optional[float] = ..., gate_hold_ms: Optional[float] = ...,
            gate_lookback_ms: Optional[float] = ...,
            gate_per_channel: Optional[bool] = ..., channels_first: bool = ..., return_vad: bool,
            threads: Optional[int] = ...,
            plugin: _Plugin = ...) -> Union[numpy.ndarray, Tuple[numpy.ndarray, numpy.ndarray]]: ...

class Denoiser:
    def __init__(self, sample_rate: float, channels: int = ..., *,
                 attenuation_limit: _AttenuationLimit = ..., gate: Optional[float] = ...,
                 gate_hold_ms: Optional[float] = ..., gate_lookback_ms: Optional[float] = ...,
                 gate_per_channel: Optional[bool] = ..., keep_latency: bool = ...,
                 channels_first: bool = ..., threads: Optional[int] = ...,
                 plugin: _Plugin = ...) -> None: ...
    def process(self, chunk: _Audio) -> numpy.ndarray: ...
    def flush(self) -> numpy.ndarray: ...
    @property
    def latency(self) -> int: ...
    @property
    def plugin(self) -> str: ...
    @property
    def vad(self) -> numpy.ndarray: ...

def denoise_file(input: _FileArgument, output: _FileArgument, *, overwrite: bool = ...,
                 container: Optional[str] = ..., attenuation_limit: _AttenuationLimit = ...,
                 gate: Optional[float] = ..., gate_hold_ms: Optional[float] = ...,
                 gate_lookback_ms: Optional[float] = ..., gate_per_channel: Optional[bool] = ...,
                 threads: Optional[int] = ..., plugin: _Plugin = ...) -> Dict[str, Any]: ...
def read(file: _FileArgument, *, strict: bool = ...) -> Tuple[numpy.ndarray, int]: ...
def write(file: _FileArgument, audio: _Audio, sample_rate: int, *, overwrite: bool = ...,
          container: Optional[str] = ...) -> List[str]: ...
