#!/usr/bin/env bash
# Times rewriting the four entries of a 300 MB file (20,000 pages) against the physical limit,
# copying the file safely (cp, then fsync), on two generated files: one with a classic table,
# one with object streams and a cross-reference stream; also the job with --incremental, which
# appends the change (copying the file into the new one dominates). exiftool (which appends an
# update) and mutool clean (a full rewrite) run on the same files where they are installed.
# Then --show against pdfinfo on the same files. Last, where root can loop-mount an XFS image
# made with reflink (mkfs.xfs from xfsprogs), the job and --incremental on that file system,
# against its floor: cp --reflink=always, which shares the file's blocks instead of copying
# them, + fsync + rename over.
#
# Every command runs on a fresh copy of the file, made and flushed before the clock starts,
# so no figure includes that copy; the commands take turns within each round, so a machine
# that gets slower or faster during the run moves them all alike. Each figure is the median of
# the rounds, with the largest peak resident memory /usr/bin/time -v saw, and each time is
# given as a ratio to cp + fsync of the same file. "cp + fsync + rename over" replaces the
# source as the job and exiftool do, and so also pays for freeing the old file's blocks (on a
# file system mounted with discard, a good part of a second per gigabyte).
#
#   bench/save.sh [path/to/infobatch-cli] [rounds] [folder for the files, 2.8 GB] [earlier cli]
#
# An earlier build of infobatch-cli, given fourth, takes its turns in the same rounds, so a
# change is measured against what came before under the same conditions.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
cli=$(realpath "${1:-build/release/cli/infobatch-cli}")
rounds=${2:-3}
folder=${3:-${TMPDIR:-/tmp}}
earlier=${4:+$(realpath "$4")}
work=$(mktemp -d "$folder/save-bench.XXXXXX")
mounted=
cleanup() {
    if [[ -n $mounted ]]; then umount "$mounted" || umount -l "$mounted"; fi
    rm -rf "$work"
}
trap cleanup EXIT

# Replacing a file frees the old one's blocks, which costs far more on a file system mounted
# with "discard" (each freed range is trimmed); the "rename over" row shows what it costs here.
printf 'folder %s: %s\n' "$folder" "$(findmnt -n -o FSTYPE,OPTIONS --target "$folder" 2>/dev/null)"
python3 "$here/make_big_pdf.py" "$work/classic.pdf"
python3 "$here/make_big_pdf.py" "$work/objstm.pdf" --object-streams

declare -A labels commands
order=(cp cp-fsync cp-replace job incremental exiftool mutool)
labels=([cp]="cp" [cp-fsync]="cp + fsync" [cp-replace]="cp + fsync + rename over"
        [job]="infobatch-cli -a -t -s -k" [incremental]="infobatch-cli --incremental"
        [exiftool]="exiftool (appends)" [mutool]="mutool clean")
commands=([cp]='cp run.pdf out.pdf'
          [cp-fsync]='sh -c "cp run.pdf out.pdf && sync out.pdf"'
          [cp-replace]='sh -c "cp run.pdf out.pdf && sync out.pdf && mv out.pdf run.pdf"'
          [job]="'$cli' -q -a Author -t Title -s Subject -k Keywords run.pdf"
          [incremental]="'$cli' -q --incremental -a Author -t Title -s Subject -k Keywords run.pdf"
          [exiftool]='exiftool -q -q -overwrite_original -Author=Author -Title=Title -Subject=Subject -Keywords=Keywords run.pdf'
          [mutool]='mutool clean run.pdf out.pdf')
if [[ -n $earlier ]]; then
    order=(cp cp-fsync cp-replace job job-earlier incremental incremental-earlier exiftool mutool)
    labels+=([job-earlier]="  earlier build" [incremental-earlier]="  earlier build")
    commands+=([job-earlier]="'$earlier' -q -a Author -t Title -s Subject -k Keywords run.pdf"
               [incremental-earlier]="'$earlier' -q --incremental -a Author -t Title -s Subject -k Keywords run.pdf")
fi
command -v exiftool >/dev/null || order=("${order[@]/exiftool/}")
command -v mutool >/dev/null || order=("${order[@]/mutool/}")

source "$here/timing.sh"

# Times every command of $order on fresh copies of $work/FILE.pdf in FOLDER (copied with cp and
# the options COPY, then flushed), $rounds rounds taking turns; prints the medians and their
# ratios to the command FLOOR (column RATIO), headed TITLE.
save_rounds() {
    local file=$1 dir=$2 copy=$3 floor=$4 ratio=$5 title=$6 name r m base size seconds peak
    declare -A times=() peaks=()
    for ((r = 0; r < rounds; ++r)); do
        for name in "${order[@]}"; do
            [[ -z "$name" ]] && continue
            rm -f "$dir/run.pdf" "$dir/out.pdf"
            cp $copy "$work/$file.pdf" "$dir/run.pdf"
            sync
            read -r seconds peak < <(timed "${commands[$name]}")
            times[$name]+="$seconds "
            peaks[$name]=$(( ${peaks[$name]:-0} > peak ? ${peaks[$name]:-0} : peak ))
        done
    done
    base=$(printf '%s\n' ${times[$floor]} | median)
    size=$(stat -c %s "$work/$file.pdf")
    printf '\n%s.pdf%s, %d MB, %d rounds (median)\n' "$file" "$title" $((size / 1000000)) "$rounds"
    printf '%-28s %9s %10s %10s\n' "command" "seconds" "$ratio" "peak MiB"
    for name in "${order[@]}"; do
        [[ -z "$name" ]] && continue
        m=$(printf '%s\n' ${times[$name]} | median)
        printf '%-28s %9.3f %10.2f %10d\n' "${labels[$name]}" "$m" \
            "$(awk -v a="$m" -v b="$base" 'BEGIN { print a / b }')" $((peaks[$name] / 1024))
    done
    rm -f "$dir/run.pdf" "$dir/out.pdf"
}

for file in classic objstm; do
    save_rounds "$file" "$work" "" cp-fsync "x cp+fsync" ""
done

# Reading is quick: more rounds, the two readers taking turns within each, once the writes
# above have settled.
sync
sleep 2
reads=$((rounds * 10))
printf '\nreading only, %d rounds (median)\n' "$reads"
readers=(show)
[[ -n $earlier ]] && readers+=(earlier)
command -v pdfinfo >/dev/null && readers+=(pdfinfo)
for file in classic objstm; do
    declare -A samples=() peaks=()
    for ((r = 0; r < reads; ++r)); do
        for reader in "${readers[@]}"; do
            line="'$cli' --show $file.pdf"
            [[ $reader == pdfinfo ]] && line="pdfinfo $file.pdf"
            [[ $reader == earlier ]] && line="'$earlier' --show $file.pdf"
            read -r seconds kib < <(timed "$line")
            samples[$reader]+="$seconds "
            peaks[$reader]=$(( ${peaks[$reader]:-0} > kib ? ${peaks[$reader]:-0} : kib ))
        done
    done
    for reader in "${readers[@]}"; do
        label=${reader/show/--show}
        [[ $reader == earlier ]] && label="--show, earlier build"
        printf '%-28s %9.3f %21d\n' "$file.pdf $label" \
            "$(printf '%s\n' ${samples[$reader]} | median)" $((peaks[$reader] / 1024))
    done
    unset samples peaks
done

# On a file system that shares blocks between files, a copy can be nearly free: the floor is
# cp --reflink=always + fsync + rename over, and the job rewrites the file in a few times that
# only when it shares the unchanged objects' blocks too. Each run.pdf is a plain copy (blocks of
# its own, as a user's file has), made and flushed before the clock starts.
xfs_case() {
    [[ $EUID -eq 0 ]] || { why="not root: a loop mount needs root"; return 1; }
    command -v mkfs.xfs >/dev/null || { why="mkfs.xfs is not installed (xfsprogs)"; return 1; }
    local image=$work/xfs.img out
    out=$(truncate -s 1536M "$image" 2>&1) || { why="no image: $out"; return 1; }
    out=$(mkfs.xfs -q -m reflink=1 "$image" 2>&1) || { why="mkfs.xfs failed: $out"; return 1; }
    mkdir "$work/xfs"
    out=$(mount -o loop "$image" "$work/xfs" 2>&1) || { why="mount failed: $out"; return 1; }
    mounted=$work/xfs
}
printf '\n'
if ! xfs_case; then
    printf 'XFS reflink case skipped: %s\n' "$why"
    exit 0
fi
dir=$mounted
printf 'XFS (reflink=1) loop-mounted from an image in %s\n' "$folder"
# The two files are patched in place (every unchanged object keeps its offset); a third one,
# classic.pdf with an update that wrote every 20th image again, leaves too much behind for that
# and is written anew, its unchanged objects copied in runs to new offsets.
python3 - "$work/classic.pdf" "$work/updated.pdf" <<'PY'
import re, sys
data = open(sys.argv[1], "rb").read()
previous = int(data[data.rindex(b"startxref") + 9:].split()[0])
trailer = data[data.rindex(b"trailer"):data.rindex(b"startxref")]
entries = trailer[trailer.index(b"<<") + 2:trailer.rindex(b">>")]
out = bytearray(data)
rows = []
images = re.finditer(rb"(\d+) 0 obj\n<< /Type /XObject /Subtype /Image", data)
for i, match in enumerate(images):
    if i % 20 == 0:
        rows.append((int(match.group(1)), len(out)))
        out += data[match.start():data.index(b"endobj\n", match.start()) + 7]
xref = len(out)
out += b"xref\n"
for number, offset in rows:
    out += b"%d 1\n%010d 00000 n \n" % (number, offset)
out += b"trailer\n<<%s /Prev %d >>\nstartxref\n%d\n%%%%EOF\n" % (entries, previous, xref)
open(sys.argv[2], "wb").write(out)
PY
order=(reflink-replace job incremental)
labels+=([reflink-replace]="cp --reflink + fsync + mv")
commands+=([reflink-replace]='sh -c "cp --reflink=always run.pdf out.pdf && sync out.pdf && mv out.pdf run.pdf"')
[[ -n $earlier ]] && order=(reflink-replace job job-earlier incremental incremental-earlier)
for file in classic objstm updated; do
    save_rounds "$file" "$dir" --reflink=never reflink-replace "x floor" " on XFS"
done
