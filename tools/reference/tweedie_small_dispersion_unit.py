#!/usr/bin/env python3
"""Reference Tweedie unit densities f(1; 1, phi') for 1 < p < 2 at small dispersions
(phi' 1e-5 .. 1e-9, largest Poisson-gamma term at j* = 1/((2 - p) phi') from 1e4 to 1e11),
with mpmath at 50 digits: the compound Poisson sum of gamma densities at y = mu = 1,
sum_j exp(j ln lam - lam - ln j! - ln Gamma(j b) - j b ln s - 1/s), lam = 1/((2 - p) phi'),
b = (2 - p)/(p - 1), s = phi' (p - 1). Its terms are a smooth bell of width
sigma = sqrt(j* (p - 1)) >= 3 here; by Poisson summation the sum over the integers equals the
integral of its continuous form up to terms of relative size exp(-2 pi^2 sigma^2), so the
integral (tanh-sinh quadrature over +-45 sigma) is taken, and where the bell is narrower
than 300 the terms are also summed one by one and the two must agree
(tweedie_small_dispersion_density.log_density at y = mu = 1, which sets 50 digits).

Writes numerics/discrete/testdata/tweedie_small_dispersion_unit.csv (p, phi_u, log_f).
"""
import os
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tweedie_small_dispersion_density import log_density  # noqa: E402


def log_unit_density(p, phi):
    """ln f(1; 1, phi'): the sum at the caller's scale at y = mu = 1."""
    return log_density(p, 1.0, phi, 1.0)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, '..', '..', 'numerics', 'discrete', 'testdata',
                       'tweedie_small_dispersion_unit.csv')
    rows = ['p,phi_u,log_f']
    for p in (1.01, 1.05, 1.2, 1.5, 1.8, 1.99):
        for phi in (1e-5, 1e-6, 1e-7, 1e-8, 1e-9):
            rows.append('%r,%r,%s' % (p, phi, mp.nstr(log_unit_density(p, phi), 17)))
    with open(out, 'w') as fh:
        fh.write('\n'.join(rows) + '\n')


if __name__ == '__main__':
    main()
