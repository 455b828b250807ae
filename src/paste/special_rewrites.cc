#include "paste/special_rewrites.h"

#include <algorithm>

#include "dvi/command_io.h"
#include "dvi/opcodes.h"
#include "dvi/stream.h"
#include "paste/source.h"
#include "specials/keywords.h"
#include "specials/pdf_text.h"

namespace graftdoc {

namespace {

bool is_content_command(std::string_view c) {
  return c == keyword::kCode || c == keyword::kLiteral || c == keyword::kContent;
}
bool is_definition_command(std::string_view c) {
  return c == keyword::kObj || c == keyword::kStream || c == keyword::kFstream || c == keyword::kImage ||
         c == keyword::kBxobj;
}

bool is_driver_object(std::string_view name) {
  for (std::string_view d : keyword::kDriverObjects) {
    if (name == d) return true;
    if (name.size() == d.size() &&
        std::equal(d.begin(), d.end(), name.begin(), [](char a, char b) { return a - 'a' + 'A' == b; }))
      return true;
  }
  return false;
}

size_t after_space(std::string_view text, size_t at) {
  while (at < text.size() && is_text_space(static_cast<unsigned char>(text[at]))) ++at;
  return at;
}

// ---- The colour count -------------------------------------------------
// Colours are counted like pushes: a pop of a colour the copy did not open
// is dropped, and those left open are closed after it.

bool colour_applies(const SpecialWords& w, const RewriteContext&) { return colour_change(w) != 0; }

bool colour_keeps(const SpecialWords& w, RewriteContext& ctx) {
  if (colour_change(w) > 0) {
    ++ctx.copy.colours;
    return true;
  }
  if (ctx.copy.colours == 0) return false;
  --ctx.copy.colours;
  return true;
}

// ---- Figure files -----------------------------------------------------
// A figure file named relative to a source in another folder gets that
// folder in front, so that the driver finds it from the paper's folder. A
// name that cannot be written so is left as it stands, and told once.

bool is_dvisvgm(const SpecialWords& w) { return begins_with(w.keyword, keyword::kDvisvgm); }

bool is_dvisvgm_raw(const SpecialWords& w) {
  if (w.keyword == keyword::kDvisvgm) return begins_with(w.file, keyword::kRaw);
  return begins_with(w.keyword, std::string(keyword::kDvisvgm) + std::string(keyword::kRaw));
}

bool is_file_header(const SpecialWords& w) {
  return special_kind(w) == SpecialKind::kHeader && !begins_with(w.keyword, keyword::kLiteralHeader);
}

bool figure_applies(const SpecialWords& w, const RewriteContext& ctx) {
  if (ctx.folder.empty()) return false;
  if (begins_with(w.keyword, keyword::kPsFile) || begins_with(w.keyword, keyword::kPsFileLower) ||
      begins_with(w.keyword, keyword::kPdfFile) || is_file_header(w))
    return true;
  std::string_view c = pdf_command_of(w);
  return c == keyword::kImage || c == keyword::kEpdf || c == keyword::kFstream || is_dvisvgm_raw(w);
}

void tell_unnamed(std::string_view name, RewriteContext& ctx) {
  FigureFiles& files = ctx.names.files;
  if (files.unnamed.emplace(name).second) files.to_tell.emplace_back(name);
}

// KEY=NAME or KEY="NAME" at the head of the text: written back quoted. A
// quote in the name or the folder cannot stand inside dvips's quotes.
void rewrite_keyword_file(std::string& text, RewriteContext& ctx) {
  size_t at = after_space(text, 0);
  size_t key = 0;
  for (std::string_view k : {keyword::kPsFile, keyword::kPsFileLower, keyword::kPdfFile})
    if (std::string_view(text).substr(at, k.size()) == k) key = k.size();
  if (key == 0) return;
  size_t value = at + key, name_begin, name_end, rest;
  if (value < text.size() && text[value] == '"') {
    name_begin = value + 1;
    name_end = text.find('"', name_begin);
    if (name_end == std::string::npos) return;  // no closing quote: left as it is
    rest = name_end + 1;
  } else {
    name_begin = value;
    name_end = name_begin;
    while (name_end < text.size() && !is_text_space(static_cast<unsigned char>(text[name_end]))) ++name_end;
    rest = name_end;
  }
  std::string_view name = std::string_view(text).substr(name_begin, name_end - name_begin);
  if (name.empty() || name[0] == '/') return;
  if (name.find('"') != std::string_view::npos || ctx.folder.find('"') != std::string_view::npos) {
    tell_unnamed(name, ctx);
    return;
  }
  text = text.substr(0, value) + "\"" + std::string(ctx.folder) + std::string(name) + "\"" + text.substr(rest);
}

// header=NAME: dvips takes the name up to white space, and looks for it
// beside the paper, then through TeX's search paths. A header that stands
// in the source's folder gets the folder; one that does not is found by
// those paths (pstricks.pro) and stays as it is.
void rewrite_header_file(std::string& text, RewriteContext& ctx) {
  size_t value = after_space(text, 0) + keyword::kFileHeader.size();
  size_t end = value;
  while (end < text.size() && !is_text_space(static_cast<unsigned char>(text[end]))) ++end;
  std::string_view name = std::string_view(text).substr(value, end - value);
  const auto* is_file = ctx.names.files.is_file;
  if (name.empty() || name[0] == '/' || !is_file || !(*is_file)(std::string(ctx.folder) + std::string(name))) return;
  for (char c : ctx.folder)
    if (is_text_space(static_cast<unsigned char>(c))) {
      tell_unnamed(name, ctx);
      return;
    }
  text.insert(value, ctx.folder);
}

std::string escaped_for_pdf_string(std::string_view s) {
  std::string out;
  for (char c : s) {
    if (c == '(' || c == ')' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string as_hex(std::string_view s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    const unsigned char b = static_cast<unsigned char>(c);
    out += digits[b >> 4];
    out += digits[b & 15];
  }
  return out;
}

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if ((c | 0x20) >= 'a' && (c | 0x20) <= 'f') return (c | 0x20) - 'a' + 10;
  return -1;
}

// The first byte a hex string stands for (white space between its digits
// is none, a last digit alone stands before a 0); -1 where it holds none.
int first_hex_byte(std::string_view hex) {
  int digits[2] = {-1, 0}, n = 0;
  for (char c : hex)
    if (int d = hex_digit(c); d >= 0 && n < 2) digits[n++] = d;
  return digits[0] < 0 ? -1 : digits[0] * 16 + digits[1];
}

// pdf:image, pdf:epdf, pdf:fstream: the first string of the text is the
// file, in parentheses or as a hex string; the folder goes in written as
// it is.
void rewrite_pdf_file(std::string& text, std::string_view folder) {
  PdfScanner scan(text, pdf_command(text).after);
  for (PdfToken t = scan.next(); t.kind != PdfToken::kEnd; t = scan.next()) {
    if (t.kind == PdfToken::kDictOpen || t.kind == PdfToken::kArrayOpen) return;
    std::string_view name = scan.text_of(t);
    if (t.kind == PdfToken::kString) {
      if (!name.empty() && name[0] != '/') text.insert(t.begin, escaped_for_pdf_string(folder));
      return;
    }
    if (t.kind == PdfToken::kHexString) {
      const int first = first_hex_byte(name);
      if (first >= 0 && first != '/') text.insert(t.begin, as_hex(folder));
      return;
    }
  }
}

bool is_relative_link(std::string_view name) {
  if (name.empty() || name[0] == '/' || name[0] == '#') return false;
  // A URI's scheme: a letter, then letters, digits, + - . up to a colon.
  size_t i = 0;
  if ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z') {
    while (i < name.size() &&
           (std::isalnum(static_cast<unsigned char>(name[i])) || name[i] == '+' || name[i] == '-' || name[i] == '.'))
      ++i;
    if (i < name.size() && name[i] == ':') return false;
  }
  return true;
}

// A folder as a URI's path: every byte but the unreserved ones and '/'
// percent-encoded, '%' too, so that no byte of it can make the SVG that
// dvisvgm writes ill-formed (a control byte, one that is no UTF-8, '&',
// '<', a quote) and a relative link finds the file.
std::string as_uri_path(std::string_view s) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (char c : s) {
    const unsigned char b = static_cast<unsigned char>(c);
    if (std::isalnum(b) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      out += c;
    } else {
      out += '%';
      out += digits[b >> 4];
      out += digits[b & 15];
    }
  }
  return out;
}

// Every xlink:href="NAME" (or '...') of dvisvgm's raw SVG.
void rewrite_svg_links(std::string& text, std::string_view folder) {
  std::vector<Insertion> insertions;
  const std::string folder_uri = as_uri_path(folder);
  for (size_t at = text.find(keyword::kXlinkHref); at != std::string::npos;
       at = text.find(keyword::kXlinkHref, at + 1)) {
    size_t quote = at + keyword::kXlinkHref.size();
    if (quote >= text.size() || (text[quote] != '"' && text[quote] != '\'')) continue;
    size_t end = text.find(text[quote], quote + 1);
    if (end == std::string::npos) break;
    if (is_relative_link(std::string_view(text).substr(quote + 1, end - quote - 1)))
      insertions.push_back({quote + 1, folder_uri});
  }
  if (!insertions.empty()) insert_into(text, insertions);
}

bool figure_rewrite(std::string& text, RewriteContext& ctx) {
  SpecialWords w = parse_special_words(text);
  if (is_dvisvgm_raw(w))
    rewrite_svg_links(text, ctx.folder);
  else if (is_file_header(w))
    rewrite_header_file(text, ctx);
  else if (!pdf_command_of(w).empty())
    rewrite_pdf_file(text, ctx.folder);
  else
    rewrite_keyword_file(text, ctx);
  return true;
}

// ---- PDF objects and resource keys ------------------------------------
// Every object a source creates (@N) and every key it adds to its resource
// dictionaries gets the source's prefix, so that no source's names meet
// the paper's or another source's. The source's objects came with its
// first paste (carrying): in a region, a definition of one already out is
// dropped, or, where it draws (a form, an image shown), made under a name
// of its own that nothing uses.

bool objects_applies(const SpecialWords& w, const RewriteContext& ctx) {
  return (!ctx.names.objects.empty() || !ctx.names.keys.empty()) && !pdf_command_of(w).empty();
}

bool objects_rewrite(std::string& text, RewriteContext& ctx) {
  SourceNames& names = ctx.names;
  PdfCommand cmd = pdf_command(text);
  std::vector<Insertion> insertions;
  const bool content = is_content_command(cmd.name);
  size_t defined_at = std::string::npos;
  if (!content && (is_definition_command(cmd.name) || cmd.name == keyword::kPut)) {
    PdfObjectName n = first_object_name(text, cmd.after);
    std::string name(n.name);
    if (!name.empty() && names.objects.count(name)) {
      std::string prefix = names.prefix;
      if (cmd.name == keyword::kPut) {
        if (!ctx.copy.carrying) return false;  // carried with the source already
      } else if (!names.objects_out.insert(name).second && !ctx.copy.carrying) {
        if (cmd.name != keyword::kBxobj && (cmd.name != keyword::kImage || image_hidden(text, n.after))) return false;
        // Defined again where it draws: under a name nothing refers to.
        prefix = prefix.substr(0, prefix.size() - 1) + "-" + std::to_string(++names.copies) + ".";
      }
      insertions.push_back({n.begin, prefix});
      defined_at = n.begin;
    }
  }
  PdfScanner scan(text, cmd.after);
  for (PdfToken t = scan.next(); t.kind != PdfToken::kEnd; t = scan.next()) {
    if (t.begin == defined_at || (t.kind != PdfToken::kRef && t.kind != PdfToken::kName)) continue;
    std::string token(scan.text_of(t));  // only a name's: a string's may be large
    if ((t.kind == PdfToken::kRef && !content && names.objects.count(token)) ||
        (t.kind == PdfToken::kName && names.keys.count(token)))
      insertions.push_back({t.begin, names.prefix});
  }
  std::sort(insertions.begin(), insertions.end(), [](const Insertion& a, const Insertion& b) { return a.at < b.at; });
  if (!insertions.empty()) insert_into(text, insertions);
  return true;
}

// ---- Destinations -----------------------------------------------------
// A destination a region defines gets the source's prefix, and so do the
// references to it from the region's own links; a second definition of it
// (the region pasted again) is dropped.

bool destinations_apply(const SpecialWords& w, const RewriteContext& ctx) {
  return !ctx.copy.destinations.empty() && (!pdf_command_of(w).empty() || special_kind(w) == SpecialKind::kPostScript);
}

bool destinations_rewrite(std::string& text, RewriteContext& ctx) {
  PdfCommand cmd = pdf_command(text);
  if (is_content_command(cmd.name)) return true;
  const bool pdfmark = cmd.name.empty();
  bool defines = cmd.name == keyword::kDest;
  std::vector<size_t> names;  // where each name to be renamed begins
  PdfScanner scan(text, pdfmark ? 0 : cmd.after);
  bool after_key = defines;  // the next string is a destination's name
  for (PdfToken t = scan.next(); t.kind != PdfToken::kEnd; t = scan.next()) {
    std::string_view s = scan.text_of(t);
    if (t.kind == PdfToken::kString && after_key && ctx.copy.destinations.count(std::string(s)))
      names.push_back(t.begin);
    if (pdfmark && t.kind == PdfToken::kName && s == keyword::kPdfmarkDest.substr(1)) defines = true;
    after_key = t.kind == PdfToken::kName &&
                (pdfmark ? s == keyword::kDestKeyLong : (s == keyword::kDestKey || s == keyword::kDestKeyLong));
    if (cmd.name == keyword::kDest) break;  // its name is its first token
  }
  if (names.empty()) return true;
  if (defines) {
    std::string name = std::string(destination_defined(text));
    if (!name.empty() && !ctx.names.destinations_out.insert(name).second) return false;
  }
  std::vector<Insertion> insertions;
  for (size_t at : names) insertions.push_back({at, ctx.names.prefix});
  insert_into(text, insertions);
  return true;
}

// ---- PostScript names ------------------------------------------------
// The names a source's page defines for its whole document (pgf's
// pattern pgfpat3) are numbered per document: they come with each paste
// under the source's prefix, and so do the region's uses of them.

size_t postscript_start(std::string_view text) {
  size_t at = after_space(text, 0);
  if (begins_with(text.substr(at), keyword::kPostScript)) return at + keyword::kPostScript.size();
  if (begins_with(text.substr(at), "\"")) return at + 1;
  return std::string_view::npos;
}

bool postscript_applies(const SpecialWords& w, const RewriteContext& ctx) {
  return !ctx.copy.postscript_names.empty() &&
         (special_kind(w) == SpecialKind::kPostScript || begins_with(w.keyword, "\""));
}

bool postscript_rewrite(std::string& text, RewriteContext& ctx) {
  text = with_postscript_prefix(std::move(text), ctx.copy.postscript_names, ctx.names.prefix);
  return true;
}

// ---- dvisvgm's names ----------------------------------------------------
// pgf numbers the ids of its SVG (pgfcp1, pgfsh3) and the names of its
// raw sets per document: a source's get its prefix, in definitions and
// references. Its raw sets came with its first paste (carrying): in a
// region they are dropped, as a definition already out.

bool svg_applies(const SpecialWords& w, const RewriteContext&) { return is_dvisvgm(w); }

bool svg_keeps(const SpecialWords& w, RewriteContext& ctx) {
  const std::string_view command = dvisvgm_command(w);
  if (command == keyword::kRawSet) ctx.copy.in_raw_set = true;
  const bool in_set = ctx.copy.in_raw_set;
  if (command == keyword::kEndRawSet) ctx.copy.in_raw_set = false;
  return ctx.copy.carrying || !in_set;
}

bool svg_rewrite(std::string& text, RewriteContext& ctx) {
  std::vector<Insertion> insertions;
  for (size_t at : svg_name_starts(text)) insertions.push_back({at, ctx.names.prefix});
  if (!insertions.empty()) text = with_insertions(text, insertions);
  return true;
}

}  // namespace

std::string_view dvisvgm_command(const SpecialWords& w) {
  if (!begins_with(w.keyword, keyword::kDvisvgm)) return {};
  std::string_view rest = std::string_view(w.keyword).substr(keyword::kDvisvgm.size());
  return rest.empty() ? std::string_view(w.file) : rest;
}

bool defines_postscript_globally(std::string_view text) {
  return postscript_start(text) != std::string_view::npos && text.find("true setglobal") != std::string_view::npos &&
         text.find("globaldict begin") != std::string_view::npos;
}

std::vector<std::string> postscript_names_defined(std::string_view text) {
  std::vector<std::string> names;
  size_t from = postscript_start(text);
  if (from == std::string_view::npos) return names;
  PdfScanner scan(text, from);
  int depth = 0;
  for (PdfToken t = scan.next(); t.kind != PdfToken::kEnd; t = scan.next()) {
    std::string_view s = scan.text_of(t);
    if (t.kind == PdfToken::kDictOpen || t.kind == PdfToken::kArrayOpen || (t.kind == PdfToken::kWord && s == "{"))
      ++depth;
    else if (t.kind == PdfToken::kDictClose || t.kind == PdfToken::kArrayClose ||
             (t.kind == PdfToken::kWord && s == "}"))
      --depth;
    else if (t.kind == PdfToken::kName && depth == 0 && !s.empty())
      names.emplace_back(s);
  }
  return names;
}

std::vector<std::string> postscript_words(std::string_view text) {
  std::vector<std::string> words;
  size_t from = postscript_start(text);
  if (from == std::string_view::npos) return words;
  PdfScanner scan(text, from);
  for (PdfToken t = scan.next(); t.kind != PdfToken::kEnd; t = scan.next())
    if (t.kind == PdfToken::kWord || t.kind == PdfToken::kName) words.emplace_back(scan.text_of(t));
  return words;
}

PostScriptState postscript_state_of(std::string_view word) {
  // pdf@hoff, pdf@voff, pdf@llx, pdf@lly, pdf@urx, pdf@ury, as hyperref's
  // hdvips.def defines the words.
  enum : uint8_t { kHoff = 1, kVoff = 2, kLlx = 4, kLly = 8, kUrx = 16, kUry = 32 };
  struct Row {
    std::string_view word;
    PostScriptState state;
  };
  static constexpr Row kRows[] = {
      {"H.S", {kLly | kHoff | kLlx, 0}}, {"H.L", {kUry | kUrx, 0}},   {"H.A", {kUry | kUrx | kVoff, 0}},
      {"H.R", {kUry | kUrx | kVoff, 0}}, {"H.V", {0, kHoff | kVoff}}, {"H.B", {0, kLlx | kLly | kUrx | kUry}},
  };
  for (const Row& row : kRows)
    if (row.word == word) return row.state;
  return {};
}

std::string with_postscript_prefix(std::string text, const std::unordered_set<std::string>& names,
                                   const std::string& prefix) {
  size_t from = postscript_start(text);
  if (from == std::string_view::npos) return text;
  std::vector<Insertion> insertions;
  PdfScanner scan(text, from);
  for (PdfToken t = scan.next(); t.kind != PdfToken::kEnd; t = scan.next())
    if ((t.kind == PdfToken::kWord || t.kind == PdfToken::kName) && names.count(std::string(scan.text_of(t))))
      insertions.push_back({t.begin, prefix});
  return insertions.empty() ? text : with_insertions(text, insertions);
}

const std::array<SpecialRewrite, 6> kSpecialRewrites = {{
    {"colour count", colour_applies, colour_keeps, nullptr},
    {"figure files", figure_applies, nullptr, figure_rewrite},
    {"PDF objects and resource keys", objects_applies, nullptr, objects_rewrite},
    {"destinations", destinations_apply, nullptr, destinations_rewrite},
    {"PostScript names", postscript_applies, nullptr, postscript_rewrite},
    {"dvisvgm's names", svg_applies, svg_keeps, svg_rewrite},
}};

bool keep_special(const SpecialWords& words, RewriteContext& ctx) {
  for (const SpecialRewrite& r : kSpecialRewrites)
    if (r.keeps && r.applies(words, ctx) && !r.keeps(words, ctx)) return false;
  return true;
}

bool rewrites_text(const SpecialWords& words, const RewriteContext& ctx) {
  for (const SpecialRewrite& r : kSpecialRewrites)
    if (r.rewrite && r.applies(words, ctx)) return true;
  return false;
}

bool rewrite_special(std::string& text, const SpecialWords& words, RewriteContext& ctx) {
  for (const SpecialRewrite& r : kSpecialRewrites)
    if (r.rewrite && r.applies(words, ctx) && !r.rewrite(text, ctx)) return false;
  return true;
}

namespace {

// dvips's literal PostScript: ps:, " and the ! of a header written out.
size_t postscript_from(std::string_view text, const SpecialWords& w) {
  size_t at = after_space(text, 0);
  if (begins_with(w.keyword, keyword::kPostScript)) return at + keyword::kPostScript.size();
  if (begins_with(w.keyword, keyword::kLiteralHeader) || begins_with(w.keyword, "\"")) return at + 1;
  return std::string_view::npos;
}

}  // namespace

bool may_escape_main_names(const SpecialWords& w) {
  return !pdf_command_of(w).empty() || is_dvisvgm(w) || postscript_from(w.keyword, w) != std::string_view::npos;
}

bool escape_main_names(std::string& text, const SpecialWords& words) {
  if (!may_hold_pasted_name(text)) return false;
  const std::string escape = "gd0.";
  std::vector<Insertion> insertions;
  if (is_dvisvgm(words)) {
    for (size_t at : svg_name_starts(text))
      if (begins_as_pasted_name(std::string_view(text).substr(at))) insertions.push_back({at, escape});
  } else {
    PdfCommand cmd = pdf_command(text);
    const bool pdf = !cmd.name.empty();
    const size_t from = pdf ? cmd.after : postscript_from(text, words);
    if (from == std::string_view::npos) return false;
    const bool content = pdf && is_content_command(cmd.name);
    bool after_key = cmd.name == keyword::kDest;  // the next string is a destination's name
    PdfScanner scan(text, from);
    for (PdfToken t = scan.next(); t.kind != PdfToken::kEnd; t = scan.next()) {
      std::string_view s = scan.text_of(t);
      const bool name = t.kind == PdfToken::kName || (t.kind == PdfToken::kRef && pdf && !content) ||
                        (t.kind == PdfToken::kWord && !pdf) || (t.kind == PdfToken::kString && after_key);
      if (name && begins_as_pasted_name(s)) insertions.push_back({t.begin, escape});
      after_key = t.kind == PdfToken::kName && (s == keyword::kDestKey || s == keyword::kDestKeyLong);
    }
  }
  if (insertions.empty()) return false;
  text = with_insertions(text, insertions);
  return true;
}

std::vector<size_t> svg_name_starts(std::string_view text) {
  std::vector<size_t> starts;
  auto is_name_byte = [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_' || c == ':' || c == '.';
  };
  // An attribute's value: id="NAME", and href="#NAME" (xlink:href too).
  for (std::string_view attribute : {keyword::kSvgId, keyword::kSvgHref}) {
    for (size_t at = text.find(attribute); at != std::string_view::npos; at = text.find(attribute, at + 1)) {
      if (at > 0 && is_name_byte(text[at - 1]) && !(attribute == keyword::kSvgHref && text[at - 1] == ':')) continue;
      size_t value = at + attribute.size();
      if (value >= text.size() || (text[value] != '"' && text[value] != '\'')) continue;
      ++value;
      if (attribute == keyword::kSvgHref) {
        if (value >= text.size() || text[value] != '#') continue;
        ++value;
      }
      starts.push_back(value);
    }
  }
  for (size_t at = text.find(keyword::kSvgUrl); at != std::string_view::npos; at = text.find(keyword::kSvgUrl, at + 1))
    starts.push_back(at + keyword::kSvgUrl.size());
  // dvisvgm:rawset NAME, dvisvgm:rawput NAME (a space after the colon or not).
  size_t at = after_space(text, 0) + keyword::kDvisvgm.size();
  at = after_space(text, at);
  for (std::string_view command : {keyword::kRawSet, keyword::kRawPut})
    if (text.substr(at, command.size()) == command && at + command.size() < text.size() &&
        is_text_space(static_cast<unsigned char>(text[at + command.size()])))
      starts.push_back(after_space(text, at + command.size()));
  std::sort(starts.begin(), starts.end());
  starts.erase(std::unique(starts.begin(), starts.end()), starts.end());
  return starts;
}

std::string destination_defined(std::string_view text) {
  PdfCommand cmd = pdf_command(text);
  if (cmd.name == keyword::kDest) {
    PdfScanner scan(text, cmd.after);
    PdfToken t = scan.next();
    return t.kind == PdfToken::kString ? std::string(scan.text_of(t)) : std::string();
  }
  if (!cmd.name.empty() || !begins_with(std::string_view(text).substr(after_space(text, 0)), keyword::kPostScript))
    return {};
  PdfScanner scan(text);
  std::string name;
  bool defines = false, after_dest = false;
  for (PdfToken t = scan.next(); t.kind != PdfToken::kEnd; t = scan.next()) {
    std::string_view s = scan.text_of(t);
    if (t.kind == PdfToken::kString && after_dest && name.empty()) name = std::string(s);
    if (t.kind == PdfToken::kName && s == keyword::kPdfmarkDest.substr(1)) defines = true;
    after_dest = t.kind == PdfToken::kName && s == keyword::kDestKeyLong;
  }
  return defines ? name : std::string();
}

void learn_names(std::string_view text, int form_depth, NamesLearnt& learnt) {
  PdfCommand cmd = pdf_command(text);
  if (cmd.name.empty()) return;
  PdfObjectName n = first_object_name(text, cmd.after);
  if (n.name.empty() || is_driver_object(n.name)) {
    if (n.name != keyword::kResources || cmd.name != keyword::kPut) return;
    // Resources: each category names a dictionary object, or holds one.
    if (form_depth == 0) learnt.page_resources = true;
    PdfScanner scan(text, n.after);
    if (scan.next().kind != PdfToken::kDictOpen) return;
    for (PdfToken key = scan.next_key(); key.kind == PdfToken::kName; key = scan.next_key()) {
      PdfToken value = scan.next();
      if (value.kind == PdfToken::kRef) learnt.category_objects.insert(std::string(scan.text_of(value)));
      if (value.kind == PdfToken::kDictOpen)
        for (std::string_view k : dictionary_keys(text, value.begin)) learnt.keys.insert(std::string(k));
      scan.skip_object(value);
    }
    return;
  }
  if (is_definition_command(cmd.name)) learnt.objects.insert(std::string(n.name));
  if (cmd.name == keyword::kObj || cmd.name == keyword::kPut)
    for (std::string_view k : dictionary_keys(text, n.after))
      learnt.object_keys.emplace_back(std::string(n.name), std::string(k));
}

void settle_names(const NamesLearnt& learnt, SourceNames& names) {
  names.category_fills.clear();
  for (const std::string& object : learnt.category_objects)
    if (learnt.objects.count(object)) names.category_fills[object];
  for (const auto& [object, at] : learnt.fills) {
    auto category = names.category_fills.find(object);
    if (category != names.category_fills.end()) category->second.push_back(at);
  }
  names.objects = learnt.objects;
  names.keys = learnt.keys;
  for (const auto& [object, key] : learnt.object_keys)
    if (learnt.category_objects.count(object) && learnt.objects.count(object)) names.keys.insert(key);
  names.page_resources = learnt.page_resources;
  names.postscript_definitions = learnt.postscript_definitions;
  names.postscript_state = learnt.postscript_state;
}

}  // namespace graftdoc
