// The copy of the main document into the output document, command by command.
#pragma once

namespace graftdoc {

struct RunState;

void copy_preamble(RunState& run);
// Copies every command up to and including post; records post_offset.
void copy_main_document(RunState& run);

}  // namespace graftdoc
