#!/usr/bin/env python3
"""Noncentral t log tails where the integral over the gamma variable is taken on a grid: df from
250 to 1e8 with x inside a few df^(1/2) of 0 (numerics/core/testdata/tdist_tails_large_df.csv),
and df from 1.3 to 120 far in the tails on the other side from a negative delta, or at delta
near 0 (the set "small", tdist_tails_gamma_grid_small_df.csv).

Points x are the built evaluator's upper quantiles (any x serves: the values are mpmath's) at
probabilities from 1e-300 to 1 - 1e-9, delta of both signs from 0.1 to 30. Each row is computed
at 40 digits by the integral over the chi-square variable of the denominator, in ln t (as
tdist_moderate_delta.gamma_form); on every third case with x > 0 and df up to 1e4 also by the
integral over the normal variable with breakpoints every 0.1 (its chi-square factor turns over
within about x/sqrt(2 df) of z, which the half-unit split of tdist_tables.nc_log_tails_z misses
by up to 1e-11); a row is kept only where both agree to 1e-14 in each log tail (relative, or
1e-20 absolute). In the set "small" that check drops the rows at negative delta where the
normal variable's integrand starts like (z + delta)^df at z = -delta: its quadrature there
moves by 1e-13 as the split is refined, while the gamma form's does not at 200 pieces.

    python3 tools/reference/tdist_large_df.py [small] [SHARD SHARDS]   # then merge
    python3 tools/reference/tdist_large_df.py [small] merge
"""
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tdist_tables as tt  # noqa: E402
import tdist_moderate_delta as md  # noqa: E402

mp.mp.dps = 40
NAME = "tdist_tails_large_df.csv"
DF = [250.0, 1e3, 1e4, 1e5, 1e6, 1e8]
DELTA = [0.1, 1.0, 5.0, 12.0, 30.0, -3.0, -30.0]
P = [1e-300, 1e-100, 1e-12, 1e-3, 0.5, 0.999, 1 - 1e-9]
SMALL = sys.argv[1:2] == ["small"]
if SMALL:
    del sys.argv[1]
    NAME = "tdist_tails_gamma_grid_small_df.csv"
    DF = [1.3, 3.0, 7.5, 40.0, 120.0]
    DELTA = [-15.0, -25.0, -35.0, 0.02]
    P = [1e-300, 1e-100, 1e-30]


def normal_form_fine(x, nu, delta):
    """(ln F, ln S) by the integral over the normal variable, x > 0."""
    X, NU, D = mp.mpf(x), mp.mpf(nu), mp.mpf(delta)
    h = NU / 2
    lo = max(-D, mp.mpf(-40))
    pts = mp.linspace(lo, mp.mpf(40), int((40 - lo) * 10) + 1)

    def u(z):
        return NU * (z + D) ** 2 / (2 * X * X)

    s = mp.quad(lambda z: mp.npdf(z) * mp.gammainc(h, 0, u(z), regularized=True), pts)
    f = mp.ncdf(-D) + mp.quad(lambda z: mp.npdf(z) * mp.gammainc(h, u(z), mp.inf,
                                                                   regularized=True), pts)
    return mp.log(f), mp.log(s)


def rows(shard, shards):
    out = []
    for i, nu, d, p, x in tt.shard_points(DF, DELTA, P, shard, shards):
        try:
            a = md.gamma_form(x, nu, d)
        except (mp.libmp.NoConvergence, ZeroDivisionError, ValueError, TypeError) as e:
            print("skip", nu, d, x, e, file=sys.stderr)
            continue
        b = None
        if (i // shards) % 3 == 0 and x > 0 and nu <= 1e4:
            try:
                b = normal_form_fine(x, nu, d)
            except (mp.libmp.NoConvergence, ZeroDivisionError, ValueError, TypeError) as e:
                print("unchecked", nu, d, x, e, file=sys.stderr)
        if b is not None and not (md.close(a[0], b[0]) and md.close(a[1], b[1])):
            print("disagree", nu, d, x, a, b, file=sys.stderr)
            continue
        out.append([nu, d, x, float(a[0]), float(a[1])])
        print(nu, d, p, x, float(a[0]), float(a[1]), "checked" if b else "", file=sys.stderr)
    return out


if __name__ == "__main__":
    tt.sharded_main(NAME, ["df", "nc", "x", "log_lower", "log_upper"], rows)
