#!/bin/sh
# Rebuilds the test documents from their sources with plain TeX.
set -e
cd "$(dirname "$0")"
for doc in render_fig render_paper longdoc small_paper; do
  tex -interaction=nonstopmode "$doc.tex" >/dev/null
done
rm -f ./*.log
# The other dialects, for the checker: pTeX's and upTeX's DVI with dir
# commands, XeTeX's XDV.
(cd checker &&
  platex -interaction=nonstopmode ptex_tate.tex >/dev/null &&
  uplatex -interaction=nonstopmode uptex_yoko.tex >/dev/null &&
  xelatex -no-pdf -interaction=nonstopmode xetex_fonts.tex >/dev/null &&
  rm -f ./*.log ./*.aux)
