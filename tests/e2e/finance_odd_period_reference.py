# Builds testdata/finance_odd_period_reference.csv (ODDFPRICE, ODDFYIELD, ODDLPRICE, ODDLYIELD). Every
# case is evaluated twice: by Gnumeric (ssconvert --recalc on a generated sheet) and by a model
# of this system's own rules written here in 40-digit arithmetic (mpmath), on calendar dates,
# from the day-count and schedule model of finance_coupon_reference.py, not from the C++ code.
# Where the two agree the value is marked 'G'; where they differ the model's value is kept and
# marked 'R', with the reason beside it. The quasi-coupon dates between settlement and the first
# coupon are counted on the maturity's schedule (not on the first coupon's own, which differs
# when the first coupon is a month end and the maturity is not).
# Run once and commit the output; building and testing need no Gnumeric.
#   python3 finance_odd_period_reference.py
import datetime, os, sys
import mpmath
from mpmath import mpf

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from finance_coupon_reference import (D, host, dim, actual, eu_rule, nominal, schedule_date,
                                      around, gnumeric, xdate)

mpmath.mp.dps = 40

# ---- day counts of a coupon period --------------------------------------------------------
def period_rule(a, b):  # 30/360 measure of a coupon period, before the cap
    d1, m1, y1 = a.day, a.month, a.year
    d2, m2, y2 = b.day, b.month, b.year
    l1, l2 = dim(m1, y1), dim(m2, y2)
    if d1 == l1 and m1 != 2:
        d1, m1 = 1, m1 + 1
        if m1 == 13: m1, y1 = 1, y1 + 1
        if d2 == l2 or d2 == 30:
            d2, m2 = 1, m2 + 1
            if m2 == 13: m2, y2 = 1, y2 + 1
    if m2 == 2 and d2 == l2: d2 = 30
    return 360 * (y2 - y1) + 30 * (m2 - m1 - 1) + max(30 - d1, 0) + min(d2, 30)

def cdc(a, b, basis, f):  # coupon_day_count
    if basis == 0: return min(mpf(period_rule(a, b)), mpf(360) / f)
    if basis == 4: return mpf(eu_rule(a, b))
    return mpf(actual(a, b))

def length(a, b, basis, f):  # a period's length: actual days under ACTUAL, nominal otherwise
    return mpf(actual(a, b)) if basis == 1 else mpf(nominal(basis, f))

def following(d, anchor, f):  # the schedule date after d
    _, nxt, _ = around(d, anchor, f)
    return nxt

# ---- schedule measures --------------------------------------------------------------------
def quasi_fraction(start, end, anchor, basis, f):
    # Each period of the anchor's schedule counts the share of its length that start..end
    # covers; a period from a start on the schedule, or between, counts 1.
    prev, nxt, _ = around(start, anchor, f)
    if end <= nxt: return cdc(start, end, basis, f) / length(prev, nxt, basis, f)
    total = mpf(1) if start == prev else cdc(start, nxt, basis, f) / length(prev, nxt, basis, f)
    p = nxt
    while True:
        q = following(p, anchor, f)
        if q < end:
            total += 1
            p = q
        else:
            return total + cdc(p, end, basis, f) / length(p, q, basis, f)

def quasi_dates(start, first, m, f):  # dates of the maturity's schedule in [start, first)
    n = 0
    d = around(first, m, f)[0]
    while True:
        d = around(d - datetime.timedelta(days=1), m, f)[0]
        if d < start: return n
        n += 1

def to_next(s, anchor, basis, f):  # DSC/E, 0 on the schedule
    prev, nxt, _ = around(s, anchor, f)
    if prev == s: return mpf(0)
    return cdc(s, nxt, basis, f) / length(prev, nxt, basis, f)

def coupons_after(s, m, f):  # schedule dates in (s, m]
    _, _, k = around(s, m, f)
    return -k

def fraction_between(start, end, anchor, basis, f):
    # Period by period on the anchor's schedule: under ACTUAL each part over its period's
    # actual days, otherwise each 30/360 or actual count over the nominal days.
    prev, nxt, _ = around(start, anchor, f)
    per = lambda a, b: cdc(a, b, basis, f) if basis == 1 else mpf(nominal(basis, f))
    if not nxt < end: return cdc(start, end, basis, f) / per(prev, nxt)
    r = cdc(start, nxt, basis, f) / per(prev, nxt)
    q = nxt
    while True:
        c = following(q, anchor, f)
        if c >= end: break
        r += cdc(q, c, basis, f) / per(q, c)
        q = c
    return r + cdc(q, end, basis, f) / per(q, c)

# ---- odd first period ---------------------------------------------------------------------
def on_schedule(d, anchor, f):
    prev, _, _ = around(d, anchor, f)
    return prev == d

def oddf_terms(s, m, i, fc, basis, f):
    assert on_schedule(fc, m, f)
    return dict(a=quasi_fraction(i, s, m, basis, f), dfc=quasi_fraction(i, fc, m, basis, f),
                e=quasi_dates(s, fc, m, f) + to_next(s, m, basis, f), n=coupons_after(fc, m, f))

def oddfprice(s, m, i, fc, rate, y, red, f, basis):
    t = oddf_terms(s, m, i, fc, basis, f)
    c = mpf(rate) / f * 100
    v = 1 / (1 + mpf(y) / f)
    later = sum(v ** (t["e"] + k) for k in range(1, t["n"] + 1))
    return c * (later - t["a"]) + c * t["dfc"] * v ** t["e"] + mpf(red) * v ** (t["e"] + t["n"])

def oddfyield(s, m, i, fc, rate, pr, red, f, basis):
    g = lambda y: oddfprice(s, m, i, fc, rate, y, red, f, basis) - mpf(pr)
    lo, hi = -mpf(f) * mpf("0.999"), mpf(1)  # the price falls as the yield rises
    while g(hi) > 0: hi *= 2
    for _ in range(200):
        mid = (lo + hi) / 2
        if g(mid) > 0: lo = mid
        else: hi = mid
    return mpmath.findroot(g, (lo + hi) / 2)

# ---- odd last period ----------------------------------------------------------------------
def oddl_terms(s, m, last, basis, f):
    if basis in (2, 3): basis = 1  # actual days over actual periods
    ratio = lambda a, b, p, q: (mpf(actual(a, b)) / actual(p, q) if basis == 1
                                else cdc(a, b, basis, f) / mpf(nominal(basis, f)))
    accrued, prev, k = mpf(0), last, 1
    while True:  # stepping on the last interest date's own schedule
        cur = schedule_date(last, k, f)
        if cur > s: break
        accrued += ratio(prev, cur, prev, cur)
        prev, k = cur, k + 1
    accrued += ratio(prev, s, prev, cur)
    return dict(a=accrued, odd=fraction_between(last, m, m, basis, f),
                rem=fraction_between(s, m, m, basis, f))

def oddlprice(s, m, last, rate, y, red, f, basis):
    t = oddl_terms(s, m, last, basis, f)
    c = mpf(rate) / f * 100
    return (t["odd"] * c + mpf(red)) / (1 + mpf(y) / f * t["rem"]) - c * t["a"]

def oddlyield(s, m, last, rate, pr, red, f, basis):
    t = oddl_terms(s, m, last, basis, f)
    c = mpf(rate) / f * 100
    return mpf(f) / t["rem"] * ((c * t["odd"] + mpf(red)) / (t["a"] * c + mpf(pr)) - 1)

# ---- the cases ----------------------------------------------------------------------------
# settlement, maturity, issue, first coupon, coupon rate, yield, price for ODDFYIELD, redemption.
# A frequency whose schedule misses the first coupon is left out of the table.
ODDF_CASES = [
    (D(2008, 11, 11), D(2021, 3, 1), D(2008, 10, 15), D(2009, 3, 1), 0.0785, 0.0625, 113.6, 100),  # the classic example
    (D(2024, 5, 1), D(2030, 7, 15), D(2024, 3, 1), D(2024, 7, 15), 0.06, 0.05, 104.5, 100),     # short first period
    (D(2024, 3, 15), D(2030, 7, 15), D(2023, 10, 1), D(2024, 7, 15), 0.06, 0.065, 97.25, 100),  # long first period
    (D(2024, 1, 15), D(2030, 7, 15), D(2023, 10, 1), D(2024, 7, 15), 0.045, 0.04, 102.0, 100),  # settlement on the schedule (f > 1)
    (D(2023, 6, 1), D(2034, 7, 15), D(2022, 2, 15), D(2024, 7, 15), 0.05, 0.055, 96.0, 100),    # odd period of several quasi periods
    (D(2025, 2, 28), D(2030, 4, 30), D(2024, 8, 15), D(2025, 4, 30), 0.04, 0.045, 98.5, 100),   # month-end schedule
    (D(2024, 1, 5), D(2029, 8, 31), D(2023, 11, 10), D(2024, 2, 29), 0.035, 0.03, 102.25, 100), # 29 February, month ends
    (D(2022, 1, 5), D(2027, 12, 15), D(2021, 11, 20), D(2022, 6, 15), 0.025, -0.005, 113.0, 105),  # negative yield, premium redemption
    (D(2024, 3, 20), D(2026, 6, 30), D(2024, 3, 1), D(2024, 6, 30), 0.1, 0.25, 80.0, 100),      # high yield, the 30th
    (D(2024, 5, 31), D(2030, 5, 30), D(2024, 3, 1), D(2024, 11, 30), 0.06, 0.05, 104.0, 100),   # first coupon a month end, maturity not
]
# settlement, maturity, last interest, coupon rate, yield, price for ODDLYIELD, redemption
ODDL_CASES = [
    (D(2008, 2, 7), D(2008, 6, 15), D(2007, 10, 15), 0.0375, 0.0405, 99.875, 100),   # the classic example
    (D(2008, 4, 20), D(2008, 6, 15), D(2007, 12, 24), 0.0375, 0.0405, 99.875, 100),  # the classic yield example
    (D(2024, 6, 1), D(2024, 9, 30), D(2024, 1, 15), 0.05, 0.045, 100.5, 100),        # long odd last period
    (D(2024, 4, 15), D(2024, 8, 1), D(2024, 1, 15), 0.06, 0.055, 100.25, 100),       # settlement on L + k periods (f 4, 12)
    (D(2024, 2, 29), D(2024, 5, 31), D(2023, 10, 31), 0.04, 0.05, 99.5, 100),        # month ends, 29 February
    (D(2024, 4, 1), D(2024, 5, 1), D(2024, 3, 15), 0.07, 0.06, 100.1, 102),          # short, premium redemption
    (D(2024, 3, 1), D(2024, 11, 15), D(2022, 1, 15), 0.03, -0.01, 98.0, 100),        # last interest years back, negative yield
    (D(2023, 7, 31), D(2023, 12, 31), D(2023, 1, 31), 0.08, 0.2, 95.0, 100),         # the 31st, high yield
]
FREQUENCIES = [1, 2, 4, 6, 12]
BASES = [0, 1, 2, 3, 4]

def fnum(x): return repr(float(x))

def from_host(n): return D(1960, 1, 1) + datetime.timedelta(days=n)

def reason(kw, args, g):
    basis, f = args[-1], args[-2]
    if g is None: return "Gnumeric refuses"
    if kw.startswith("ODDL"):
        if basis in (2, 3): return "ACT/360 and ACT/365 counted as ACTUAL"
        if basis in (0, 4): return "30/360 period rule"
        return "periods stepped from the last interest date"
    if basis in (0, 4): return "30/360 period rule"
    return "quasi-coupon periods of the odd first period"

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    rows, formulas = [], []
    for s, m, i, fc, rate, y, pr, red in ODDF_CASES:
        S, M, I, F = xdate(s), xdate(m), xdate(i), xdate(fc)
        hs = (host(s), host(m), host(i), host(fc))
        for f in FREQUENCIES:
            if not on_schedule(fc, m, f): continue  # the first coupon is flagged: not a table case
            for b in BASES:
                rows.append(("ODDFPRICE", hs + (rate, y, red, f, b), oddfprice(s, m, i, fc, rate, y, red, f, b)))
                formulas.append("=ODDFPRICE(%s,%s,%s,%s,%r,%r,%r,%d,%d)" % (S, M, I, F, rate, y, red, f, b))
                rows.append(("ODDFYIELD", hs + (rate, pr, red, f, b), oddfyield(s, m, i, fc, rate, pr, red, f, b)))
                formulas.append("=ODDFYIELD(%s,%s,%s,%s,%r,%r,%r,%d,%d)" % (S, M, I, F, rate, pr, red, f, b))
    for s, m, last, rate, y, pr, red in ODDL_CASES:
        S, M, L = xdate(s), xdate(m), xdate(last)
        hs = (host(s), host(m), host(last))
        for f in FREQUENCIES:
            for b in BASES:
                rows.append(("ODDLPRICE", hs + (rate, y, red, f, b), oddlprice(s, m, last, rate, y, red, f, b)))
                formulas.append("=ODDLPRICE(%s,%s,%s,%r,%r,%r,%d,%d)" % (S, M, L, rate, y, red, f, b))
                rows.append(("ODDLYIELD", hs + (rate, pr, red, f, b), oddlyield(s, m, last, rate, pr, red, f, b)))
                formulas.append("=ODDLYIELD(%s,%s,%s,%r,%r,%r,%d,%d)" % (S, M, L, rate, pr, red, f, b))
    values = iter(gnumeric(formulas))
    counts = {"G": 0, "R": 0}
    # Read at run time: keyword, the arguments after it (blank-separated), value, source (G:
    # Gnumeric agrees with the value worked from this system's rules; R: worked from the rules
    # where Gnumeric differs or refuses), note.
    with open(os.path.join(here, "testdata", "finance_odd_period_reference.csv"), "w") as out:
        out.write("keyword,args,expected,source,note\n")
        for kw, args, value in rows:
            g = next(values)
            tolerance = 1e-9 if kw == "ODDFYIELD" else 1e-12
            ok = g is not None and abs(g - value) <= tolerance * max(1, abs(value))
            mark = "G" if ok else "R"
            counts[mark] += 1
            note = ""
            if not ok:
                note = "  // R: " + reason(kw, args, g)
                print("R %s%s gnumeric %s rules %s" % (kw, args, g, mpmath.nstr(value, 17)), file=sys.stderr)
            if kw.startswith("ODDF"):
                m, fc = from_host(args[1]), from_host(args[3])
                if fc.day == dim(fc.month, fc.year) and m.day != dim(m.month, m.year):
                    note += ("  //" if not note else ";") + " quasi-coupon dates on the maturity's schedule, not on the first coupon's month ends"
            text = " ".join(fnum(a) if isinstance(a, float) else str(a) for a in args)
            note = note.strip().removeprefix("// ").replace(",", ";")
            out.write("%s,%s,%s,%s,%s\n" % (kw, text, fnum(value), mark, note))
    print("%d agree, %d worked from the rules" % (counts["G"], counts["R"]), file=sys.stderr)

if __name__ == "__main__":
    main()
