#!/usr/bin/env python3
"""Reference upper-tail Tweedie quantiles where phi mu^(p-2) (1 + p^2) < 1e-6 and the squared
coefficient of variation psi = phi mu^(p-2) runs down to 1e-152: the law is then a spike of
relative width sqrt(psi) about the mean, as narrow as a few ulps of it or narrower.

Route 1, the quantile: on the standardized variable Z = (Y - mu) / sd, sd = mu sqrt(psi), the
log characteristic function is the cumulant series
    ln E e^(iuZ) = -u^2/2 + sum_{r>=3} a_r psi^((r-2)/2) (iu)^r / r!,
    a_2 = 1, a_{r+1} = a_r ((r - 1) p - (r - 2))
(kappa_r = phi^(r-1) a_r mu^((r-1)p - (r-2)) from d/dtheta = mu^p d/dmu), which converges
for u < 1 / (|p - 1| sqrt(psi)), far beyond the Gaussian decay of the integrand; then
Gil-Pelaez against the normal law,
    F(z) = Phi(z) - (1/pi) int_0^U Im[e^(-iuz) (cf(u) - e^(-u^2/2))] / u du,  U = 24,
and the root of the smaller tail (S = P, or F = 1 - P when P > 1/2) by the secant in z;
q = mu (1 + sqrt(psi) z), 40 digits. (At p = 3 the tails agree with the inverse Gaussian's
closed form to 1e-34 at z from -7 to 8.5.)
Route 2, a sanity check: the smaller tail at q by the Lugannani-Rice saddlepoint form in
mpmath (its relative error is of the order of psi (1 + p^2), below 1e-6 here, far below where
psi is tiny); `route2_rel` records the relative difference of the two tails at q.

Run by hand, never in CI: tweedie_quantile_tiny_dispersion.py K N: worker K of N writes
build/tweedie_tiny_dispersion_K.csv; with N alone (default 3), the workers' files are merged into
numerics/discrete/testdata/tweedie_quantile_tiny_dispersion.csv (p, mu, phi, P, q, tail,
route2_rel, check_reach: how far from q the search's final check lets an answer lie).
"""
import math
import os
import random
import sys
import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
mp.mp.dps = 50
U = 24


def log_cf_correction(p, eps, u):
    """The cumulant series less -u^2/2, at the standardized u."""
    a = mp.mpf(1)
    total = mp.mpc(0)
    iu = 1j * u
    term_power = iu * iu / 2  # (iu)^r / r! at r = 2
    for r in range(2, 80):
        a_next = a * ((r - 1) * p - (r - 2))
        term_power = term_power * iu / (r + 1)
        term = a_next * eps ** (r - 1) * term_power
        total += term
        a = a_next
        if abs(term) < mp.mpf(10) ** (-mp.mp.dps - 5) and r > 4:
            break
    return total


def lower_tail(p, eps, z):
    def g(u):
        if u == 0:
            return mp.mpf(0)
        base = mp.exp(-u * u / 2)
        cf = base * mp.exp(log_cf_correction(p, eps, u))
        return mp.im(mp.exp(-1j * u * z) * (cf - base)) / u
    corr = mp.quad(g, mp.linspace(0, U, 25))
    return mp.ncdf(z) - corr / mp.pi


def exact(v):
    """The argument as the double that the test passes (1 - P of P = 0.99999999999 differs
    from 1e-11 by 8e-8 of itself)."""
    return mp.mpf(float(v))


def quantile(p, mu, phi, P):
    p, mu, phi, P = exact(p), exact(mu), exact(phi), exact(P)
    eps = mp.sqrt(phi * mu ** (p - 2))
    upper = P <= mp.mpf(1) / 2
    target = P if upper else 1 - P

    def fn(z):
        f = lower_tail(p, eps, z)
        tail = 1 - f if upper else f
        return mp.log(tail) - mp.log(target)

    z0 = mp.sqrt(2) * mp.erfinv(1 - 2 * P)
    z = mp.findroot(fn, (z0, z0 * (1 + mp.mpf('1e-3')) + mp.mpf('1e-3')), solver='secant',
                    tol=mp.mpf(10) ** -40)
    with mp.workdps(route2_digits(p, mu, phi)):
        q = mu + mu * eps * z
    # How far from q a point may lie whose smaller tail meets the search's final check (1e-5
    # of itself): 1e-5 of the tail over the density, the latter from the normal law.
    reach = mp.mpf('1e-5') * target * mu * eps / mp.npdf(z)
    return q, ('upper' if upper else 'lower'), target, reach


def route2_digits(p, mu, phi):
    """Digits for the saddlepoint form: its deviance cancels terms of size mu^(2-p) / psi to
    a result of the size of phi (twice the decades of psi), and next to the median, where w is
    of the order of sqrt(psi), its 1/u - 1/w as many again."""
    return 60 + 4 * int(-mp.log10(phi * mu ** (p - 2)))


def saddlepoint_tail(p, mu, phi, y, which):
    """The smaller tail at y by the Lugannani-Rice form."""
    p, mu, phi = exact(p), exact(mu), exact(phi)
    with mp.workdps(route2_digits(p, mu, phi)):
        return saddlepoint_tail_at(p, mu, phi, y, which)


def saddlepoint_tail_at(p, mu, phi, y, which):
    a = 2 - p
    if y == mu:  # the form's limit at the mean: 1/2 less the skewness term
        sf = mp.mpf(1) / 2 - p * mp.sqrt(phi * mu ** (p - 2)) / (6 * mp.sqrt(2 * mp.pi))
        return sf if which == 'upper' else 1 - sf
    d = 2 * (y ** a / ((1 - p) * a) - y * mu ** (1 - p) / (1 - p) + mu ** a / a)
    w = mp.sign(y - mu) * mp.sqrt(d / phi)
    s = (y ** (1 - p) - mu ** (1 - p)) / ((1 - p) * phi)
    u = s * mp.sqrt(phi * y ** p)
    sf = 1 - mp.ncdf(w) + mp.npdf(w) * (1 / u - 1 / w)
    return sf if which == 'upper' else 1 - sf


def cases():
    # The benchmark grid's calls of this reach that were refused before, a sample of the
    # grid's powers, means and dispersions at every probability.
    probs = ['1e-17', '9.9999999999999995e-07', '0.050000000000000003', '0.5',
             '0.73674879064196308', '0.99999999999']
    grid = [('8', '0.001', '1e-08'), ('8', '0.0014983819663523799', '0.0001'),
            ('10', '0.001', '1'), ('10', '0.0014983819663523799', '1e-08'),
            ('10.5', '0.001', '125.98763914570866'), ('12', '0.0014983819663523799', '10'),
            ('20', '0.001', '0.01'), ('50', '0.0014983819663523799', '1000'),
            ('50', '0.001', '1e-08')]
    out = [(p, mu, phi, P) for p, mu, phi in grid for P in probs]
    # The neighbourhood: powers 2.5 to 50 and psi from 1e-150 to 1e-16 at random.
    rng = random.Random(17)
    for _ in range(24):
        p = rng.choice([2.5, 3.0, 5.0, 8.0, 10.0, 12.0, 20.0, 50.0]) + rng.choice([0.0, 0.37])
        mu = 10 ** rng.uniform(-3.5, -0.5)
        lpsi = rng.uniform(-150, -16)
        if (p - 2) * mp.log10(mu) > lpsi + 8:  # phi would be above 1e8
            lpsi = float((p - 2) * mp.log10(mu)) - rng.uniform(0, 8)
        if lpsi > -16:
            continue
        phi = 10 ** (lpsi - (p - 2) * float(mp.log10(mu)))
        P = rng.choice(probs)
        out.append((repr(p), repr(mu), repr(phi), P))
    # Just above power 1, where the driver's tails keep their sums (refused before as well).
    rng = random.Random(18)
    for _ in range(10):
        p = 1.0 + rng.choice([0.001, 0.005, 0.0076, 0.0099])
        mu = 10 ** rng.uniform(-2, 7)
        phi = 10 ** (rng.uniform(-60, -16) - (p - 2) * math.log10(mu))
        out.append((repr(p), repr(mu), repr(phi), rng.choice(probs)))
    return out


def work(k, n):
    path = os.path.join(HERE, '..', '..', 'build', 'tweedie_tiny_dispersion_%d.csv' % k)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    done = set()
    if os.path.exists(path):  # a worker run again goes on where it stopped
        done = {int(line.split(',')[0]) for line in open(path) if line.strip()}
    with open(path, 'a') as out:
        for idx, (p, mu, phi, P) in enumerate(cases()):
            if idx % n != k or idx in done:
                continue
            q, which, target, reach = quantile(p, mu, phi, P)
            got = saddlepoint_tail(p, mu, phi, q, which)
            rel = abs(got / target - 1)
            line = '%d,%s,%s,%s,%s,%s,%s,%s,%s' % (idx, p, mu, phi, P, mp.nstr(q, 25), which,
                                                   mp.nstr(rel, 3), mp.nstr(reach, 3))
            out.write(line + '\n')
            out.flush()
            print(line, flush=True)


def merge(n):
    rows = []
    for k in range(n):
        path = os.path.join(HERE, '..', '..', 'build', 'tweedie_tiny_dispersion_%d.csv' % k)
        rows += [line.strip().split(',', 1) for line in open(path)]
    rows.sort(key=lambda r: int(r[0]))
    path = os.path.join(HERE, '..', '..', 'numerics', 'discrete', 'testdata',
                        'tweedie_quantile_tiny_dispersion.csv')
    with open(path, 'w') as fh:
        fh.write('p,mu,phi,P,q,tail,route2_rel,check_reach\n' +
                 '\n'.join(r[1] for r in rows) + '\n')


if __name__ == '__main__':
    if len(sys.argv) == 3:
        work(int(sys.argv[1]), int(sys.argv[2]))
    else:
        merge(int(sys.argv[1]) if len(sys.argv) == 2 else 3)
