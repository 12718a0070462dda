#!/bin/sh
# End-to-end benchmark: the examples/alice text of Debian's flite package spoken
# into WAV files by mirt-speak (the demo voice), flite -voice kal16 and
# espeak-ng, in alternating runs: seconds of audio per second of CPU (median,
# with the lowest and highest run), peak memory (maximum resident set), the CPU
# of a one-sentence run against flite's, memory in the length of the text, the
# first-sample latency of a new channel, and 8 engines in 8 threads of one
# process (mirt_speak_threads) on 8 different texts (alice rotated by eighths),
# each engine with its own lingware and all on one shared lingware instance:
# throughput against one engine, and every output equal to mirt-speak's.
# Other processes on the machine disturb the figures: the load is printed.
# Usage: bench/end_to_end.sh [build folder] [runs, at least 5]   (flite and espeak-ng installed)
set -eu
build=${1:-build}
runs=${2:-5}
speak=$build/examples/mirt-speak
threads=$build/examples/mirt_speak_threads
alice=$(dpkg -L flite 2>/dev/null | grep '/examples/alice$' | head -n 1)
[ -n "$alice" ] && [ -f "$alice" ] || { echo "flite's examples/alice not found (apt-get install flite)"; exit 1; }
command -v espeak-ng >/dev/null || { echo "espeak-ng missing (apt-get install espeak-ng)"; exit 1; }
[ -x "$speak" ] && [ -x "$threads" ] || { echo "build $build first (with the demo voice and MIRT_BENCH)"; exit 1; }
# The WAV files go to memory (tmpfs) where the machine has it: eight engines write their audio
# at several hundred MB/s together, and on a disk the kernel's write-back throttling, not the
# engines, would set the pace.
tmp=$(mktemp -d -p /dev/shm 2>/dev/null || mktemp -d)
trap 'rm -rf "$tmp"' EXIT
sentence="The weather is nice today, so we will walk to the station."

# Seconds of audio of 16-bit mono WAV files (data size and rate from each header), summed.
audio_seconds() {
    for f in "$@"; do
        printf '%s %s\n' "$(($(wc -c < "$f") - 44))" "$(od -An -tu4 -j24 -N4 "$f" | tr -d ' ')"
    done | awk '{ t += $1 / 2 / $2 } END { printf "%.2f", t }'
}

# Runs a command under /usr/bin/time; sets cpu (user + system s), wall (s) and rss (MB).
measure() {
    /usr/bin/time -f '%U %S %e %M' -o "$tmp/time" "$@" > "$tmp/out" 2>/dev/null
    set -- $(tail -n 1 "$tmp/time")
    cpu=$(awk -v u="$1" -v s="$2" 'BEGIN { printf "%.3f", u + s }')
    wall=$3
    rss=$(awk -v k="$4" 'BEGIN { printf "%.1f", k / 1024 }')
}

# CPU milliseconds of a command (all its threads), precise to well below the 10 ms of
# /usr/bin/time: perf stat's task clock when perf can count, else user + system time.
cpu_ms() {
    if perf stat -x, -e task-clock -o "$tmp/stat" "$@" > /dev/null 2>&1 && grep -q task-clock "$tmp/stat"; then
        grep task-clock "$tmp/stat" | cut -d, -f1
    else
        measure "$@"
        awk -v c="$cpu" 'BEGIN { print c * 1000 }'
    fi
}

# Median, lowest and highest of the numbers in file $1, as "median (low .. high)".
spread() {
    sort -g "$1" | awk -v f="${2:-%.2f}" '{ v[NR] = $1 } END {
        m = NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2
        printf f " (" f " .. " f ")", m, v[1], v[NR] }'
}
median() { sort -g "$1" | awk '{ v[NR] = $1 } END { print NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

echo "machine: $(nproc) cores; load before: $(uptime | sed 's/.*load average: //')"
echo "files in: $tmp ($(df --output=fstype "$tmp" | tail -n 1 | tr -d ' '))"
echo "text: $alice ($(wc -w < "$alice") words); $runs alternating runs of each"

# --- alice, alternating runs of the three engines ---
for r in $(seq "$runs"); do
    measure "$speak" -o "$tmp/mirt.wav" -f "$alice"
    echo "$(ratio "$(audio_seconds "$tmp/mirt.wav")" "$cpu")" >> "$tmp/mirt.rt"; echo "$rss" >> "$tmp/mirt.rss"
    measure flite -voice kal16 -f "$alice" -o "$tmp/flite.wav"
    echo "$(ratio "$(audio_seconds "$tmp/flite.wav")" "$cpu")" >> "$tmp/flite.rt"; echo "$rss" >> "$tmp/flite.rss"
    measure espeak-ng -f "$alice" -w "$tmp/espeak.wav"
    echo "$(ratio "$(audio_seconds "$tmp/espeak.wav")" "$cpu")" >> "$tmp/espeak.rt"; echo "$rss" >> "$tmp/espeak.rss"
done
for e in mirt flite espeak; do
    printf '%-20s %7s s audio   %s x real time per cpu s   %s MB peak\n' "$e" \
        "$(audio_seconds "$tmp/$e.wav")" "$(spread "$tmp/$e.rt")" "$(median "$tmp/$e.rss")"
done
m=$(median "$tmp/mirt.rt")
echo "mirt-speak against flite kal16: $(ratio "$m" "$(median "$tmp/flite.rt")") x, against espeak-ng: $(ratio "$m" "$(median "$tmp/espeak.rt")") x (medians)"

# --- one sentence, process start to exit ---
for r in $(seq "$runs"); do
    cpu_ms "$speak" -o "$tmp/one.wav" "$sentence" >> "$tmp/one.mirt"
    cpu_ms flite -voice kal16 -t "$sentence" -o "$tmp/one-flite.wav" >> "$tmp/one.flite"
done
echo "one sentence ($(audio_seconds "$tmp/one.wav") s of audio), cpu ms from process start to exit:" \
    "mirt-speak $(spread "$tmp/one.mirt" %.1f), flite kal16 $(spread "$tmp/one.flite" %.1f)"

# --- memory in the length of the text: a tenth of the text against the whole ---
lines=$(wc -l < "$alice")
head -n $((lines / 10)) "$alice" > "$tmp/tenth"
measure "$speak" -o "$tmp/tenth.wav" -f "$tmp/tenth"
echo "mirt-speak peak memory: $rss MB for a tenth of the text, $(median "$tmp/mirt.rss") MB for all"

# --- first-sample latency: a new channel (cold start included) fed one sentence ---
lingware=$(cd "$build/voice" && pwd)/
"$threads" -l "$lingware" 21 "$sentence" > "$tmp/latency"
grep '^first-sample latency' "$tmp/latency" | tr ' ' '\n' | grep -E '^[0-9.]+$' > "$tmp/lat.all"
head -n 1 "$tmp/lat.all" > "$tmp/lat.first"
tail -n +2 "$tmp/lat.all" > "$tmp/lat.rest"
echo "first-sample latency: $(cat "$tmp/lat.first") ms for the engine's first channel, then $(spread "$tmp/lat.rest" %.3f) ms"

# --- 8 engines in 8 threads on 8 different texts ---
for k in 0 1 2 3 4 5 6 7; do
    skip=$((lines * k / 8))
    { tail -n +$((skip + 1)) "$alice"; head -n "$skip" "$alice"; } > "$tmp/text$k"
    "$speak" -o "$tmp/alone$k.wav" -f "$tmp/text$k" >/dev/null 2>&1
done
same=yes
for mode in own shared; do
    flag=; [ "$mode" = shared ] && flag=-s
    for r in $(seq "$runs"); do
        measure "$threads" $flag "$lingware" "$tmp/one" "$tmp/text0"
        w1=$(sed -n 's/^wall //p' "$tmp/out"); a1=$(audio_seconds "$tmp/one0.wav"); echo "$rss" >> "$tmp/$mode.rss1"
        c1=$cpu
        measure "$threads" $flag "$lingware" "$tmp/eight" "$tmp/text0" "$tmp/text1" "$tmp/text2" "$tmp/text3" \
            "$tmp/text4" "$tmp/text5" "$tmp/text6" "$tmp/text7"
        w8=$(sed -n 's/^wall //p' "$tmp/out"); echo "$rss" >> "$tmp/$mode.rss8"
        a8=$(audio_seconds "$tmp"/eight?.wav)
        awk -v a1="$a1" -v w1="$w1" -v a8="$a8" -v w8="$w8" 'BEGIN { printf "%.2f\n", (a8 / w8) / (a1 / w1) }' \
            >> "$tmp/$mode.scale"
        # Audio per CPU second against one engine's: below 1 when threads slow each other
        # (locks, shared caches), whatever the free cores of the machine.
        awk -v a1="$a1" -v c1="$c1" -v a8="$a8" -v c8="$cpu" 'BEGIN { printf "%.2f\n", (a8 / c8) / (a1 / c1) }' \
            >> "$tmp/$mode.eff"
        for k in 0 1 2 3 4 5 6 7; do cmp -s "$tmp/alone$k.wav" "$tmp/eight$k.wav" || same=no; done
        cmp -s "$tmp/alone0.wav" "$tmp/one0.wav" || same=no
    done
    echo "8 engines, 8 threads, $mode lingware: $(spread "$tmp/$mode.scale") x the throughput of one engine (audio s per wall s);" \
        "peak memory $(median "$tmp/$mode.rss8") MB (one engine $(median "$tmp/$mode.rss1") MB);" \
        "audio per cpu s $(spread "$tmp/$mode.eff") x one engine's"
done
echo "every thread's output byte-identical to mirt-speak on its text: $same"
echo "load after: $(uptime | sed 's/.*load average: //')"
[ "$same" = yes ]
