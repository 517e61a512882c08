# Builds testdata/finance_price_reference.csv (PRICE, YIELD, DURATION, MDURATION) and
# finance_discount_reference.inc (DISC, INTRATE, RECEIVED, PRICEDISC, YIELDDISC, PRICEMAT,
# YIELDMAT). Every case is evaluated twice: by Gnumeric (ssconvert --recalc on a generated
# sheet) and by a model of this system's own rules written here in 40-digit arithmetic
# (mpmath), on calendar dates, from the day-count and schedule model of
# finance_coupon_reference.py, not from the C++ code. Where the two agree the value is marked
# 'G'; where they differ the model's value is kept and marked 'R', with the reason beside it:
# the days to the next coupon taken as E - A (spreadsheets count them on their own), a
# settlement whose A reaches E taken as the start of a period, the duration's fractional first
# period (Gnumeric times the flows in whole periods), the 30/360 rules, ACTUAL's year
# averaging, RECEIVED's leap years of 366 days, an issue after settlement, and the
# frequencies 6 and 12 that Gnumeric refuses.
# Run once and commit the output; building and testing need no Gnumeric.
#   python3 finance_price_reference.py
import datetime, os, sys
import mpmath
from mpmath import mpf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from finance_coupon_reference import (D, host, actual, span_count, span_rule, eu_rule, nominal,
                                      around, gnumeric, xdate)
import calendar

mpmath.mp.dps = 40

# ---- coupon securities --------------------------------------------------------------------
def period(s, m, f, basis):
    prev, nxt, k = around(s, m, f)
    on = prev == s
    a = 0 if on else span_count(prev, s, basis)
    e = actual(prev, nxt) if basis == 1 else nominal(basis, f)
    return -k, mpf(a), mpf(e), on

def clean_ratios(s, m, f, basis):  # price and yield: a coupon date, or A >= E, starts a period
    n, a, e, on = period(s, m, f, basis)
    r = (e - a) / e
    if r <= 0 or on: return n, mpf(0), mpf(1), mpf(0), e, e
    return n, a / e, r, a, e - a, e

def price(s, m, rate, y, red, f, basis):
    n, a, e, _, _, _ = clean_ratios(s, m, f, basis)
    rate, y, red, f = mpf(rate), mpf(y), mpf(red), mpf(f)
    c = rate / f * 100
    v = 1 / (1 + y / f)
    if n == 1: return (red + c) / (1 + y / f * e) - c * a
    terms = (1 - v ** n) / (1 - v) if v != 1 else mpf(n)
    return v ** e * (red * v ** (n - 1) + c * terms) - c * a

def yield_(s, m, rate, pr, red, f, basis):
    n, a, e, A, Dsc, E = clean_ratios(s, m, f, basis)
    if n == 1:
        return ((mpf(red) / 100 + mpf(rate) / f) / (mpf(pr) / 100 + A / E * mpf(rate) / f) - 1) * f * E / Dsc
    # The price falls as the yield rises: bisect a bracket, then polish.
    g = lambda y: price(s, m, rate, y, red, f, basis) - mpf(pr)
    lo, hi = -mpf(f) * mpf("0.999"), mpf(1)
    while g(hi) > 0: hi *= 2
    for _ in range(200):
        mid = (lo + hi) / 2
        if g(mid) > 0: lo = mid
        else: hi = mid
    return mpmath.findroot(g, (lo + hi) / 2)

def duration(s, m, rate, y, f, basis):  # weights v^(e+k-1) at times (e+k-1)/f, 100 with the last
    n, a, e, on = period(s, m, f, basis)
    if on: a = mpf(0)
    ratio = (e - a) / e
    rate, y, f = mpf(rate), mpf(y), mpf(f)
    c = rate / f * 100
    v = 1 / (1 + y / f)
    weights = [v ** (ratio + k) for k in range(n)]
    times = [(ratio + k) / f for k in range(n)]
    top = sum(c * w * t for w, t in zip(weights, times)) + 100 * weights[-1] * times[-1]
    return top / (sum(c * w for w in weights) + 100 * weights[-1])

def mduration(s, m, rate, y, f, basis):
    return duration(s, m, rate, y, f, basis) / (1 + mpf(y) / f)

# ---- discount and at-maturity securities --------------------------------------------------
def year_basis_actual(a, b, leap_years_full):
    years = []
    for y in range(a.year, b.year + 1):
        leap = calendar.isleap(y)
        full = leap and (leap_years_full or a.year < y < b.year or
                         (y == a.year and a.month <= 2) or (y == b.year and b.month >= 3))
        years.append(366 if full else 365)
    return mpf(sum(years)) / len(years)

def yf(a, b, basis, plus_one=True, leap_years_full=False):  # year_fraction, annual set-up
    if basis == 0: c = span_rule(a, b) + (1 if plus_one and b.day == 31 else 0)
    elif basis == 4: c = eu_rule(a, b)
    else: c = actual(a, b)
    yb = {0: 360, 2: 360, 4: 360, 3: 365}.get(basis) or year_basis_actual(a, b, leap_years_full)
    return mpf(c) / yb

def disc(s, m, pr, red, b): return (mpf(red) - mpf(pr)) / mpf(red) / yf(s, m, b, plus_one=False)
def intrate(s, m, inv, red, b): return (mpf(red) - mpf(inv)) / mpf(inv) / yf(s, m, b)
def received(s, m, inv, d, b): return mpf(inv) / (1 - mpf(d) * yf(s, m, b, leap_years_full=True))
def pricedisc(s, m, d, red, b): return (1 - mpf(d) * yf(s, m, b)) * mpf(red)
def yielddisc(s, m, pr, red, b): return (mpf(red) - mpf(pr)) / mpf(pr) / yf(s, m, b)
def pricemat(s, m, i, rate, y, b):
    bb, ss, aa = yf(i, m, b), yf(s, m, b), yf(i, s, b)
    rate = mpf(rate)
    return (bb * rate * 100 + 100) / (ss * mpf(y) + 1) - aa * rate * 100
def yieldmat(s, m, i, rate, pr, b):
    bb, ss, aa = yf(i, m, b), yf(s, m, b), yf(i, s, b)
    rate = mpf(rate)
    return ((100 + rate * bb * 100) / (aa * rate * 100 + mpf(pr)) - 1) / ss

# ---- the cases ----------------------------------------------------------------------------
# settlement, maturity, coupon rate, yield, price for YIELD, redemption
COUPON_CASES = [
    (D(2008, 2, 15), D(2017, 11, 15), 0.0575, 0.065, 95.04287, 100),   # the classic example
    (D(2008, 1, 1), D(2016, 1, 1), 0.08, 0.09, 96.5, 100),             # settlement on a coupon date
    (D(2024, 3, 15), D(2026, 7, 15), 0.06, 0.05, 101.25, 100),         # inside a period, leap year
    (D(2024, 7, 15), D(2026, 7, 15), 0.06, 0.06, 100.0, 100),          # on a coupon date, at par
    (D(2026, 3, 15), D(2026, 7, 15), 0.07, 0.04, 100.5, 102),          # one coupon left (f 1, 2)
    (D(2026, 6, 1), D(2026, 7, 15), 0.05, 0.03, 99.75, 100),           # one coupon left, any f
    (D(2025, 11, 15), D(2027, 4, 30), 0.045, 0.055, 98.0, 100),        # month-end maturity
    (D(2023, 1, 31), D(2025, 7, 31), 0.04, 0.045, 99.0, 100),          # the 31st
    (D(2024, 2, 29), D(2026, 8, 31), 0.03, 0.035, 98.75, 100),         # 29 February, a coupon date
    (D(2024, 7, 13), D(2026, 7, 15), 0.06, 0.055, 100.75, 100),        # ACT/360: A reaches E = 180
    (D(2024, 7, 14), D(2026, 7, 15), 0.06, 0.055, 100.75, 100),        # ACT/360 beyond, ACT/365 not
    (D(2022, 1, 5), D(2030, 12, 15), 0.025, -0.005, 123.0, 100),       # negative yield
    (D(2024, 3, 15), D(2124, 3, 1), 0.06, 0.0625, 96.0, 100),          # a hundred years
    (D(2024, 5, 20), D(2424, 5, 31), 0.05, 0.045, 111.0, 100),         # four hundred years
    (D(2023, 6, 30), D(2026, 3, 30), 0.1, 0.2, 80.0, 105),             # high yield, premium redemption
]
FREQUENCIES = [1, 2, 4, 6, 12]
BASES = [0, 1, 2, 3, 4]

# settlement, maturity, issue
DISCOUNT_CASES = [
    (D(2024, 1, 1), D(2024, 7, 1), D(2023, 7, 1)),
    (D(2024, 1, 15), D(2024, 3, 31), D(2023, 10, 31)),   # maturity on the 31st
    (D(2023, 1, 31), D(2023, 2, 28), D(2022, 12, 31)),   # from the 31st to February's end
    (D(2024, 3, 15), D(2025, 3, 15), D(2024, 1, 10)),    # a year, the leap day before it
    (D(2023, 3, 1), D(2024, 2, 1), D(2022, 5, 31)),      # leap year entered, left before March
    (D(2008, 2, 15), D(2008, 5, 15), D(2007, 11, 11)),
    (D(2020, 2, 29), D(2024, 2, 29), D(2019, 8, 31)),    # leap day to leap day
    (D(2023, 5, 30), D(2023, 5, 31), D(2023, 5, 1)),     # one day, EU30/360 counts none
    (D(2024, 2, 1), D(2034, 11, 30), D(2023, 12, 31)),   # ten years
    (D(2024, 1, 10), D(2024, 9, 30), D(2024, 3, 31)),    # issue after settlement
]
DISCOUNT_AMOUNTS = dict(price=97.5, redemption=100, investment=1000, discount=0.0525,
                        rate=0.061, yld=0.058, pmat=99.5)

def from_host(n): return D(1960, 1, 1) + datetime.timedelta(days=n)

def fnum(x): return repr(float(x))

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    rows = {"price": [], "discount": []}
    formulas = []
    def case(group, kw, args, value, formula, why):
        formulas.append(formula)
        rows[group].append((kw, args, value, why))
    for s, m, rate, y, pr, red in COUPON_CASES:
        for f in FREQUENCIES:
            for b in BASES:
                S, M = xdate(s), xdate(m)
                case("price", "PRICE", (host(s), host(m), rate, y, red, f, b), price(s, m, rate, y, red, f, b),
                     "=PRICE(%s,%s,%r,%r,%r,%d,%d)" % (S, M, rate, y, red, f, b), "price")
                case("price", "YIELD", (host(s), host(m), rate, pr, red, f, b), yield_(s, m, rate, pr, red, f, b),
                     "=YIELD(%s,%s,%r,%r,%r,%d,%d)" % (S, M, rate, pr, red, f, b), "price")
                case("price", "DURATION", (host(s), host(m), rate, y, f, b), duration(s, m, rate, y, f, b),
                     "=DURATION(%s,%s,%r,%r,%d,%d)" % (S, M, rate, y, f, b), "duration")
                case("price", "MDURATION", (host(s), host(m), rate, y, f, b), mduration(s, m, rate, y, f, b),
                     "=MDURATION(%s,%s,%r,%r,%d,%d)" % (S, M, rate, y, f, b), "duration")
    A = DISCOUNT_AMOUNTS
    for s, m, i in DISCOUNT_CASES:
        for b in BASES:
            S, M, I = xdate(s), xdate(m), xdate(i)
            hs, hm, hi = host(s), host(m), host(i)
            def add(kw, args, model, formula):
                try: value = model()
                except ZeroDivisionError: return  # a year fraction of 0: the failure tests cover it
                case("discount", kw, args, value, formula, "year")
            add("DISC", (hs, hm, A["price"], A["redemption"], b), lambda: disc(s, m, A["price"], A["redemption"], b),
                "=DISC(%s,%s,%r,%r,%d)" % (S, M, A["price"], A["redemption"], b))
            add("INTRATE", (hs, hm, A["investment"], 1020.0, b), lambda: intrate(s, m, A["investment"], 1020.0, b),
                "=INTRATE(%s,%s,%r,%r,%d)" % (S, M, A["investment"], 1020.0, b))
            add("RECEIVED", (hs, hm, A["investment"], A["discount"], b),
                lambda: received(s, m, A["investment"], A["discount"], b),
                "=RECEIVED(%s,%s,%r,%r,%d)" % (S, M, A["investment"], A["discount"], b))
            add("PRICEDISC", (hs, hm, A["discount"], A["redemption"], b),
                lambda: pricedisc(s, m, A["discount"], A["redemption"], b),
                "=PRICEDISC(%s,%s,%r,%r,%d)" % (S, M, A["discount"], A["redemption"], b))
            add("YIELDDISC", (hs, hm, A["price"], A["redemption"], b), lambda: yielddisc(s, m, A["price"], A["redemption"], b),
                "=YIELDDISC(%s,%s,%r,%r,%d)" % (S, M, A["price"], A["redemption"], b))
            if not (b == 1 and i.year > s.year):  # ACTUAL from a later year back: not a table case
                add("PRICEMAT", (hs, hm, hi, A["rate"], A["yld"], b), lambda: pricemat(s, m, i, A["rate"], A["yld"], b),
                    "=PRICEMAT(%s,%s,%s,%r,%r,%d)" % (S, M, I, A["rate"], A["yld"], b))
                add("YIELDMAT", (hs, hm, hi, A["rate"], A["pmat"], b), lambda: yieldmat(s, m, i, A["rate"], A["pmat"], b),
                    "=YIELDMAT(%s,%s,%s,%r,%r,%d)" % (S, M, I, A["rate"], A["pmat"], b))
    values = iter(gnumeric(formulas))
    counts = {"G": 0, "R": 0}

    def reason(kw, args, kind, g):
        basis = args[-1]
        if g is None: return "Gnumeric refuses the frequency" if kind != "year" else "Gnumeric refuses"
        if kind == "duration": return "fractional first period (Gnumeric times whole periods)"
        if kind == "price":
            s, m, f = from_host(args[0]), from_host(args[1]), args[-2]
            prev, nxt, _ = around(s, m, f)
            n, a, e, on = period(s, m, f, basis)
            if not on and a >= e: return "A reaches E: start of a period"
            if basis in (2, 3) or span_count(s, nxt, basis) != e - a: return "days to the next coupon as E - A"
            return "30/360 rule"
        if kw in ("PRICEMAT", "YIELDMAT") and args[2] > args[0]: return "issue after settlement"
        if basis == 1: return "ACTUAL: every leap year 366" if kw == "RECEIVED" else "ACTUAL year averaging"
        if basis in (0, 4): return "30/360 rule"
        return "?"

    # The .inc rows are compiled in; the .csv rows (keyword, the arguments after it separated by
    # blanks, value, source, note) are read at run time.
    def write(name, group, tolerance):
        csv = name.endswith(".csv")
        with open(os.path.join(here, name), "w") as out:
            if csv:
                out.write("keyword,args,expected,source,note\n")
            else:
                out.write("// Generated by finance_price_reference.py. G: Gnumeric agrees with the value worked\n"
                          "// from this system's rules; R: worked from the rules where Gnumeric differs or refuses.\n"
                          "// keyword, arguments after it, value, source\n")
            for kw, args, value, kind in rows[group]:
                g = next(values)
                ok = g is not None and abs(g - value) <= tolerance(kw) * max(1, abs(value))
                mark = "G" if ok else "R"
                counts[mark] += 1
                note = ""
                if not ok:
                    note = "  // R: " + reason(kw, args, kind, g)
                    print("R %s%s gnumeric %s rules %s" % (kw, args, g, mpmath.nstr(value, 17)), file=sys.stderr)
                if csv:
                    text = " ".join(fnum(a) if isinstance(a, float) else str(a) for a in args)
                    note = note.strip().removeprefix("// ").replace(",", ";")
                    out.write("%s,%s,%s,%s,%s\n" % (kw, text, fnum(value), mark, note))
                    continue
                text = ", ".join(fnum(a) if isinstance(a, float) else str(a) for a in args)
                out.write('{"%s", {%s}, %s, \'%s\'},%s\n' % (kw, text, fnum(value), mark, note))
    write(os.path.join("testdata", "finance_price_reference.csv"), "price", lambda kw: 1e-9 if kw == "YIELD" else 1e-12)
    write("finance_discount_reference.inc", "discount", lambda kw: 1e-12)
    print("%d agree, %d worked from the rules" % (counts["G"], counts["R"]), file=sys.stderr)

if __name__ == "__main__":
    main()
