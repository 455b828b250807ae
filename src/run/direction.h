// pTeX's direction in the main document where a paste special stands: a
// pasted region is turned back to its own page's direction when the main
// page has another there. The copy does not track it (a push and a pop
// are counted in blocks); the pages of a document with directions are
// walked again up to each paste special instead, once per page.
#pragma once

#include <cstdint>
#include <vector>

#include "dvi/opcodes.h"

namespace graftdoc {

class InStream;
struct CommandTable;

struct MainDirection {
  int64_t reached = -1;        // how far the page has been walked; -1: not on a page
  uint8_t direction = kYoko;   // there
  std::vector<uint8_t> saved;  // at each push still open there
};

// A page begins at `body`, its first command after the bop: yoko.
void start_page_direction(int64_t body, MainDirection& state);
// The direction in force before the command at `offset` of the page being
// copied; walks the main document from where the last call left off, then
// puts its position back.
uint8_t direction_at(int64_t offset, const CommandTable& commands, InStream& main, MainDirection& state);

}  // namespace graftdoc
