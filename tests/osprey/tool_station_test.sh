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
trap 'rm -rf "$work"' EXIT
unset QRT_TRACE QRT_SIMULATE
export QRT_SIMULATE_CLOCK=virtual
. "$(dirname "$0")/tool_checks.sh"

cp -r "$example/machine" "$work/line"
cp -r "$example/machine" "$work/alone"
reports=$work/reports
expect_status 1 "station on the line" "$tool" --simulate="$work/line" --json station \
  --recipe "$example/recipe.json" --reports "$reports" --settle 2 \
  --listen 127.0.0.1:0

python3 - "$work" "$reports" "$tool" "$example" <<'PY' || fail "reports: see above"
import glob, json, os, subprocess, sys
work, reports, tool, example = sys.argv[1:]
summary = json.load(open(os.path.join(work, "out")))
problems = []
files = sorted(glob.glob(os.path.join(reports, "*.json")))
by_serial = {}
for name in files:
    report = json.load(open(name))
    by_serial[report["serial"]] = report
if len(by_serial) != 16 or len(files) != 16:
    problems.append("%d reports for %d serials, expected 16" % (len(files), len(by_serial)))
failing = {"LINE00000006": ("scan", "ScanFlashBlock answered 0"), "LINE00000014": (None, "removed")}
recipe = json.load(open(os.path.join(example, "recipe.json")))
capacity = [s for s in recipe["steps"] if s["step"] == "tables"][0]["capacity_sectors"]
for serial, report in sorted(by_serial.items()):
    if serial in failing:
        step, reason = failing[serial]
        if report["state"] != "fail" or report["reason"] != reason or (step and report["failed_step"] != step):
            problems.append("%s: %s in %s: %s" % (serial, report["state"], report["failed_step"], report["reason"]))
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
expect_status 1 "station again" "$tool" --simulate="$work/line" --json station \
  --recipe "$example/recipe.json" --reports "$reports" --settle 2 \
  --listen 127.0.0.1:0
python3 -c 'import json,sys; s=json.load(open(sys.argv[1])); sys.exit(0 if (s["skipped"], s["failed"], s["passed"]) == (14, 2, 0) else 1)' \
  "$work/out" || fail "second run: $(cat "$work/out")"

# Sorting switched on: the default machine's drive is sorted before the
# search and still gets sound tables.
sed 's/"on": false/"on": true/' "$example/recipe.json" >"$work/sort.json"
expect_status 0 "station with sorting" "$tool" --simulate --json station --recipe "$work/sort.json" \
  --reports "$work/sorted" --settle 1
python3 - "$work/sorted" <<'PY' || fail "sorting: see above"
import glob, json, sys
(report,) = [json.load(open(name)) for name in glob.glob(sys.argv[1] + "/*.json")]
steps = [step["step"] for step in report["steps"] if step["ok"]]
if report["state"] != "pass" or steps[1:4] != ["scan", "sort", "system-blocks"] or not report["tables"]["sound"]:
    print("FAILED: sorted drive:", report["state"], steps, file=sys.stderr)
    sys.exit(1)
PY

# Sorting the component would refuse (three channels) fails its step with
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
expect_status 1 "station with sorting refused" "$tool" --simulate="$work/three" station \
  --recipe "$work/three.json" --reports "$work/three-reports" --settle 1
grep -q "^2-1.1 .*sort: the component would refuse it: sorting serves one or two channels" \
  "$work/out" || fail "refused sorting: $(grep 2-1.1 "$work/out")"

# A refused recipe names the key and sends nothing.
printf '{"flash": [], "steps": [{"step": "scan", "config": 300}]}' >"$work/bad.json"
expect_status 4 "a bad recipe" "$tool" --simulate="$work/line" station --recipe "$work/bad.json" \
  --reports "$work/none" --listen 127.0.0.1:0
grep -q "steps\[0\].config: 300 is out of range" "$work/err" || fail "bad recipe: $(cat "$work/err")"
[ ! -e "$work/none" ] || fail "a refused recipe made the reports folder"

finish tool_station_test
