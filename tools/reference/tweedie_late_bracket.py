#!/usr/bin/env python3
"""Reference TWEEDIE upper quantiles that the late stable search reaches only from the bracket
its top tail gives (powers 12 to 20, dispersion 126 or a negligible lambda): the root in mpmath
by Newton's method on ln S, S from the Dunn-Smyth series density integrated over ln x
(tweedie_upper_tail_wide.log_sf, 25 digits, "series") or, where the law's tail is one jump of
its Levy measure to 1e-20 of itself, from lambda a Gamma(-a, t) / Gamma(1-a) ("jump").

Writes numerics/discrete/testdata/tweedie_late_bracket.csv (p, mu, phi, P, q, source).
Run by hand: python3 tools/reference/tweedie_late_bracket.py
"""
import os
import sys

import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tweedie_upper_tail_wide import log_density, log_sf  # noqa: E402

# p, mu, phi, P, a start (this build's answer)
CASES = [
    ("12", "1", "125.98763914570866", "1e-17", "32511.844356404337", "series"),
    ("20", "1", "125.98763914570866", "1e-17", "53427.60138796649", "series"),
    ("5.431057201773339", "0.31396587653836655", "3.836426344960524e+21", "2.6061538573594584e-56",
     "7.195193583892348e+21", "jump"),
]


def main():
    out = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata", "tweedie_late_bracket.csv")
    rows = []
    for p, mu, phi, P, x0, source in CASES:
        with mp.workdps(30):
            p_, mu_, phi_, P_, x = (mp.mpf(v) for v in (p, mu, phi, P, x0))
            a = (p_ - 2) / (p_ - 1)
            lam = mu_ ** (2 - p_) / (phi_ * (p_ - 2))
            c = (p_ - 1) * phi_ * mu_ ** (p_ - 1)
            for _ in range(4):
                if source == "jump":
                    t = x / c
                    ls = mp.log(lam * a * mp.gammainc(-a, t) / mp.gamma(1 - a))
                    ld = mp.log(lam * a / mp.gamma(1 - a)) - (1 + a) * mp.log(t) - t - mp.log(c)
                else:
                    ls = log_sf(p_, mu_, phi_, x)
                    ld = log_density(p_, mu_, phi_, x)
                x = x + (ls - mp.log(P_)) * mp.exp(ls - ld)
            rows.append("%s,%s,%s,%s,%s,%s" % (p, mu, phi, P, mp.nstr(x, 20), source))
            print(rows[-1], flush=True)
    with open(out, "w") as f:
        f.write("p,mu,phi,P,q,source\n")
        for r in rows:
            f.write(r + "\n")


if __name__ == "__main__":
    main()
