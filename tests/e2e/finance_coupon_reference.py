# Builds finance_coupon_reference.inc and finance_accrual_reference.inc, the expected values of the coupon keywords, ACCRINT,
# ACCRINTM and YEARFRAC. Every case is evaluated twice: by Gnumeric (ssconvert --recalc on a
# generated sheet) and by a small model of this system's own day-count and schedule rules
# written here from the rules, in calendar dates (Python's datetime), not from the C++ code.
# Where the two agree the value is marked 'G' (spreadsheet engine); where they differ the
# model's value is kept and marked 'R' (worked from the rules), and the script prints why on
# stderr: the 30/360 rules, ACTUAL's year averaging, ACCRINT's quasi-coupon method and the
# frequencies 6 and 12 that Gnumeric's coupon functions refuse are this system's own.
# Run once and commit the output; building and testing need no Gnumeric.
#   python3 finance_coupon_reference.py
import calendar, datetime, os, subprocess, sys, tempfile
from xml.sax.saxutils import escape

HOST_ZERO = datetime.date(1960, 1, 1)
def host(d): return (d - HOST_ZERO).days
def D(y, m, d): return datetime.date(y, m, d)
def dim(m, y): return calendar.monthrange(y, m)[1]
def is_month_end(d): return d.day == dim(d.month, d.year)

# ---- the day-count rules ------------------------------------------------------------------
def next_month_first(d, m, y):
    m += 1
    if m == 13: m, y = 1, y + 1
    return 1, m, y

def span_rule(a, b):  # year fractions, A and DSC under 30/360
    if a == b: return 0
    d1, m1, y1 = a.day, a.month, a.year
    if d1 == 31 and b.day < 30: d1, m1, y1 = next_month_first(d1, m1, y1)
    d2 = 30 if (b.month == 2 and b.day == dim(2, b.year)) else min(b.day, 30)
    return 360 * (b.year - y1) + 30 * (b.month - m1) + d2 - min(d1, 30)

def eu_rule(a, b):
    return 360 * (b.year - a.year) + 30 * (b.month - a.month) + min(b.day, 30) - min(a.day, 30)

def actual(a, b): return (b - a).days

def span_count(a, b, basis, plus_one=False):  # span_day_count
    if basis == 0: return span_rule(a, b) + (1 if plus_one and b.day == 31 else 0)
    if basis == 4: return eu_rule(a, b)
    return actual(a, b)

def nominal(basis, f):
    return {0: 360.0 / f, 2: 360.0 / f, 4: 360.0 / f, 3: 365.0 / f}.get(basis)

# ---- the coupon schedule ------------------------------------------------------------------
MONTHS = {1: 12, 2: 6, 4: 3, 6: 2, 12: 1}

def schedule_date(anchor, k, f):  # k periods from the anchor, month ends kept
    t = anchor.month - 1 + k * MONTHS[f]
    y, m = anchor.year + t // 12, t % 12 + 1
    day = dim(m, y) if (is_month_end(anchor) or anchor.day > dim(m, y)) else anchor.day
    return D(y, m, day)

def around(s, anchor, f):  # (prev <= s < next) on the anchor's schedule
    k = (s.year - anchor.year + 2) * f
    while schedule_date(anchor, k, f) > s: k -= 1
    return schedule_date(anchor, k, f), schedule_date(anchor, k + 1, f), k

def coupons(s, m, f, basis):
    prev, nxt, k = around(s, m, f)
    num = sum(1 for j in range(k + 1, 1) if schedule_date(m, j, f) > s)
    days = nominal(basis, f) if basis != 1 else float(actual(prev, nxt))
    return dict(COUPDAYBS=span_count(prev, s, basis), COUPDAYS=days,
                COUPDAYSNC=span_count(s, nxt, basis), COUPNCD=host(nxt), COUPNUM=num,
                COUPPCD=host(prev))

# ---- accrued interest and year fractions --------------------------------------------------
def accrint(issue, first, settle, rate, par, f, basis):
    count = lambda a, b: span_rule(a, b) if basis == 0 else span_count(a, b, basis)
    length = lambda a, b: actual(a, b) if basis == 1 else nominal(basis, f)
    prev, nxt, k = around(issue, first, f)
    if settle <= nxt:
        frac = count(issue, settle) / length(prev, nxt)
    else:
        frac = 1.0 if prev == issue else count(issue, nxt) / length(prev, nxt)
        j = k + 1
        while schedule_date(first, j + 1, f) < settle:
            frac += 1.0
            j += 1
        a, b = schedule_date(first, j, f), schedule_date(first, j + 1, f)
        frac += count(a, settle) / length(a, b)
    return par * rate / f * frac

def year_basis_actual(a, b):
    years = []
    for y in range(a.year, b.year + 1):
        leap = calendar.isleap(y)
        full = leap and (a.year < y < b.year or (y == a.year and a.month <= 2) or
                         (y == b.year and b.month >= 3))
        years.append(366 if full else 365)
    return sum(years) / len(years)

def year_fraction(a, b, basis, plus_one):
    if basis == 0: c = span_rule(a, b) + (1 if plus_one and b.day == 31 else 0)
    elif basis == 4: c = eu_rule(a, b)
    else: c = actual(a, b)
    yb = {0: 360, 2: 360, 4: 360, 3: 365}.get(basis) or year_basis_actual(a, b)
    return c / yb

# ---- the cases ----------------------------------------------------------------------------
COUPON_PAIRS = [
    (D(2024, 3, 15), D(2026, 7, 15)),   # inside a period, leap year
    (D(2024, 7, 15), D(2026, 7, 15)),   # settlement on a coupon date
    (D(2025, 10, 31), D(2027, 4, 30)),  # month-end maturity, settlement on its 31 October
    (D(2025, 11, 15), D(2027, 4, 30)),
    (D(2024, 2, 29), D(2026, 8, 31)),   # settlement on 29 February, a coupon date
    (D(2024, 2, 28), D(2027, 2, 28)),   # common-year month end: 29 February 2024 a coupon date
    (D(2023, 3, 1), D(2028, 2, 29)),    # maturity on 29 February
    (D(2023, 1, 31), D(2025, 7, 31)),   # the 31st, common year
    (D(2023, 2, 10), D(2025, 11, 30)),
    (D(2022, 1, 5), D(2030, 12, 15)),   # long, common years
    (D(2024, 1, 30), D(2024, 5, 31)),   # less than a period
    (D(2023, 6, 30), D(2026, 3, 30)),   # the 30th of a 31-day month
    (D(2025, 2, 28), D(2026, 8, 29)),
    (D(2018, 12, 31), D(2020, 2, 29)),
]
FREQUENCIES = [1, 2, 4, 6, 12]
BASES = [0, 1, 2, 3, 4]
COUPON_KEYWORDS = ["COUPDAYBS", "COUPDAYS", "COUPDAYSNC", "COUPNCD", "COUPNUM", "COUPPCD"]

ACCRINT_TRIPLES = [
    (D(2024, 3, 1), D(2024, 7, 15), D(2024, 5, 1)),   # within the first period
    (D(2024, 3, 1), D(2024, 7, 15), D(2024, 7, 15)),  # settlement on the first interest date
    (D(2024, 3, 1), D(2024, 7, 15), D(2025, 3, 1)),   # across periods
    (D(2024, 1, 15), D(2024, 7, 15), D(2025, 2, 28)), # issue on the schedule
    (D(2023, 2, 28), D(2023, 8, 31), D(2024, 2, 29)), # month ends, 29 February
    (D(2023, 5, 31), D(2023, 11, 30), D(2023, 9, 30)),
    (D(2022, 10, 31), D(2023, 3, 31), D(2026, 1, 31)),
]
ACCRINT_FREQUENCIES = [1, 2, 4, 12]
DATE_PAIRS = [
    (D(2023, 1, 15), D(2023, 3, 31)), (D(2023, 1, 31), D(2023, 2, 28)),
    (D(2024, 2, 1), D(2024, 3, 1)), (D(2024, 3, 15), D(2025, 3, 15)),
    (D(2023, 1, 1), D(2024, 2, 1)), (D(2023, 1, 1), D(2023, 7, 1)),
    (D(2023, 1, 1), D(2023, 3, 31)), (D(2024, 2, 29), D(2025, 2, 28)),
    (D(2024, 2, 29), D(2024, 12, 31)), (D(2022, 3, 31), D(2027, 8, 30)),
    (D(2020, 2, 29), D(2024, 2, 29)), (D(2023, 12, 31), D(2024, 1, 31)),
    (D(2023, 5, 30), D(2023, 5, 31)), (D(2001, 7, 4), D(2003, 1, 1)),
]

def gnumeric(formulas):
    with tempfile.TemporaryDirectory() as tmp:
        cells = "\n".join('<gnm:Cell Row="%d" Col="0">%s</gnm:Cell>' % (i, escape(f))
                          for i, f in enumerate(formulas))
        src = os.path.join(tmp, "cases.gnumeric")
        out = os.path.join(tmp, "cases.csv")
        open(src, "w").write(
            '<?xml version="1.0" encoding="UTF-8"?>\n'
            '<gnm:Workbook xmlns:gnm="http://www.gnumeric.org/v10.dtd">'
            '<gnm:SheetNameIndex><gnm:SheetName>S</gnm:SheetName></gnm:SheetNameIndex>'
            '<gnm:Sheets><gnm:Sheet><gnm:Name>S</gnm:Name><gnm:MaxCol>1</gnm:MaxCol>'
            '<gnm:MaxRow>%d</gnm:MaxRow><gnm:Cells>%s</gnm:Cells></gnm:Sheet></gnm:Sheets>'
            '</gnm:Workbook>' % (len(formulas), cells))
        subprocess.run(["ssconvert", "--recalc", src, out], check=True, capture_output=True)
        values = []
        for line in open(out).read().splitlines():
            try: values.append(float(line.strip('"')))
            except ValueError: values.append(None)
        return values

def xdate(d): return "DATE(%d,%d,%d)" % (d.year, d.month, d.day)

def agree(g, r):
    return g is not None and abs(g - r) <= 1e-13 * max(1.0, abs(r))

def main():
    here = os.path.dirname(os.path.abspath(__file__))
    coupon_rows, rows, formulas = [], [], []
    for s, m in COUPON_PAIRS:
        for f in FREQUENCIES:
            for b in BASES:
                want = coupons(s, m, f, b)
                for kw in COUPON_KEYWORDS:
                    shift = "-DATE(1960,1,1)" if kw in ("COUPNCD", "COUPPCD") else ""
                    formulas.append("=%s(%s,%s,%d,%d)%s" % (kw, xdate(s), xdate(m), f, b, shift))
                coupon_rows.append(((host(s), host(m), f, b), [want[kw] for kw in COUPON_KEYWORDS]))
    for i, fi, s in ACCRINT_TRIPLES:
        for f in ACCRINT_FREQUENCIES:
            for b in BASES:
                formulas.append("=ACCRINT(%s,%s,%s,0.06,1000,%d,%d)" % (xdate(i), xdate(fi), xdate(s), f, b))
                rows.append(("ACCRINT", (host(i), host(fi), host(s), 0.06, 1000, f, b),
                             accrint(i, fi, s, 0.06, 1000, f, b)))
    for a, e in DATE_PAIRS:
        for b in BASES:
            formulas.append("=YEARFRAC(%s,%s,%d)" % (xdate(a), xdate(e), b))
            rows.append(("YEARFRAC", (host(a), host(e), b), year_fraction(a, e, b, True)))
            formulas.append("=ACCRINTM(%s,%s,0.05,1000,%d)" % (xdate(a), xdate(e), b))
            rows.append(("ACCRINTM", (host(a), host(e), 0.05, 1000, b),
                         1000 * 0.05 * year_fraction(a, e, b, False)))
    values = iter(gnumeric(formulas))
    counts = {"G": 0, "R": 0}
    reasons = set()
    def source(kw, args, want, g):
        s = "G" if agree(g, want) else "R"
        counts[s] += 1
        if s == "R":
            print("R %s%s gnumeric %s rules %r" % (kw, args, g, want), file=sys.stderr)
            basis = args[-1]
            if g is None: reasons.add("Gnumeric refuses the frequency")
            elif kw == "ACCRINT": reasons.add("quasi-coupon periods")
            elif basis in (0, 4): reasons.add("30/360 rule")
            elif basis == 1: reasons.add("ACTUAL year averaging")
            else: reasons.add("?")
        return s
    def why():
        text = "; ".join(sorted(reasons))
        reasons.clear()
        return "  // R: " + text if text else ""
    head = ("// Generated by finance_coupon_reference.py. G: Gnumeric agrees with the value worked\n"
            "// from this system's rules; R: worked from the rules where Gnumeric differs or refuses.\n")
    with open(os.path.join(here, "finance_coupon_reference.inc"), "w") as out:
        out.write(head + "// settlement, maturity, frequency, basis; COUPDAYBS, COUPDAYS, COUPDAYSNC, "
                  "COUPNCD, COUPNUM, COUPPCD; their sources\n")
        for args, wants in coupon_rows:
            marks = "".join(source(kw, args, w, next(values)) for kw, w in zip(COUPON_KEYWORDS, wants))
            out.write('{%d, %d, %d, %d, {%s}, "%s"},%s\n' % (args + (", ".join(repr(float(w)) for w in wants), marks, why())))
    with open(os.path.join(here, "finance_accrual_reference.inc"), "w") as out:
        out.write(head + "// keyword, arguments after it, value, source\n")
        for kw, args, want in rows:
            text = ", ".join(repr(a) if isinstance(a, float) else str(a) for a in args)
            mark = source(kw, args, want, next(values))
            out.write('{"%s", {%s}, %r, \'%s\'},%s\n' % (kw, text, float(want), mark, why()))
    print("%d agree, %d worked from the rules" % (counts["G"], counts["R"]), file=sys.stderr)

if __name__ == "__main__":
    main()
