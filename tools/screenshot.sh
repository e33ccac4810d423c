#!/usr/bin/env bash
# Makes the README's picture of the editor (docs/editor.png): the VST 2.4
# build opened by vekhost in an X window on a virtual display, with the
# factory library's start-up kit, its settings in a scratch folder.
#   bash tools/screenshot.sh [out.png]
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VEK_BUILD_DIR:-$here/build}"
out="${1:-$here/docs/editor.png}"
bash "$here/tools/build.sh" vekhost vek_plugin_VST vek_factory_library
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
cp -R "$build/factory-library" "$scratch/library"
mkdir -p "$(dirname "$out")"
VEK_SETTINGS_DIR="$scratch/settings" VEK_LIBRARY_DIR="$scratch/library" VEK_TEMP_DIR="$scratch/temp" \
  xvfb-run -a -s "-screen 0 1920x1200x24" \
  "$build/tools/vekhost/vekhost" --plugin "$build/plugin/vek_plugin_artefacts/Release/VST/VekVst.so" \
  --out "$scratch/render.wav" --seconds 1 --editor 3 --screenshot "$out"
echo "screenshot: $out"
