#!/usr/bin/env python3
"""Reference values for the end-to-end Tweedie handler tests: compound Poisson-gamma log
densities and upper-tail quantiles (1 < p < 2) from the Poisson mixture of gamma laws,
summed to 40 digits with mpmath.

Y = sum of N gamma variables, N Poisson with mean lam = mu^(2-p) / (phi (2-p)), each gamma of
shape a = (2-p)/(p-1) and scale s = phi (p-1) mu^(p-1)."""
import mpmath as mp

mp.mp.dps = 40


def parts(p, mu, phi):
    p, mu, phi = mp.mpf(p), mp.mpf(mu), mp.mpf(phi)
    lam = mu ** (2 - p) / (phi * (2 - p))
    a = (2 - p) / (p - 1)
    s = phi * (p - 1) * mu ** (p - 1)
    return lam, a, s


def terms(lam):
    # Enough Poisson terms that the rest is below 1e-45.
    n = 1
    while True:
        yield n
        n += 1
        if n > lam + 40 * mp.sqrt(lam + 1) + 200:
            return


def log_density(y, p, mu, phi):
    lam, a, s = parts(p, mu, phi)
    y = mp.mpf(y)
    total = mp.mpf(0)
    for n in terms(lam):
        log_pois = -lam + n * mp.log(lam) - mp.loggamma(n + 1)
        log_gam = (n * a - 1) * mp.log(y) - y / s - mp.loggamma(n * a) - n * a * mp.log(s)
        total += mp.exp(log_pois + log_gam)
    return mp.log(total)


def upper_tail(y, p, mu, phi):
    lam, a, s = parts(p, mu, phi)
    y = mp.mpf(y)
    total = mp.mpf(0)
    for n in terms(lam):
        total += mp.exp(-lam + n * mp.log(lam) - mp.loggamma(n + 1)) * mp.gammainc(
            n * a, y / s, mp.inf, regularized=True)
    return total


def upper_quantile(prob, p, mu, phi, start):
    return mp.findroot(lambda q: upper_tail(q, p, mu, phi) - mp.mpf(prob), mp.mpf(start))


if __name__ == "__main__":
    for y, p, mu, phi in [(0.5, 1.5, 1, 2), (2, 1.5, 1, 2), (1.3, 1.05, 2, 0.5)]:
        print(f"LOGPDF y={y} p={p} mu={mu} phi={phi}: {mp.nstr(log_density(y, p, mu, phi), 20)}")
    for prob, p, mu, phi, start in [(0.3, 1.5, 1, 2, 1.2), (0.1, 1.5, 1, 2, 2.9),
                                    (0.3, 1.05, 2, 0.5, 2.4), (0.05, 1.05, 2, 0.5, 3.8)]:
        q = upper_quantile(prob, p, mu, phi, start)
        print(f"SQUANTILE P={prob} p={p} mu={mu} phi={phi}: {mp.nstr(q, 20)}")
