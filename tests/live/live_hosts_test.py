#!/usr/bin/python3
"""The live plug-ins in real hosts: lv2apply, FFmpeg (lv2 and ladspa), GStreamer (LV2 mono and
stereo, LADSPA), sox (ladspa) and PipeWire's filter-chain. Each host denoises the same noisy
speech; its output must be the library's (sonoloom-denoise --keep-latency) once aligned.

    live_hosts_test.py HOST --tool sonoloom-denoise --lv2 BUNDLE_PARENT --ladspa DIR --source SRC
"""
import argparse
import array
import math
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

RATE = 48000
MONO_URI = "https://sonoloom.dev/lv2/denoise/mono"
STEREO_URI = "https://sonoloom.dev/lv2/denoise/stereo"


def run(command, env=None, timeout=60):
    result = subprocess.run(command, env=env, timeout=timeout, capture_output=True, text=True)
    if result.returncode != 0:
        raise AssertionError(f"{command[0]} failed ({result.returncode}): {result.stderr[-2000:]}")
    return result


def samples(path, channel=0):
    """The file's samples of one channel, as floats, read through sox."""
    channels = int(run(["soxi", "-c", path]).stdout.strip())
    raw = subprocess.run(["sox", path, "-t", "f32", "-"], capture_output=True, check=True).stdout
    values = array.array("f")
    values.frombytes(raw)
    return values[channel::channels]


def best_lag(reference, output, most):
    """The lag (0..most) at which output is nearest reference, and the error there over
    reference's second half against the signal, in dB. The lag is found on a short window in the
    middle, then checked over the whole half."""
    def error(lag, start, stop, step=1):
        total = 0.0
        for t in range(start, stop, step):
            d = output[t + lag] - reference[t]
            total += d * d
        return total

    middle = len(reference) // 2
    lag = min(range(0, most + 1), key=lambda candidate: error(candidate, middle, middle + 1024))
    stop = min(len(reference), len(output) - lag)
    signal_energy = sum(x * x for x in reference[middle:stop]) or 1e-30
    return lag, 10 * math.log10(max(error(lag, middle, stop), 1e-30) / signal_energy)


class Hosts:
    def __init__(self, args, folder):
        self.args = args
        self.folder = folder
        self.env = dict(os.environ, LV2_PATH=args.lv2, LADSPA_PATH=args.ladspa,
                        GST_REGISTRY=os.path.join(folder, "gst-registry.bin"))
        self.input = self.path("in.wav")
        speech = self.path("speech.wav")
        run(["espeak-ng", "-w", speech, "Testing one two three, the noise goes away"])
        run(["sox", speech, "-r", str(RATE), "-b", "16", self.path("speech48.wav")])
        seconds = run(["soxi", "-D", self.path("speech48.wav")]).stdout.strip()
        run(["sox", "-n", "-r", str(RATE), "-b", "16", "-c", "1", self.path("noise.wav"),
             "synth", seconds, "whitenoise", "vol", "0.02"])
        run(["sox", "-m", self.path("speech48.wav"), self.path("noise.wav"), self.input])
        run(["sox", self.input, "-c", "2", self.path("in2.wav")])
        self.raw = self.path("library-raw.wav")
        self.aligned = self.path("library.wav")
        run([args.tool, "-q", "-y", "--keep-latency", self.input, self.raw])
        run([args.tool, "-q", "-y", self.input, self.aligned])

    def path(self, name):
        return os.path.join(self.folder, name)

    def check(self, name, output, reference=None, lag=None, channels=1):
        """Output matches the library's raw stream once aligned (or `reference` at `lag`)."""
        for channel in range(channels):
            got = samples(output, channel)
            want = samples(reference or self.raw, 0)
            if len(got) != len(want):
                raise AssertionError(f"{name}: {len(got)} frames, the input has {len(want)}")
            found, error_db = best_lag(want, got, RATE // 10)
            print(f"{name} channel {channel}: lag {found} frames, difference {error_db:.1f} dB")
            if error_db > -40:
                raise AssertionError(f"{name}: no lag makes the output the library's")
            if lag is not None and found != lag:
                raise AssertionError(f"{name}: output late by {found} frames, expected {lag}")

    def lv2apply(self):
        out = self.path("lv2apply.wav")
        run(["lv2apply", "-i", self.input, "-o", out, MONO_URI], env=self.env)
        self.check("lv2apply", out)

    def ffmpeg_lv2(self):
        out = self.path("ffmpeg-lv2.wav")
        uri = MONO_URI.replace(":", "\\\\:")
        run(["ffmpeg", "-v", "error", "-y", "-i", self.input, "-af", f"lv2=p={uri}", out],
            env=self.env)
        self.check("ffmpeg lv2", out)

    def ffmpeg_ladspa(self):
        # latency=1: FFmpeg reads the "latency" port and drops that much; the output lines up.
        out = self.path("ffmpeg-ladspa.wav")
        run(["ffmpeg", "-v", "error", "-y", "-i", self.input, "-af",
             "ladspa=f=sonoloom_denoise:p=sonoloom_denoise_mono:latency=1", out], env=self.env)
        self.check("ffmpeg ladspa latency=1", out, reference=self.aligned, lag=0)

    def gstreamer(self):
        # GStreamer 1.22 makes every boolean property false by default, "enabled" too: set it.
        for element, source, channels in (
                ("sonoloom-dev-lv2-denoise-mono", self.input, 1),
                ("sonoloom-dev-lv2-denoise-stereo", self.path("in2.wav"), 2),
                ("ladspa-sonoloom-denoise-so-sonoloom-denoise-mono", self.input, 1)):
            out = self.path(element + ".wav")
            run(["gst-launch-1.0", "-q", "filesrc", f"location={source}", "!", "wavparse", "!",
                 "audioconvert", "!", element, "enabled=true", "!", "audioconvert", "!",
                 "wavenc", "!", "filesink", f"location={out}"], env=self.env)
            self.check("gstreamer " + element, out, channels=channels)

    def sox(self):
        # sox asks a value for every control port but the latency: the voice-activity output's
        # last is a placeholder.
        out = self.path("sox.wav")
        run(["sox", self.input, out, "ladspa", "-l", "sonoloom_denoise", "sonoloom_denoise_mono",
             "100", "0", "0", "200", "50", "1", "0"], env=self.env)
        self.check("sox ladspa -l", out, reference=self.aligned, lag=0)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("host")
    parser.add_argument("--tool", required=True)
    parser.add_argument("--lv2", required=True)
    parser.add_argument("--ladspa", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="live-hosts-") as folder:
        hosts = Hosts(args, folder)
        getattr(hosts, args.host.replace("-", "_"))()
    return 0


if __name__ == "__main__":
    sys.exit(main())
