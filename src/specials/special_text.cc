/*
 * Splits a special's text into its first few words and tells from them what the special is, which
 * page or size it carries and how it moves the colour stack. Bytes from memory or from a stream
 * pass one at a time through the same collector, and the classifying functions read the
 * SpecialWords it yields. For a text in memory, note_special looks at three words in place and
 * runs the collector only for a paste special. Numbers are read in two ways: a foreign special's
 * page is clamped and may have a tail, while a paste's page and a figure's size must be whole and
 * in range.
 */
#include "specials/special_text.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <string>

#include "dvi/names.h"
#include "dvi/stream.h"
#include "specials/keywords.h"

namespace graftdoc {

// A fixed set, whatever the locale. NUL is not in it, so a text has to be cut at its first NUL
// before it is split.
bool is_text_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

// The result is a view into `text`, so it lives only as long as the bytes behind it. From 0 in
// "color push" it gives "color" and leaves `at` at 5.
std::string_view next_text_word(std::string_view text, size_t& at) {
  while (at < text.size() && is_text_space(static_cast<unsigned char>(text[at]))) ++at;
  const size_t start = at;
  while (at < text.size() && !is_text_space(static_cast<unsigned char>(text[at]))) ++at;
  return text.substr(start, at - start);
}

// substr stops at the text's end, so a text shorter than the prefix compares unequal.
bool begins_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

namespace {

// Bytes kept of each word: a keyword is compared by a short prefix, a file
// name may be a long path, a page number has at most 11 characters.
constexpr size_t kKeywordKept = 64;
constexpr size_t kFileKept = 4096;
constexpr size_t kThirdKept = 40;

}  // namespace

// The value saturates at the bounds of a 32-bit long, as strtol does there.
std::optional<int32_t> leading_number(std::string_view word) {
  size_t pos = 0;
  bool negative = false;
  // The sign is tested and stepped over in one go; a sign with no digit behind it is then refused
  // by the next check.
  if (pos < word.size() && (word[pos] == '+' || word[pos] == '-')) negative = word[pos++] == '-';
  if (pos == word.size() || word[pos] < '0' || word[pos] > '9') return std::nullopt;
  // The largest magnitude allowed: 2147483648 below zero, 2147483647 above, so that INT32_MIN can
  // be reached.
  const int64_t limit =
      negative ? -int64_t{std::numeric_limits<int32_t>::min()} : int64_t{std::numeric_limits<int32_t>::max()};
  int64_t value = 0;
  for (; pos < word.size() && word[pos] >= '0' && word[pos] <= '9'; ++pos) {
    value = value * 10 + (word[pos] - '0');
    // Clamping after each digit keeps the product far inside 64 bits however many digits follow;
    // once at the limit, the value stays there.
    if (value > limit) value = limit;
  }
  return static_cast<int32_t>(negative ? -value : value);
}

namespace {

// Takes a text byte by byte and keeps its first three words, or six of
// graftdoc's own specials.
class WordCollector {
 public:
  // False once nothing more can change the words: after a NUL, or once
  // the last word kept has ended.
  bool feed(char c) {
    if (c == '\0') return false;
    if (quoted_) {
      if (c != '"') {
        keep(words_.file, c, kFileKept);
        return true;
      }
      quoted_ = false;
      words_.open_quote = false;
      // The closing quote ends the word even with nothing between the quotes or no space behind:
      // "a b"3 gives the file a b and the third word 3.
      return end_word();
    }
    if (is_text_space(c)) return !in_word_ || end_word();
    // A quote counts only as the first byte of a paste special's second word; in a"b" it is an
    // ordinary byte. open_quote is set at once and cleared by the closing quote, so it stays true
    // when the text ends first.
    if (!in_word_ && count_ == 1 && c == '"' && is_paste_special(words_)) {
      quoted_ = in_word_ = words_.open_quote = true;
      return true;
    }
    in_word_ = true;
    switch (count_) {
      case 0: keep(words_.keyword, c, kKeywordKept); break;
      case 1: keep(words_.file, c, kFileKept); break;
      case 2:
        if (!keep(words_.third, c, kThirdKept) && !keep_past_leading_zero(words_.third, c)) words_.third_cut = true;
        break;
      default: {
        // Word four goes to more[0]. The index stays within the array because feeding stops at the
        // first false, so a caller must not feed on after it.
        std::string& word = words_.more[static_cast<size_t>(count_ - 3)];
        if (!keep(word, c, kThirdKept)) word_cut_[count_ - 3] = true;
        break;
      }
    }
    return true;
  }
  // Moves the words out, so a collector serves for one text only.
  SpecialWords finish() {
    // A size word longer than kept is no number that fits.
    for (size_t i = 0; i < word_cut_.size(); ++i)
      if (word_cut_[i]) words_.more[i] = "?";
    return std::move(words_);
  }

 private:
  // Returns whether further words are wanted. How many depends on the keyword, so last_ is settled
  // when the first word ends.
  bool end_word() {
    in_word_ = false;
    ++count_;
    if (count_ == 1)
      last_ = has_keyword(words_.keyword, keyword::kPaste)        ? 6
              : has_keyword(words_.keyword, keyword::kBeginPaste) ? 4
                                                                  : 3;
    return count_ < last_;
  }
  // Leading zeros say nothing of a number's value (0000000000003 is 3,
  // however many zeros lead it): a full word of digits with a leading zero
  // drops it to take one more digit.
  static bool keep_past_leading_zero(std::string& word, char c) {
    const size_t first = !word.empty() && (word[0] == '+' || word[0] == '-') ? 1 : 0;
    if (c < '0' || c > '9' || first >= word.size() || word[first] != '0') return false;
    // A byte that is no digit means the word is no number; it is left as it is and the caller
    // marks it as cut.
    for (size_t i = first; i < word.size(); ++i)
      if (word[i] < '0' || word[i] > '9') return false;
    word.erase(first, 1);
    word.push_back(c);
    return true;
  }
  static bool keep(std::string& word, char c, size_t limit) {
    if (word.size() >= limit) return false;
    word.push_back(c);
    return true;
  }
  SpecialWords words_;
  int count_ = 0;
  int last_ = 3;  // the words kept
  bool in_word_ = false;
  bool quoted_ = false;
  std::array<bool, 3> word_cut_{};
};

}  // namespace

SpecialWords parse_special_words(std::string_view text) {
  WordCollector words;
  for (char c : text)
    if (!words.feed(c)) break;
  return words.finish();
}

SpecialWords read_special_words(InStream& in, int32_t k) {
  // Fixed before anything is read; a negative k counts as an empty text.
  int64_t end = in.tell() + std::max<int32_t>(k, 0);
  WordCollector words;
  while (in.tell() < end) {
    // One fill may bring only part of the text. The collector keeps its state between rounds, so a
    // word may run across two of them.
    if (!in.fill()) unexpected_end(in);
    size_t n = static_cast<size_t>(std::min<int64_t>(end - in.tell(), static_cast<int64_t>(in.available())));
    const char* p = reinterpret_cast<const char*>(in.data());
    size_t used = 0;
    bool more = true;
    while (used < n && more) more = words.feed(p[used++]);
    in.advance(used);
    if (!more) break;
  }
  // The collector may have stopped early, at a NUL or after its last word; the rest of the text is
  // passed over here so that the stream always ends up behind it.
  in.seek(end);
  return words.finish();
}

bool has_keyword(std::string_view word, std::string_view prefix) {
  return word.size() >= prefix.size() && names_equal(word.substr(0, prefix.size()), prefix);
}

namespace {

// A whole decimal number within 32 bits, with an optional sign.
std::optional<int32_t> whole_number(std::string_view w) {
  const size_t first = (!w.empty() && (w[0] == '+' || w[0] == '-')) ? 1 : 0;
  if (w.size() == first) return std::nullopt;
  for (size_t i = first; i < w.size(); ++i)
    if (w[i] < '0' || w[i] > '9') return std::nullopt;
  // Judged by the value: leading zeros count for nothing.
  size_t significant = w.find_first_not_of('0', first);
  if (significant == std::string_view::npos) return 0;
  // Ten digits at most reach stoll, which therefore cannot overflow; the 32-bit check comes after
  // the sign, so -2147483648 passes and 2147483648 does not.
  if (w.size() - significant > 10) return std::nullopt;
  int64_t value = std::stoll(std::string(w.substr(significant)));
  if (w[0] == '-') value = -value;
  if (value < std::numeric_limits<int32_t>::min() || value > std::numeric_limits<int32_t>::max()) return std::nullopt;
  return static_cast<int32_t>(value);
}

}  // namespace

std::optional<int32_t> whole_page_number(const SpecialWords& words) {
  // A cut word could look like a smaller, valid number, so it names no page.
  if (words.third_cut || words.open_quote) return std::nullopt;
  return whole_number(words.third);
}

bool is_paste_special(const SpecialWords& words) { return has_keyword(words.keyword, keyword::kPaste); }

std::optional<FigureSize> figure_size(const SpecialWords& words) {
  // In a begin marker the size starts at the second word: "beginpaste: 1 2 3" has 1 in `file`, 2
  // in `third` and 3 in more[0]. That is why a cut third word matters there, while for a paste it
  // is only the page.
  std::array<std::string_view, 3> w;
  if (is_paste_special(words) && !words.open_quote)
    w = {words.more[0], words.more[1], words.more[2]};
  else if (has_keyword(words.keyword, keyword::kBeginPaste) && !words.third_cut)
    w = {words.file, words.third, words.more[0]};
  else
    return std::nullopt;
  std::optional<int32_t> h = whole_number(w[0]), d = whole_number(w[1]), wd = whole_number(w[2]);
  if (!h || !d || !wd) return std::nullopt;
  return FigureSize{*h, *d, *wd};
}

namespace {

// Whole words, byte for byte: "COLOR push" and "color popped" both give 0.
int colour_change(std::string_view first, std::string_view second) {
  if (first != keyword::kColor) return 0;
  if (second == keyword::kPush) return 1;
  if (second == keyword::kPop) return -1;
  return 0;
}

}  // namespace

int colour_change(const SpecialWords& words) { return colour_change(words.keyword, words.file); }

bool pushes_page_black(std::string_view text) {
  const std::string black =
      std::string(keyword::kColor) + " " + std::string(keyword::kPush) + " " + std::string(keyword::kBlack);
  std::string words;
  size_t at = 0;
  for (std::string_view word = next_text_word(text, at); !word.empty(); word = next_text_word(text, at)) {
    if (!words.empty()) words += ' ';
    words.append(word);
    // Gives up as soon as the joined words outgrow the wanted ones, so a long text is not copied
    // whole.
    if (words.size() > black.size()) return false;
  }
  return words == black;
}

SpecialKind special_kind(const SpecialWords& words) {
  const std::string& k = words.keyword;
  if (has_keyword(k, keyword::kPaste)) return SpecialKind::kPaste;
  if (has_keyword(k, keyword::kBeginPaste)) return SpecialKind::kBeginMarker;
  if (has_keyword(k, keyword::kEndPaste)) return SpecialKind::kEndMarker;
  if (has_keyword(k, keyword::kLiteralHeader) || has_keyword(k, keyword::kFileHeader)) return SpecialKind::kHeader;
  if (begins_with(k, keyword::kPostScript)) return SpecialKind::kPostScript;
  // Needs at least one letter of a command: "pdf:" alone is kOther.
  if (!pdf_command_of(words).empty()) return SpecialKind::kPdf;
  return SpecialKind::kOther;
}

std::string_view pdf_command_of(const SpecialWords& words) {
  if (!begins_with(words.keyword, keyword::kPdf)) return {};
  std::string_view rest = std::string_view(words.keyword).substr(keyword::kPdf.size());
  // In "pdf: image" the command is the second word. The view returned points into `words`, which
  // must outlive it.
  if (rest.empty()) rest = words.file;
  size_t n = 0;
  while (n < rest.size() && std::isalpha(static_cast<unsigned char>(rest[n]))) ++n;
  return rest.substr(0, n);
}

namespace {

// A foreign special's note, from its first three words: its third sets
// the page, its first two may move the colour stack.
SpecialNote foreign_note(std::string_view first, std::string_view second, std::string_view third) {
  SpecialNote note;
  // Any foreign special can set a page this way: "color gray 0.5" gives page 0, as the number ends
  // at the point.
  note.page = leading_number(third);
  note.colour = colour_change(first, second);
  return note;
}

}  // namespace

SpecialNote note_special(const SpecialWords& words) {
  if (!is_paste_special(words)) return foreign_note(words.keyword, words.file, words.third);
  SpecialNote note;
  note.paste = true;
  note.paste_page = whole_page_number(words);
  return note;
}

bool begins_as_pasted_name(std::string_view name) {
  // The shortest such name is four bytes long, as in "gd1.".
  if (name.size() < 4 || name[0] != 'g' || name[1] != 'd') return false;
  size_t at = 2;
  while (at < name.size() && name[at] >= '0' && name[at] <= '9') ++at;
  return at > 2 && at < name.size() && (name[at] == '.' || name[at] == '-');
}

bool may_hold_pasted_name(std::string_view text) {
  // The search resumes one byte further on, so a "gd" without a digit does not hide a later one.
  for (size_t at = text.find("gd"); at != std::string_view::npos; at = text.find("gd", at + 1))
    if (at + 2 < text.size() && text[at + 2] >= '0' && text[at + 2] <= '9') return true;
  return false;
}

SpecialNote note_special(std::string_view text) {
  // Looked for before the text is cut at its NUL, so a name behind the NUL is noticed too.
  const bool pasted_name = may_hold_pasted_name(text);
  // Only a paste special's words are collected.
  text = text.substr(0, text.find('\0'));
  std::array<std::string_view, 3> words;
  size_t at = 0;
  // Past the text's end each further word is empty, which foreign_note reads as no page and no
  // colour change.
  for (std::string_view& word : words) word = next_text_word(text, at);
  if (has_keyword(words[0], keyword::kPaste)) return note_special(parse_special_words(text));
  SpecialNote note = foreign_note(words[0], words[1], words[2]);
  note.pasted_name = pasted_name;
  return note;
}

}  // namespace graftdoc
