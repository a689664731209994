#!/usr/bin/env bash
# Refreshes the vendored three.js files from the npm registry. Run by hand
# when the version below is to change, never by the build: the build and the
# pages it writes use the files committed here and need no network.
#
#   bash third_party/three/fetch.sh [VERSION]
set -euo pipefail
version=${1:-0.188.0}
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
(cd "$work" && npm pack "three@$version" --json >pack.json && tar -xzf "three-$version.tgz")
files=(LICENSE package.json build/three.core.js build/three.module.js
       examples/jsm/controls/TrackballControls.js)
for f in "${files[@]}"; do
  mkdir -p "$here/$(dirname "$f")"
  cp "$work/package/$f" "$here/$f"
done
grep -E '"(integrity|shasum)"' "$work/pack.json" | sed 's/^ *//'
echo "copied three@$version: ${files[*]}"
