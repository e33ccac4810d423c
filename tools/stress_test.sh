#!/usr/bin/env bash
# Runs the tests on an oversubscribed machine: beside them stress-ng keeps
# three CPU workers per core busy, on the same cores. The suite must pass so.
#
#   bash tools/stress_test.sh [-c CORES] [-n RUNS] [--full] [CTEST ARGS...]
#
#   -c CORES  a taskset core list (0,1 or 0-3): the tests and the load run
#             on those cores only; default every core this shell may use.
#   -n RUNS   runs in a row (default 1); the script fails if any run fails
#             and says how many passed.
#   -t SECS   the load's own limit per run (default 3600): stress-ng ends
#             by itself then, even when this script is killed outright; a
#             run that outlasts it finishes without load and counts as
#             failed.
#   --full    each run is tools/test.sh whole (setup, floor check, build,
#             tests, fuzz). Without it each run is the test phase of
#             tools/test.sh (the same ctest command) on the build folder
#             already there (VEK_BUILD_DIR, default build/).
#   CTEST ARGS  in place of tools/test.sh's own ctest options, for a part of
#             the suite: -R 'gui_toolkit_.*_window' --repeat until-fail:5
#
# stress-ng comes from Debian (tools/setup.sh installs it).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VEK_BUILD_DIR:-$here/build}"

cores=""
runs=1
limit=3600
full=0
while [ $# -gt 0 ]; do
  case "$1" in
    -c) cores="$2"; shift 2 ;;
    -n) runs="$2"; shift 2 ;;
    -t) limit="$2"; shift 2 ;;
    --full) full=1; shift ;;
    --) shift; break ;;
    *) break ;;
  esac
done
ctest_args=("$@")

command -v stress-ng >/dev/null || { echo "stress_test: stress-ng is missing (bash tools/setup.sh installs it)" >&2; exit 1; }

# Everything below runs on the chosen cores; nproc then counts only those.
pin=()
[ -n "$cores" ] && pin=(taskset -c "$cores")
count="$("${pin[@]}" nproc)"
workers=$(( 3 * count ))

load_pid=""
stop_load() {
  if [ -n "$load_pid" ]; then
    kill -TERM "$load_pid" 2>/dev/null || true
    wait "$load_pid" 2>/dev/null || true
    load_pid=""
  fi
}
trap stop_load EXIT INT TERM

run_once() {
  if [ "$full" = 1 ]; then
    "${pin[@]}" bash "$here/tools/test.sh"
  elif [ "${#ctest_args[@]}" -gt 0 ]; then
    "${pin[@]}" ctest --test-dir "$build" --output-on-failure -j "$count" "${ctest_args[@]}"
  else
    # tools/test.sh's own test phase.
    "${pin[@]}" ctest --test-dir "$build" --output-on-failure -j "$count" --repeat until-pass:2
  fi
}

passed=0
for run in $(seq 1 "$runs"); do
  echo "stress_test: run $run of $runs on ${cores:-all} cores ($count), stress-ng --cpu $workers"
  "${pin[@]}" stress-ng --cpu "$workers" --timeout "$limit" --quiet &
  load_pid=$!
  started=$SECONDS
  status=0
  run_once || status=$?
  if [ $(( SECONDS - started )) -ge "$limit" ]; then
    echo "stress_test: the load ended (its $limit s limit) before the run did"
    [ "$status" = 0 ] && status=124
  fi
  stop_load
  if [ "$status" = 0 ]; then
    passed=$(( passed + 1 ))
  else
    echo "stress_test: run $run failed (exit $status)"
  fi
done
echo "stress_test: $passed of $runs runs passed"
[ "$passed" = "$runs" ]
