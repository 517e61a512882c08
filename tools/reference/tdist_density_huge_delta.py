#!/usr/bin/env python3
"""Noncentral t log densities far below a huge delta (|delta| from 1e3 to 1e7, x from 0 to a
tenth of delta, about delta and at three times it, and on the other side of 0), where ln f reaches -1e13; written to
numerics/core/testdata/tdist_densities_huge_delta.csv.

Each value is the integral over the gamma variable (tdist_tables.log_density_quad) at 60
digits, checked against Kummer's closed form (tdist_tables.log_density) at 400 digits where x
and delta share a sign (where they do not, its two terms cancel beyond that); a row is kept
only where both agree to 1e-15. Run by hand:
    python3 tools/reference/tdist_density_huge_delta.py
"""
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tdist_tables as tt  # noqa: E402

DF = [0.9, 3.0, 30.0]
DELTA = [1e3, 2e4, 132532.0, 1e7, -1e4]


def points(d):
    s = 1.0 if d > 0 else -1.0
    a = abs(d)
    return [0.0, s * 1e-300, s * 1e-5, s * 1.0, -s * 1.0, -s * 100.0, s * a / 10.0,
            s * a * 0.99, s * a * 1.01, s * a * 3.0]


def rows():
    out = []
    for nu in DF:
        for d in DELTA:
            for x in points(d):
                with mp.workdps(60):
                    v = tt.log_density_quad(x, nu, d)
                if x * d >= 0:
                    with mp.workdps(400):
                        k = tt.log_density(x, nu, d)
                    if not abs(v - k) <= 1e-15 * abs(k):
                        print("disagree", nu, d, x, v, k, file=sys.stderr)
                        continue
                out.append([nu, d, x, float(v), 0.0])
                print(nu, d, x, float(v), file=sys.stderr)
    return out


if __name__ == "__main__":
    tt.write("tdist_densities_huge_delta.csv", ["df", "nc", "x", "log_density", "cancel"], rows())
