#!/usr/bin/env bash
# Set up, build, and run every test.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/tools/setup.sh"
# The include floors first: a wrong include fails in a second, before the build.
python3 "$here/tools/check_floors.py"
python3 "$here/tools/check_parameter_ids.py" "$here"
python3 "$here/tools/check_subscriptions.py" "$here"
python3 "$here/tools/check_gui_contracts.py" "$here"
python3 "$here/tools/check_layouts.py"
python3 "$here/tools/check_colours.py" "$here"
bash "$here/tools/build.sh"
build="${VEK_BUILD_DIR:-$here/build}"
jobs="$(nproc 2>/dev/null || echo 2)"
# A failed test runs once more: the offline-export comparison with a live
# render has been seen to fail once on an overloaded machine (an empty
# export), and a shared CI machine must not turn that into a red run. A
# second failure fails the run; the first shows in the output.
ctest --test-dir "$build" --output-on-failure -j "$jobs" --repeat until-pass:2
# A few seconds of every fuzz target on its seed corpus (regression cases
# included), from a clang build folder of its own. VEK_SKIP_FUZZ=1 leaves it out.
# CI has 45 minutes on a machine that may have only 2 cores, and the fuzz
# build is a second (clang) build of the libraries: when the build and the
# tests have already taken VEK_FUZZ_AFTER_MINUTES (default 30), the fuzz run
# is left out and the output says so.
elapsed_minutes=$(( SECONDS / 60 ))
if [ "${VEK_SKIP_FUZZ:-0}" != 1 ] && [ "$elapsed_minutes" -ge "${VEK_FUZZ_AFTER_MINUTES:-30}" ]; then
  echo "fuzz: left out, the build and tests took ${elapsed_minutes} minutes (VEK_FUZZ_AFTER_MINUTES=${VEK_FUZZ_AFTER_MINUTES:-30})"
elif [ "${VEK_SKIP_FUZZ:-0}" != 1 ]; then
  VEK_JOBS="$jobs" bash "$here/tools/fuzz.sh"
fi
