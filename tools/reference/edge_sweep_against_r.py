#!/usr/bin/python3
"""Differential sweep of the central continuous keywords against R (stats, statmod): random
SQUANTILE and LOGPDF calls over wide parameters and tails, run through build/release/bin/xmdcall
-s, each keyword's worst relative difference printed with its call, and every call that fails
where R answers. R has limits of its own (qbeta answers 1 where the quantile rounds to 1,
qinvgauss loses the far tails of small shapes): check a difference at raised precision
(mpmath) before calling it a fault. Run by hand:
    /usr/bin/python3 tools/reference/edge_sweep_against_r.py SEED [CALLS_PER_FORM]
"""
import random, math, subprocess, sys
random.seed(int(sys.argv[1]))
def lu(lo, hi): return 10 ** random.uniform(math.log10(lo), math.log10(hi))
def pr():
    r = random.random()
    if r < 0.5: return random.uniform(1e-6, 0.999999)
    if r < 0.85: return lu(1e-300, 1e-6)
    return 1 - lu(1e-11, 1e-3)
def sgn(): return random.choice([-1, 1])
C = []  # (xmd call, R expr)
for _ in range(int(sys.argv[2]) if len(sys.argv) > 2 else 300):
    p = pr(); m = sgn() * lu(1e-3, 1e6) * random.choice([0, 1]); s = lu(1e-8, 1e8)
    C.append(('SQUANTILE("NORMAL", %r, %r, %r)' % (p, m, s), "qnorm(%r, %r, %r, lower.tail=FALSE)" % (p, m, s)))
    C.append(('SQUANTILE("LOGISTIC", %r, %r, %r)' % (p, m, s), "qlogis(%r, %r, %r, lower.tail=FALSE)" % (p, m, s)))
    C.append(('SQUANTILE("CAUCHY", %r, %r, %r)' % (p, m, s), "qcauchy(%r, %r, %r, lower.tail=FALSE)" % (p, m, s)))
    ml = random.uniform(-50, 50); sl = lu(1e-3, 10)
    C.append(('SQUANTILE("LOGNORMAL", %r, %r, %r)' % (p, ml, sl), "qlnorm(%r, %r, %r, lower.tail=FALSE)" % (p, ml, sl)))
    C.append(('SQUANTILE("EXPONENTIAL", %r, %r)' % (p, s), "qexp(%r, 1/%r, lower.tail=FALSE)" % (p, s)))
    k = lu(1e-2, 1e2)
    C.append(('SQUANTILE("WEIBULL", %r, %r, %r)' % (p, k, s), "qweibull(%r, %r, %r, lower.tail=FALSE)" % (p, k, s)))
    a = lu(1e-3, 1e4); b = lu(1e-3, 1e4)
    C.append(('SQUANTILE("BETA", %r, %r, %r)' % (p, a, b), "qbeta(%r, %r, %r, lower.tail=FALSE)" % (p, a, b)))
    C.append(('SQUANTILE("GAMMA", %r, %r, %r)' % (p, a, s), "qgamma(%r, %r, scale=%r, lower.tail=FALSE)" % (p, a, s)))
    C.append(('SQUANTILE("CHISQUARE", %r, %r)' % (p, a), "qchisq(%r, %r, lower.tail=FALSE)" % (p, a)))
    # densities
    x = sgn() * lu(1e-5, 1e5)
    C.append(('LOGPDF("NORMAL", %r, %r, %r)' % (x, m, s), "dnorm(%r, %r, %r, log=TRUE)" % (x, m, s)))
    C.append(('LOGPDF("LOGISTIC", %r, %r, %r)' % (x, m, s), "dlogis(%r, %r, %r, log=TRUE)" % (x, m, s)))
    C.append(('LOGPDF("CAUCHY", %r, %r, %r)' % (x, m, s), "dcauchy(%r, %r, %r, log=TRUE)" % (x, m, s)))
    xp = lu(1e-300, 1e300)
    C.append(('LOGPDF("LOGNORMAL", %r, %r, %r)' % (xp, ml, sl), "dlnorm(%r, %r, %r, log=TRUE)" % (xp, ml, sl)))
    C.append(('LOGPDF("EXPONENTIAL", %r, %r)' % (xp, s), "dexp(%r, 1/%r, log=TRUE)" % (xp, s)))
    C.append(('LOGPDF("WEIBULL", %r, %r, %r)' % (xp, k, s), "dweibull(%r, %r, %r, log=TRUE)" % (xp, k, s)))
    C.append(('LOGPDF("GAMMA", %r, %r, %r)' % (xp, a, s), "dgamma(%r, %r, scale=%r, log=TRUE)" % (xp, a, s)))
    C.append(('LOGPDF("CHISQUARE", %r, %r)' % (xp, a), "dchisq(%r, %r, log=TRUE)" % (xp, a)))
    xb = random.random() if random.random() < 0.7 else lu(1e-300, 1e-5)
    C.append(('LOGPDF("BETA", %r, %r, %r)' % (xb, a, b), "dbeta(%r, %r, %r, log=TRUE)" % (xb, a, b)))
    lam = lu(1e-3, 1e6); mu = lu(1e-3, 1e3)
    C.append(('LOGPDF("IGAUSSIAN", %r, %r, %r)' % (xp, lam, mu), "dinvgauss(%r, mean=%r, shape=%r, log=TRUE)" % (xp, mu, lam)))
    C.append(('SQUANTILE("IGAUSSIAN", %r, %r, %r)' % (p, lam, mu), "qinvgauss(%r, mean=%r, shape=%r, lower.tail=FALSE)" % (p, mu, lam)))
    pa = lu(1e-2, 1e2); pk = lu(1e-5, 1e5)
    C.append(('SQUANTILE("PARETO", %r, %r, %r)' % (p, pa, pk), "%r * %r^(-1/%r)" % (pk, p, pa)))
    C.append(('LOGPDF("LAPLACE", %r, %r, %r)' % (x, m if abs(m) < 1e11 else 0, s), "log(0.5/%r) - abs(%r - %r)/%r" % (s, x, m if abs(m) < 1e11 else 0, s)))
import os
B = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "build", "release", "bin", "xmdcall")
out = subprocess.run([B, "-s"], input="".join(c[0] + "\n" for c in C), capture_output=True, text=True).stdout.splitlines()
script = "suppressMessages(library(statmod))\noptions(warn=-1)\nv <- c(" + ",\n".join("tryCatch(%s, error=function(e) NaN)" % c[1] for c in C) + ")\nwrite(formatC(v, digits=17, format='g'), stdout(), ncolumns=1)\n"
r = subprocess.run(["Rscript", "-"], input=script, capture_output=True, text=True).stdout.split()
assert len(r) == len(C), (len(r), len(C))
from collections import defaultdict
worst = defaultdict(lambda: (0, ""))
for c, o, rv in zip(C, out, r):
    v, st = o.split("\t")[:2]
    try: rv = float(rv)
    except: rv = float("nan")
    kw = c[0].split("(")[0] + " " + c[0].split('"')[1]
    if v in (".", "-"):
        if math.isfinite(rv) and (rv != 0 or "SQUANT" not in c[0]): print("FAIL_R_ANSWERS", c[0], st, rv)
        continue
    v = float(v)
    if not math.isfinite(rv): continue
    if "LOGPDF" in c[0]: e = abs(v - rv) / max(1, abs(rv))
    else: e = abs(v - rv) / max(abs(rv), 1e-300)
    if e > worst[kw][0]: worst[kw] = (e, c[0] + " ours %r R %r" % (v, rv))
for k, (e, s) in sorted(worst.items()): print("%-22s %.2e  %s" % (k, e, s))
