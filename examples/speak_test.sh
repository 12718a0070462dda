#!/bin/sh
# Runs mirt-speak as installed (bin/ beside share/mirt/) on the test voice:
# the file output, a long text with its progress line, and the refusals.
# Usage: speak_test.sh MIRT_SPEAK LINGWARE_WRITER
set -eu
speak=$1
writer=$2
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
mkdir -p "$tmp/bin"
cp "$speak" "$tmp/bin/mirt-speak"
"$writer" "$tmp/minimal/" "$tmp/share/mirt/" >/dev/null
cd "$tmp"

./bin/mirt-speak -o hello.wav "Hello" "world." >/dev/null
[ "$(head -c 4 hello.wav)" = "RIFF" ] || { echo "hello.wav is no WAV file"; exit 1; }

i=0
while [ $i -lt 100 ]; do
  echo "This sentence is one of a hundred in a long text. It goes on."
  i=$((i + 1))
done > long.txt
./bin/mirt-speak -v anna -o long.wav -f long.txt 2>progress.txt >/dev/null
grep -q "100% (6200 of 6200 bytes)" progress.txt || { echo "no progress line:"; cat progress.txt; exit 1; }

expect_rc() {
  want=$1
  shift
  set +e
  "$@" >/dev/null 2>&1
  rc=$?
  set -e
  [ "$rc" -eq "$want" ] || { echo "$* gave $rc, not $want"; exit 1; }
}
expect_rc 2 ./bin/mirt-speak
expect_rc 2 ./bin/mirt-speak -f long.txt "and text"
expect_rc 1 ./bin/mirt-speak -f missing.txt
expect_rc 1 ./bin/mirt-speak -v nobody -o x.wav "Hello."
echo "mirt-speak: ok"
