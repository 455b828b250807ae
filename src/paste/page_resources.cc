// The put of a source page's resources, rewritten for a paste: its
// categories that name the source's dictionaries name objects made for
// the paste, filled after the put (see special_rewrites.h).
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "paste/source.h"
#include "paste/special_rewrites.h"
#include "specials/keywords.h"
#include "specials/pdf_text.h"
#include "specials/special_text.h"

namespace graftdoc {

FreshCategories fresh_categories(std::string text, const SpecialWords& words, RewriteContext& ctx, bool make_objects) {
  SourceNames& names = ctx.names;
  FreshCategories result;
  PdfCommand cmd = pdf_command(text);
  PdfObjectName n = first_object_name(text, cmd.after);
  struct Replacement {
    size_t begin, end;
    std::string text;
  };
  std::vector<Replacement> replacements;
  // A name no source object gets: the source's prefix with a count.
  auto fresh_prefix = [&names] {
    return names.prefix.substr(0, names.prefix.size() - 1) + "-" + std::to_string(++names.copies) + ".";
  };
  PdfScanner scan(text, n.after);
  bool balanced = true;
  if (cmd.name == keyword::kPut && n.name == keyword::kResources && scan.next().kind == PdfToken::kDictOpen) {
    for (PdfToken key = scan.next_key(); key.kind == PdfToken::kName; key = scan.next_key()) {
      PdfToken value = scan.next();
      std::string object(scan.text_of(value));
      if (value.kind == PdfToken::kRef && names.category_fills.count(object)) {
        std::string fresh = fresh_prefix() + object;
        result.fresh.emplace_back(object, fresh);
        replacements.push_back({value.begin, value.end, fresh});
        continue;
      }
      if (value.kind == PdfToken::kDictOpen && make_objects) {
        // A dictionary written out: dvipdfmx refuses one where the page's
        // category is an object (the paper's pgf), so it becomes one.
        int depth = 1;
        PdfToken last = value;
        while (depth > 0 && balanced) {
          last = scan.next();
          balanced = last.kind != PdfToken::kEnd;  // unbalanced: left as it stands
          if (last.kind == PdfToken::kDictOpen || last.kind == PdfToken::kArrayOpen) ++depth;
          if (last.kind == PdfToken::kDictClose || last.kind == PdfToken::kArrayClose) --depth;
        }
        if (!balanced) break;
        std::string fresh = fresh_prefix() + std::string(scan.text_of(key));
        std::string fill = std::string(keyword::kPdf) + std::string(keyword::kPut) + " @" + fresh + " " +
                           text.substr(value.begin, last.end - value.begin);
        SpecialWords fill_words = parse_special_words(fill);
        rewrite_special(fill, fill_words, ctx);
        result.made.emplace_back(fresh, std::move(fill));
        replacements.push_back({value.begin, last.end, "@" + fresh});
        continue;
      }
      scan.skip_object(value);
    }
  }
  if (!replacements.empty()) {
    std::string with;
    size_t from = 0;
    for (const Replacement& r : replacements) {
      with.append(text, from, r.begin - from);
      with += r.text;
      from = r.end;
    }
    with.append(text, from, std::string::npos);
    text = std::move(with);
  }
  if (!rewrite_special(text, words, ctx)) text.clear();
  result.put = std::move(text);
  return result;
}

std::string fill_of(std::string text, const std::string& fresh, RewriteContext& ctx) {
  SpecialWords words = parse_special_words(text);
  const bool carrying = ctx.copy.carrying;
  ctx.copy.carrying = true;  // a definition, as when it was carried
  rewrite_special(text, words, ctx);
  ctx.copy.carrying = carrying;
  PdfCommand cmd = pdf_command(text);
  PdfObjectName n = first_object_name(text, cmd.after);
  if (cmd.name.empty() || n.name.empty() || dictionary_keys(text, n.after).empty()) return {};  // it fills nothing
  const size_t command_at = static_cast<size_t>(cmd.name.data() - text.data());
  return text.substr(0, command_at) + std::string(keyword::kPut) +
         text.substr(command_at + cmd.name.size(), n.begin - command_at - cmd.name.size()) + fresh +
         text.substr(n.after);
}

}  // namespace graftdoc
