#!/bin/sh
# Rebuilds the test documents from their sources: plain TeX here, pLaTeX and
# upLaTeX in ptex/, XeLaTeX (XDV) and LaTeX in xdv/, LaTeX with the
# dvipdfmx driver in dvipdfmx/ and with the dvips driver in dvips/. TeX's
# date is pinned, so unchanged sources give the same files again.
set -e
cd "$(dirname "$0")"
export SOURCE_DATE_EPOCH=1767225600 FORCE_SOURCE_DATE=1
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

# ENGINE [OPTION] DOC: twice, so that references are resolved.
run() {
  "$@" -interaction=nonstopmode -halt-on-error >/dev/null
  "$@" -interaction=nonstopmode -halt-on-error >/dev/null
}

(
  cd ptex
  for doc in tate yfigs ypaper; do run platex "$doc.tex"; done
  for doc in utate tfigs tpaper; do run uplatex "$doc.tex"; done
  rm -f ./*.log ./*.aux
)
(
  cd xdv
  for doc in figs xpaper; do run xelatex -no-pdf "$doc.tex"; done
  run latex lpaper.tex
  rm -f ./*.log ./*.aux
)
(
  cd dvipdfmx/figures
  # A PNG of 16 by 8 pixels, red and blue, and a one-page PDF drawing.
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=png16m -r72 -g16x8 -o photo.png \
    -c "1 0 0 setrgbcolor 0 0 8 8 rectfill 0 0 1 setrgbcolor 8 0 8 8 rectfill showpage"
  gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=pdfwrite -dCompatibilityLevel=1.4 \
    -dOmitInfoDate -dOmitID -dOmitXMP -dDEVICEWIDTHPOINTS=40 -dDEVICEHEIGHTPOINTS=20 -o drawing.pdf \
    -c "0 0.6 0 setrgbcolor 0 0 20 20 rectfill 0 setgray 2 setlinewidth 20 10 moveto 40 10 lineto stroke showpage"
  run latex figs.tex
  rm -f ./*.log ./*.aux
)
(
  cd dvipdfmx
  for doc in paper tikz_figs tikz_plain tikz_paper dest_figs dest_paper; do run latex "$doc.tex"; done
  rm -f ./*.log ./*.aux ./*.out
)
(
  cd dvips
  for doc in dest_figs dest_paper; do run latex "$doc.tex"; done
  rm -f ./*.log ./*.aux ./*.out
)
