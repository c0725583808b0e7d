#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/deps.sh
cmake --preset release >/dev/null
cmake --build --preset release
# Without a display the window cannot open; the command-line tool does the same work.
if [[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" &&
      ( -z "${QT_QPA_PLATFORM:-}" || "${QT_QPA_PLATFORM}" == xcb* ||
        "${QT_QPA_PLATFORM}" == wayland* ) ]]; then
    files=""
    for file in "$@"; do files+=" $(printf '%q' "$file")"; done
    echo "start.sh: no display to show the window on (DISPLAY and WAYLAND_DISPLAY are not set);" \
        "the same work from a terminal: build/release/cli/infobatch-cli -a 'Author'" \
        "-t 'Title' -s 'Subject' -k 'Keywords'${files:- FILE.pdf...}" \
        "  (--show lists what the files hold now, --help every option)" >&2
    exit 1
fi
exec build/release/bin/infobatch "$@"
