#!/usr/bin/python3
"""Reference tables for the continuous families' mended faults, with a sweep around each:
gamma tails at large shapes (the uniform expansion's region and its edges), gamma and
chi-square quantiles at small shapes and near 0, inverse Gaussian quantiles at small shapes,
normal-mixture quantiles with narrow components far from 0, closed-form quantiles that
overflow, CAUCHY near p = 1, and log densities at points between 0 and EPS16 and at huge
inverse Gaussian shapes.

Oracle: mpmath at raised precision. Up to shape 1e10 the gamma tails are mpmath's gammainc;
beyond it (where gammainc crawls) the uniform expansion's leading terms in closed form,
erfc(eta sqrt(a/2))/2 + e^(-a eta^2/2)/sqrt(2 pi a)·(c0 + c1/a) with c0 = 1/mu - 1/eta and
c1 = 1/eta^3 - 1/mu^3 - 1/mu^2 - 1/(12 mu), at enough digits for their cancellations; the
terms left out are below 1e-26 relative there (checked against gammainc at 1e9 and 1e10).
Run by hand: /usr/bin/python3 tools/reference/continuous_fault_tables.py
"""
import csv
import math
import os
import sys

import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
CORE = os.path.join(HERE, "..", "..", "numerics", "core", "testdata")
E2E = os.path.join(HERE, "..", "..", "tests", "e2e", "testdata")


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


# ---------------------------------------------------------------- gamma tails, large shapes

def closed_form_q_p(a, x):
    """(Q, P) by the expansion's leading terms in closed form; a >= 1e10."""
    digits = int(60 + 1.6 * math.log10(a))
    with mp.workdps(digits):
        A, X = mp.mpf(a), mp.mpf(x)
        mu = (X - A) / A
        d = mu - mp.log1p(mu)
        eta = mp.sqrt(2 * d) * (1 if mu > 0 else -1)
        c0 = 1 / mu - 1 / eta
        c1 = 1 / eta ** 3 - 1 / mu ** 3 - 1 / mu ** 2 - 1 / (12 * mu)
        r = mp.exp(-A * d) / mp.sqrt(2 * mp.pi * A) * (c0 + c1 / A)
        q = mp.erfc(eta * mp.sqrt(A / 2)) / 2 + r
        p = mp.erfc(-eta * mp.sqrt(A / 2)) / 2 - r
        return q, p


def log_tails(a, x):
    """ln P, ln Q at 40 significant digits."""
    if a <= 1e10:
        with mp.workdps(40):
            A, X = mp.mpf(a), mp.mpf(x)
            # each tail where its own series settles, the other as its complement
            if X < A:
                # P = x^a e^-x/Gamma(a + 1)·1F1(1; a + 1; x)
                lp = A * mp.log(X) - X - mp.loggamma(A + 1) + \
                    mp.log(mp.hyp1f1(1, A + 1, X, maxterms=10 ** 8))
                return lp, mp.log1p(-mp.exp(lp))
            lq = mp.log(mp.gammainc(A, X, mp.inf, regularized=True))
            return mp.log1p(-mp.exp(lq)), lq
    q, p = closed_form_q_p(a, x)
    return mp.log(p), mp.log(q)


def log_density(a, x):
    with mp.workdps(int(40 + max(0, math.log10(a)))):
        A, X = mp.mpf(a), mp.mpf(x)
        return (A - 1) * mp.log(X) - X - mp.loggamma(A)


def gamma_uniform_tails():
    # the closed-form route against gammainc where both run
    for a in (1e9, 1e10):
        for k in (-20.0, -0.5, 3.0, 20.0):
            x = a + k * math.sqrt(a)
            with mp.workdps(40):
                qd = mp.gammainc(mp.mpf(a), mp.mpf(x), mp.inf, regularized=True)
            qc, _ = closed_form_q_p(a, x)
            assert abs(qc / qd - 1) < 1e-17, (a, k, qc, qd)
    shapes = [1e4, 3.7e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e12, 1e15, 1e20, 1e50, 1e100, 1e200,
              1e300]
    sds = [-37.0, -20.0, -10.0, -5.0, -3.0, -1.0, -0.1, 0.0, 0.1, 1.0, 3.0, 5.0, 10.0, 20.0, 37.0]
    ratios = [0.3, 0.36, 0.5, 0.75, 1.5, 2.0, 2.29, 2.5]
    rows = []
    for a in shapes:
        points = [a + k * math.sqrt(a) for k in sds] + [r * a for r in ratios]
        for x in points:
            if a > 1e10 and abs(x / a - 1) > 0.0 and (x / a < 0.35 or x / a > 2.3):
                continue  # outside the expansion's region the closed form is no oracle
            if a > 1e10 and x == a:
                x = a * (1 + 2.0 ** -40)  # the closed form's c0 is 0/0 at the mean
            lp, lq = log_tails(a, x)
            rows.append([a, x, float(lp), float(lq), float(log_density(a, x)),
                         "mpmath" if a <= 1e10 else "mpmath-closed-form"])
    write(CORE, "gamma_tails_uniform.csv",
          ["shape", "x", "log_lower", "log_upper", "log_density", "source"], rows)


# ---------------------------------------------------------------- gamma and chi-square quantiles

def both_tails(A, X):
    """(Q, P), each where its own series settles."""
    if A > 1e3 and X < A:
        pl = mp.exp(A * mp.log(X) - X - mp.loggamma(A + 1)) * mp.hyp1f1(1, A + 1, X, maxterms=10 ** 8)
        return 1 - pl, pl
    q = mp.gammainc(A, X, mp.inf, regularized=True)
    return q, 1 - q if A > 1e3 else mp.gammainc(A, 0, X, regularized=True)


def gamma_upper_quantile(a, p):
    """x with Q(a, x) = p by Newton in ln x at 40 digits; None when x underflows."""
    with mp.workdps(50):
        A, P = mp.mpf(a), mp.mpf(p)
        lp_lower = mp.log1p(-P)
        # start: the lower-tail asymptote near 0, else the normal approximation
        y = (lp_lower + mp.loggamma(A + 1)) / A
        if y > 0 or A > 0.5:
            z = -mp.sqrt(2) * mp.erfinv(1 - 2 * P) if P > 1e-10 else -mp.sqrt(-2 * mp.log(P))
            y = mp.log(max(A - z * mp.sqrt(A), mp.mpf("1e-10")))
        if y < -710:
            return None
        for _ in range(200):
            X = mp.exp(y)
            q, pl = both_tails(A, X)
            lf = (A - 1) * y - X - mp.loggamma(A)
            # work on the smaller tail's log
            if q < pl:
                g = mp.log(q) - mp.log(P)
                dg = -X * mp.exp(lf) / q
            else:
                g = mp.log(pl) - lp_lower
                dg = X * mp.exp(lf) / pl
            step = g / dg
            limit = 2 if A < 100 else 0.05
            if abs(step) > limit:
                step = limit if step > 0 else -limit
            y -= step
            if abs(step) < mp.mpf(10) ** -35:
                break
        X = mp.exp(y)
        if X < mp.mpf("2.2250738585072014e-308"):
            return None
        _, pl = both_tails(A, X)
        f = mp.exp((A - 1) * y - X - mp.loggamma(A))
        target = abs(mp.log(P) - lp_lower)
        cond = max(1, target) * pl * P / (X * f)
        return X, cond


def gamma_small_shape_quantiles():
    shapes = [6e-12, 1e-11, 1e-10, 5e-10, 1e-9, 1e-6, 1e-4, 1e-3, 3e-3, 1e-2, 3e-2, 0.1]
    ps = [1e-300, 1e-100, 1e-12, 1e-6, 0.01, 0.1, 0.3, 0.5, 0.7, 0.9, 0.9609375, 0.99, 0.999999,
          0.999999999]
    rows = []
    for a in shapes:
        for p in ps:
            r = gamma_upper_quantile(a, p)
            if r is None:
                rows.append([a, p, 0.0, 0.0, "underflow"])
            else:
                rows.append([a, p, float(r[0]), float(r[1]), "mpmath"])
    write(CORE, "gamma_quantiles_small_shape.csv", ["shape", "p", "x", "x_cond", "source"], rows)


def gamma_large_shape_quantiles():
    rows = []
    for a in [1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10]:
        for p in [1e-300, 1e-100, 1e-12, 1e-3, 0.1, 0.5, 0.9, 0.999, 0.999999999]:
            r = gamma_upper_quantile(a, p)
            rows.append([a, p, float(r[0]), float(r[1]), "mpmath"])
    write(CORE, "gamma_quantiles_large_shape.csv", ["shape", "p", "x", "x_cond", "source"], rows)


def chisq_quantiles_near_zero():
    rows = []
    for df in [2e-11, 1e-10, 1e-9, 5e-9, 1e-8, 1e-3, 0.01, 0.05, 0.1, 0.3, 0.5, 1.0, 2.0]:
        for p in [1e-12, 0.5, 0.9, 0.99, 0.999, 0.999999, 0.999999999]:
            r = gamma_upper_quantile(df / 2, p)
            if r is None:
                rows.append([df, p, 0.0, 0.0, "underflow"])
            else:
                rows.append([df, p, float(2 * r[0]), float(r[1]), "mpmath"])
    write(CORE, "chisq_quantiles_near_zero.csv", ["df", "p", "x", "x_cond", "source"], rows)


# ---------------------------------------------------------------- inverse Gaussian, small shapes

def bisect(f, lo, hi, steps=260):
    """Root of an increasing f on [lo, hi] by bisection."""
    for _ in range(steps):
        mid = (lo + hi) / 2
        if f(mid) < 0:
            lo = mid
        else:
            hi = mid
    return (lo + hi) / 2


def igauss_small_shape_quantiles():
    rows = []
    for lam in [1e-20, 1e-16, 1e-12, 1e-10, 1e-8, 1e-6, 1e-4, 1e-2]:
        for p in [1e-12, 1e-6, 0.01, 0.1, 0.5, 0.9, 0.99, 0.999999]:
            with mp.workdps(80):
                L, P = mp.mpf(lam), mp.mpf(p)

                def lower(y):  # F(e^y)
                    X = mp.exp(y)
                    r = mp.sqrt(L / X)
                    return mp.ncdf((X - 1) * r) + mp.exp(2 * L) * mp.ncdf(-(X + 1) * r)

                # F(x) = 1 - p on ln x, bracketed far on both sides
                y = bisect(lambda y: lower(y) - (1 - P), mp.log(L) - 200, mp.mpf(200))
                X = mp.exp(y)
                F = lower(y)
                dens = mp.sqrt(L / (2 * mp.pi * X ** 3)) * mp.exp(-L * (X - 1) ** 2 / (2 * X))
                cond = max(1, abs(mp.log(F) - mp.log(P))) * F * P / (X * dens)
                rows.append([lam, p, float(X), float(cond), "mpmath"])
    write(CORE, "igauss_quantiles_small_shape.csv", ["lambda", "p", "x", "x_cond", "source"], rows)


# ---------------------------------------------------------------- normal mixture, narrow and far

def normalmix_narrow_far():
    rows = []
    for centre in [0.0, 1.0, 1e3, 1e6, 1e9, 1e11]:
        for gap, sd in [(1e-4, 1e-5), (1e-2, 1e-3), (1.0, 0.1), (1e-4, 1e-6)]:
            for p in [0.01, 0.3, 0.5, 0.7, 0.99]:
                m1, m2 = centre, centre + gap
                if m2 == m1:
                    continue
                with mp.workdps(50):
                    M1, M2, S = mp.mpf(m1), mp.mpf(m2), mp.mpf(sd)
                    Fm = lambda x: (mp.ncdf((x - M1) / S) + mp.ncdf((x - M2) / S)) / 2
                    fm = lambda x: (mp.npdf((x - M1) / S) + mp.npdf((x - M2) / S)) / (2 * S)
                    target = 1 - mp.mpf(p)
                    x = bisect(lambda t: Fm(t) - target, M1 - 12 * S, M2 + 12 * S)
                    # the family's accuracy: 1e-5 in ln F, or 1e-5 in x, whichever is wider
                    tol = max(mp.mpf("1e-5") * Fm(x) / fm(x), mp.mpf(0))
                rows.append([m1, m2, sd, p, float(x), float(tol), "mpmath"])
    write(CORE, "normalmix_quantiles_narrow_far.csv",
          ["mean1", "mean2", "sd", "p", "x", "x_tol", "source"], rows)


# ---------------------------------------------------------------- SQUANTILE closed forms

def closed_form_quantiles():
    rows = []
    mp.mp.dps = 40
    # Overflowing results fail; the sweep in the scale shows where they stop being finite.
    for scale in [1e300, 1e306, 1e307, 1e308, 1.7976931348623157e308]:
        for p in [0.01, 0.3, 0.9]:
            P, S = mp.mpf(p), mp.mpf(scale)
            z = -mp.sqrt(2) * mp.erfinv(1 - 2 * P)
            cases = [("NORMAL", [p, 0, scale], -S * z),
                     ("GAUSSIAN", [p, 0, scale], -S * z),
                     ("CAUCHY", [p, 0, scale], S / mp.tan(mp.pi * P)),
                     ("EXPONENTIAL", [p, scale], -S * mp.log(P)),
                     ("LAPLACE", [p, 0, scale], (S * (mp.log(2) + mp.log1p(-P))) if p > 0.5 else -S * mp.log(2 * P)),
                     ("LOGISTIC", [p, 0, scale], -S * mp.log(P / (1 - P))),
                     ("PARETO", [p, 1, scale], S / P),
                     ("WEIBULL", [p, 1, scale], -S * mp.log(P))]
            for name, args, v in cases:
                fin = abs(v) < mp.mpf("1.7976931348623157e308")
                rows.append([name] + args + [float(v) if fin else 0.0, "value" if fin else "fail"])
    for p in [4.9406564584124654e-324, 1e-320, 1e-310, 1e-300]:
        v = 1 / mp.tan(mp.pi * mp.mpf(p))
        fin = abs(v) < mp.mpf("1.7976931348623157e308")
        rows.append(["CAUCHY", p, 0, 1, float(v) if fin else 0.0, "value" if fin else "fail"])
    # CAUCHY near p = 1: tan(pi·p) loses the digits of 1 - p; the sweep runs to 1 - 1e-12.
    for q in [0.5, 0.4, 0.1, 1e-3, 1e-6, 2.04e-12, 1e-12 + 1e-16]:
        p = 1 - q
        for scale in [1.0, 82.66512333519276, 1e100]:
            v = mp.mpf(scale) / mp.tan(mp.pi * mp.mpf(p))
            rows.append(["CAUCHY", p, 0, scale, float(v), "value"])
    rows.append(["CAUCHY", 0.99999999999796, 0, 82.66512333519276,
                 float(mp.mpf(82.66512333519276) / mp.tan(mp.pi * mp.mpf(0.99999999999796))), "value"])
    # pad to four arguments
    out = []
    for r in rows:
        name, args, v, kind = r[0], r[1:-2], r[-2], r[-1]
        args = [float(a) for a in args] + [""] * (3 - len(args))
        out.append([name] + args + [v, kind])
    write(E2E, "closed_form_quantile_faults.csv", ["keyword", "p", "a", "b", "x", "kind"], out)


# ---------------------------------------------------------------- LOGPDF at tiny points

def log_densities():
    rows = []
    mp.mp.dps = 60
    xs = [1e-300, 1e-200, 1e-100, 1e-20, 1e-17, 1.1102230246251565e-16, 1e-15]
    for x in xs:
        X = mp.mpf(x)
        for a, scale in [(0.5, 1.0), (2.0, 1.0), (0.5, 1e-3), (3.0, 10.0), (0.01, 1.0)]:
            A, S = mp.mpf(a), mp.mpf(scale)
            v = (A - 1) * mp.log(X / S) - X / S - mp.loggamma(A) - mp.log(S)
            rows.append(["GAMMA", x, a, scale, "", float(v)])
        for df in [1.0, 3.0, 0.5]:
            K = mp.mpf(df) / 2
            v = (K - 1) * mp.log(X / 2) - X / 2 - mp.loggamma(K) - mp.log(2)
            rows.append(["CHISQUARE", x, df, "", "", float(v)])
        for d1, d2 in [(1.0, 3.0), (4.0, 5.0), (0.5, 2.0)]:
            D1, D2 = mp.mpf(d1), mp.mpf(d2)
            v = (D1 / 2) * mp.log(D1 / D2) + (D1 / 2 - 1) * mp.log(X) - \
                ((D1 + D2) / 2) * mp.log1p(D1 * X / D2) - \
                (mp.loggamma(D1 / 2) + mp.loggamma(D2 / 2) - mp.loggamma((D1 + D2) / 2))
            rows.append(["F", x, d1, d2, "", float(v)])
        for a, b in [(0.5, 2.0), (2.0, 3.0), (1.0, 1.0)]:
            A, B = mp.mpf(a), mp.mpf(b)
            v = (A - 1) * mp.log(X) + (B - 1) * mp.log1p(-X) - \
                (mp.loggamma(A) + mp.loggamma(B) - mp.loggamma(A + B))
            rows.append(["BETA", x, a, b, "", float(v)])
        for c, lam in [(0.5, 1.0), (2.0, 1.0), (1.5, 3.0)]:
            C, L = mp.mpf(c), mp.mpf(lam)
            y = X / L
            v = -y ** C + mp.log(C) + (C - 1) * mp.log(y) - mp.log(L)
            rows.append(["WEIBULL", x, c, lam, "", float(v)])
        for loc, s in [(0.0, 1.0), (-40.0, 2.0)]:
            L, S = mp.mpf(loc), mp.mpf(s)
            l = mp.log(X)
            g = (l - L) / S
            v = -g ** 2 / 2 - mp.log(mp.sqrt(2 * mp.pi)) - l - mp.log(S)
            rows.append(["LOGNORMAL", x, loc, s, "", float(v)])
    X = mp.mpf(2.624814308037346e-197)
    L, S = mp.mpf(-452.67643815924066), mp.mpf(0.0011431981173191468)
    g = (mp.log(X) - L) / S
    rows.append(["LOGNORMAL", 2.624814308037346e-197, -452.67643815924066, 0.0011431981173191468,
                 "", float(-g ** 2 / 2 - mp.log(mp.sqrt(2 * mp.pi)) - mp.log(X) - mp.log(S))])
    # IGAUSSIAN at huge shapes near the mean, and at tiny points
    def ig(x, lam, mu=1.0):
        X, L, M = mp.mpf(x), mp.mpf(lam), mp.mpf(mu)
        return 0.5 * mp.log(L / (2 * mp.pi * X ** 3)) - L * (X - M) ** 2 / (2 * M ** 2 * X)
    for lam in [1e10, 1e15, 1e20, 9007199254740994.0, 1e30]:
        for x in [1.0, 1.0000000001, 0.99999999999999989, 1.0000000000000002, 1.001, 0.999]:
            v = ig(x, lam)
            if abs(v) < 1e300:
                rows.append(["IGAUSSIAN", x, lam, "", "", float(v)])
    for x in [1e-300, 1e-100, 1e-20, 1e-17]:
        for lam in [1e-10, 1.0, 1e5]:
            v = ig(x, lam)
            if abs(v) < 1e300:
                rows.append(["IGAUSSIAN", x, lam, "", "", float(v)])
    out = []
    for r in rows:
        out.append([r[0]] + [float(v) if v != "" else "" for v in r[1:5]] + [r[5]])
    write(E2E, "log_density_faults.csv", ["keyword", "x", "a", "b", "c", "log_density"], out)


if __name__ == "__main__":
    which = sys.argv[1:] or ["uniform", "small", "large", "chisq", "igauss", "normalmix",
                             "closed", "density"]
    if "uniform" in which: gamma_uniform_tails()
    if "small" in which: gamma_small_shape_quantiles()
    if "large" in which: gamma_large_shape_quantiles()
    if "chisq" in which: chisq_quantiles_near_zero()
    if "igauss" in which: igauss_small_shape_quantiles()
    if "normalmix" in which: normalmix_narrow_far()
    if "closed" in which: closed_form_quantiles()
    if "density" in which: log_densities()
