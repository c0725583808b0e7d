#!/usr/bin/env bash
# Rewrites copies of real PDFs (by default every one under /usr/share/doc, .pdf.gz included)
# in full and with --incremental, and checks that each completed save shows what the source
# showed in other readers: the text of its first pages (pdftotext), the picture of page 1
# (mutool draw) and the page count (qpdf). A file the program refuses must be left byte for
# byte as it was. Prints one line per problem and a summary; exits 1 when there was any.
#
#   scripts/content-check.sh [path/to/infobatch-cli] [folder] [most files]
set -uo pipefail

cli=${1:-build/default/cli/infobatch-cli}
folder=${2:-/usr/share/doc}
most=${3:-100000}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

for tool in pdftotext mutool qpdf pdfinfo; do
    command -v "$tool" >/dev/null || { echo "needs $tool" >&2; exit 2; }
done

# What readers show of a file: text of pages 1-3, picture of page 1, page count.
seen() {
    local file=$1
    {
        timeout 60 pdftotext -q -l 3 "$file" - 2>/dev/null | md5sum
        rm -f "$work/page.pgm"
        timeout 60 mutool draw -q -F pgm -r 24 -o "$work/page.pgm" "$file" 1 >/dev/null 2>&1
        md5sum <"$work/page.pgm" 2>/dev/null
        timeout 60 qpdf --show-npages "$file" 2>/dev/null
    } | tr '\n' ' '
}

files=0 complete=0 refused=0 problems=0 unreadable=0
while IFS= read -r source && ((files < most)); do
    case "$source" in
        *.gz) gzip -dc "$source" >"$work/source.pdf" 2>/dev/null || continue ;;
        *) cp "$source" "$work/source.pdf" ;;
    esac
    # Files that qpdf cannot open at all are not fair game for a comparison.
    timeout 60 qpdf --check "$work/source.pdf" >/dev/null 2>&1
    [ $? = 2 ] && { unreadable=$((unreadable + 1)); continue; }
    files=$((files + 1))
    before=$(seen "$work/source.pdf")
    for form in rewrite incremental; do
        cp "$work/source.pdf" "$work/copy.pdf"
        flags=(-q -t "Content check title")
        [ "$form" = incremental ] && flags+=(--incremental)
        timeout 120 "$cli" "${flags[@]}" "$work/copy.pdf" >"$work/out" 2>&1
        status=$?
        if [ $status != 0 ]; then
            refused=$((refused + 1))
            if ! cmp -s "$work/source.pdf" "$work/copy.pdf"; then
                echo "$source ($form): refused (exit $status) but the file changed"
                problems=$((problems + 1))
            fi
            continue
        fi
        complete=$((complete + 1))
        after=$(seen "$work/copy.pdf")
        title=$(pdfinfo "$work/copy.pdf" 2>/dev/null | sed -n 's/^Title: *//p')
        if [ "$after" != "$before" ]; then
            echo "$source ($form): readers show something else after the save"
            problems=$((problems + 1))
        elif [ "$title" != "Content check title" ]; then
            echo "$source ($form): pdfinfo reads the title '$title'"
            problems=$((problems + 1))
        fi
    done
done < <(find "$folder" \( -name '*.pdf' -o -name '*.pdf.gz' \) -type f 2>/dev/null | sort)

echo "$files files, $complete saves complete, $refused refused, $problems problems" \
    "($unreadable files qpdf cannot open were left out)"
[ $problems = 0 ]
