#!/bin/sh
# Usage: check_exports.sh LIBRARY SYMBOL...
# Passes when the library's dynamic table defines exactly the given symbols.
lib="$1"; shift
want=$(printf '%s\n' "$@" | sort)
have=$(nm -D --defined-only "$lib" | awk '{print $3}' | sort)
if [ "$want" != "$have" ]; then
  echo "exported by $lib:"; echo "$have" | head -20
  echo "($(echo "$have" | wc -l) symbols; wanted: $*)"
  exit 1
fi
