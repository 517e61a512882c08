#!/usr/bin/python3
"""Upper-tail quantiles of p within 1e-8 of 1 (up to the handlers' limit 1 - 1e-12) of the
noncentral F at denominators from 1e7 to 1.7e9 and of the noncentral t at df from 2e4 to 8e6
with |delta| from 200 to 3000, written to numerics/core/testdata/fdist_quantiles_near_one.csv
and tdist_quantiles_near_one.csv.

There the law is so concentrated that ln S rounds to 0 a few percent below the quantile, and
the solver's secant on ln S, reading the clamp's logit, overshot or stalled. The quantile is the
root of ln F(x) = ln(1 - p) (1 - p exact for p above 1/2), by Newton steps in long double on the
tails and density of Boost.Math (tools/reference/noncentral_boost_oracle.cpp, compiled by
hand), started from the evaluator's answer; x_cond is the solver's condition on its logit,
max(1, |logit|)·F·S/(|x| f). Checked: ln F at SQUANTILE('F', 0.99999999999844857, 15,
157825428.94, 142259.46) by the integral over the numerator in mpmath at 30 digits
(fdist_large_nc_tables.smaller_tail, some 200 s a point): -27.19184663880029952 against
Boost's -27.19184663880037110; each t row against the integral over the chi-square variable
in mpmath at 30 digits (tdist_moderate_delta.gamma_form, printed). R's qf takes the chi-square
limit beyond df2 = 1e8 (9137.46 for 9137.386 there) and its qt loses digits at such delta
(-678.3423 for -678.3406 at (432801, -670.845)): not used.

    g++ -O2 -std=c++17 tools/reference/noncentral_boost_oracle.cpp -o /tmp/noncentral_oracle
    /usr/bin/python3 tools/reference/near_one_quantile_tables.py build/release/bin/xmdcall
"""
import csv
import os
import subprocess
import sys

import mpmath as mp

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
OUT = os.path.join(HERE, "..", "..", "numerics", "core", "testdata")
ORACLE = "/tmp/noncentral_oracle"

ISSUE = (15.0, 157825428.94, 142259.46)
F_CASES = [ISSUE + (p,) for p in (1 - 1e-8, 1 - 1e-10, 0.99999999999844857, 0.9999999999989)]
F_CASES += [(15.0, d2, 142259.46, 0.99999999999844857) for d2 in (1.5e7, 1.5e9)]
F_CASES += [(6.53289, 7.19985e+08, 49787.2, 0.9999999999989889),
            (54.2432, 1.73109e+07, 234477, 0.9999999999989045),
            (28.915, 6.53339e+08, 128670, 0.9999999999986757),
            (2.47741, 4.90968e+07, 101674, 0.9999999999987045),
            (4.95191, 1.19222e+07, 86213.8, 0.9999999999989653),
            (7.30675, 1.63885e+09, 22575.7, 0.9999999999987838),
            (114.436, 1.17787e+09, 61077.4, 0.9999999999988936),
            (76.7217, 1.62409e+09, 828406, 0.9999999999987483),
            (19.6482, 1.37423e+09, 767806, 0.9999999999987572),
            (2.30723, 2.59119e+08, 1.05084e+06, 0.9999999999989092),
            (37.3374, 1.34271e+08, 20068.5, 0.9999999999989231),
            (43.6782, 3.54565e+08, 1.31537e+06, 0.99999999999879),
            (219.699, 4.70336e+08, 5.51005e+06, 0.9999999999988244),
            (6.02529, 8.99408e+07, 194022, 0.9999999999988785),
            (37.8467, 6.43287e+07, 310523, 0.9999999999981016),
            (16.4278, 3.27621e+07, 227638, 0.9999999999988125)]
T_CASES = [(2.82633e+06, -1847, 0.9999999999806298), (8.20651e+06, 3013.81, 0.9999999999786418),
           (30483.4, 228.08, 0.9999999999971448), (633538, -803.963, 0.9999999998637475),
           (5.82773e+06, -2769.71, 0.999999999995867), (65353.6, 267.347, 0.9999999999987583),
           (227450, 529.977, 0.999999999997832), (48671.6, 260.958, 0.9999999999895998),
           (26217.3, 235.986, 0.9999999999984525), (3.24092e+06, -1816.46, 0.9999999999945162),
           (432801, -670.845, 0.9999999993096438), (67852.2, 303.222, 0.9999999999940063),
           (325931, -590.8, 0.9999999999962697), (160845, 409.158, 0.9999999999942989)]
T_CASES += [(432801, -670.845, p) for p in (1 - 1e-8, 0.9999999999989)]


def g17(v):
    return repr(float(v))


def oracle(lines):
    out = subprocess.run([ORACLE], input="\n".join(lines) + "\n", capture_output=True,
                         text=True, check=True).stdout
    return [[mp.mpf(v) for v in line.split()] for line in out.strip().splitlines()]


def ours(xmdcall, call):
    out = subprocess.run([xmdcall, call], capture_output=True, text=True, check=True).stdout
    return float(out.split()[0])


def root(prefix, x0, p):
    """x with ln F(x) = ln(1 - p) by Newton steps on ln F, and its condition."""
    target = mp.log(1 - mp.mpf(p))
    x = mp.mpf(x0)
    for _ in range(6):
        lf, ls, ld = oracle(["%s %s" % (prefix, mp.nstr(x, 25))])[0]
        x -= (lf - target) / mp.exp(ld - lf)
    lf, ls, ld = oracle(["%s %s" % (prefix, mp.nstr(x, 25))])[0]
    logit = abs(lf - ls)
    cond = max(1, logit) * mp.exp(lf + ls - ld) / abs(x)
    return x, float(max(1, cond)), lf


def write(name, header, rows):
    with open(os.path.join(OUT, name), "w", newline="") as f:
        w = csv.writer(f, lineterminator="\n")
        w.writerow(header)
        w.writerows(rows)


def main():
    xmdcall = sys.argv[1]
    rows = []
    for d1, d2, nc, p in F_CASES:
        x0 = ours(xmdcall, "SQUANTILE('F', %r, %r, %r, %r)" % (p, d1, d2, nc))
        x, cond, _ = root("F %r %r %r" % (d1, d2, nc), x0, p)
        print("F", d1, d2, nc, p, x0, mp.nstr(x, 17), file=sys.stderr)
        rows.append([g17(d1), g17(d2), g17(nc), g17(p), g17(x), g17(cond)])
    write("fdist_quantiles_near_one.csv", ["df1", "df2", "nc", "p", "x", "x_cond"], rows)

    import tdist_moderate_delta as tm
    mp.mp.dps = 30
    rows = []
    for df, d, p in T_CASES:
        x0 = ours(xmdcall, "SQUANTILE('T', %r, %r, %r)" % (p, df, d))
        x, cond, lf = root("T %r %r" % (df, d), x0, p)
        check = tm.gamma_form(mp.mpf(float(x)), mp.mpf(df), mp.mpf(d))[0]
        lf_at = oracle(["T %r %r %r" % (df, d, float(x))])[0][0]
        print("T", df, d, p, x0, mp.nstr(x, 17), "mpmath-boost ln F",
              mp.nstr((check - lf_at) / abs(check), 3), file=sys.stderr)
        rows.append([g17(df), g17(d), g17(p), g17(x), g17(cond)])
    write("tdist_quantiles_near_one.csv", ["df", "nc", "p", "x", "x_cond"], rows)


if __name__ == "__main__":
    main()
