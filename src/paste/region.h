// Copying the pasted region: the commands between a begin marker and an
// end marker on a source page.
#pragma once

#include <cstdint>
#include <vector>

namespace graftdoc {

class InStream;
struct CommandTable;
struct PasteTarget;
struct SourceDocument;
struct SpacingRegisters;

// Copies the region that starts at the source's position, just after its
// begin marker, up to the end marker, inside a box of its own that gets
// the spacing registers as they stood at the marker.
void paste_region(SourceDocument& src, const SpacingRegisters& registers, PasteTarget& target);
// True when the special of length k whose text starts at the source's
// position is an end marker. Leaves the position where it was.
bool is_end_marker(InStream& in, int32_t k);
// Which registers (bit 0 w, 1 x, 2 y, 3 z) the region starting at the
// source's position reads before it sets them at its own level. Looks
// ahead without ending the run: it stops quietly at the end marker or at
// anything the copy will report, and leaves the position where it was.
unsigned registers_read_first(const CommandTable& commands, InStream& in);
// Every PostScript header special of the source ("!" or "header=" after
// leading white space), as its bytes stand, in order. The walk goes from
// the preamble's end to post, stops quietly at anything that does not fit
// the file, and leaves the position where it was.
std::vector<uint8_t> source_headers(const CommandTable& commands, InStream& in);

}  // namespace graftdoc
