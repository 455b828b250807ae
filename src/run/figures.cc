#include "run/figures.h"

#include <algorithm>
#include <charconv>

#include "dvi/error.h"
#include "dvi/stream.h"
#include "fonts/font_table.h"
#include "paste/locate.h"
#include "paste/registers.h"
#include "paste/source.h"

namespace graftdoc {

namespace {

// A whole decimal number within 32 bits, with an optional minus sign.
std::optional<int32_t> whole_number(std::string_view word) {
  if (word.empty()) return std::nullopt;
  int32_t value = 0;
  const char* end = word.data() + word.size();
  auto [at, error] = std::from_chars(word.data(), end, value);
  if (error != std::errc() || at != end) return std::nullopt;
  return value;
}

std::vector<std::string_view> words_of(std::string_view line) {
  std::vector<std::string_view> words;
  size_t i = 0;
  while (i < line.size()) {
    while (i < line.size() && is_text_space(static_cast<unsigned char>(line[i]))) ++i;
    size_t start = i;
    while (i < line.size() && !is_text_space(static_cast<unsigned char>(line[i]))) ++i;
    if (i > start) words.push_back(line.substr(start, i - start));
  }
  return words;
}

bool ends_with(const std::string& s, std::string_view end) {
  return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// TeX's 1in in sp (72.27pt), rounded: the drivers' offset of the origin.
constexpr int32_t kInch = 4736287;

void put_be(std::vector<uint8_t>& b, int64_t v, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) b.push_back(static_cast<uint8_t>((v >> (8 * i)) & 0xff));
}

void put_special(std::vector<uint8_t>& b, const std::string& text) {
  if (text.size() < 256) {
    b.push_back(kXxx1);
    put_be(b, static_cast<int64_t>(text.size()), 1);
  } else {
    b.push_back(kXxx4);
    put_be(b, static_cast<int64_t>(text.size()), 4);
  }
  b.insert(b.end(), text.begin(), text.end());
}

// The page of a figure of the given direction: its box's physical width
// and height (a tate or dtou box stands on its side), and where on it the
// box's reference point lies, from the top-left corner.
struct FigurePlace {
  int32_t width, height, ref_h, ref_v;
};
FigurePlace place_of(const FigureSize& s, uint8_t direction) {
  const int32_t total = s.height + s.depth;
  // Tate turns the box a quarter clockwise: its height lies to the right
  // of the baseline, which runs down from the reference point. Dtou turns
  // it the other way: the height to the left, the baseline running up.
  if (direction == kTate) return {total, s.width, s.depth, 0};
  if (direction == kDtou) return {total, s.width, s.height, s.width};
  return {s.width, total, 0, s.height};
}

}  // namespace

std::vector<GfsLine> parse_gfs(std::string_view text) {
  std::vector<GfsLine> lines;
  while (!text.empty()) {
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view() : text.substr(nl + 1);
    std::vector<std::string_view> w = words_of(line);
    if (w.size() < 4 || w.size() > 6) continue;
    GfsLine g;
    std::optional<int32_t> page = whole_number(w[0]), h = whole_number(w[1]), d = whole_number(w[2]),
                           wd = whole_number(w[3]);
    if (!page || !h || !d || !wd) continue;
    g.page = *page;
    g.size = {*h, *d, *wd};
    size_t next = 4;
    if (w.size() > next) {
      if (std::optional<int32_t> dir = whole_number(w[next])) {
        g.direction = static_cast<uint8_t>(*dir);
        ++next;
      }
    }
    if (w.size() > next) {
      if (whole_number(w[next])) continue;
      g.name = std::string(w[next]);
      ++next;
    }
    if (next != w.size()) continue;
    lines.push_back(std::move(g));
  }
  return lines;
}

FiguresDocument figures_document(const std::string& name,
                                 const std::function<std::string(const std::string&)>& choose) {
  FiguresDocument doc;
  if (ends_with(name, ".dvi") || ends_with(name, ".xdv")) {
    doc.stem = name.substr(0, name.size() - 4);
    doc.file = name;
  } else {
    doc.stem = name;
    doc.file = choose ? choose(name) : name + ".dvi";
  }
  size_t slash = doc.stem.rfind('/');
  doc.base = slash == std::string::npos ? doc.stem : doc.stem.substr(slash + 1);
  return doc;
}

FiguresSurvey survey_figures(const FiguresDocument& doc, const SourceAccess& access) {
  SourceSet sources;
  sources.open_file = access.open_file;
  FontState fonts;
  open_source(doc.file, sources, fonts);
  SourceDocument& src = sources.current();
  FiguresSurvey survey;
  survey.dialect = src.commands->dialect;
  // The page chain, back from the final page; a pointer that does not
  // lead back, or to no bop, ends it (a paste of its pages reports it).
  std::vector<int32_t> numbers;
  InStream& in = src.stream;
  for (int64_t at = src.final_bop; at >= 0 && at < in.size();) {
    in.seek(at);
    if (in.get() != kBop) break;
    int32_t c0 = read_s32(in);
    skip_bytes(36, in);
    int32_t prev = read_s32(in);
    numbers.push_back(c0);
    if (prev >= at) break;
    at = prev;
  }
  std::vector<int32_t> seen;
  OutStream discard;
  discard.open_counter(doc.file, 4096);
  // Last to first: the first met of a number is the page a paste takes.
  for (int32_t number : numbers) {
    if (std::find(seen.begin(), seen.end(), number) != seen.end()) continue;
    seen.push_back(number);
    FigurePage fp;
    fp.page = number;
    find_source_page(src, number);
    SpacingRegisters registers;
    BeginMarker marker;
    fp.marked = scan_to_begin(src, registers, marker, fonts, discard);
    fp.size = marker.size;
    fp.direction = registers.direction;
    survey.pages.push_back(fp);
  }
  std::reverse(survey.pages.begin(), survey.pages.end());
  src.stream.close();
  return survey;
}

std::string points_text(int32_t sp) {
  // TeX's print_scaled: the fewest digits that read back as the same sp.
  std::string text;
  int64_t s = sp;
  if (s < 0) {
    text += '-';
    s = -s;
  }
  const int64_t unity = 65536;
  text += std::to_string(s / unity) + ".";
  s = 10 * (s % unity) + 5;
  int64_t delta = 10;
  do {
    if (delta > unity) s += 0100000 - 50000;  // round the last digit
    text += static_cast<char>('0' + s / unity);
    s = 10 * (s % unity);
    delta *= 10;
  } while (s > delta);
  // A whole number of points without TeX's ".0", as people write it.
  if (text.size() > 2 && text.compare(text.size() - 2, 2, ".0") == 0) text.resize(text.size() - 2);
  return text + "pt";
}

std::vector<uint8_t> figure_main_document(const FiguresDocument& doc, const FigurePage& figure, Dialect dialect) {
  const FigureSize size = figure.size.value_or(FigureSize{});
  const FigurePlace place = place_of(size, figure.direction);
  const uint8_t id = dialect == Dialect::kXdv ? kXdvId : kDviId;
  std::vector<uint8_t> b;
  b.push_back(kPre);
  b.push_back(id);
  put_be(b, 25400000, 4);
  put_be(b, 473628672, 4);
  put_be(b, 1000, 4);
  const std::string comment = " graftdoc figure";
  b.push_back(static_cast<uint8_t>(comment.size()));
  b.insert(b.end(), comment.begin(), comment.end());
  const int64_t bop = static_cast<int64_t>(b.size());
  b.push_back(kBop);
  put_be(b, figure.page, 4);
  for (int i = 1; i < 10; ++i) put_be(b, 0, 4);
  put_be(b, -1, 4);
  put_special(b, "papersize=" + points_text(place.width) + "," + points_text(place.height));
  b.push_back(kRight4);
  put_be(b, place.ref_h - kInch, 4);
  b.push_back(kDown4);
  put_be(b, place.ref_v - kInch, 4);
  const bool quote = doc.stem.find_first_of(" \t") != std::string::npos;
  put_special(b, "graftdoc: " + (quote ? "\"" + doc.stem + "\"" : doc.stem) + " " + std::to_string(figure.page));
  b.push_back(kEop);
  const int64_t post = static_cast<int64_t>(b.size());
  b.push_back(kPost);
  put_be(b, bop, 4);
  put_be(b, 25400000, 4);
  put_be(b, 473628672, 4);
  put_be(b, 1000, 4);
  put_be(b, place.height, 4);
  put_be(b, place.width, 4);
  put_be(b, 1, 2);  // s
  put_be(b, 1, 2);  // t
  b.push_back(kPostPost);
  put_be(b, post, 4);
  b.push_back(id);
  const size_t trailer = b.size();
  do b.push_back(kTrailerByte);
  while (b.size() - trailer < 4 || b.size() % 4 != 0);
  return b;
}

std::vector<uint8_t> figure_document(const FiguresDocument& doc, const FigurePage& figure, Dialect dialect,
                                     const SourceAccess& access, Console console) {
  RunState run;
  run.console = console;
  SourceAccess own = access;
  // The paste special names the stem; it stands for the very file asked for.
  own.choose_file = [doc, choose = access.choose_file](const std::string& stem) {
    if (stem == doc.stem) return doc.file;
    return choose ? choose(stem) : stem + ".dvi";
  };
  give_source_access(run, own);
  const std::string name = doc.base + "-" + std::to_string(figure.page);
  run.main.open_bytes(figure_main_document(doc, figure, dialect), name);
  run.out.open_memory(name, -1, size_t{64} << 10);
  process_document(run);
  close_documents(run);
  return run.out.memory();
}

}  // namespace graftdoc
