#!/bin/sh
# Rebuilds the example DVI files from their sources with plain TeX.
set -e
cd "$(dirname "$0")"
for doc in figures logo paper; do
  tex -interaction=nonstopmode "$doc.tex" >/dev/null
done
rm -f ./*.log
