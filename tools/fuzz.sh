#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang into ./build-fuzz (only
# they and the libraries they need) and runs each on its seed corpus.
#   bash tools/fuzz.sh                 a short run of every target (CI)
#   VEK_FUZZ_SECONDS=600 bash tools/fuzz.sh      long runs
#   bash tools/fuzz.sh fuzz_xml_files  one target
# VEK_JOBS: build jobs and targets run at once (default 3); VEK_FUZZ_TIMEOUT:
# seconds one input may take before it counts as a hang (default 10). Long runs keep
# what they find in build-fuzz/corpus/<target>; crashes land in build-fuzz/crashes.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VEK_FUZZ_BUILD_DIR:-$here/build-fuzz}"
jobs="${VEK_JOBS:-3}"
seconds="${VEK_FUZZ_SECONDS:-5}"
timeout="${VEK_FUZZ_TIMEOUT:-10}" # seconds one input may take (a loaded machine needs more)
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$here")}"

# VEK_FUZZ_BUILD=0 runs what the folder holds (several runs at once share one build).
if [ "${VEK_FUZZ_BUILD:-1}" != 0 ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DVEK_BUILD_TESTS=OFF -DVEK_BUILD_BENCH=OFF -DVEK_BUILD_FUZZ=ON >/dev/null
  ninja -C "$build" -j "$jobs" vek_fuzz_targets
fi

if [ "$#" -gt 0 ]; then targets=("$@"); else
  targets=(); for f in "$here"/fuzz/fuzz_*.cpp; do targets+=("$(basename "$f" .cpp)"); done
fi

mkdir -p "$build/crashes"
run_one() {
  local t="$1" seeds="$here/fuzz/corpus/${1#fuzz_}" work="$build/corpus/$1"
  mkdir -p "$work" "$seeds"
  # Regression cases first: every seed must pass as it is.
  "$build/fuzz/$t" -runs=0 "$seeds" >"$build/$t.log" 2>&1 || { echo "$t: a seed fails"; cat "$build/$t.log"; return 1; }
  # Leaks are not checked (-detect_leaks=0 too: libFuzzer would otherwise
  # run every input that keeps memory, as the targets' one-time set-up does,
  # a second time to look for a leak it cannot report).
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1" \
    "$build/fuzz/$t" -detect_leaks=0 -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 -max_len=65536 \
      -artifact_prefix="$build/crashes/$t-" -print_final_stats=1 "$work" "$seeds" >>"$build/$t.log" 2>&1 \
    || { echo "$t: FAILED"; tail -60 "$build/$t.log"; return 1; }
  # libFuzzer's last status line: coverage (edges), features and corpus size.
  local runs last
  runs="$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$build/$t.log" | grep -o '[0-9]*$')"
  last="$(grep -E '^#[0-9]+' "$build/$t.log" | tail -n 1)"
  echo "$t: $runs runs in ${seconds}s, cov $(sed -n 's/.* cov: \([0-9]*\).*/\1/p' <<<"$last")," \
    "ft $(sed -n 's/.* ft: \([0-9]*\).*/\1/p' <<<"$last"), corpus $(sed -n 's/.* corp: \([0-9]*\/[0-9A-Za-z]*\).*/\1/p' <<<"$last")," \
    "$(sed -n 's/.* exec\/s: \([0-9]*\).*/\1/p' <<<"$last") exec/s, no finding"
}

status=0
pids=()
names=()
for t in "${targets[@]}"; do
  run_one "$t" & pids+=($!); names+=("$t")
  if [ "${#pids[@]}" -ge "$jobs" ]; then
    wait "${pids[0]}" || status=1
    pids=("${pids[@]:1}"); names=("${names[@]:1}")
  fi
done
for p in "${pids[@]}"; do wait "$p" || status=1; done
exit $status
