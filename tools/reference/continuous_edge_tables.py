#!/usr/bin/python3
"""Reference table for the faults of the continuous edge sweep (continuous_edge_sweep.py), each
case with its neighbourhood, written to tests/e2e/testdata/continuous_edge_faults.csv:

- LOGISTIC upper quantiles about p = 1/2, where p/(1 - p) rounds away the digits of the logit
  (half of it at p = 1/2 - 2^-54), and LAPLACE above 1/2, where ln 2 + ln(1 - p) cancels;
- LAPLACE quantiles whose scale times the log overflows while the location brings the sum back,
  and CAUCHY's whose scale times the cotangent does;
- UNIFORM log densities whose width b - a lies beyond the doubles;
- NORMALMIX log densities below the doubles (a failure, PDF 0) that came out as -2^53;
- central T upper quantiles about the median (t_central_near_median);
- WALD upper quantiles just above the least shape at tail probabilities about 1e-17;
- noncentral t log densities about 0, at 0 for df 20 to 2000, and below df 1/2 at |delta| 2
  to 100 (t_densities).

Oracle: mpmath at 40 to 400 digits (the closed forms, the oracles of the sweep). Each row carries its tolerance: the result's
conditioning in its arguments (a few units of the rounding of the terms it is formed from).
Columns: function, keyword, the arguments after the keyword separated by spaces, kind (value,
or fail: STATUS_INVALID_ARG with the missing value; for PDF a fail row is the value 0), want, tol
(absolute). Run by hand: /usr/bin/python3 tools/reference/continuous_edge_tables.py
"""
import csv
import os
import sys

import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "tests", "e2e", "testdata", "continuous_edge_faults.csv")
mp.mp.dps = 50
DBL_MAX = mp.mpf("1.7976931348623157e308")


def exact(v):
    return mp.mpf(float(v))


ROWS = []


def add(fn, kw, args, want, tol=0.0):
    kind = "value" if want is not None else "fail"
    ROWS.append([fn, kw, " ".join(repr(float(a)) for a in args), kind,
                 "%.17g" % float(want) if want is not None else "", "%.3g" % tol])


def near_half():
    return [0.5 + 2 ** -53, 0.5 - 2 ** -54, 0.5 + 3 * 2 ** -53, 0.5 - 3 * 2 ** -54, 0.5 + 1e-13,
            0.5 - 1e-13, 0.5 + 1e-10, 0.5 - 1e-10, 0.5 + 1e-7, 0.5 - 1e-7, 0.5 + 1e-4, 0.5 - 1e-4,
            0.49, 0.51, 0.484375, 0.515625, 0.3, 0.7, 0.26, 0.74, 0.5]


def logistic_laplace():
    for p in near_half():
        P = exact(p)
        for loc, s in [(0.0, 1.0), (0.0, 1.0000001e-11), (0.0, 1e300), (2.5, 7.25), (-3.0, 1e5)]:
            L, S = exact(loc), exact(s)
            t = mp.log(P / (1 - P))
            v = L - S * t
            # the result's rounding and that of its two terms
            add("SQUANTILE", "LOGISTIC", [p, loc, s], v, float(1e-15 * (abs(v) + 2 * abs(L) + abs(S * t))))
            t = mp.log(2 * (1 - P)) if P > 0.5 else -mp.log(2 * P)
            v = L + S * t
            add("SQUANTILE", "LAPLACE", [p, loc, s], v, float(1e-15 * (abs(v) + 2 * abs(L) + abs(S * t))))


def laplace_overflow():
    # scale·ln(...) beyond the doubles, the location on the other side bringing the sum back
    for p in [0.9, 0.99, 0.999999, 0.75, 0.6, 0.3, 0.1, 1e-5, 1e-300]:
        P = exact(p)
        for loc, s in [(1.7e308, 1.7e308), (-1.7e308, 1.7e308), (1e308, 1.7976931348623157e308),
                       (1.7976931348623157e308, 1e308)]:
            L, S = exact(loc), exact(s)
            t = mp.log(2 * (1 - P)) if P > 0.5 else -mp.log(2 * P)
            v = L + S * t
            fin = abs(v) <= DBL_MAX
            add("SQUANTILE", "LAPLACE", [p, loc, s], v if fin else None,
                float(1e-15 * (abs(v) + 2 * abs(L) + abs(S * t))) if fin else 0.0)


def cauchy_overflow():
    # scale·cot(pi p) beyond the doubles, the location on the other side bringing the sum back
    for p in [0.9, 0.99, 0.999999, 0.75, 0.6, 0.55, 0.45, 0.3, 0.1, 1e-5, 1e-300]:
        P = exact(p)
        for loc, s in [(1.7e308, 1e308), (-1.7e308, 1e308), (1e308, 1.7976931348623157e308),
                       (-1.7976931348623157e308, 1.7e308)]:
            L, S = exact(loc), exact(s)
            t = mp.cot(mp.pi * P)
            v = L + S * t
            fin = abs(v) <= DBL_MAX
            # the rounding of pi p carries into the cotangent by (1 + t^2) pi p
            cond = abs(S) * (1 + t * t) * mp.pi * P
            add("SQUANTILE", "CAUCHY", [p, loc, s], v if fin else None,
                float(1e-15 * (abs(v) + 2 * abs(L) + abs(S * t) + cond)) if fin else 0.0)


def uniform_wide():
    for a, b in [(-1e308, 1e308), (-1.7976931348623157e308, 1.7976931348623157e308),
                 (-9e307, 9e307), (-1e308, 8e307), (0.0, 1.7976931348623157e308),
                 (-1.7976931348623157e308, 0.0), (-1e300, 1e300)]:
        A, B = exact(a), exact(b)
        w = -mp.log(B - A)
        for x in [a, b, 0.0, float(A / 2 + B / 2)]:
            add("LOGPDF", "UNIFORM", [x, a, b], w, float(4e-16 * abs(w)))
            pdf = mp.exp(w)
            add("PDF", "UNIFORM", [x, a, b], pdf if w > -708.3964185 else mp.mpf(0),
                float(2e-13 * pdf) if w > -708.3964185 else 0.0)


def normal_log_pdf(x, m, s):
    z = (exact(x) - exact(m)) / exact(s)
    return -z * z / 2 - mp.log(mp.sqrt(2 * mp.pi)) - mp.log(exact(s))


def normalmix_below():
    """Mixtures whose log density at x lies below the doubles (every component's z² beyond
    them), and about them where it does not: sums of the components' densities."""
    for comp, xs in [
        ([1, 1, 0, 1], [1e200, -1e200, 1.7e308, 1.3e154, 1.5e154, 1e150]),
        ([2, 1, 1, -1.7e308, 1.7e308, 1, 1], [0.0, 1e300, 1.7e308]),
        ([2, 1, 1, -1e300, 1e300, 1, 1], [0.0, 1e300, 1e154]),
        ([2, 1, 1e-300, 0, 1e200, 1, 1e-8], [1e200, 1.0000000000000001e200, 5e199, -1e200]),
    ]:
        k = int(comp[0])
        w, m, s = comp[1:1 + k], comp[1 + k:1 + 2 * k], comp[1 + 2 * k:]
        for x in xs:
            tot = sum(exact(v) for v in w)
            terms = [mp.log(exact(wi) / tot) + normal_log_pdf(x, mi, max(si, 1.053671212772351e-08))
                     for wi, mi, si in zip(w, m, s) if wi > 0]
            top = max(terms)
            v = top + mp.log(sum(mp.exp(t - top) for t in terms))
            args = [x] + comp
            if abs(v) > DBL_MAX:
                add("LOGPDF", "NORMALMIX", args, None)
                add("PDF", "NORMALMIX", args, mp.mpf(0), 0.0)
            else:
                # the rounding of x - m carried by z/s, and of z² and the log
                # of the component that carries the sum
                i = max(range(len(terms)), key=lambda j: terms[j])
                z = (exact(x) - exact(m[i])) / exact(s[i])
                add("LOGPDF", "NORMALMIX", args, v, float(4e-16 * (abs(v) + z * z) + 1e-15))


def t_densities():
    """Noncentral t log densities about 0 (x so small that x²/(df + x²) leaves the normal
    doubles, where the series' point lost its digits and, below df 1/2, nothing else was
    taken), at 0 for df from 20 to 2000 (where two logarithms of Gamma cancelled), and below
    df 1/2 at |delta| from 2 to 100 (where no integral is taken): Kummer's form or the integral
    over the gamma variable (continuous_edge_sweep.t_log_density), mpmath at 40 to 400 digits."""
    sys.path.insert(0, HERE)
    import continuous_edge_sweep as sweep
    for df in [1e-3, 0.3, 0.5, 3.0, 1e3, 1e7, 1.5e7, 1e15]:
        for d in [0.5, -1.9, 5.0, 1e3, -1e6]:
            for x in [1e-300, -1e-300, 1e-200, 1e-160, -1e-160, 1e-100, 5e-324]:
                v = sweep.t_log_density(x, df, d)
                add("LOGPDF", "T", [x, df, d], v, float(4e-16 * max(1, abs(v))))
    for df in [20.0, 57.3, 333.0, 1000.0, 1999.0, 2000.0]:
        for d in [0.0, 0.5, -1.9, 3.0]:
            v = sweep.t_log_density(0.0, df, d)
            add("LOGPDF", "T", [0.0, df, d], v, float(4e-16 * max(1, abs(v))))
    # on delta's side of 0, where the series' terms share a sign (across it they cancel, and
    # beyond the cancellation it allows the failure stays)
    for df in [1e-3, 0.01, 0.3, 0.49]:
        for d in [2.0, -3.0, 5.0, 12.0, 40.0]:
            for x in [1e-5, 0.5, 1.0, 3.0, abs(d), 30 * abs(d), 1e30]:
                x = x if d > 0 else -x
                v = sweep.t_log_density(x, df, d)
                if v is not None:
                    add("LOGPDF", "T", [x, df, d], v, float(1e-13 * max(1, abs(v))))


def wald_small_shape():
    """WALD upper quantiles just above the least shape, at tail probabilities about 1e-17 where
    the start's Levy quantile came from the normal quantile of (1 - p)/2 (noise there) and the
    solve failed: the root of ln S = ln p (continuous_edge_sweep.ig_upper_quantile, mpmath at
    60 digits), to the solver's tolerance of 1e-7 of x, twice."""
    sys.path.insert(0, HERE)
    import continuous_edge_sweep as sweep
    for lam, mu in [(1.0001e-22, 1.0), (1.5e-22, 1.0), (2e-22, 1.0), (3e-22, 1.0), (1.5e-17, 1e5)]:
        for p in [1e-18, 9e-18, 1e-17, 2e-17, 5e-17, 1e-16, 1.1e-16, 2e-16, 1e-15]:
            v = sweep.ig_upper_quantile(p, lam, mu)
            add("SQUANTILE", "WALD", [p, lam, mu], v, float(2e-7 * v))


def t_central_near_median():
    """Central t upper quantiles about the median, where the solver's stop (a relative step of
    1.05e-8, and the logit's rounding against a target of the size of p - 1/2) left them up
    to 3e-4 off: the root of I_y(1/2, df/2) = |2p - 1|, y = x²/(df + x²), by mpmath's
    regularized incomplete beta at 40 digits (bisection in ln y), to 1e-13 of x."""
    mp.mp.dps = 40
    for df in [0.05, 1.0, 5.0, 42.58048535730044, 1e3, 4231455.498143951, 1e8]:
        for p in [0.5 + 2 ** -53, 0.5 - 2 ** -54, 0.5 + 1e-13, 0.5 - 1e-10, 0.5000078789394377,
                  0.5001, 0.501, 0.51, 0.4, 0.6, 0.26, 0.74]:
            P, h = mp.mpf(p), mp.mpf(df) / 2
            t = abs(2 * P - 1)
            f = lambda ly: mp.log(mp.betainc(mp.mpf(0.5), h, 0, mp.exp(ly), regularized=True)) - mp.log(t)
            # I rises with y: bisection in ln y on (-1500, 0)
            lo, hi = mp.mpf(-1500), mp.mpf(0)
            for _ in range(240):
                mid = (lo + hi) / 2
                if f(mid) < 0:
                    lo = mid
                else:
                    hi = mid
            ly = (lo + hi) / 2
            y = mp.exp(ly)
            x = mp.sqrt(mp.mpf(df) * y / (1 - y))
            x = x if P < 0.5 else -x
            add("SQUANTILE", "T", [p, df], x, float(1e-13 * abs(x)))
    mp.mp.dps = 50


if __name__ == "__main__":
    logistic_laplace()
    laplace_overflow()
    cauchy_overflow()
    uniform_wide()
    normalmix_below()
    t_densities()
    wald_small_shape()
    t_central_near_median()
    with open(OUT, "w", newline="") as f:
        wr = csv.writer(f, lineterminator="\n")
        wr.writerow(["function", "keyword", "args", "kind", "want", "tol"])
        wr.writerows(ROWS)
    print("wrote", OUT, len(ROWS), "rows", file=sys.stderr)
