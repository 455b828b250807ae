// The main document's postamble, read before the copy, and the output's,
// written after it.
#pragma once

namespace graftdoc {

struct RunState;

// Reads the main document's postamble words and fonts, and chooses the
// default current font from the first font defined there.
void read_main_postamble(RunState& run);
// Writes everything after the post byte: the words, a definition of every
// font the output defines, post_post, q, the id byte and the padded trailer.
void write_postamble(RunState& run);

}  // namespace graftdoc
