#!/usr/bin/env python3
"""Golden values for the t kernel (central and noncentral), written to numerics/core/testdata/.

Points come from R's qt (with ncp, log.p = TRUE) at probabilities from 1e-300 to 1 - 1e-6 in
both tails. mpmath at 30 to 40 digits gives every value:
  - central tails from the regularized incomplete beta function;
  - noncentral tails from the defining integral over the chi-square variable of the
    denominator, F(x) = int Phi(x sqrt(2t/df) - delta) g(t; df/2) dt, taken in ln t by
    tanh-sinh quadrature around the peak of the integrand, on the tail away from delta
    (the other by the complement in high precision), cross-checked against R's pt where R is
    accurate (tails above 1e-8);
  - densities from the closed form with Kummer's function 1F1, recomputed at 80 digits to
    rule out cancellation, and cross-checked against R's dt away from the tails;
  - quantiles by Newton's method on the log tail in high precision from R's qt.
CI reads only the committed CSV files; this script needs Rscript and python3-mpmath.

    python3 tools/reference/tdist_tables.py
"""
import csv
import os
import subprocess
import sys

import mpmath as mp

mp.mp.dps = 30
HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "..", "..", "numerics", "core", "testdata")

LOG_P = [-690.7755278982137, -230.25850929940458, -46.051701859880914, -13.815510557964274,
         -4.605170185988091, -1.2039728043259361, -0.6931471805599453, -0.35667494393873245,
         -0.01005033585350145, -1.0000005000290891e-06]  # 1e-300 … 0.99, 1 - 1e-6

CENTRAL_DF = [0.05, 0.3, 1.0, 2.5, 10.0, 100.0, 1e4, 1e6, 1e8]
NC_DF = [0.7, 1.0, 3.0, 10.0, 1e3, 1e5]
NC_DELTA = [-3.0, -0.5, 1.9, 5.0, 20.0]
# Noncentral quantiles: a subset (each Newton step integrates).
NC_QUANTILE = [(1.0, -3.0), (3.0, 1.9), (3.0, 5.0), (1e3, -0.5), (10.0, 20.0)]


def rscript(program, rows):
    text = "\n".join(",".join(repr(float(v)) for v in r) for r in rows) + "\n"
    out = subprocess.run(["Rscript", "-e", program], input=text, capture_output=True, text=True,
                         check=True).stdout
    return [[float(v) for v in line.split(",")] for line in out.strip().splitlines()]


R_READ = 'd <- as.matrix(read.csv(file("stdin"), header=FALSE)); '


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



def sharded_main(name, header, rows):
    """Command line of a sharded generator of log-tail rows [df, nc, x, ...]: SHARD SHARDS
    writes part SHARD of the cases (rows(shard, shards)), merge joins the parts."""
    if sys.argv[1:2] == ["merge"]:
        parts = sorted(p for p in os.listdir(OUT) if p.startswith(name + ".part"))
        merged = []
        for p in parts:
            merged += list(csv.reader(open(os.path.join(OUT, p))))[1:]
            os.remove(os.path.join(OUT, p))
        merged.sort(key=lambda r: (float(r[0]), float(r[1]), float(r[2])))
        with open(os.path.join(OUT, name), "w", newline="") as f:
            w = csv.writer(f, lineterminator="\n")
            w.writerow(header)
            w.writerows(merged)
        return
    shard, shards = (int(sys.argv[1]), int(sys.argv[2])) if len(sys.argv) == 3 else (0, 1)
    r = rows(shard, shards)
    write(name if shards == 1 else name + ".part%d" % shard, header, r)

def log_phi(z, upper):
    """ln Phi(z), or ln(1 - Phi(z)) with upper."""
    z = mp.mpf(z)
    u = z if upper else -z
    if u > 1e12:  # mpmath's erfc gives up far out: the asymptotic series, exact to 1e-48 here
        return -u * u / 2 - mp.log(u * mp.sqrt(2 * mp.pi)) + mp.log1p(-1 / u**2 + 3 / u**4)
    return mp.log(mp.erfc(u / mp.sqrt(2)) / 2)


def log_complement(l):
    return mp.log(-mp.expm1(l))


def central_log_tails(x, nu):
    """(ln F, ln S) of the central t."""
    X, NU = mp.mpf(x), mp.mpf(nu)
    if x == 0:
        return (mp.log(0.5), mp.log(0.5))
    y = NU / (NU + X * X)
    omy = X * X / (NU + X * X)
    # P(|T| > |x|) = I_y(nu/2, 1/2) = 1 - I_(1-y)(1/2, nu/2), each where its point is small.
    if y < 0.5:
        two_tail = mp.betainc(NU / 2, 0.5, 0, y, regularized=True)
    else:
        two_tail = mp.betainc(0.5, NU / 2, omy, 1, regularized=True)
    far = mp.log(two_tail / 2)
    near = log_complement(far)
    return (far, near) if x < 0 else (near, far)


def _peak(f, lo, hi):
    """Maximum of a unimodal f on [lo, hi]: a grid, then golden sections."""
    n = 400
    grid = [lo + (hi - lo) * i / n for i in range(n + 1)]
    vals = [f(s) for s in grid]
    i = max(range(n + 1), key=lambda k: vals[k])
    a, b = grid[max(i - 1, 0)], grid[min(i + 1, n)]
    g = (mp.sqrt(5) - 1) / 2
    for _ in range(120):
        c, d = b - g * (b - a), a + g * (b - a)
        if f(c) > f(d):
            b = d
        else:
            a = c
    s = (a + b) / 2
    return s, f(s)


def _log_integral(f):
    """ln of int exp(f(s)) ds over the line, f the log integrand in s = ln t."""
    s0, top = _peak(f, mp.mpf(-1500), mp.mpf(60))

    def edge(direction):
        step = mp.mpf(0.25)
        s = s0
        while f(s + direction * step) > top - 80 and step < 4000:
            step *= 2
        return s0 + direction * step

    lo, hi = edge(-1), edge(+1)
    pts = [lo + (hi - lo) * i / 12 for i in range(13)]
    val = mp.quad(lambda s: mp.exp(f(s) - top), pts)
    return top + mp.log(val)


def nc_log_tails(x, nu, delta, log_integral=None):
    """(ln F, ln S) of the noncentral t from the integral of the tail away from delta (by
    _log_integral, or the given rule of the same form)."""
    if delta < 0:
        lf, ls = nc_log_tails(-x, nu, -delta, log_integral)
        return ls, lf
    NU, D = mp.mpf(nu), mp.mpf(delta)
    sx = mp.sqrt(2 / NU) * mp.mpf(x)
    lower = x < delta
    lg = mp.loggamma(NU / 2)

    def f(s):
        t = mp.exp(s)
        return NU / 2 * s - t - lg + log_phi(mp.sqrt(t) * sx - D, upper=not lower)

    l = (log_integral or _log_integral)(f)
    return (l, log_complement(l)) if lower else (log_complement(l), l)


def log_density(x, nu, delta):
    """ln f(x) of the noncentral t by the closed form in Kummer's 1F1."""
    X, NU, D = mp.mpf(x), mp.mpf(nu), mp.mpf(delta)
    q = NU + X * X
    z = D * D * X * X / (2 * q)
    pre = (NU / 2 * mp.log(NU) + mp.loggamma(NU + 1) - D * D / 2 - NU * mp.log(2) -
           NU / 2 * mp.log(q) - mp.loggamma(NU / 2))
    a = mp.sqrt(2) * D * X / q * mp.hyp1f1(NU / 2 + 1, 1.5, z) * mp.exp(-mp.loggamma((NU + 1) / 2))
    b = mp.hyp1f1((NU + 1) / 2, 0.5, z) * mp.exp(-mp.loggamma(NU / 2 + 1)) / mp.sqrt(q)
    return pre + mp.log(a + b)


def checked_log_density(x, nu, delta):
    with mp.workdps(30):
        v30 = log_density(x, nu, delta)
    with mp.workdps(80):
        v80 = log_density(x, nu, delta)
    if abs(v30 - v80) < 1e-15 * max(1, abs(v80)):
        return v80
    # The two Kummer terms cancel (x·delta < 0 far out): more digits, checked the same way.
    with mp.workdps(250):
        v250 = log_density(x, nu, delta)
    with mp.workdps(400):
        v400 = log_density(x, nu, delta)
    assert abs(v250 - v400) < 1e-15 * max(1, abs(v400)), (x, nu, delta, v250, v400)
    return v400


def log_density_quad(x, nu, delta):
    """ln f(x) as the integral over the gamma variable t of the denominator,
    f(x) = int phi(x sqrt(2t/nu) - delta) sqrt(2t/nu) g(t; nu/2) dt, in s = ln t around the
    integrand's peak (for noncentralities where Kummer's series converges too slowly)."""
    NU, D, X = mp.mpf(nu), mp.mpf(delta), mp.mpf(x)
    lg = mp.loggamma(NU / 2)

    def f(s):
        t = mp.exp(s)
        a = mp.sqrt(2 * t / NU) * X - D
        return ((NU + 1) / 2 * s - t - lg - a * a / 2 - mp.log(2 * mp.pi) / 2 +
                mp.log(2 / NU) / 2)

    return _log_integral(f)


def quantile_points():
    """(df, delta, log p, lower, x from R's qt) for every family of cases."""
    cases = [(nu, 0.0, lp, lower) for nu in CENTRAL_DF for lp in LOG_P for lower in (1, 0)]
    cases += [(nu, d, lp, lower) for nu in NC_DF for d in NC_DELTA for lp in LOG_P
              for lower in (1, 0)]
    q = rscript(R_READ + 'for (i in 1:nrow(d)) cat(sprintf("%.17g\\n", suppressWarnings('
                'qt(d[i,3], d[i,1], ncp=d[i,2], lower.tail=d[i,4]==1, log.p=TRUE))))', cases)
    return [(nu, d, lp, lower, x[0]) for (nu, d, lp, lower), x in zip(cases, q)]


def tails_row(nu, d, x):
    lf, ls = central_log_tails(x, nu) if d == 0 else nc_log_tails(x, nu, d)
    return [nu, d, x, float(lf), float(ls)]


def tail_tables(points):
    seen = set()
    central, nc = [], []
    for nu, d, lp, lower, x in points:
        if not (abs(x) < 1e300) or x != x or (nu, d, x) in seen:
            continue
        if d != 0 and abs(x) > 1e12:  # beyond the noncentral tables: R's qt gives up there
            continue
        seen.add((nu, d, x))
        try:
            row = tails_row(nu, d, x)
        except (mp.libmp.NoConvergence, ZeroDivisionError, ValueError, TypeError) as e:
            print("skip", nu, d, x, e, file=sys.stderr)
            continue
        (central if d == 0 else nc).append(row)
    # Exact points: x = 0, x = sqrt(df) (the two beta orientations meet), delta < 0 mirrors.
    for nu in (1.0, 4.0, 30.0):
        central.append(tails_row(nu, 0.0, float(mp.sqrt(nu))))
        central.append(tails_row(nu, 0.0, -float(mp.sqrt(nu))))
    header = ["df", "nc", "x", "log_lower", "log_upper"]
    # Cross-check the noncentral integral against R's pt where R is accurate.
    r = rscript(R_READ + 'for (i in 1:nrow(d)) cat(sprintf("%.17g,%.17g\\n", '
                'pt(d[i,3], d[i,1], ncp=d[i,2], log.p=TRUE), '
                'pt(d[i,3], d[i,1], ncp=d[i,2], lower.tail=FALSE, log.p=TRUE)))',
                [row[:3] for row in nc])
    for row, (rf, rs) in zip(nc, r):
        for mine, theirs in ((row[3], rf), (row[4], rs)):
            # R's noncentral pt is good to about 1e-12 in the probability, not in its log.
            assert abs(mp.exp(mine) - mp.exp(theirs)) < 1e-9, (row, rf, rs)
    write("tdist_tails_central.csv", header, central)
    write("tdist_tails_noncentral.csv", header, nc)


def density_table(points):
    rows = []
    seen = set()
    for nu, d, lp, lower, x in points:
        if not (abs(x) < 1e12) or (nu, d, x) in seen:
            continue
        seen.add((nu, d, x))
        rows.append((nu, d, x))
    for nu in (0.7, 3.0, 50.0):
        for d in (0.0, 1.5, -1.5, 3.0):
            rows.append((nu, d, 0.0))
    for nu, d, x in [(5.0, 1.0, 1e-170), (5.0, 0.0, 1e-170), (5.0, 1.5, -2.0), (30.0, 1.99, -3.0),
                     (1e6, 1.0, 2.0), (1e6, 3.0, 2.5), (1e9, 0.0, 1.5), (1e9, 0.5, 1.5)]:
        rows.append((nu, d, x))
    out = []
    for nu, d, x in rows:
        ld = checked_log_density(x, nu, d)
        # With x·delta < 0 the series alternates: its terms sum to f(-x), so f(-x)/f(x) is the
        # factor by which their rounding is magnified.
        cancel = float(mp.exp(checked_log_density(-x, nu, d) - ld)) if x * d < 0 else 0.0
        out.append([nu, d, x, float(ld), cancel])
    r = rscript(R_READ + 'for (i in 1:nrow(d)) cat(sprintf("%.17g\\n", '
                'dt(d[i,3], d[i,1], ncp=d[i,2], log=TRUE)))', [row[:3] for row in out])
    for row, (rd,) in zip(out, r):
        if row[1] != 0:  # R's dt with ncp differences its pt: good in value, not in log
            assert abs(mp.exp(row[3]) - mp.exp(rd)) < 1e-9, (row, rd)
    write("tdist_densities.csv", ["df", "nc", "x", "log_density", "cancel"], out)


def quantile_table(points):
    rows = []
    for nu, d, lp, lower, x in points:
        if not (abs(x) < 1e12) or x != x or (lower and lp > -1.0536e-8):
            continue
        if d != 0 and (nu, d) not in NC_QUANTILE:
            continue
        LP = mp.mpf(lp)
        X = mp.mpf(x)
        try:
            for _ in range(40):
                lf, ls = central_log_tails(X, nu) if d == 0 else nc_log_tails(X, nu, d)
                fx = mp.exp(log_density(X, nu, d))
                l = lf if lower else ls
                # d ln F/dx = f/F, d ln S/dx = -f/S
                deriv = fx / mp.exp(l) * (1 if lower else -1)
                step = (l - LP) / deriv
                X -= step
                if abs(step) < mp.mpf(10) ** -22 * max(1, abs(X)):
                    break
            lf, ls = central_log_tails(X, nu) if d == 0 else nc_log_tails(X, nu, d)
        except (mp.libmp.NoConvergence, ZeroDivisionError, ValueError, TypeError) as e:
            print("skip quantile", nu, d, lp, lower, e, file=sys.stderr)
            continue
        fx = mp.exp(log_density(X, nu, d))
        # |dx/dlogit|·max(1, |logit|): what the solver's logit tolerance allows in x.
        target = abs(LP - log_complement(LP))
        scale = float(max(1, target) * mp.exp(lf + ls) / fx)
        rows.append([nu, d, float(mp.exp(LP)), "lower" if lower else "upper", float(X), scale])
    write("tdist_quantiles.csv", ["df", "nc", "p", "tail", "x", "x_scale"], rows)


# --- far out: |x| to 1e300, p to 1e-300, the noncentral density integral's ordinary places ---

FAR_X = [1e3, 1e5, 1e7, 1e8, 1e9, 1e12, 1e20, 1e50, 1e100, 1e154, 1e200, 1e300]
FAR_DF = [0.6, 1.0, 3.0, 30.0, 1e6]
FAR_DELTA = [0.0, 0.6, -1.5, 1.9]


def central_log_tails_far(x, nu):
    """(ln F, ln S) of the central t with the far tail straight from I_y(nu/2, 1/2),
    y = nu/(nu + x^2), in enough digits that the near tail's complement keeps its own."""
    with mp.workdps(60):
        X, NU = mp.mpf(x), mp.mpf(nu)
        y = NU / (NU + X * X)
        a, b = NU / 2, mp.mpf(0.5)
        # I_y(a, b) = y^a (1 - y)^b / (a B(a, b)) 2F1(a + b, 1; a + 1; y), the series summed
        # term by term (all terms positive; mpmath's own routines give up at huge a)
        total, term, n = mp.mpf(1), mp.mpf(1), 0
        while term > mp.mpf(10) ** -65 * total:
            term *= (a + b + n) / (a + 1 + n) * y
            total += term
            n += 1
        far = (a * mp.log(y) + b * mp.log1p(-y) - mp.log(a) - mp.log(mp.beta(a, b)) +
               mp.log(total) - mp.log(2))
        near = log_complement(far)
        return (far, near) if x < 0 else (near, far)


def far_density_table():
    """Log densities far out in both directions and at huge x, and the noncentral density
    integral's points around the peaks it missed (|delta| >= 2, moderate x)."""
    rows = []
    for nu in FAR_DF:
        for d in FAR_DELTA:
            for x in FAR_X:
                for sx in (x, -x):
                    rows.append((nu, d, sx))
    rows += [(1.0, 0.0, 1e7), (3.0, 0.0, 1e8), (3.0, 0.0, 1e9), (0.6, -1.5, -89393.48240457528)]
    for nu, d in [(1.0, 2.1), (0.6, 30.0), (1.0, 5.0), (3.0, 2.1), (10.0, 30.0), (0.6, 2.0)]:
        for x in (30.0, 100.0, 300.0, 913.0556600258907, 1680.7178118679672, 1e4, 1e5, -50.0):
            rows.append((nu, d, x))
    out = []

    def value(x, nu, d):
        try:
            return checked_log_density(x, nu, d)
        except AssertionError:  # Kummer's terms cancel beyond 400 digits: the integral
            with mp.workdps(40):
                return log_density_quad(x, nu, d)

    for nu, d, x in rows:
        ld = value(x, nu, d)
        cancel = float(mp.exp(value(-x, nu, d) - ld)) if x * d < 0 else 0.0
        out.append([nu, d, x, float(ld), cancel])
        print(nu, d, x, float(ld), file=sys.stderr)
    write("tdist_densities_far.csv", ["df", "nc", "x", "log_density", "cancel"], out)


def far_tail_table():
    """Central and noncentral log tails at |x| from 1e3 to 1e300 and at the quantiles' far
    points."""
    rows = []
    for nu in [0.05, 1.0, 5.0, 30.0, 1e6]:
        for x in FAR_X:
            for sx in (x, -x):
                lf, ls = central_log_tails_far(sx, nu)
                rows.append([nu, 0.0, sx, float(lf), float(ls)])
    for nu, d in [(1.0, 8.0), (5.0, 1.0), (1.0, -3.0), (3.0, 20.0), (30.0, 1.9), (0.7, 5.0)]:
        for x in FAR_X + [6.3830764864e8]:
            for sx in (x, -x):
                lf, ls = nc_log_tails(sx, nu, d)
                rows.append([nu, d, sx, float(lf), float(ls)])
    write("tdist_tails_far.csv", ["df", "nc", "x", "log_lower", "log_upper"], rows)


def _z_points(d):
    """Points every half unit from max(-delta, -40) to 40 (a coarser split misses part of the
    integrand by 2e-8 in ln S at delta = 1e3, against the moment series there)."""
    lo = max(-mp.mpf(d), mp.mpf(-40))
    n = int((40 - lo) * 2) + 1
    return mp.linspace(lo, mp.mpf(40), n) + [mp.inf]


def nc_log_tails_z(x, nu, delta):
    """(ln F, ln S) of the noncentral t at x > 0 by the integral over the normal variable,
    S(x) = int_{z > -delta} phi(z) P(chi2_df < df (z + delta)^2/x^2) dz and
    F(x) = Phi(-delta) + the same with the complement of the chi-square tail; each tail is a
    sum of positive terms (the gamma-variable integral of nc_log_tails misses its sharp edge
    at large delta)."""
    X, NU, D = mp.mpf(x), mp.mpf(nu), mp.mpf(delta)
    assert X > 0
    h = NU / 2

    def u(z):
        return NU * (z + D) ** 2 / (2 * X * X)

    pts = _z_points(delta)
    s = mp.quad(lambda z: mp.npdf(z) * mp.gammainc(h, 0, u(z), regularized=True), pts)
    f = mp.ncdf(-D) + mp.quad(lambda z: mp.npdf(z) * mp.gammainc(h, u(z), mp.inf,
                                                                   regularized=True), pts)
    return mp.log(f), mp.log(s)


def nc_density_z(x, nu, delta):
    """f(x) by the same integral: d/dx of -S(x)."""
    X, NU, D = mp.mpf(x), mp.mpf(nu), mp.mpf(delta)
    h = NU / 2
    lg = mp.loggamma(h)

    def g(z):
        uu = NU * (z + D) ** 2 / (2 * X * X)
        if uu == 0:
            return mp.mpf(0)
        return mp.npdf(z) * mp.exp((h - 1) * mp.log(uu) - uu - lg) * 2 * uu / X

    return mp.quad(g, _z_points(delta))


def _our_quantile(nu, d, p):
    """A start for Newton's method from the built evaluator, if there is one (the root is
    mpmath's whatever the start)."""
    exe = os.path.join(HERE, "..", "..", "build", "release", "bin", "xmdcall")
    if not os.path.exists(exe):
        return None
    call = 'SQUANTILE("T", %r, %r, %r)' % (p, nu, d)
    out = subprocess.run([exe, call], capture_output=True, text=True).stdout.split()
    try:
        v = float(out[0])
    except (IndexError, ValueError):
        return None
    return v if mp.isfinite(v) else None


def shard_points(dfs, deltas, ps, shard, shards):
    """(i, df, delta, p, x) over this shard's cases, x the built evaluator's upper quantile to 12
    digits (a case without a finite, nonzero one is reported and left out)."""
    cases = [(nu, d, p) for nu in dfs for d in deltas for p in ps]
    for i, (nu, d, p) in enumerate(cases):
        if i % shards != shard:
            continue
        x = _our_quantile(nu, d, p)
        if x is None or x == 0 or not abs(x) < 1e300:
            print("no point", nu, d, p, file=sys.stderr)
            continue
        yield i, nu, d, p, float("%.12g" % x)


def far_quantile_table(shard=0, shards=1):
    """Upper-tail quantiles at p from 1e-8 to 1e-300 (and their mirror 1 - p where the
    handler takes it), by Newton's method on the log tail. Resumable: cases already in the
    output are kept and skipped. With shards > 1 each process takes every shards-th missing
    case and writes tdist_quantiles_far.partK.csv; `far_quantiles_merge` folds the parts into
    the table."""
    name = "tdist_quantiles_far.csv"
    done = _read_rows(name)
    cases = []
    for nu, d in [(5.0, 0.0), (1.0, 0.0), (0.3, 0.0), (30.0, 0.0), (1e6, 0.0), (1.0, 8.0),
                  (5.0, 1.0), (3.0, -2.0), (2.067862295526809, 1403.0728552468943),
                  (10.0, 1e3), (3.0, 1e4), (0.7, 5.0)]:
        for p in (1e-8, 1e-20, 1e-50, 1e-100, 1e-200, 1e-300):
            cases.append((nu, d, p))
    cases.append((2.067862295526809, 1403.0728552468943, 0.40189065704470356))
    for nu, d in [(10.0, 1e3), (3.0, 1e4), (2.067862295526809, 1403.0728552468943)]:
        for p in (0.999, 0.5, 0.01):
            cases.append((nu, d, p))
    cases = [c for c in cases if c not in done]
    cases = cases[shard::shards]
    if shards > 1:
        name = "tdist_quantiles_far.part%d.csv" % shard
        done = _read_rows(name)
    rows = [[nu, d, p, "upper", x] for (nu, d, p), x in done.items()]
    for nu, d, p in cases:
        if (nu, d, p) in done:
            continue
        NU, D, LP = mp.mpf(nu), mp.mpf(d), mp.log(mp.mpf(p))

        def log_s(x):
            return central_log_tails_far(x, nu)[1] if d == 0 else nc_log_tails_z(x, nu, d)[1]

        # Start: the evaluator's answer; else the asymptote with E[(Z + delta)+^nu] by
        # quadrature, or the mean for p not small.
        x = _our_quantile(nu, d, p)
        if x is not None:
            x = mp.mpf(x)
        elif p < 1e-6:
            m = mp.quad(lambda z: (z + D) ** NU * mp.npdf(z), [-D, -D + 10, mp.inf])
            lk = NU / 2 * mp.log(NU / 2) + mp.log(m) - mp.loggamma(NU / 2 + 1)
            x = mp.exp((lk - LP) / NU)
        else:
            x = D * (1 + 3 / NU) + 1
        ok = False
        for _ in range(80):
            if d == 0:
                fx = mp.exp(log_density(x, nu, 0.0))
            else:
                fx = nc_density_z(x, nu, d)
            ls = log_s(x)
            step = (ls - LP) * mp.exp(ls) / fx  # dx = d ln S / (-(f/S))
            if abs(step) > 0.5 * abs(x):
                step = 0.5 * abs(x) * (1 if step > 0 else -1)
            x += step
            # 1e-20: the quadratures at 30 digits settle x to about 1e-22.
            if abs(step) < mp.mpf(10) ** -20 * abs(x):
                ok = True
                break
        if not ok or not (abs(x) < 1.7e308):
            print("skip far quantile", nu, d, p, file=sys.stderr)
            continue
        rows.append([nu, d, p, "upper", float(x)])
        print(nu, d, p, float(x), file=sys.stderr)
        # Written after every row: the noncentral rows take minutes each.
        write(name, ["df", "nc", "p", "tail", "x"], rows)


def _read_rows(name):
    path = os.path.join(OUT, name)
    if not os.path.exists(path):
        return {}
    with open(path) as f:
        r = csv.reader(f)
        next(r)
        return {(float(a), float(b), float(c)): float(e) for a, b, c, _, e in r}


def far_quantiles_merge():
    rows = dict(_read_rows("tdist_quantiles_far.csv"))
    k = 0
    while os.path.exists(os.path.join(OUT, "tdist_quantiles_far.part%d.csv" % k)):
        rows.update(_read_rows("tdist_quantiles_far.part%d.csv" % k))
        k += 1
    write("tdist_quantiles_far.csv", ["df", "nc", "p", "tail", "x"],
          [[nu, d, p, "upper", x] for (nu, d, p), x in rows.items()])


def large_df_log_density(x, nu, delta):
    """ln f(x) of the noncentral t at huge df from the defining integral over w = sqrt(V/df),
    f(x) = int w phi(x w - delta) p(w) dw, p the density of sqrt(chi2_df/df), at enough digits
    for the df-sized terms of ln p to cancel, by tanh-sinh between points spread about the
    integrand's peak."""
    dps = 40 + int(mp.log10(mp.mpf(nu)))
    with mp.workdps(dps):
        X, D, H = mp.mpf(x), mp.mpf(delta), mp.mpf(nu) / 2
        lp = mp.log(2) + H * mp.log(H) - mp.loggamma(H) - mp.log(2 * mp.pi) / 2

        def g(w):
            return lp + 2 * H * mp.log(w) - H * w * w - (X * w - D) ** 2 / 2

        # Peak of g in w: g' = 2H/w - 2Hw - x(xw - delta) = 0, a quadratic in w.
        A, B, C = 2 * H + X * X, -X * D, -2 * H
        w0 = (-B + mp.sqrt(B * B - 4 * A * C)) / (2 * A)
        width = 1 / mp.sqrt(2 * H / w0**2 + 2 * H + X * X)
        top = g(w0)
        pts = [w0 + k * width for k in (-60, -30, -15, -8, -4, -2, -1, 0, 1, 2, 4, 8, 15, 30, 60)]
        # From w = 0 where the points reach below it (small df: the far side is long).
        pts = [mp.mpf(0)] + [p for p in pts if p > 0] if pts[0] <= 0 else pts
        val = mp.quad(lambda w: mp.exp(g(w) - top), pts)
        return top + mp.log(val)


def large_df_density_table():
    """Noncentral densities at df from 2e7 to 1.7e308, x from 0.5 to far beyond sqrt(df) (the
    rows at df 1e300 and beyond take a minute each: 340 digits)."""
    cases = [(nu, d, x) for nu in (2e7, 1e9, 1e12, 1e16, 1e30, 1e100)
             for d in (-2.0, 0.5, 1.5, 5.0, 1e3) for x in (0.5, 3.0, -7.0, 1e3, 1e6)]
    cases += [(1e12, 1.5, 1e8), (1e14, 1.5, 1e7), (1e16, 1.5, 1e8), (1e9, 1.9, 1e5),
              (1e14, 1.5, -1e7), (1e300, 2.0, 3.0), (1.7e308, -2.0, 3.0),
              (1e300, 1.0, 1e200), (1e300, -1e5, -1e300)]
    # Below 1e7 the same integral takes the densities whose series would be long or whose
    # integral in t fails.
    cases += [(nu, d, x) for nu in (30.0, 1e3, 1e5, 5e6, 1e7) for d in (-1e4, -30.0)
              for x in (-30.0, 0.7, 100.0, 1e5)]
    cases += [(1e7, 0.3, 1e5), (5e6, 1.9, 1e5), (1e4, 1.9, 1e7), (1e6, -1.5, 1e8)]
    # Resumable: rows already in the table are kept.
    name = "tdist_densities_large_df.csv"
    path = os.path.join(OUT, name)
    done = {}
    if os.path.exists(path):
        with open(path) as f:
            r = csv.reader(f)
            next(r)
            done = {(float(a), float(b), float(c)): float(e) for a, b, c, e, _ in r}
    rows = []
    for nu, d, x in cases:
        v = done.get((nu, d, x))
        if v is None:
            v = float(large_df_log_density(x, nu, d))
        rows.append([nu, d, x, v, 0])
        write(name, ["df", "nc", "x", "log_density", "cancel"], rows)


def beyond_method_tables():
    """The rows once kept apart, recomputed: the central tails far out with the far tail
    straight from the beta function (the complement at 30 digits had lost it)."""
    rows = []
    for nu, x in [(1.0, -3.1830988618378312e+299), (1.0, 3.1830988618378312e+299),
                  (1e6, -37.059820872774395), (1e6, 37.059820872774395)]:
        lf, ls = central_log_tails_far(x, nu)
        rows.append([nu, 0.0, x, float(lf), float(ls)])
    write("tdist_tails_central_beyond_method.csv", ["df", "nc", "x", "log_lower", "log_upper"],
          rows)


if __name__ == "__main__":
    os.makedirs(OUT, exist_ok=True)
    which = sys.argv[1:] or ["tails", "density", "quantiles"]
    if "far" in which:
        beyond_method_tables()
        far_density_table()
        far_tail_table()
        far_quantile_table()
        sys.exit(0)
    if which[0] == "far_quantiles" and len(which) == 3:  # far_quantiles SHARD SHARDS
        far_quantile_table(int(which[1]), int(which[2]))
        sys.exit(0)
    if which[0] == "far_quantiles_merge":
        far_quantiles_merge()
        sys.exit(0)
    for name in ("far_density", "far_tails", "far_quantiles", "beyond", "large_df"):
        if name in which:
            {"far_density": far_density_table, "far_tails": far_tail_table,
             "far_quantiles": far_quantile_table, "beyond": beyond_method_tables,
             "large_df": large_df_density_table}[name]()
    if not set(which) & {"tails", "density", "quantiles"}:
        sys.exit(0)
    pts = quantile_points()
    if "tails" in which:
        tail_tables(pts)
    if "density" in which:
        density_table(pts)
    if "quantiles" in which:
        quantile_table(pts)
