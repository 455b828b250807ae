// Copying the pasted region (the commands between a begin marker and an
// end marker on a source page), and what comes with it from the rest of
// its document.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_set>
#include <vector>

namespace graftdoc {

class InStream;
struct CommandTable;
struct PasteTarget;
struct BeginMarker;
struct SourceDocument;
struct SourceNames;
struct SpacingRegisters;

// Copies the region that starts at the source's position, just after its
// begin marker, up to the end marker, inside a box of its own that gets
// the spacing registers as they stood at the marker, and the colour, where
// the paper or the page has one. The resources its page sets (pdf:put
// @resources outside the region, from `page_start` on) come along, on the
// paper's page.
void paste_region(SourceDocument& src, const SpacingRegisters& registers, const BeginMarker& marker, int64_t page_start,
                  SourceNames& names, PasteTarget& target);
// What the look-ahead over a region finds before it is copied.
struct RegionPreview {
  unsigned read_first = 0;                       // registers (bit 0 w, 1 x, 2 y, 3 z) read before set
  std::unordered_set<std::string> destinations;  // the names it defines
};
// The look-ahead from the source's position. It never ends the run: it
// stops quietly at the end marker or at anything the copy will report, and
// leaves the position where it was.
RegionPreview preview_region(const CommandTable& commands, InStream& in);

}  // namespace graftdoc
