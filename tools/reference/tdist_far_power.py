#!/usr/bin/env python3
"""Far upper tails and quantiles of the noncentral t above a huge delta (1e6 to 1e15), where the
chi-square point of the integral over the normal variable underflows:
    S(x) = int phi(z) P(df/2, df (z + delta)²/(2 x²)) dz,
P the regularized lower incomplete gamma, at 50 digits (Gauss-Legendre about z = 0 with
mpmath's own gammainc), solved for x by secant steps on ln S in ln x; and, for the mirror of
upper-tail probabilities within 2^-52 of 1, lower tails F(x) = int g(v) Phi(x sqrt(v/df) -
delta) dv over the chi-square density g (in ln v). The evaluator's answer is only the start. Run by hand:
    /usr/bin/python3 tools/reference/tdist_far_power.py build/release/bin/xmdcall
writes numerics/core/testdata/tdist_tails_far_power.csv and tdist_quantiles_far_power.csv."""
import csv
import os
import subprocess
import sys

import mpmath as mp

mp.mp.dps = 50
DIR = os.path.join(os.path.dirname(__file__), "..", "..", "numerics", "core", "testdata")


def log_upper_far(x, nu, d):
    X, NU, D = mp.mpf(x), mp.mpf(nu), mp.mpf(d)
    a = NU / 2

    # Scaled by its value at z = 0: quad's error test is absolute.
    scale = mp.gammainc(a, 0, a * (D / X) ** 2, regularized=True)

    def f(z):
        return mp.npdf(z) * mp.gammainc(a, 0, a * ((z + D) / X) ** 2, regularized=True) / scale

    return mp.log(mp.quad(f, mp.linspace(-40, 40, 81))) + mp.log(scale)


def log_lower_chi(x, nu, d, scale):
    X, NU, D = mp.mpf(x), mp.mpf(nu), mp.mpf(d)
    h = NU / 2

    # In t = ln v, divided by scale, the size of the tail (quad's error test is absolute), with
    # points from where x² v/df is far below 1 (far out on the other side the tail comes from
    # there) to beyond the bulk.
    def g(t):
        v = mp.exp(t)
        return mp.exp(h * t - v / 2 - h * mp.log(2) - mp.loggamma(h)) * \
            mp.ncdf(X * mp.sqrt(v / NU) - D) / scale

    lo = int(mp.floor(mp.log(NU) - 2 * mp.log(abs(X)) if abs(X) > 1 else mp.log(NU))) - 30
    hi = int(mp.ceil(mp.log(NU))) + 2
    pts = [-mp.inf] + list(range(lo, hi + 1, 2)) + [mp.log(8 * NU + 800)]  # e^(-v/2) beyond
    return mp.log(mp.quad(g, pts)) + mp.log(scale)


def solve_ln(fun, target, x0):
    """x > 0 (or x < 0 with the sign kept) where fun(x) = target, by secant steps in ln |x|."""
    sign = 1 if x0 > 0 else -1
    l1 = mp.log(abs(mp.mpf(x0)))
    l2 = l1 + mp.mpf(10) ** -6
    g1, g2 = fun(sign * mp.exp(l1)) - target, fun(sign * mp.exp(l2)) - target
    for _ in range(40):
        if g2 == g1:
            break
        l3 = l2 - g2 * (l2 - l1) / (g2 - g1)
        l1, g1 = l2, g2
        l2, g2 = l3, fun(sign * mp.exp(l3)) - target
        if abs(l2 - l1) < mp.mpf(10) ** -25:
            return sign * mp.exp(l2)
    raise RuntimeError("no convergence")


def ours(xmdcall, p, nu, d):
    out = subprocess.run([xmdcall, 'SQUANTILE("T", %r, %r, %r)' % (p, nu, d)],
                         capture_output=True, text=True).stdout.split()
    return float("nan") if out[0] == "." else float(out[0])


def write(name, header, rows):
    with open(os.path.join(DIR, name), "w") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        w.writerows(rows)


def main():
    xmdcall = sys.argv[1]
    # Tails: the points the quantile solver visits on the failing calls and around them.
    tails = []
    for nu, d, x in [(1.235, 8.07e11, 3.1851236906216216e163), (1.0, 3.79e10, 3.149981755669492e279),
                     (0.5, 1e8, 1e200), (2.0, 1e15, 1e200), (10.0, 1e9, 1e100),
                     (1000.0, 1e12, 1e40), (30.0, 1e14, 1e60), (0.7, 1e6, 1e300)]:
        ls = log_upper_far(x, nu, d)
        tails.append([repr(nu), repr(d), repr(x), mp.nstr(ls, 17)])
        print(tails[-1], file=sys.stderr)
    write("tdist_tails_far_power.csv", ["df", "nc", "x", "log_upper"], tails)
    # Quantiles: the failing calls, then a grid over p 1e-300 to 1e-50, df 0.5 to 1e3,
    # delta 1e8 to 1e15 where the quantile is a double.
    quantiles = []
    cases = [(4.98e-188, 1.235, 8.07e11), (9.6e-270, 1.0, 3.79e10)]
    for p in (1e-300, 1e-200, 1e-120, 1e-50):
        for nu in (0.5, 1.0, 2.0, 5.0, 30.0, 1000.0):
            for d in (1e8, 1e11, 1e15):
                cases.append((p, nu, d))
    for p, nu, d in cases:
        x0 = ours(xmdcall, p, nu, d)
        if x0 != x0:
            continue  # beyond the largest double (checked by the test on its own)
        x = solve_ln(lambda t: log_upper_far(t, nu, d), mp.log(mp.mpf(p)), x0)
        quantiles.append([repr(p), repr(nu), repr(d), mp.nstr(x, 17)])
        print(quantiles[-1], file=sys.stderr)
    # Upper-tail probabilities within 2^-52 of 1 (by the kernel only: the handler caps p), from
    # the lower tail F(x) = 1 - p.
    mirror = []
    for p in (1 - 2.0**-52, 1 - 2.0**-53):
        for nu, d, x0 in [(100.0, 0.5, -9.0), (5.0, 10.0, 1.2), (0.7, -3.0, -4e22)]:
            x = solve_ln(lambda t: log_lower_chi(t, nu, d, 1 - mp.mpf(p)), mp.log(1 - mp.mpf(p)),
                         x0)
            mirror.append([repr(p), repr(nu), repr(d), mp.nstr(x, 17)])
            print(mirror[-1], file=sys.stderr)
    write("tdist_quantiles_far_power.csv", ["p", "df", "nc", "x"], quantiles + mirror)


if __name__ == "__main__":
    main()
