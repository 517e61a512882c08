#!/usr/bin/env python3
"""Golden values for the chi-square and F kernels (central and noncentral), written to
numerics/core/testdata/.

Points come from R's qchisq and qf (with ncp, log.p = TRUE) at probabilities from 1e-300 to
1 - 1e-6 in both tails; mpmath at 40 digits then gives every value:
  - central tails from the regularized incomplete gamma and beta functions;
  - noncentral tails from the Poisson mixture sum_j w_j P_j over a window of the Poisson
    index wide enough that the weights outside it are below 1e-400, each tail summed in the
    direction in which its terms only add (the lower tail from the top index down by
    P(a) = P(a + 1) + g_a, the upper tail from the bottom index up), so nothing cancels;
  - densities from the closed forms (the Bessel function for the chi-square, the Poisson
    mixture of beta densities for the F);
  - quantiles by Newton's method in ln x on the log tail at the double-rounded probability,
    started from R's value.
R's own values are printed beside mpmath's as a cross-check where R is accurate (tails above
1e-8); they are not written. Rows that the kernels' methods cannot reach (see the tests) were
then moved by hand into the *_beyond_method.csv tables beside each table. CI reads only the committed CSV files; this script needs Rscript
and python3-mpmath.

    python3 tools/reference/chisq_f_tables.py [chisq] [f] [small_nc] [tiny_df]
"""
import csv
import math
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
CHISQ_CENTRAL = [0.05, 0.3, 1.0, 2.0, 5.5, 30.0, 1e3, 1e5, 1e7]
CHISQ_NC = [(1.0, 0.01), (0.3, 1.0), (3.0, 20.0), (1.0, 100.0), (10.0, 500.0), (3.0, 500.5),
            (0.5, 2000.0), (100.0, 50.0), (1e4, 300.0), (5.0, 1e4)]
# Noncentralities whose integrand's Bessel factor has a logarithm near 1e5: its rounding
# limits the kernel, so these rows sit in a table of their own.
CHISQ_NC_HUGE = [(1.0, 1e5), (20.0, 3e5)]
LOG_P_HUGE = [-46.051701859880914, -4.605170185988091, -0.6931471805599453,
              -1.0000005000290891e-06]

F_CENTRAL = [(0.05, 3.0), (0.5, 0.5), (1.0, 1.0), (2.0, 10.0), (3.0, 7.5), (10.0, 2.0),
             (30.0, 1e3), (1e3, 1e3), (1e5, 20.0), (5.0, 1e5)]
F_NC = [(1.0, 5.0, 0.5), (3.0, 10.0, 10.0), (10.0, 2.0, 100.0), (5.0, 100.0, 500.0),
        (2.0, 30.0, 500.5), (100.0, 30.0, 3000.0), (0.5, 8.0, 40.0)]


def rscript(program, rows):
    text = "\n".join(",".join(repr(float(v)) for v in r) for r in rows) + "\n"
    out = subprocess.run(["Rscript", "-e", program], input=text, capture_output=True, text=True,
                         check=True).stdout
    return [[float(v) for v in line.split(",")] for line in out.strip().splitlines()]


R_READ = 'd <- as.matrix(read.csv(file("stdin"), header=FALSE)); options(digits=17); '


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


def window(lam, jc):
    """Poisson indices that matter: from below the smaller to above the larger of the Poisson
    mean and jc, the index of the largest term of the far tail, by 45 standard deviations
    (the weights fall below about 1e-400 of the largest there)."""
    if lam == 0:
        return 0, 0
    lo, hi = min(lam, jc), max(lam, jc)
    w = 45 * math.sqrt(hi) + 60
    return max(0, int(lo - w)), int(hi + w) + 1


def poisson_weight(j, lam):
    return mp.exp(j * mp.log(lam) - lam - mp.loggamma(j + 1))


# --- incomplete gamma and beta functions -------------------------------------------------
# Both tails, each on the side where its series or continued fraction converges, the other by
# the complement; that complement is never below about 0.3, so nothing cancels.

EPS = mp.mpf(10) ** -36


def gamma_tails(a, x):
    """(P(a, x), Q(a, x))."""
    a, x = mp.mpf(a), mp.mpf(x)
    front = mp.exp(a * mp.log(x) - x - mp.loggamma(a))
    if x < a + 1:
        term = 1 / a
        s = term
        n = 1
        while term > s * EPS:
            term *= x / (a + n)
            s += term
            n += 1
        p = front * s
        return p, 1 - p
    # Lentz's method for the continued fraction of Q.
    tiny = mp.mpf(10) ** -300
    b = x + 1 - a
    c = 1 / tiny
    d = 1 / b
    h = d
    i = 1
    while True:
        an = -i * (i - a)
        b += 2
        d = an * d + b
        d = tiny if d == 0 else d
        c = b + an / c
        c = tiny if c == 0 else c
        d = 1 / d
        delta = d * c
        h *= delta
        i += 1
        if abs(delta - 1) < EPS:
            break
    q = front * h
    return 1 - q, q


def beta_fraction(a, b, y):
    """Continued fraction of I_y(a, b) (Lentz)."""
    tiny = mp.mpf(10) ** -300
    qab, qap, qam = a + b, a + 1, a - 1
    c = mp.mpf(1)
    d = 1 - qab * y / qap
    d = tiny if d == 0 else d
    d = 1 / d
    h = d
    m = 1
    while True:
        m2 = 2 * m
        aa = m * (b - m) * y / ((qam + m2) * (a + m2))
        d = 1 + aa * d
        d = tiny if d == 0 else d
        c = 1 + aa / c
        c = tiny if c == 0 else c
        d = 1 / d
        h *= d * c
        aa = -(a + m) * (qab + m) * y / ((a + m2) * (qap + m2))
        d = 1 + aa * d
        d = tiny if d == 0 else d
        c = 1 + aa / c
        c = tiny if c == 0 else c
        d = 1 / d
        delta = d * c
        h *= delta
        m += 1
        if abs(delta - 1) < EPS:
            return h


def beta_tails(a, b, y, t):
    """(I_y(a, b), 1 - I_y(a, b)) with t = 1 - y given exactly."""
    a, b = mp.mpf(a), mp.mpf(b)
    front = mp.exp(a * mp.log(y) + b * mp.log(t) - mp.log(mp.beta(a, b)))
    if y < (a + 1) / (a + b + 2):
        i = front * beta_fraction(a, b, y) / a
        return i, 1 - i
    u = front * beta_fraction(b, a, t) / b
    return 1 - u, u


def log_complement(l):
    return mp.log(-mp.expm1(l))


def smaller_first(lower, upper):
    """(ln F, ln S) from the two sums: the larger tail is taken as the complement of the
    smaller, whose sum has the full relative precision (the larger may round to 1)."""
    lf, ls = mp.log(lower), mp.log(upper)
    return (log_complement(ls), ls) if ls < lf else (lf, log_complement(lf))


# --- chi-square -------------------------------------------------------------------------

def chisq_tails(x, df, nc):
    """(ln F, ln S) of the chi-square at x."""
    X, K = mp.mpf(x) / 2, mp.mpf(df) / 2
    if nc == 0:
        p, q = gamma_tails(K, X)
        return mp.log(p), mp.log(q)
    lam = mp.mpf(nc) / 2
    # Far in either tail the terms w_j P_j peak where j (k + j) = lambda y.
    fk, fl, fy = float(K), float(lam), float(X)
    jlo, jhi = window(fl, (-fk + math.sqrt(fk * fk + 4 * fl * fy)) / 2)

    def g(j):  # y^(k+j) e^-y / Gamma(k+j+1)
        return mp.exp((K + j) * mp.log(X) - X - mp.loggamma(K + j + 1))

    # Lower tail, top down: P(k+j-1) = P(k+j) + g_(j-1), g_(j-1) = g_j (k+j)/y.
    P = gamma_tails(K + jhi, X)[0]
    w = poisson_weight(jhi, lam)
    lower = w * P
    gj = g(jhi)
    for j in range(jhi, jlo, -1):
        gj = gj * (K + j) / X
        P = P + gj
        w = w * j / lam
        lower += w * P
    # Upper tail, bottom up: Q(k+j+1) = Q(k+j) + g_j, g_(j+1) = g_j y/(k+j+1).
    Q = gamma_tails(K + jlo, X)[1]
    w = poisson_weight(jlo, lam)
    upper = w * Q
    gj = g(jlo)
    for j in range(jlo, jhi):
        Q = Q + gj
        gj = gj * X / (K + j + 1)
        w = w * lam / (j + 1)
        upper += w * Q
    return smaller_first(lower, upper)


def chisq_logpdf(x, df, nc):
    X, DF = mp.mpf(x), mp.mpf(df)
    if nc == 0:
        K = DF / 2
        return (K - 1) * mp.log(X / 2) - X / 2 - mp.loggamma(K) - mp.log(2)
    NC = mp.mpf(nc)
    nu = DF / 2 - 1
    z = mp.sqrt(NC * X)
    return (-mp.log(2) - (X + NC) / 2 + nu / 2 * (mp.log(X) - mp.log(NC)) +
            mp.log(mp.besseli(nu, z)))


# --- F ----------------------------------------------------------------------------------

def f_point(x, df1, df2):
    """y = df1 x/(df2 + df1 x) and 1 - y, both exact in high precision."""
    X, D1, D2 = mp.mpf(x), mp.mpf(df1), mp.mpf(df2)
    return D1 * X / (D2 + D1 * X), D2 / (D2 + D1 * X)


def f_centre(a, b, lam, y):
    """Far in the lower tail the terms w_j I_y(a + j, b) peak where
    j (a + j) = lambda y (a + b + j)."""
    u = lam * y - a
    return (u + math.sqrt(u * u + 4 * lam * y * (a + b))) / 2


def f_tails(x, df1, df2, nc):
    y, t = f_point(x, df1, df2)
    A, B = mp.mpf(df1) / 2, mp.mpf(df2) / 2
    if nc == 0:
        i, u = beta_tails(A, B, y, t)
        return mp.log(i), mp.log(u)
    lam = mp.mpf(nc) / 2
    jlo, jhi = window(float(lam), f_centre(float(A), float(B), float(lam), float(y)))

    def g(j):  # y^(a+j) (1-y)^b / ((a+j) B(a+j, b))
        a = A + j
        return mp.exp(a * mp.log(y) + B * mp.log(t) - mp.log(a) - mp.log(mp.beta(a, B)))

    # Lower, top down: I(a+j-1) = I(a+j) + g_(j-1), g_(j-1) = g_j (a+j)/((a+b+j-1) y).
    I = beta_tails(A + jhi, B, y, t)[0]
    w = poisson_weight(jhi, lam)
    lower = w * I
    gj = g(jhi)
    for j in range(jhi, jlo, -1):
        gj = gj * (A + j) / ((A + B + j - 1) * y)
        I = I + gj
        w = w * j / lam
        lower += w * I
    # Upper, bottom up: U(a+j+1) = U(a+j) + g_j, g_(j+1) = g_j (a+b+j) y/(a+j+1).
    U = beta_tails(A + jlo, B, y, t)[1]
    w = poisson_weight(jlo, lam)
    upper = w * U
    gj = g(jlo)
    for j in range(jlo, jhi):
        U = U + gj
        gj = gj * (A + B + j) * y / (A + j + 1)
        w = w * lam / (j + 1)
        upper += w * U
    return smaller_first(lower, upper)


def f_logpdf(x, df1, df2, nc):
    y, t = f_point(x, df1, df2)
    X, D1, D2 = mp.mpf(x), mp.mpf(df1), mp.mpf(df2)
    A, B = D1 / 2, D2 / 2
    jac = mp.log(D1 / D2) - 2 * mp.log(1 + D1 * X / D2)  # ln dy/dx

    def beta_log_pdf(a):
        return (a - 1) * mp.log(y) + (B - 1) * mp.log(t) - mp.log(mp.beta(a, B))

    if nc == 0:
        return beta_log_pdf(A) + jac
    lam = mp.mpf(nc) / 2
    jlo, jhi = window(float(lam), f_centre(float(A), float(B), float(lam), float(y)))
    total = mp.mpf(0)
    for j in range(jlo, jhi + 1):
        total += mp.exp(j * mp.log(lam) - lam - mp.loggamma(j + 1) + beta_log_pdf(A + j))
    return mp.log(total) + jac


# --- quantiles --------------------------------------------------------------------------


def refine(x0, lp, lower, tails, logpdf):
    """Newton's method in u = ln x on ln T(x) = lp, T the requested tail; None if it fails."""
    u = mp.log(mp.mpf(x0))
    for _ in range(200):
        x = mp.exp(u)
        lf, ls = tails(x)
        lt = lf if lower else ls
        slope = mp.exp(logpdf(x) + u - lt) * (1 if lower else -1)
        step = (lt - lp) / slope
        if abs(step) > 0.25:
            step = 0.25 if step > 0 else -0.25
        u -= step
        if abs(step) < mp.mpf(10) ** -25:
            # The sums are exact only where the tails exceed about 1e-380 (the Poisson window):
            # a root is kept only when the log tail at it is the target.
            x = mp.exp(u)
            lf, ls = tails(x)
            lt = lf if lower else ls
            return x if abs(lt - lp) < mp.mpf(10) ** -25 * max(1, abs(lp)) else None
    return None


def quantile_rows(params, log_ps, r_program, tails, logpdf, label):
    """Points and quantiles for each parameter tuple, log p and tail. Returns rows of
    (params..., p, tail, x, lF, lS, ld, x_cond)."""
    req = [list(prm) + [lp, lower] for prm in params for lp in log_ps for lower in (1, 0)]
    starts = rscript(r_program, req)
    rows = []
    for r, (x0,) in zip(req, starts):
        prm, lp, lower = r[:-2], r[-2], r[-1]
        if not (1e-300 < x0 < 1e300):
            continue
        p = float(mp.exp(lp))
        if p >= 1.0 or p <= 0.0:
            continue
        target = mp.log(mp.mpf(p))
        X = refine(x0, target, lower, lambda x: tails(x, *prm), lambda x: logpdf(x, *prm))
        if X is None or not (1e-300 < X < 1e300):
            print(label, "no root", prm, lp, lower, file=sys.stderr)
            continue
        xd = float(X)
        lf, ls = tails(mp.mpf(xd), *prm)
        ld = logpdf(mp.mpf(xd), *prm)
        lfx, lsx = tails(X, *prm)
        ldx = logpdf(X, *prm)
        logit = abs(lfx - lsx)
        cond = float(max(1, logit) * mp.exp(lfx + lsx - ldx) / X)
        rel = abs(xd - x0) / xd
        if rel > 1e-6:
            print(label, "R's quantile off by %.2g" % rel, prm, lp, lower, file=sys.stderr)
        rows.append(list(prm) + [p, "lower" if lower else "upper", xd, float(lf), float(ls),
                                 float(ld), cond])
    return rows


R_QCHISQ = R_READ + ('for (i in 1:nrow(d)) cat(qchisq(d[i,3], d[i,1], ncp=d[i,2], '
                     'lower.tail=d[i,4]==1, log.p=TRUE), "\\n")')
R_QF = R_READ + ('for (i in 1:nrow(d)) cat(qf(d[i,4], d[i,1], d[i,2], ncp=d[i,3], '
                 'lower.tail=d[i,5]==1, log.p=TRUE), "\\n")')
R_QCHISQ_CENTRAL = R_READ + ('for (i in 1:nrow(d)) cat(qchisq(d[i,3], d[i,1], '
                             'lower.tail=d[i,4]==1, log.p=TRUE), "\\n")')
R_QF_CENTRAL = R_READ + ('for (i in 1:nrow(d)) cat(qf(d[i,4], d[i,1], d[i,2], '
                         'lower.tail=d[i,5]==1, log.p=TRUE), "\\n")')

# R's noncentral routines run even for ncp = 0 when ncp is given, so it is left out then.
R_PCHISQ = R_READ + ('for (i in 1:nrow(d)) { x <- d[i,3]; k <- d[i,1]; n <- d[i,2]; '
                     'if (n == 0) cat(pchisq(x, k, log.p=TRUE), pchisq(x, k, lower.tail=FALSE, '
                     'log.p=TRUE), dchisq(x, k, log=TRUE), sep=",") else cat(pchisq(x, k, n, '
                     'log.p=TRUE), pchisq(x, k, n, lower.tail=FALSE, log.p=TRUE), dchisq(x, k, '
                     'n, log=TRUE), sep=","); cat("\\n") }')
R_PF = R_READ + ('for (i in 1:nrow(d)) { x <- d[i,4]; a <- d[i,1]; b <- d[i,2]; n <- d[i,3]; '
                 'if (n == 0) cat(pf(x, a, b, log.p=TRUE), pf(x, a, b, lower.tail=FALSE, '
                 'log.p=TRUE), df(x, a, b, log=TRUE), sep=",") else cat(pf(x, a, b, n, '
                 'log.p=TRUE), pf(x, a, b, n, lower.tail=FALSE, log.p=TRUE), df(x, a, b, n, '
                 'log=TRUE), sep=","); cat("\\n") }')


def cross_check(label, rows, nparams, program):
    """Largest relative difference to R over the tails above 1e-8 and the densities."""
    pts = [r[:nparams] + [r[nparams + 2]] for r in rows]
    got = rscript(program, pts)
    worst = [0.0, 0.0]
    for r, (lf, ls, ld) in zip(rows, got):
        mlf, mls, mld = r[nparams + 3], r[nparams + 4], r[nparams + 5]
        for want, have in ((mlf, lf), (mls, ls)):
            if want > -18.4 and want != 0:
                worst[0] = max(worst[0], abs(have - want) / abs(want))
        if mld != 0 and math.isfinite(ld):
            worst[1] = max(worst[1], abs(ld - mld) / max(1, abs(mld)))
    print(label, "R vs mpmath: tails %.2g, densities %.2g" % tuple(worst), file=sys.stderr)


def split(rows, nparams):
    tails = [r[:nparams] + [r[nparams + 2], r[nparams + 3], r[nparams + 4], r[nparams + 5]]
             for r in rows]
    quant = [r[:nparams] + [r[nparams], r[nparams + 1], r[nparams + 2], r[nparams + 6]]
             for r in rows]
    return tails, quant


def chisq_tables():
    central = quantile_rows([(df, 0.0) for df in CHISQ_CENTRAL], LOG_P, R_QCHISQ_CENTRAL, chisq_tails, chisq_logpdf, "chisq")
    nc = quantile_rows(CHISQ_NC, LOG_P, R_QCHISQ, chisq_tails, chisq_logpdf, "chisq nc")
    huge = quantile_rows(CHISQ_NC_HUGE, LOG_P_HUGE, R_QCHISQ, chisq_tails, chisq_logpdf,
                         "chisq huge nc")
    for label, rows in (("central", central), ("noncentral", nc), ("huge", huge)):
        cross_check("chisq " + label, rows, 2, R_PCHISQ)
    head_t = ["df", "nc", "x", "log_lower", "log_upper", "log_density"]
    head_q = ["df", "nc", "p", "tail", "x", "x_cond"]
    for name, rows in (("chisq_central", central), ("chisq_noncentral", nc),
                       ("chisq_noncentral_huge", huge)):
        t, q = split(rows, 2)
        write(name + "_tails.csv", head_t, t)
        write(name + "_quantiles.csv", head_q, q)


def f_tables():
    central = quantile_rows([(a, b, 0.0) for a, b in F_CENTRAL], LOG_P, R_QF_CENTRAL, f_tails,
                            f_logpdf, "F")
    nc = quantile_rows(F_NC, LOG_P, R_QF, f_tails, f_logpdf, "F nc")
    for label, rows in (("central", central), ("noncentral", nc)):
        cross_check("F " + label, rows, 3, R_PF)
    head_t = ["df1", "df2", "nc", "x", "log_lower", "log_upper", "log_density"]
    head_q = ["df1", "df2", "nc", "p", "tail", "x", "x_cond"]
    for name, rows in (("fdist_central", central), ("fdist_noncentral", nc)):
        t, q = split(rows, 3)
        write(name + "_tails.csv", head_t, t)
        write(name + "_quantiles.csv", head_q, q)


# --- noncentralities from the smallest subnormal up -------------------------------------

SMALL_NC = [5e-324, 1e-320, 1e-310, 2.2250738585072014e-308, 1e-300, 1e-200, 1e-100, 1e-30,
            1e-17, 1e-10, 1e-3, 1.0, 30.0, 500.0, 1e4]


def chisq_logpdf_mixture(x, df, nc, terms=4):
    """ln f(x) as the Poisson mixture sum_j w_j f_(df+2j)(x), cut after a few terms: for the
    noncentralities it serves (below 1e-100) the rest is below 1e-400 of the sum."""
    X, K, lam = mp.mpf(x) / 2, mp.mpf(df) / 2, mp.mpf(nc) / 2
    total = mp.mpf(0)
    for j in range(terms):
        total += mp.exp(j * mp.log(lam) - lam - mp.loggamma(j + 1) + (K + j - 1) * mp.log(X) -
                        X - mp.loggamma(K + j) - mp.log(2))
    return mp.log(total)


def small_nc_tables():
    """Densities and upper quantiles with noncentralities from the smallest subnormal to 1e4,
    beside the central values they must reach when the noncentrality is too small to
    matter."""
    rows = []
    for nc in SMALL_NC:
        for df, x in [(3.0, 0.0076), (3.0, 1.0), (0.3, 2.0), (30.0, 25.0)]:
            ld = chisq_logpdf(x, df, nc) if nc >= 1e-30 else chisq_logpdf_mixture(x, df, nc)
            rows.append([df, nc, x, float(ld)])
        if nc <= 1e-100:
            for x in (0.0076, 1e200):
                with mp.workdps(500):  # the terms' logarithms are near 1e202
                    rows.append([1e200, nc, x, float(chisq_logpdf_mixture(x, 1e200, nc))])
    write("chisq_small_nc_densities.csv", ["df", "nc", "x", "log_density"], rows)
    if "densities" in sys.argv:
        return
    quant = []
    for nc in SMALL_NC:
        for df, p in [(3.0, 0.5), (3.0, 1e-10), (0.3, 0.01)]:
            x0 = rscript(R_READ + 'cat(qchisq(d[1,2], d[1,1], ncp=d[1,3], lower.tail=FALSE), "\\n")',
                         [[df, p, max(nc, 0.0) if nc >= 1e-300 else 0.0]])[0][0]
            X = refine(x0, mp.log(mp.mpf(p)), 0, lambda x: chisq_tails(x, df, nc),
                       lambda x: chisq_logpdf(x, df, nc) if nc >= 1e-30 else
                       chisq_logpdf_mixture(x, df, nc))
            if X is None:
                print("chisq small nc: no root", df, nc, p, file=sys.stderr)
                continue
            lf, ls = chisq_tails(X, df, nc)
            ld = chisq_logpdf(X, df, nc) if nc >= 1e-30 else chisq_logpdf_mixture(X, df, nc)
            cond = float(max(1, abs(lf - ls)) * mp.exp(lf + ls - ld) / X)
            quant.append([df, nc, p, "upper", float(X), cond])
    write("chisq_small_nc_quantiles.csv", ["df", "nc", "p", "tail", "x", "x_cond"], quant)
    frows = []
    for nc in SMALL_NC:
        for df1, df2, p in [(3.0, 5.0, 0.5), (3.0, 5.0, 1e-10), (1.0, 30.0, 0.01)]:
            x0 = rscript(R_READ + 'cat(qf(d[1,3], d[1,1], d[1,2], ncp=d[1,4], lower.tail=FALSE), "\\n")',
                         [[df1, df2, p, nc if nc >= 1e-300 else 0.0]])[0][0]
            X = refine(x0, mp.log(mp.mpf(p)), 0, lambda x: f_tails(x, df1, df2, nc),
                       lambda x: f_logpdf(x, df1, df2, nc))
            if X is None:
                print("F small nc: no root", df1, df2, nc, p, file=sys.stderr)
                continue
            lf, ls = f_tails(X, df1, df2, nc)
            ld = f_logpdf(X, df1, df2, nc)
            cond = float(max(1, abs(lf - ls)) * mp.exp(lf + ls - ld) / X)
            frows.append([df1, df2, nc, p, "upper", float(X), cond, float(ld)])
    write("fdist_small_nc_quantiles.csv",
          ["df1", "df2", "nc", "p", "tail", "x", "x_cond", "log_density"], frows)

# Degrees of freedom far below 1: upper-tail quantiles near 1, whose points lie tens or
# hundreds of decades below the Patnaik start.
CHISQ_NC_TINY_DF = [(0.1, 1.0), (0.05, 1.0), (0.02, 0.5), (0.025, 0.018), (0.01, 5.0)]
LOG_P_NEAR_ONE = [-0.35667494393873245, -0.10536051565782628, -0.01005033585350145,
                  -1.0000500033334732e-4]  # 0.7, 0.9, 0.99, 0.9999


def tiny_df_tables():
    rows = quantile_rows(CHISQ_NC_TINY_DF, LOG_P_NEAR_ONE, R_QCHISQ, chisq_tails, chisq_logpdf,
                         "chisq tiny df")
    _, q = split([r for r in rows if r[3] == "upper"], 2)
    write("chisq_noncentral_quantiles_tiny_df.csv", ["df", "nc", "p", "tail", "x", "x_cond"], q)


if __name__ == "__main__":
    which = sys.argv[1:] or ["chisq", "f"]
    if "small_nc" in which:
        small_nc_tables()
        sys.exit(0)
    if "tiny_df" in which:
        tiny_df_tables()
        sys.exit(0)
    if "chisq" in which:
        chisq_tables()
    if "f" in which:
        f_tables()
