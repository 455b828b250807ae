/*
 * Splits the text of PDF specials into tokens and answers small questions about it: which command
 * it holds, which object it names, whether an image is hidden, what keys a dictionary has. A
 * scanner keeps one position in the text, and each call to next moves it past the token returned,
 * so skip_object and next_key continue from wherever the last call stopped. Tokens carry offsets
 * into the text, which callers can use as places to insert at. The last two functions make such
 * insertions, one into a new string, the other in place.
 */
#include "specials/pdf_text.h"

#include <cstring>

#include "specials/keywords.h"
#include "specials/special_text.h"

namespace graftdoc {

namespace {

bool is_delimiter(char c) {
  return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
         c == '%';
}
// NUL counts as white space too, as in PDF syntax.
bool is_space(char c) { return is_text_space(static_cast<unsigned char>(c)) || c == '\0'; }

}  // namespace

PdfToken PdfScanner::next() {
  const size_t n = text_.size();
  for (;;) {
    while (at_ < n && is_space(text_[at_])) ++at_;
    if (at_ < n && text_[at_] == '%') {
      while (at_ < n && text_[at_] != '\n' && text_[at_] != '\r') ++at_;
      // Back to the top, as white space or another comment may follow this one.
      continue;
    }
    break;
  }
  PdfToken t;
  if (at_ >= n) return t;
  const char c = text_[at_];
  auto regular_run = [&](size_t from) {
    size_t end = from;
    while (end < n && !is_space(text_[end]) && !is_delimiter(text_[end])) ++end;
    return end;
  };
  if (c == '/' || c == '@') {
    t.kind = c == '/' ? PdfToken::kName : PdfToken::kRef;
    t.begin = at_ + 1;
    t.end = at_ = regular_run(at_ + 1);
    // A lone '@' names nothing, so it is an ordinary word.
    if (c == '@' && t.end == t.begin) t.kind = PdfToken::kWord;
    return t;
  }
  if (c == '(') {
    // Balanced parentheses; a backslash escapes the byte after it.
    int depth = 1;
    size_t end = at_ + 1;
    while (end < n && depth > 0) {
      if (text_[end] == '\\') {
        // This may step past the end when the backslash is the last byte, hence the min calls
        // below.
        end += 2;
        continue;
      }
      if (text_[end] == '(') ++depth;
      if (text_[end] == ')' && --depth == 0) break;
      ++end;
    }
    t.kind = PdfToken::kString;
    t.begin = at_ + 1;
    // The parentheses are left out: "(a(b)c)" gives offsets 1 to 6 and scanning resumes at 7. An
    // unclosed string runs to the end of the text.
    t.end = std::min(end, n);
    at_ = std::min(end + 1, n);
    return t;
  }
  if (c == '<' || c == '>') {
    if (at_ + 1 < n && text_[at_ + 1] == c) {
      t.kind = c == '<' ? PdfToken::kDictOpen : PdfToken::kDictClose;
      t.begin = at_;
      t.end = at_ += 2;
      return t;
    }
    if (c == '<') {
      size_t end = text_.find('>', at_);
      t.kind = PdfToken::kHexString;
      t.begin = at_ + 1;
      t.end = end == std::string_view::npos ? n : end;
      at_ = end == std::string_view::npos ? n : end + 1;
      return t;
    }
  }
  if (c == '[' || c == ']') {
    t.kind = c == '[' ? PdfToken::kArrayOpen : PdfToken::kArrayClose;
    t.begin = at_;
    t.end = ++at_;
    return t;
  }
  t.kind = PdfToken::kWord;
  t.begin = at_;
  // A delimiter left over here, such as ')' or a single '>', is taken as one byte: regular_run
  // would stop on it at once and the scan would never advance.
  t.end = at_ = is_delimiter(c) ? at_ + 1 : regular_run(at_);
  return t;
}

// Expects `first` to have been read already. Arrays and dictionaries share one depth count, and
// the end of the text stops the loop if a closer is missing.
void PdfScanner::skip_object(const PdfToken& first) {
  if (first.kind != PdfToken::kDictOpen && first.kind != PdfToken::kArrayOpen) return;
  int depth = 1;
  while (depth > 0) {
    PdfToken t = next();
    if (t.kind == PdfToken::kEnd) return;
    if (t.kind == PdfToken::kDictOpen || t.kind == PdfToken::kArrayOpen) ++depth;
    if (t.kind == PdfToken::kDictClose || t.kind == PdfToken::kArrayClose) --depth;
  }
}

PdfToken PdfScanner::next_key() {
  for (;;) {
    PdfToken key = next();
    if (key.kind == PdfToken::kName || key.kind == PdfToken::kEnd || key.kind == PdfToken::kDictClose) return key;
    skip_object(key);  // not a key: step over it
  }
}

// For "pdf: image (f.pdf)" the name is "image" and `after` is 10, where the arguments begin.
// Without the prefix the command goes back as constructed.
PdfCommand pdf_command(std::string_view text) {
  PdfCommand command;
  size_t at = 0;
  while (at < text.size() && is_space(text[at])) ++at;
  if (text.substr(at, keyword::kPdf.size()) != keyword::kPdf) return command;
  at += keyword::kPdf.size();
  while (at < text.size() && is_space(text[at])) ++at;
  size_t begin = at;
  while (at < text.size() && ((text[at] >= 'a' && text[at] <= 'z') || (text[at] >= 'A' && text[at] <= 'Z'))) ++at;
  command.name = text.substr(begin, at - begin);
  command.after = at;
  return command;
}

PdfObjectName first_object_name(std::string_view text, size_t from) {
  PdfScanner scan(text, from);
  PdfToken t = scan.next();
  if (t.kind != PdfToken::kRef) return {};
  return {text.substr(t.begin, t.end - t.begin), t.begin, t.end};
}

bool image_hidden(std::string_view text, size_t from) {
  PdfScanner scan(text, from);
  // Options are words, so the first token of another kind, such as the file's string, ends the
  // search.
  for (PdfToken t = scan.next(); t.kind == PdfToken::kWord || t.kind == PdfToken::kRef; t = scan.next())
    if (scan.text_of(t) == keyword::kHide) return true;
  return false;
}

// Outer keys only: "<</A 1/B<</C 2>>>>" gives A and B. In a value of several words, such as "5 0
// R", next_key steps over the rest.
std::vector<std::string_view> dictionary_keys(std::string_view text, size_t from) {
  std::vector<std::string_view> keys;
  PdfScanner scan(text, from);
  if (scan.next().kind != PdfToken::kDictOpen) return keys;
  for (PdfToken key = scan.next_key(); key.kind == PdfToken::kName; key = scan.next_key()) {
    keys.push_back(scan.text_of(key));
    PdfToken value = scan.next();
    // A key without a value ends the dictionary here; reading on would take keys from beyond it.
    if (value.kind == PdfToken::kEnd || value.kind == PdfToken::kDictClose) break;
    scan.skip_object(value);
  }
  return keys;
}

// Insertions must be in ascending order of `at`, offsets into the original text, since each piece
// copied starts where the previous one ended.
std::string with_insertions(std::string_view text, const std::vector<Insertion>& insertions) {
  std::string out;
  size_t total = text.size();
  for (const Insertion& i : insertions) total += i.text.size();
  out.reserve(total);
  size_t at = 0;
  for (const Insertion& i : insertions) {
    out.append(text.substr(at, i.at - at));
    out.append(i.text);
    at = i.at;
  }
  out.append(text.substr(at));
  return out;
}

// Needs the same ascending order. With "X" at 1 and "YZ" at 3, "abcd" grows to 7 bytes: "d" moves
// to 6, "YZ" goes to 4, "bc" moves to 2, "X" goes to 1, giving "aXbcYZd".
void insert_into(std::string& text, const std::vector<Insertion>& insertions) {
  size_t added = 0;
  for (const Insertion& i : insertions) added += i.text.size();
  if (added == 0) return;
  size_t end = text.size();  // of the part not moved yet
  text.resize(end + added);
  // From the last insertion back: each part moves once, by what is
  // inserted before it.
  for (auto i = insertions.rbegin(); i != insertions.rend(); ++i) {
    // The old and new places may overlap, which memcpy does not allow.
    std::memmove(&text[i->at + added], &text[i->at], end - i->at);
    added -= i->text.size();
    std::memcpy(&text[i->at + added], i->text.data(), i->text.size());
    end = i->at;
  }
}

}  // namespace graftdoc
