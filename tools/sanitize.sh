#!/usr/bin/env bash
# Builds and runs the whole test suite under AddressSanitizer with
# UndefinedBehaviorSanitizer, then again under ThreadSanitizer, each in its
# own build folder with the JUCE modules instrumented. Slow: not part of CI.
#   bash tools/sanitize.sh                  all three
#   bash tools/sanitize.sh asan|tsan|rtsan  one of them
# rtsan: the real-time sanitizer (clang-22 and libclang-rt-22-dev). The GUI
# library does not compile with it, but its checks live in the executable:
# a small host built with it (tools/rtsan_host) drives the VST 2.4 build,
# compiled as usual, and enters the real-time context around every audio
# call. VEK_RTSAN_PLUGIN_BUILD names a build folder whose plug-in and
# factory library it uses (default: its own, build-rtsan, with symbols).
# VEK_JOBS sets the build and test parallelism (default 3).
# VEK_SANITIZE_TESTS: a ctest regex; both halves then build and run only
# those tests. VEK_SANITIZE_JUCE=OFF leaves the JUCE modules uninstrumented
# (much shorter build; our code is still checked, JUCE's own code is not;
# for ThreadSanitizer its core and events modules stay instrumented, so that
# thread ends, waits and the message queue are seen).
# The race checks of the render thread against the others (the VST 2.4
# entry linked in, the processor's own calls, the controller), with JUCE
# instrumented (about half an hour to build on two cores, once):
#   VEK_SANITIZE_TESTS='plugin_vst_entry_linked|plugin_edits_while_rendering|hardware_controller_processor' \
#     VEK_JOBS=2 bash tools/sanitize.sh tsan
# With VEK_SANITIZE_JUCE=OFF, tools/tsan_juce_uninstrumented.supp is added to
# the suppressions (JUCE's thread-exit handshake, which the sanitizer then
# cannot see).
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
jobs="${VEK_JOBS:-3}"
which="${1:-all}"
export CCACHE_BASEDIR="${CCACHE_BASEDIR:-$(dirname "$here")}"

configure() { # dir flags
  cmake -S "$here" -B "$1" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DVEK_BUILD_BENCH=OFF -DVEK_SANITIZE=ON -DVEK_SANITIZE_JUCE="${VEK_SANITIZE_JUCE:-ON}" \
    -DCMAKE_C_FLAGS="$2" -DCMAKE_CXX_FLAGS="$2" \
    -DCMAKE_EXE_LINKER_FLAGS="$2" -DCMAKE_SHARED_LINKER_FLAGS="$2" >/dev/null
}

# Builds what the selected tests need (everything without a selection) and
# runs them with the environment given after the folder.
selection=()
[ -n "${VEK_SANITIZE_TESTS:-}" ] && selection=(-R "$VEK_SANITIZE_TESTS")
build_and_run() { # dir NAME=value...
  local dir="$1" built=() t
  shift
  if [ -n "${VEK_SANITIZE_TESTS:-}" ]; then
    # Tests that are targets of their own (their dependencies, the plug-in
    # libraries some load among them, come along); the others (export
    # checks, tool runs) read the built plug-in libraries and tools.
    local others=0
    for t in $(ctest --test-dir "$dir" -N "${selection[@]}" | sed -n 's/^ *Test *#[0-9]*: //p'); do
      if ninja -C "$dir" -t query "$t" >/dev/null 2>&1; then built+=("$t"); else others=1; fi
    done
    [ "$others" = 0 ] || built+=(vek_plugin_All vekhost vek_factory_library)
    [ "${#built[@]}" -gt 0 ] || { echo "sanitize: no test matches $VEK_SANITIZE_TESTS" >&2; return 1; }
  fi
  ninja -C "$dir" -j "$jobs" "${built[@]}" || return 1
  env "$@" ctest --test-dir "$dir" -j "$jobs" "${selection[@]}" --output-on-failure --timeout 1200
}

# The real-time half: the plug-in from a build folder, the host from
# tools/rtsan_host, run at the device's pace and then back to back, in fresh
# folders with a learn file that maps the controllers and notes it plays.
rtsan_run() {
  local build="${VEK_RTSAN_PLUGIN_BUILD:-$here/build-rtsan}" cxx="${VEK_RTSAN_CXX:-clang++-22}"
  command -v "$cxx" >/dev/null || { echo "sanitize: $cxx not found (apt-get install clang-22 libclang-rt-22-dev)" >&2; return 1; }
  if [ -z "${VEK_RTSAN_PLUGIN_BUILD:-}" ]; then
    cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVEK_BUILD_BENCH=OFF >/dev/null || return 1
  fi
  ninja -C "$build" -j "$jobs" vek_plugin_VST vek_factory_library || return 1
  local plugin
  plugin="$(find "$build" -name VekVst.so -path '*VST*' | head -n 1)"
  [ -n "$plugin" ] || { echo "sanitize: no VekVst.so in $build" >&2; return 1; }
  local work="$build/rtsan"
  rm -rf "$work"
  mkdir -p "$work/settings" "$work/temp"
  "$cxx" -std=c++17 -O1 -g -fno-omit-frame-pointer -fsanitize=realtime -Wall -Wextra -Wno-function-effects \
    -I "$here/platform/vst2" "$here/tools/rtsan_host/rtsan_host.cpp" -ldl -o "$work/rtsan_host" || return 1
  # Controller 21 drives track 1's level, 22 the first master slot's
  # effect choice (the record word that holds its type and switch); notes
  # 100 and 101 select patterns 2 and 1.
  cat > "$work/settings/midi.prefs" <<'PREFS'
<?xml version="1.0" encoding="UTF-8"?>
<CorvaneMidiMapping channel="0">
  <CC cc_number="21" param_number="39"/>
  <CC cc_number="22" param_number="834"/>
  <Note note_number="100" prog_number="21"/>
  <Note note_number="101" prog_number="20"/>
</CorvaneMidiMapping>
PREFS
  # Suppressions match symbol names: the stacks must be symbolized.
  local symbolizer options="halt_on_error=1:print_stats_on_exit=1:suppressions=$here/tools/rtsan.supp"
  symbolizer="$(command -v llvm-symbolizer-22 || command -v llvm-symbolizer || true)"
  [ -n "$symbolizer" ] && options="$options:external_symbolizer_path=$symbolizer"
  local pace
  for pace in "" --fast; do
    if [ -n "$pace" ]; then echo "sanitize: rtsan, calls back to back"; else echo "sanitize: rtsan, at the device's pace"; fi
    env VEK_SETTINGS_DIR="$work/settings" VEK_LIBRARY_DIR="$build/factory-library" VEK_TEMP_DIR="$work/temp" \
      RTSAN_OPTIONS="$options" \
      "$work/rtsan_host" "$plugin" $pace || return 1
  done
}

status=0
if [ "$which" = all ] || [ "$which" = rtsan ]; then
  rtsan_run || status=1
fi
if [ "$which" = all ] || [ "$which" = asan ]; then
  dir="$here/build-asan"
  configure "$dir" "-fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer"
  # Leaks are not checked: the X, font and GL libraries keep process-lifetime blocks.
  build_and_run "$dir" \
    ASAN_OPTIONS="detect_leaks=0:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1" \
    UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1" || status=1
fi
if [ "$which" = all ] || [ "$which" = tsan ]; then
  # The short build (JUCE uninstrumented) has a folder of its own, so that
  # switching between the two never rebuilds either.
  dir="$here/build-tsan"
  [ "${VEK_SANITIZE_JUCE:-ON}" = OFF ] && dir="$here/build-tsan-short"
  configure "$dir" "-fsanitize=thread -fno-omit-frame-pointer"
  # The libraries the suppressions name stay loaded when a test closes the
  # plug-in: ThreadSanitizer stops on a suppressed library being unloaded.
  preload=""
  for lib in libX11.so.6 libfontconfig.so.1 libXext.so.6 libXcursor.so.1 libXinerama.so.1 libXrender.so.1 libXrandr.so.2; do
    # awk reads the whole list: an early exit would end ldconfig with
    # SIGPIPE, which pipefail turns into the script's own exit.
    path="$(ldconfig -p | awk -v l="$lib" '$1 == l && ! found { print $NF; found = 1 }')"
    [ -n "$path" ] && preload="${preload:+$preload:}$path"
  done
  # JUCE's own thread ends are seen only when its modules are instrumented;
  # otherwise its thread-exit handshake is suppressed as well (and only it).
  supp="$here/tools/tsan.supp"
  if [ "${VEK_SANITIZE_JUCE:-ON}" = OFF ]; then
    mkdir -p "$dir"
    cat "$here/tools/tsan.supp" "$here/tools/tsan_juce_uninstrumented.supp" > "$dir/tsan.supp"
    supp="$dir/tsan.supp"
  fi
  build_and_run "$dir" LD_PRELOAD="$preload" \
    TSAN_OPTIONS="halt_on_error=1:second_deadlock_stack=1:suppressions=$supp" || status=1
fi
exit $status
