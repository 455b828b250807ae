// Specials of the main document: paste specials are replaced by material
// from a source document, every other special is copied through.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace graftdoc {

class InStream;
struct RunState;

// Only this much of a special's text is examined: it decides what it means.
inline constexpr int kExaminedTextLength = 79;

// The examined text of a special, held without allocating: specials are
// met on every page.
struct ExaminedText {
  char bytes[kExaminedTextLength];
  size_t size = 0;
  std::string_view view() const { return {bytes, size}; }
};

// The words of an examined text, as "%s%s%ld" would read them; they point
// into the text.
struct SpecialWords {
  std::string_view keyword;     // empty when missing
  std::string_view file;        // empty when missing
  std::optional<int32_t> page;  // clamped to 32 bits; none when missing
};

// The examined part of the k text bytes at `text`: at most 79 of them,
// ending at a NUL among them.
std::string_view examined_view(const char* text, size_t k);
// Reads at most 79 text bytes of a special of length k; the text ends at
// a NUL among them.
ExaminedText read_examined_text(InStream& in, int32_t k);
SpecialWords parse_special_words(std::string_view text);
// The first word of a text ("%s"); empty when there is none.
std::string_view first_word(std::string_view text);
// True when `word` begins with `prefix`, A-Z folded.
bool has_keyword(std::string_view word, std::string_view prefix);

// What an examined text of the main document means: its page number, if
// it has one, goes into requested_page (from any special), and the result
// tells whether it is a paste special.
bool note_special(std::string_view text, int32_t& requested_page, SpecialWords& words);

// Reads the length of a special (xxx1..xxx4); a negative one ends the run.
int32_t read_special_length(int opcode, InStream& in);
// Writes a special's opcode and length, then copies its k text bytes from
// the first text byte at `text_start`.
void copy_special(int opcode, int32_t k, int64_t text_start, InStream& in, RunState& run);

// Called with the main document at the special's length parameter.
void handle_special(int opcode, RunState& run);

}  // namespace graftdoc
