/*
 * Decodes a special's length, then copies or returns its text after seeking to the caller's
 * offset, wherever the stream stood before.
 */
#include "dvi/special.h"

#include "dvi/error.h"
#include "dvi/messages.h"
#include "dvi/command_table.h"
#include "dvi/stream.h"

namespace graftdoc {

int32_t read_special_length(int opcode, InStream& in) {
  int32_t k = read_param(in, common_op(opcode).width);
  // Only a four-byte length can be negative: ff ff ff ff reads as -1, while ff alone is 255.
  if (k < 0) fatal_error(msg::kBadSpecialLength, in.name());
  return k;
}

void copy_special(int opcode, int32_t k, int64_t text_start, InStream& in, OutStream& out) {
  put_u8(opcode, out);
  put_param(k, common_op(opcode).width, out);
  in.seek(text_start);
  copy_bytes(in, out, k);
}

std::string read_special_text(InStream& in, int64_t text_start, int32_t k) {
  in.seek(text_start);
  return read_chars(in, k);
}

}  // namespace graftdoc
