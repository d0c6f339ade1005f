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
import re
import signal
import subprocess
import sys
import tempfile
import time

import numpy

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
        # GStreamer 1.22's LV2 element makes every boolean property false by default, "enabled"
        # too: set it there. Its LADSPA element takes the port's default hint: nothing is set.
        for element, properties, source, channels in (
                ("sonoloom-dev-lv2-denoise-mono", ["enabled=true"], self.input, 1),
                ("sonoloom-dev-lv2-denoise-stereo", ["enabled=true"], self.path("in2.wav"), 2),
                ("ladspa-sonoloom-denoise-so-sonoloom-denoise-mono", [], self.input, 1)):
            out = self.path(element + ".wav")
            run(["gst-launch-1.0", "-q", "filesrc", f"location={source}", "!", "wavparse", "!",
                 "audioconvert", "!", element, *properties, "!", "audioconvert", "!",
                 "wavenc", "!", "filesink", f"location={out}"], env=self.env)
            self.check("gstreamer " + element, out, channels=channels)

    def analyseplugin(self):
        # The LADSPA SDK's own check of the descriptors: every hint valid for ladspa.h, and the
        # defaults a host derives from the hints are the plug-in's.
        library = os.path.join(self.args.ladspa, "sonoloom_denoise.so")
        report = run(["analyseplugin", library], env=self.env).stdout
        print(report)
        if "ERROR" in report:
            raise AssertionError("analyseplugin finds invalid hints")
        defaults = dict(re.findall(r'"(\w+)" input, control, [^\n]*default ([\d.]+)', report))
        expected = {"attenuation_limit": "100", "auto_limit": "0", "gate_threshold": "0",
                    "gate_hold": "200", "gate_lookback": "50", "enabled": "1",
                    "gate_per_channel": "0"}
        if defaults != expected:
            raise AssertionError(f"analyseplugin's defaults {defaults}, expected {expected}")
        toggles = set(re.findall(r'"(\w+)" input, control, toggled', report))
        if toggles != {"auto_limit", "gate_per_channel"}:
            raise AssertionError(f"toggles {toggles}")

    def sox(self):
        # sox asks a value for every control port but the latency: the voice-activity output's
        # last is a placeholder.
        out = self.path("sox.wav")
        run(["sox", self.input, out, "ladspa", "-l", "sonoloom_denoise", "sonoloom_denoise_mono",
             "100", "0", "0", "200", "50", "1", "0"], env=self.env)
        self.check("sox ladspa -l", out, reference=self.aligned, lag=0)


PORT_CONFIG = ("{ direction = %s mode = dsp format = { mediaType = audio mediaSubtype = raw "
               "format = F32P rate = 48000 channels = 1 position = [ MONO ] } }")

# A daemon of the test's own: no session manager and no D-Bus, so the test sets the streams' ports
# up and links them itself; the dummy driver runs the graph for every node of its group.
DAEMON_CONFIG = """
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    default.clock.rate = 48000
    support.dbus = false
    mem.allow-mlock = false
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-access args = { } }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-filter-chain args = {
        node.description = "Denoised microphone"
        filter.graph = GRAPH
        audio.rate = 48000
        audio.channels = 1
        audio.position = [ MONO ]
        capture.props = { node.name = "sonoloom_denoise_input" media.class = Audio/Sink
                          node.group = test.group }
        playback.props = { node.name = "sonoloom_denoise_source" media.class = Audio/Source
                           node.group = test.group } } }
]
context.objects = [
    { factory = spa-node-factory
      args = { factory.name = support.node.driver node.name = Test-Driver
               node.group = test.group priority.driver = 20000 } }
]
"""


def filter_graph(source, standard):
    """The filter graph of the PipeWire file on docs/live-plugins.md, for the LV2 or the LADSPA plug-in."""
    text = open(os.path.join(source, "examples/pipewire/sonoloom-denoise-source.conf")).read()
    start = text.index("filter.graph = {") + len("filter.graph = ")
    depth = 0
    for end in range(start, len(text)):
        depth += {"{": 1, "}": -1}.get(text[end], 0)
        if depth == 0:
            break
    graph = text[start:end + 1]
    if standard == "ladspa":
        graph = re.sub(r'type\s*=\s*lv2', "type = ladspa", graph)
        graph = re.sub(r'plugin\s*=\s*"[^"]*"',
                       'plugin = "sonoloom_denoise" label = "sonoloom_denoise_mono"', graph)
    return graph


def lag_by_correlation(reference, recording):
    size = 1 << int(math.ceil(math.log2(len(reference) + len(recording))))
    spectrum = numpy.fft.rfft(recording, size) * numpy.conj(numpy.fft.rfft(reference, size))
    correlation = numpy.fft.irfft(spectrum, size)[:len(recording)]
    return int(numpy.argmax(correlation))


def error_db(reference, recording, lag):
    """The difference of recording at lag from reference, over the reference's speech (from a
    quarter in, as far as the recording goes, at least half of the reference)."""
    start = len(reference) // 4
    stop = min(len(reference), len(recording) - lag)
    if lag < 0 or stop < len(reference) * 3 // 4:
        return 0.0
    want = numpy.asarray(reference[start:stop], dtype=numpy.float64)
    got = numpy.asarray(recording[lag + start:lag + stop], dtype=numpy.float64)
    return 10 * math.log10(max(numpy.sum((got - want) ** 2), 1e-30) / numpy.sum(want ** 2))


class PipeWire:
    def __init__(self, hosts, standard):
        self.hosts = hosts
        folder = hosts.path("pipewire")
        os.makedirs(os.path.join(folder, "run"))
        config = DAEMON_CONFIG.replace("GRAPH", filter_graph(hosts.args.source, standard))
        with open(os.path.join(folder, "pipewire.conf"), "w") as out:
            out.write(config)
        for name in ("client.conf", "client-rt.conf"):
            with open(os.path.join(folder, name), "w") as out:
                out.write(open("/usr/share/pipewire/" + name).read())
        self.env = dict(hosts.env, XDG_RUNTIME_DIR=os.path.join(folder, "run"),
                        PIPEWIRE_RUNTIME_DIR=os.path.join(folder, "run"),
                        PIPEWIRE_CONFIG_DIR=folder, DBUS_SESSION_BUS_ADDRESS="disabled:")
        self.env.pop("PIPEWIRE_REMOTE", None)
        self.daemon = subprocess.Popen(["pipewire", "-c", os.path.join(folder, "pipewire.conf")],
                                       env=self.env, stdout=subprocess.DEVNULL,
                                       stderr=open(os.path.join(folder, "daemon.log"), "w"),
                                       start_new_session=True)
        self.filter = self.node("sonoloom_denoise_input")
        # What a session manager would do: the filter's own streams in DSP mode, one port each.
        run(["pw-cli", "set-param", self.filter, "PortConfig", PORT_CONFIG % "Input"],
            env=self.env)
        run(["pw-cli", "set-param", self.node("sonoloom_denoise_source"), "PortConfig",
             PORT_CONFIG % "Output"], env=self.env)

    def stop(self):
        os.killpg(self.daemon.pid, signal.SIGTERM)
        self.daemon.wait(timeout=10)

    def node(self, name):
        for _ in range(200):
            listing = subprocess.run(["pw-cli", "ls", "Node"], env=self.env, capture_output=True,
                                     text=True).stdout
            node = None
            for line in listing.splitlines():
                found = re.match(r"\s*id (\d+),", line)
                if found:
                    node = found.group(1)
                elif f'node.name = "{name}"' in line and node is not None:
                    return node
            time.sleep(0.05)
        raise AssertionError(f"PipeWire: no node {name}")

    def connect(self, stream, direction, output, input_port):
        run(["pw-cli", "set-param", self.node(stream), "PortConfig", PORT_CONFIG % direction],
            env=self.env)
        for _ in range(100):
            if subprocess.run(["pw-link", output, input_port], env=self.env,
                              capture_output=True).returncode == 0:
                return
            time.sleep(0.05)
        ports = subprocess.run(["pw-link", "-io"], env=self.env, capture_output=True,
                               text=True).stdout
        raise AssertionError(f"PipeWire: cannot link {output} to {input_port}; ports:\n{ports}")

    def play_and_record(self, name):
        """pw-play plays the input into the filter, pw-record records the filter's output."""
        recording = self.hosts.path(name + ".wav")
        played = self.hosts.path("played.wav")
        if not os.path.exists(played):
            run(["sox", self.hosts.input, "-e", "floating-point", played, "pad", "0", "0.5"])
        record = subprocess.Popen(
            ["pw-record", "-P", "{ node.name = test_record node.group = test.group }", "--rate",
             "48000", "--channels", "1", "--format", "f32", recording], env=self.env,
            stderr=subprocess.DEVNULL)
        try:
            self.connect("test_record", "Input", "sonoloom_denoise_source:capture_MONO",
                         "test_record:input_MONO")
            play = subprocess.Popen(
                ["pw-play", "-P", "{ node.name = test_play node.group = test.group }", played],
                env=self.env, stderr=subprocess.DEVNULL)
            self.connect("test_play", "Output", "test_play:output_MONO",
                         "sonoloom_denoise_input:playback_MONO")
            play.wait(timeout=30)
            time.sleep(0.8)
        finally:
            record.send_signal(signal.SIGINT)
            record.wait(timeout=10)
        return samples(recording)


def matches_library(hosts, recording, holdback, name):
    """The recording is the library's raw output for the input after the silence the filter ran
    before it came (the graph runs from the moment it is linked), late by the plug-in's hold-back.
    Returns the difference in dB."""
    reference = samples(hosts.raw)
    estimate = lag_by_correlation(reference, recording) - holdback
    best = 0.0
    # The correlation places the silence within a frame or two: each candidate is tried.
    for silence in range(max(estimate - 2, 0), estimate + 3):
        padded = hosts.path(f"{name}-input-{silence}.wav")
        expected = hosts.path(f"{name}-library-{silence}.wav")
        run(["sox", hosts.input, padded, "pad", f"{silence}s", "0"])
        run([hosts.args.tool, "-q", "-y", "--keep-latency", padded, expected])
        best = min(best, error_db(samples(expected), recording, holdback))
    return best


def pipewire(hosts, standard):
    # How far the plug-in holds the library's stream back: from a host that starts it cleanly.
    clean = hosts.path("lv2apply.wav")
    run(["lv2apply", "-i", hosts.input, "-o", clean, MONO_URI], env=hosts.env)
    holdback, _ = best_lag(samples(hosts.raw), samples(clean), RATE // 10)
    server = PipeWire(hosts, standard)
    try:
        recording = server.play_and_record("pipewire-" + standard)
        error = matches_library(hosts, recording, holdback, "pipewire-" + standard)
        print(f"pipewire {standard}: difference from the library {error:.1f} dB "
              f"({len(recording)} frames recorded)")
        if error > -40:
            raise AssertionError(f"pipewire {standard}: the recording is not the library's output")
        # A control changed at run time: a limit of 0 dB gives the input back.
        control = "denoise:attenuation_limit"
        run(["pw-cli", "set-param", server.filter, "Props",
             '{ params = [ "%s" 0.0 ] }' % control], env=server.env)
        # The plug-in sees the change when it next runs and makes the new Denoiser off the audio
        # thread, which takes longer on a loaded machine: the change must show within a few
        # playbacks.
        dry = samples(hosts.input)
        error = 0.0
        for attempt in range(6):
            changed = server.play_and_record(f"pipewire-{standard}-limit-0-{attempt}")
            error = error_db(dry, changed, lag_by_correlation(dry, changed))
            print(f"pipewire {standard} after pw-cli set-param, playback {attempt + 1}: "
                  f"difference from the input {error:.1f} dB")
            if error <= -40:
                break
        if error > -40:
            raise AssertionError(f"pipewire {standard}: set-param did not change the output")
    finally:
        server.stop()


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
        if args.host.startswith("pipewire-"):
            pipewire(hosts, args.host[len("pipewire-"):])
        else:
            getattr(hosts, args.host.replace("-", "_"))()
    return 0


if __name__ == "__main__":
    sys.exit(main())
