#!/usr/bin/env bash
# tools/install.sh into a scratch home, then a host loading the installed
# VST 2.4 build from there with no VEK_* variable: it finds its resources
# and the factory library and plays the factory kit. Files of the user's in
# the library survive the install and the uninstall.
#   test_install.sh <source dir> <build dir>
set -euo pipefail
source_dir="$1"; build="$2"
scratch="$(mktemp -d)"
trap 'rm -rf "$scratch"' EXIT
home="$scratch/home"
library="$home/.local/share/Corvane/Zelko Nuvo/Library"
fail() { echo "FAIL: $*" >&2; exit 1; }

# What the user had before: a project of their own, and a factory project
# they changed.
mkdir -p "$library/User" "$library/Factory/Backbeat"
echo mine > "$library/User/My Kit.dat"
echo changed > "$library/Factory/Backbeat/Backbeat.dat"

clean_env=(env -i "HOME=$home" "PATH=$PATH" "TMPDIR=$scratch")
"${clean_env[@]}" bash "$source_dir/tools/install.sh" --no-build --build-dir "$build" > "$scratch/install.log" \
  || { cat "$scratch/install.log"; fail "install"; }
cat "$scratch/install.log"

vst="$home/.vst/Zelko Nuvo"
vst3="$home/.vst3/Zelko Nuvo.vst3"
lv2="$home/.lv2/Zelko Nuvo.lv2"
for f in "$vst/VekVst.so" "$vst/Resources/Audio/ClickHigh.aif" "$vst/Resources/Icons/default/BD_32x32.png" \
         "$vst/Resources/Icons/default/FX_224x125.png" "$vst/Resources/Factory Library/prefered_preset_0.prefs" \
         "$vst3/Contents/x86_64-linux/Zelko Nuvo.so" "$vst3/Contents/Resources/Audio/ClickHigh.aif" \
         "$vst3/Contents/Resources/Factory Library/prefered_preset_0.prefs" \
         "$lv2/manifest.ttl" "$lv2/dsp.ttl" "$lv2/libZelko Nuvo.so" "$lv2/Resources/Icons/default/SD_224x125.png" \
         "$library/prefered_preset_0.prefs" "$library/Factory/Init Kit/Init Kit.dat"; do
  [ -f "$f" ] || fail "not installed: $f"
done
[ "$(cat "$library/User/My Kit.dat")" = mine ] || fail "the user's project was touched"
[ "$(cat "$library/Factory/Backbeat/Backbeat.dat")" = changed ] || fail "a changed factory file was overwritten"
grep -q "of the user's own kept" "$scratch/install.log" || fail "the install does not say what it kept"

# A second install changes nothing of the library and copies nothing again.
"${clean_env[@]}" bash "$source_dir/tools/install.sh" --no-build --build-dir "$build" > "$scratch/again.log"
grep -q "(0 files copied" "$scratch/again.log" || { cat "$scratch/again.log"; fail "a second install copied files"; }

# The installed build plays, with no VEK_* variable set: the factory groove
# at the default main volume.
"${clean_env[@]}" "$build/tools/vekhost/vekhost" --plugin "$vst/VekVst.so" --out "$scratch/groove.wav" \
  --seconds 4 --channels main > "$scratch/render.log" 2> "$scratch/render.err" \
  || { cat "$scratch/render.log" "$scratch/render.err"; fail "render"; }
cat "$scratch/render.log"
if grep -qi "not found\|can not find\|cannot" "$scratch/render.err"; then
  cat "$scratch/render.err"; fail "the installed plug-in missed a file"
fi
peak="$(sed -n 's/^out 1-2: peak \(-\{0,1\}[0-9.]*\) dBFS.*/\1/p' "$scratch/render.log")"
[ -n "$peak" ] || fail "no level for the main pair"
awk -v p="$peak" 'BEGIN { exit !(p >= -6.0 && p <= -3.0) }' || fail "factory groove peaks at $peak dBFS, not -6 to -3"
[ -d "$home/.config/Corvane/Zelko Nuvo" ] || fail "settings not in the user's config folder"

# The uninstall takes the plug-ins and the unchanged factory files, and
# leaves the user's.
"${clean_env[@]}" bash "$source_dir/tools/uninstall.sh" > "$scratch/uninstall.log" \
  || { cat "$scratch/uninstall.log"; fail "uninstall"; }
cat "$scratch/uninstall.log"
for gone in "$vst" "$vst3" "$lv2" "$library/Factory/Init Kit/Init Kit.dat" "$library/prefered_preset_0.prefs"; do
  [ ! -e "$gone" ] || fail "left behind: $gone"
done
[ "$(cat "$library/User/My Kit.dat")" = mine ] || fail "the uninstall touched the user's project"
[ "$(cat "$library/Factory/Backbeat/Backbeat.dat")" = changed ] || fail "the uninstall removed a changed file"
echo "install test passed"
