#!/usr/bin/env python3
"""Reference upper-tail Tweedie quantiles whose lower tail 1 - P is small (P = 1 - 1e-5 to
1 - 1e-14), powers 1.05 to 3.5 with the window around 2 (1.995 to 2.005), means 1e-3 to
1e6, dispersions 0.01 to 1000.

F(y) is the inverse Laplace transform at y of L(s)/s, L(s) = E e^(-sY) =
exp(lambda ((1 + (p-1) phi mu^(p-1) s)^alpha - 1)), lambda = mu^(2-p)/((2-p) phi),
alpha = (2-p)/(1-p) (the mass at zero below 2 included), with mpmath at 40 digits by two
routes that share no numerical path: Talbot's contour (the root q of ln F(q) = ln(1 - P),
bracketed and solved in ln q) and de Hoog's accelerated Fourier series (F once more at that
q). A row is kept when both agree to 1e-10 relative (route2_rel). Rows of kind 'underflow'
are those where F at the least normal double, 2.2250738585072014e-308, already exceeds
1 - P (q is then 0 and the call must fail); rows of kind 'zero' those where the mass at zero
exceeds 1 - P (the answer is 0). cond is 1 / (d ln F / d ln q) at the root: a relative error
e of F moves q by e cond.

Run by hand, never in CI (some minutes):
    tweedie_quantile_small_lower_tail.py
writes numerics/discrete/testdata/tweedie_quantile_small_lower_tail.csv
(p, mu, phi, P, q, kind, cond, route2_rel).
"""
import os
from multiprocessing import Pool
import mpmath as mp

POWERS = ['1.05', '1.5', '1.95', '1.995', '1.9999', '2.0001', '2.001', '2.005', '2.05', '2.1',
          '2.5', '3.5']
MEANS = ['0.001', '1', '1000000']
DISPERSIONS = ['0.01', '1', '10', '125.98763914570866', '1000']
LOWER = [1e-5, 1e-8, 1e-11, 1e-14]
# The reported cases, as the doubles the callers pass.
EXTRA = [('2.1', '1', '1', 0.99999999), ('2.1', '1', '1', 0.9999999),
         ('2.0001', '1000', '1', 0.99999999999), ('2.0001', '1', '10', 0.99999999999),
         ('2.001', '1', '1', 0.99999999999), ('2.005', '1', '1000', 0.7367487906419631),
         ('2.005', '1', '125.98763914570866', 0.7367487906419631),
         ('2.0001', '1', '1000', 0.7367487906419631), ('1.9999', '1000', '10', 0.99999999999)]
AGREE = mp.mpf('1e-10')
LEAST_NORMAL = mp.mpf(2.2250738585072014e-308)


def lower_cdf(p, mu, phi, y, method):
    p, mu, phi, y = mp.mpf(p), mp.mpf(mu), mp.mpf(phi), mp.mpf(y)
    alpha = (2 - p) / (1 - p)
    lam = mu ** (2 - p) / ((2 - p) * phi)
    b = (p - 1) * phi * mu ** (p - 1)
    return mp.invertlaplace(lambda s: mp.exp(lam * mp.expm1(alpha * mp.log1p(b * s))) / s, y,
                            method=method)


def row(case):
    p, mu, phi, prob = case
    mp.mp.dps = 40
    target = 1 - mp.mpf(prob)  # exact: Sterbenz
    head = '%s,%s,%s,%r' % (p, mu, phi, prob)
    try:
        if mp.mpf(p) < 2:
            zero = mp.exp(-mp.mpf(mu) ** (2 - mp.mpf(p)) / (mp.mpf(phi) * (2 - mp.mpf(p))))
            if zero > target:
                return head + ',0,zero,1,0'
        least = lower_cdf(p, mu, phi, LEAST_NORMAL, 'talbot')
        if least > target:
            if not abs(lower_cdf(p, mu, phi, LEAST_NORMAL, 'dehoog') / least - 1) < AGREE:
                return None
            return head + ',0,underflow,1,0'
        f = lambda ly: mp.log(lower_cdf(p, mu, phi, mp.exp(ly), 'talbot')) - mp.log(target)
        # A start from the gamma law of the same mean and dispersion, then a bracket.
        k = 1 / mp.mpf(phi)
        a = mp.log(mp.mpf(mu) * mp.mpf(phi)) + (mp.log(target) + mp.loggamma(k + 1)) / k
        a = min(max(a, mp.log(LEAST_NORMAL)), mp.log(mp.mpf(mu)))
        fa = f(a)
        step = mp.mpf(1) if fa < 0 else mp.mpf(-1)
        b, fb = a, fa
        for _ in range(200):
            if (fa < 0) != (fb < 0):
                break
            a, fa = b, fb
            b = b + step
            fb = f(b)
            step *= 1.5
        else:
            return None
        lq = mp.findroot(f, (a, b), solver='anderson', tol=mp.mpf(10) ** -30)
        q = mp.exp(lq)
        second = lower_cdf(p, mu, phi, q, 'dehoog')
        rel = abs(second / target - 1)
        if not rel < AGREE:
            return None
        h = mp.mpf('1e-8')
        slope = (f(lq + h) - f(lq - h)) / (2 * h)
        return head + ',%s,lower,%s,%s' % (mp.nstr(q, 20), mp.nstr(1 / slope, 6),
                                           mp.nstr(rel, 3))
    except Exception:
        return None


def main():
    cases = [(p, mu, phi, 1.0 - s) for p in POWERS for mu in MEANS for phi in DISPERSIONS
             for s in LOWER] + EXTRA
    with Pool(3) as pool:
        results = pool.map(row, cases, chunksize=1)
    rows = [r for r in results if r is not None]
    here = os.path.dirname(os.path.abspath(__file__))
    out = os.path.join(here, '..', '..', 'numerics', 'discrete', 'testdata',
                       'tweedie_quantile_small_lower_tail.csv')
    with open(out, 'w') as fh:
        fh.write('p,mu,phi,P,q,kind,cond,route2_rel\n' + '\n'.join(rows) + '\n')
    print('%d of %d cases kept' % (len(rows), len(cases)))


if __name__ == '__main__':
    main()
