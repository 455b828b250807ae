// The texts of specials: their words, read from the whole text up to its
// first NUL, the keywords that decide what a special is, and the page
// number that a special carries.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

namespace graftdoc {

class InStream;

// The words of a special's text, as white space delimits them, read from
// its whole text up to its first NUL. Only what decides its meaning is
// kept, so that a long text costs no memory: the keyword's first bytes,
// the file name, and the third word's first bytes; for graftdoc's own
// specials also the three words after those, where a figure's size
// stands. A paste special's file name may be written in double quotes,
// spaces and all: every byte up to the next quote.
struct SpecialWords {
  std::string keyword;              // empty when missing
  std::string file;                 // empty when missing
  std::string third;                // empty when missing
  bool third_cut = false;           // the third word is longer than kept
  bool open_quote = false;          // a quoted file name that no quote closes
  std::array<std::string, 3> more;  // words four to six, of graftdoc's own specials only
};

// A figure's box as the companion writes it into both specials, in sp.
struct FigureSize {
  int32_t height = 0, depth = 0, width = 0;
  bool operator==(const FigureSize& o) const { return height == o.height && depth == o.depth && width == o.width; }
  bool operator!=(const FigureSize& o) const { return !(*this == o); }
};

// White space between the words of a special, as "%s" takes it.
bool is_text_space(int c);
// The word of a text in memory that begins at or after `at` (white space
// skipped), empty at the text's end; `at` is left just after it. The one
// splitter of texts in memory; read_special_words keeps the same words of
// a text in a stream.
std::string_view next_text_word(std::string_view text, size_t& at);
// True when `text` begins with `prefix`, byte for byte.
bool begins_with(std::string_view text, std::string_view prefix);

// The words of a text in memory.
SpecialWords parse_special_words(std::string_view text);
// The words of the k text bytes at the stream's position; leaves the
// stream after the text.
SpecialWords read_special_words(InStream& in, int32_t k);
// True when `word` begins with `prefix`, A-Z folded.
bool has_keyword(std::string_view word, std::string_view prefix);
// A word as "%ld" reads it: an optional sign and at least one digit,
// clamped to 32 bits; the page number a foreign special's third word sets.
std::optional<int32_t> leading_number(std::string_view word);
// A paste special's page: a whole decimal number within 32 bits, with an
// optional sign; none for anything else.
std::optional<int32_t> whole_page_number(const SpecialWords& words);

// What a special is, told one way for every walker: graftdoc's paste
// special and its markers, dvips's PostScript headers and "ps:" specials,
// dvipdfmx's commands, or any other.
enum class SpecialKind : uint8_t { kOther, kPaste, kBeginMarker, kEndMarker, kHeader, kPostScript, kPdf };
SpecialKind special_kind(const SpecialWords& words);
// A special of the main document whose first word begins with "graftdoc:".
bool is_paste_special(const SpecialWords& words);
// The command of a pdf: special from its words ("pdf:image" or "pdf: image"),
// empty for any other special.
std::string_view pdf_command_of(const SpecialWords& words);
// The size a paste special carries after its page number, or a begin
// marker after its keyword: three whole numbers, or none.
std::optional<FigureSize> figure_size(const SpecialWords& words);
// What a "color push ..." (+1) or "color pop" (-1) does to the colour
// stack of dvips and the PDF drivers; 0 for any other special.
int colour_change(const SpecialWords& words);
// Whether a colour special's words are those of the black every page
// draws in at first ("color push gray 0"), however spaced.
bool pushes_page_black(std::string_view text);

// Whether `name` begins as the names a paste writes do: "gd", digits, then
// "." or "-" (gd1.pgfshade1, gd1-3.pgfextgs).
bool begins_as_pasted_name(std::string_view name);
// Whether a text holds "gd" and a digit anywhere: never false where such a
// name stands, and cheap enough for every special the copy meets.
bool may_hold_pasted_name(std::string_view text);

// What a special of the main document means to the copy: a paste
// special, whose whole page number (if it names one) is `paste_page`; or a
// foreign special, with the page number its third word sets ("%ld", clamped
// to 32 bits), if any, and what it does to the colour stack.
struct SpecialNote {
  bool paste = false;
  std::optional<int32_t> paste_page;
  std::optional<int32_t> page;
  int colour = 0;
  // It may hold a name that begins as a paste's names do (see below): the
  // paste room reads it, however short. Known of texts in memory only.
  bool pasted_name = false;
};
// Of a text in memory: the copy meets a short special every few hundred
// bytes, and its words are looked at where they stand.
SpecialNote note_special(std::string_view text);
// Of words read already.
SpecialNote note_special(const SpecialWords& words);

// note_special with the last sixteen short texts remembered: a document
// repeats the same few colour specials thousands of times, and a compare
// of their bytes costs less than reading their words again. Four missed
// 38% of the benchmark's varied text, which cycles through nine.
class SpecialNotes {
 public:
  const SpecialNote& note(std::string_view text) {
    const bool kept = text.size() <= kLongest;
    const uint64_t key = kept ? fingerprint(text) : 0;
    if (kept)
      for (Entry& e : entries_)
        if (e.key == key && e.size == text.size() && std::memcmp(e.bytes, text.data(), text.size()) == 0) return e.note;
    Entry& e = entries_[next_];
    next_ = (next_ + 1) % kEntries;
    e.note = note_special(text);
    e.size = kept ? text.size() : kNone;
    e.key = key;
    if (kept) std::memcpy(e.bytes, text.data(), text.size());
    return e.note;
  }

 private:
  static constexpr size_t kLongest = 48, kEntries = 16, kNone = ~size_t{0};
  // Its first and last eight bytes and its length: texts met once each
  // (pastes, links), as long as one another, are told apart without a
  // compare of their bytes against every text remembered.
  static uint64_t fingerprint(std::string_view text) {
    uint64_t head = 0, tail = 0;
    const size_t n = text.size();
    if (n >= 8) {
      std::memcpy(&head, text.data(), 8);
      std::memcpy(&tail, text.data() + n - 8, 8);
    } else if (n > 0) {
      std::memcpy(&head, text.data(), n);
    }
    return (head * 0x9E3779B97F4A7C15ull) ^ ((tail + n) * 0xC2B2AE3D27D4EB4Full);
  }
  struct Entry {
    uint64_t key = 0;
    size_t size = kNone;
    char bytes[kLongest];
    SpecialNote note;
  };
  std::array<Entry, kEntries> entries_{};
  size_t next_ = 0;
};

}  // namespace graftdoc
