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
// What a walk does at a command whose parameters do not fit the file: the
// walks that read what they paste end the run ("unexpected end of file");
// the walks that only look ahead (the look-ahead over a region, the
// search for headers) stop quietly, and the copy meets what they met.
enum class AtEnd { kEndRun, kStop };

// For a command that carries its length in its bytes (a special, a font
// definition, a glyph run): see skip_params.
bool skip_measured_params(const CommandTable& commands, int code, InStream& in, int32_t& text_length);
// Moves over a command's parameters: false when they do not fit the file,
// where kEndRun ends the run instead. Of a special, only the length is
// read (into `text_length`, with its text checked to fit; a negative
// length does not fit), not the text.
inline bool skip_params(const CommandTable& commands, int code, InStream& in, AtEnd at_end, int32_t& text_length) {
  bool fits;
  // Most commands' length is their code's: no call for them.
  if (const int64_t n = commands.fixed_lengths[static_cast<uint8_t>(code)]) {
    fits = in.size() - in.tell() >= n - 1;
    if (fits) in.skip(n - 1);
  } else {
    fits = skip_measured_params(commands, code, in, text_length);
  }
  if (!fits && at_end == AtEnd::kEndRun) unexpected_end(in);
  return fits;
}
// The same for a command that is no special.
inline bool skip_params(const CommandTable& commands, int code, InStream& in, AtEnd at_end) {
  int32_t unused = 0;
  return skip_params(commands, code, in, at_end, unused);
}

// The bytes the parameters of command `code` take, from the first `room`
// bytes after its code at p: -1 when they do not tell it yet, -2 for a
// special of negative length. Every kind is named, so that a new one must
// say its length here.
int64_t measured_params_length(const CommandTable& commands, int code, const uint8_t* p, int64_t room);
// The whole length of the command at p, of whose bytes `room` are at
// hand: -1 when it runs past them, -2 for a special of negative length.
int64_t command_length(const CommandTable& commands, const uint8_t* p, int64_t room);

}  // namespace graftdoc
