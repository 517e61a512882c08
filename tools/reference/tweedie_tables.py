#!/usr/bin/env python3
"""Reference unit densities of the Tweedie family: f*(phi'), the density at 1 of the
variable with mean 1 and dispersion phi', at high precision with mpmath.

1 < p < 2: the compound Poisson sum of gamma densities, N ~ Poisson(lambda) summands of
shape (2-p)/(p-1) and scale phi'(p-1), lambda = 1/(phi'(2-p)).
p > 2: the Dunn-Smyth alternating series, summed with enough digits to carry the
cancellation (its terms reach about e^(|K|) for K = 1/((1-p)(2-p)phi')).

Writes numerics/discrete/testdata/tweedie_unit_density.csv (p, phi_u, log_f, and
log_scale = |K| + 1, the size of the largest log term).
"""
import os
import mpmath as mp


def unit_density_below_two(p, phi):
    p = mp.mpf(p); phi = mp.mpf(phi)
    lam = 1 / (phi * (2 - p))
    shape = (2 - p) / (p - 1)
    scale = phi * (p - 1)
    # Gamma density of n * shape at 1, weighted by the Poisson mass of n.
    def term(n):
        a = n * shape
        return mp.exp(-lam + n * mp.log(lam) - mp.loggamma(n + 1)
                      - mp.loggamma(a) - a * mp.log(scale) - 1 / scale)
    n0 = max(1, int(lam))
    total = mp.mpf(0)
    top = term(n0)
    n = n0
    while True:
        t = term(n)
        total += t
        if t < top * mp.mpf(10) ** (-mp.mp.dps + 5) or n > 10**7:
            break
        n += 1
    n = n0 - 1
    while n >= 1:
        t = term(n)
        total += t
        if t < top * mp.mpf(10) ** (-mp.mp.dps + 5):
            break
        n -= 1
    return total


def unit_density_above_two(p, phi):
    p = mp.mpf(p); phi = mp.mpf(phi)
    alpha = (2 - p) / (1 - p)
    K = 1 / ((1 - p) * (2 - p) * phi)
    base = (alpha - 1) * mp.log(phi) + alpha * mp.log(p - 1) - mp.log(p - 2)
    total = mp.mpf(0)
    biggest = mp.mpf(0)
    k = 1
    while True:
        env = mp.loggamma(1 + alpha * k) - mp.loggamma(1 + k) + k * base
        t = (-1) ** k * mp.sin(-mp.pi * k * alpha) * mp.exp(env)
        total += t
        biggest = max(biggest, mp.exp(env))
        if k > 20 and mp.exp(env) < biggest * mp.mpf(10) ** (-mp.mp.dps) :
            break
        k += 1
    return mp.exp(K) * total / mp.pi


def unit_density(p, phi):
    p = mp.mpf(p)
    if p < 2:
        with mp.workdps(40):
            return unit_density_below_two(p, phi)
    K = abs(1 / ((1 - p) * (2 - p) * mp.mpf(phi)))
    with mp.workdps(int(40 + K / 2.3 * 1.2)):
        return unit_density_above_two(p, phi)


POINTS = [
    # series below two (no grid there, or outside the grid's reach)
    (1.01, 0.5), (1.05, 0.01), (1.05, 2.0), (1.2, 0.5), (1.5, 1.0), (1.5, 4.0), (1.5, 20.0),
    (1.8, 0.95), (1.8, 3.0), (1.95, 0.3), (1.95, 0.002), (1.3, 0.001), (1.1, 1e-4),
    # series above two
    (2.5, 0.3), (2.5, 1.0), (3.0, 1.0), (3.0, 0.5), (5.0, 1.0), (2.2, 2.0), (12.0, 0.05),
    (4.0, 0.2), (2.05, 5.0),
    # small dispersions above two (inversion)
    (2.5, 0.2), (2.5, 0.05), (3.0, 0.1), (3.0, 0.02), (10.5, 0.01), (2.2, 0.3), (4.0, 0.05),
    (1.5, 0.5),
    # grids
    (1.15, 0.05), (1.25, 0.2), (1.35, 0.4), (1.45, 0.7), (1.7, 0.6), (1.97, 0.8), (2.03, 0.8),
    (2.5, 0.6), (3.5, 0.8), (4.5, 0.3), (6.0, 0.4), (8.5, 0.25), (1.95, 3.0), (2.08, 1.5),
    (1.93, 50.0), (2.1, 5.0), (1.9, 0.9),
]


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, '..', '..', 'numerics', 'discrete', 'testdata',
                       'tweedie_unit_density.csv')
    rows = ['p,phi_u,log_f,log_scale']
    for p, phi in POINTS:
        f = unit_density(p, phi)
        K = abs(1 / ((1 - mp.mpf(p)) * (2 - mp.mpf(p)) * mp.mpf(phi)))
        rows.append('%r,%r,%s,%s' % (p, phi, mp.nstr(mp.log(f), 17), mp.nstr(K + 1, 6)))
    with open(out, 'w') as fh:
        fh.write('\n'.join(rows) + '\n')


if __name__ == '__main__':
    main()
