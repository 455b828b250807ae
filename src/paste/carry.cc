#include "paste/carry.h"

#include <algorithm>
#include <array>
#include <string>
#include <unordered_set>
#include <vector>

#include "dvi/command_io.h"
#include "dvi/error.h"
#include "dvi/plain_run.h"
#include "dvi/special.h"
#include "dvi/stack.h"
#include "fonts/paste_fonts.h"
#include "paste/region_copy.h"
#include "paste/source.h"
#include "paste/special_rewrites.h"
#include "paste/target.h"
#include "specials/keywords.h"
#include "specials/pdf_text.h"
#include "specials/special_text.h"

namespace graftdoc {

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
                         OutStream& out, const int64_t* page) {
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
  take_special_at(at, in, [&](int, int32_t k, int64_t text_start, const SpecialWords& words) {
    put_fresh_resources(k, text_start, words, ctx, in, out);
  });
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

namespace {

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

}  // namespace graftdoc
