// The carry: what a source brings besides its regions, before its first
// region (its headers and PDF objects) and with each region from the rest
// of its page (resources, PostScript definitions, hyperref's place).
#pragma once

#include <cstdint>

namespace graftdoc {

struct PasteTarget;
struct SourceDocument;
struct SourceNames;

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
