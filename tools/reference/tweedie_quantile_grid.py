#!/usr/bin/env python3
"""Reference upper-tail Tweedie quantiles over powers 1.01-50, dispersions 1e-8-1e3, means
1e-3-1e6 and probabilities 1e-17 to 1 - 1e-12, by two routes with mpmath:

1. The quantile q with S(q) = P (or F(q) = 1 - P when P > 1/2, so that the smaller tail is
   the one solved for), from the Gil-Pelaez formula
       F(y) = 1/2 - (1/pi) Im int_0^inf (phi(t) e^(-ity) - e^(-(t sd)^2)) / t dt,
   whose integrand is analytic below the real axis down to the branch point of the cumulant
   function K(s) = mu^(2-p)/((2-p) phi) ((1 + (1-p) phi mu^(p-1) s)^alpha - 1); the integral
   is taken along the ray t = r e^(-i beta), beta = 0.3, where it decays exponentially
   (22 digits beyond those of the tail).
2. The smaller tail at that q once more, independently: for 1 < p < 2 the Poisson sum of
   regularized incomplete gamma functions (while the Poisson mean is below 20000), at p = 2 the gamma tail, at p = 3 the inverse
   Gaussian's closed form; elsewhere the same formula along another ray (beta = 0.6
   instead of 0.3) with another regularizer (e^(-t sd) instead of e^(-(t sd)^2)), which
   shares the formula but none of the numerical path. The row is kept when both agree to 1e-10
   relative (`route2_rel` records the agreement).

Run by hand, never in CI: tweedie_quantile_grid.py [K N]: worker K of N writes
build/tweedie_quantiles_K.csv; without arguments, the workers' files are merged into
numerics/discrete/testdata/tweedie_quantile_grid.csv
(p, mu, phi, P, q, tail, route2_rel): tail is "upper" when q solves S = P, "lower" when it
solves F = 1 - P; q = 0 where the mass at zero exceeds 1 - P.
"""
import os
import random
import signal
import sys
import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

DPS = 32
ROW_SECONDS = 150  # a row that takes longer is left out


class TooLong(Exception):
    pass


def _too_long(signum, frame):
    raise TooLong('over %d s' % ROW_SECONDS)


signal.signal(signal.SIGALRM, _too_long)
HERE = os.path.dirname(os.path.abspath(__file__))


def params(p, mu, phi):
    p, mu, phi = mp.mpf(p), mp.mpf(mu), mp.mpf(phi)
    alpha = (2 - p) / (1 - p)
    lam = mu ** (2 - p) / ((2 - p) * phi)
    c = (1 - p) * phi * mu ** (p - 1)
    sd = mp.sqrt(phi * mu ** p)
    return p, mu, phi, alpha, lam, c, sd


def lower_tail_gp(p, mu, phi, y, beta='0.3', square=True):
    """F(y) by Gil-Pelaez along the ray (p != 2); the regularizer subtracted from phi(t)
    e^(-ity) is e^(-(t sd)^2) (square) or e^(-t sd), real on the real axis either way."""
    p, mu, phi, alpha, lam, c, sd = params(p, mu, phi)
    y = mp.mpf(y)
    rot = mp.exp(-1j * mp.mpf(beta))

    def h(r):
        t = r * rot
        return lam * ((1 + 1j * c * t) ** alpha - 1) - 1j * t * y

    def dh(r):
        t = r * rot
        return 1j * rot * (mu * (1 + 1j * c * t) ** (alpha - 1) - y)

    def reg(t):
        return mp.exp(-(t * sd) ** 2) if square else mp.exp(-t * sd)

    def g(r):
        t = r * rot
        return (mp.exp(h(r)) - reg(t)) / t * rot

    floor = -(mp.mp.dps + 5) * mp.log(10)
    unit = 1 / sd
    points, r = [mp.mpf(0)], mp.mpf(0)
    while r == 0 or mp.re(h(r)) >= floor or abs(reg(r * rot)) >= mp.exp(floor):
        d = max(abs(dh(r)), sd)
        r += min(2 * unit, max(unit / 5, 4 / d))
        points.append(r)
        if len(points) > 20000:
            raise RuntimeError('no decay')
    val = mp.quad(g, points, method='gauss-legendre')
    return mp.mpf(1) / 2 - mp.im(val) / mp.pi


def tails_route1(p, mu, phi, y):
    if mp.mpf(p) == 2:
        k = 1 / mp.mpf(phi)
        x = mp.mpf(y) / (mp.mpf(mu) * mp.mpf(phi))
        return mp.gammainc(k, 0, x, regularized=True), mp.gammainc(k, x, mp.inf, regularized=True)
    f = lower_tail_gp(p, mu, phi, y)
    return f, 1 - f


def tails_route2(p, mu, phi, y, which, want):
    """The tail 'upper' or 'lower' at y by the second route."""
    with mp.workdps(30 + max(0, int(-mp.log10(want)))):
        p, mu, phi, y = mp.mpf(p), mp.mpf(mu), mp.mpf(phi), mp.mpf(y)
        if p == 2:
            k = 1 / phi
            x = y / (mu * phi)
            return mp.gammainc(k, x, mp.inf, regularized=True) if which == 'upper' else \
                mp.gammainc(k, 0, x, regularized=True)
        if p < 2 and mu ** (2 - p) / (phi * (2 - p)) < 20000:
            lam = mu ** (2 - p) / (phi * (2 - p))
            shape = (2 - p) / (p - 1)
            scale = phi * (p - 1) * mu ** (p - 1)
            x = y / scale
            total = mp.exp(-lam) if which == 'lower' else mp.mpf(0)
            n0 = max(1, int(lam))
            spread = int(40 * mp.sqrt(lam) + 60)
            for n in range(max(1, n0 - spread), n0 + spread):
                w = mp.exp(-lam + n * mp.log(lam) - mp.loggamma(n + 1))
                if which == 'upper':
                    total += w * mp.gammainc(n * shape, x, mp.inf, regularized=True)
                else:
                    total += w * mp.gammainc(n * shape, 0, x, regularized=True)
            if which == 'lower' and n0 - spread > 1:
                return None  # terms below the window left out
            return total

        if p == 3:  # the inverse Gaussian of mean mu and shape 1/phi
            shape = 1 / phi
            a = mp.sqrt(shape / y)
            f = mp.ncdf(a * (y / mu - 1)) + mp.exp(2 * shape / mu) * mp.ncdf(-a * (y / mu + 1))
            return 1 - f if which == 'upper' else f
    with mp.workdps(22 + max(0, int(-mp.log10(want)))):
        f = lower_tail_gp(p, mu, phi, y, beta='0.6', square=False)
    return 1 - f if which == 'upper' else f


def quantile(p, mu, phi, P):
    """q with S(q) = P, solved on the smaller tail. Returns (q, tail)."""
    P = mp.mpf(P)
    pp, mu_, phi_ = mp.mpf(p), mp.mpf(mu), mp.mpf(phi)
    target = P if P <= mp.mpf(1) / 2 else 1 - P
    which = 'upper' if P <= mp.mpf(1) / 2 else 'lower'
    if pp < 2:
        zero = mp.exp(-mu_ ** (2 - pp) / (phi_ * (2 - pp)))
        if zero > 1 - P:
            return mp.mpf(0), 'zero'

    def tail(x):
        with mp.workdps(22 + max(0, int(-mp.log10(target)))):
            f, s = tails_route1(p, mu, phi, x)
        return s if which == 'upper' else f

    def fn(lx):  # decreasing in ln x for the upper tail, increasing for the lower
        v = tail(mp.exp(lx))
        if v <= 0:
            return mp.mpf(-10**6)
        return mp.log(v) - mp.log(target)

    sd = mp.sqrt(phi_ * mu_ ** pp)
    x0 = max(mu_ + sd * (mp.sqrt(2) * mp.erfinv(1 - 2 * P)), mu_ / 10)
    lo = hi = mp.log(x0)
    sgn = 1 if which == 'lower' else -1
    v = fn(lo)
    step = mp.mpf('0.5')
    if sgn * v > 0:
        while sgn * fn(lo) > 0:
            hi = lo
            lo -= step
            step *= 2
    else:
        while sgn * fn(hi) < 0:
            lo = hi
            hi += step
            step *= 2
    a, b = lo, hi
    fa, fb = fn(a), fn(b)
    for _ in range(200):  # Illinois on ln x
        m = b - fb * (b - a) / (fb - fa)
        fm = fn(m)
        if abs(fm) < mp.mpf(10) ** -20 or abs(b - a) < mp.mpf(10) ** -20 * abs(b):
            return mp.exp(m), which
        if (fm > 0) == (fb > 0):
            fa /= 2
        else:
            a, fa = b, fb
        b, fb = m, fm
    raise RuntimeError('no convergence')


def cases():
    rng = random.Random(15)
    powers = ['1.01', '1.05', '1.3', '1.5', '1.8', '1.95', '1.995', '2', '2.005', '2.05', '2.3',
              '3.1445543989659104', '3.5', '5', '8', '10.5', '12', '20', '50']
    disps = ['1e-8', '1e-6', '1e-4', '0.01', '1', '10', '125.98763914570866', '1000']
    means = ['0.001', '0.0014983819663523799', '1', '54.027527951669114', '1000', '1000000']
    probs = ['1e-17', '1e-9', '1e-6', '0.05', '0.5', '0.73674879064196308',
             '0.97950297131590036', '0.999', '0.999999999999']
    first = []
    out = set()
    for p in powers:
        for _ in range(9):
            out.add((p, rng.choice(means), rng.choice(disps), rng.choice(probs)))
    # The calls and their neighbours.
    first = [('2.005', '1', '1', '1e-17'), ('2.005', '1', '1', '1e-9'), ('2.01', '1', '1', '1e-17'),
            ('1.9975363818517309', '3.9137786738838942', '54.027527951669114', '0.97950297131590036'),
            ('1.9975363818517309', '3.9137786738838942', '54.027527951669114', '0.5'),
            ('1.99', '3.9137786738838942', '54.027527951669114', '0.97950297131590036'),
            ('3.1445543989659104', '0.0014983819663523799', '125.98763914570866', '0.73674879064196308'),
            ('3.1445543989659104', '0.0014983819663523799', '125.98763914570866', '0.05'),
            ('2.3', '0.001', '125.98763914570866', '0.73674879064196308'),
            ('12', '1', '0.01', '0.5'), ('12', '1', '0.01', '0.05'), ('12', '1', '0.01', '0.999'),
            ('11', '1', '0.01', '0.5'), ('15', '1', '0.1', '0.5'),
            ('2.5', '1', '1e-8', '0.5'), ('2.5', '1', '1e-8', '1e-6'), ('1.5', '1', '1e-8', '0.5'),
            ('3', '1000', '1e-6', '0.5'), ('1.3', '1000', '1e-6', '0.05')]
    # The calls that took seconds before each call had a bound of its work, and their
    # neighbours (appended, so that the rows above keep their workers).
    slow = [('2.5', '1', '1000', '0.5'), ('2.5', '1', '1000', '0.05'), ('2.5', '1', '300', '0.5'),
            ('2.3', '1', '1000', '0.05'), ('3', '1', '1000', '0.5'), ('20', '1', '1', '0.5'),
            ('30', '1', '1', '0.5'), ('30', '1', '1', '0.05'), ('50', '1', '1', '0.5'),
            ('50', '1', '1', '0.95'), ('15', '1', '0.1', '0.05'), ('10.5', '1', '1', '0.5')]
    seen = set(first) | out
    return first + sorted(out - set(first)) + [c for c in slow if c not in seen]


def work(k, n):
    mp.mp.dps = DPS
    path = os.path.join(HERE, '..', '..', 'build', 'tweedie_quantiles_%d.csv' % k)
    done = set()
    if os.path.exists(path):
        for line in open(path):
            f = line.split(',')
            # Retry the other errors; a row over time, or whose integrand does not decay along
            # the ray, gives the same on a second try.
            if f[4] != 'error' or f[5].startswith('over') or f[5].startswith('no decay'):
                done.add(tuple(f[:4]))
    out = open(path, 'a')
    for idx, (p, mu, phi, P) in enumerate(cases()):
        if idx % n != k or (p, mu, phi, P) in done:
            continue
        signal.alarm(ROW_SECONDS)
        try:
            q, which = quantile(p, mu, phi, P)
            if which == 'zero':
                rel = mp.mpf(0)
            else:
                want = mp.mpf(P) if which == 'upper' else 1 - mp.mpf(P)
                got = tails_route2(p, mu, phi, q, which, want)
                rel = abs(got / want - 1) if got is not None else mp.mpf(-1)
            line = '%s,%s,%s,%s,%s,%s,%s' % (p, mu, phi, P, mp.nstr(q, 20), which, mp.nstr(rel, 3))
        except Exception as e:  # noqa: BLE001
            line = '%s,%s,%s,%s,error,%s,' % (p, mu, phi, P,
                                              ' '.join(str(e).split()).replace(',', ';'))
        signal.alarm(0)
        out.write(line + '\n')
        out.flush()
        print(line, flush=True)


def merge(n):
    kept = {}
    for k in range(n):
        path = os.path.join(HERE, '..', '..', 'build', 'tweedie_quantiles_%d.csv' % k)
        for line in open(path):
            f = line.strip().split(',')
            if len(f) < 7 or f[4] == 'error' or f[6] in ('-1', ''):
                continue
            rel = float(f[6])
            if rel > 1e-10:
                continue
            q = float(f[4])
            if q != 0 and not (1e-300 < q < 1e300):
                continue
            kept[tuple(f[:4])] = line.strip()
    rows = sorted(kept.values())
    out = os.path.join(HERE, '..', '..', 'numerics', 'discrete', 'testdata',
                       'tweedie_quantile_grid.csv')
    with open(out, 'w') as fh:
        fh.write('p,mu,phi,P,q,tail,route2_rel\n' + '\n'.join(rows) + '\n')


if __name__ == '__main__':
    if len(sys.argv) == 3:
        work(int(sys.argv[1]), int(sys.argv[2]))
    else:
        merge(int(sys.argv[1]) if len(sys.argv) == 2 else 3)
