#!/bin/sh
# The kal corpus speaks: "hello world" in phones, synthesised from its
# diphones by the engine's signal synthesis, comes back from pocketsphinx
# exactly. Skipped (77) where pocketsphinx or its English model is missing.
# Usage: listen_test.sh KAL_SPEECH KAL_DIPHONE_FOLDER
set -eu
speech=$1
kal=$2
model=/usr/share/pocketsphinx/model/en-us
command -v pocketsphinx_continuous >/dev/null 2>&1 && [ -d "$model" ] || { echo "pocketsphinx missing: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$speech" "$kal" "$tmp/" "pau hh ax l ow w er l d pau" "$tmp/hello.wav" >/dev/null
heard=$(pocketsphinx_continuous -infile "$tmp/hello.wav" -logfn /dev/null 2>/dev/null)
echo "heard: $heard"
[ "$heard" = "hello world" ]
