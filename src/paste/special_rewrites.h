// The rewrites a paste makes of specials, one row of one table each: a
// region's colours, the figure files a source names, the PDF objects and
// resource keys a source creates, and the destinations a region defines.
// Every special that a paste copies from a source (in a region, or carried
// with its document) goes through the table; the next rewrite is one row.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
#include <utility>
#include <vector>

#include "specials/special_text.h"

namespace graftdoc {

class OutStream;
struct SourceNames;

// What one copy knows as it goes: a region, or a form carried with its
// source's objects.
struct CopyState {
  int colours = 0;  // colours it opened and has not closed yet
  // The destinations the region defines (found by its look-ahead): the only
  // names that get the source's prefix, in definitions and references.
  std::unordered_set<std::string> destinations;
  bool carrying = false;  // the source's objects, carried before its first region
  // The PostScript names its page defines for the whole document and the
  // region uses: they get the source's prefix in the region's PostScript.
  std::unordered_set<std::string> postscript_names;
  bool in_raw_set = false;  // between dvisvgm's rawset and endrawset
};

struct RewriteContext {
  std::string_view folder;  // the source's folder with its slash, "" when it has none
  SourceNames& names;
  CopyState& copy;
};

struct SpecialRewrite {
  std::string_view name;
  // Whether the row may change a special of these words.
  bool (*applies)(const SpecialWords& words, const RewriteContext& ctx);
  // Decides from the words alone, no text read, whether the special is
  // kept; none: kept.
  bool (*keeps)(const SpecialWords& words, RewriteContext& ctx);
  // Rewrites the text in place, false dropping the special; none: the row
  // reads no text. Only where such a row applies is a whole text read.
  bool (*rewrite)(std::string& text, RewriteContext& ctx);
};

// In the order they apply: one special may take several (a mask image
// names both an object and a file).
extern const std::array<SpecialRewrite, 6> kSpecialRewrites;

// Runs the rows that apply and decide from the words; false drops the special.
bool keep_special(const SpecialWords& words, RewriteContext& ctx);
// Whether a row that rewrites the text applies.
bool rewrites_text(const SpecialWords& words, const RewriteContext& ctx);
// Runs the rows that apply and rewrite the text; false drops the special.
bool rewrite_special(std::string& text, const SpecialWords& words, RewriteContext& ctx);

// A name of the main document that begins as a paste's names do (gd1.x,
// an earlier graftdoc output's) gets "gd0." in front, wherever the table
// knows a name: objects and resource keys of dvipdfmx's specials,
// destinations, PostScript's names, dvisvgm's ids and their references.
// No name a paste writes can then meet it. False where nothing changed.
bool escape_main_names(std::string& text, const SpecialWords& words);
// Whether a special of these words is of a kind escape_main_names reads.
bool may_escape_main_names(const SpecialWords& words);

// The command of a dvisvgm: special ("dvisvgm:rawset" or "dvisvgm: rawset":
// its word after the colon), empty for any other.
std::string_view dvisvgm_command(const SpecialWords& words);

// Where each name of dvisvgm's raw SVG (or of its rawset and rawput)
// begins: the values of id attributes, url(#NAME), href="#NAME", and the
// name after rawset and rawput. In increasing order.
std::vector<size_t> svg_name_starts(std::string_view text);

// The destination a special defines (pdf:dest (NAME) ..., or a pdfmark
// /DEST with /Dest (NAME) cvn), as written between the parentheses;
// empty when it defines none.
std::string destination_defined(std::string_view text);

// In page_resources.cc.
//
// A source page's put of its resources (pdf:put @resources << ... >>)
// whose categories name dictionary objects of the source's own
// (/ColorSpace @pgfcolorspaces): dvipdfmx copies the entries the paper's
// page holds for a category into the dictionary a later put names, so a
// dictionary named on two pages takes the paper's entries twice and warns
// of each. Each such category names an object of its own instead, made
// empty before the put (`fresh`: the source's object and the name made
// for it, prefixed) and filled after it, where dvipdfmx merges without a
// word. A category written out as a dictionary becomes such an object
// too (`made`: its name and the put that fills it): dvipdfmx stops at a
// dictionary written where the page's category is an object. `put` is
// the put as written, through the table.
struct FreshCategories {
  std::string put;
  std::vector<std::pair<std::string, std::string>> fresh;
  std::vector<std::pair<std::string, std::string>> made;
};
// Without `make_objects`, a category written out as a dictionary stays so.
FreshCategories fresh_categories(std::string text, const SpecialWords& words, RewriteContext& ctx,
                                 bool make_objects = true);
// A special that makes or fills the source's object (pdf:obj @X ...,
// pdf:put @X ...), through the table, written as a put into `fresh`;
// empty where it puts no entry.
std::string fill_of(std::string text, const std::string& fresh, RewriteContext& ctx);

// Whether a ps: special defines names for the whole document, in global
// memory, so that they outlive the page: pgf's patterns and PSTricks'
// colour options write `true setglobal globaldict begin /NAME ... def`.
bool defines_postscript_globally(std::string_view text);
// The names a PostScript text defines at its top level (/NAME outside
// braces, brackets and dictionaries).
std::vector<std::string> postscript_names_defined(std::string_view text);
// The words and names of a PostScript special's text (ps:, ps::, ", !).
std::vector<std::string> postscript_words(std::string_view text);
// A definition written with the source's prefix on `names`, wherever they
// stand in it.
std::string with_postscript_prefix(std::string text, const std::unordered_set<std::string>& names,
                                   const std::string& prefix);

// hyperref's dvips driver keeps the place of the link or destination it
// writes in names of SDict (pdf@hoff, pdf@llx, ...), which H.S, H.L, H.A
// and H.R set on the page from the current point and H.V and H.B read: a
// region that reads one its page set before the marker needs the special
// that set it last. Each such name is a bit; what a word sets and reads.
struct PostScriptState {
  uint8_t sets = 0;
  uint8_t reads = 0;
};
PostScriptState postscript_state_of(std::string_view word);

// What a special tells about its source's names, at the source's first
// paste; `form_depth` is 0 outside forms being defined (pdf:bxobj ...
// pdf:exobj), where pdf:put @resources names the page's resources.
struct NamesLearnt {
  std::unordered_set<std::string> objects;
  std::unordered_set<std::string> category_objects;              // what @resources puts name
  std::vector<std::pair<std::string, std::string>> object_keys;  // object, key put into it
  std::unordered_set<std::string> keys;                          // of dictionaries @resources puts directly
  bool page_resources = false;
  bool postscript_definitions = false;
  bool postscript_state = false;  // some ps: special sets hyperref's page state
  // Where each pdf:obj and pdf:put names its object, forms' too.
  std::vector<std::pair<std::string, int64_t>> fills;
};
void learn_names(std::string_view text, int form_depth, NamesLearnt& learnt);
// The learnt names into the source's, once its whole document is read.
void settle_names(const NamesLearnt& learnt, SourceNames& names);

}  // namespace graftdoc
