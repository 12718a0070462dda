#!/bin/sh
# Runs mirt-speak as installed (bin/ beside share/mirt/) on the test voice:
# the file output, a long text with its progress line, the messages, and
# the refusals.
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

# -h prints the usage on stdout and succeeds.
./bin/mirt-speak -h > usage.txt
grep -q "^usage: mirt-speak" usage.txt || { echo "no usage from -h"; exit 1; }

# Messages appear once, on stderr; stdout stays empty.
set +e
./bin/mirt-speak -o /no/such/dir/x.wav "Hello." >out.txt 2>err.txt
rc=$?
set -e
[ "$rc" -eq 1 ] && [ ! -s out.txt ] || { echo "a failure gave $rc or wrote on stdout:"; cat out.txt; exit 1; }
[ "$(grep -c "could not be created" err.txt)" -eq 1 ] || { echo "the message is not printed once:"; cat err.txt; exit 1; }
set +e
./bin/mirt-speak -f missing.txt >/dev/null 2>err.txt
set -e
grep -q "cannot read missing.txt: No such file or directory" err.txt || { echo "no reason:"; cat err.txt; exit 1; }

# A name without a sound-file ending gets headerless samples, and says so.
./bin/mirt-speak -o x.mp3 "Hello." >/dev/null 2>err.txt
grep -q "x.mp3 gets headerless 16-bit little-endian samples" err.txt || { echo "no note for x.mp3:"; cat err.txt; exit 1; }
[ "$(head -c 4 x.mp3)" != "RIFF" ] || { echo "x.mp3 has a header"; exit 1; }

# Without -o the speech goes to the audio device; where there is none, the message says so.
set +e
./bin/mirt-speak "Hi." >/dev/null 2>err.txt
rc=$?
set -e
[ "$rc" -eq 0 ] || grep -q "opening the audio device failed" err.txt || { echo "device failure:"; cat err.txt; exit 1; }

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
