#!/usr/bin/env python3
"""Reference upper tails of the Tweedie law above power 2 where phi mu^(p-2) exceeds 1 and S
is small: ln S(y) as the integral of the density over ln x from y outward, the density from
the Dunn-Smyth alternating series (tweedie_tables.unit_density_above_two, with the digits its
cancellation needs), at 25 digits with mpmath.

The integral runs over panels of width 1 in ln x until one adds less than 1e-30 of the sum
(past the power-law stretch x^(-1-alpha), the exponential tilt ends it).

Writes numerics/discrete/testdata/tweedie_upper_tail_wide.csv (p, mu, phi, y, log_sf).
Run by hand: python3 tools/reference/tweedie_upper_tail_wide.py
"""
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tweedie_tables import unit_density_above_two  # noqa: E402

mp.mp.dps = 25


def log_density(p, mu, phi, x):
    phiu = phi * x ** (p - 2)
    k = abs(1 / ((1 - p) * (2 - p) * phiu))
    with mp.workdps(int(25 + k / 2.3 * 1.2)):
        fu = unit_density_above_two(p, phiu)
    d = 2 * (x ** (2 - p) / ((1 - p) * (2 - p)) - x * mu ** (1 - p) / (1 - p)
             + mu ** (2 - p) / (2 - p))
    return mp.log(fu) - mp.log(x) - d / (2 * phi)


def log_sf(p, mu, phi, y):
    p, mu, phi, y = mp.mpf(p), mp.mpf(mu), mp.mpf(phi), mp.mpf(y)
    f = lambda u: mp.exp(log_density(p, mu, phi, y * mp.exp(u)) + u) * y
    total = mp.mpf(0)
    for k in range(400):
        part = mp.quad(f, [k, k + 1])
        total += part
        if part < total * mp.mpf(10) ** -30:
            return mp.log(total)
    raise RuntimeError("tail not settled")


# (p, mu, phi): above 2 with phi mu^(p-2) > 1, from the benchmark grid and random calls whose
# far upper quantiles read S there; y where S lies below 1e-4 (where the complement of F
# is taken as S), out to 1e-7 or so.
CASES = [
    ("3.1445543989659104", "1e6", "1000", ["2e7", "2e8", "2e9"]),
    ("3.5", "1e6", "1", ["3e8", "3.4e9", "3e10"]),
    ("3.5", "1e6", "10", ["7e8", "7e9"]),
    ("3.5", "1e6", "125.98763914570866", ["1.3e8", "1.3e9"]),
    ("3.3118953757885867", "212538.8252654756", "538.7075825359727", ["6.4e8", "6.4e9"]),
    ("4.699098905595768", "270.80208707803047", "0.42091400118842", ["3.1e5", "3.1e6"]),
    ("10.5", "1000", "0.01", ["6.5e5", "6.5e6"]),
    ("10.5", "1000", "1", ["3.8e4", "3.8e5", "3.8e6"]),
    ("10.5", "1000", "1000", ["1.7e5", "1.7e6"]),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, "..", "..", "numerics", "discrete", "testdata",
                       "tweedie_upper_tail_wide.csv")
    with open(out, "w") as f:
        f.write("p,mu,phi,y,log_sf\n")
        for p, mu, phi, ys in CASES:
            for y in ys:
                v = log_sf(p, mu, phi, y)
                f.write("%s,%s,%s,%s,%s\n" % (p, mu, phi, y, mp.nstr(v, 20)))
                f.flush()
                print(p, mu, phi, y, mp.nstr(v, 20), flush=True)


if __name__ == "__main__":
    main()
