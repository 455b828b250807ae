// A figures document on its own: what it holds (--list), and each figure
// as a one-page document of its own, the figure's box its page (--extract).
// A figure is written by a run of its own whose main document is a page
// made here, holding the paste special and no more: the figure comes out
// exactly as a paste writes it, fonts, headers, objects, colour, direction.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "dvi/opcodes.h"
#include "run/run.h"
#include "specials/special_text.h"

namespace graftdoc {

// A line of NAME.gfs: "PAGE H D W [DIR] [NAME]", sizes in sp. A fifth word
// that is a whole number is the direction code; a fifth or sixth that is
// not, the name.
struct GfsLine {
  int32_t page = 0;
  FigureSize size;
  std::optional<uint8_t> direction;
  std::string name;  // empty for a figure with a number only
};
// The lines that read as such; any other line is left out.
std::vector<GfsLine> parse_gfs(std::string_view text);

// A figures document as a paste names it: NAME, as in "graftdoc: NAME PAGE".
struct FiguresDocument {
  std::string stem;  // NAME without .dvi or .xdv
  std::string file;  // the file a paste of NAME reads
  std::string base;  // the stem's last part, for the extracted files' names
};
// From the command line's NAME; a NAME ending in .dvi or .xdv is that file.
FiguresDocument figures_document(const std::string& name,
                                 const std::function<std::string(const std::string& stem)>& choose);

// A page of the figures document that a paste of its number would take
// (the last of its number), with what its begin marker tells.
struct FigurePage {
  int32_t page = 0;
  bool marked = false;             // it has a begin marker
  std::optional<FigureSize> size;  // the marker's
  uint8_t direction = kYoko;       // at the marker
};
struct FiguresSurvey {
  Dialect dialect = Dialect::kDvi;
  std::vector<FigurePage> pages;  // in file order
};
// Reads the document's every page up to its begin marker. Its failures
// (no such file, no DVI file) end the run as a paste's do.
FiguresSurvey survey_figures(const FiguresDocument& doc, const SourceAccess& access);

// The one-page document that holds figure `page` alone: a papersize
// special of its box and the paste special at the box's reference point,
// placed so that with the drivers' 1in offsets the box's top-left corner
// is the page's. dvisvgm takes the papersize with --bbox=papersize: a
// dvisvgm:bbox special would give it the box unasked, but dvips and
// dvipdfmx warn of every special they do not know.
std::vector<uint8_t> figure_main_document(const FiguresDocument& doc, const FigurePage& figure, Dialect dialect);

// The figure's document, made by a run of its own in memory. A refused
// paste ends the run with its error; a warning goes to `console`.
std::vector<uint8_t> figure_document(const FiguresDocument& doc, const FigurePage& figure, Dialect dialect,
                                     const SourceAccess& access, Console console);

// The sizes as --list prints them: "113.81pt", as TeX shows a dimension,
// and "0pt", "30pt" for a whole number of points.
std::string points_text(int32_t sp);

}  // namespace graftdoc
