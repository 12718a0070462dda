#!/bin/sh
# Compares the dynamic symbols a library defines with a committed list of
# exports, one name a line. Every symbol class that can be bound from outside
# counts (unique globals "u" included); any difference fails.
# Usage: check_exports.sh LIBRARY LIST
set -eu
export LC_ALL=C
lib=$1
list=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
nm -D --defined-only "$lib" | awk '$2 ~ /^[TtWwDdBbRrVviu]$/ {print $3}' | sort -u >"$tmp/actual"
grep -v '^[[:space:]]*$' "$list" | sort -u >"$tmp/expected"
status=0
bad=$(grep -v -E '^MIRT_' "$tmp/actual" || true)
if [ -n "$bad" ]; then
  echo "$lib exports symbols other than MIRT_ functions:"
  echo "$bad"
  status=1
fi
if ! diff -u "$tmp/expected" "$tmp/actual" >"$tmp/diff"; then
  echo "$lib exports differ from $list (- listed only, + exported only):"
  tail -n +3 "$tmp/diff" | grep '^[-+]'
  status=1
fi
exit $status
