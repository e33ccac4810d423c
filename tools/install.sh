#!/usr/bin/env bash
# Builds the VST 2.4, VST3 and LV2 plug-ins and installs them with their
# resources, and the factory library into the library folder.
#
#   bash tools/install.sh                  # for this user: ~/.vst, ~/.vst3, ~/.lv2
#   bash tools/install.sh --prefix /usr/local   # for every user: <prefix>/lib/{vst,vst3,lv2}
#   bash tools/install.sh --no-build       # install what the build folder holds
#
# Each plug-in carries a copy of the factory library in its resources
# ("Factory Library"), which it offers when it finds no library. A per-user
# install also copies it into the default library folder
# ($XDG_DATA_HOME/Corvane/Zelko Nuvo/Library): only files that are not
# there yet are copied, so nothing a user made or changed is overwritten.
# What was installed is listed in install-manifest.txt beside the library,
# for tools/uninstall.sh.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
build="${VEK_BUILD_DIR:-$here/build}"
prefix=""
do_build=1
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="${2:?--prefix needs a folder}"; shift 2 ;;
    --prefix=*) prefix="${1#--prefix=}"; shift ;;
    --no-build) do_build=0; shift ;;
    --build-dir) build="${2:?--build-dir needs a folder}"; shift 2 ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) echo "install.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

if [ "$do_build" = 1 ]; then
  bash "$here/tools/setup.sh"
  VEK_BUILD_DIR="$build" bash "$here/tools/build.sh" vek_plugin_VST vek_plugin_VST3 vek_plugin_LV2 vek_factory_library
fi

artefacts="$build/plugin/vek_plugin_artefacts/Release"
vst_so="$artefacts/VST/VekVst.so"
vst3_bundle="$artefacts/VST3/Zelko Nuvo.vst3"
lv2_bundle="$artefacts/LV2/Zelko Nuvo.lv2"
factory="$build/factory-library"
for need in "$vst_so" "$vst3_bundle" "$lv2_bundle" "$factory/prefered_preset_0.prefs" "$build/resources"; do
  [ -e "$need" ] || { echo "install.sh: $need is missing; build first (without --no-build)" >&2; exit 1; }
done

if [ -n "$prefix" ]; then
  vst_dir="$prefix/lib/vst"; vst3_dir="$prefix/lib/vst3"; lv2_dir="$prefix/lib/lv2"
  state_dir="$prefix/share/zelko-nuvo"
  library=""
else
  : "${HOME:?install.sh: HOME is not set}"
  vst_dir="$HOME/.vst"; vst3_dir="$HOME/.vst3"; lv2_dir="$HOME/.lv2"
  data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
  case "$data_home" in /*) ;; *) data_home="$HOME/.local/share" ;; esac
  state_dir="$data_home/Corvane/Zelko Nuvo"
  library="$state_dir/Library"
fi
manifest="$state_dir/install-manifest.txt"
mkdir -p "$state_dir"
new_manifest="$(mktemp "$state_dir/.install-manifest.XXXXXX")"
trap 'rm -f "$new_manifest"' EXIT

# A plug-in folder of ours is replaced whole (an older version of the same
# plug-in); a folder of that name that is not ours is left alone.
ours_marker=".zelko-nuvo-install"
replace_folder() { # <source> <target>
  local source="$1" target="$2"
  if [ -e "$target" ] && [ ! -e "$target/$ours_marker" ]; then
    echo "install.sh: $target exists and was not installed by this script; left alone" >&2
    return 1
  fi
  local staging
  staging="$(mktemp -d "$(dirname "$target")/.zelko-nuvo.XXXXXX")"
  cp -R "$source/." "$staging/"
  touch "$staging/$ours_marker"
  rm -rf "$target"
  mv "$staging" "$target"
  echo "plugin $target" >> "$new_manifest"
}

mkdir -p "$vst_dir" "$vst3_dir" "$lv2_dir"
status=0

# VST 2.4: one folder for the library and its resources, so the generic
# name "Resources" never lands in the shared plug-in folder itself.
vst_stage="$(mktemp -d)"
cp "$vst_so" "$vst_stage/"
cp -R "$build/resources" "$vst_stage/Resources"
cp -R "$factory" "$vst_stage/Resources/Factory Library"
replace_folder "$vst_stage" "$vst_dir/Zelko Nuvo" || status=1
rm -rf "$vst_stage"

# The bundles carry their resources already (Contents/Resources in the VST3
# bundle, Resources in the LV2 bundle); the factory library joins them.
for pair in "vst3|$vst3_bundle|$vst3_dir/Zelko Nuvo.vst3|Contents/Resources" \
            "lv2|$lv2_bundle|$lv2_dir/Zelko Nuvo.lv2|Resources"; do
  IFS='|' read -r _ source target resources <<< "$pair"
  stage="$(mktemp -d)"
  cp -R "$source/." "$stage/"
  mkdir -p "$stage/$resources"
  [ -d "$stage/$resources/Audio" ] || cp -R "$build/resources/." "$stage/$resources/"
  rm -rf "$stage/$resources/Factory Library"
  cp -R "$factory" "$stage/$resources/Factory Library"
  replace_folder "$stage" "$target" || status=1
  rm -rf "$stage"
done

# The factory library into the user's library folder, file by file, never
# over a file that is there already.
copied=0; kept=0
if [ -n "$library" ]; then
  mkdir -p "$library"
  ours=()
  while IFS= read -r -d '' file; do
    relative="${file#"$factory"/}"
    target="$library/$relative"
    if [ -e "$target" ]; then
      # The same bytes are ours from an earlier install, still ours to remove.
      if cmp -s "$file" "$target"; then ours+=("$relative"); else kept=$((kept + 1)); fi
      continue
    fi
    mkdir -p "$(dirname "$target")"
    cp "$file" "$target"
    ours+=("$relative")
    copied=$((copied + 1))
  done < <(find "$factory" -type f -print0 | sort -z)
  if [ "${#ours[@]}" -gt 0 ]; then
    (cd "$factory" && sha256sum -- "${ours[@]}") | while read -r sum relative; do
      printf 'library %s %s\n' "$sum" "$relative"
    done >> "$new_manifest"
  fi
  echo "library $library" >> "$new_manifest"
fi

mv "$new_manifest" "$manifest"
trap - EXIT
echo "Installed:"
echo "  VST 2.4  $vst_dir/Zelko Nuvo/VekVst.so"
echo "  VST3     $vst3_dir/Zelko Nuvo.vst3"
echo "  LV2      $lv2_dir/Zelko Nuvo.lv2"
if [ -n "$library" ]; then
  echo "  factory library in $library ($copied files copied, $kept of the user's own kept)"
fi
echo "  uninstall with: bash tools/uninstall.sh${prefix:+ --prefix $prefix}"
exit "$status"
