#!/bin/sh
# mirt-speak with the demo voice of the build tree (../voice/ beside the
# program): text files in other encodings and standard input speak as the same
# text, and a sound file that cannot be written fails the program with the
# reason. Skipped (77) when the voice was not built.
# Usage: speak_demo_test.sh MIRT_SPEAK
set -eu
speak=$1
[ -f "$(dirname "$speak")/../voice/mirtconfig.txt" ] || { echo "demo voice missing: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"

printf 'Hello world.\nGood bye.\n' > utf8.txt
printf '\377\376H\000e\000l\000l\000o\000 \000w\000o\000r\000l\000d\000.\000\n\000G\000o\000o\000d\000 \000b\000y\000e\000.\000\n\000' > utf16.txt
"$speak" -o utf8.wav -f utf8.txt >/dev/null 2>&1
"$speak" -o utf16.wav -f utf16.txt >/dev/null 2>&1
"$speak" -o stdin.wav -f - < utf8.txt >/dev/null 2>&1
[ "$(wc -c < utf8.wav)" -gt 20000 ] || { echo "utf8.wav holds no speech"; exit 1; }
cmp -s utf8.wav utf16.wav || { echo "a UTF-16 file is not spoken as its text"; exit 1; }
cmp -s utf8.wav stdin.wav || { echo "standard input is not spoken as the file"; exit 1; }

set +e
"$speak" -o /dev/full "Hello world. This sentence is written into a full device." >/dev/null 2>err.txt
rc=$?
set -e
[ "$rc" -ne 0 ] || { echo "-o /dev/full exited 0"; exit 1; }
grep -q "output sound file '/dev/full' could not be written: No space left on device" err.txt ||
  { echo "no message:"; cat err.txt; exit 1; }
echo "mirt-speak with the demo voice: ok"
