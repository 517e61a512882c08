#!/usr/bin/env python3
"""WEIBULL and PARETO quantiles whose power alone leaves the double range while the scale brings
the product back (mpmath at 40 digits, from the exact double arguments). Run by hand:
/usr/bin/python3 tools/reference/closed_form_scaled_power.py; paste the rows into
tests/e2e/quantile_closed_form_test.cpp."""
from mpmath import mp, mpf, log, power
mp.dps = 40
rows = []
for p in ['0.99999999909442228', '0.9999', '0.99', '0.5']:
    for k in ['0.026720375486109636', '0.01', '0.05']:
        for lam in ['1.3225374939522036e+259', '1e300', '1e200', '1e100']:
            x = mpf(float(lam)) * power(-log(mpf(float(p))), 1/mpf(float(k)))
            if mpf('2.3e-308') < x < mpf('1.7e308'):
                rows.append(('WEIBULL', p, k, lam, x))
# overflowed power under a small scale
for p in ['1e-300', '1e-200', '1e-100']:
    for k in ['0.0015', '0.002', '0.003']:
        for lam in ['1e-11', '1e-5', '0.5']:
            x = mpf(float(lam)) * power(-log(mpf(float(p))), 1/mpf(float(k)))
            if mpf('2.3e-308') < x < mpf('1.7e308') and power(-log(mpf(float(p))), 1/mpf(float(k))) > mpf('1.79e308'):
                rows.append(('WEIBULL', p, k, lam, x))
for p in ['1e-160', '1e-200', '1e-300']:
    for a in ['0.5', '0.8', '0.3']:
        for kk in ['1e-300', '1e-200', '1e-100']:
            pw = power(mpf(float(p)), -1/mpf(float(a)))
            x = mpf(float(kk)) * pw
            if pw > mpf('1.79e308') and x < mpf('1.7e308'):
                rows.append(('PARETO', p, a, kk, x))
for r in rows:
    print('        {{"%s", %s, %s, %s}, %s},' % (r[0], r[1], r[2], r[3], mp.nstr(r[4], 17, min_fixed=1, max_fixed=0)))

