# What the tharnvik-cli test scripts share. They set CLI (the program), WORK
# (their folder) and failures (the count) before sourcing this.

fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# run EXPECTED_STATUS ARGS...: output in $WORK/out and $WORK/err
run() {
    local expected=$1
    shift
    "$CLI" "$@" > "$WORK/out" 2> "$WORK/err"
    local status=$?
    [ "$status" -eq "$expected" ] || fail "tharnvik-cli $* exited $status, not $expected: $(cat "$WORK/err")"
}
