# Setup shared by the tool tests that run osprey both in process and under
# simrun; sourced with the test's arguments OSPREY_PROGRAM SIMRUN_PROGRAM.
# Sets `tool`, `simrun`, a scratch folder `work` removed on exit and the
# simulation folder `sim` in it, then loads the shared checks.
tool=$1
simrun=$2
work=$(mktemp -d /tmp/qrt-osprey-XXXXXX)
trap 'rm -rf "$work"' EXIT
sim=$work/sim
unset QRT_TRACE QRT_SIMULATE
. "$(dirname "${BASH_SOURCE[0]}")/tool_checks.sh"
