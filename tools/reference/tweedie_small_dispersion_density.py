#!/usr/bin/env python3
"""Reference Tweedie log densities ln f(y; mu, phi) for 1 < p < 2 at small dispersions (phi 1e-6
to 1e-9, y from half a standard deviation to five from the mean; and p near 1 at phi 1e-3 to
1e-2, as close to it as 1.002), with mpmath at 50 digits: the
compound Poisson sum of gamma densities at the caller's scale,
sum_n exp(n ln lam - lam - ln n! - ln Gamma(n b) - n b ln s + (n b - 1) ln y - y/s),
lam = mu^(2-p)/((2 - p) phi), b = (2 - p)/(p - 1), s = phi (p - 1) mu^(p-1), taken as the
integral of its continuous form over +-45 widths of its bell (by Poisson summation the sum over
the integers differs by far less than the digits kept where the bell is three or more wide),
summed term by term as well where the bell is narrower than 300 (the two must agree), and
term by term alone where it is narrower than three (near p = 1).

Writes numerics/discrete/testdata/tweedie_small_dispersion_density.csv (p, mu, phi, y, log_f).
"""
import os
import mpmath as mp

mp.mp.dps = 50


def log_density(p, mu, phi, y):
    p, mu, phi, y = (mp.mpf(v) for v in (p, mu, phi, y))
    lam = mu ** (2 - p) / ((2 - p) * phi)
    b = (2 - p) / (p - 1)
    s = phi * (p - 1) * mu ** (p - 1)

    def lt(n):
        a = n * b
        return (n * mp.log(lam) - lam - mp.loggamma(n + 1) - mp.loggamma(a) - a * mp.log(s) +
                (a - 1) * mp.log(y) - y / s)

    n0 = mp.findroot(lambda n: mp.diff(lt, n), lam * (y / mu) ** (1 / (2 - p)))
    sig = 1 / mp.sqrt(-mp.diff(lt, n0, 2))
    top = lt(n0)
    lo, hi = max(1, n0 - 45 * sig), n0 + 45 * sig
    if sig < 3:
        # Too narrow for the integral to stand for the sum: the sum itself, wide enough.
        lo, hi = max(1, n0 - 45 * sig - 60), n0 + 45 * sig + 60
        return top + mp.log(mp.fsum(mp.exp(lt(n) - top) for n in range(int(lo), int(hi) + 2)))
    integral = mp.quad(lambda n: mp.exp(lt(n) - top), mp.linspace(lo, hi, 31))
    if sig < 300:
        exact = mp.fsum(mp.exp(lt(n) - top) for n in range(int(lo), int(hi) + 2))
        assert abs(exact / integral - 1) < mp.mpf(10) ** -30, (p, mu, phi, y)
    return top + mp.log(integral)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, '..', '..', 'numerics', 'discrete', 'testdata',
                       'tweedie_small_dispersion_density.csv')
    rows = ['p,mu,phi,y,log_f']
    # Near p = 1 (the second set) at dispersions of 1e-3 to 1e-2, where b = (2 - p)/(p - 1) is
    # large and the log-gammas of a term-by-term sum are of the size of b j* ln(b j*).
    sets = [((1.05, 1.3, 1.7, 1.95), (1e-6, 1e-7, 1e-8, 1e-9), (1.0, 3.7), (-2.0, 0.5, 5.0)),
            ((1.002, 1.0034, 1.0094008052518182, 1.03), (1e-3, 2e-3, 1e-2), (6.8, 45.0),
             (-2.0, 0.5, 3.0))]
    for powers, dispersions, means, offsets in sets:
        for p in powers:
            for phi in dispersions:
                for mu in means:
                    sd = (phi * mu ** p) ** 0.5
                    for k in offsets:
                        y = float(mu + k * sd)
                        rows.append('%r,%r,%r,%r,%s' % (p, mu, phi, y,
                                                         mp.nstr(log_density(p, mu, phi, y), 17)))
    with open(out, 'w') as fh:
        fh.write('\n'.join(rows) + '\n')


if __name__ == '__main__':
    main()
