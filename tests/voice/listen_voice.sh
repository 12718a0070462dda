#!/bin/sh
# The demo voice speaks intelligibly: every sentence goes through mirt-speak
# into a WAV file and pocketsphinx (US English model) writes down what it
# hears. "hello world" must come back exactly; the word error rate over all
# sentences is printed, beside flite's kal16 voice on the same sentences
# where flite is installed. Skipped (77) without pocketsphinx or its model.
# Usage: listen_voice.sh MIRT_SPEAK
set -eu
speak=$1
model=/usr/share/pocketsphinx/model/en-us
command -v pocketsphinx_continuous >/dev/null 2>&1 && [ -d "$model" ] || { echo "pocketsphinx missing: skipped"; exit 77; }
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

sentences="Hello world.
The weather is nice today.
Please call me tomorrow.
I would like a cup of coffee.
Where is the station?
Thank you very much."

# Lower-case words without punctuation.
words() { printf '%s\n' "$1" | tr 'A-Z' 'a-z' | tr -c "a-z'\n" ' ' | tr -s ' ' | sed 's/^ //; s/ $//'; }

# Word edit distance between two word lists.
distance() {
    awk -v a="$1" -v b="$2" 'BEGIN {
        n = split(a, x, " "); m = split(b, y, " ");
        for (j = 0; j <= m; j++) d[0, j] = j;
        for (i = 1; i <= n; i++) {
            d[i, 0] = i;
            for (j = 1; j <= m; j++) {
                c = d[i - 1, j - 1] + (x[i] != y[j]);
                if (d[i - 1, j] + 1 < c) c = d[i - 1, j] + 1;
                if (d[i, j - 1] + 1 < c) c = d[i, j - 1] + 1;
                d[i, j] = c;
            }
        }
        print d[n, m];
    }'
}

hear() { pocketsphinx_continuous -infile "$1" -logfn /dev/null 2>/dev/null | tr -s ' \n' ' ' | sed 's/^ //; s/ $//'; }

# Speaks every sentence with "$@" TEXT WAV and prints the word error rate in percent.
wer() {
    errors=0; total=0
    printf '%s\n' "$sentences" > "$tmp/sentences"
    while IFS= read -r s; do
        "$@" "$s" "$tmp/s.wav" || { echo "cannot speak: $s" >&2; return 1; }
        said=$(words "$s")
        heard=$(hear "$tmp/s.wav")
        echo "  $said => $heard" >&2
        errors=$((errors + $(distance "$said" "$heard")))
        total=$((total + $(echo "$said" | wc -w)))
    done < "$tmp/sentences"
    awk -v e="$errors" -v t="$total" 'BEGIN { printf "%.1f\n", 100 * e / t }'
}

mirt() { "$speak" -o "$2" "$1" >/dev/null 2>&1; }
flite16() { flite -voice kal16 -t "$1" -o "$2" >/dev/null 2>&1; }

echo "mirt-speak:"
mirt_wer=$(wer mirt)
line="word error rate: mirt-speak $mirt_wer %"
if command -v flite >/dev/null 2>&1; then
    echo "flite kal16:"
    line="$line, flite kal16 $(wer flite16) %"
fi
echo "$line"

mirt "Hello world." "$tmp/hello.wav"
heard=$(hear "$tmp/hello.wav")
echo "hello world => $heard"
[ "$heard" = "hello world" ]
