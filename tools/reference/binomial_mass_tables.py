#!/usr/bin/env python3
"""Log masses of the binomial and negative binomial at large counts, written to
numerics/discrete/testdata/binomial_log_mass_large_counts.csv, and of the hypergeometric
(central and with odds) where the sample or the marked count is within a few of the whole
population, to numerics/discrete/testdata/hyper_log_mass_near_full.csv.

Where the counts reach 1e3 to 2^31 - 1 the log binomial coefficient and the two log powers are
each of the size of n ln n while the log mass is of the size of ln n: the rows cover the bulk
(the mean and a few standard deviations about it), the far tails (tens of deviations) and the
ends of the support, for success probabilities from 1e-300 to 1 - 1e-16. Values from ln Gamma
in mpmath at 50 digits:
    binomial           ln C(n, k) + k ln t + (n - k) ln(1 - t)
    negative binomial  ln Gamma(r + k) - ln Gamma(k + 1) - ln Gamma(r) + r ln t + k ln(1 - t)
(failures before the r-th success; rows keep 1 + k + r within 2^31 - 1, the handler's limit).
The hypergeometric support then has at most a few dozen points, and the masses come from exact
sums over it: C(R, k) C(N - R, n - k) omega^k over their total.
CI reads only the committed CSV files; this script needs python3-mpmath.

    python3 tools/reference/binomial_mass_tables.py
"""
import csv
import math
import os
import sys

import mpmath as mp

mp.mp.dps = 50
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata")
COUNT_MAX = 2147483647

THETAS = [1e-300, 1e-10, 1e-3, 0.05, 0.3, 0.5, 0.7, 0.95, 1 - 1e-3, 1 - 1e-7, 1 - 2 ** -53]
SIZES = [1000, 4321, 100000, 3000017, 123456789, 2068293861, COUNT_MAX]
DEVIATIONS = [0, 1, -3, 10, -30]


def g17(v):
    return "%.17g" % v if isinstance(v, float) else str(v)


def binomial(k, t, n):
    k, t, n = mp.mpf(k), mp.mpf(t), mp.mpf(n)
    return (mp.loggamma(n + 1) - mp.loggamma(k + 1) - mp.loggamma(n - k + 1) + k * mp.log(t) +
            (n - k) * mp.log1p(-t))


def negbinomial(k, t, r):
    k, t, r = mp.mpf(k), mp.mpf(t), mp.mpf(r)
    return (mp.loggamma(r + k) - mp.loggamma(k + 1) - mp.loggamma(r) + r * mp.log(t) +
            k * mp.log1p(-t))


def binomial_rows():
    rows = []
    for n in SIZES:
        for t in THETAS:
            mean = n * t
            sd = math.sqrt(n * t * (1 - t))
            ks = {0, 1, n - 1, n}
            for d in DEVIATIONS:
                ks.add(round(mean + d * max(sd, 1.0)))
            for k in sorted(ks):
                if 0 <= k <= n:
                    rows.append(("BINOMIAL", k, t, n, float(binomial(k, t, n))))
    # From the sweep that found the cancellation: off by 2.2e-7 of the log mass before.
    for k, t, n in [(768563000, 0.3716271957108227, 2068293861),
                    (1131369562, 0.6050509608916095, 1869848872),
                    (1580102585, 0.9999998868177863, 1580102780)]:
        rows.append(("BINOMIAL", k, t, n, float(binomial(k, t, n))))
    return rows


def negbinomial_rows():
    rows = []
    for r in [0.5, 7.25, 1000.0, 123456.5, 3.5e6, 2.5e8, 1.2e9]:
        for t in THETAS[1:]:
            mean = r * (1 - t) / t
            sd = math.sqrt(r * (1 - t)) / t
            ks = {1, 2}
            for d in DEVIATIONS:
                if mean + d * sd < 1e12:
                    ks.add(round(mean + d * max(sd, 1.0)))
            for k in sorted(ks):
                if k >= 1 and 1 + k + r <= COUNT_MAX:
                    rows.append(("NEGBINOMIAL", k, t, r, float(negbinomial(k, t, r))))
    for k, t, r in [(865218181, 0.35158283481402297, 469115246.89364916),
                    (307370094, 0.4360978853405416, 237704053.54239327)]:
        rows.append(("NEGBINOMIAL", k, t, r, float(negbinomial(k, t, r))))
    return rows


def log_choose(n, k):
    return mp.loggamma(n + 1) - mp.loggamma(k + 1) - mp.loggamma(n - k + 1)


def hyper_rows():
    rows = []
    for pop in [1000, 100003, 717194317, COUNT_MAX]:
        for gap in [0, 1, 2, 5, 40]:
            for other in [7, pop // 3, pop // 2 + 1, pop - 1]:
                for sample, marked in [(pop - gap, other), (other, pop - gap)]:
                    lo, hi = max(0, sample + marked - pop), min(marked, sample)
                    if hi - lo > 60:
                        continue
                    for odds in [1.0, 1e-8, 0.5, 30.0]:
                        w = [log_choose(marked, j) + log_choose(pop - marked, sample - j) +
                             j * mp.log(odds) for j in range(lo, hi + 1)]
                        total = mp.log(mp.fsum(mp.exp(v - w[0]) for v in w)) + w[0]
                        for k in sorted({lo, lo + 1, (lo + hi) // 2, hi - 1, hi}):
                            if lo <= k <= hi:
                                rows.append((pop, marked, sample, odds, k,
                                             float(w[k - lo] - total)))
    return rows


def write(name, header, rows):
    path = os.path.join(OUT, name)
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        for r in rows:
            w.writerow([g17(v) for v in r])
    print("wrote", path, len(rows), "rows", file=sys.stderr)


def main():
    write("binomial_log_mass_large_counts.csv", ["family", "k", "theta", "n", "log_pmf"],
          binomial_rows() + negbinomial_rows())
    write("hyper_log_mass_near_full.csv", ["pop", "marked", "sample", "odds", "k", "log_pmf"],
          hyper_rows())


if __name__ == "__main__":
    main()
