// Moving over, and copying, the parameters of a command whose code has
// just been read, by the document's command table: the fixed widths, and
// the lengths that XDV's variable commands carry in their first bytes.
#pragma once

#include <cstdint>

#include "dvi/command_table.h"
#include "dvi/stream.h"

namespace graftdoc {

class InStream;
class OutStream;

// Copies a command's parameters as they stand (commands of kind kPlain,
// kStray, kEop, kPre, kDir, kReflect, kGlyphs); the end of the document
// inside them ends the run.
void copy_params(const CommandTable& commands, int code, InStream& in, OutStream& out);
// The same, moving over them.
void skip_params(const CommandTable& commands, int code, InStream& in);

// For a command that carries its length in its bytes (a special, a font
// definition, a glyph run): see skip_params_quietly.
bool skip_measured_params_quietly(const CommandTable& commands, int code, InStream& in, int32_t& text_length);
// Moves over a command's parameters without ending the run: false when
// they do not fit the file. Of a special, only the length is read (into
// `text_length`, with its text checked to fit), not the text. The quiet
// walks (the look-ahead, the search for headers) step so.
inline bool skip_params_quietly(const CommandTable& commands, int code, InStream& in, int32_t& text_length) {
  // Most commands' length is their code's: no call for them.
  if (const int64_t n = commands.fixed_lengths[static_cast<uint8_t>(code)]) {
    if (in.size() - in.tell() < n - 1) return false;
    in.skip(n - 1);
    return true;
  }
  return skip_measured_params_quietly(commands, code, in, text_length);
}

// The whole length of the command at p, of whose bytes `room` are at
// hand: -1 when it runs past them, -2 for a special of negative length.
int64_t command_length(const CommandTable& commands, const uint8_t* p, int64_t room);

}  // namespace graftdoc
