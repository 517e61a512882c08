#!/usr/bin/env python3
"""Upper quantiles of the gamma law at shapes from 1e10 to 1e100, narrower than 1e-5 of its mean
(numerics/core/testdata/gamma_quantiles_narrow.csv; the chi-square test reads the same rows at
df = 2 a, x = 2 q).

mpmath at 60 digits beyond what eta and c1 cancel near the mean: the root of ln Q(a, x) = ln p, Q from Temme's uniform expansion with two
terms of its series, whose remainder (a^-2 of the correction, itself a^-1/2 of Q) lies far
below the double resolution from a = 1e10 on:
    Q = erfc(eta sqrt(a/2))/2 + e^(-a eta²/2)/sqrt(2 pi a)·(c0 + c1/a),  lambda = x/a,
    eta = sign(lambda - 1) sqrt(2(lambda - 1 - ln lambda)),
    c0 = 1/(lambda - 1) - 1/eta,  c1 = 1/eta³ - 1/(lambda - 1)³ - 1/(lambda - 1)² - 1/(12(lambda - 1)).
x_sd is the standard deviation sqrt(a).

    python3 tools/reference/gamma_narrow.py
"""
import csv
import os

import mpmath as mp

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "numerics", "core", "testdata")


def log_q(a, x):
    l = x / a
    eta = mp.sign(l - 1) * mp.sqrt(2 * (l - 1 - mp.log(l)))
    d = l - 1
    c0 = 1 / d - 1 / eta
    c1 = 1 / eta**3 - 1 / d**3 - 1 / d**2 - 1 / (12 * d)
    return mp.log(mp.erfc(eta * mp.sqrt(a / 2)) / 2
                  + mp.exp(-a * eta**2 / 2) / mp.sqrt(2 * mp.pi * a) * (c0 + c1 / a))


def quantile(a, p):
    with mp.workdps(60 + 4 * int(mp.log10(a))):  # eta and c1 cancel near the mean
        a = mp.mpf(a)
        with mp.workdps(700):
            z = +(mp.sqrt(2) * mp.erfinv(1 - 2 * mp.mpf(p)))
        sd = mp.sqrt(a)
        f = lambda t: log_q(a, a + t * sd) - mp.log(p)
        t0 = z + (z * z - 1) / (3 * sd)
        t = mp.findroot(f, (t0, t0 + mp.mpf(10)**-6), solver="secant", tol=mp.mpf(10)**-150,
                        maxsteps=200, verify=False)
        assert abs(f(t)) < mp.mpf(10)**-40 * max(1, abs(mp.log(p))), (a, p, t)
        return a + t * sd, sd


def main():
    rows = []
    for a in (1e10, 1e12, 1e14, 3336970637806247.5, 1e16, 1e20, 1e30, 1e100):
        for p in (0.9999973124706412, 0.6446481475460075, 0.5, 0.31515363548332015, 1e-10,
                  1e-100, 1e-300):
            x, sd = quantile(a, p)
            rows.append((a, p, x, sd))
    with open(os.path.join(OUT, "gamma_quantiles_narrow.csv"), "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(["shape", "p", "x", "x_sd", "source"])
        for r in rows:
            w.writerow([repr(float(v)) for v in r] + ["mpmath"])


if __name__ == "__main__":
    main()
