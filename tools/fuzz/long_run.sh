#!/usr/bin/env bash
# A long random-call run by hand: N workers of tests/fuzz's xmdfuzz on one seed, each taking
# every N-th index, then one summary: calls per entry, the ten slowest calls, the findings by
# class with the first replay line of each.
#   tools/fuzz/long_run.sh [-j WORKERS] [-n CALLS] [-s SEED] [-b BUILD_DIR] [-- xmdfuzz options]
set -euo pipefail
workers=3 calls=10000000 seed=1 build="$(cd "$(dirname "$0")/../.." && pwd)/build/release"
while getopts "j:n:s:b:" opt; do
  case $opt in
    j) workers=$OPTARG ;; n) calls=$OPTARG ;; s) seed=$OPTARG ;; b) build=$OPTARG ;;
    *) echo "usage: $0 [-j WORKERS] [-n CALLS] [-s SEED] [-b BUILD_DIR] [-- xmdfuzz options]" >&2; exit 2 ;;
  esac
done
shift $((OPTIND - 1))
fuzz="$build/bin/xmdfuzz"
[[ -x $fuzz ]] || { echo "no $fuzz: build the target xmdfuzz first" >&2; exit 2; }
out="$(mktemp -d "${TMPDIR:-/tmp}/xmdfuzz.XXXXXX")"
per=$(( (calls + workers - 1) / workers ))
echo "seed $seed, $calls calls on $workers workers; worker logs in $out"
start=$(date +%s)
pids=()
for ((w = 0; w < workers; ++w)); do
  "$fuzz" --seed "$seed" --start "$w" --stride "$workers" --count "$per" --machine "$@" >"$out/worker$w.log" 2>&1 &
  pids+=($!)
done
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
echo "$(( $(date +%s) - start )) s"
awk '
  $1 == "M" && $2 == "ENTRY" { calls[$3] += $4; ok[$3] += $5; miss[$3] += $6; inv[$3] += $7; order[$3] = ++n }
  $1 == "M" && $2 == "SLOW"  { ns = $3; $1 = $2 = $3 = ""; sub(/^ +/, ""); slow[++ns_count] = sprintf("%12.3f ms  %s", ns / 1e6, $0); key[ns_count] = ns }
  $1 == "M" && $2 == "CLASS" { split($0, parts, "\t"); split(parts[1], f, " ");
                               cls = f[5]; for (i = 6; i in f; ++i) cls = cls " " f[i]; count[cls] += f[3]; issue[cls] = f[4];
                               if (!(cls in first)) first[cls] = parts[2] }
  END {
    printf "%-10s %12s %12s %12s %12s\n", "entry", "calls", "status 0", "missing", "invalid"
    for (e in order) printf "%-10s %12d %12d %12d %12d\n", e, calls[e], ok[e], miss[e], inv[e] | "sort -k1,1"
    close("sort -k1,1")
    print "the ten slowest calls (CPU time):"
    for (i = 1; i <= ns_count; ++i) for (j = i + 1; j <= ns_count; ++j) if (key[j] > key[i]) {
      t = key[i]; key[i] = key[j]; key[j] = t; t = slow[i]; slow[i] = slow[j]; slow[j] = t }
    for (i = 1; i <= ns_count && i <= 10; ++i) print slow[i]
    print "findings by class:"
    none = 1
    for (c in count) { none = 0; printf "%12d  %-44s %s\n              first: %s\n", count[c], c, issue[c] ? "known, issue " issue[c] : "NEW", first[c] }
    if (none) print "  none"
  }' "$out"/worker*.log
exit $status
