#!/usr/bin/python3
"""Reference upper-tail quantiles and log masses of the Conway-Maxwell-Poisson distribution
where nearly all the mass sits on one or two counts (dispersion 20 to 1e6, lambda^(1/nu) below
3: a sum holding all but e^-68 of the mass), and at rates below 2e-292, where ln(lambda) is
not ln(lambda + 2.2e-308).

Masses in mpmath (50 digits): ln Z by direct summation of lambda^j/(j!)^nu until a term falls
below 1e-400 of the largest. Quantiles: the least k with P(X > k) <= p, at p on each jump
P(X > k) (k = 0, 1, 2, where it is above 1e-320) and a relative 1e-6 either side of it, and at
fixed p from 1e-300 to 1 - 1e-12. margin = |ln P(X > q - 1) - ln p| / |ln p| (inf at q = 0): a
row with margin at rounding level accepts q - 1 as well; margin_up = |ln p - ln P(X > q)| / |ln p|
(inf where P(X > q) = 0): a row on the jump itself accepts q + 1.

Columns: kind (quantile or mass), rate, disp, x (p or the count), value (the quantile or
ln P(X = x)), margin, margin_up.

Run by hand:  /usr/bin/python3 tools/reference/conmaxpoi_concentrated_table.py
Writes numerics/discrete/testdata/conmaxpoi_concentrated.csv.
"""
import csv
import os

import mpmath as mp

mp.mp.dps = 50
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata",
                   "conmaxpoi_concentrated.csv")
RATES = [1e-300, 1e-295, 3e-293, 1e-200, 1e-5, 0.5, 1.0, 3.0, 100.0, 1e4]
DISPS = [20.0, 30.0, 50.0, 60.0, 100.0, 1e3, 1e6]
FIXED_P = [1e-300, 1e-30, 1e-8, 0.01, 0.3, 0.5, 0.7, 0.99, 1 - 1e-8, 1 - 1e-12]


def masses(rate, disp):
    lam, nu = mp.mpf(rate), mp.mpf(disp)
    lt = lambda j: j * mp.log(lam) - nu * mp.loggamma(j + 1)
    mode = int(mp.floor(lam ** (1 / nu)))
    top = lt(mode)
    terms = {}
    j = mode
    while j >= 0:
        terms[j] = mp.exp(lt(j) - top)
        j -= 1
    j = mode + 1
    while True:
        terms[j] = mp.exp(lt(j) - top)
        if terms[j] < mp.mpf(10) ** -400:
            break
        j += 1
    z = mp.fsum(terms.values())
    return {k: v / z for k, v in terms.items()}


def main():
    rows = []
    for rate in RATES:
        for disp in DISPS:
            P = masses(rate, disp)
            ks = sorted(P)
            tail = {}
            acc = mp.mpf(0)
            for k in reversed(ks):
                tail[k] = acc
                acc += P[k]
            for k in [0, 1, 2, 3]:
                if k in P and P[k] > mp.mpf(10) ** -300:
                    rows.append(["mass", rate, disp, k, float(mp.log(P[k])), "", ""])
            ps = list(FIXED_P)
            for k in [0, 1, 2]:
                s = tail.get(k, mp.mpf(0))
                if s > mp.mpf("1e-320") and s < 1:
                    for f in [mp.mpf(1), 1 - mp.mpf("1e-6"), 1 + mp.mpf("1e-6")]:
                        p = float(s * f)
                        if 0 < p < 1:
                            ps.append(p)
            for p in sorted(set(ps)):
                pm = mp.mpf(p)
                q = next(k for k in ks if tail[k] <= pm)
                if q == 0:
                    margin = "inf"
                else:
                    margin = repr(float(abs(mp.log(tail[q - 1]) - mp.log(pm)) / abs(mp.log(pm))))
                if tail[q] == 0:
                    margin_up = "inf"
                else:
                    margin_up = repr(float(abs(mp.log(pm) - mp.log(tail[q])) / abs(mp.log(pm))))
                rows.append(["quantile", rate, disp, repr(p), q, margin, margin_up])
    with open(OUT, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(["kind", "rate", "disp", "x", "value", "margin", "margin_up"])
        for r in rows:
            w.writerow([r[0], repr(r[1]), repr(r[2]), r[3] if isinstance(r[3], str) else repr(r[3]),
                        repr(r[4]), r[5], r[6]])
    print(len(rows), "rows")


if __name__ == "__main__":
    main()
