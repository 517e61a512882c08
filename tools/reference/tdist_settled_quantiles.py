#!/usr/bin/env python3
"""Reference t upper quantiles, central and noncentral, away from the median (|p - 1/2| >= 1/4
for the central ones), at df 10^-0.3 to 10^3 and delta -10 to 10: the root of the tail in long
double by Newton's method on the log of the smaller tail, the tails and the density from
Boost.Math (tools/reference/noncentral_boost_oracle.cpp, compiled by hand to
/tmp/noncentral_oracle), started from this build's answer (XMDCALL, default
build/release/bin/xmdcall) and iterated until the step lies below 1e-17 of the point. cond is
the point's sensitivity to its tail, S/(|x| f) or F/(|x| f).

Writes numerics/core/testdata/tdist_settled_quantiles.csv (p, df, nc, q, cond).
Run by hand: python3 tools/reference/tdist_settled_quantiles.py
"""
import os
import random
import subprocess

import mpmath as mp

mp.mp.dps = 30
HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.join(HERE, "..", "..")
XMDCALL = os.environ.get("XMDCALL", os.path.join(ROOT, "build", "release", "bin", "xmdcall"))
ORACLE = "/tmp/noncentral_oracle"


def oracle(rows):
    text = "".join("T %r %r %s\n" % (df, nc, mp.nstr(x, 25)) for df, nc, x in rows)
    out = subprocess.run([ORACLE], input=text, capture_output=True, text=True).stdout.split("\n")
    return [tuple(mp.mpf(v) if v not in ("nan", "-nan", "inf", "-inf") else None for v in l.split())
            for l in out[:len(rows)]]


def main():
    r = random.Random(1216)
    cases = []
    while len(cases) < 160:
        df = 10 ** r.uniform(-0.3, 3)
        nc = 0.0 if len(cases) % 2 == 0 else r.uniform(-10, 10)
        p = r.uniform(0.005, 0.995)
        if nc == 0.0 and abs(p - 0.5) < 0.25:
            continue
        cases.append((p, df, nc))
    calls = "".join('SQUANTILE("T", %r, %r, %r)\n' % c for c in cases)
    res = subprocess.run([XMDCALL, "-s"], input=calls, capture_output=True, text=True).stdout.split("\n")
    rows = []
    for (p, df, nc), line in zip(cases, res):
        f = line.split("\t")
        if len(f) < 2 or f[1] != "0":
            continue
        rows.append([p, df, nc, mp.mpf(f[0]), None])
    for _ in range(6):
        vals = oracle([(df, nc, x) for p, df, nc, x, _ in rows])
        for row, v in zip(rows, vals):
            p, df, nc, x, _ = row
            if v is None or len(v) < 3 or None in v:
                row[4] = "skip"
                continue
            lf, ls, ld = v
            if p <= 0.5:
                step = (ls - mp.log(p)) * mp.exp(ls - ld)
                cond = mp.exp(ls - ld) / abs(x)
            else:
                step = -(lf - mp.log(1 - mp.mpf(p))) * mp.exp(lf - ld)
                cond = mp.exp(lf - ld) / abs(x)
            row[3] = x + step
            row[4] = ("done" if abs(step) < mp.mpf("1e-17") * abs(x) else "", cond)
    out = os.path.join(ROOT, "numerics", "core", "testdata", "tdist_settled_quantiles.csv")
    n = 0
    with open(out, "w") as fh:
        fh.write("p,df,nc,q,cond\n")
        for p, df, nc, x, st in rows:
            if st == "skip" or st is None or st[0] != "done":
                continue
            fh.write("%r,%r,%r,%s,%s\n" % (p, df, nc, mp.nstr(x, 20), mp.nstr(st[1], 3)))
            n += 1
    print(n, "rows of", len(rows))


if __name__ == "__main__":
    main()
