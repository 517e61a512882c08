#!/usr/bin/python3
"""Reference tables for the faults of the edge sweep over the central continuous keywords,
each case with its neighbourhood:

- gamma and central chi-square upper-tail quantiles where the quantile solver stops short of
  its tolerance (tiny shapes, far tails): numerics/core/testdata/gamma_quantiles_settled.csv
  and chisq_central_quantiles_settled.csv, roots of ln Q(a, x) = ln p by mpmath at 60 digits;
- inverse Gaussian upper-tail quantiles (unit mean) where the solver stops short of its
  tolerance of 1e-7: numerics/core/testdata/igauss_quantiles_settled.csv, roots of
  ln S(x) = ln p by mpmath with the digits the difference of the two terms of S needs;
- density and quantile edges of the closed forms and of the gamma and beta log densities:
  tests/e2e/testdata/edge_sweep_faults.csv (CAUCHY quantiles near the median, PARETO log
  densities just above the scale at large shapes, WEIBULL where x/scale leaves the doubles,
  BETA at subnormal points and just below 1, PDF where the log density lies below the doubles, GAMMA, CHISQUARE
  and BETA quantiles below the normal doubles), mpmath at 60 digits from the closed formulas.

Run by hand: /usr/bin/python3 tools/reference/edge_sweep_tables.py
"""
import csv
import os
import sys

import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
CORE = os.path.join(HERE, "..", "..", "numerics", "core", "testdata")
E2E = os.path.join(HERE, "..", "..", "tests", "e2e", "testdata")
mp.mp.dps = 60


def g17(v):
    return "%.17g" % v if isinstance(v, float) else str(v)


def write(folder, name, header, rows):
    path = os.path.join(folder, name)
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        for r in rows:
            w.writerow([g17(v) for v in r])
    print("wrote", path, len(rows), "rows", file=sys.stderr)


# ---------------------------------------------------------------- gamma quantiles

def log_q(a, x):
    """ln Q(a, x) at 60 digits: 1 - P from its series below 1 (where Q is not tiny), the
    upper incomplete gamma above."""
    a, x = mp.mpf(a), mp.mpf(x)
    if x < 1:
        with mp.workdps(120):
            p = mp.exp(a * mp.log(x) - x - mp.loggamma(a + 1)) * mp.hyp1f1(1, a + 1, x)
            return mp.log(1 - p)
    return mp.log(mp.gammainc(a, x, mp.inf, regularized=True))


def gamma_upper_quantile(a, p):
    """x with Q(a, x) = p, by the Illinois method on ln Q - ln p in ln x between e^-1000 and
    far beyond the mean; None below e^-1000 (beyond the doubles)."""
    a, lp = mp.mpf(a), mp.log(mp.mpf(p))
    f = lambda u: log_q(a, mp.exp(u)) - lp
    lo, hi = mp.mpf(-1000), mp.log(a + 2000)
    if f(lo) < 0:
        return None
    u = mp.findroot(f, (lo, hi), solver="illinois", tol=mp.mpf(10) ** -45, maxsteps=2000)
    return mp.exp(u)


def gamma_rows():
    rows = []
    # shapes from 1e-10 to 3, p from the far upper to the far lower tail: the tiny shapes and
    # the tails near 1 are where the solver stopped short (up to 1.5e-5 of x at 1e-10)
    for a in [1e-10, 3e-9, 1e-6, 1e-3, 0.01, 0.1, 0.5, 1.5, 3.0]:
        for p in [1e-300, 1e-30, 1e-8, 1e-6, 1e-3, 0.05, 0.3, 0.5, 0.7, 0.999, 0.999999,
                  0.999999999]:
            x = gamma_upper_quantile(a, p)
            if x is None or x < mp.mpf("1e-300"):
                continue
            rows.append([a, p, float(x)])
    write(CORE, "gamma_quantiles_settled.csv", ["shape", "p", "x"], rows)
    rows = []
    for df in [1e-3, 0.5, 1.0, 2.0, 3.0, 10.0]:
        for p in [1e-300, 1e-8, 1e-3, 0.05, 0.5, 0.95, 0.999, 0.999999, 0.999999999]:
            x = gamma_upper_quantile(mp.mpf(df) / 2, p)
            if x is None or x < mp.mpf("1e-300"):
                continue
            x = 2 * x
            rows.append([df, p, float(x)])
    write(CORE, "chisq_central_quantiles_settled.csv", ["df", "p", "x"], rows)


# ---------------------------------------------------------------- inverse Gaussian quantiles

def igauss_log_s(lam, x):
    """ln S(x) of the unit-mean law of shape lam: Phi(-(x - 1) r) - e^(2 lam) Phi(-(x + 1) r),
    r = sqrt(lam/x); the terms agree to some ln(x)/ln 10 digits for a small shape."""
    lam, x = mp.mpf(lam), mp.mpf(x)
    with mp.workdps(80 + int(max(0, mp.log10(x)) + max(0, -mp.log10(lam)))):
        r = mp.sqrt(lam / x)
        s = mp.erfc((x - 1) * r / mp.sqrt(2)) / 2 - \
            mp.exp(2 * lam) * mp.erfc((x + 1) * r / mp.sqrt(2)) / 2
        return mp.log(s)


def igauss_rows():
    rows = []
    # small shapes over the tails, and shapes just below the narrow law's 1e10 about the
    # median, where the solver stopped up to 7 standard deviations short (2e-4 of x at 1.1e9)
    grid = [(lam, p) for lam in [1e-6, 1e-4, 1e-3, 0.01, 0.5, 10.0, 1e3, 1e6]
            for p in [1e-300, 1e-30, 1e-8, 1e-3, 0.05, 0.5, 0.95, 0.999999]]
    grid += [(lam, p) for lam in [1e8, 1e9, 1118008106.7620525, 5e9]
             for p in [1e-3, 0.3, 0.5, 0.5052414936705482, 0.7, 0.999]]
    for lam, p in grid:
        if True:
            lp = mp.log(mp.mpf(p))
            f = lambda u: igauss_log_s(lam, mp.exp(u)) - lp
            # S falls in x: step out from the mean by e^2 until the root is bracketed
            lo = hi = mp.mpf(0)
            if f(lo) > 0:
                while f(hi) > 0:
                    lo, hi = hi, hi + 2
            else:
                while f(lo) < 0:
                    lo, hi = lo - 2, lo
            u = mp.findroot(f, (lo, hi), solver="illinois", tol=mp.mpf(10) ** -40, maxsteps=4000)
            rows.append([lam, p, float(mp.exp(u))])
    write(CORE, "igauss_quantiles_settled.csv", ["lambda", "p", "x"], rows)


# ---------------------------------------------------------------- closed forms and densities

def edge_rows():
    rows = []  # function, keyword, a1..a5, kind (value, zero, fail), want

    def add(fn, kw, args, kind, want=0.0):
        args = [float(a) for a in args] + [""] * (5 - len(args))
        rows.append([fn, kw] + args + [kind, float(want)])

    # CAUCHY near the median: the cotangent near its zero carries the rounding of pi·p
    for loc, scale in [(0.0, 1.0), (-3.0, 1e300), (5.0, 1e-10)]:
        for d in [0.0, 1e-16, 1e-13, 1e-10, 1e-5, 0.01, 0.015625, 0.02, -1e-10, -0.01,
                  -0.015625]:
            p = mp.mpf(0.5 + d)
            v = loc + mp.mpf(scale) / mp.tan(mp.pi * p) if p != 0.5 else mp.mpf(loc)
            add("SQUANTILE", "CAUCHY", [float(p), loc, scale], "value", v)
    # PARETO just above the scale at large shapes: a ln(k/x) carries the rounding of k/x
    for a in [1e3, 1e4, 1e6, 1e10]:
        for k in [1e-10, 1.0, 1e300]:
            for r in [1 + 2 ** -52, 1 + 3e-16, 1 + 1e-12, 1 + 1e-8, 1.001, 1.06, 1.0625, 1.07, 2.0]:
                x = float(mp.mpf(k) * r)
                if x < k:
                    continue
                X, A, K = mp.mpf(x), mp.mpf(a), mp.mpf(k)
                v = mp.log(A) + A * mp.log(K / X) - mp.log(X)
                add("LOGPDF", "PARETO", [x, a, k], "value", v)
                pv = mp.exp(v)
                if v > mp.mpf(-708.3964185) and v < mp.mpf(709.78):
                    add("PDF", "PARETO", [x, a, k], "value", pv)
    # WEIBULL where x/scale overflows the doubles (the log density stays finite while
    # (x/scale)^c does), or where that power overflows too
    for x, c, lam in [(1e300, 1e-10, 1e-10), (1e300, 1e-3, 1e-10), (1e300, 0.01, 1e-10),
                      (1e308, 1e-10, 1e-11 * 1.0000001), (1.7e308, 0.001, 1e-5),
                      (1e300, 0.5, 1e-10)]:
        X, C, L = mp.mpf(x), mp.mpf(c), mp.mpf(lam)
        y = X / L
        v = mp.log(C / L) + (C - 1) * mp.log(y) - y ** C
        add("LOGPDF", "WEIBULL", [x, c, lam], "value", v)
        add("PDF", "WEIBULL", [x, c, lam], "value" if v > -708.3964185 else "zero", mp.exp(v))
    for x, c, lam in [(1e300, 1.0, 1e-10), (1e300, 2.0, 1e-10),
                      (2.0, 1e10, 1.0), (1e160, 2.0, 1.0), (1e300, 2.0, 1.0)]:
        add("LOGPDF", "WEIBULL", [x, c, lam], "fail")
        add("PDF", "WEIBULL", [x, c, lam], "zero")
    # PDF where the log density lies below the doubles: 0, LOGPDF refuses the log
    for kw, args in [("NORMAL", [-1e308]), ("NORMAL", [1e160, 0, 1]), ("GAUSSIAN", [1e300, 10, 2]),
                     ("LOGISTIC", [-1e308, -3, 1e-10]), ("LAPLACE", [-1e308, -2, 1e-10]),
                     ("EXPONENTIAL", [1e300, 1e-10]), ("GAMMA", [1e300, 2, 1e-10]),
                     ("GAMMA", [1e300, 0.5, 1e-10]), ("IGAUSSIAN", [1.5e-323, 1e-10]),
                     ("IGAUSSIAN", [1e-310, 1.0]), ("WALD", [1e300, 10.0, 1e-10])]:
        add("LOGPDF", kw, args, "fail")
        add("PDF", kw, args, "zero")
    # BETA at subnormal points: the point's own digits, or its log apart from the width's
    for x, a, b, l, u in [(5e-324, 0.5, 3.0, 0.0, 1.0), (1e-310, 2.0, 3.0, 0.0, 1.0),
                          (1e-310, 1e-8, 0.5, 0.0, 1.0), (2e-308, 0.01, 1e5, 0.0, 1.0),
                          (1e-310, 2.0, 3.0, 0.0, 1e10), (1e-300, 0.5, 0.5, 0.0, 1e100),
                          (3e-300, 2.0, 5.0, 1e-300, 1e10), (2.2250738585072014e-308, 300.0, 0.5, 0.0, 1.0)]:
        X, A, B, Lo, U = map(mp.mpf, (x, a, b, l, u))
        y = (X - Lo) / (U - Lo)
        v = (A - 1) * mp.log(y) + (B - 1) * mp.log1p(-y) - mp.log(mp.beta(A, B)) - mp.log(U - Lo)
        add("LOGPDF", "BETA", [x, a, b, l, u], "value", v)
        if v < -708.3964185:
            add("PDF", "BETA", [x, a, b, l, u], "zero")
        elif v < 709.78:
            add("PDF", "BETA", [x, a, b, l, u], "value", mp.exp(v))
    # BETA just below the upper end: 1 - 2^-53 is taken where it lies (the end itself stays
    # lowered to 1 - 2^-52, a finite value by convention)
    for a, b in [(2.0, 0.5), (2.0, 1e-8), (0.5, 3.0), (3.0, 1.0), (1e5, 0.9)]:
        A, B = mp.mpf(a), mp.mpf(b)
        for x, end in [(0.99999999999999989, False), (0.9999999999999998, False), (1.0, True)]:
            X = mp.mpf(0.9999999999999998) if end else mp.mpf(x)
            v = (A - 1) * mp.log(X) + (B - 1) * mp.log1p(-X) - mp.log(mp.beta(A, B))
            add("LOGPDF", "BETA", [x, a, b], "value", v)

    # Quantiles below the normal doubles (GAMMA, CHISQUARE) or below the beta iteration's range
    # of 2.2e-293: the lower tail's leading term x^a/Gamma(a + 1) or x^a/(a B(a, b)), exact
    # there; the tolerance is the conditioning in ln x (the rounding of ln x, some 1e-16 of
    # ln P/a and of the terms) and one spacing of a subnormal result.
    least = mp.mpf(2) ** -1074

    def add_tol(fn, kw, args, v, l, shape=1.0):
        """l: the sizes of the logs the value is formed from (their rounding); the rounding of
        ln P counts 1/shape times in ln x."""
        v = mp.mpf(v)
        if abs(v) < least / 2:
            add(fn, kw, args, "fail")
            return
        tol = 4e-16 * l + 1e-14 + 3e-16 / shape + float(least / abs(v))
        args = [float(a) for a in args] + [""] * (5 - len(args))
        rows.append([fn, kw] + args + ["value", float(v), tol])

    for a in [1e-10, 1e-6, 1e-4, 5e-4, 1e-3, 0.01, 0.02]:
        for p in [1e-8, 0.05, 0.3, 0.5, 0.9, 0.999, 0.99999, 0.999999999]:
            A, P = mp.mpf(a), mp.mpf(p)
            l = (mp.log1p(-P) + mp.loggamma(A + 1)) / A
            if l >= mp.log(mp.mpf("2.2250738585072014e-308")):
                continue
            for scale in [1.0, 1e300, 1e-10]:
                add_tol("SQUANTILE", "GAMMA", [p, a, scale], mp.exp(l) * scale,
                        abs(l) + abs(mp.log(scale)), a)
            df = 2 * a
            add_tol("SQUANTILE", "CHISQUARE", [p, df], 2 * mp.exp(l), abs(l), a)
    for a, b in [(1e-3, 1.0), (5e-4, 2.0), (1e-4, 0.5), (0.01, 3.0), (1e-3, 1e5), (1.0, 1.0)]:
        for p in [1e-300, 1e-30, 0.05, 0.3, 0.5, 0.9, 0.999999]:
            A, B, P = mp.mpf(a), mp.mpf(b), mp.mpf(p)
            l = (mp.log1p(-P) + mp.log(A * mp.beta(A, B))) / A
            if l >= mp.log(mp.mpf("2.225073858507202e-293")):
                continue
            for lo, hi in [(0.0, 1.0), (0.0, 1e300), (-1.0, 0.0)]:
                W = mp.mpf(hi) - lo
                if lo != 0 and mp.exp(l) * W < mp.mpf(1e-17) * abs(lo):
                    continue  # the distance is below the bound's own rounding
                add_tol("SQUANTILE", "BETA", [p, a, b, lo, hi], lo + mp.exp(l) * W,
                        abs(l) + abs(mp.log(W)), a)
    # small quantiles of a first shape below 1 above that range, which the iteration took to
    # its tolerance over a (3.2e-10 of x at a = 0.0023): the leading term is exact there too
    for a, b in [(0.002323694420206172, 7015.680182684518), (1e-3, 0.5), (0.01, 3.0),
                 (1e-4, 50.0), (0.05, 1.0)]:
        for p in [0.0005, 0.05, 0.3, 0.5, 0.7675004069599872, 0.95]:
            A, B, P = mp.mpf(a), mp.mpf(b), mp.mpf(p)
            l = (mp.log1p(-P) + mp.log(A * mp.beta(A, B))) / A
            x = mp.exp(l)
            if not ((1 + abs(1 - B)) * x < mp.mpf(1e-17)) or l < mp.log(mp.mpf("2.225073858507202e-293")):
                continue
            add_tol("SQUANTILE", "BETA", [p, a, b], x, abs(l), a)

    # the first shape 1 at p = 1e-300: the distance 1e-300 below the upper bound
    add_tol("SQUANTILE", "BETA", [1e-300, 1.0, 1.0, -1.0, 0.0], -mp.mpf(1e-300),
            abs(mp.log(mp.mpf(1e-300))))
    for r in rows:
        if len(r) == 9:
            r.append("")
    write(E2E, "edge_sweep_faults.csv",
          ["function", "keyword", "a1", "a2", "a3", "a4", "a5", "kind", "want", "rel_tol"], rows)


if __name__ == "__main__":
    which = sys.argv[1:] or ["gamma", "igauss", "edges"]
    if "gamma" in which: gamma_rows()
    if "igauss" in which: igauss_rows()
    if "edges" in which: edge_rows()
