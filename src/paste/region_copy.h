// The paste room's own: what its files share, the copy's pieces that the
// carry uses too (a form carried whole is copied as a region is), what a
// paste opens and must close, and the page's carry that a region takes.
// Each is described where it is defined.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace graftdoc {

class InStream;
class OutStream;
struct BeginMarker;
struct CommandTable;
struct PageCarry;
struct PasteTarget;
struct RewriteContext;
struct SourceDocument;
struct SpecialWords;

// How a copy of a source's commands ends: at the region's end marker, or at
// the pdf:exobj that closes the form it copies (forms inside it nest).
enum class CopyEnd { kEndMarker, kFormEnd };

// What a page opens with one of dvipdfmx's specials and must close with
// another: a region splits such a pair where its markers stand between
// the two. Like a colour, what a region opens and leaves open is closed at
// its end, and what it closes without having opened it is dropped: each
// paste is a page dvipdfmx takes.
enum class Pair : uint8_t { kForm, kTransform, kColour, kContent, kAnnotation };

struct CopyEndAt {
  int depth;  // the copy's own pushes still open
  int code;   // the special that ended it
  int32_t k;
  int64_t text_start;
  std::vector<Pair> open_pairs;  // a region's, still open at its end
};

bool marks_end(const SpecialWords& words);
std::string_view pdf_argument_of(const SpecialWords& words);
std::string folder_of(const std::string& source);
void put_box_pops(int n, PasteTarget& t);
CopyEndAt copy_commands(SourceDocument& src, RewriteContext& ctx, CopyEnd end, PasteTarget& t);

// In source_special.cc.
void copy_source_special(int code, int32_t k, int64_t text_start, const SpecialWords& words, RewriteContext& ctx,
                         InStream& in, OutStream& out);
void copy_source_special_at(int64_t at, RewriteContext& ctx, InStream& in, OutStream& out);
void take_special_at(
    int64_t at, InStream& in,
    const std::function<void(int code, int32_t k, int64_t text_start, const SpecialWords& words)>& take);

// In pairs.cc.
bool keep_pair_special(const SpecialWords& words, std::vector<Pair>& open);
void close_pairs(const std::vector<Pair>& open, OutStream& out);
void close_colours(int colours, OutStream& out);
bool open_colour(const BeginMarker& marker, InStream& in, PasteTarget& t);

// In carry.cc.
void put_fresh_resources(int32_t k, int64_t text_start, const SpecialWords& words, RewriteContext& ctx, InStream& in,
                         OutStream& out, const int64_t* page = nullptr);
void put_page_resources(int64_t at, RewriteContext& ctx, InStream& in, OutStream& out);
PageCarry page_specials(const CommandTable& commands, InStream& in, int64_t page_start, bool postscript,
                        bool postscript_state);

}  // namespace graftdoc
