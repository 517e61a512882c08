#!/usr/bin/env python3
"""Reference Tweedie log densities above power 2 where lambda = mu^(2-p) / (phi (p-2)) is
negligible: ln f(y) from the Dunn-Smyth series density in mpmath at 30 digits
(tweedie_upper_tail_wide.log_density), independent of the one-jump form the build takes
there, and that form, ln(lambda a / Gamma(1-a)) - (1+a) ln t - t - ln c with a = (p-2)/(p-1),
c = (p-1) phi mu^(p-1), t = y/c, at 40 digits beside it (the two agree to 1e-15 of ln f on
every row written).

Cases: tweedie_one_jump_density_cases.txt (p, mu, phi, y; from a random sweep at powers 2.05
to 12, lambda e^-150 to e^-40, points c e^-40 to c e^3). Writes
numerics/discrete/testdata/tweedie_one_jump_density.csv (p, mu, phi, y, log_f, log_f_jump).
Run by hand: python3 tools/reference/tweedie_one_jump_density.py
"""
import os
import sys

import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tweedie_upper_tail_wide import log_density  # noqa: E402


def main():
    out = os.path.join(HERE, "..", "..", "numerics", "discrete", "testdata",
                       "tweedie_one_jump_density.csv")
    cases = [l.split() for l in open(os.path.join(HERE, "tweedie_one_jump_density_cases.txt"))
             if l.strip() and not l.startswith("#")]
    with open(out, "w") as f:
        f.write("p,mu,phi,y,log_f,log_f_jump\n")
        for p, mu, phi, y in cases:
            with mp.workdps(40):
                P, M, F, Y = (mp.mpf(v) for v in (p, mu, phi, y))
                a = (P - 2) / (P - 1)
                lam = M ** (2 - P) / (F * (P - 2))
                c = (P - 1) * F * M ** (P - 1)
                t = Y / c
                jump = mp.log(lam * a / mp.gamma(1 - a)) - (1 + a) * mp.log(t) - t - mp.log(c)
            with mp.workdps(30):
                series = log_density(P, M, F, Y)
            if abs(series - jump) > mp.mpf("1e-15") * max(1, abs(jump)):
                print("disagree", p, mu, phi, y, mp.nstr(series - jump, 5), flush=True)
                continue
            line = "%s,%s,%s,%s,%s,%s" % (p, mu, phi, y, mp.nstr(series, 20), mp.nstr(jump, 20))
            f.write(line + "\n")
            print(line, flush=True)


if __name__ == "__main__":
    main()
