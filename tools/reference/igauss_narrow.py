#!/usr/bin/env python3
"""Upper quantiles of the inverse Gaussian with mean 1 and shapes from 1e10 to 1e300, where the
law is narrower than 1e-5 of its mean (numerics/core/testdata/igauss_quantiles_narrow.csv).

mpmath at 60 digits beyond those of lambda: the root in t = (x - 1) sqrt(lambda) of ln S = ln p, with
    S(x) = Q(v) - e^(-v²/2)·(Q(w) e^(w²/2)),  v = (x - 1) r, w = (x + 1) r, r = sqrt(lambda/x),
(the e^(2 lambda) term by e^(2 lambda) phi(w) = phi(v)), from the normal point with its skew
term. x_scale is the tolerance the solver leaves on x: 2e-7 of max(1, |t|) standard deviations
(1/sqrt(lambda)).

    python3 tools/reference/igauss_narrow.py
"""
import csv
import os

import mpmath as mp

OUT = os.path.join(os.path.dirname(__file__), "..", "..", "numerics", "core", "testdata")


def quantile(lam, p):
    with mp.workdps(60 + int(mp.log10(lam))):  # x - 1 keeps 60 digits
        phi = mp.mpf(lam)
        sq = mp.sqrt(phi)
        Q = lambda z: mp.erfc(z / mp.sqrt(2)) / 2

        def f(t):
            y = 1 + t / sq
            r = mp.sqrt(phi / y)
            v, w = (y - 1) * r, (y + 1) * r
            return mp.log(Q(v) - mp.exp(-v * v / 2) * (Q(w) * mp.exp(w * w / 2))) - mp.log(p)

        with mp.workdps(700):  # 1 - 2p keeps its digits down to p = 1e-300
            z = +(mp.sqrt(2) * mp.erfinv(1 - 2 * mp.mpf(p)))
        t0 = z + z * z / (2 * sq)
        t = mp.findroot(f, (t0, t0 + mp.mpf(10)**-6), solver="secant", tol=mp.mpf(10)**-150, maxsteps=200, verify=False)
        assert abs(f(t)) < mp.mpf(10)**-40 * max(1, abs(mp.log(p))), (lam, p, t, f(t), t0)
        return 1 + t / sq, t, 1 / sq


def main():
    rows = []
    for lam in (1e10, 1e12, 1e14, 1e16, 1e18, 1e20, 1e22, 1e30, 1e100, 1e300):
        for p in (0.9932331127575772, 1 - 1e-9, 0.5, 0.3, 1e-10, 1e-100, 1e-300):
            x, t, sd = quantile(lam, p)
            scale = 2e-7 * max(1, abs(t)) * sd
            rows.append((lam, p, x, scale))
    with open(os.path.join(OUT, "igauss_quantiles_narrow.csv"), "w", newline="") as fh:
        w = csv.writer(fh, lineterminator="\n")
        w.writerow(["lambda", "p", "x", "x_scale", "source"])
        for r in rows:
            w.writerow([repr(float(v)) for v in r] + ["mpmath"])


if __name__ == "__main__":
    main()
