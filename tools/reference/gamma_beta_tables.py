#!/usr/bin/env python3
"""Golden values for the gamma and beta kernels, written to numerics/core/testdata/.

R's standalone math (pgamma, pbeta, dgamma, dbeta, qgamma, qbeta through Rscript) gives every
row; mpmath at 40 digits recomputes the tails wherever its series converge (small and moderate
shapes, the far tails), which is where R is least accurate, and refines the quantiles by
Newton's method in high precision. Each row records which source gave it. CI reads only the
committed CSV files; this script needs Rscript (r-base-core) and python3-mpmath.

    python3 tools/reference/gamma_beta_tables.py
"""
import csv
import io
import os
import subprocess
import sys

import mpmath as mp

mp.mp.dps = 40
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "core", "testdata")

LOG_P = [-690.7755278982137, -230.25850929940458, -46.051701859880914, -13.815510557964274,
         -4.605170185988091, -1.2039728043259361, -0.6931471805599453, -0.35667494393873245,
         -0.01005033585350145, -1.0000005000290891e-06]  # 1e-300 … 0.99, 1 - 1e-6

GAMMA_SHAPES = [1e-6, 1e-5, 1e-3, 0.1, 0.49, 0.5, 1.0, 2.5, 10.0, 30.0, 100.0, 1e3, 1e4, 1e5,
                1e6, 1e7, 1e8, 2e8, 5e8, 1e9, 3e9]
BETA_SHAPES = [1e-6, 1e-3, 0.1, 0.5, 1.0, 2.0, 5.0, 30.0, 1e3, 1e4]
BETA_LARGE = [(1e5, 1e8), (1e6, 1e9), (1e8, 1e9), (1e9, 1e6), (1e3, 1e9)]


def rscript(program, rows):
    """Runs an R program on CSV rows fed through stdin; returns the CSV rows it prints."""
    text = "\n".join(",".join(repr(float(v)) for v in r) for r in rows) + "\n"
    out = subprocess.run(["Rscript", "-e", program], input=text, capture_output=True, text=True,
                         check=True).stdout
    return [[float(v) for v in line.split(",")] for line in out.strip().splitlines()]


def g17(v):
    return "%.17g" % v


def write(name, header, rows):
    path = os.path.join(OUT, name)
    with open(path, "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        for r in rows:
            w.writerow([g17(v) if isinstance(v, float) else v for v in r])
    print("wrote", path, len(rows), "rows", file=sys.stderr)


R_READ = 'd <- as.matrix(read.csv(file("stdin"), header=FALSE)); options(digits=17); '


def gamma_tables():
    # Points: the quantiles of both tails at every log p (skipping those outside the doubles).
    cases = [(a, lp, lower) for a in GAMMA_SHAPES for lp in LOG_P for lower in (1, 0)]
    q = rscript(R_READ + 'for (i in 1:nrow(d)) cat(sprintf("%.17g\\n", '
                'qgamma(d[i,2], d[i,1], lower.tail=d[i,3]==1, log.p=TRUE)))', cases)
    points = sorted({(a, x[0]) for (a, _, _), x in zip(cases, q) if 1e-300 < x[0] < 1e300})
    vals = rscript(R_READ + 'for (i in 1:nrow(d)) cat(sprintf("%.17g,%.17g,%.17g\\n", '
                   'pgamma(d[i,2], d[i,1], log.p=TRUE), pgamma(d[i,2], d[i,1], lower.tail=FALSE, '
                   'log.p=TRUE), dgamma(d[i,2], d[i,1], log=TRUE)))', points)
    tails = []
    for (a, x), (lp, lq, ld) in zip(points, vals):
        source = "R"
        ld = float((a - 1) * mp.log(mp.mpf(x)) - x - mp.loggamma(a))  # no series needed
        if a <= 1e6:
            try:
                A, X = mp.mpf(a), mp.mpf(x)
                lp = float(mp.log(mp.gammainc(A, 0, X, regularized=True)))
                lq = float(mp.log(mp.gammainc(A, X, mp.inf, regularized=True)))
                ld = float((A - 1) * mp.log(X) - X - mp.loggamma(A))
                source = "mpmath"
            except mp.libmp.NoConvergence:
                pass
        tails.append([a, x, lp, lq, ld, source])
    header = ["shape", "x", "log_lower", "log_upper", "log_density", "source"]
    write("gamma_tails.csv", header, [r for r in tails if 1e-4 < r[0] < 1e8])
    write("gamma_tails_large_shape.csv", header, [r for r in tails if 1e8 <= r[0] < 1e9])
    write("gamma_tails_tiny_shape.csv", header, [r for r in tails if r[0] <= 1e-4])
    write("gamma_tails_wilson_hilferty.csv", header, [r for r in tails if r[0] >= 1e9])

    # Quantiles from each tail, with the sensitivity of ln x to the logit of the lower tail
    # (the solver and the kernel's own search settle on the logit).
    rows = []
    for (a, lp, lower), x in zip(cases, q):
        x = x[0]
        if not 1e-300 < x < 1e300 or (lower and lp > -1.0536e-8):
            continue
        A, X, LP = mp.mpf(a), mp.mpf(x), mp.mpf(lp)
        source = "R"
        try:
            if a > 1e6:
                raise mp.libmp.NoConvergence  # the series of mpmath are too slow there
            y = mp.log(X)
            for _ in range(30):
                X = mp.exp(y)
                t = mp.gammainc(A, 0, X, regularized=True) if lower else \
                    mp.gammainc(A, X, mp.inf, regularized=True)
                f = mp.exp((A - 1) * y - X - mp.loggamma(A))
                step = (mp.log(t) - LP) / ((1 if lower else -1) * X * f / t)
                y -= step
                if abs(step) < mp.mpf(10) ** -30:
                    break
            X = mp.exp(y)
            source = "mpmath"
        except mp.libmp.NoConvergence:
            pass
        cond = 0.0  # large shapes: ln x hardly moves with the logit
        if source == "mpmath":
            try:
                pl = mp.gammainc(A, 0, X, regularized=True)
                pu = mp.gammainc(A, X, mp.inf, regularized=True)
            except mp.libmp.NoConvergence:
                continue
            f = mp.exp((A - 1) * mp.log(X) - X - mp.loggamma(A))
            target = abs(LP - mp.log(-mp.expm1(LP)))
            cond = float(max(1, target) * pl * pu / (X * f))
        rows.append([a, float(mp.exp(LP)), "lower" if lower else "upper", float(X), cond, source])
    write("gamma_quantiles.csv", ["shape", "p", "tail", "x", "x_cond", "source"], rows)


def beta_both_tails(A, B, X):
    """Both tails, each as an integral from its own end (mpmath's betainc between two points
    is a difference and loses a small tail); 1 - x is exact for x from 1e-20 on."""
    pl = mp.betainc(A, B, 0, X, regularized=True)
    pu = 1 - pl if X < 1e-20 else mp.betainc(B, A, 0, 1 - X, regularized=True)
    return pl, pu


def beta_cases():
    cases = [(a, b, lp, lower) for a in BETA_SHAPES for b in BETA_SHAPES for lp in LOG_P
             for lower in (1, 0)]
    cases += [(a, b, lp, lower) for a, b in BETA_LARGE for lp in LOG_P[:3] for lower in (1, 0)]
    q = rscript(R_READ + 'for (i in 1:nrow(d)) cat(sprintf("%.17g\\n", qbeta(d[i,3], d[i,1], '
                'd[i,2], lower.tail=d[i,4]==1, log.p=TRUE)))', cases)
    return cases, q


def beta_tables():
    cases, q = beta_cases()
    points = sorted({(a, b, x[0]) for (a, b, _, _), x in zip(cases, q)
                     if 2.3e-293 < x[0] < 0.999999999999889})
    tails = []
    for a, b, x in points:
        A, B, X = mp.mpf(a), mp.mpf(b), mp.mpf(x)
        try:
            pl, pu = beta_both_tails(A, B, X)
        except (mp.libmp.NoConvergence, ValueError, OverflowError, ZeroDivisionError):
            continue
        if not (pl > 0 and pu > 0):
            continue
        lp, lq = float(mp.log(pl)), float(mp.log(pu))
        ld = float((A - 1) * mp.log(X) + (B - 1) * mp.log1p(-X) - mp.log(mp.beta(A, B)))
        # Magnitude of the terms the log density sums; large shapes cancel them.
        scale = float(abs((A - 1) * mp.log(X)) + abs((B - 1) * mp.log1p(-X)) +
                      abs(mp.log(mp.beta(A, B))))
        tails.append([a, b, x, lp, lq, ld, scale, "mpmath"])
    header = ["a", "b", "x", "log_lower", "log_upper", "log_density", "scale", "source"]
    write("beta_tails.csv", header, [r for r in tails if min(r[0], r[1]) >= 1e-3])
    write("beta_tails_tiny_shape.csv", header, [r for r in tails if min(r[0], r[1]) < 1e-3])


def beta_quantile_tables():
    cases, q = beta_cases()
    rows = []
    for (a, b, lp, lower), x in zip(cases, q):
        x = x[0]
        # The fallback takes no shape below 1e-3, so tiny shapes are left to the unit tests.
        if not 2.3e-293 < x < 0.999999999999889 or (a, b) in BETA_LARGE or min(a, b) < 1e-3:
            continue
        A, B, LP = mp.mpf(a), mp.mpf(b), mp.mpf(lp)
        # Refine 1 - x for upper-tail quantiles near 1 as well: solve in ln x or ln(1 - x).
        near_one = x > 0.5
        y = mp.log(1 - mp.mpf(x)) if near_one else mp.log(mp.mpf(x))
        try:
            for _ in range(40):
                X = 1 - mp.exp(y) if near_one else mp.exp(y)
                t = beta_both_tails(A, B, X)[0 if lower else 1]
                f = mp.exp((A - 1) * mp.log(X) + (B - 1) * mp.log1p(-X) - mp.log(mp.beta(A, B)))
                dxdy = -(1 - X) if near_one else X
                dt = (f if lower else -f) * dxdy
                step = (mp.log(t) - LP) / (dt / t)
                y -= step
                if abs(step) < mp.mpf(10) ** -30:
                    break
        except (mp.libmp.NoConvergence, ValueError, OverflowError, ZeroDivisionError,
                TypeError):
            continue
        X = 1 - mp.exp(y) if near_one else mp.exp(y)
        if isinstance(X, mp.mpc) or not 2.3e-293 < X < 0.999999999999889 or \
                abs(step) > mp.mpf(10) ** -25:
            continue  # Newton did not settle from R's start
        rows.append([a, b, float(mp.exp(LP)), "lower" if lower else "upper", float(X),
                     float(1 - X), "mpmath"])
    write("beta_quantiles.csv", ["a", "b", "p", "tail", "x", "one_minus_x", "source"], rows)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    which = sys.argv[1:] or ["gamma", "beta"]
    if "gamma" in which:
        gamma_tables()
    if "beta" in which:
        beta_tables()
    if "beta" in which or "beta_quantiles" in which:
        beta_quantile_tables()
