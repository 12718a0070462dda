#!/bin/sh
# End-to-end benchmark: the examples/alice text of Debian's flite package
# spoken into WAV files by mirt-speak (the demo voice), flite -voice kal16 and
# espeak-ng, in one run: seconds of audio per second of CPU, peak memory
# (maximum resident set), and the same for 8 texts in 8 threads of one process
# (mirt_speak_threads), whose 8 WAV files must equal the single engine's.
# Memory in the length of the text: the first tenth of alice against all of it.
# Usage: bench/end_to_end.sh [build folder]   (flite and espeak-ng installed)
set -eu
build=${1:-build}
speak=$build/examples/mirt-speak
threads=$build/examples/mirt_speak_threads
alice=$(dpkg -L flite 2>/dev/null | grep '/examples/alice$' | head -n 1)
[ -n "$alice" ] && [ -f "$alice" ] || { echo "flite's examples/alice not found (apt-get install flite)"; exit 1; }
command -v espeak-ng >/dev/null || { echo "espeak-ng missing (apt-get install espeak-ng)"; exit 1; }
[ -x "$speak" ] && [ -x "$threads" ] || { echo "build $build first (with the demo voice and MIRT_BENCH)"; exit 1; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

# Seconds of audio of a 16-bit mono WAV file (its data size and rate from the header).
audio_seconds() {
    od -An -tu4 -j24 -N4 "$1" | tr -d ' ' > "$tmp/rate"
    size=$(($(wc -c < "$1") - 44))
    awk -v s="$size" -v r="$(cat "$tmp/rate")" 'BEGIN { printf "%.2f", s / 2 / r }'
}

# Runs a command under /usr/bin/time; sets cpu (user + system s), wall (s) and rss (MB).
measure() {
    /usr/bin/time -f '%U %S %e %M' -o "$tmp/time" "$@" >/dev/null 2>&1
    set -- $(cat "$tmp/time")
    cpu=$(awk -v u="$1" -v s="$2" 'BEGIN { printf "%.2f", u + s }')
    wall=$3
    rss=$(awk -v k="$4" 'BEGIN { printf "%.1f", k / 1024 }')
}

report() {  # name, wav file(s) audio seconds total
    awk -v n="$1" -v a="$2" -v c="$cpu" -v w="$wall" -v m="$rss" \
        'BEGIN { printf "%-26s %8.1f s audio %7.2f s cpu %7.2f s wall %8.1f x real time per cpu s %8.1f MB peak\n", n, a, c, w, a / c, m }'
}

echo "text: $alice ($(wc -w < "$alice") words)"
measure "$speak" -o "$tmp/mirt.wav" -f "$alice"
report "mirt-speak" "$(audio_seconds "$tmp/mirt.wav")"
mirt_rss=$rss
measure flite -voice kal16 -f "$alice" -o "$tmp/flite.wav"
report "flite -voice kal16" "$(audio_seconds "$tmp/flite.wav")"
measure espeak-ng -f "$alice" -w "$tmp/espeak.wav"
report "espeak-ng" "$(audio_seconds "$tmp/espeak.wav")"

# Memory in the length of the text: a tenth of the text against the whole.
lines=$(wc -l < "$alice")
head -n $((lines / 10)) "$alice" > "$tmp/tenth"
measure "$speak" -o "$tmp/tenth.wav" -f "$tmp/tenth"
awk -v a="$rss" -v b="$mirt_rss" 'BEGIN { printf "mirt-speak peak memory: %.1f MB for a tenth of the text, %.1f MB for all (x%.2f)\n", a, b, b / a }'

# 8 texts in 8 threads of one process, against one engine in the same driver.
lingware=$(cd "$build/voice" && pwd)/
measure "$threads" "$lingware" 1 "$alice" "$tmp/one"
report "1 engine, 1 thread" "$(audio_seconds "$tmp/one0.wav")"
one_wall=$wall
measure "$threads" "$lingware" 8 "$alice" "$tmp/eight"
total=0
same=yes
for i in 0 1 2 3 4 5 6 7; do
    total=$(awk -v t="$total" -v a="$(audio_seconds "$tmp/eight$i.wav")" 'BEGIN { print t + a }')
    cmp -s "$tmp/one0.wav" "$tmp/eight$i.wav" || same=no
done
report "8 engines, 8 threads" "$total"
awk -v w1="$one_wall" -v w8="$wall" 'BEGIN { printf "8-thread scaling: %.2f x the throughput of one thread (wall clock)\n", 8 * w1 / w8 }'
echo "8 thread outputs byte-identical to one engine's: $same"
[ "$same" = yes ]
