#include "dvi/postamble.h"

#include "dvi/error.h"
#include "dvi/opcodes.h"
#include "dvi/stream.h"

namespace graftdoc {

int locate_postamble(InStream& in, const std::string& message) {
  int64_t pos = in.size() - 1;
  if (pos < 0) fatal_error(message, in.name());
  // The trailer is walked backwards: the first read takes a short block
  // before the end (a trailer is a few bytes), each later one fills the
  // buffer with the bytes before the position, so that a trailer of any
  // length takes a read per buffer.
  in.seek_back_briefly(pos);
  int b = read_u8_or_end(in);
  while (b == kTrailerByte) {
    // The first byte of a file is never taken for the id byte.
    if (--pos <= 0) fatal_error(message, in.name());
    in.seek_walking_back(pos);
    b = read_u8_or_end(in);
  }
  if (b < 0 || pos < 4) fatal_error(message, in.name());
  const int id = b;
  in.seek(pos - 4);
  int64_t q = read_s32(in);
  if (q < 0 || q >= in.size()) fatal_error(message, in.name());
  in.seek(q);
  if (read_u8_or_end(in) != kPost) fatal_error(message, in.name());
  return id;
}

int preamble_id(InStream& in) {
  in.seek(0);
  int pre = read_u8_or_end(in);
  int id = read_u8_or_end(in);
  in.seek(0);
  return pre == kPre ? id : -1;
}

Dialect read_dialect(InStream& in, const std::string& name, const DialectMessages& messages) {
  const int pre = preamble_id(in);
  if (is_old_xdv(pre)) fatal_error(messages.old_xdv, name);
  if (messages.not_dvi && pre != kDviId && pre != kXdvId) fatal_error(messages.not_dvi, name);
  return dialect_of(pre, locate_postamble(in, messages.bad_postamble));
}

PostambleWords read_postamble_words(InStream& in) {
  PostambleWords w;
  w.p = read_s32(in);
  w.num = read_s32(in);
  w.den = read_s32(in);
  w.mag = read_s32(in);
  w.l = read_s32(in);
  w.u = read_s32(in);
  w.s = static_cast<uint16_t>(read_u16(in));
  w.t = static_cast<uint16_t>(read_u16(in));
  return w;
}

void write_postamble_words(const PostambleWords& w, OutStream& out) {
  for (int32_t v : {w.p, w.num, w.den, w.mag, w.l, w.u}) put_s32(v, out);
  put_u16(w.s, out);
  put_u16(w.t, out);
}

void write_trailer(int32_t post_offset, int id, OutStream& out) {
  put_u8(kPostPost, out);
  put_s32(post_offset, out);
  put_u8(id, out);
  for (int i = 0; i < 4; ++i) put_u8(kTrailerByte, out);
  pad_trailer(out);
}

void pad_trailer(OutStream& out) {
  int r = static_cast<int>(out.tell() % 16);
  if (r == 0) return;
  for (int i = 0; i < 16 - r; ++i) put_u8(kTrailerByte, out);
}

}  // namespace graftdoc
