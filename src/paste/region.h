// Copying the pasted region: the commands between a begin marker and an
// end marker on a source page.
#pragma once

#include <cstdint>

namespace graftdoc {

struct RunState;

// Takes the first special of the scanned page (length k, source at its
// text). A begin marker opens the region, which is copied up to the end
// marker; any other special is passed over.
void paste_region(int32_t k, RunState& run);
// True for an end marker (after closing the region's open pushes);
// otherwise copies the special through and gives false.
bool check_end_special(int32_t k, int opcode, int& paste_depth, RunState& run);

}  // namespace graftdoc
