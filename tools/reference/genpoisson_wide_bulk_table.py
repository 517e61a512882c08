#!/usr/bin/env python3
"""Upper-tail quantiles of the generalized Poisson whose masses are too wide to walk (standard
deviations from 300 to 3e4), with p from 0.3 to 1 - 1e-9, and the log lower tails at a few
counts below the mode, written to numerics/discrete/testdata/genpoisson_wide_bulk.csv.

The tails are sums over every count from mean - 45 sd to mean + 135 sd (to 0 where that is
lower) of masses in Loader's form,
    ln P(X = x) = ln(theta/m) - ln sqrt(2 pi x) - stirlerr(x) + x (ln(1 + u) - u),
    m = theta + eta x, u = theta/x - (1 - eta),
in double precision (numpy; stirlerr from ln Gamma below 15 and its series above), whose
rounding stays near 1e-12 of a tail. The quantile is the least k with ln P(X > k) <= ln p;
rows keep only p farther than 1e-7 (in ln of the smaller tail) from both neighbouring tails, so that rounding
cannot move the answer. CI reads only the committed CSV; this script needs numpy and scipy.

    python3 tools/reference/genpoisson_wide_bulk_table.py
"""
import csv
import math
import os
import sys

import numpy as np
from scipy.special import gammaln

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata")
MARGIN = 1e-7


def stirlerr(x):
    out = np.empty_like(x)
    small = x < 15
    xs = x[small]
    out[small] = gammaln(xs + 1) - (xs + 0.5) * np.log(xs) + xs - 0.5 * math.log(2 * math.pi)
    xl = x[~small]
    b = 1 / (xl * xl)
    out[~small] = (1 / xl) * (1 / 12 - b * (1 / 360 - b * (1 / 1260 - b * (1 / 1680 - b / 1188))))
    return out


def log_mass(x, theta, eta):
    m = theta + eta * x
    u = theta / x - (1 - eta)
    return (math.log(theta) - np.log(m) - 0.5 * np.log(2 * math.pi * x) - stirlerr(x) +
            x * (np.log1p(u) - u))


def tails(theta, eta):
    mean = theta / (1 - eta)
    sd = math.sqrt(theta / (1 - eta) ** 3)
    lo = max(1, int(mean - 45 * sd))
    xs = np.arange(lo, int(mean + 135 * sd) + 10, dtype=float)
    lm = log_mass(xs, theta, eta)
    top = lm.max()
    e = np.exp(lm - top)
    cdf = np.cumsum(e)
    total = cdf[-1]
    return xs, np.log(cdf / total), np.log((total - cdf) / total)


def main():
    rows = []
    for theta in [1e5, 1e6, 2e6, 4e6, 1.5e7, 4e7]:
        for eta in [0.1, 0.3, 0.5, 0.7, 0.9]:
            xs, lcdf, lsf = tails(theta, eta)
            for p in [0.3, 0.51, 0.7, 0.9, 0.999, 1 - 1e-9]:
                if p <= 0.5:
                    lp = math.log(p)
                    i = int(np.argmax(lsf <= lp))
                    gaps = (lp - lsf[i], lsf[i - 1] - lp)
                else:
                    # P(X > k) <= p is P(X <= k) >= 1 - p, decided on the small lower tail.
                    lp = math.log1p(-p)
                    i = int(np.argmax(lcdf >= lp))
                    gaps = (lcdf[i] - lp, lp - lcdf[i - 1])
                if min(gaps) > MARGIN * abs(lp):
                    rows.append(("quantile", theta, eta, p, int(xs[i]), ""))
            mean = theta / (1 - eta)
            sd = math.sqrt(theta / (1 - eta) ** 3)
            for d in [1, 4, 9]:
                k = int(mean - d * sd)
                rows.append(("log_cdf", theta, eta, "", k, float(lcdf[int(k - xs[0])])))
    # Widths a two-sided walk crosses in thousands of passes (sd 300 to 3000), and a tail
    # near eta = 0 that the walk left off by 7e-5.
    cases = [(sd * sd * (1 - eta) ** 3, eta) for sd in [300.0, 1000.0, 3000.0]
             for eta in [1e-9, 0.2, 0.5, 0.8, 0.95]]
    cases.append((4842699.396270897, 6.492821032426882e-10))
    for theta, eta in cases:
        xs, lcdf, lsf = tails(theta, eta)
        for p in [2.6720045231631285e-05, 1e-3, 0.3, 0.5, 0.51, 0.7, 0.999, 1 - 1e-9]:
            if p <= 0.5:
                lp = math.log(p)
                i = int(np.argmax(lsf <= lp))
                gaps = (lp - lsf[i], lsf[i - 1] - lp)
            else:
                lp = math.log1p(-p)
                i = int(np.argmax(lcdf >= lp))
                gaps = (lcdf[i] - lp, lp - lcdf[i - 1])
            if min(gaps) > MARGIN * abs(lp):
                rows.append(("quantile", theta, eta, p, int(xs[i]), ""))
    path = os.path.join(OUT, "genpoisson_wide_bulk.csv")
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["kind", "theta", "eta", "p", "k", "log_cdf"])
        for r in rows:
            w.writerow(["%.17g" % v if isinstance(v, float) else str(v) for v in r])
    print("wrote", path, len(rows), "rows", file=sys.stderr)


if __name__ == "__main__":
    main()
