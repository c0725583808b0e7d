#!/usr/bin/env bash
# Times infobatch-cli over a folder of small real PDFs (copies of those Debian's documentation
# packages install under /usr/share/doc) with one and with two files at once, and exiftool on
# the same files for scale. Each round starts from a fresh copy of the folder; the median of
# the rounds is printed with the peak memory.
#
#   bench/batch_jobs.sh [path/to/infobatch-cli] [files] [rounds]
set -euo pipefail

cli=${1:-build/release/cli/infobatch-cli}
count=${2:-1000}
rounds=${3:-3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t sources < <(find /usr/share/doc -name '*.pdf' -size -300k 2>/dev/null | sort)
if ((${#sources[@]} == 0)); then
    echo "no PDFs under /usr/share/doc; install a documentation package that ships some" >&2
    exit 1
fi
mkdir -p "$work/master"
for ((i = 0; i < count; ++i)); do
    cp "${sources[i % ${#sources[@]}]}" "$work/master/$i.pdf"
done
size=$(du -sh "$work/master" | cut -f1)
echo "$count files ($size) made from ${#sources[@]} small PDFs; $rounds rounds each, median"

# Runs "$@" on a fresh copy of the folder in each round; prints the median seconds and peak KiB.
measure() {
    local label=$1
    shift
    local times=() peaks=()
    for ((r = 0; r < rounds; ++r)); do
        rm -rf "$work/run"
        cp -r "$work/master" "$work/run"
        sync
        /usr/bin/time -o "$work/time" -f '%e %M' "$@" "$work/run" >/dev/null 2>&1 || true
        read -r seconds peak <"$work/time"
        times+=("$seconds")
        peaks+=("$peak")
    done
    local median
    median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n "$(((rounds + 1) / 2))p")
    local peak
    peak=$(printf '%s\n' "${peaks[@]}" | sort -n | tail -n 1)
    printf '%-28s %8.2f s   peak %6d MiB\n' "$label" "$median" $((peak / 1024))
}

measure "infobatch-cli -j 1" "$cli" -q -j 1 -t "Batch title" -a "Batch author"
measure "infobatch-cli -j 2" "$cli" -q -j 2 -t "Batch title" -a "Batch author"
if command -v exiftool >/dev/null; then
    measure "exiftool -overwrite_original" exiftool -q -q -overwrite_original -r \
        -Title="Batch title" -Author="Batch author"
fi
