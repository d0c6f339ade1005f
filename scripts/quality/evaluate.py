"""Denoising strength on real and synthetic recordings: builds the mixtures, runs every setting,
scores each output against the clean talker and prints the tables (see scripts/evaluate-quality).

Real talkers are the recorded voice prompts of Debian's asterisk sound packages, real music their
music-on-hold recordings; stationary noises come from sox, babble from four other real talkers
speaking at once. The telephone group has other prompts of these talkers as a telephone line gives
them: 8 kHz, 300-3400 Hz, GSM- or A-law-coded by sox, with the noises band-limited alike and the
babble of the other telephone talkers; it is scored at 8 kHz. The synthetic group keeps the
espeak-ng mixtures the limit was first tuned on.
"""

import argparse
import concurrent.futures
import glob
import hashlib
import math
import os
import re
import shutil
import subprocess
import sys

import numpy as np
import soundfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import scores  # noqa: E402
import targets  # noqa: E402

RATE = 48000
SNRS = (0, 5, 10, 20)
FIXED_LIMITS = (3, 6, 9, 12, 15, 18, 21, 25)
MAX_LAG = 4800
SOUNDS = "/usr/share/asterisk/sounds"
MUSIC = "/usr/share/asterisk/moh"

# name: (folder, description, fitted). The fitted talkers and noises are the ones `auto`'s
# constants were chosen on; every mixture with another talker or noise is held out.
TALKERS = {
    "en-allison": ("en_US_f_Allison", "English, woman", True),
    "it-carlo": ("it_IT_m_Carlo", "Italian, man", True),
    "fr-june": ("fr_CA_f_June", "Canadian French, woman", False),
    "ru-ivr": ("ru_RU_f_IvrvoiceRU", "Russian, woman", False),
    "de-gs": ("de", "German, 8 kHz GSM", False),
}
BABBLE_POOL = ["it_IT_f_Menardi", "de", "fr_CA_f_June", "ru_RU_f_IvrvoiceRU", "it_IT_m_Carlo",
               "en_US_f_Allison"]
MUSIC_TRACKS = {"music-a": ("macroform-cold_day", True),
                "music-b": ("manolo_camp-morning_coffee", False)}
STATIONARY = {"white": ("whitenoise", True), "pink": ("pinknoise", True),
              "brown": ("brownnoise", False)}
SPEECH_SECONDS = 6.0

# Telephone talkers: (folder, how the line codes them, fitted). German is 8 kHz GSM already and
# goes on as 16-bit PCM.
TELEPHONE_RATE = 8000
TELEPHONE = {
    "en-allison": ("en_US_f_Allison", "gsm", True),
    "it-menardi": ("it_IT_f_Menardi", "alaw", True),
    "fr-june": ("fr_CA_f_June", "alaw", False),
    "ru-ivr": ("ru_RU_f_IvrvoiceRU", "gsm", False),
    "de-gs": ("de", "pcm", False),
}
TELEPHONE_BAND = "300-3400"


def run(command, **kwargs):
    return subprocess.run(command, check=True, **kwargs)


def decode(path, seconds=None, start=0.0, rate=RATE):
    """Any file ffmpeg reads, as mono float64 at rate."""
    command = ["ffmpeg", "-nostdin", "-loglevel", "error", "-ss", str(start), "-i", path]
    if seconds:
        command += ["-t", str(seconds)]
    command += ["-ac", "1", "-ar", str(rate), "-f", "f64le", "-"]
    return np.frombuffer(run(command, capture_output=True).stdout, np.float64).copy()


def prompts(folder):
    files = sorted(f for f in glob.glob(os.path.join(SOUNDS, folder, "*"))
                   if os.path.isfile(f) and re.search(r"\.(g722|gsm|wav)$", f))
    if not files:
        raise SystemExit(f"no voice prompts in {SOUNDS}/{folder}: run scripts/evaluate-quality")
    return files


def read_aloud(folder, first, seconds, pause, rate=RATE):
    """Prompts of one talker from the first-th on, with pauses, until seconds of speech."""
    parts, total = [], 0.0
    for path in prompts(folder)[first:]:
        speech = decode(path, rate=rate)
        if len(speech) < 0.8 * rate:
            continue
        parts += [speech, np.zeros(int(pause * rate))]
        total += len(speech) / rate
        if total >= seconds:
            break
    return np.concatenate(parts)


def normalised(signal, peak_db=-6.0):
    return signal * (10 ** (peak_db / 20) / np.max(np.abs(signal)))


def scaled_noise(clean, noise, snr_db):
    noise = np.resize(noise, len(clean))
    return noise * math.sqrt(np.sum(clean**2) / np.sum(noise**2) / 10 ** (snr_db / 10))


def sox_noise(kind, seconds, work):
    path = os.path.join(work, f"{kind}.wav")
    run(["sox", "-R", "-n", "-r", str(RATE), "-b", "32", "-e", "floating-point", path,
         "synth", str(seconds), kind])
    return soundfile.read(path, dtype="float64")[0]


def real_corpus(work):
    """(group, talker, noise, fitted, clean, noise signal) for every real pairing."""
    pairs = []
    for talker, (folder, _, talker_fitted) in TALKERS.items():
        clean = np.concatenate([np.zeros(RATE), read_aloud(folder, 20, SPEECH_SECONDS, 0.6)])
        clean = normalised(clean)
        seconds = len(clean) / RATE
        noises = {}
        for name, (kind, fitted) in STATIONARY.items():
            noises[name] = (sox_noise(kind, seconds, work), fitted)
        # Babble: four other talkers, continuous, equally loud, other prompts than the talker's.
        others = [f for f in BABBLE_POOL if f != folder][:4]
        babble = sum(np.resize(normalised(read_aloud(f, 100, seconds, 0.05), -20), len(clean))
                     for f in others)
        noises["babble"] = (babble, True)
        for name, (track, fitted) in MUSIC_TRACKS.items():
            noises[name] = (decode(os.path.join(MUSIC, track + ".g722"), seconds, 20.0), fitted)
        for name, (noise, noise_fitted) in noises.items():
            pairs.append(("real", talker, name, talker_fitted and noise_fitted, clean, noise,
                          RATE))
    return pairs


def sox_filter(signal, rate, work, name, *effects, coding=()):
    """signal (float64 at rate) through sox: written as float, read back from a file with the
    given coding (sox's output options), decoded as float64."""
    source = os.path.join(work, name + ".in.wav")
    soundfile.write(source, signal.astype(np.float32), rate, subtype="FLOAT")
    coded = os.path.join(work, name + (".gsm" if "gsm" in coding else ".coded.wav"))
    run(["sox", "-V1", "-D", source, *coding, coded, *effects])
    return decode(coded, rate=rate)


def telephone_line(signal, coding, work, name):
    """What a telephone line makes of a signal at TELEPHONE_RATE: band-limited and coded."""
    options = {"gsm": ["-e", "gsm-full-rate"], "alaw": ["-e", "a-law", "-b", "8"],
               "pcm": ["-e", "signed", "-b", "16"]}[coding]
    # A little headroom: the band filter rings above a -6 dBFS peak.
    return sox_filter(0.7 * signal, TELEPHONE_RATE, work, name, "sinc", TELEPHONE_BAND,
                      coding=options)


def telephone_corpus(work):
    """The telephone talkers: other prompts than the wide-band ones, through a telephone line."""
    rate = TELEPHONE_RATE
    lines = {}
    for talker, (folder, coding, _) in TELEPHONE.items():
        speech = read_aloud(folder, 40, SPEECH_SECONDS, 0.6, rate)
        lines[talker] = normalised(telephone_line(np.concatenate([np.zeros(rate), speech]),
                                                  coding, work, f"telephone-{talker}"))
    pairs = []
    for talker, (folder, coding, talker_fitted) in TELEPHONE.items():
        clean = lines[talker]
        seconds = len(clean) / rate
        noises = {}
        for name, (kind, fitted) in STATIONARY.items():
            if name != "white":
                noises[name] = (decode(os.path.join(work, f"{kind}.wav"), seconds, rate=rate),
                                fitted)
        # The other telephone talkers at once, each as loud, other prompts than their own.
        others = [TELEPHONE[t][0] for t in TELEPHONE if t != talker][:3]
        babble = sum(np.resize(normalised(read_aloud(f, 120, seconds, 0.05, rate), -20),
                               len(clean)) for f in others)
        noises["babble"] = (babble, True)
        for name, (track, fitted) in MUSIC_TRACKS.items():
            noises[name] = (decode(os.path.join(MUSIC, track + ".g722"), seconds, 20.0, rate),
                            fitted)
        for name, (noise, noise_fitted) in noises.items():
            # Heard through the same line, band-limited alike (the coding is the talker's).
            noise = sox_filter(np.resize(noise, len(clean)), rate, work, "telephone-noise",
                               "sinc", TELEPHONE_BAND)
            pairs.append(("telephone", talker, name, talker_fitted and noise_fitted, clean,
                          noise, rate))
    return pairs


def espeak(voice, sentences, work):
    parts = []
    for sentence in sentences:
        path = os.path.join(work, "espeak.wav")
        run(["espeak-ng", "-v", voice, "-w", path, sentence])
        run(["sox", "-V1", path, "-r", str(RATE), "-b", "32", "-e", "floating-point",
             path + ".48k.wav", "pad", "0", "0.8"])
        parts.append(soundfile.read(path + ".48k.wav", dtype="float64")[0])
    return np.concatenate(parts)


def synthetic_corpus(work, score_tool):
    """The espeak-ng mixtures: four voices, with the seeded noises of sonoloom-quality-score."""
    clean = np.concatenate([
        espeak("en-us", ["The birch canoe slid on the smooth planks.",
                         "Glue the sheet to the dark blue background."], work),
        espeak("en-gb+f3", ["It's easy to tell the depth of a well.",
                            "These days a chicken leg is a rare dish."], work),
        espeak("en-gb-scotland+m3", ["Rice is often served in round bowls.",
                                     "The juice of lemons makes fine punch."], work),
        espeak("en-029+f2", ["The box was thrown beside the parked truck.",
                             "Four hours of steady work faced us."], work)])
    clean = normalised(np.concatenate([np.zeros(RATE), clean]))
    seconds = len(clean) / RATE
    babble = [espeak("en-us+m7", ["A large size in stockings is hard to sell.",
                                  "The boy was there when the sun rose.",
                                  "A rod is used to catch pink salmon."], work),
              espeak("en-gb+f4", ["The source of the huge river is the clear spring.",
                                  "Kick the ball straight and follow through.",
                                  "Help the woman get back to her feet."], work),
              espeak("en-us+f1", ["A pot of tea helps to pass the evening.",
                                  "Smoky fires lack flame and heat.",
                                  "The soft cushion broke the man's fall."], work),
              espeak("en-gb-x-rp", ["The salt breeze came across from the sea.",
                                    "The girl at the booth sold fifty bonds.",
                                    "The small pup gnawed a hole in the sock."], work)]
    length = max(len(b) for b in babble)
    noises = {"babble": sum(np.pad(b, (0, length - len(b))) for b in babble)}
    for kind in ("pink", "white", "brown", "hum"):
        path = os.path.join(work, f"seeded-{kind}.wav")
        run([score_tool, "noise", kind, str(seconds), str(RATE), "7", path])
        noises[kind] = soundfile.read(path, dtype="float64")[0]
    return [("espeak", "espeak-4", name, True, clean, noise, RATE)
            for name, noise in noises.items()]


def digest(*parts):
    h = hashlib.sha1()
    for part in parts:
        h.update(part if isinstance(part, bytes) else str(part).encode())
        h.update(b"\0")
    return h.hexdigest()[:16]


def file_digest(path):
    with open(path, "rb") as f:
        return digest(f.read())


def build_digest(tool):
    """The tool and the shared libraries beside it: a rule change rebuilds the library only."""
    folder = os.path.dirname(os.path.abspath(tool))
    libraries = sorted(name for name in os.listdir(folder) if name.startswith("lib") and
                       ".so" in name and os.path.isfile(os.path.join(folder, name)))
    return digest("".join(file_digest(os.path.join(folder, name))
                          for name in [os.path.basename(tool), *libraries]))


def auto_limit(line):
    """The limit `auto` chose, from the summary line, and '*' when it heard the whole recording
    before choosing."""
    found = re.search(r"limit auto (none|-?[0-9.]+)( dB)?( \([^)]*\))?", line)
    if not found:
        raise SystemExit(f"no auto limit in the summary line: {line}")
    return found.group(1) + ("*" if "whole recording heard" in (found.group(3) or "") else "")


def process(config, mixture, out, tool, model):
    """Runs one setting; returns the limit `auto` settled on (from the summary line) or '-'.
    auto-stream reads the mixture from a pipe, as a stream."""
    if config == "arnndn":
        # Its model is trained at 48 kHz and the filter does not resample: other rates go there
        # and back, as through sonoloom-denoise.
        rate = soundfile.info(mixture).samplerate
        chain = f"arnndn=m={model}" if rate == RATE else (
            f"aresample={RATE},arnndn=m={model},aresample={rate}")
        run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", mixture, "-af", chain,
             "-c:a", "pcm_f32le", out])
        return "-"
    if config == "full":
        run([tool, "-q", "-y", mixture, out])
        return "-"
    if config == "auto":
        done = run([tool, "-y", "-a", "auto", mixture, out], capture_output=True, text=True)
        return auto_limit(done.stdout + done.stderr)
    if config == "auto-stream":
        # Through a pipe: standard input redirected from the file would be the regular file.
        with open(mixture, "rb") as source:
            done = run([tool, "-y", "-a", "auto", "-", out], input=source.read(),
                       capture_output=True)
        return auto_limit((done.stdout + done.stderr).decode())
    run([tool, "-q", "-y", "-a", config, mixture, out])
    return "-"


def score_mixture(task):
    """The rows of one mixture: its input and every setting's output, scored."""
    (group, talker, noise_name, snr, fitted, clean_path, mix_path, rate), outputs = task
    clean = soundfile.read(clean_path, dtype="float64")[0]
    rows = []
    for config, path, limit in [("input", mix_path, "-")] + outputs:
        result = scores.score(clean, soundfile.read(path, dtype="float64")[0], rate,
                              0 if config == "input" else MAX_LAG * rate // RATE)
        rows.append([group, talker, noise_name, snr, "fitted" if fitted else "held-out", config,
                     result["lag"], f"{result['snr']:.3f}", f"{result['sisdr']:.3f}",
                     f"{result['stoi']:.4f}", limit])
    return rows


def evaluate(args):
    work = os.path.abspath(args.work)
    os.makedirs(work, exist_ok=True)
    cache = os.path.join(work, "cache")
    os.makedirs(cache, exist_ok=True)
    tool_id = build_digest(args.tool)
    pairs = real_corpus(work) + telephone_corpus(work) + synthetic_corpus(work, args.score_tool)
    if args.only:
        pairs = [p for p in pairs if re.search(args.only, f"{p[0]}-{p[1]}-{p[2]}")]

    jobs, mixtures = [], []
    for group, talker, noise_name, fitted, clean, noise, rate in pairs:
        for snr in SNRS:
            mix = clean + scaled_noise(clean, noise, snr)
            name = f"{group}-{talker}-{noise_name}-{snr}"
            mix_path = os.path.join(work, name + ".wav")
            clean_path = os.path.join(work, f"{group}-{talker}-clean.wav")
            samples = mix.astype(np.float32)
            soundfile.write(mix_path, samples, rate, subtype="FLOAT")
            soundfile.write(clean_path, clean.astype(np.float32), rate, subtype="FLOAT")
            # The samples, not the file: libsndfile's PEAK chunk carries the time of writing.
            mix_id = digest(samples.tobytes(), rate)
            mixtures.append((group, talker, noise_name, snr, fitted, clean_path, mix_path, rate))
            for config in args.configs:
                # Full strength and fixed limits are the same to the bit from build to build
                # (the library's match tests hold them), so their outputs are reused; `auto`'s
                # depend on the build.
                key = digest(mix_id, config, tool_id if config.startswith("auto") else "",
                             "resampled" if config == "arnndn" and rate != RATE else "")
                out = os.path.join(cache, key + ".wav")
                jobs.append((name, config, mix_path, out))

    limits = {}

    def work_one(job):
        name, config, mix_path, out = job
        limit_path = out + ".limit"
        if not (os.path.exists(out) and os.path.exists(limit_path)) or args.fresh:
            limit = process(config, mix_path, out + ".tmp.wav", args.tool, args.model)
            os.replace(out + ".tmp.wav", out)
            with open(limit_path, "w") as f:
                f.write(limit)
        with open(limit_path) as f:
            limits[(name, config)] = f.read()
        return job

    with concurrent.futures.ThreadPoolExecutor(args.jobs) as pool:
        list(pool.map(work_one, jobs))

    outputs = {(name, config): out for name, config, _, out in jobs}

    tasks = []
    for mixture in mixtures:
        name = "-".join(str(part) for part in mixture[:4])
        tasks.append((mixture, [(c, outputs[(name, c)], limits[(name, c)]) for c in args.configs]))
    with concurrent.futures.ProcessPoolExecutor(args.jobs) as pool:
        rows = [row for rows in pool.map(score_mixture, tasks) for row in rows]
    results = os.path.join(work, "results.tsv")
    with open(results, "w") as f:
        f.write("group\ttalker\tnoise\tmix_snr\tsplit\tconfig\tlag\tsnr\tsisdr\tstoi\tlimit\n")
        for row in rows:
            f.write("\t".join(str(v) for v in row) + "\n")
    return results


def load(path):
    table = {}
    with open(path) as f:
        header = f.readline().rstrip("\n").split("\t")
        for line in f:
            row = dict(zip(header, line.rstrip("\n").split("\t")))
            row["snr"], row["stoi"] = float(row["snr"]), float(row["stoi"])
            key = (row["group"], row["talker"], row["noise"], int(row["mix_snr"]))
            table.setdefault(key, {"split": row["split"]})[row["config"]] = row
    return table


def report(results, before_path):
    """Prints the table and checks auto's targets (scripts/quality/targets.py) on every mixture:
    auto where the whole recording is heard, auto-stream as a stream; with an earlier run, each
    against the same setting of that run. Returns the number of mixtures that miss one."""
    table = load(results)
    before = load(before_path) if before_path else {}
    streams = any("auto-stream" in cells for cells in table.values())
    print("| Group | Talker | Noise | Mix | Split | Input | Full | Best fixed (limit) "
          "| Best admissible | auto (limit) | " + ("auto stream (limit) | " if streams else "")
          + ("auto before (limit) | " if before else "") + "arnndn | Targets |")
    print("|---|---|---|---:|---|---:|---:|---:|---:|---:|" + ("---:|" if streams else "")
          + ("---:|" if before else "") + "---:|---|")
    misses = {"fitted": 0, "held-out": 0}
    counts = {"fitted": 0, "held-out": 0}

    def cell(row):
        return f"{row['snr']:.2f} / {row['stoi']:.3f}"

    def label(setting):
        return {"full": "full", "input": "input"}.get(setting, f"{setting} dB")

    for key in sorted(table, key=lambda k: ({"real": 0, "telephone": 1}.get(k[0], 2), *k[1:])):
        cells = table[key]
        earlier = before.get(key, {})
        problems = []
        columns = []
        for config, gap in (("auto", targets.WHOLE_GAP_DB), ("auto-stream", targets.STREAM_GAP_DB)):
            if config not in cells:
                continue
            found = targets.problems(cells, config, gap, earlier.get(config) or earlier.get("auto"))
            problems += [f"{config}: {p}" for p in found]
            columns.append(f"{cell(cells[config])} ({cells[config]['limit']})")
        if before:
            old = earlier.get("auto")
            columns.append(f"{cell(old)} ({old['limit']})" if old else "-")
        best = targets.best_fixed(cells)
        admissible = targets.best_admissible(cells)
        counts[cells["split"]] += 1
        if problems:
            misses[cells["split"]] += 1
        print(f"| {key[0]} | {key[1]} | {key[2]} | {key[3]} | {cells['split']} | "
              f"{cell(cells['input'])} | {cell(cells['full'])} | "
              f"{cell(cells[best])} ({label(best)}) | "
              f"{cells[admissible]['snr']:.2f} ({label(admissible)}) | " + " | ".join(columns)
              + f" | {cell(cells['arnndn']) if 'arnndn' in cells else '-'} | "
              f"{'; '.join(problems) or 'met'} |")
    print()
    print("Limits marked * were chosen having heard the whole recording.")
    for split in ("fitted", "held-out"):
        print(f"Targets missed on {misses[split]} of {counts[split]} {split} mixtures.")
    return sum(misses.values())


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--score-tool", required=True)
    parser.add_argument("--model", default="",
                        help="FFmpeg's arnndn model; without it the arnndn column is left out")
    parser.add_argument("--work", required=True)
    parser.add_argument("--jobs", type=int, default=2)
    parser.add_argument("--before", help="an earlier results.tsv, for the 'auto before' column")
    parser.add_argument("--fresh", action="store_true", help="run every setting again")
    parser.add_argument("--only", help="a regular expression: only the mixtures whose "
                        "group-talker-noise it finds (for trying a rule on a subset)")
    parser.add_argument("--report-only", help="print the tables of this results.tsv")
    parser.add_argument("--auto-only", action="store_true",
                        help="run and score -a auto alone (for a --before file of another build)")
    args = parser.parse_args()
    autos = ["auto", "auto-stream"]
    peers = ["arnndn"] if args.model else []
    args.configs = autos if args.auto_only else ["full", *autos, *map(str, FIXED_LIMITS), *peers]
    results = args.report_only or evaluate(args)
    if args.auto_only:
        print(f"Scores of -a auto alone: {results}")
        return 0
    missed = report(results, args.before)
    if not args.report_only:
        shutil.copy(results, os.path.join(os.path.dirname(os.path.abspath(args.tool)), "..",
                                          "quality-results.tsv"))
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main())
