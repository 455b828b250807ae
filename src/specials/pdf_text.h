// The PDF syntax in the texts of dvipdfmx's specials (and the PostScript
// of pdfmark, which has the same names and strings): the command after
// "pdf:", and the tokens that a paste renames or reads: names, object
// references (@N), strings and the brackets around them.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace graftdoc {

struct PdfToken {
  enum Kind { kEnd, kName, kRef, kString, kHexString, kDictOpen, kDictClose, kArrayOpen, kArrayClose, kWord };
  Kind kind = kEnd;
  // The token's text: a name or reference without its / or @, a string
  // without its parentheses (as written, escapes and all).
  size_t begin = 0, end = 0;
};

// Steps through a text token by token; comments (% to the end of the
// line) are white space.
class PdfScanner {
 public:
  explicit PdfScanner(std::string_view text, size_t from = 0) : text_(text), at_(from) {}
  PdfToken next();
  // Moves over the object that starts with `first` (a dictionary or an
  // array with all it holds, or the one token).
  void skip_object(const PdfToken& first);
  // The next key of a dictionary whose opening is read already: what
  // stands where a key should is stepped over. At the dictionary's end, or
  // the text's, a token of kind kDictClose or kEnd.
  PdfToken next_key();
  std::string_view text_of(const PdfToken& t) const { return text_.substr(t.begin, t.end - t.begin); }

 private:
  std::string_view text_;
  size_t at_;
};

// A special of dvipdfmx: "pdf:" after leading white space, then white
// space, then its command's letters. `name` is empty for any other text;
// `after` is where the text goes on after the command.
struct PdfCommand {
  std::string_view name;
  size_t after = 0;
};
PdfCommand pdf_command(std::string_view text);
// The object a command names first (pdf:obj @N ...): N, and where the text
// goes on after it; an empty name when the command names none.
struct PdfObjectName {
  std::string_view name;
  size_t begin = 0, after = 0;  // N's first byte, the byte after N
};
PdfObjectName first_object_name(std::string_view text, size_t from);
// Whether a pdf:image defines its image without drawing it: "hide" among
// the words and references after `from` (its command, or its object's
// name), before its options' first other token; a "hide" in its file's
// name or a string is none.
bool image_hidden(std::string_view text, size_t from);
// The keys of the dictionary that starts with the token at `from` (the
// top level only), or none when no dictionary starts there.
std::vector<std::string_view> dictionary_keys(std::string_view text, size_t from);

// Text with `insert` put in at each place, places in increasing order.
struct Insertion {
  size_t at;
  std::string text;
};
std::string with_insertions(std::string_view text, const std::vector<Insertion>& insertions);
// The same in place: a large text is not in memory twice where its
// string has room for what is inserted.
void insert_into(std::string& text, const std::vector<Insertion>& insertions);

}  // namespace graftdoc
