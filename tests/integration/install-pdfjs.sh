#!/bin/sh
# Installs pdfjs-dist at the given version into a folder of the build tree, unless it is
# there already. Usage: install-pdfjs.sh FOLDER VERSION
set -eu
dir=$1
version=$2

for tool in node npm; do
    if ! command -v "$tool" >/dev/null 2>&1; then
        echo "install-pdfjs: $tool is not installed; scripts/deps.sh installs it" >&2
        exit 1
    fi
done

installed=$(cd / && node -p "require('$dir/node_modules/pdfjs-dist/package.json').version" 2>/dev/null || true)
if [ "$installed" = "$version" ]; then
    echo "pdfjs-dist $version is installed in $dir"
    exit 0
fi

mkdir -p "$dir"
cat >"$dir/package.json" <<JSON
{
  "private": true,
  "description": "Readers for the integration tests, installed by install-pdfjs.sh",
  "dependencies": { "pdfjs-dist": "$version" }
}
JSON
# The optional canvas packages are for rendering, which the tests do not do; they would
# build native code.
if ! npm install --prefix "$dir" --omit=optional --no-audit --no-fund --loglevel=error; then
    echo "install-pdfjs: could not install pdfjs-dist@$version from the npm registry into $dir" \
        "(is the registry reachable?); the integration tests need it" >&2
    exit 1
fi
echo "pdfjs-dist $version installed in $dir"
