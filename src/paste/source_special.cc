// A special of a source, copied through the table of the rewrites a paste
// makes: in a region, and carried with its document.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

#include "dvi/special.h"
#include "dvi/stream.h"
#include "paste/region_copy.h"
#include "paste/special_rewrites.h"
#include "specials/special_text.h"

namespace graftdoc {

namespace {

// Whether the text at `text_start` is `text`, read in blocks.
bool same_text(InStream& in, int64_t text_start, const std::string& text) {
  in.seek(text_start);
  size_t at = 0;
  while (at < text.size()) {
    if (!in.fill()) return false;
    size_t n = std::min(text.size() - at, in.available());
    if (std::memcmp(in.data(), text.data() + at, n) != 0) return false;
    in.advance(n);
    at += n;
  }
  return true;
}

}  // namespace

// A special copied from a source, its words read, through the table of
// the forms a paste rewrites: as it stands when no form changes it.
void copy_source_special(int code, int32_t k, int64_t text_start, const SpecialWords& words, RewriteContext& ctx,
                         InStream& in, OutStream& out) {
  if (!keep_special(words, ctx)) return;
  if (!rewrites_text(words, ctx)) {
    copy_special(code, k, text_start, in, out);
    return;
  }
  std::string text = read_special_text(in, text_start, k);
  if (!rewrite_special(text, words, ctx)) return;
  // Unchanged, it is written as it stood, its opcode too; the source
  // holds the text, so that a large special is in memory once only.
  if (text.size() > static_cast<size_t>(INT32_MAX) ||
      (text.size() == static_cast<size_t>(k) && same_text(in, text_start, text))) {
    text = std::string();
    copy_special(code, k, text_start, in, out);
    return;
  }
  put_special_text(text, out);
}

// The special at `at` (its opcode), read and handed to `take`, which the
// stream meets standing after its words.
void take_special_at(
    int64_t at, InStream& in,
    const std::function<void(int code, int32_t k, int64_t text_start, const SpecialWords& words)>& take) {
  in.seek(at);
  int code = read_u8(in);
  int32_t k = read_special_length(code, in);
  int64_t text_start = in.tell();
  SpecialWords words = read_special_words(in, k);
  take(code, k, text_start, words);
}

// The special at `at`, through the table; the stream then stands after it.
void copy_source_special_at(int64_t at, RewriteContext& ctx, InStream& in, OutStream& out) {
  take_special_at(at, in, [&](int code, int32_t k, int64_t text_start, const SpecialWords& words) {
    copy_source_special(code, k, text_start, words, ctx, in, out);
  });
}

}  // namespace graftdoc
