#!/usr/bin/env python3
"""Noncentral t log densities far below a huge delta (|delta| from 1e3 to 1e7, x from 0 to a
tenth of delta, about delta and at three times it, and on the other side of 0), where ln f reaches -1e13; written to
numerics/core/testdata/tdist_densities_huge_delta.csv.

Each value is the integral over the gamma variable (tdist_tables.log_density_quad) at 60
digits, checked against Kummer's closed form (tdist_tables.log_density) at 400 digits where x
and delta share a sign (where they do not, its two terms cancel beyond that); a row is kept
only where both agree to 1e-15. Run by hand:
    python3 tools/reference/tdist_density_huge_delta.py

With the argument "grid" it writes tdist_densities_huge_delta_grid.csv instead: |delta| from 1e3
to 1e4, where the adaptive integral crawls (milliseconds) across 0 and near it and runs long
far beyond delta, and df 1/2 at |delta| to 5e7: the integral at 40 digits, checked at 60 and,
where x and delta share a sign, against Kummer's form at 400 where its series converges (df up to 1e3).
"""
import os
import sys

from multiprocessing import Pool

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


GRID_DF = [0.5, 0.9, 3.0, 26.0, 730.0, 1e6]
GRID_DELTA = [1e3, 2e3, 4910.0, 7e3, -3500.0, -9999.0]


def grid_points(d):
    s = 1.0 if d > 0 else -1.0
    a = abs(d)
    across = [-s * v for v in (1e-5, 0.00346, 0.3, 1.0, 20.0, 200.0)]
    near = [s * v for v in (1e-5, 1e-2, 1.0)]
    beyond = [s * a * v for v in (1.02, 1.3, 3.0)]
    return across + near + beyond


def grid_row(case):
    nu, d, x = case
    with mp.workdps(40):
        v = tt.log_density_quad(x, nu, d)
    with mp.workdps(60):
        v60 = tt.log_density_quad(x, nu, d)
    if not abs(v - v60) <= 1e-16 * abs(v60):
        print("precision", nu, d, x, v, v60, file=sys.stderr)
        return None
    if x * d > 0 and nu <= 1e3:  # at df 1e6 the series runs to hours
        try:
            with mp.workdps(400):
                k = tt.log_density(x, nu, d)
        except mp.libmp.NoConvergence:  # the series far too long: the two precisions stand
            k = v
        if not abs(v - k) <= 1e-15 * abs(k):
            print("disagree", nu, d, x, v, k, file=sys.stderr)
            return None
    print(nu, d, x, float(v), file=sys.stderr)
    return [nu, d, x, float(v), 0.0]


def grid_rows():
    cases = [(nu, d, x) for nu in GRID_DF for d in GRID_DELTA for x in grid_points(d)]
    cases += [(0.5, -5.07e7, 0.9337), (0.5, 2e5, -3.0), (0.5, 5.07e3, -0.9337), (1e6, 4910.0, -0.00346)]
    with Pool(3) as pool:
        return [r for r in pool.map(grid_row, cases, chunksize=1) if r is not None]


if __name__ == "__main__":
    if sys.argv[1:] == ["grid"]:
        tt.write("tdist_densities_huge_delta_grid.csv", ["df", "nc", "x", "log_density", "cancel"],
                 grid_rows())
    else:
        tt.write("tdist_densities_huge_delta.csv", ["df", "nc", "x", "log_density", "cancel"],
                 rows())
