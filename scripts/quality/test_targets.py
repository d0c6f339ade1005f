"""The targets `-a auto` is checked against: each row a mixture's scores and what must be found."""

import os
import sys

import pytest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import targets  # noqa: E402


def cells(auto, **settings):
    """Scores as (SNR, STOI) pairs: the input at 10 dB / 0.900 unless given."""
    table = {"input": (10.0, 0.900), "auto": auto, **settings}
    return {name: {"snr": snr, "stoi": stoi} for name, (snr, stoi) in table.items()}


# Babble at 0 dB: every setting gains SNR but costs intelligibility, so the input is the best
# admissible setting, and the best fixed limit is not one.
BABBLE = dict(full=(11.5, 0.880), **{"3": (10.6, 0.896), "9": (11.2, 0.890)})
# A clean recording: a limit of 3 dB is best, full strength costs STOI.
CLEAN = dict(full=(14.0, 0.880), **{"3": (12.0, 0.905), "6": (12.6, 0.8985), "9": (13.0, 0.897)})


@pytest.mark.parametrize("scores, best", [
    (BABBLE, "input"),
    # 6 dB's STOI is within the slack of the input's; 9 dB's and full strength's are not.
    (CLEAN, "6"),
    # Full strength admissible and best.
    (dict(full=(15.0, 0.95), **{"3": (12.0, 0.93)}), "full"),
])
def test_best_admissible_is_the_highest_snr_that_keeps_stoi(scores, best):
    assert targets.best_admissible(cells((0.0, 0.0), **scores)) == best


def test_best_fixed_ignores_stoi_and_the_input():
    assert targets.best_fixed(cells((0.0, 0.0), **BABBLE)) == "full"


@pytest.mark.parametrize("scores, auto, gap, before, expected", [
    # The input itself meets every target where it is the best admissible setting.
    (BABBLE, (10.0, 0.900), targets.WHOLE_GAP_DB, None, []),
    # The best fixed limit's SNR is no excuse for lost intelligibility.
    (BABBLE, (11.5, 0.880), targets.WHOLE_GAP_DB, None, ["STOI below input"]),
    (BABBLE, (9.9, 0.901), targets.WHOLE_GAP_DB, None, ["SNR below input"]),
    (CLEAN, (12.0, 0.905), targets.WHOLE_GAP_DB, None, ["0.60 dB below best admissible"]),
    # A stream may fall twice as far behind.
    (CLEAN, (12.0, 0.905), targets.STREAM_GAP_DB, None, []),
    (CLEAN, (12.2, 0.905), targets.WHOLE_GAP_DB, (12.35, 0.9), ["0.15 dB below before"]),
    (CLEAN, (12.3, 0.905), targets.WHOLE_GAP_DB, (12.35, 0.9), []),
    # An earlier rule that cost intelligibility does not bind.
    (CLEAN, (12.2, 0.905), targets.WHOLE_GAP_DB, (13.5, 0.890), []),
])
def test_problems(scores, auto, gap, before, expected):
    earlier = None if before is None else {"snr": before[0], "stoi": before[1]}
    assert targets.problems(cells(auto, **scores), "auto", gap, earlier) == expected
