#!/usr/bin/env python3
"""Reference deep upper quantiles of the Tweedie law from power 5 on where
lambda = mu^(2-p) / (phi (p-2)) is negligible (below 1e-20): there the tail beyond y is one
jump of the law's Levy measure, S(y) = lambda a Gamma(-a, t) / Gamma(1-a) with
a = (p-2)/(p-1) and t = y / ((p-1) phi mu^(p-1)), to a relative lambda (2 + 1/t + t^-a); rows
where four times that lies below 1e-15 of |ln P|.
Each q is the root of that form at 40 digits (mpmath gammainc and findroot). The rows marked
"series" were checked besides against the Dunn-Smyth series density integrated over ln x
(tweedie_upper_tail_wide.log_sf, 30 digits): ln S there within 1e-12 of ln P.

Cases: calls of a random sweep (powers 5 to 60, means 1e-3 to 1e40, dispersions 1e-8 to
1e250, P 1e-300 to 1e-20) whose quantile the stable form's quadrature missed by up to 1e-5
of ln S or refused, and decades of P around them.

Writes numerics/discrete/testdata/tweedie_one_jump_tail.csv (p, mu, phi, P, q, check).
Run by hand: python3 tools/reference/tweedie_one_jump_tail.py
"""
import os
import random
import sys

import mpmath as mp

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

mp.mp.dps = 40


def quantile(p, mu, phi, prob):
    a = (p - 2) / (p - 1)
    lam = mu ** (2 - p) / (phi * (p - 2))
    c = (p - 1) * phi * mu ** (p - 1)
    target = mp.log(prob)
    head = mp.log(lam * a / mp.gamma(1 - a))
    f = lambda u: head + mp.log(mp.gammainc(-a, mp.exp(u))) - target
    u0 = min((head - mp.log(a) - target) / a, mp.log(max(1, head - target)) + 1)
    u = mp.findroot(f, u0, tol=mp.mpf(10) ** -35)
    t = mp.exp(u)
    valid = lam * (2 + 1 / t + t ** (-a))
    return c * t, valid


def main():
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "numerics",
                       "discrete", "testdata", "tweedie_one_jump_tail.csv")
    r = random.Random(17)
    cases = [
        ("17.626918655328026", "5.640225260903131e+18", "7.744894715991199e+226", "1.1942206106837847e-114"),
        ("8.871250859037147", "0.12999862711445828", "3.122297258027467e+73", "2.628931472832295e-54"),
        ("18.487663793067235", "29692616.609814852", "7.779395310205666e+66", "4.92686546762828e-210"),
        ("9.427687981380748", "6470076685.777884", "1.6117189182020261e+183", "6.718590463403858e-257"),
        ("8.107356178087903", "2.3852854023013576e+35", "2431440356519766.0", "2.861720603354525e-232"),
    ]
    while len(cases) < 60:
        p = r.uniform(5, 25) if r.random() < 0.8 else r.uniform(25, 60)
        mu = 10 ** r.uniform(-3, 40)
        phi = 10 ** r.uniform(-8, 250)
        prob = 10 ** r.uniform(-300, -16)
        lam = mp.mpf(mu) ** (2 - p) / (mp.mpf(phi) * (p - 2))
        if lam > mp.mpf("1e-14"):
            continue
        cases.append((repr(p), repr(mu), repr(phi), repr(prob)))
    rows = []
    for p, mu, phi, prob in cases:
        for scale in ("1", "1e-3", "1e3"):
            P = mp.mpf(prob) * mp.mpf(scale)
            if not (P < mp.mpf("1e-16")):
                continue
            q, valid = quantile(mp.mpf(p), mp.mpf(mu), mp.mpf(phi), P)
            if 4 * valid > mp.mpf("1e-15") * abs(mp.log(P)) or not (q < mp.mpf("1.7e308")) or q < mp.mpf("2.3e-308"):
                continue
            rows.append([p, mu, phi, mp.nstr(P, 17), mp.nstr(q, 20), "form"])
    # Independent of the form: the series, for a few rows whose series converges quickly.
    from tweedie_upper_tail_wide import log_sf
    checked = 0
    for row in rows:
        if checked == 6:
            break
        try:
            with mp.workdps(30):
                ls = log_sf(row[0], row[1], row[2], row[4])
        except Exception:
            continue
        if abs(ls - mp.log(mp.mpf(row[3]))) < mp.mpf("1e-12") * abs(mp.log(mp.mpf(row[3]))):
            row[5] = "series"
            checked += 1
        print(row, mp.nstr(ls - mp.log(mp.mpf(row[3])), 5), flush=True)
    with open(out, "w") as f:
        f.write("p,mu,phi,P,q,check\n")
        for row in rows:
            f.write(",".join(row) + "\n")
    print(len(rows), "rows,", checked, "checked by the series")


if __name__ == "__main__":
    main()
