#!/usr/bin/env python3
"""Golden log masses and log tails of the central and extended (Fisher noncentral)
hypergeometric distributions where the bulk is moderately wide (standard deviations of 35 to
900, populations of 2e4 to 1.4e9), where the tails and the extended normaliser come from the
weights' continuous form, written to numerics/discrete/testdata/hyper_moderate_bulk.csv.

The sums are those of hypergeometric_wide_tables.py (mpmath at 40 digits, the exact term
ratios walked outward from the mode until a term is below 1e-60 of every tail asked for);
same columns. CI reads only the committed CSV file; this script needs mpmath (a minute).

    python3 tools/reference/hypergeometric_moderate_tables.py
"""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import hypergeometric_wide_tables as wide  # noqa: E402

OFFSETS = [0, -0.4, 1, -2.5, 4, -8, 15, -30]
# (N, K, n, omega, offsets of k from the mode in standard deviations)
CASES = [
    (20000, 10000, 10000, 1.0, OFFSETS),
    (20000, 10000, 10000, 2.5, OFFSETS),
    (100000, 50000, 50000, 2.5, OFFSETS),
    (1000000, 500000, 500000, 1.0, OFFSETS),
    (1000000, 500000, 500000, 2.5, OFFSETS),
    (1000000, 300000, 50000, 1e-3, OFFSETS),
    (3000000, 1200000, 40000, 1000.0, OFFSETS),
    (61332768, 27817760, 134557, 60.740128066132208, OFFSETS),
    (29731839, 1506488, 13043692, 1.0, OFFSETS),
    (1114561454, 40731683, 22507706, 1.0, OFFSETS),
    (1436077693, 109375659, 915550486, 0.0033386307871924241, OFFSETS),
    (6865039, 6805448, 715963, 1.9840552465302734, OFFSETS),
]


def main():
    wide.write("hyper_moderate_bulk.csv", CASES)


if __name__ == "__main__":
    main()
