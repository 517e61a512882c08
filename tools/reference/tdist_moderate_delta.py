#!/usr/bin/env python3
"""Noncentral t log tails at delta from 13 to 1e5 (the integral over the normal variable's
domain below the huge-delta one), written to numerics/core/testdata/tdist_tails_moderate_delta.csv.

Points x are the built evaluator's upper quantiles (any x serves: the values are mpmath's) at
probabilities from 1e-300 to 1 - 1e-9, for df from 0.7 to 1e4 and delta of both signs. Each row
is computed twice at 40 digits, by two different integrals:
  - over the chi-square variable of the denominator, in ln t (as tdist_tables.nc_log_tails, with
    the peak and a finer split as breakpoints: its integrand has a sharp edge at large delta);
  - over the normal variable (tdist_tables.nc_log_tails_z, x > 0 only; x < 0 by reflection);
the second (slow: a gamma tail at every point) on every fourth case; a row is kept only where
both agree to 1e-14 in each log tail (relative, or 1e-20 absolute).

    python3 tools/reference/tdist_moderate_delta.py [SHARD SHARDS]   # then merge
    python3 tools/reference/tdist_moderate_delta.py merge
"""
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tdist_tables as tt  # noqa: E402

mp.mp.dps = 40
NAME = "tdist_tails_moderate_delta.csv"
DF = [0.7, 2.5, 5.0, 30.0, 200.0, 1e3, 1e4]
DELTA = [13.0, 20.0, 50.0, 100.0, 1e3, 1e4, 1e5, -30.0, -1e3]
P = [1e-300, 1e-100, 1e-12, 1e-3, 0.5, 0.999, 1 - 1e-9]


def log_integral_fine(f):
    """tdist_tables._log_integral with the peak and 48 pieces as breakpoints."""
    s0, top = tt._peak(f, mp.mpf(-1500), mp.mpf(60))

    def edge(direction):
        step = mp.mpf(0.25)
        while f(s0 + direction * step) > top - 90 and step < 4000:
            step *= 2
        return s0 + direction * step

    lo, hi = edge(-1), edge(+1)
    pts = sorted(set([lo + (s0 - lo) * i / 24 for i in range(25)] +
                     [s0 + (hi - s0) * i / 24 for i in range(25)]))
    return top + mp.log(mp.quad(lambda s: mp.exp(f(s) - top), pts))


def gamma_form(x, nu, delta):
    """(ln F, ln S) from the integral over the chi-square variable, the tail away from delta."""
    return tt.nc_log_tails(x, nu, delta, log_integral_fine)


def normal_form(x, nu, delta):
    if x < 0:
        lf, ls = normal_form(-x, nu, -delta)
        return ls, lf
    return tt.nc_log_tails_z(x, nu, delta)


def close(a, b):
    return abs(a - b) <= max(1e-14 * abs(b), mp.mpf(1e-20))


def rows(shard, shards):
    out = []
    for i, nu, d, p, x in tt.shard_points(DF, DELTA, P, shard, shards):
        try:
            a = gamma_form(x, nu, d)
            check = (i // 2) % 4 == 0 and (x > 0) == (d > 0)
            b = normal_form(x, nu, d) if check else None
        except (mp.libmp.NoConvergence, ZeroDivisionError, ValueError, TypeError) as e:
            print("skip", nu, d, x, e, file=sys.stderr)
            continue
        if b is not None and not (close(a[0], b[0]) and close(a[1], b[1])):
            print("disagree", nu, d, x, a, b, file=sys.stderr)
            continue
        out.append([nu, d, x, float(a[0]), float(a[1])])
        print(nu, d, p, x, float(a[0]), float(a[1]), file=sys.stderr)
    return out


if __name__ == "__main__":
    tt.sharded_main(NAME, ["df", "nc", "x", "log_lower", "log_upper"], rows)
