#!/usr/bin/env bash
# make docs: the reference builds from the public headers without a warning, and holds the
# header examples as code, a page per interface and the example programs.
# Usage: reference_test.sh BUILD_DIR
set -euo pipefail
build=$1
command -v doxygen >/dev/null || { echo "doxygen is not installed (scripts/install-deps.sh docs)"; exit 77; }
cmake --build "$build" --target docs
html=$build/docs/html
if [ -s "$build/docs/warnings.txt" ]; then
  cat "$build/docs/warnings.txt"
  exit 1
fi
for page in index.html orvane_8h.html structorvane_1_1IOrvane.html classorvane_1_1platform_1_1Variant.html \
            build_document_8cpp-example.html load_file_8cpp-example.html; do
  [ -s "$html/$page" ] || { echo "no page $page"; exit 1; }
done
grep -q 'Example: documents' "$html/orvane_8h.html"
grep -q 'NewDocument' "$html/orvane_8h.html"
echo "reference: $(ls "$html"/*.html | wc -l) pages"
