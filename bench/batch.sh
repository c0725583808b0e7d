#!/usr/bin/env bash
# Times a batch of small real PDFs (the 266 smallest of those Debian's documentation packages
# install under /usr/share/doc, repeated when more files are asked for) against the
# durable floor: copying the folder with cp -r and flushing it with sync -f. The CLI runs with
# one job and with its default, exiftool on the same files for scale (it flushes nothing).
#
# Each command runs on a fresh copy of the folder, made and flushed before the clock starts;
# the commands take turns within each round, so a machine that gets slower or faster moves
# them all alike. Each figure is the median of the rounds, with its ratio to the floor and the
# largest peak resident memory seen.
#
#   bench/batch.sh [path/to/infobatch-cli] [files, 266] [rounds, 5] [folder for the files]
#
# SMALLEST=N takes the N smallest PDFs instead of 266.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=$(realpath "${1:-build/release/cli/infobatch-cli}")
count=${2:-266}
rounds=${3:-5}
folder=${4:-${TMPDIR:-/tmp}}
work=$(mktemp -d "$folder/batch-bench.XXXXXX")
trap 'rm -rf "$work"' EXIT

mapfile -t sources < <(find /usr/share/doc -name '*.pdf' -type f -printf '%s %p\n' 2>/dev/null |
    sort -n | head -n "${SMALLEST:-266}" | cut -d' ' -f2-)
if ((${#sources[@]} == 0)); then
    echo "no PDFs under /usr/share/doc; install a documentation package that ships some" >&2
    exit 1
fi
mkdir -p "$work/master"
for ((i = 0; i < count; ++i)); do
    cp "${sources[i % ${#sources[@]}]}" "$work/master/$i.pdf"
done
size=$(du -sm "$work/master" | cut -f1)
printf 'folder %s: %s\n' "$folder" "$(findmnt -n -o FSTYPE,OPTIONS --target "$folder" 2>/dev/null)"
printf '%d files (%d MB) from %d PDFs, %d cores; %d rounds, median\n' "$count" "$size" \
    "${#sources[@]}" "$(nproc)" "$rounds"

declare -A labels commands
order=(floor j1 default)
labels=([floor]="cp -r + sync -f (floor)" [j1]="infobatch-cli -j 1"
        [default]="infobatch-cli (default jobs)" [exiftool]="exiftool (no flush)")
commands=([floor]='cp -r master copy && sync -f copy'
          [j1]="'$cli' -q -j 1 -t 'Batch title' -a 'Batch author' run"
          [default]="'$cli' -q -t 'Batch title' -a 'Batch author' run"
          [exiftool]="exiftool -q -q -overwrite_original -r -Title='Batch title' -Author='Batch author' run")
command -v exiftool >/dev/null && order+=(exiftool)

source "$here/timing.sh"

declare -A times=() peaks=()
for ((r = 0; r < rounds; ++r)); do
    for name in "${order[@]}"; do
        rm -rf "$work/run" "$work/copy"
        cp -r "$work/master" "$work/run"
        sync -f "$work/run"
        read -r seconds peak < <(timed "${commands[$name]}")
        times[$name]+="$seconds "
        peaks[$name]=$(( ${peaks[$name]:-0} > peak ? ${peaks[$name]:-0} : peak ))
    done
done
base=$(printf '%s\n' ${times[floor]} | median)
printf '%-30s %9s %9s %9s\n' "command" "seconds" "x floor" "peak MiB"
for name in "${order[@]}"; do
    m=$(printf '%s\n' ${times[$name]} | median)
    printf '%-30s %9.3f %9.2f %9d\n' "${labels[$name]}" "$m" \
        "$(awk -v a="$m" -v b="$base" 'BEGIN { print a / b }')" $((peaks[$name] / 1024))
done
