// What a paste opens and must close, so that what follows it goes on as it
// would without it: dvipdfmx's pairs that a region splits, the colours a
// copy leaves open, and the colour a region is drawn in.
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "dvi/special.h"
#include "dvi/stream.h"
#include "paste/region_copy.h"
#include "paste/registers.h"
#include "paste/target.h"
#include "specials/keywords.h"
#include "specials/special_text.h"

namespace graftdoc {

namespace {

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

}  // namespace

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

// A pop of each colour a copy left open, so that what follows goes on in
// its own.
void close_colours(int colours, OutStream& out) {
  if (colours == 0) return;
  const std::string pop = std::string(keyword::kColor) + " " + std::string(keyword::kPop);
  for (int i = 0; i < colours; ++i) put_special_text(pop, out);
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

}  // namespace graftdoc
