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

// What a source brings before its first region: its PostScript headers,
// and the PDF objects its document makes (pdf:obj, pdf:put into them,
// pdf:stream, pdf:fstream, hidden pdf:image, and the forms pdf:bxobj ...
// pdf:exobj with the commands between, each in a box of its own, fonts
// renumbered), in the order they stand, every name renamed with the
// source's prefix. Learns the source's names first; leaves the position
// where it was. `font` is the output font the region starts with (-1:
// none), selected again if a form selected another.
void carry_source(SourceDocument& src, SourceNames& names, int32_t font, PasteTarget& target);

}  // namespace graftdoc
