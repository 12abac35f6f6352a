#!/bin/bash
# tharnvik-cli on several virtual pedals at once (--all, --serial more than
# once), its JSON Lines events, and selftest.
# Usage: test_cli_batch.sh CLI PEDAL_SIM
set -u
CLI=$(realpath "$1")
SIM=$(realpath "$2")
WORK=$(mktemp -d)
export THARNVIK_BRIDGES_DIR=$WORK/bridges
mkdir -m 700 "$THARNVIK_BRIDGES_DIR"
declare -A PIDS=()
failures=0
cleanup() {
    for s in "${!PIDS[@]}"; do kill "${PIDS[$s]}" 2>/dev/null; done
    wait 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT
. "$(dirname "$0")/cli_lib.sh"

start_pedal() { # SERIAL OPTIONS...
    local serial=$1
    shift
    stop_pedal "$serial"
    : > "$WORK/$serial.received"
    "$SIM" --serial "$serial" --log "$WORK/$serial.received" "$@" > "$WORK/$serial.sim" 2>&1 &
    PIDS[$serial]=$!
    for _ in $(seq 100); do
        [ -e "$THARNVIK_BRIDGES_DIR/$serial.bridge" ] && return 0
        sleep 0.05
    done
    echo "the virtual pedal $serial did not announce itself" >&2
    exit 1
}
stop_pedal() {
    local pid=${PIDS[$1]:-}
    if [ -n "$pid" ]; then
        kill "$pid" 2>/dev/null
        wait "$pid" 2>/dev/null
        unset "PIDS[$1]"
    fi
}
received() { grep -c "$2" "$WORK/$1.received" || true; }
# How often SERIAL's bootloader was told Go (and started what it held).
started() { grep -c "bootloader: jump to" "$WORK/$1.sim" || true; }
nothing_received() {
    for s in "$@"; do
        [ ! -s "$WORK/$s.received" ] || fail "$s was sent: $(cat "$WORK/$s.received")"
    done
}
# The JSON Lines of $WORK/out: every line a whole object with its serial and
# event; prints the result events as "SERIAL EXIT".
results() {
    python3 - "$WORK/out" <<'PY'
import json, sys
for line in open(sys.argv[1]):
    o = json.loads(line)
    assert o["event"] in ("stage", "progress", "note", "result"), o
    assert o["serial"], o
    if o["event"] == "progress":
        assert 0 <= o["done"] <= o["total"], o
    if o["event"] == "result":
        print(o["serial"], o["exit"])
PY
}

start_pedal SIMA
start_pedal SIMB
start_pedal SIMC

# Plain: every line the pedals' start with their serial; a table ends it.
run 0 --all info
python3 - "$WORK/out" <<'PY' || fail "plain batch output: $(cat "$WORK/out")"
import sys
lines = open(sys.argv[1]).read().split("\n")
table = lines.index("")
body, rows = lines[:table], [l for l in lines[table + 1:] if l]
assert body and all(l.split(": ")[0] in ("SIMA", "SIMB", "SIMC") for l in body), body
assert "SIMB: Firmware: 16" in body, body
assert rows[0].split() == ["serial", "result", "firmware", "verified", "settings", "seconds"], rows
assert sorted(r.split()[0] for r in rows[1:]) == ["SIMA", "SIMB", "SIMC"], rows
assert all(r.split()[1] == "ok" and r.split()[2] == "16" for r in rows[1:]), rows
PY
grep -v '^$' "$WORK/err" | grep -qv '^SIM[ABC]: ' && fail "a note without its serial: $(cat "$WORK/err")"

# --json: whole objects only, one result per pedal, the info in it.
for s in SIMA SIMB SIMC; do : > "$WORK/$s.received"; done
run 0 --json --serial SIMA --serial SIMC info
[ "$(results | sort | tr '\n' ' ')" = "SIMA 0 SIMC 0 " ] || fail "json results: $(cat "$WORK/out")"
python3 - "$WORK/out" <<'PY' || fail "json info result"
import json, sys
r = [json.loads(l) for l in open(sys.argv[1]) if json.loads(l)["event"] == "result"]
assert all(o["firmware"] == 16 and o["parameters"]["Dry"] == 0x600000 for o in r), r
PY
nothing_received SIMB

run 0 list --json
python3 - "$WORK/out" <<'PY' || fail "list --json: $(cat "$WORK/out")"
import json, sys
r = [json.loads(l) for l in open(sys.argv[1])][-1]
assert r["event"] == "result" and sorted(b["serial"] for b in r["bridges"]) == ["SIMA", "SIMB", "SIMC"], r
PY

# One pedal's events as JSON Lines, on any command.
run 0 --serial SIMA --json set Dry 0x100000
[ "$(results)" = "SIMA 0" ] || fail "set --json: $(cat "$WORK/out")"
grep -q '"stage":"link"' "$WORK/out" || fail "set --json: no link stage"

# Bad input: nothing is sent to any pedal.
for s in SIMA SIMB SIMC; do : > "$WORK/$s.received"; done
run 3 --serial SIMA --serial NOPE info
grep -q "NOPE" "$WORK/err" || fail "unknown serial among several: $(cat "$WORK/err")"
run 2 --all flash
grep -q "needs --yes" "$WORK/err" || fail "batch flash without --yes: $(cat "$WORK/err")"
run 2 --all eeprom erase --yes
run 2 --all preset save "$WORK/x"
run 2 --all --serial SIMA info
nothing_received SIMA SIMB SIMC
THARNVIK_BRIDGES_DIR=$WORK/empty run 3 --all info
grep -q "No device found" "$WORK/err" || fail "--all without bridges: $(cat "$WORK/err")"

# Files each pedal writes get its serial.
run 0 --serial SIMA --serial SIMB backup "$WORK/kept.json"
[ -s "$WORK/kept-SIMA.json" ] && [ -s "$WORK/kept-SIMB.json" ] || fail "per-pedal backups: $(ls "$WORK")"
run 0 --serial SIMA --serial SIMB eeprom read 51 --out "$WORK/{serial}.e2p"
[ "$(stat -c %s "$WORK/SIMA.e2p")" -eq 16384 ] && [ "$(stat -c %s "$WORK/SIMB.e2p")" -eq 16384 ] \
    || fail "per-pedal dumps: $(ls "$WORK")"

# A batch flash where one pedal NACKs half-way: it fails alone, no Go into it;
# the others are upgraded and the status is 1.
start_pedal SIMA --firmware 15
start_pedal SIMB --firmware 15 --boot-nack-at 40
start_pedal SIMC --firmware 15
run 1 --all --json flash --yes
[ "$(results | sort | tr '\n' ' ')" = "SIMA 0 SIMB 1 SIMC 0 " ] || fail "batch flash results: $(results)"
python3 - "$WORK/out" <<'PY' || fail "batch flash events"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1])]
stages = {(o["serial"], o["stage"]) for o in events if o["event"] == "stage"}
for s in ("SIMA", "SIMC"):
    for st in ("erase", "write", "version-record", "go", "restart"):
        assert (s, st) in stages, (s, st)
    r = [o for o in events if o["event"] == "result" and o["serial"] == s][0]
    assert (r["firmware_before"], r["firmware_after"]) == (15, 16), r
    done = [o["done"] for o in events if o["event"] == "progress" and o["serial"] == s]
    assert done == sorted(done) and len(done) > 10, done
assert ("SIMB", "go") not in stages
PY
[ "$(started SIMB)" -eq 0 ] || fail "Go was sent into SIMB's incomplete image"
[ "$(started SIMA)" -eq 1 ] || fail "SIMA was not started: $(cat "$WORK/SIMA.sim")"
# SIMB stays in its bootloader with its incomplete image; the others run 16.
run 1 --all info --json
[ "$(results | sort | tr '\n' ' ')" = "SIMA 0 SIMB 1 SIMC 0 " ] || fail "after the batch: $(results)"

# A verified batch: one pedal good, one with a flash cell that does not take
# (not started; a rerun writes it), one that refuses reads and whose new
# firmware resets its settings (started, said not verified, settings put back).
start_pedal SIMA --firmware 15
start_pedal SIMB --firmware 15 --boot-weak-cell 0x08001234
start_pedal SIMC --read-protected --reset-settings-on-new-firmware
run 0 --serial SIMC backup "$WORK/C-factory.json"
python3 - "$WORK/C-factory.json" "$WORK/C-mine.json" <<'PY'
import json, sys
o = json.load(open(sys.argv[1]))
o.update(tuning=2, midi_channel=7)
json.dump(o, open(sys.argv[2], "w"))
PY
run 0 --serial SIMC restore "$WORK/C-mine.json"
run 0 --serial SIMC backup "$WORK/C-before.json"
(cd "$WORK" && "$CLI" --all --json flash --yes --verify > "$WORK/out" 2> "$WORK/err")
[ $? -eq 1 ] || fail "verified batch: $(cat "$WORK/err")"
[ "$(results | sort | tr '\n' ' ')" = "SIMA 0 SIMB 1 SIMC 1 " ] || fail "verified batch results: $(results)"
python3 - "$WORK/out" <<'PY' || fail "verified batch events: $(cat "$WORK/out")"
import json, sys
events = [json.loads(l) for l in open(sys.argv[1])]
result = {o["serial"]: o for o in events if o["event"] == "result"}
notes = {s: " ".join(o["message"] for o in events if o["event"] == "note" and o["serial"] == s) for s in result}
assert result["SIMA"]["verified"] is True and result["SIMA"]["firmware_after"] == 16, result["SIMA"]
assert result["SIMB"]["verified"] is False and "0x08001234" in notes["SIMB"], (result["SIMB"], notes["SIMB"])
assert "not started" in result["SIMB"]["state"], result["SIMB"]
assert result["SIMC"]["firmware_after"] == 16 and result["SIMC"]["settings"] == "put back", result["SIMC"]
assert "written, not verified: the pedal refuses to be read (read protection)" in notes["SIMC"], notes["SIMC"]
reads = [o for o in events if o["event"] == "progress" and o["stage"] == "verify" and o["serial"] == "SIMA"]
assert reads and reads[-1]["done"] == reads[-1]["total"], reads[-1:]
PY
[ "$(started SIMB)" -eq 0 ] || fail "Go into SIMB's unverified flash"
run 0 --serial SIMC backup "$WORK/C-after.json"
cmp -s "$WORK/C-before.json" "$WORK/C-after.json" || fail "SIMC's settings were not put back"
run 0 --serial SIMB flash --legacy --yes --verify
grep -q "Verified" "$WORK/err" || fail "the rerun did not verify: $(cat "$WORK/err")"

# Ctrl+C in the middle of a paced batch: each pedal stops at its next step,
# says where it is left, and none gets Go.
start_pedal SIMA --firmware 15 --paced
start_pedal SIMB --firmware 15 --paced
stop_pedal SIMC
"$CLI" --all flash --yes > "$WORK/out" 2> "$WORK/err" &
cli_pid=$!
for _ in $(seq 200); do
    [ "$(grep -c 'write 25 %' "$WORK/err")" -ge 2 ] && break
    sleep 0.1
done
kill -INT "$cli_pid"
wait "$cli_pid"
status=$?
[ "$status" -eq 1 ] || fail "interrupted batch exited $status: $(cat "$WORK/err")"
for s in SIMA SIMB; do
    grep -q "^$s: Firmware upgrade stopped by Ctrl+C" "$WORK/err" || fail "$s interrupted: $(cat "$WORK/err")"
    grep -q "^$s: .*stays in its bootloader" "$WORK/err" || fail "$s state: $(cat "$WORK/err")"
    [ "$(started $s)" -eq 0 ] || fail "Go after Ctrl+C into $s"
    grep -q "^$s .*failed (exit 1)" "$WORK/out" || fail "$s row: $(cat "$WORK/out")"
done

# selftest changes nothing the pedal keeps and reports every step.
start_pedal SIMA
run 0 --serial SIMA info --json
before=$(tail -1 "$WORK/out")
run 0 --serial SIMA selftest
for step in link latency requests parameter memory unlink; do
    grep -q "^$step: ok" "$WORK/out" || fail "selftest $step: $(cat "$WORK/out")"
done
run 0 --serial SIMA --json selftest
python3 - "$WORK/out" <<'PY' || fail "selftest json: $(cat "$WORK/out")"
import json, sys
r = [json.loads(l) for l in open(sys.argv[1])][-1]
steps = {s["step"]: s for s in r["steps"]}
assert list(steps) == ["link", "latency", "requests", "parameter", "memory", "unlink"], steps
assert all(s["ok"] for s in steps.values()), steps
q = steps["requests"]
assert q["answered"] == q["equal"] == 10 and 0 < q["min_ms"] <= q["median_ms"] <= q["max_ms"], q
PY
run 0 --serial SIMA info --json
python3 - "$before" "$(tail -1 "$WORK/out")" <<'PY' || fail "selftest changed the pedal"
import json, sys
a, b = (json.loads(x) for x in sys.argv[1:])
assert a["parameters"] == b["parameters"], (a, b)
PY
# A pedal that does not answer: the requests fail, and so does the run.
start_pedal SIMB --silent
run 1 --serial SIMB selftest
grep -q "^requests: FAILED" "$WORK/out" || fail "selftest on a silent pedal: $(cat "$WORK/out")"

[ "$failures" -eq 0 ] || exit 1
echo "tharnvik-cli batch: ok"
