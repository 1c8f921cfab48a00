#!/usr/bin/env bash
# C clients of libosprey.so, one loading it with dlopen and one linked with
# -losprey, take a drive of a simulation folder through scan, sorting and
# table build; the folder then holds the drive's state, which the osprey
# tool reads back.
# Usage: production_client_test.sh OSPREY_PROGRAM DLOPEN_CLIENT LINKED_CLIENT LIBRARY
set -u
tool=$1 dlopen_client=$2 linked_client=$3 library=$4
work=$(mktemp -d /tmp/qrt-client-XXXXXX)
trap 'rm -rf "$work"' EXIT
unset QRT_TRACE QRT_SIMULATE
export QRT_SIMULATE_CLOCK=virtual
. "$(dirname "$0")/../tools/osprey/tool_checks.sh"

# The default machine's drive cut down to CE 0 CH 0 of 512 blocks:
# factory-bad blocks 5 and 77, block 10 over the sorting's ECC limit.
"$tool" --simulate="$work/template" flash-id /dev/sg0 >/dev/null || fail "no simulation folder"
one_chip='(.. | objects | select(has("nand")) | .nand) |=
  (.geometry = {"ce_count": 1, "ch_count": 1, "blocks_per_chip": 512}
   | .factory_bad = {"0x140": "first", "0x1340": "both"}
   | .error_counts = {"0x280": "0x21"})'
jq "$one_chip" "$work/template/scenario.json" >"$work/scenario.json"

for client in dlopen linked; do
  sim=$work/$client
  mkdir "$sim" && cp "$work/scenario.json" "$sim/"
  if [ "$client" = dlopen ]; then
    run=("$dlopen_client" "$library")
  else
    run=("$linked_client")
  fi
  QRT_SIMULATE=$sim QRT_REGISTRY=:memory: \
    expect_status 0 "$client client" timeout 120 "${run[@]}"
  [ -s "$sim/state/2-1.2/flash_drive.bin" ] || fail "$client client: no drive state saved"
  expect_status 0 "$client client: tables" \
    "$tool" --simulate="$sim" tables /dev/sg0 ce=1 ch=1 blocks=512
  expect_output "$client client: tables" "Verdict: the tables are sound"
  expect_status 0 "$client client: scan" "$tool" --simulate="$sim" scan /dev/sg0 --blocks 512 --json
  jq -e '.chips[0].bad == [5, 10, 77]' "$work/out" >/dev/null ||
    fail "$client client: sorting marks: $(cat "$work/out")"
done

finish osprey_production_client
