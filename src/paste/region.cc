#include "paste/region.h"

#include <algorithm>
#include <string>
#include <vector>

#include "dvi/command_io.h"
#include "dvi/error.h"
#include "dvi/messages.h"
#include "dvi/plain_run.h"
#include "dvi/special.h"
#include "dvi/stack.h"
#include "fonts/paste_fonts.h"
#include "paste/region_copy.h"
#include "paste/registers.h"
#include "paste/source.h"
#include "paste/special_rewrites.h"
#include "paste/target.h"
#include "specials/keywords.h"
#include "specials/special_text.h"

namespace graftdoc {

// The first word after a pdf: special's command (pdf:put @resources ...).
std::string_view pdf_argument_of(const SpecialWords& words) {
  return words.keyword == keyword::kPdf ? std::string_view(words.third) : std::string_view(words.file);
}

bool marks_end(const SpecialWords& words) { return special_kind(words) == SpecialKind::kEndMarker; }

namespace {

// A form carried whole may hold a region: its markers are graftdoc's, no
// driver's, and stay behind.
bool is_marker(const SpecialWords& words) {
  SpecialKind kind = special_kind(words);
  return kind == SpecialKind::kBeginMarker || kind == SpecialKind::kEndMarker;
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

}  // namespace

void put_box_pops(int n, PasteTarget& t) {
  for (int i = 0; i < n; ++i) {
    put_u8(kPop, t.out);
    track_stack(kPop, t.stack);
  }
}

namespace {

// Whether a special puts the page's resources (pdf:put @resources).
bool puts_resources(const SpecialWords& words) {
  return pdf_command_of(words) == keyword::kPut && pdf_argument_of(words) == "@" + std::string(keyword::kResources);
}

bool ends_copy(CopyEnd end, const SpecialWords& words, int& forms) {
  if (end == CopyEnd::kEndMarker) return marks_end(words);
  std::string_view c = pdf_command_of(words);
  if (c == keyword::kBxobj) ++forms;
  if (c != keyword::kExobj) return false;
  return forms-- == 0;
}

// A special the copy meets, its length read: true where it ends the copy,
// its text left read. Any other goes out through the table, or as a put of
// the page's resources, or not at all (a close of a pair the region did not
// open, a marker in a form).
bool take_special(int code, int32_t length, int64_t text_start, CopyEnd end, int& forms, std::vector<Pair>& open_pairs,
                  RewriteContext& ctx, InStream& in, PasteTarget& t) {
  SpecialWords words = read_special_words(in, length);
  if (ends_copy(end, words, forms)) return true;
  if (end == CopyEnd::kEndMarker ? !keep_pair_special(words, open_pairs) : is_marker(words)) return false;
  // A put of the page's resources in the region, outside any form it
  // opens (a form opened before the marker is the page's here): as one
  // outside the region, so that pastes of it on one page never put one
  // dictionary twice.
  if (end == CopyEnd::kEndMarker && puts_resources(words) &&
      std::find(open_pairs.begin(), open_pairs.end(), Pair::kForm) == open_pairs.end()) {
    put_fresh_resources(length, text_start, words, ctx, in, t.out, &t.page);
    return false;
  }
  copy_source_special(code, length, text_start, words, ctx, in, t.out);
  return false;
}

}  // namespace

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
        if (take_special(code, length, text_start, end, forms, open_pairs, ctx, in, t))
          return {depth, code, length, text_start, std::move(open_pairs)};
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
