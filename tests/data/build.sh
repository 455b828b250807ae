#!/bin/sh
# Rebuilds the test documents from their sources with plain TeX.
set -e
cd "$(dirname "$0")"
for doc in render_fig render_paper longdoc; do
  tex -interaction=nonstopmode "$doc.tex" >/dev/null
done
rm -f ./*.log
