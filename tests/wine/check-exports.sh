#!/usr/bin/env bash
# check-exports.sh OBJDUMP DLL NAME...: the DLL's export table holds exactly
# the given names.
set -eu
objdump=$1 dll=$2
shift 2
actual=$("$objdump" -p "$dll" | awk '/\[Ordinal\/Name Pointer\] Table/{f=1;next} f&&/^[ \t]*\[/{print $NF;next} f&&NF==0{f=0}' | sort)
expected=$(printf '%s\n' "$@" | sort)
if [ "$actual" != "$expected" ]; then
  echo "exports of $dll differ"
  diff <(echo "$expected") <(echo "$actual") || true
  exit 1
fi
echo "exports of $(basename "$dll"): $(echo $actual)"
