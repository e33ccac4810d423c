#!/usr/bin/env bash
# Builds and runs the whole test suite under AddressSanitizer and
# UndefinedBehaviorSanitizer, then the threaded tests under ThreadSanitizer,
# each in its own build folder. Slow: not part of CI.
#   bash tools/sanitize.sh            both
#   bash tools/sanitize.sh asan|tsan  one of them
# VEK_JOBS sets the build and test parallelism (default 3).
# VEK_SANITIZE_TESTS: a ctest regex; the ASan half then builds and runs only
# those tests. VEK_SANITIZE_JUCE=OFF leaves the JUCE modules uninstrumented
# (much shorter build; our code is still checked, JUCE's own code is not).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${VEK_JOBS:-3}"
which="${1:-all}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$here")}"

# Tests that run threads of their own (rings, dispatcher, learn maps, the
# processor's services, the VST entry with its message thread).
threaded='rings_stress|midi_learn|midi_services|kernel_services|plugin_|platform_rtas|store_tests'
unthreaded='plugin_exports_'

configure() { # dir flags
  cmake -S "$here" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEK_BUILD_BENCH=OFF -DVEK_SANITIZE=ON -DVEK_SANITIZE_JUCE="${VEK_SANITIZE_JUCE:-ON}" \
    -DCMAKE_C_FLAGS="$2" -DCMAKE_CXX_FLAGS="$2" \
    -DCMAKE_EXE_LINKER_FLAGS="$2" -DCMAKE_SHARED_LINKER_FLAGS="$2" >/dev/null
}

status=0
if [ "$which" = all ] || [ "$which" = asan ]; then
  dir="$here/build-asan"
  configure "$dir" "-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"
  selection=(); built=()
  if [ -n "${VEK_SANITIZE_TESTS:-}" ]; then
    selection=(-R "$VEK_SANITIZE_TESTS")
    # Tests that are targets of their own; the others (export checks, tool
    # runs) read the built plug-in libraries and tools.
    for t in $(ctest --test-dir "$dir" -N -R "$VEK_SANITIZE_TESTS" | sed -n 's/^ *Test *#[0-9]*: //p'); do
      ninja -C "$dir" -t query "$t" >/dev/null 2>&1 && built+=("$t")
    done
    built+=(vek_plugin_All vekhost vek_factory_library)
  fi
  ninja -C "$dir" -j "$jobs" "${built[@]}"
  # Leaks are not checked: the X, font and GL libraries keep process-lifetime blocks.
  ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1" \
  UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" \
    ctest --test-dir "$dir" -j "$jobs" "${selection[@]}" --output-on-failure --timeout 1200 || status=1
fi
if [ "$which" = all ] || [ "$which" = tsan ]; then
  dir="$here/build-tsan"
  configure "$dir" "-fsanitize=thread -fno-omit-frame-pointer"
  # Only what the threaded tests run is built (each test is its own target;
  # the export checks only read the built libraries and run under ASan).
  tests=$(ctest --test-dir "$dir" -N -R "$threaded" -E "$unthreaded" | sed -n 's/^ *Test *#[0-9]*: //p')
  # shellcheck disable=SC2086
  ninja -C "$dir" -j "$jobs" $tests
  # The libraries the suppressions name stay loaded when a test closes the
  # plug-in: ThreadSanitizer stops on a suppressed library being unloaded.
  preload=""
  for lib in libX11.so.6 libfontconfig.so.1; do
    path="$(ldconfig -p | awk -v l="$lib" '$1 == l { print $NF; exit }')"
    [ -n "$path" ] && preload="${preload:+$preload:}$path"
  done
  LD_PRELOAD="$preload" TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$here/tools/tsan.supp" \
    ctest --test-dir "$dir" -j "$jobs" -R "$threaded" -E "$unthreaded" --output-on-failure --timeout 1200 || status=1
fi
exit $status
