#include "paste/region.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "dvi/command_io.h"
#include "dvi/error.h"
#include "dvi/font_def.h"
#include "dvi/messages.h"
#include "dvi/plain_run.h"
#include "dvi/special.h"
#include "dvi/stack.h"
#include "fonts/font_table.h"
#include "fonts/paste_fonts.h"
#include "paste/registers.h"
#include "paste/source.h"
#include "paste/special_rewrites.h"
#include "paste/target.h"
#include "specials/keywords.h"
#include "specials/pdf_text.h"
#include "specials/special_text.h"

namespace graftdoc {

namespace {

bool marks_end(const SpecialWords& words) { return special_kind(words) == SpecialKind::kEndMarker; }
// A form carried whole may hold a region: its markers are graftdoc's, no
// driver's, and stay behind.
bool is_marker(const SpecialWords& words) {
  SpecialKind kind = special_kind(words);
  return kind == SpecialKind::kBeginMarker || kind == SpecialKind::kEndMarker;
}

// The first word after a pdf: special's command (pdf:put @resources ...).
std::string_view pdf_argument_of(const SpecialWords& words) {
  return words.keyword == keyword::kPdf ? std::string_view(words.third) : std::string_view(words.file);
}

unsigned reg_bit(Reg r) { return 1u << (static_cast<int>(r) - 1); }

// A special met by the look-ahead, its length read: true at the end
// marker. Notes the destinations the region defines; leaves the stream
// after the text.
bool note_region_special(InStream& in, int32_t k, RegionPreview& preview) {
  int64_t text_start = in.tell();
  SpecialWords words = read_special_words(in, k);
  if (marks_end(words)) return true;
  if (pdf_command_of(words) == keyword::kDest || special_kind(words) == SpecialKind::kPostScript) {
    std::string name = destination_defined(read_special_text(in, text_start, k));
    if (!name.empty()) preview.destinations.insert(std::move(name));
  }
  return false;
}

// One step of the look-ahead; false where it stops.
bool look_at(const CommandTable& commands, int code, InStream& in, unsigned& known, RegionPreview& preview,
             std::vector<unsigned>& saved) {
  const OpInfo& op = commands.op(code);
  int32_t k = 0;
  switch (op.cls) {
    case OpClass::kBop:
    case OpClass::kEop:
    case OpClass::kPre:
    case OpClass::kPost:
    case OpClass::kStray: return false;  // they end the region or the run
    case OpClass::kPush: saved.push_back(known); break;
    case OpClass::kPop:
      if (saved.empty()) return false;  // out of the region's box
      known = saved.back();
      saved.pop_back();
      break;
    case OpClass::kPlain:
      if (op.reg == Reg::kNone) break;
      if (op.width > 0)
        known |= reg_bit(op.reg);
      else if (!(known & reg_bit(op.reg)))
        preview.read_first |= reg_bit(op.reg);
      break;
    case OpClass::kFntNum:
    case OpClass::kFnt:
    case OpClass::kXxx:
    case OpClass::kFntDef:
    case OpClass::kDir:
    case OpClass::kReflect:
    case OpClass::kNativeFontDef:
    case OpClass::kGlyphs: break;
  }
  if (!skip_params(commands, code, in, AtEnd::kStop, k)) return false;
  if (op.cls != OpClass::kXxx) return true;
  return !note_region_special(in, k, preview);
}

}  // namespace

RegionPreview preview_region(const CommandTable& commands, InStream& in) {
  int64_t start = in.tell();
  unsigned known = 0;
  RegionPreview preview;
  std::vector<unsigned> saved;  // what was known at each open push
  for (;;) {
    step_run(in, commands.moves);
    int code = in.get();
    if (code < 0 || !look_at(commands, code, in, known, preview, saved)) break;
  }
  in.seek(start);
  return preview;
}

namespace {

// Opens the region's box: a push; the direction the source page had at
// the marker, where the main page has another there; then each register
// that the region reads before setting it gets its value at the marker,
// with a move back so that the position stays where it is.
void open_box(unsigned read_first, const SpacingRegisters& registers, PasteTarget& t) {
  put_u8(kPush, t.out);
  track_stack(kPush, t.stack);
  if (registers.direction != t.direction) {
    put_u8(kDir, t.out);
    put_u8(registers.direction, t.out);
    t.content.dir = true;
  }
  struct Restore {
    Reg reg;
    int set4, move4;
  };
  // clang-format off
  const Restore order[] = {
      {Reg::kW, kW4, kRight4}, {Reg::kX, kX4, kRight4}, {Reg::kY, kY4, kDown4}, {Reg::kZ, kZ4, kDown4}};
  // clang-format on
  for (const Restore& r : order) {
    if (!(read_first & reg_bit(r.reg))) continue;
    uint32_t v = static_cast<uint32_t>(registers[r.reg]);
    put_u8(r.set4, t.out);
    put_s32(static_cast<int32_t>(v), t.out);
    put_u8(r.move4, t.out);
    put_s32(static_cast<int32_t>(0u - v), t.out);
  }
}

void put_box_pops(int n, PasteTarget& t) {
  for (int i = 0; i < n; ++i) {
    put_u8(kPop, t.out);
    track_stack(kPop, t.stack);
  }
}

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

// The special at `at` (its opcode), through the table; the stream then
// stands after it.
void copy_source_special_at(int64_t at, RewriteContext& ctx, InStream& in, OutStream& out) {
  in.seek(at);
  int code = read_u8(in);
  int32_t k = read_special_length(code, in);
  int64_t text_start = in.tell();
  SpecialWords words = read_special_words(in, k);
  copy_source_special(code, k, text_start, words, ctx, in, out);
}

// A pop of each colour a copy left open, so that what follows goes on in
// its own.
void close_colours(int colours, OutStream& out) {
  if (colours == 0) return;
  const std::string pop = std::string(keyword::kColor) + " " + std::string(keyword::kPop);
  for (int i = 0; i < colours; ++i) put_special_text(pop, out);
}

// A put of the source page's resources, its words read: its categories
// that name the source's dictionaries name objects made for this paste,
// empty before the put and filled after it, so that dvipdfmx, which copies
// what the page holds already into the dictionary a put names, never meets
// an entry twice. The stream then stands after the special.
//
// With `page` (a put in a region), a category written out as a dictionary
// stays so: in a form of the paper's, the paper's own put of that category
// may follow, which dvipdfmx refuses where the category is an object. Such
// a put is written once per output page: dvipdfmx adds the same entries
// again with a warning for each, and ignores them.
void put_fresh_resources(int32_t k, int64_t text_start, const SpecialWords& words, RewriteContext& ctx, InStream& in,
                         OutStream& out, const int64_t* page = nullptr) {
  const int64_t after = text_start + k;
  if (!keep_special(words, ctx)) {
    in.seek(after);
    return;
  }
  FreshCategories categories = fresh_categories(read_special_text(in, text_start, k), words, ctx, page == nullptr);
  if (page && categories.fresh.empty() && !categories.put.empty()) {
    SourceNames& names = ctx.names;
    if (names.puts_page != *page) {
      names.puts_page = *page;
      names.puts_out.clear();
    }
    if (!names.puts_out.insert(categories.put).second) categories.put.clear();
  }
  if (!categories.put.empty()) {
    const std::string obj = std::string(keyword::kPdf) + std::string(keyword::kObj) + " @";
    for (const auto& [object, fresh] : categories.fresh) put_special_text(obj + fresh + " <<>>", out);
    for (const auto& [made, fill] : categories.made) put_special_text(obj + made + " <<>>", out);
    put_special_text(categories.put, out);
    for (const auto& [made, fill] : categories.made) put_special_text(fill, out);
    for (const auto& [object, fresh] : categories.fresh)
      for (int64_t fill : ctx.names.category_fills.at(object)) {
        in.seek(fill);
        int fill_code = read_u8(in);
        int32_t fill_k = read_special_length(fill_code, in);
        std::string text = fill_of(read_special_text(in, in.tell(), fill_k), fresh, ctx);
        if (!text.empty()) put_special_text(text, out);
      }
  }
  in.seek(after);
}

// A put of the source page's resources outside the region, at `at`.
void put_page_resources(int64_t at, RewriteContext& ctx, InStream& in, OutStream& out) {
  in.seek(at);
  int code = read_u8(in);
  int32_t k = read_special_length(code, in);
  int64_t text_start = in.tell();
  SpecialWords words = read_special_words(in, k);
  put_fresh_resources(k, text_start, words, ctx, in, out);
}

// Whether a special puts the page's resources (pdf:put @resources).
bool puts_resources(const SpecialWords& words) {
  return pdf_command_of(words) == keyword::kPut && pdf_argument_of(words) == "@" + std::string(keyword::kResources);
}

// How a copy of a source's commands ends: at the region's end marker, or at
// the pdf:exobj that closes the form it copies (forms inside it nest).
enum class CopyEnd { kEndMarker, kFormEnd };

// What a page opens with one of dvipdfmx's specials and must close with
// another: a region splits such a pair where its markers stand between
// the two. Like a colour, what a region opens and leaves open is closed at
// its end, and what it closes without having opened it is dropped: each
// paste is a page dvipdfmx takes.
enum class Pair : uint8_t { kForm, kTransform, kColour, kContent, kAnnotation };

struct PairNames {
  Pair pair;
  const std::string_view* openers;
  size_t opener_count;
  const std::string_view* closers;
  size_t closer_count;
};

template <size_t N, size_t M>
constexpr PairNames pair_names(Pair pair, const std::string_view (&openers)[N], const std::string_view (&closers)[M]) {
  return {pair, openers, N, closers, M};
}

constexpr PairNames kPairs[] = {
    pair_names(Pair::kForm, keyword::kFormOpeners, keyword::kFormClosers),
    pair_names(Pair::kTransform, keyword::kTransformOpeners, keyword::kTransformClosers),
    pair_names(Pair::kColour, keyword::kColourOpeners, keyword::kColourClosers),
    pair_names(Pair::kContent, keyword::kContentOpeners, keyword::kContentClosers),
    pair_names(Pair::kAnnotation, keyword::kAnnotationOpeners, keyword::kAnnotationClosers),
};

struct PairStep {
  const PairNames* pair = nullptr;  // none: the special opens or closes nothing
  bool opens = false;
};

PairStep pair_step(std::string_view command) {
  if (command.empty()) return {};
  for (const PairNames& p : kPairs) {
    for (size_t i = 0; i < p.opener_count; ++i)
      if (command == p.openers[i]) return {&p, true};
    for (size_t i = 0; i < p.closer_count; ++i)
      if (command == p.closers[i]) return {&p, false};
  }
  return {};
}

// The pairs a region has opened and not closed yet, the last opened last.
// False for a special that closes what the region did not open.
bool keep_pair_special(const SpecialWords& words, std::vector<Pair>& open) {
  PairStep step = pair_step(pdf_command_of(words));
  if (!step.pair) return true;
  if (step.opens) {
    open.push_back(step.pair->pair);
    return true;
  }
  auto last = std::find(open.rbegin(), open.rend(), step.pair->pair);
  if (last == open.rend()) return false;
  open.erase(std::next(last).base());
  return true;
}

// The closing special of each pair left open, the last opened first.
void close_pairs(const std::vector<Pair>& open, OutStream& out) {
  for (auto it = open.rbegin(); it != open.rend(); ++it)
    for (const PairNames& p : kPairs)
      if (p.pair == *it) put_special_text(std::string(keyword::kPdf) + std::string(p.closers[0]), out);
}

struct CopyEndAt {
  int depth;  // the copy's own pushes still open
  int code;   // the special that ended it
  int32_t k;
  int64_t text_start;
  std::vector<Pair> open_pairs;  // a region's, still open at its end
};

bool ends_copy(CopyEnd end, const SpecialWords& words, int& forms) {
  if (end == CopyEnd::kEndMarker) return marks_end(words);
  std::string_view c = pdf_command_of(words);
  if (c == keyword::kBxobj) ++forms;
  if (c != keyword::kExobj) return false;
  return forms-- == 0;
}

// Copies the source's commands from its position to the special that ends
// the copy, whose text it leaves read: fonts in the output's numbering,
// pushes counted, specials through the table.
CopyEndAt copy_commands(SourceDocument& src, RewriteContext& ctx, CopyEnd end, PasteTarget& t) {
  InStream& in = src.stream;
  OutStream& out = t.out;
  const CommandTable& commands = *src.commands;
  int depth = 0;                 // the copy's own pushes still open; an int cannot wrap here
  int forms = 0;                 // forms opened inside a form being copied
  std::vector<Pair> open_pairs;  // a region's
  for (;;) {
    copy_run(commands, in, out);
    int code = read_u8(in);
    const OpInfo& op = commands.op(code);
    switch (op.cls) {
      case OpClass::kDir:
        t.content.dir = true;
        put_u8(code, out);
        copy_params(commands, code, in, out);
        break;
      case OpClass::kReflect:
      case OpClass::kGlyphs: t.content.xdv = true; [[fallthrough]];
      case OpClass::kPlain:
        put_u8(code, out);
        copy_params(commands, code, in, out);
        break;
      case OpClass::kBop:
      case OpClass::kEop:
      case OpClass::kPre:
      case OpClass::kPost:
      case OpClass::kStray: fatal_error(msg::kIllegalInSpecial, src.name);
      case OpClass::kPush:
        put_u8(code, out);
        track_stack(code, t.stack);
        ++depth;
        break;
      case OpClass::kPop:
        // Markers in different boxes: the pop would undo the main page's level.
        if (depth == 0) fatal_error(msg::kLeavesItsBox, src.name);
        put_u8(code, out);
        track_stack(code, t.stack);
        --depth;
        break;
      case OpClass::kFntNum:
      case OpClass::kFnt: paste_font_select(code, in, t.fonts, out); break;
      case OpClass::kXxx: {
        int32_t length = read_special_length(code, in);
        int64_t text_start = in.tell();
        SpecialWords words = read_special_words(in, length);
        if (ends_copy(end, words, forms)) return {depth, code, length, text_start, std::move(open_pairs)};
        if (end == CopyEnd::kEndMarker ? !keep_pair_special(words, open_pairs) : is_marker(words)) break;
        // A put of the page's resources in the region, outside any form it
        // opens (a form opened before the marker is the page's here): as
        // one outside the region, so that pastes of it on one page never
        // put one dictionary twice.
        if (end == CopyEnd::kEndMarker && puts_resources(words) &&
            std::find(open_pairs.begin(), open_pairs.end(), Pair::kForm) == open_pairs.end()) {
          put_fresh_resources(length, text_start, words, ctx, in, out, &t.page);
          break;
        }
        copy_source_special(code, length, text_start, words, ctx, in, out);
        break;
      }
      case OpClass::kFntDef:
      case OpClass::kNativeFontDef: paste_font_def(code, in, t.fonts, out); break;
    }
  }
}

std::string folder_of(const std::string& source) {
  size_t slash = source.rfind('/');
  return slash == std::string::npos ? std::string() : source.substr(0, slash + 1);
}

// The specials of the page starting at `page_start` that set the page's
// resources (pdf:put @resources), outside the region and outside forms
// being defined, and, with `postscript`, those that define PostScript
// names for the whole document (ps: outside the region) and the names of
// those the region's PostScript uses: where each stands. Stops quietly at
// anything that does not fit; leaves the position where it was.
PageCarry page_specials(const CommandTable& commands, InStream& in, int64_t page_start, bool postscript,
                        bool postscript_state) {
  int64_t back = in.tell();
  PageCarry page;
  // hyperref's state: the special that set each of its names last before
  // the marker, and what the region reads of it before setting it.
  std::array<int64_t, 8> setters;
  setters.fill(-1);
  uint8_t region_sets = 0, region_needs = 0;
  std::vector<int64_t>& found = page.resources;
  std::unordered_set<std::string> defined, used;
  in.seek(page_start);
  bool region_seen = false, in_region = false;
  int forms = 0;
  for (;;) {
    step_run(in, commands.plain);
    int64_t at = in.tell();
    int code = in.get();
    if (code < 0) break;
    const OpInfo& op = commands.op(code);
    if (op.cls == OpClass::kEop || op.cls == OpClass::kBop || op.cls == OpClass::kPost) break;
    int32_t k = 0;
    if (!skip_params(commands, code, in, AtEnd::kStop, k)) break;
    if (op.cls != OpClass::kXxx) continue;
    const int64_t text_start = in.tell();
    SpecialWords words = read_special_words(in, k);
    if (!region_seen && special_kind(words) == SpecialKind::kBeginMarker) {
      region_seen = in_region = true;
      continue;
    }
    if (postscript_state && special_kind(words) == SpecialKind::kPostScript && (!region_seen || in_region)) {
      for (const std::string& w : postscript_words(read_special_text(in, text_start, k))) {
        PostScriptState state = postscript_state_of(w);
        if (in_region) {
          region_needs |= state.reads & ~region_sets;
          region_sets |= state.sets;
        } else {
          for (size_t bit = 0; bit < setters.size(); ++bit)
            if (state.sets & (1u << bit)) setters[bit] = at;
        }
      }
    }
    const bool postscript_special = postscript && special_kind(words) == SpecialKind::kPostScript;
    if (in_region) {
      in_region = !marks_end(words);
      if (in_region && postscript_special)
        for (std::string& w : postscript_words(read_special_text(in, text_start, k))) used.insert(std::move(w));
      continue;
    }
    if (postscript_special) {
      std::string text = read_special_text(in, text_start, k);
      if (defines_postscript_globally(text)) {
        page.definitions.push_back(at);
        for (std::string& name : postscript_names_defined(text)) defined.insert(std::move(name));
      }
      continue;
    }
    std::string_view c = pdf_command_of(words);
    if (c == keyword::kBxobj)
      ++forms;
    else if (c == keyword::kExobj && forms > 0)
      --forms;
    else if (forms == 0 && c == keyword::kPut && pdf_argument_of(words) == "@" + std::string(keyword::kResources))
      found.push_back(at);
  }
  for (const std::string& name : defined)
    if (used.count(name)) page.region_words.insert(name);
  for (size_t bit = 0; bit < setters.size(); ++bit)
    if ((region_needs & (1u << bit)) && setters[bit] >= 0) page.state.push_back(setters[bit]);
  std::sort(page.state.begin(), page.state.end());
  page.state.erase(std::unique(page.state.begin(), page.state.end()), page.state.end());
  in.seek(back);
  return page;
}

// What a source carries, where it stands (its opcode).
struct CarryItem {
  enum Kind { kHeader, kObject, kForm } kind;
  int64_t at;
};

// The walk over the whole source for what it carries, learning its names
// on the way. A form that its page does not close at the level it was
// opened at is left out.
std::vector<CarryItem> plan_carry(const CommandTable& commands, InStream& in, NamesLearnt& learnt) {
  std::vector<CarryItem> items;
  if (in.size() < 15) return items;
  in.seek(14);
  int comment = in.get();
  if (comment < 0 || in.size() - in.tell() < comment) return items;
  in.skip(comment);
  int forms = 0, pushes = 0;  // inside a form: its depth, and its pushes open
  int64_t form_at = 0;
  bool raw_set = false;  // inside one of dvisvgm's raw sets
  for (;;) {
    step_run(in, forms > 0 ? commands.plain : commands.quiet);
    int64_t at = in.tell();
    int code = in.get();
    if (code < 0 || code == kPost) break;
    const OpInfo& op = commands.op(code);
    if (forms > 0) {
      if (op.cls == OpClass::kPush) ++pushes;
      if ((op.cls == OpClass::kPop && --pushes < 0) || op.cls == OpClass::kBop || op.cls == OpClass::kEop ||
          op.cls == OpClass::kPre || op.cls == OpClass::kStray)
        forms = 0;
    }
    int32_t k = 0;
    if (!skip_params(commands, code, in, AtEnd::kStop, k)) break;
    if (op.cls != OpClass::kXxx) continue;
    int64_t text_start = in.tell();
    SpecialWords words = read_special_words(in, k);
    if (special_kind(words) == SpecialKind::kHeader) {
      items.push_back({CarryItem::kHeader, at});
      continue;
    }
    // dvisvgm's raw sets, named for the whole document: each special of
    // one, as an object is.
    const std::string_view svg = dvisvgm_command(words);
    if (svg == keyword::kRawSet) raw_set = true;
    if (raw_set && (svg == keyword::kRawSet || svg == keyword::kRawDef || svg == keyword::kEndRawSet)) {
      items.push_back({CarryItem::kObject, at});
      if (svg == keyword::kEndRawSet) raw_set = false;
      continue;
    }
    if (special_kind(words) == SpecialKind::kPostScript && !learnt.postscript_definitions)
      learnt.postscript_definitions = defines_postscript_globally(read_special_text(in, text_start, k));
    if (special_kind(words) == SpecialKind::kPostScript && !learnt.postscript_state) {
      std::string text = read_special_text(in, text_start, k);
      if (text.find("H.") != std::string::npos)
        for (const std::string& w : postscript_words(text))
          learnt.postscript_state = learnt.postscript_state || postscript_state_of(w).sets != 0;
    }
    if (pdf_command_of(words).empty()) continue;
    std::string text = read_special_text(in, text_start, k);
    learn_names(text, forms, learnt);
    PdfCommand command = pdf_command(text);
    std::string_view c = command.name;
    std::string_view object = first_object_name(text, command.after).name;
    bool named = !object.empty();
    if (named && (c == keyword::kObj || c == keyword::kPut)) learnt.fills.emplace_back(std::string(object), at);
    if (forms > 0) {
      if (c == keyword::kBxobj) ++forms;
      if (c == keyword::kExobj && --forms == 0 && pushes == 0) items.push_back({CarryItem::kForm, form_at});
    } else if (c == keyword::kBxobj && named) {
      forms = 1;
      pushes = 0;
      form_at = at;
    } else if (named && (c == keyword::kObj || c == keyword::kPut || c == keyword::kStream || c == keyword::kFstream ||
                         (c == keyword::kImage && image_hidden(text, command.after)))) {
      items.push_back({CarryItem::kObject, at});
    }
  }
  return items;
}

// Whether a carried object's special may be copied: a pdf:put only into
// an object of the source's own. Its text is let go before the copy reads
// it again: a large object is in memory once only.
bool fills_own_object(InStream& in, int64_t text_start, int32_t k, const SourceNames& names) {
  std::string text = read_special_text(in, text_start, k);
  PdfCommand command = pdf_command(text);
  return command.name != keyword::kPut || names.objects.count(std::string(first_object_name(text, command.after).name));
}

}  // namespace

void carry_source(SourceDocument& src, SourceNames& names, int32_t font, PasteTarget& t) {
  InStream& in = src.stream;
  OutStream& out = t.out;
  int64_t back = in.tell();
  NamesLearnt learnt;
  std::vector<CarryItem> items = plan_carry(*src.commands, in, learnt);
  settle_names(learnt, names);
  const std::string folder = folder_of(src.name);
  CopyState copy;
  copy.carrying = true;
  RewriteContext ctx{folder, names, copy};
  bool forms = false;
  for (const CarryItem& item : items) {
    in.seek(item.at);
    int code = read_u8(in);
    int32_t k = read_special_length(code, in);
    int64_t text_start = in.tell();
    if (item.kind == CarryItem::kHeader) {  // a header's file gets the source's folder
      copy_source_special_at(item.at, ctx, in, out);
      continue;
    }
    if (item.kind == CarryItem::kObject) {
      // Only what fills the source's own objects: the paper's, and the
      // driver's, are not the source's to fill.
      if (!fills_own_object(in, text_start, k, names)) continue;
      copy_source_special_at(item.at, ctx, in, out);
      continue;
    }
    // A form, in a box of its own: it draws nothing on the page, and the
    // page's position stays where it is. Its document defined it at the
    // page's origin (pgf puts its forms at the head of the page), and what
    // it draws with pdf:code stands there; here it is defined at the
    // paste's point, so its content is moved there (dvipdfmx's bcontent),
    // and placed it draws as it drew.
    forms = true;
    put_u8(kPush, out);
    track_stack(kPush, t.stack);
    copy_source_special_at(item.at, ctx, in, out);
    const std::string content = std::string(keyword::kPdf) + std::string(keyword::kBcontent);
    put_special_text(content, out);
    CopyState form_copy;
    form_copy.carrying = true;
    RewriteContext form_ctx{folder, names, form_copy};
    CopyEndAt end = copy_commands(src, form_ctx, CopyEnd::kFormEnd, t);
    close_colours(form_copy.colours, out);
    put_special_text(std::string(keyword::kPdf) + std::string(keyword::kEcontent), out);
    in.seek(end.text_start);
    SpecialWords words = read_special_words(in, end.k);
    copy_source_special(end.code, end.k, end.text_start, words, form_ctx, in, out);
    put_box_pops(end.depth + 1, t);
  }
  // The region goes on in the font its page had selected.
  if (forms && font >= 0) write_font_select(font, out);
  in.seek(back);
}

// A region inside a colour of the paper's, or whose page had pushed one at
// the marker, draws in its page's colour (black where the page pushed
// none): pushed inside its box, popped after it. Where the paper holds no
// colour and the page's is the black LaTeX's colour packages push at every
// page's head, nothing is written: the paper draws in that black already,
// and a pop there would leave dvips in the black at its stack's bottom
// (cmyk, not gray) for the rest of the paper's page.
bool open_colour(const BeginMarker& marker, InStream& in, PasteTarget& t) {
  if (t.main_colours == 0 && marker.colours.empty()) return false;
  std::string colour = std::string(keyword::kColor) + " " + std::string(keyword::kPush) + " ";
  colour += keyword::kBlack;
  if (!marker.colours.empty()) {
    const int64_t region_start = in.tell();
    colour = read_special_text(in, marker.colours.back().text_start, marker.colours.back().k);
    in.seek(region_start);
    if (t.main_colours == 0 && pushes_page_black(colour)) return false;
  }
  put_special_text(colour, t.out);
  return true;
}

void paste_region(SourceDocument& src, const SpacingRegisters& registers, const BeginMarker& marker, int64_t page_start,
                  SourceNames& names, PasteTarget& t) {
  InStream& in = src.stream;
  OutStream& out = t.out;
  RegionPreview preview = preview_region(*src.commands, in);
  static const PageCarry kNothing;
  const PageCarry* found = &kNothing;
  if (names.page_resources || names.postscript_definitions || names.postscript_state) {
    auto known = names.pages.find(page_start);
    if (known == names.pages.end())
      known = names.pages
                  .emplace(page_start, page_specials(*src.commands, in, page_start, names.postscript_definitions,
                                                     names.postscript_state))
                  .first;
    found = &known->second;
  }
  const PageCarry& page = *found;
  const std::vector<int64_t>& resources = page.resources;
  const std::string folder = folder_of(src.name);
  CopyState copy;
  copy.destinations = std::move(preview.destinations);
  copy.postscript_names = page.region_words;
  RewriteContext ctx{folder, names, copy};
  open_box(preview.read_first, registers, t);
  const bool coloured = open_colour(marker, in, t);
  // The PostScript names the page defines for its document and the region
  // uses come with every paste, so that each page of the output that
  // prints the figure defines them (dvips -pp prints any pages).
  if (!copy.postscript_names.empty()) {
    int64_t region_start = in.tell();
    for (int64_t at : page.definitions) {
      in.seek(at);
      int code = read_u8(in);
      int32_t k = read_special_length(code, in);
      std::string text = read_special_text(in, in.tell(), k);
      bool used = false;
      for (const std::string& name : postscript_names_defined(text)) used = used || copy.postscript_names.count(name);
      if (used) put_special_text(with_postscript_prefix(std::move(text), copy.postscript_names, names.prefix), out);
    }
    in.seek(region_start);
  }
  // hyperref's place, as its page set it before the marker, set again at
  // the paste's point: the region's destination or link reads it.
  if (!page.state.empty()) {
    int64_t region_start = in.tell();
    for (int64_t at : page.state) copy_source_special_at(at, ctx, in, out);
    in.seek(region_start);
  }
  // The page's resources go on the paper's page: where the paper names a
  // dictionary of the same kind, dvipdfmx keeps the entries of both in
  // one, and the source's keys, prefixed, never meet the paper's.
  if (!resources.empty()) {
    int64_t region_start = in.tell();
    for (int64_t at : resources) put_page_resources(at, ctx, in, out);
    in.seek(region_start);
  }
  CopyEndAt end = copy_commands(src, ctx, CopyEnd::kEndMarker, t);
  close_pairs(end.open_pairs, out);
  put_box_pops(end.depth + 1, t);
  close_colours(copy.colours, out);
  if (coloured) close_colours(1, out);
}

}  // namespace graftdoc
