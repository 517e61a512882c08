# One-off conversion of the end-to-end FINANCE value tables from compiled .inc rows
#   {"KEYWORD", {a1, a2, ...}, value, 'G'},  // R: note
# to CSV files read at run time (keyword,args,expected,source,note; args separated by blanks).
# Every number keeps its literal text, so the values read are those the compiler read; a note's
# commas become semicolons (the reader splits on commas). Run by hand:
#   /usr/bin/python3 tools/reference/e2e_inc_to_csv.py tests/e2e/X.inc tests/e2e/testdata/X.csv
import re
import sys

ROW = re.compile(r'^\{"([A-Z]+)", \{([^}]*)\}, ([^,]+), \'([GR])\'\},(?:\s*// (.*))?$')


def convert(source, target):
    rows = 0
    with open(source) as inp, open(target, "w") as out:
        out.write("keyword,args,expected,source,note\n")
        for line in inp:
            line = line.rstrip("\n")
            if not line.startswith("{"):
                continue
            m = ROW.match(line)
            if m is None:
                raise SystemExit("unexpected row: " + line)
            kw, args, value, mark, note = m.groups()
            args = " ".join(a.strip() for a in args.split(","))
            out.write("%s,%s,%s,%s,%s\n" % (kw, args, value.strip(), mark, (note or "").replace(",", ";")))
            rows += 1
    print("%s: %d rows" % (target, rows), file=sys.stderr)


if __name__ == "__main__":
    convert(sys.argv[1], sys.argv[2])
