// The texts of specials: their words, read from the whole text up to its
// first NUL, the keywords that decide what a special is, and the page
// number that a special carries.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace graftdoc {

class InStream;

// The words of a special's text, as white space delimits them, read from
// its whole text up to its first NUL. Only what decides its meaning is
// kept, so that a long text costs no memory: the keyword's first bytes,
// the file name, and the third word's first bytes.
struct SpecialWords {
  std::string keyword;          // empty when missing
  std::string file;             // empty when missing
  std::string third;            // empty when missing
  bool third_cut = false;       // the third word is longer than kept
  std::optional<int32_t> page;  // the third word as "%ld" reads it, clamped to 32 bits
};

// White space between the words of a special, as "%s" takes it.
bool is_text_space(int c);

// The words of a text in memory.
SpecialWords parse_special_words(std::string_view text);
// The words of the k text bytes at the stream's position; leaves the
// stream after the text.
SpecialWords read_special_words(InStream& in, int32_t k);
// True when `word` begins with `prefix`, A-Z folded.
bool has_keyword(std::string_view word, std::string_view prefix);
// A paste special's page: a whole decimal number within 32 bits, with an
// optional sign; none for anything else.
std::optional<int32_t> whole_page_number(const SpecialWords& words);

// A special of the main document whose first word begins with "graftdoc:".
bool is_paste_special(const SpecialWords& words);
// What a special of the main document, its text in memory, means: true for
// a paste special (whose words the caller then reads; the whole page number
// it names, if any, goes into `paste_page` when given); a foreign special's
// page number, if it has one, goes into `page`.
bool note_special(std::string_view text, std::optional<int32_t>& page,
                  std::optional<int32_t>* paste_page = nullptr);

}  // namespace graftdoc
