#!/bin/sh
# The export check passes on the committed list and fails as soon as the
# library exports a name the list lacks, or the list names one it lacks.
set -eu
check=$1
lib=$2
list=$3
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$check" "$lib" "$list"
# One exported name missing from the list: an unlisted symbol appears.
sed '$d' "$list" >"$tmp/short"
if "$check" "$lib" "$tmp/short" >"$tmp/out"; then
  echo "an unlisted export was not reported"
  exit 1
fi
grep -q "^+$(tail -n 1 "$list")\$" "$tmp/out" || { cat "$tmp/out"; exit 1; }
# A listed name the library does not export.
cp "$list" "$tmp/long"
echo MIRT_NotExported >>"$tmp/long"
if "$check" "$lib" "$tmp/long" >"$tmp/out"; then
  echo "a missing export was not reported"
  exit 1
fi
grep -q '^-MIRT_NotExported$' "$tmp/out" || { cat "$tmp/out"; exit 1; }
echo "export list check ok"
