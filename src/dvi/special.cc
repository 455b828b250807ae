/*
 * Reads a special's length and text, copies one unchanged, or writes a new one. Reading the length
 * leaves the input at the first text byte; the copy and text readers seek to a given offset, so
 * they work from any position.
 */
#include "dvi/special.h"

#include <algorithm>

#include "dvi/command_table.h"
#include "dvi/error.h"
#include "dvi/messages.h"
#include "dvi/opcodes.h"
#include "dvi/stream.h"

namespace graftdoc {

int32_t read_special_length(int opcode, InStream& in) {
  int32_t k = read_param(in, common_op(opcode).width);
  // Only a four-byte length can be negative, since read_param takes shorter ones as unsigned.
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
  // A large text gets room for what a paste inserts into it (prefixes,
  // folders), so that it grows where it stands instead of being copied.
  constexpr int64_t kLarge = int64_t{1} << 20, kMostRoom = int64_t{16} << 20;
  // Bounded by what the file still holds, so a damaged k cannot reserve gigabytes; the loop below
  // then ends the run at the file's end.
  const int64_t there = std::min<int64_t>(k, std::max<int64_t>(in.size() - text_start, 0));
  if (there < kLarge) return read_chars(in, k);
  std::string text;
  // A 32 MiB text gets 2 MiB of room; from 256 MiB on it stays at 16.
  text.reserve(static_cast<size_t>(there + std::min(there / 16, kMostRoom)));
  while (static_cast<int64_t>(text.size()) < k) {
    if (!in.fill()) unexpected_end(in);
    size_t take = std::min(static_cast<size_t>(k) - text.size(), in.available());
    text.append(reinterpret_cast<const char*>(in.data()), take);
    in.advance(take);
  }
  return text;
}

void put_special_text(const std::string& text, OutStream& out) {
  if (text.size() < 256) {
    put_u8(kXxx1, out);
    put_u8(static_cast<int32_t>(text.size()), out);
  } else {
    put_u8(kXxx4, out);
    put_s32(static_cast<int32_t>(text.size()), out);
  }
  out.write(reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

}  // namespace graftdoc
