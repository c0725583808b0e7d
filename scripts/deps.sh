#!/usr/bin/env bash
# Installs the Debian packages the project needs, only those that are missing. The window's
# Chinese texts need a font with Chinese characters (fonts-noto-cjk) and Qt's own translations
# for its dialogs (qt6-translations-l10n). The tests sign files with poppler's pdfsig, which keeps
# its certificates in a database made with libnss3-tools. Tests set access control lists with
# setfacl (acl). The writer's tests of shared blocks make an XFS image (xfsprogs).
set -euo pipefail

packages=(build-essential cmake ninja-build pkg-config zlib1g-dev libssl-dev libxml2-dev
          libgtest-dev libgmock-dev libbenchmark-dev clang libclang-rt-14-dev
          qt6-base-dev qt6-base-dev-tools qt6-svg-dev libcli11-dev nlohmann-json3-dev
          qpdf poppler-utils mupdf-tools xvfb xauth libnss3-tools
          nodejs npm libimage-exiftool-perl
          fonts-noto-cjk qt6-translations-l10n acl xfsprogs)

# A Node.js from elsewhere (one that brings its own npm) counts: Debian's npm package would
# conflict with it.
declare -A commands=([nodejs]=node [npm]=npm)

missing=()
for p in "${packages[@]}"; do
    if [[ -n "${commands[$p]:-}" ]] && command -v "${commands[$p]}" >/dev/null 2>&1; then
        continue
    fi
    if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
        missing+=("$p")
    fi
done

if ((${#missing[@]})); then
    echo "Installing: ${missing[*]}"
    sudo_cmd=()
    if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi
    export DEBIAN_FRONTEND=noninteractive
    "${sudo_cmd[@]}" apt-get update -qq
    "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
