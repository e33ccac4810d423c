#!/usr/bin/env bash
# The main job: set up, build, then render the default factory project's groove through the
# VST 2.4 plug-in's own entry point into a WAV file and print the summary.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
bash "$here/tools/setup.sh"
bash "$here/tools/build.sh" vekhost vek_plugin_VST vek_factory_library
build="${VEK_BUILD_DIR:-$here/build}"
out="${1:-$here/out/groove.wav}"
mkdir -p "$(dirname "$out")"
# The render keeps its settings in a scratch folder, never the user's own.
export VEK_SETTINGS_DIR="${VEK_SETTINGS_DIR:-$build/render-settings}"
# The library is the factory library the build wrote.
export VEK_LIBRARY_DIR="${VEK_LIBRARY_DIR:-$build/factory-library}"
"$build/tools/vekhost/vekhost" --plugin "$build/plugin/vek_plugin_artefacts/Release/VST/VekVst.so" --out "$out" --seconds 4
