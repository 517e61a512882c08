#!/usr/bin/env python3
"""Beta log tails where one shape is so small (1e-9 to 1e-4) that nearly all the mass lies at
one end, and the side the mean picks for the continued fraction holds it: the small tail then
came as 1 - I of the other (numerics/core/testdata/beta_tails_mass_at_one_end.csv). Both tails
by mpmath at 50 digits, each as its own integral (I_x(a, b) and I_(1-x)(b, a)). Points from
0.1 to 0.95 on the scale that puts the mass at 1 (and their mirror images); nearer that end
(0.999) the other side's fraction does not settle promptly, and the small tail still comes as
the complement, within the looser bound of the tiny-shape table.

    python3 tools/reference/beta_mass_at_one_end.py
"""
import csv
import os

import mpmath as mp

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "numerics", "core", "testdata",
                   "beta_tails_mass_at_one_end.csv")


def main():
    rows = []
    with mp.workdps(50):
        for big in (0.5, 2.0, 7.840980899844933, 50.0):
            for tiny in (1e-9, 1.1322475260785698e-09, 1e-6, 1e-4):
                for x in (0.1, 0.5, 0.8, 0.80874382835865222, 0.95):
                    for a, b, xx in ((big, tiny, x), (tiny, big, 1.0 - x)):
                        A, B, X = mp.mpf(a), mp.mpf(b), mp.mpf(xx)
                        lo = mp.log(mp.betainc(A, B, 0, X, regularized=True))
                        up = mp.log(mp.betainc(B, A, 0, 1 - X, regularized=True))
                        rows.append((a, b, xx, lo, up))
    with open(OUT, "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(["a", "b", "x", "log_lower", "log_upper", "source"])
        for r in rows:
            w.writerow([repr(float(v)) for v in r] + ["mpmath"])


if __name__ == "__main__":
    main()
