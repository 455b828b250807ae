// Postambles: finding one through the trailer, its words, and the trailer
// written after a postamble.
#pragma once

#include <cstdint>
#include <string>

#include "dvi/command_table.h"

namespace graftdoc {

class InStream;
class OutStream;

struct PostambleWords {
  int32_t p = 0, num = 0, den = 0, mag = 0, l = 0, u = 0;
  uint16_t s = 0, t = 0;
};

// Finds the postamble through the trailer and the pointer q, and leaves
// `in` just after the post byte. Every way of not finding it ends the run
// with `message` and the document's name. Gives the trailer's id byte.
int locate_postamble(InStream& in, const std::string& message);
// The id byte of a document's preamble, or -1 when it has none (its first
// byte is not pre). Leaves the position at the file's start.
int preamble_id(InStream& in);
// What a document's dialect refusals say: a preamble no dialect has (none:
// such a preamble is taken as DVI's), an XDV layout of an older XeTeX, and
// a postamble not found.
struct DialectMessages {
  const char* not_dvi;
  const char* old_xdv;
  const char* bad_postamble;
};
// The dialect of a document, main or source, by one rule: a preamble id 7
// says XDV (5 and 6, older XeTeX layouts, are refused), a trailer id 3
// pTeX's directions, anything else DVI. The main document must begin with
// a preamble of id 2 or 7; a source's preamble is never read further than
// its id, so a damaged one does not refuse a sound file. Leaves `in` just
// after the post byte, as locate_postamble does; a refused id's message
// names `name`.
Dialect read_dialect(InStream& in, const std::string& name, const DialectMessages& messages);
// The words after the post byte: p, num, den, mag, l, u, s, t.
PostambleWords read_postamble_words(InStream& in);
void write_postamble_words(const PostambleWords& w, OutStream& out);
// post_post, q, the id byte and four 223s, then 223s to a multiple of 16.
void write_trailer(int32_t post_offset, int id, OutStream& out);
void pad_trailer(OutStream& out);

}  // namespace graftdoc
