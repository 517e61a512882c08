#!/usr/bin/python3
"""Reference log masses of the Conway-Maxwell-Poisson distribution over rate 1e-3 to 1e6 and
dispersion 0.05 to 10, at the mode and in both tails, for the density wherever its ln Z comes
from: the sum of the masses, the stored expansion (whose dropped term, (nu^2 - 1)/(24 nu
lambda^(1/nu)), was 6e-4 at rate 10, dispersion 0.5) or the sum about the mode that mends it.

ln Z in mpmath (40 digits) by direct summation of lambda^j/(j!)^nu over the terms within 120
nats of the largest, each from the last by the ratio lambda/(j + 1)^nu (region "sum"); where
h = nu lambda^(1/nu) > 1e8 and such a sum is out of reach, by the expansion with its first two
correction terms, 1 + (nu^2 - 1)/(24 h) + (nu^2 - 1)(nu^2 + 23)/(1152 h^2), whose next term is
below 1e-25 (region "expansion"). Points 0, the mode and the mode -8, -3, 3, 8 and 30
standard deviations, where they are counts below 2^53 (exact doubles).

Columns: region, rate, disp, k, log_pmf.

Run by hand:  /usr/bin/python3 tools/reference/conmaxpoi_density_table.py
Writes numerics/discrete/testdata/conmaxpoi_density.csv.
"""
import csv
import os

import mpmath as mp

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata", "conmaxpoi_density.csv")
RATES = ["0.001", "0.1", "1", "5", "10", "100", "1000", "10000", "1000000"]
DISPS = ["0.05", "0.1", "0.25", "0.5", "0.9", "1", "1.5", "2", "5", "10"]
MAX_SD = 3e4


def log_z_sum(lam, nu):
    L = mp.log(lam)
    m = int(mp.floor(lam ** (1 / nu))) if lam > 1 else 0
    top = m * L - nu * mp.loggamma(m + 1)
    s = mp.mpf(0)
    j, v = m, top
    while True:
        s += mp.exp(v - top)
        if j == 0:
            break
        v -= L - nu * mp.log(j)
        j -= 1
        if v < top - 120:
            break
    j, v = m, top
    while True:
        v += L - nu * mp.log(j + 1)
        j += 1
        s += mp.exp(v - top)
        if v < top - 120:
            break
    return top + mp.log(s)


def log_z_expansion(lam, nu):
    L = mp.log(lam)
    h = nu * mp.exp(L / nu)
    c1 = (nu ** 2 - 1) / 24
    c2 = (nu ** 2 - 1) * (nu ** 2 + 23) / 1152
    return (h - (nu - 1) / (2 * nu) * L - (nu - 1) / 2 * mp.log(2 * mp.pi) - mp.log(nu) / 2
            + mp.log(1 + c1 / h + c2 / h ** 2))


def main():
    rows = []
    for rs in RATES:
        for ns in DISPS:
            lam, nu = mp.mpf(float(rs)), mp.mpf(float(ns))
            d = mp.exp(mp.log(lam) / nu)
            sd = mp.sqrt(max(d, 1) / nu)
            if sd <= MAX_SD:
                region, lz = "sum", log_z_sum(lam, nu)
            elif nu * d > 1e8:
                region, lz = "expansion", log_z_expansion(lam, nu)
            else:
                continue
            mode = mp.floor(d)
            ks = {mp.mpf(0)}
            for f in (-8, -3, 0, 3, 8, 30):
                k = mp.floor(mode + f * sd)
                if k >= 0 and k < mp.mpf(2) ** 53:
                    ks.add(k)
            for k in sorted(ks):
                lp = k * mp.log(lam) - nu * mp.loggamma(k + 1) - lz
                rows.append([region, rs, ns, mp.nstr(k, 17, min_fixed=-1, max_fixed=20),
                             mp.nstr(lp, 17)])
    with open(OUT, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["region", "rate", "disp", "k", "log_pmf"])
        w.writerows(rows)
    print(len(rows), "rows")


if __name__ == "__main__":
    main()
