#!/usr/bin/env bash
# Removes what tools/install.sh installed, as its manifest lists it:
#
#   bash tools/uninstall.sh                     # this user's install
#   bash tools/uninstall.sh --prefix /usr/local # a system-wide install
#
# The plug-in folders go whole. Of the factory library only the files that
# are still as installed go; a file the user changed, and everything the
# user added (their own projects, kits and samples), stays, and so do the
# folders that still hold any of it.
set -euo pipefail
prefix=""
while [ $# -gt 0 ]; do
  case "$1" in
    --prefix) prefix="${2:?--prefix needs a folder}"; shift 2 ;;
    --prefix=*) prefix="${1#--prefix=}"; shift ;;
    -h|--help) sed -n '2,10p' "$0"; exit 0 ;;
    *) echo "uninstall.sh: unknown option $1" >&2; exit 2 ;;
  esac
done

if [ -n "$prefix" ]; then
  state_dir="$prefix/share/zelko-nuvo"
else
  : "${HOME:?uninstall.sh: HOME is not set}"
  data_home="${XDG_DATA_HOME:-$HOME/.local/share}"
  case "$data_home" in /*) ;; *) data_home="$HOME/.local/share" ;; esac
  state_dir="$data_home/Corvane/Zelko Nuvo"
fi
manifest="$state_dir/install-manifest.txt"
[ -f "$manifest" ] || { echo "uninstall.sh: nothing installed ($manifest not found)"; exit 0; }

library="$(sed -n 's/^library \(\/.*\)$/\1/p' "$manifest" | tail -n 1)"
removed=0; kept=0
sums=(); files=()
while IFS= read -r line; do
  case "$line" in
    "plugin "*)
      target="${line#plugin }"
      if [ -e "$target/.zelko-nuvo-install" ]; then
        rm -rf "$target"
        echo "removed $target"
      fi ;;
    "library "*)
      rest="${line#library }"
      case "$rest" in /*) continue ;; esac   # the library's own line
      relative="${rest#* }"
      case "$relative" in /*|*..*) continue ;; esac
      [ -n "$library" ] && [ -f "$library/$relative" ] || continue
      sums+=("${rest%% *}"); files+=("$library/$relative") ;;
  esac
done < "$manifest"
if [ "${#files[@]}" -gt 0 ]; then
  # One checksum run for every file still there, in the manifest's order.
  mapfile -t now < <(sha256sum -- "${files[@]}" | cut -d' ' -f1)
  for i in "${!files[@]}"; do
    file="${files[$i]}"
    if [ "${now[$i]:-}" = "${sums[$i]}" ]; then
      rm -f "$file"; removed=$((removed + 1))
      # Folders left empty by it go too, up to the library itself.
      dir="$(dirname "$file")"
      while [ "$dir" != "$library" ] && [ "${dir#"$library"/}" != "$dir" ] && rmdir "$dir" 2>/dev/null; do
        dir="$(dirname "$dir")"
      done
    else
      kept=$((kept + 1))
    fi
  done
fi
if [ -n "$library" ]; then
  rmdir "$library" 2>/dev/null || true
  echo "factory library: $removed files removed, $kept changed ones kept in $library"
fi
rm -f "$manifest"
rmdir "$state_dir" 2>/dev/null || true
