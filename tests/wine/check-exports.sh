#!/usr/bin/env bash
# check-exports.sh OBJDUMP DLL NAME...: the DLL's export table holds exactly
# the given names.
# check-exports.sh OBJDUMP DLL --list FILE: the same for the names of a list
# of ZVO_EXPORT("plain", "decorated", "signature") lines ("" for no name).
set -eu
objdump=$1 dll=$2
shift 2
if [ "${1:-}" = "--list" ]; then
  expected=$(sed -n 's/^ZVO_EXPORT("\([^"]*\)", "\([^"]*\)".*/\1\n\2/p' "$2" | sed '/^$/d' | sort)
else
  expected=$(printf '%s\n' "$@" | sort)
fi
actual=$("$objdump" -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/{f=1;next} f&&/^[ \t]*\[/{print $NF;next} f&&NF==0{f=0}' | sort)
if [ "$actual" != "$expected" ]; then
  echo "exports of $dll differ"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "exports of $(basename "$dll"): $(echo "$actual" | wc -l) names: $(echo $actual)"
