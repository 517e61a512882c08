#!/bin/bash
# End-to-end test of the evaluator: runs the built xmdcall with the modules beside it and
# checks what a user sees on stdout, on stderr and in the exit status.
# usage: xmdcall_e2e.sh PATH/TO/xmdcall
set -u
XMDCALL=${1:?usage: xmdcall_e2e.sh PATH/TO/xmdcall}
TMP=$(mktemp -d)
trap 'rm -rf "$TMP"' EXIT
passed=0
failed=0

# run ARGS...: runs xmdcall with no stdin; sets $out, $err, $rc.
run() {
    "$XMDCALL" "$@" </dev/null >"$TMP/out" 2>"$TMP/err"
    rc=$?
    out=$(cat "$TMP/out")
    err=$(cat "$TMP/err")
}

# run_stdin TEXT ARGS...: as run, with TEXT on stdin.
run_stdin() {
    local text=$1
    shift
    printf '%b' "$text" | "$XMDCALL" "$@" >"$TMP/out" 2>"$TMP/err"
    rc=$?
    out=$(cat "$TMP/out")
    err=$(cat "$TMP/err")
}

check() {  # check NAME CONDITION-RESULT
    local name=$1
    shift
    if "$@"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAILED: $name"
        echo "  exit status: $rc"
        echo "  stdout: $(printf '%s' "$out" | sed -n l | head -20)"
        echo "  stderr: $(printf '%s' "$err" | head -20)"
    fi
}
is() { [ "$1" = "$2" ]; }
has() { case "$1" in *"$2"*) return 0 ;; *) return 1 ;; esac; }
lines() { [ "$(printf '%s\n' "$1" | grep -c .)" = "$2" ]; }

TAB=$'\t'

# An unknown distribution name: the result is left untouched, message 55 names SQUANTILE.
run 'SQUANTILE("X", 0.5)'
check "unknown distribution: untouched result" is "$out" "-"
check "unknown distribution: message 55 on stderr" has "$err" "744-55"
check "unknown distribution: message names the function" has "$err" "SQUANTILE"
check "unknown distribution: exit 0" is "$rc" "0"

run -s 'squantile("x", 0.5)'
check "-s: status and flagged argument" is "$out" "-${TAB}120836${TAB}1"

# The road of one call, printed to the last bit: 10 - 2z with z = -1.6448536269514729 from
# the module's rational approximation of the normal quantile (the exact quantile,
# -1.6448536269514727..., would give 13.289707253902945).
run -s 'SQUANTILE("NORMAL", 0.05, 10, 2)'
check "normal quantile" is "$out" "13.289707253902947${TAB}0${TAB}-"
run 'SQUANTILE("NORMAL", 0.5)' 'SQUANTILE("NORMAL", 0.975)'
check "normal quantile: the median and the 2.5% point" is "$out" $'0\n-1.9599639845400543'

# A malformed call and an unknown function are reported with their place; the rest still runs.
run 'SQUANTILE("X", 0.5)' 'SQUANTILE("X" 0.5)' 'NOSUCH(1)' 'SQUANTILE("X", 0.5)'
check "bad calls: exit 2" is "$rc" "2"
check "bad calls: the good ones still run" is "$out" $'-\n-'
check "bad calls: column of a malformed call" has "$err" "xmdcall: call 2, column 15: expected ',' or ')'"
check "bad calls: unknown function" has "$err" "xmdcall: call 3, column 1: unknown function 'NOSUCH'"

# The host calls a function only with the argument count its descriptor allows (2 to 66).
run 'SQUANTILE()' 'SQUANTILE("X")' "SQUANTILE(\"X\"$(printf ', 1%.0s' $(seq 66)))" 'SQUANTILE("X",)'
check "argument count: exit 2" is "$rc" "2"
check "argument count: none" has "$err" "xmdcall: call 1, column 1: SQUANTILE takes 2 to 66 arguments, not 0"
check "argument count: one" has "$err" "xmdcall: call 2, column 1: SQUANTILE takes 2 to 66 arguments, not 1"
check "argument count: 67" has "$err" "xmdcall: call 3, column 1: SQUANTILE takes 2 to 66 arguments, not 67"
check "argument count: a valueless argument counts" is "$out" "-"

# Nor with a number where a text is declared, or a text where a number is.
run 'SQUANTILE(1, 0.5)' 'SQUANTILE(., 0.5)' 'SQUANTILE("NORMAL", "0.5")' 'SQUANTILE(, 0.5)'
check "argument kinds: exit 2" is "$rc" "2"
check "argument kinds: a number as the name" has "$err" "xmdcall: call 1, column 11: argument 1 of SQUANTILE must be a text"
check "argument kinds: the missing value as the name" has "$err" "xmdcall: call 2, column 11: argument 1 of SQUANTILE must be a text"
check "argument kinds: a text as p" has "$err" "xmdcall: call 3, column 21: argument 2 of SQUANTILE must be a number or '.'"
check "argument kinds: a name without a value" is "$out" "-"

run 'SQUANTILE("X, 0.5)'
check "unterminated text: one line" is "$err" "xmdcall: call 1, column 11: unterminated text"
check "unterminated text: exit 2" is "$rc" "2"

run 'SQUANTILE("X", 0.5.1)'
check "malformed number" is "$err" "xmdcall: call 1, column 16: malformed number"

# One call per line of stdin, blank lines skipped, errors named by line.
run_stdin 'SQUANTILE("X", 0.5)\n\n  \t\nSQUANTILE(\n SQUANTILE ( "x" , . , , ) \r\n' -s
check "stdin: one line per call" is "$out" "-${TAB}120836${TAB}1"$'\n'"-${TAB}120836${TAB}1"
check "stdin: error names the line" has "$err" "xmdcall: line 4, column 11: expected an argument or ')'"
check "stdin: exit 2" is "$rc" "2"

# One call site for all repetitions: each result printed.
run --repeat 3 --context 0x48 'SQUANTILE("X", 0.5)'
check "--repeat: one line each" is "$out" $'-\n-\n-'

# Identity of the loaded modules.
run --describe
check "--describe: module name" has "$out" "module icdfplug"
check "--describe: slot 3 as a number" has "$out" "  slot 3: 1930381953"
check "--describe: a text slot" has "$out" "  slot 4: base"
check "--describe: a null slot" has "$out" "  slot 25: (null)"
check "--describe: registered functions" has "$out" "  functions: SQUANTILE"
check "--describe: the density module" has "$out" "module densplug"
check "--describe: the financial module" has "$out" "module cashplug"
check "--describe: its function" has "$out" "  functions: FINANCE"
check "--describe: its build time" has "$out" "  slot 3: 1930381987"
check "--describe: 26 slots a module" is "$(printf '%s\n' "$out" | grep -c '^  slot ')" "78"
check "--describe: exit 0" is "$rc" "0"

# Modules from elsewhere; no modules there is one line and exit 2.
run --modules "$(dirname "$XMDCALL")" 'SQUANTILE("X", 0.5)'
check "--modules: the build directory" is "$out" "-"
run --modules "$TMP/none" 'SQUANTILE("X", 0.5)'
check "--modules: nothing there: exit 2" is "$rc" "2"
check "--modules: nothing there: one line" lines "$err" 1
check "--modules: nothing there: no output" is "$out" ""

# Usage errors and help.
run --context 256 'SQUANTILE("X", 0.5)'
check "bad context code: exit 2" is "$rc" "2"
run --repeat 0 'SQUANTILE("X", 0.5)'
check "bad repeat count: exit 2" is "$rc" "2"
run --no-such-option
check "unknown option: exit 2" is "$rc" "2"
run --help
check "help: exit 0" is "$rc" "0"
check "help: usage" has "$out" "usage: xmdcall"

echo "xmdcall_e2e: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
