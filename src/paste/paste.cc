#include "paste/paste.h"

#include <vector>

#include "dvi/error.h"
#include "dvi/messages.h"
#include "dvi/special.h"
#include "dvi/stream.h"
#include "fonts/current_font.h"
#include "fonts/font_table.h"
#include "paste/carry.h"
#include "paste/locate.h"
#include "paste/region.h"
#include "paste/registers.h"
#include "paste/source.h"
#include "paste/special_rewrites.h"
#include "paste/target.h"
#include "specials/special_text.h"

namespace graftdoc {

namespace {

// pTeX's dir is code 255, which XDV leaves undefined, and XDV's commands
// are codes pTeX's readers refuse: one output holds one or the other.
void check_dialects_meet(const SourceDocument& src, OutputContent& content) {
  const Dialect dialect = src.commands->dialect;
  if ((dialect == Dialect::kXdv && content.ptex_material) || (dialect == Dialect::kPtex && content.xdv_material))
    fatal_error(msg::kCannotMix, src.name);
  content.ptex_material |= dialect == Dialect::kPtex;
  content.xdv_material |= dialect == Dialect::kXdv;
}

}  // namespace

PasteOutcome paste(const std::string& file, int32_t page, SourceSet& sources, PasteTarget& target,
                   std::optional<FigureSize> typeset) {
  PasteOutcome outcome;
  outcome.page = page;
  const std::string& name = source_file_name(file, sources);
  if (name != sources.current().name) open_source(name, sources, target.fonts);
  outcome.stale_tex = std::move(sources.stale_tex);
  sources.stale_tex.clear();
  SourceDocument& src = sources.current();
  check_dialects_meet(src, target.content);
  find_source_page(src, page);
  const int64_t page_start = src.stream.tell();
  SpacingRegisters registers;
  BeginMarker marker;
  // A page pasted before goes straight to its region: the walk to its
  // marker writes the same and finds the same each time.
  const PageStart* known = remembered_page_start(sources, page_start);
  PageStart record;
  const bool found = known ? replay_to_begin(*known, src, registers, marker, target.fonts, target.out)
                           : scan_to_begin(src, registers, marker, target.fonts, target.out, &record);
  // A short walk costs no more than looking up what it found.
  const bool worth = !known && src.stream.tell() - page_start >= sources.walk_worth_keeping;
  if (!found) {
    if (worth) remember_page_start(sources, page_start, std::move(record));
    outcome.kind = PasteOutcome::kNoMarker;
    return outcome;
  }
  outcome.size_changed = typeset && marker.size && *typeset != *marker.size;
  // The first region pasted from a source brings the PostScript headers of
  // its document (pgf defines its procedures in them, on page 1) and the
  // PDF objects it makes, and learns the names they rename. The search
  // reads the whole file: from here on it is held whole, where the budget
  // for sources held whole leaves room.
  if (!src.names) src.names = &sources.names[src.name];
  SourceNames& names = *src.names;
  names.files.is_file = sources.is_file ? &sources.is_file : nullptr;
  if (!names.carried) {
    names.carried = true;
    names.prefix = "gd" + std::to_string(sources.names.size()) + ".";
    hold_within_budget(sources);
    carry_source(src, names, registers.font, target);
  }
  if (target.main_direction) target.direction = target.main_direction();
  outcome.kind = PasteOutcome::kPasted;
  outcome.max_height = src.max_height;
  outcome.max_width = src.max_width;
  // Not kept where the budget has no room.
  if (worth) remember_page_start(sources, page_start, std::move(record));
  paste_region(src, registers, marker, page_start, names, target);
  outcome.unnamed_files.swap(names.files.to_tell);
  return outcome;
}

PasteOutcome handle_special(int opcode, InStream& main, int32_t& requested_page, const CurrentFont& font,
                            SourceSet& sources, PasteTarget& target) {
  int32_t k = read_special_length(opcode, main);
  int64_t text_start = main.tell();
  SpecialWords words = read_special_words(main, k);
  const SpecialNote note = note_special(words);
  if (!note.paste) {
    if (note.page) requested_page = *note.page;
    // A name of its own that a paste could write is written otherwise.
    std::string text;
    if (may_escape_main_names(words)) text = read_special_text(main, text_start, k);
    if (!text.empty() && escape_main_names(text, words) && text.size() <= static_cast<size_t>(INT32_MAX))
      put_special_text(text, target.out);
    else
      copy_special(opcode, k, text_start, main, target.out);
    PasteOutcome foreign;
    foreign.colour = note.colour;
    return foreign;
  }
  if (!words.third.empty() || words.open_quote) {
    std::optional<int32_t> page = whole_page_number(words);
    if (!page) fatal_error(msg::kBadPageNumber, main.name());
    requested_page = *page;
  }
  PasteOutcome outcome = paste(words.file, requested_page, sources, target, figure_size(words));
  reselect_current_font(font, target.fonts, target.out);
  return outcome;
}

}  // namespace graftdoc
