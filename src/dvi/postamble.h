// Postambles: finding and reading one, and writing the output document's.
#pragma once

#include <string>

namespace graftdoc {

class InStream;
struct RunState;

// Finds the postamble through the trailer and the pointer q, and leaves
// `in` just after the post byte. Every way of not finding it ends the run
// with `message` and the document's name.
void locate_postamble(InStream& in, const std::string& message);

// Reads the main document's postamble words and fonts, and chooses the
// default current font from the first font defined there.
void read_main_postamble(RunState& run);
// Writes everything after the post byte: the words, a definition of every
// font the output defines, post_post, q, the id byte and the padded trailer.
void write_postamble(RunState& run);
void pad_trailer(RunState& run);

}  // namespace graftdoc
