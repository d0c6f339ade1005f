#!/usr/bin/python3
"""The PipeWire set-up of docs/live-plugins.md as a desktop runs it: PipeWire with its own
configuration plus the example file in the user's pipewire.conf.d, WirePlumber, and a D-Bus session
bus, all private to the test (their own runtime folder, stopped by PID whatever happens).

  route:  the "Denoised microphone" source appears by itself, WirePlumber links it to the
          microphone (here a stream of the test's own that plays noisy speech as a source), and
          an application records from it by name (pw-record --target): the recording is the
          denoised speech.
  nofail: with the plug-in nowhere to be found, PipeWire says so and keeps running.

    desktop_route_test.py CASE --tool sonoloom-denoise --lv2 BUNDLE_PARENT --ladspa DIR --source SRC
"""
import argparse
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

from live_hosts_test import MONO_URI, RATE, Hosts, best_lag, matches_library, run, samples

SOURCE_NAME = "sonoloom_denoise_source"


class Desktop:
    """dbus-daemon, PipeWire and (optionally) WirePlumber on a private runtime folder."""

    def __init__(self, folder, source, lv2_path, with_session_manager):
        self.folder = folder
        self.processes = []
        run = os.path.join(folder, "run")
        config = os.path.join(folder, "config")
        drop_ins = os.path.join(config, "pipewire", "pipewire.conf.d")
        os.makedirs(run, mode=0o700)
        os.makedirs(drop_ins)
        os.makedirs(os.path.join(folder, "home"))
        shutil.copy(os.path.join(source, "examples/pipewire/sonoloom-denoise-source.conf"),
                    drop_ins)
        bus = os.path.join(run, "bus")
        self.env = {key: value for key, value in os.environ.items()
                    if not key.startswith(("PIPEWIRE_", "DBUS_", "XDG_", "WIREPLUMBER_"))}
        self.env.update(HOME=os.path.join(folder, "home"), XDG_RUNTIME_DIR=run,
                        XDG_CONFIG_HOME=config, XDG_STATE_HOME=os.path.join(folder, "state"),
                        DBUS_SESSION_BUS_ADDRESS="unix:path=" + bus, LV2_PATH=lv2_path)
        try:
            self.start("dbus", ["dbus-daemon", "--session", "--nofork", "--nopidfile",
                                "--address=unix:path=" + bus])
            self.wait_for(lambda: os.path.exists(bus), "the D-Bus session bus")
            self.pipewire = self.start("pipewire", ["pipewire"])
            self.wait_for(lambda: os.path.exists(os.path.join(run, "pipewire-0")), "PipeWire")
            if with_session_manager:
                self.start("wireplumber", ["wireplumber"])
        except BaseException:
            self.stop()
            raise

    def start(self, name, command):
        log = open(os.path.join(self.folder, name + ".log"), "w")
        process = subprocess.Popen(command, env=self.env, stdout=log, stderr=log,
                                   start_new_session=True)
        self.processes.append(process)
        return process

    def log(self, name):
        with open(os.path.join(self.folder, name + ".log")) as text:
            return text.read()

    def stop(self):
        for process in reversed(self.processes):
            if process.poll() is None:
                os.killpg(process.pid, signal.SIGTERM)
                try:
                    process.wait(timeout=5)
                except subprocess.TimeoutExpired:
                    os.killpg(process.pid, signal.SIGKILL)
                    process.wait()

    def wait_for(self, condition, what, seconds=20):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if condition():
                return
            for process in self.processes:
                if process.poll() is not None:
                    raise AssertionError(f"{process.args[0]} exited ({process.returncode}) "
                                         f"while waiting for {what}")
            time.sleep(0.05)
        raise AssertionError(f"no {what} after {seconds} s")

    def output(self, command):
        return subprocess.run(command, env=self.env, capture_output=True, text=True,
                              timeout=10).stdout


def record_through_desktop(args, hosts, folder, played):
    """One desktop from start to stop: the recording of the source while the microphone plays."""
    desktop = Desktop(folder, args.source, args.lv2, True)
    try:
        # By itself: WirePlumber lists the filter's source among the sources, by its description.
        desktop.wait_for(lambda: "Denoised microphone" in desktop.output(["wpctl", "status"]),
                         "Denoised microphone in wpctl status")
        recording = os.path.join(folder, "recorded.wav")
        record = subprocess.Popen(["pw-record", "--target", SOURCE_NAME, "--rate", "48000",
                                   "--channels", "1", "--format", "f32", recording],
                                  env=desktop.env, stderr=subprocess.DEVNULL)
        try:
            # The microphone: noisy speech played as a source, which WirePlumber makes the
            # default and links the filter's capture stream to.
            microphone = subprocess.Popen(
                ["pw-play", "-P", "{ media.class = Audio/Source node.name = test_microphone }",
                 played], env=desktop.env, stderr=subprocess.DEVNULL)
            microphone.wait(timeout=30)
            time.sleep(0.3)
        finally:
            record.send_signal(signal.SIGINT)
            record.wait(timeout=10)
        return samples(recording)
    finally:
        desktop.stop()


def route(args, folder):
    hosts = Hosts(args, folder)
    played = hosts.path("played.wav")
    subprocess.run(["sox", hosts.input, "-e", "floating-point", played, "pad", "0.5", "0.5"],
                   check=True)
    # The recording is the library's output for what the microphone played, late by what the
    # plug-in holds back (measured from a host that starts it cleanly).
    clean = hosts.path("lv2apply.wav")
    run(["lv2apply", "-i", hosts.input, "-o", clean, MONO_URI], env=hosts.env)
    holdback, _ = best_lag(samples(hosts.raw), samples(clean), RATE // 10)
    # A loaded machine can make the graph late (a gap in what the microphone gave): a second
    # desktop from scratch then, since the plug-in is fresh only once.
    error = 0.0
    for attempt in range(2):
        recorded = record_through_desktop(args, hosts, hosts.path(f"desktop-{attempt}"), played)
        error = matches_library(hosts, recorded, holdback, f"desktop-{attempt}")
        print(f"desktop route, attempt {attempt + 1}: {len(recorded)} frames recorded from "
              f"{SOURCE_NAME}, difference from the library {error:.1f} dB")
        if error <= -40:
            return
    raise AssertionError("the recording is not the denoised speech")


def nofail(args, folder):
    empty = os.path.join(folder, "no-plugins")
    os.makedirs(empty)
    desktop = Desktop(os.path.join(folder, "desktop"), args.source, empty, False)
    try:
        # Up and serving clients once the filter-chain failed to load.
        desktop.wait_for(lambda: "filter-chain" in desktop.log("pipewire"),
                         "PipeWire's word on the filter-chain")
        time.sleep(0.5)
        if desktop.pipewire.poll() is not None:
            raise AssertionError(f"PipeWire exited ({desktop.pipewire.returncode}):\n"
                                 + desktop.log("pipewire"))
        if "Dummy-Driver" not in desktop.output(["pw-cli", "ls", "Node"]):
            raise AssertionError("PipeWire runs but does not serve clients")
        print("nofail: PipeWire runs without the plug-in; it logged:")
        print(desktop.log("pipewire"))
    finally:
        desktop.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("case", choices=["route", "nofail"])
    parser.add_argument("--tool", required=True)
    parser.add_argument("--lv2", required=True)
    parser.add_argument("--ladspa", required=True)
    parser.add_argument("--source", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory(prefix="desktop-route-") as folder:
        {"route": route, "nofail": nofail}[args.case](args, folder)
    return 0


if __name__ == "__main__":
    sys.exit(main())
