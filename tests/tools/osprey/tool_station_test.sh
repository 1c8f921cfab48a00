#!/usr/bin/env bash
# osprey station on the example line of 16 simulated drives, on a virtual
# clock: every report, the drives that must fail and why, the tables each
# drive gets compared with build-tables on that drive alone, the skip of
# passed drives, and a refused recipe.
# Usage: tool_station_test.sh OSPREY_PROGRAM EXAMPLE_FOLDER
set -u
tool=$1
example=$2
work=$(mktemp -d /tmp/qrt-station-XXXXXX)
station=
trap '[ -n "$station" ] && kill -9 "$station" 2>/dev/null; rm -rf "$work"' EXIT
unset QRT_TRACE QRT_SIMULATE
export QRT_SIMULATE_CLOCK=virtual
. "$(dirname "$0")/tool_checks.sh"

# until_true SECONDS COMMAND...: waits, at most that long, for the command
# to succeed while the station runs.
until_true() {
  local tries=$(($1 * 10))
  shift
  until "$@"; do
    tries=$((tries - 1))
    [ "$tries" -gt 0 ] && kill -0 "$station" 2>/dev/null || return 1
    python3 -c 'import select; select.select([], [], [], 0.1)'
  done
}

has_lines() { [ "$(cat "$1" 2>/dev/null | wc -l)" -ge "$2" ]; }

# run_until STATUS WHAT LINES REPORTS ARGS...: the station on ARGS with
# --settle 0 (until Ctrl+C) and its reports in REPORTS; once its summary
# holds LINES lines, Ctrl+C; it must exit with STATUS. Output in $work/out
# and $work/err.
run_until() {
  local expected=$1 what=$2 lines=$3 reports=$4
  shift 4
  "$tool" "$@" --reports "$reports" --settle 0 --listen 127.0.0.1:0 >"$work/out" 2>"$work/err" &
  station=$!
  until_true 60 has_lines "$reports/summary.csv" "$lines" ||
    fail "$what: the summary never had $lines lines: $(cat "$work/err")"
  kill -INT "$station"
  wait "$station"
  local status=$?
  station=
  [ "$status" -eq "$expected" ] || fail "$what: exit $status, expected $expected: $(cat "$work/err")"
}

cp -r "$example/machine" "$work/line"
cp -r "$example/machine" "$work/alone"
reports=$work/reports
run_until 1 "station on the line" 17 "$reports" --simulate="$work/line" --json station \
  --recipe "$example/recipe.json"

python3 - "$work" "$reports" "$tool" "$example" <<'PY' || fail "reports: see above"
import glob, hashlib, json, os, re, subprocess, sys
work, reports, tool, example = sys.argv[1:]
summary = json.load(open(os.path.join(work, "out")))
problems = []
files = sorted(glob.glob(os.path.join(reports, "*.json")))
by_serial = {}
recipe_sha256 = hashlib.sha256(open(os.path.join(example, "recipe.json"), "rb").read()).hexdigest()
version = subprocess.run([tool, "--version"], capture_output=True, text=True).stdout.split()[-1]
zoned = re.compile(r"^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}[+-]\d\d:\d\d$")
for name in files:
    report = json.load(open(name))
    by_serial[report["serial"]] = report
    if (report["recipe_sha256"], report["osprey_version"]) != (recipe_sha256, version) or \
            not zoned.match(report["started"]) or not zoned.match(report["ended"]):
        problems.append("%s: origin or times: %r" % (name, {k: report[k] for k in (
            "recipe_sha256", "osprey_version", "started", "ended")}))
if len(by_serial) != 16 or len(files) != 16:
    problems.append("%d reports for %d serials, expected 16" % (len(files), len(by_serial)))
failing = {"LINE00000006": ("scan", "scan: block status read of chip 0 failed: MEDIUM ERROR 03/11/00"), "LINE00000014": (None, "removed")}
recipe = json.load(open(os.path.join(example, "recipe.json")))
capacity = [s for s in recipe["steps"] if s["step"] == "tables"][0]["capacity_sectors"]
for serial, report in sorted(by_serial.items()):
    if serial in failing:
        step, reason = failing[serial]
        if report["state"] != "fail" or report["reason"] != reason or (step and report["failed_step"] != step):
            problems.append("%s: %s in %s: %s" % (serial, report["state"], report["failed_step"], report["reason"]))
        failed = [s for s in report["steps"] if not s["ok"]]
        if serial == "LINE00000006":
            # The block status read (vendor EE 51), CHECK CONDITION, fixed sense 03/11/00.
            request = {k: failed[-1].get(k) for k in ("command", "scsi_status", "sense")} if failed else {}
            sense = request.get("sense") or ""
            if not (request.get("command") or "").startswith("EE51") or request["scsi_status"] != "02" or \
                    sense[:2] != "70" or sense[4:6] != "03" or sense[24:28] != "1100":
                problems.append("%s: the failed request: %r" % (serial, request))
        elif any("scsi_status" in s for s in failed):
            # Pulled out: the system never carried the request out.
            problems.append("%s: a status for a removed drive: %r" % (serial, failed))
        continue
    if report["state"] != "pass":
        problems.append("%s: %s: %s" % (serial, report["state"], report["reason"]))
        continue
    # The same drive alone, through build-tables with the recipe's parameters.
    node = "/dev/sg%d" % (int(serial[4:]) - 1)
    alone = subprocess.run([tool, "--simulate=" + os.path.join(work, "alone"), "--json", "build-tables",
                            node, "capacity=%d" % capacity], capture_output=True, text=True)
    if alone.returncode != 0:
        problems.append("%s: build-tables alone: %s" % (serial, alone.stderr))
        continue
    expected = json.loads(alone.stdout)
    for key in ("flash_id", "bad_blocks", "system_blocks", "capacity_sectors", "lft_pages", "tat_pages"):
        if report["flash"].get(key) != expected[key]:
            problems.append("%s: %s %r, build-tables %r" % (serial, key, report["flash"].get(key), expected[key]))
    if report["capacity_sectors"] != expected["capacity_sectors"] or report["tables"] != expected["tables"]:
        problems.append("%s: the tables differ from build-tables'" % serial)
    if report["bad_blocks"] != expected["bad_blocks"]:
        problems.append("%s: %d bad blocks, build-tables %d" % (serial, report["bad_blocks"], expected["bad_blocks"]))
# Each drive runs on virtual time of its own: side by side, none counts the
# others' waits (on one shared clock the sixteen took 57 to 196 s). Drives
# differ a little by their bad blocks and where their tables land.
durations = [r["duration_ms"] for r in by_serial.values() if r["state"] == "pass"]
if durations and max(durations) > min(durations) * 1.5:
    problems.append("passing drives took %d to %d ms" % (min(durations), max(durations)))
if (summary["passed"], summary["failed"]) != (14, 2):
    problems.append("summary: %r" % summary)
lines = open(os.path.join(reports, "summary.csv")).read().splitlines()
if len(lines) != 17 or not lines[0].startswith("time,serial,port,state"):
    problems.append("summary.csv has %d lines" % len(lines))
for problem in problems:
    print("FAILED:", problem, file=sys.stderr)
sys.exit(1 if problems else 0)
PY

# Again on the same line: the fourteen that passed are skipped, the two
# that failed run again and fail again.
run_until 1 "station again" 19 "$reports" --simulate="$work/line" --json station \
  --recipe "$example/recipe.json"
python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); sys.exit(0 if (s["skipped"], s["failed"], s["passed"]) == (14, 2, 0) else 1)' \
  "$work/out" || fail "second run: $(cat "$work/out")"

# Sorting switched on: the default machine's drive is sorted before the
# search, the sort marks three more blocks bad on the flash (their ECC
# checks fail), and the tables built after it list none of them: read back
# from the flash, they are sound. Ctrl+C once it passed cuts no run off:
# exit 0.
sed 's/"on": false/"on": true/' "$example/recipe.json" >"$work/sort.json"
"$tool" --simulate="$work/sort-machine" disks >/dev/null || fail "default machine"
python3 - "$work/sort-machine/scenario.json" <<'PY'
import json, sys
scenario = json.load(open(sys.argv[1]))
drive = scenario["host_controllers"][0]["root_hubs"][1]["devices"][0]["devices"][0]
drive["settings"]["nand"]["sorting"] = {"ecc_read_fails": ["0x2000", "0x2040", "0x1000A00"]}
json.dump(scenario, open(sys.argv[1], "w"))
PY
run_until 0 "station with sorting" 2 "$work/sorted" --simulate="$work/sort-machine" --json station \
  --recipe "$work/sort.json"
expect_status 0 "tables of the sorted drive" "$tool" --simulate="$work/sort-machine" tables /dev/sg0
expect_output "tables of the sorted drive" "Verdict: the tables are sound"
python3 - "$work/sorted" <<'PY' || fail "sorting: see above"
import glob, json, sys
(report,) = [json.load(open(name)) for name in glob.glob(sys.argv[1] + "/*.json")]
steps = [step["step"] for step in report["steps"] if step["ok"]]
if report["state"] != "pass" or steps[1:4] != ["scan", "sort", "system-blocks"] or not report["tables"]["sound"]:
    print("FAILED: sorted drive:", report["state"], steps, file=sys.stderr)
    sys.exit(1)
PY

# Sorting the component refuses (three channels) fails its step with
# the component's reason before anything is sent for it.
cp -r "$example/machine" "$work/three"
python3 - "$work/three/scenario.json" "$example/recipe.json" "$work/three.json" <<'PY'
import json, sys
scenario = json.load(open(sys.argv[1]))
drive = scenario["host_controllers"][0]["root_hubs"][1]["devices"][0]["devices"][0]
drive["settings"]["nand"]["geometry"]["ch_count"] = 3
json.dump(scenario, open(sys.argv[1], "w"))
recipe = json.load(open(sys.argv[2]))
recipe["flash"] = [dict(recipe["flash"][1], ch=3)]  # the drive's flash, on three channels
for step in recipe["steps"]:
    if step["step"] == "sort":
        step["on"] = True
json.dump(recipe, open(sys.argv[3], "w"))
PY
run_until 1 "station with sorting refused" 17 "$work/three-reports" --simulate="$work/three" \
  station --recipe "$work/three.json"
grep -q "^2-1.1 .*sort: sorting refused: sorting serves one or two channels" \
  "$work/out" || fail "refused sorting: $(grep 2-1.1 "$work/out")"

# Drives without a serial, with one another drive has, and with serials
# that are a formula or a terminal command: the record quotes them, the
# terminal shows them escaped, and only the drives with a serial of their
# own are skipped the next time. Two drives with one serial cannot be told
# apart (their disks' names come from it): both fail, every time.
cp -r "$example/machine" "$work/odd"
python3 - "$work/odd/scenario.json" <<'PY'
import json, sys
scenario = json.load(open(sys.argv[1]))
drives = {d["serial"]: d for hub in scenario["host_controllers"][0]["root_hubs"][1]["devices"]
          for d in hub["devices"]}
serials = {"LINE00000001": "", "LINE00000002": "", "LINE00000003": "=1+2|'cmd'!A0",
           "LINE00000004": "\x1b]0;owned\x07", "LINE00000005": "TWIN", "LINE00000007": "TWIN"}
for old, new in serials.items():
    drives[old]["serial"] = new
json.dump(scenario, open(sys.argv[1], "w"))
PY
odd_run() {
  run_until 1 "odd serials, $1" "$2" "$work/odd-reports" --simulate="$work/odd" station \
    --recipe "$example/recipe.json"
}
odd_run "first run" 17
grep -q $'\x1b' "$work/err" "$work/out" && fail "a raw ESC reached the terminal"
grep -q '\\x1B\]0;owned\\x07 on 2-1.4 started' "$work/err" ||
  fail "the ESC serial is not shown escaped: $(grep 2-1.4 "$work/err")"
grep -Eq '^osprey: station: [0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9:.]{12}[+-][0-9]{2}:[0-9]{2} \(none\) on 2-1.1 started \(no serial number; never skipped\)$' \
  "$work/err" || fail "start line: $(grep 2-1.1 "$work/err")"
grep -q "TWIN on 2-2.1 started (serial also on port 2-2.3; never skipped)" "$work/err" ||
  fail "twin serial: $(grep TWIN "$work/err")"
grep -Eq "^2-2.3 +fail +TWIN +0 +0.0 s  the drive cannot be told apart from the one on port 2-2.1 \(the same serial\): take one of them out$" \
  "$work/out" || fail "twin serial: $(grep TWIN "$work/out")"
grep -q "^\"'=1+2|'cmd'!A0\"," <(cut -d, -f2- "$work/odd-reports/summary.csv") ||
  fail "formula serial not quoted: $(grep cmd "$work/odd-reports/summary.csv")"
# The final summary: every drive in port order, with bad blocks and duration.
grep -E '^2-[0-9.]+ ' "$work/out" | awk '{print $1}' | sort -c ||
  fail "final summary not in port order: $(cat "$work/out")"
grep -Eq '^2-2\.2 +fail +LINE00000006 +[0-9]+ +[0-9]+\.[0-9] s  scan: block status read of chip 0 failed: MEDIUM ERROR 03/11/00$' \
  "$work/out" || fail "final summary line: $(grep 2-2.2 "$work/out")"
odd_run "second run" 23
grep -q "^Passed 2, failed 4, interrupted 0, skipped 10 (passed before)$" "$work/out" ||
  fail "second run: $(cat "$work/out")"
python3 - "$work/odd-reports" <<'PY' || fail "odd serials: reports"
import glob, json, sys
notes = sorted((r["port"], r.get("serial_note", "")) for r in
               (json.load(open(n)) for n in glob.glob(sys.argv[1] + "/*.json")) if r.get("serial_note"))
expected = [("2-1.1", "no serial number; never skipped"), ("2-1.2", "no serial number; never skipped"),
            ("2-2.1", "serial also on port 2-2.3; never skipped"), ("2-2.3", "serial also on port 2-2.1; never skipped")]
if notes != sorted(expected * 2):
    print("FAILED: notes", notes, file=sys.stderr)
    sys.exit(1)
PY

# The record is checked before any drive runs: a folder others may write
# to, another user's folder with a forged pass line, a summary that is
# read-only or a link: refused with exit 4, nothing sent to a drive.
refused() {
  expect_status 4 "$1" "$tool" --simulate="$work/line" station --recipe "$example/recipe.json" \
    --reports "$2" --settle 1 --listen 127.0.0.1:0
  grep -qF "$3" "$work/err" || fail "$1: $(cat "$work/err")"
  grep -q "started" "$work/err" && fail "$1: a drive was started"
}
mkdir -m 0777 "$work/open"
refused "a world-writable folder" "$work/open" "$work/open is refused: a folder others may write to (mode 777)"
cp "$reports/summary.csv" "$work/forged.csv"
if [ "$(id -u)" -eq 0 ]; then
  mkdir -m 0700 "$work/forged"
  cp "$work/forged.csv" "$work/forged/summary.csv"
  chown -R 65534:65534 "$work/forged"
  refused "another user's folder" "$work/forged" "$work/forged is refused: a folder of another user (uid 65534)"
else
  echo "tool_station_test: not root; another user's folder is not tried"
fi
mkdir -m 0700 "$work/ro"
cp "$work/forged.csv" "$work/ro/summary.csv"
chmod 0444 "$work/ro/summary.csv"
refused "a read-only summary" "$work/ro" "$work/ro/summary.csv is refused: read-only"
mkdir -m 0700 "$work/linked"
ln -s "$work/forged.csv" "$work/linked/summary.csv"
refused "a summary that is a link" "$work/linked" "$work/linked/summary.csv is refused: a symbolic link"

expect_status 4 "an address it cannot listen on" "$tool" --simulate="$work/line" station \
  --recipe "$example/recipe.json" --reports "$work/unheard" --settle 1 --listen 192.0.2.1:0
grep -q "started" "$work/err" && fail "cannot listen: a drive was started"

# A summary that cannot grow (a file-size limit as on a full disk): every
# report is kept, the error names the summary, and the next start adds the
# lines before it skips the drives that passed.
mkdir -m 0700 "$work/full"
python3 - "$work/full/summary.csv" <<'PY'
import sys
# 10 bytes short of the 64 KiB limit, in whole lines: no drive's line fits.
line = "2026-01-01T00:00:00.000+00:00,OLD,1-1,fail,scan,%s,0,0,0,old.json\n"
text = "time,serial,port,state,failed_step,reason,capacity_sectors,bad_blocks,duration_ms,report\n"
while len(text) + len(line % ("x" * 1000)) < 64 * 1024 - 10:
    text += line % ("x" * 1000)
text += line % ("x" * (64 * 1024 - 10 - len(text) - len(line % "")))
open(sys.argv[1], "w").write(text)
PY
(
  trap '' XFSZ
  ulimit -f 64
  exec "$tool" --simulate="$work/line" --json station --recipe "$example/recipe.json" \
    --reports "$work/full" --settle 2 --again --listen 127.0.0.1:0
) >"$work/out" 2>"$work/err"
status=$?
[ "$status" -eq 1 ] || fail "a full summary: exit $status: $(cat "$work/err")"
grep -q "$work/full/summary.csv: no space left on device; the line of the report $work/full/LINE00000001_2-1.1_[0-9-]*_[0-9]*.json is added at the next start" \
  "$work/err" || fail "a full summary: $(grep -m1 summary.csv "$work/err")"
[ "$(ls "$work/full"/*.json | wc -l)" -eq 16 ] || fail "a full summary: reports lost"
expect_status 1 "after a full summary" "$tool" --simulate="$work/line" --json station \
  --recipe "$example/recipe.json" --reports "$work/full" --settle 2 --listen 127.0.0.1:0
grep -q "summary.csv: added the lines of 16 report(s) that lacked one" "$work/err" ||
  fail "after a full summary: $(cat "$work/err")"
python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); sys.exit(0 if s["skipped"] == 14 else 1)' \
  "$work/out" || fail "after a full summary: $(cat "$work/out")"

# Another station holds the simulation folder: this one says it waits and
# for what, and goes on once the folder is let go.
exec 9<"$work/line"
flock 9
"$tool" --simulate="$work/line" station --recipe "$example/recipe.json" --reports "$work/waited" \
  --settle 1 --listen 127.0.0.1:0 >"$work/out" 2>"$work/err" 9<&- &
station=$!
until_true 60 grep -q "simulation: $work/line is in use by another process; waiting up to 120 s" \
  "$work/err" || fail "no word of the wait: $(cat "$work/err")"
exec 9<&-
wait "$station"
status=$?
station=
[ "$status" -eq 1 ] || fail "after the wait: exit $status: $(cat "$work/err")"

# A refused recipe names the key and sends nothing.
printf '{"flash": [], "steps": [{"step": "scan", "config": 300}]}' >"$work/bad.json"
expect_status 4 "a bad recipe" "$tool" --simulate="$work/line" station --recipe "$work/bad.json" \
  --reports "$work/none" --listen 127.0.0.1:0
grep -q "steps\[0\].config: 300 is out of range" "$work/err" || fail "bad recipe: $(cat "$work/err")"
[ ! -e "$work/none" ] || fail "a refused recipe made the reports folder"

finish tool_station_test
