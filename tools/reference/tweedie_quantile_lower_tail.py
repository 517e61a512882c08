#!/usr/bin/env python3
"""Reference upper-tail Tweedie quantiles deep in the lower tail just above power 2 with large
dispersions: P = 1 - 1e-6 to 1 - 1e-15 (so that F(q) = 1 - P), powers 2.001 to 2.5,
dispersions 10 to 1000, means 1 and 1000, where the distribution near 0 thins from the
gamma's power of y to the positive stable law's e^(-c y^(-alpha/(1-alpha))).

F(y) is the inverse Laplace transform at y of L(s)/s, L(s) = E e^(-sY) =
exp(lambda ((1 + (p-1) phi mu^(p-1) s)^alpha - 1)), lambda = mu^(2-p)/((2-p) phi),
alpha = (2-p)/(1-p), with mpmath at 40 digits by two routes that share no numerical path:
Talbot's contour (the root q of ln F(q) = ln(1 - P), solved in ln q) and de Hoog's
accelerated Fourier series (F once more at that q). A row is kept when both agree to 1e-10
relative (route2_rel) and q lies within the doubles.

Run by hand, never in CI (a few minutes):
    tweedie_quantile_lower_tail.py
writes numerics/discrete/testdata/tweedie_quantile_lower_tail.csv in the columns of
tweedie_quantile_grid.csv (p, mu, phi, P, q, tail, route2_rel).
"""
import os
from multiprocessing import Pool
import mpmath as mp

POWERS = ['2.001', '2.003', '2.005', '2.008', '2.01', '2.02', '2.05', '2.1', '2.2', '2.5']
MEANS = ['1', '1000']
DISPERSIONS = ['10', '100', '1000']
LOWER = [1e-6, 1e-9, 1e-11, 1e-15]
AGREE = mp.mpf('1e-10')


def lower_cdf(p, mu, phi, y, method):
    p, mu, phi, y = mp.mpf(p), mp.mpf(mu), mp.mpf(phi), mp.mpf(y)
    alpha = (2 - p) / (1 - p)
    lam = mu ** (2 - p) / ((2 - p) * phi)
    b = (p - 1) * phi * mu ** (p - 1)
    return mp.invertlaplace(lambda s: mp.exp(lam * mp.expm1(alpha * mp.log1p(b * s))) / s, y,
                            method=method)


def row(case):
    p, mu, phi, small = case
    mp.mp.dps = 40
    prob = 1.0 - small  # the double the caller passes
    target = 1 - mp.mpf(prob)  # exact: Sterbenz
    # A start from the gamma law of the same mean and variance function at p = 2.
    k = 1 / mp.mpf(phi)
    start = mp.log(mp.mpf(mu) * mp.mpf(phi)) + (mp.log(target) + mp.loggamma(k + 1)) / k
    try:
        f = lambda ly: mp.log(lower_cdf(p, mu, phi, mp.exp(ly), 'talbot')) - mp.log(target)
        lq = mp.findroot(f, start + 10, tol=mp.mpf(10) ** -30)
        q = mp.exp(lq)
        if q < mp.mpf('1e-300'):
            return None
        second = lower_cdf(p, mu, phi, q, 'dehoog')
        rel = abs(second / target - 1)
        if not rel < AGREE:
            return None
    except Exception:
        return None
    return '%s,%s,%s,%r,%s,lower,%s' % (p, mu, phi, prob, mp.nstr(q, 20), mp.nstr(rel, 3))


def main():
    cases = [(p, mu, phi, s) for p in POWERS for mu in MEANS for phi in DISPERSIONS for s in LOWER]
    with Pool(3) as pool:
        rows = [r for r in pool.map(row, cases, chunksize=1) if r is not None]
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, '..', '..', 'numerics', 'discrete', 'testdata',
                       'tweedie_quantile_lower_tail.csv')
    with open(out, 'w') as fh:
        fh.write('p,mu,phi,P,q,tail,route2_rel\n' + '\n'.join(rows) + '\n')
    print('%d of %d cases kept' % (len(rows), len(cases)))


if __name__ == '__main__':
    main()
