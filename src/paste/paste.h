// A paste: the special of the main document that names a source page, and
// the page's region copied in its place.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "specials/special_text.h"

namespace graftdoc {

class InStream;
struct CurrentFont;
struct PasteTarget;
struct SourceSet;

struct PasteOutcome {
  enum Kind { kForeign, kPasted, kNoMarker } kind = kForeign;
  int32_t page = 0;                       // the page asked for
  int32_t max_height = 0, max_width = 0;  // the source's l and u, when pasted
  // The figure's size at its begin marker is not the one the paste
  // special was typeset with.
  bool size_changed = false;
  int colour = 0;  // what a foreign special does to the colour stack
  // Figure files of the source that cannot be named from the paper's
  // folder, met for the first time: their specials are left as they stand.
  std::vector<std::string> unnamed_files;
  // The source's .tex, where this paste opened the source first and the
  // .tex is the newer.
  std::string stale_tex;
};

// Pastes page `page` of `file` (".dvi" added): opens the source or reuses
// the one open, finds the page, scans it to its begin marker writing its
// font selections, and copies the region when there is one. `typeset` is
// the size the paste special carries, if any.
PasteOutcome paste(const std::string& file, int32_t page, SourceSet& sources, PasteTarget& target,
                   std::optional<FigureSize> typeset = std::nullopt);

// A special of the main document, called with the main document at its
// length parameter: a foreign special is copied through; a paste special
// is replaced by its paste and a selection of the main document's font.
// Every special's page number is noted in requested_page.
PasteOutcome handle_special(int opcode, InStream& main, int32_t& requested_page, const CurrentFont& font,
                            SourceSet& sources, PasteTarget& target);

}  // namespace graftdoc
