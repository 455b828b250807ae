#!/bin/sh
# Rebuilds the example DVI files from their sources: the plain TeX ones
# here, and the LaTeX ones in latex/, written with the companion macros of
# ../tex (found through TEXINPUTS, without installing them).
set -e
cd "$(dirname "$0")"
for doc in figures logo paper; do
  tex -interaction=nonstopmode "$doc.tex" >/dev/null
done
rm -f ./*.log
cd latex
for doc in figures paper; do
  TEXINPUTS=../../tex: latex -interaction=nonstopmode "$doc.tex" >/dev/null
done
rm -f ./*.log ./*.aux ./*.out
