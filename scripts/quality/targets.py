"""What `-a auto` must reach on one mixture, from the scores of every setting on it.

A setting is admissible when it costs no intelligibility: its STOI is at least the input's less
STOI_SLACK. The best admissible setting is the one of highest SNR among doing nothing (the input
itself), the fixed limits and full strength; on babble at low SNR every limit may lower STOI, and
then the input is the best there is.
"""

STOI_SLACK = 0.002
SNR_SLACK = 0.005  # rounding of the scores
WHOLE_GAP_DB = 0.5  # within this of the best admissible where the whole recording is heard
STREAM_GAP_DB = 1.0  # on a stream, which decides as it goes
BEFORE_SLACK_DB = 0.1  # not further below an earlier rule


def candidates(cells):
    """The settings an auto rule competes with: the input, full strength and the fixed limits."""
    return [c for c in cells if c in ("input", "full") or c.isdigit()]


def best_fixed(cells):
    """The fixed setting (full strength or a limit) of highest SNR, admissible or not."""
    fixed = [c for c in candidates(cells) if c != "input"]
    return max(fixed, key=lambda c: cells[c]["snr"])


def best_admissible(cells):
    """The admissible setting of highest SNR; the input always is one."""
    floor = cells["input"]["stoi"] - STOI_SLACK
    admissible = [c for c in candidates(cells) if cells[c]["stoi"] >= floor]
    return max(admissible, key=lambda c: (cells[c]["snr"], c == "input"))


def breaks_first_target(result, source):
    """Worse than the input: lower SNR, or STOI more than the slack lower."""
    return (result["snr"] < source["snr"] - SNR_SLACK or
            result["stoi"] < source["stoi"] - STOI_SLACK)


def problems(cells, config, gap_db, before=None):
    """What the setting `config` misses on this mixture (empty: every target met). before: the
    scores of an earlier rule on it, or None."""
    result, source = cells[config], cells["input"]
    found = []
    if result["snr"] < source["snr"] - SNR_SLACK:
        found.append("SNR below input")
    if result["stoi"] < source["stoi"] - STOI_SLACK:
        found.append("STOI below input")
    gap = cells[best_admissible(cells)]["snr"] - result["snr"]
    if gap > gap_db:
        found.append(f"{gap:.2f} dB below best admissible")
    if (before is not None and not breaks_first_target(before, source) and
            result["snr"] < before["snr"] - BEFORE_SLACK_DB):
        found.append(f"{before['snr'] - result['snr']:.2f} dB below before")
    return found
