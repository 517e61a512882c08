#!/usr/bin/env python3
"""Reference NORMAL, GAUSSIAN and LOGNORMAL quantiles about p = 1/2, where the rational form of
the normal quantile cancels in r - sqrt(2 ln 2): upper-tail probabilities 1/2 +- a few ulps,
+- 10^-j and +- 2^-j out to 1/8 and beyond, at several locations and scales. The normal
quantile is -sqrt(2) erfinv(2p - 1) of the double p in mpmath at 40 digits; tol is two units
in the last place of the result's parts (and of the exponent's, for LOGNORMAL) within 2^-7 of
1/2, where the series takes over, and forty beyond, where the rational form keeps its bits and
its error of up to 35.

Writes tests/e2e/testdata/normal_center_quantiles.csv (function, keyword, args, kind, want,
tol), the columns of the continuous edge sweep's table.
Run by hand: python3 tools/reference/normal_center_quantiles.py
"""
import os

import mpmath as mp

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    out = os.path.join(HERE, "..", "..", "tests", "e2e", "testdata", "normal_center_quantiles.csv")
    ulp = 2.0 ** -53
    ps = set()
    for k in (1, 2, 3, 7):
        ps.add(0.5 + 2 * k * ulp)
        ps.add(0.5 - k * ulp)
    for j in range(1, 16):
        for sign in (1, -1):
            ps.add(0.5 + sign * 10.0 ** -j)
    for j in range(3, 12):
        for sign in (1, -1):
            ps.add(0.5 + sign * 2.0 ** -j * 0.999)
    ps.update((0.375, 0.625, 0.37, 0.63))  # beyond 1/8 of 1/2: the rational form, as before
    rows = []
    for p in sorted(ps):
        z = -mp.sqrt(2) * mp.erfinv(2 * mp.mpf(p) - 1)  # upper-tail quantile of N(0, 1)
        for keyword, loc, scale in (("NORMAL", 0.0, 1.0), ("GAUSSIAN", 10.0, 2.0),
                                    ("NORMAL", -3.0, 1e-3), ("LOGNORMAL", 0.0, 1.0),
                                    ("LOGNORMAL", 1.0, 0.5)):
            v = mp.mpf(loc) + mp.mpf(scale) * z
            parts = abs(mp.mpf(loc)) + abs(mp.mpf(scale) * z)
            ulps = 2 if abs(2 * p - 1) < 2.0 ** -6 else 40
            if keyword == "LOGNORMAL":
                want = mp.exp(v)
                tol = ulps * 2.0 ** -52 * want * (1 + parts)
            else:
                want = v
                tol = ulps * 2.0 ** -52 * parts
            rows.append("SQUANTILE,%s,%r %r %r,value,%s,%s" % (
                keyword, p, loc, scale, mp.nstr(want, 20), mp.nstr(tol, 3)))
    with open(out, "w") as f:
        f.write("function,keyword,args,kind,want,tol\n")
        for r in rows:
            f.write(r + "\n")
    print(len(rows), "rows")


if __name__ == "__main__":
    main()
