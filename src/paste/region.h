// Copying the pasted region: the commands between a begin marker and an
// end marker on a source page.
#pragma once

#include <cstdint>

namespace graftdoc {

class InStream;
struct RunState;
struct SpacingRegisters;

// Takes the first special of the scanned page (length k, source at its
// text) and the spacing registers at that point. A begin marker opens the
// region, which is copied up to the end marker inside a box of its own;
// any other special is passed over.
void paste_region(int32_t k, const SpacingRegisters& registers, RunState& run);
// True when the special of length k whose text starts at the source's
// position is an end marker. Leaves the position where it was.
bool is_end_marker(InStream& in, int32_t k);
// Which registers (bit 0 w, 1 x, 2 y, 3 z) the region starting at the
// source's position reads before it sets them at its own level. Looks
// ahead without ending the run: it stops quietly at the end marker or at
// anything the copy will report, and leaves the position where it was.
unsigned registers_read_first(InStream& in);

}  // namespace graftdoc
