"""The test corpus: short noisy tones in nested folders, a NeMo manifest, one file that is not
audio, and each file's output from the tool run on it alone."""

import json
import os
from concurrent.futures import ThreadPoolExecutor

from processes import run

SPEAKERS = 6
CHAPTERS = 2
UTTERANCES = 4
BAD_INPUT = "spk03/ch2/damaged.wav"
BAD_INPUT_STATUS = 4  # input unreadable or not audio
MANIFEST_NAME = "train_manifest.json"


def slice_of(relative_path, slices):
    """The tool's slice of an input: FNV-1a-64 of its relative path, modulo the slice count."""
    value = 0xCBF29CE484222325
    for byte in relative_path.encode():
        value = ((value ^ byte) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return value % slices


def _audio_entries():
    # Rates, channel counts and containers vary as in a gathered corpus; lengths from 1 to 4 s.
    shapes = [("wav", 16000, 1), ("wav", 16000, 1), ("flac", 48000, 1), ("wav", 44100, 2)]
    index = 0
    for speaker in range(1, SPEAKERS + 1):
        for chapter in range(1, CHAPTERS + 1):
            for utterance in range(1, UTTERANCES + 1):
                extension, rate, channels = shapes[index % len(shapes)]
                seconds = 1.0 + (index * 0.37) % 3.0
                path = f"spk{speaker:02d}/ch{chapter}/u{utterance}.{extension}"
                yield path, rate, channels, round(seconds, 2)
                index += 1


class Corpus:
    def __init__(self, folder):
        self.folder = folder
        self.manifest = os.path.join(folder, MANIFEST_NAME)
        self.audio = {}  # relative path -> seconds
        self.references = {}  # relative path -> bytes of the tool's output for that file alone

    @property
    def inputs(self):
        return sorted([*self.audio, BAD_INPUT])

    def make(self, tool, reference_folder):
        entries = list(_audio_entries())
        with ThreadPoolExecutor(4) as pool:
            list(pool.map(lambda entry: self._synthesise(*entry), entries))
        with open(os.path.join(self.folder, BAD_INPUT), "w") as bad:
            bad.write("transcripts to follow\n")
        with open(self.manifest, "w") as manifest:
            for path, _, _, seconds in entries:
                manifest.write(json.dumps({"audio_filepath": path, "duration": seconds,
                                           "text": "a noisy tone"}) + "\n")
            manifest.write(json.dumps({"audio_filepath": BAD_INPUT, "duration": 1.0,
                                       "text": "not audio"}) + "\n")
        self._make_references(tool, reference_folder)

    def _synthesise(self, path, rate, channels, seconds):
        target = os.path.join(self.folder, path)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        run(["sox", "-R", "-n", "-r", str(rate), "-c", str(channels), "-b", "16", target,
             "synth", str(seconds), "sine", "200-600", "synth", str(seconds), "pinknoise", "mix",
             "tremolo", "3", "80", "vol", "0.5"])
        self.audio[path] = seconds

    def _make_references(self, tool, reference_folder):
        def denoise_alone(path):
            output = os.path.join(reference_folder, path)
            os.makedirs(os.path.dirname(output), exist_ok=True)
            run([tool, "-q", "-j", "1", os.path.join(self.folder, path), output])
            with open(output, "rb") as file:
                return path, file.read()

        with ThreadPoolExecutor(2) as pool:
            self.references = dict(pool.map(denoise_alone, sorted(self.audio)))
