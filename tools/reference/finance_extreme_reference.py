#!/usr/bin/env python3
"""Reference rows for FINANCE's annuity and cash-flow keywords at the ends of the doubles:
rates among the subnormals or below 2^-1000, where r times an amount keeps only some of its
digits; and huge rates or amounts, where a power, a product or a running sum leaves the
doubles although the answer does not (PMT, PV, FV, IPMT, PPMT, CUMIPMT, CUMPRINC, NPER,
ISPMT, MIRR, FVSCHEDULE). Beside each such row, ordinary neighbours.

Every value is the keyword's defining formula evaluated in mpmath at 3000 bits from the
arguments as doubles: the annuity equation solved for its quantity, IPMT and PPMT as the
interest and principal of the period, CUMIPMT and CUMPRINC by walking the balance, NPER from
its logarithm, MIRR as (FV of the positive flows / PV of the negative ones)^(1/(m-1)) - 1,
FVSCHEDULE as the product of the growth factors.
Written to finance/testdata/finance_extremes.csv; run by hand:
    /usr/bin/python3 tools/reference/finance_extreme_reference.py
Columns as in finance_edges.csv: call (keyword and arguments separated by ';'), value, status,
flag, rel, abs (tolerance), source.
"""
import os
import random
from mpmath import mp, mpf, log1p, expm1, log, nstr

mp.prec = 3000
rows = []


def num(x):
    return repr(float(x))


def add(call, value, rel=1e-13, source=""):
    text = ";".join(num(a) for a in [0] + list(call[1:])).split(";", 1)[1]
    rows.append(f"{call[0]};{text},{nstr(mpf(value), 22)},0,0,{rel!r},0.0,{source}")


def G(r, m):
    return expm1(m * log1p(r))


def fv(r, n, pmt, pv, t):
    if r == 0:
        return -pv - pmt * n
    g = G(r, n)
    return -(g + 1) * pv - pmt * g * (1 + r if t == 1 else 1) / r


def pv(r, n, pmt, fv_, t):
    if r == 0:
        return -fv_ - pmt * n
    h = expm1(-n * log1p(r))
    return -fv_ * (h + 1) + pmt * h * (1 + r if t == 1 else 1) / r


def pmt(r, n, pv_, fv_, t):
    g = G(r, n)
    p = -r * ((g + 1) * pv_ + fv_) / g
    return p / (1 + r) if t == 1 else p


def ipmt(r, per, n, pv_, fv_, t):
    if per == 1:
        return mpf(0) if t == 1 else -pv_ * r
    p = pmt(r, n, pv_, fv_, t)
    g = G(r, per - 1)
    i = (-pv_ * r) * (1 + g)
    if t == 1:
        i = i / (1 + r)
    return i - p * g


def ppmt(r, per, n, pv_, fv_, t):
    return pmt(r, n, pv_, fv_, t) - ipmt(r, per, n, pv_, fv_, t)


def cum(r, n, pv_, s, e, t, principal):
    p = pmt(r, n, pv_, mpf(0), t)
    bal, c = pv_, mpf(0)
    if t == 1:
        if e == 1:
            return p if principal else mpf(0)
        c = p if principal and s == 1 else mpf(0)
        bal, s, e = pv_ + p, s - 1, e - 1
    for i in range(1, e + 1):
        it = r * bal
        bal = bal + p + it
        if i >= s:
            c = c + (it + p if principal else -it)
    return c


def nper(r, pm, pv_, fv_, t):
    pm = pm * (1 + r) if t == 1 else pm
    return -log((pv_ * r + pm) / (pm - fv_ * r)) / log1p(r)


def mirr(flows, fr, rr):
    m = len(flows)
    fvp = sum(f * (1 + rr) ** (m - 1 - j) for j, f in enumerate(flows) if f > 0)
    pvn = sum(f / (1 + fr) ** j for j, f in enumerate(flows) if f < 0)
    return (fvp / -pvn) ** (mpf(1) / (m - 1)) - 1


def M(*xs):
    return [mpf(x) for x in xs]


tiny = "rate among the subnormals or below 2^-1000"
# --- Tiny rates: the annuity at its limit r = 0 is its value to the last bit.
for r in [5e-324, 1e-320, 3e-310, 2.2250738585072014e-308, 1e-305, 9e-302]:
    for n, a, b, t in [(3, 0.0032792496395657833, -41.773572097600606, 0), (13, -2.8715804611187865, -151611109.70663604, 1),
                       (4815, -999.0354656763514, 0.0, 0), (574473914, 1237.6761042924961, -4.369403288425899, 1)]:
        add(["PMT", r, n, a, b, t], pmt(*M(r, n, a, b), t), source=tiny)
        add(["FV", r, n, a, b, t], fv(*M(r, n, a, b), t), source=tiny)
        add(["PV", r, n, a, b, t], pv(*M(r, n, a, b), t), source=tiny)
        add(["PPMT", r, 1 + n // 2, n, a, b, t], ppmt(*M(r, 1 + n // 2, n, a, b), t), source=tiny)
    add(["NPER", r, -2945.301628372582, 0.0, 107282.95956164933, 0], nper(*M(r, -2945.301628372582, 0, 107282.95956164933), 0), source=tiny)
    add(["NPER", r, -0.002869486875784224, 0.0023487261183866215, 16009424.464291444, 1],
        nper(*M(r, -0.002869486875784224, 0.0023487261183866215, 16009424.464291444), 1), source=tiny)
# NPER where x - 1 falls below the normal doubles at a rate just above 2^-1000.
for r in [1e-300, 1e-290]:
    add(["NPER", r, 1e300, 529021.8730498989, 2220.1302368242123, 1], nper(*M(r, 1e300, 529021.8730498989, 2220.1302368242123), 1), source="x - 1 below the normal doubles")
# Neighbours: the ordinary small rates keep their digits.
for r in [1e-12, 1e-9, 1e-6]:
    add(["PMT", r, 360, 100000.0, 0.0, 0], pmt(*M(r, 360, 100000, 0), 0), rel=1.6e-11, source="small rate")
    add(["PV", r, 360, -500.0, 1000.0, 1], pv(*M(r, 360, -500, 1000), 1), rel=1.6e-11, source="small rate")
    add(["FV", r, 360, -500.0, 1000.0, 0], fv(*M(r, 360, -500, 1000), 0), rel=1.6e-11, source="small rate")
    add(["NPER", r, -500.0, 100000.0, 0.0, 0], nper(*M(r, -500, 100000, 0), 0), rel=1e-12, source="small rate")

over = "an intermediate leaves the doubles but not the answer"
# --- Huge growth or amounts: (g + 1)·pv, r times it, pmt·g·(1 + r) overflow on the way.
for args in [(5.840101649098425e-06, 120554255, -48335.3431266786, -76.55749239034742, 1),
             (0.8732798137366712, 1116, 36376.146644467226, 3304.4254591685694, 0),
             (0.961583095967593, 1044, 1785101.7583035908, 3.0148407059280045, 1),
             (0.007660771407094088, 10, 1.7e308, 0.03125955816936494, 0),
             (4.587048044381389e-06, 571527, 1.7e308, 50.49743421349131, 0)]:
    add(["PMT"] + list(args), pmt(*M(*args[:4]), args[4]), source=over)
for args in [(1.7e308, 22, 40616142.27916809, -0.33936390888064105, 1), (1.7e308, 4801574, -1e300, -0.0031254157123188713, 1),
             (1e300, 1, -995465142.0683942, 1e-300, 1), (1.7e308, 12166, 905379340.2840484, -413945.67966590455, 1)]:
    add(["PV"] + list(args), pv(*M(*args[:4]), args[4]), source=over)
# An amount near the largest double discounted over 41185 periods: e^x alone underflows.
for fv_ in [1.7e308, -1e300, 1e290]:
    add(["PV", 0.0327733073029416, 41185, 0.0, fv_, 0], pv(*M(0.0327733073029416, 41185, 0, fv_), 0), rel=1.6e-11, source="the discount factor underflows but not the value")
add(["FV", 1.7e308, 1, -14784378.265646778, 5e-324, 0], fv(*M(1.7e308, 1, -14784378.265646778, 5e-324), 0), source=over)
add(["IPMT", 0.43305207319808464, 30, 310, -1e300, -0.31105464613741296, 1], ipmt(*M(0.43305207319808464, 30, 310, -1e300, -0.31105464613741296), 1), rel=1e-12, source=over)
add(["IPMT", 0.8241608302285344, 636, 1173, -1533.5694107280945, 128.231672927474, 0], ipmt(*M(0.8241608302285344, 636, 1173, -1533.5694107280945, 128.231672927474), 0), rel=1e-12, source=over)
add(["PPMT", 6.651737345129998e-05, 2, 394575, 1e300, 117.14804687814842, 0], ppmt(*M(6.651737345129998e-05, 2, 394575, 1e300, 117.14804687814842), 0), rel=1e-12, source=over)
add(["CUMIPMT", 0.8732798137366712, 1116, 36376.146644467226, 1, 3, 0], cum(*M(0.8732798137366712, 1116, 36376.146644467226), 1, 3, 0, False), source=over)
add(["CUMPRINC", 0.8732798137366712, 1116, 36376.146644467226, 1, 3, 0], cum(*M(0.8732798137366712, 1116, 36376.146644467226), 1, 3, 0, True), rel=1e-12, source=over)
add(["ISPMT", 1e300, 10, 23, -14345860.537857732], (-mpf(-14345860.537857732) * mpf(1e300)) * 13 / 23, source=over)
add(["ISPMT", 1e300, 415, 449, 254784524.9622424], (-mpf(254784524.9622424) * mpf(1e300)) * 34 / 449, source=over)
for args in [(1e300, 2204.549935739118, -1959387.468768393, 920702043.5991144, 0), (1.7e308, 50759150.22573298, -5242.184299135875, 4196.054846448269, 0),
             (1.7e308, -255259.53689575917, 0.0010781940264990247, 7209547.083719611, 1), (1.7e308, 866670.0788424126, -12647.628862583431, 29.87308001565975, 1)]:
    add(["NPER"] + list(args), nper(*M(*args[:4]), args[4]), rel=1e-12, source=over)
add(["NPER", 0.00037968583152404135, 5e-324, 75.73198040642953, 0.0, 0], nper(*M(0.00037968583152404135, 5e-324, 75.73198040642953, 0), 0), rel=1e-12, source="a quotient beyond the doubles")
# MIRR at huge rates (discount factors among the subnormals, growth beyond the doubles) and with
# sums of a few units of the smallest double; FVSCHEDULE through an overflow or a factor of 0.
for flows, fr, rr in [([-6.415674514253436, -0.30729942458916215, 0.01569190507779439, 0.27359048597992286, -0.02149588979612849], 2.984919448747549e-08, 1.7e308),
                      ([2499.59862241034, -1856.8013846442764], 1e300, 4.426517370729217e-11),
                      ([-0.6954160934642343, -1e300, 1.7e308], 5.0283506594605944e-11, 0.5),
                      ([0.1, -2.1, 3.0, 1.5], 1e10, 1e10),
                      ([-100.0, 5e-324, 1e-323, 2e-323], 0.05, 0.1),
                      ([-1000.0, 300.0, 400.0, 500.0], 0.1, 1e308),
                      ([-1000.0, 300.0, 400.0, 500.0], 1e308, 0.12)]:
    add(["MIRR"] + flows + [fr, rr], mirr(M(*flows), mpf(fr), mpf(rr)), rel=1e-12, source=over)
add(["MIRR", -1000.0, 300.0, 400.0, 500.0, 0.1, 0.12], mirr(M(-1000, 300, 400, 500), mpf(0.1), mpf(0.12)), rel=1e-14, source="ordinary neighbour")
for p, rs in [(1e300, [1e10, 1e-20, -0.9999999999]), (-3.0, [1.7e308, 10.0, -1.0, 5.0]), (5e-324, [3.626938454271981, 1.7e308, 7.235467438803443e-10]),
              (4.0, [1.7e308, -0.99999999999999])]:
    v = mpf(p)
    for x in rs:
        v *= 1 + mpf(x)
    add(["FVSCHEDULE", p] + rs, v, source=over)
add(["FVSCHEDULE", 1000.0, 0.05, 0.06, -0.02], mpf(1000) * mpf(1.05) * mpf(1.06) * mpf(1 - 0.02), rel=1e-15, source="ordinary neighbour")

# --- RATE at roots within the solver's snap to 0 (two successive rates within 1.05e-8 of 0):
# over many periods such a rate still moves the balance, and 0 is the answer only where the
# balance at 0 vanishes. The flows change sign once, so that the root is the only one. The root of the balance over (1 + r)^n, bisected in mpmath from the
# arguments as doubles; the tolerance is the root's own conditioning (the balance's rounding
# over its slope) or 1e-10 of it, whichever is larger.
def balance(r, n, pm, pv_, fv_, t):
    d = mp.exp(-n * log1p(r))
    a = n if r == 0 else (1 - d) / r
    return pv_ + pm * (1 + r * t) * a + fv_ * d


def bisect(f, lo, hi):
    flo = f(lo)
    for _ in range(300):
        mid = (lo + hi) / 2
        fm = f(mid)
        if fm == 0:
            return mid
        if (fm > 0) == (flo > 0):
            lo, flo = mid, fm
        else:
            hi = mid
    return (lo + hi) / 2


def rate_row(n, pm, pv_, fv_, t, source):
    f = lambda r: balance(r, n, mpf(pm), mpf(pv_), mpf(fv_), t)
    lo, hi = mpf(-1e-7), mpf(1e-7)
    if (f(lo) > 0) == (f(hi) > 0):
        return
    r = bisect(f, lo, hi)
    slope = abs(mp.diff(f, r))
    terms = abs(mpf(pv_)) + abs(mpf(pm)) * n + abs(mpf(fv_))
    # The root's conditioning, or the snap's own allowance: 0 stands for a root where the
    # balance at 0 is within 2^-36 of its terms.
    cond = max(64 * mpf(2) ** -53, mpf(2) ** -36 if abs(r) * slope < mpf(2) ** -36 * terms else 0) * terms / slope
    rows.append(f"RATE;{num(n)};{num(pm)};{num(pv_)};{num(fv_)};{num(t)},{nstr(r, 22)},0,0,1e-10,{float(cond)!r},{source}")


snap = "root within the solver's snap to 0"
rate_row(2147483647, 0.056423286386460804, 39930125.62841584, -2785720.3083506045, 1, snap)
rate_row(10000, -1e-12, 3584562.311222776, -3584561.472570499, 1, snap)
rate_row(360, 0.012186002541065272, -6913923.434556184, 6913919.647279505, 0, snap)
rate_row(3, -17999.464372312967, 19434.977499264143, 34563.41561772445, 1, snap)
rate_row(10000, -78148.15867352218, 3.3032757436186913, 781481587.3389633, 0, snap)
rnd = random.Random(20261216)
for n in [12, 360, 10000, 1000000, 2147483647]:
    for r0 in [3e-9, -1e-9, 2e-10, -5e-11, 1e-12]:
        for t in [0, 1]:
            # pv above the payments' sum: the flows pv, pmt, ..., pmt + fv change sign once, so
            # that the root near 0 is the only one
            pm = -rnd.uniform(1, 1000)
            pv_ = -pm * n * rnd.uniform(1.5, 3)
            fv_ = float(-(mpf(pv_) * mp.exp(n * log1p(mpf(r0))) + mpf(pm) * (1 + mpf(r0) * t) * expm1(n * log1p(mpf(r0))) / mpf(r0)))
            rate_row(n, pm, pv_, fv_, t, snap)
rows.append("RATE;12.0;-100.0;1200.0;0.0;0.0,0,0,0,0.0,0.0,root exactly 0")
# Two sign changes and a root Newton's steps never come near (over thousands of periods a
# negative rate makes (1 + r)^(-n) overflow in the logarithmic form): the balance at the end,
# pv·(1 + r)^n + pmt·(1 + r·t)·((1 + r)^n - 1)/r + fv, bisected in mpmath at 30000 bits.
def end_balance_root(n, pm, pv_, fv_, t, lo, hi):
    with mp.workprec(30000):
        def f(r):
            P = mp.exp(n * log1p(r))
            return mpf(pv_) * P + mpf(pm) * (1 + r * t) * (P - 1) / r + mpf(fv_)
        return +bisect(f, mpf(lo), mpf(hi))


for args, lo, hi in [((19429, 80192381.1157156, -0.20253980626978352, -300713409.87459344, 0), -0.3, -0.2),
                     ((1166, -2.4353568890306927, 3273898.400509765, 32.19916610687928, 1), -0.0081, -0.0079)]:
    r = end_balance_root(*args, lo, hi)
    rows.append("RATE;" + ";".join(num(x) for x in args) + f",{nstr(r, 22)},0,0,1e-13,0.0,root Newton does not reach")
# Roots below the solver's floor of -0.9999999 (1 + r of 7e-99 and less, from amounts of
# 1e300): no rate to answer, where the floor itself passed the residual test at the cap.
for call in ["RATE;3.0;0.10526582839570756;-1e+300;-380987.2365868835;0.0", "RATE;1.0;2229.5273697033062;-1e+300;4419.770669349367;0.0",
             "RATE;1.0;0.01913286316045011;-1e+300;-33901.590588899795;1.0"]:
    rows.append(f"{call},,120836,0,0.0,0.0,root below the solver's floor")
rows.append("RATE;2147483647.0;-1.0;2147483647.0;0.0;1.0,0,0,0,0.0,0.0,root exactly 0")

path = os.path.join(os.path.dirname(__file__), "..", "..", "finance", "testdata", "finance_extremes.csv")
with open(path, "w") as f:
    f.write("call,value,status,flag,rel,abs,source\n")
    f.write("\n".join(rows) + "\n")
print(len(rows), "rows to", os.path.normpath(path))
