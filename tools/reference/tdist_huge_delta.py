#!/usr/bin/env python3
"""Upper-tail quantiles of the noncentral t at huge delta (1e5 to 1e12), df 1 to 1e3, p from
1e-12 to 1 - 1e-9, from the integral over the normal variable
    S(x) = int phi(z) P(chi2_df < df (z + delta)²/x²) dz
at 40 digits (tanh-sinh about the peak), solved by secant steps on ln S (on ln F where S is
near 1). The evaluator's answer is only the start. Run by hand:
    /usr/bin/python3 tools/reference/tdist_huge_delta.py build/release/bin/xmdcall
writes numerics/core/testdata/tdist_quantiles_huge_delta.csv."""
import csv
import os
import subprocess
import sys

import mpmath as mp

mp.mp.dps = 40
OUT = os.path.join(os.path.dirname(__file__), "..", "..", "numerics", "core", "testdata",
                   "tdist_quantiles_huge_delta.csv")


def log_tails(x, nu, d):
    if d < 0:  # the mirror: F(x; delta) = S(-x; -delta)
        lf, ls = log_tails(-x, nu, -d)
        return ls, lf
    X, NU, D = mp.mpf(x), mp.mpf(nu), mp.mpf(d)
    a = NU / 2

    def part(upper):
        def f(z):
            t = a * (z + D) ** 2 / X**2
            g = mp.gammainc(a, t, mp.inf, regularized=True) if upper else \
                mp.gammainc(a, 0, t, regularized=True)
            return mp.npdf(z) * g
        return mp.quad(f, [-40, -10, -3, 0, 3, 10, 40])

    return mp.log(part(True)), mp.log(part(False))  # (ln F, ln S)


def solve(nu, d, p, x0):
    lp = mp.log(mp.mpf(p))
    lq = mp.log1p(-mp.mpf(p))
    use_lower = p > 0.5

    def g(x):
        lf, ls = log_tails(x, nu, d)
        return (lf - lq) if use_lower else (ls - lp)

    x1 = mp.mpf(x0)
    x2 = x1 * (1 + mp.mpf(10) ** -6)
    g1, g2 = g(x1), g(x2)
    for _ in range(40):
        if g2 == g1:
            break
        x3 = x2 - g2 * (x2 - x1) / (g2 - g1)
        x1, g1 = x2, g2
        x2, g2 = x3, g(x3)
        if abs(x2 - x1) < mp.mpf(10) ** -22 * abs(x2):
            return x2
    raise RuntimeError("no convergence %r" % ((nu, d, p),))


def ours(xmdcall, nu, d, p):
    out = subprocess.run([xmdcall, 'SQUANTILE("T", %r, %r, %r)' % (p, nu, d)],
                         capture_output=True, text=True).stdout.split()
    return float(out[0])


def main():
    xmdcall = sys.argv[1]
    cases = [(6.0, 1833081669.0811441, 0.99999999767417724), (6.0, 1833081669.0811441, 0.5)]
    for d in (1e5, 1e6, 1e8, 1e10, 1e12, -1e7, -1e11):
        for nu in (1.0, 6.0, 1e3):
            for p in (1e-12, 0.01, 0.5, 0.99, 1 - 1e-9):
                cases.append((nu, d, p))
    # Resumable: rows already in the table are kept.
    rows = []
    done = set()
    if os.path.exists(OUT):
        with open(OUT) as f:
            for r in list(csv.reader(f))[1:]:
                rows.append(r)
                done.add((float(r[0]), float(r[1]), float(r[2])))
    for nu, d, p in cases:
        if (nu, d, p) in done:
            continue
        x = solve(nu, d, p, ours(xmdcall, nu, d, p))
        rows.append([repr(nu), repr(d), repr(p), "upper", mp.nstr(x, 17)])
        print(rows[-1], file=sys.stderr)
        with open(OUT, "w") as f:
            w = csv.writer(f, lineterminator="\n")
            w.writerow(["df", "nc", "p", "tail", "x"])
            w.writerows(rows)


if __name__ == "__main__":
    main()
