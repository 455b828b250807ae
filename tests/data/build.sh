#!/bin/sh
# Rebuilds the test documents from their sources with plain TeX.
set -e
cd "$(dirname "$0")"
for doc in render_fig render_paper longdoc small_paper; do
  tex -interaction=nonstopmode "$doc.tex" >/dev/null
done
rm -f ./*.log
