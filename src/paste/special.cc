/*
 * Handles one special of the main document: its first bytes are split into a keyword, a file name
 * and a page number, and the keyword decides whether it is copied through or starts a paste.
 * Examining the text moves the input stream, so both paths seek from the remembered text start
 * before going on. The page number lives in the run state and lasts from one special to the next.
 * A paste opens the source if its name differs, scans to its begin marker and then restores the
 * main document's font.
 */
#include "paste/special.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "driver/run.h"
#include "dvi/error.h"
#include "dvi/messages.h"
#include "fonts/font_table.h"
#include "fonts/paste_fonts.h"
#include "paste/locate.h"

namespace graftdoc {

namespace {

bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The next white-space-delimited word from `pos`, as "%s" reads it.
bool next_word(std::string_view text, size_t& pos, std::string_view& word) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  // With only blanks left, word keeps its old value.
  if (pos == text.size()) return false;
  size_t start = pos;
  while (pos < text.size() && !is_space(text[pos])) ++pos;
  word = text.substr(start, pos - start);
  return true;
}

// "%ld": optional blanks, sign and at least one digit; the value saturates
// at the bounds of a 32-bit long, as strtol does there.
std::optional<int32_t> next_number(std::string_view text, size_t pos) {
  while (pos < text.size() && is_space(text[pos])) ++pos;
  bool negative = false;
  if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) negative = text[pos++] == '-';
  if (pos == text.size() || text[pos] < '0' || text[pos] > '9') return std::nullopt;
  // The minimum is widened before it is negated, since 2147483648 does not fit 32 bits.
  const int64_t limit = negative ? -int64_t{std::numeric_limits<int32_t>::min()}
                                 : int64_t{std::numeric_limits<int32_t>::max()};
  int64_t value = 0;
  for (; pos < text.size() && text[pos] >= '0' && text[pos] <= '9'; ++pos) {
    value = value * 10 + (text[pos] - '0');
    // Clamping at each digit keeps the next multiplication far inside 64 bits: 2147483648 becomes
    // 2147483647, and further digits leave it there.
    if (value > limit) value = limit;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

}  // namespace

// The view ends before the first NUL or at the length limit, and points into the caller's buffer.
std::string_view examined_view(const char* text, size_t k) {
  size_t n = std::min<size_t>(k, kExaminedTextLength);
  const void* nul = n ? std::memchr(text, 0, n) : nullptr;
  return {text, nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : n};
}

// Leaves the stream after the bytes examined, which for a long special is short of its end.
ExaminedText read_examined_text(InStream& in, int32_t k) {
  ExaminedText text;
  size_t n = static_cast<size_t>(std::min<int32_t>(std::max<int32_t>(k, 0), kExaminedTextLength));
  if (n == 0) return text;
  read_bytes(in, reinterpret_cast<uint8_t*>(text.bytes), n);
  text.size = examined_view(text.bytes, n).size();
  return text;
}

// The words are views into text, which must outlive them. A page is looked for only after a file
// word.
SpecialWords parse_special_words(std::string_view text) {
  SpecialWords w;
  size_t pos = 0;
  if (!next_word(text, pos, w.keyword)) return w;
  if (!next_word(text, pos, w.file)) return w;
  w.page = next_number(text, pos);
  return w;
}

std::string_view first_word(std::string_view text) {
  size_t pos = 0;
  std::string_view word;
  next_word(text, pos, word);
  return word;
}

// A longer word that begins with the prefix matches too.
bool has_keyword(std::string_view word, std::string_view prefix) {
  return word.size() >= prefix.size() && names_equal(word.substr(0, prefix.size()), prefix);
}

// The page is stored before the keyword is tested, so "foo bar 7" sets it to 7 and still returns
// false; without a number the earlier page stays.
bool note_special(std::string_view text, int32_t& requested_page, SpecialWords& words) {
  words = parse_special_words(text);
  if (words.page) requested_page = *words.page;
  return has_keyword(words.keyword, "graftdoc:");
}

int32_t read_special_length(int opcode, InStream& in) {
  // The opcode gives the width of the length: xxx1 has one byte, xxx4 four.
  int32_t k = read_param(in, opcode - kXxx1 + 1);
  if (k < 0) fatal_error(msg::kBadSpecialLength, in.name());
  return k;
}

void copy_special(int opcode, int32_t k, int64_t text_start, InStream& in, RunState& run) {
  put_u8(opcode, run.out);
  put_param(k, opcode - kXxx1 + 1, run.out);
  in.seek(text_start);
  copy_bytes(in, run.out, k);
}

namespace {

// After a paste, the main document's font is selected again. A font the
// output has not defined yet is defined first, from main_fonts; with no
// such font at all nothing is selected.
void reselect_current_font(RunState& run) {
  const CurrentFont& f = run.current_font;
  // Short selections carry the number in the opcode: 176 is font 5, as fnt_num_0 is 171.
  int32_t n = f.opcode < kFnt1 ? f.opcode - kFntNum0 : f.number;
  if (!find_output_number(run.fonts, n)) {
    const FontRecord* r = run.fonts.main_fonts.find(n);
    if (!r) return;
    // DVI requires a font's definition to precede its selection.
    write_font_def(*r, n, run.out);
    run.fonts.output_fonts.push_back({n, r->name, r->scaled_size, r->design_size});
  }
  put_u8(f.opcode, run.out);
  if (f.opcode >= kFnt1) put_param(f.number, f.opcode - kFnt1 + 1, run.out);
}

}  // namespace

void handle_special(int opcode, RunState& run) {
  InStream& in = run.main;
  int32_t k = read_special_length(opcode, in);
  int64_t text_start = in.tell();
  ExaminedText text = read_examined_text(in, k);
  SpecialWords words;
  if (!note_special(text.view(), run.requested_page, words)) {
    copy_special(opcode, k, text_start, in, run);
    return;
  }
  // Skips the whole text, including any part not examined, so that main stands at the next
  // command.
  in.seek(text_start + k);
  std::string file = std::string(words.file) + ".dvi";
  if (!names_equal(file, run.source.name)) {
    run.source.name = file;
    open_source(run);
  }
  scan_to_begin(run);
  reselect_current_font(run);
}

}  // namespace graftdoc
