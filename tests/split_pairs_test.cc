// dvipdfmx's specials that come in pairs (a form, a transformation, a
// colour, a content group, an annotation), split by a region's markers:
// one of the pair inside the region, the other outside it on its page.
// The source passes dvipdfmx; so must every paste of it, and the pasted
// page must be a page dvipdfmx writes without a word.
#include <gtest/gtest.h>

#include "dvi_builder.h"
#include "dvi_check.h"
#include "process.h"

namespace graftdoc::testing {
namespace {

struct SplitCase {
  const char* name;
  std::vector<std::string> before, inside, after;  // specials around and in the region
};

Bytes with_specials(Dvi& d, const std::vector<std::string>& specials) {
  for (const std::string& s : specials) d.special(s).rule(65536, 65536 * 4);
  return d.bytes();
}

Bytes split_figure(const SplitCase& c) {
  Dvi d;
  d.pre().bop(1).push().down(65536 * 40).right(65536 * 20);
  with_specials(d, c.before);
  d.special("beginpaste:");
  with_specials(d, c.inside);
  d.special("endpaste:");
  with_specials(d, c.after);
  PostambleFields post;
  post.l = post.u = 65536 * 800;
  return d.pop().eop().post(post);
}

const SplitCase kSplitCases[] = {
    {"a form the region opens, closed after its end",
     {}, {"pdf:bxobj @f width 10pt height 10pt"}, {"pdf:exobj", "pdf:uxobj @f"}},
    {"a form opened before the region, closed in it",
     {"pdf:bxobj @f width 10pt height 10pt"}, {"pdf:exobj", "pdf:uxobj @f"}, {}},
    {"a form opened before, and one the region opens and does not close",
     {"pdf:bxobj @f width 10pt height 10pt"}, {"pdf:exobj", "pdf:bxobj @g width 5pt height 5pt"},
     {"pdf:exobj", "pdf:uxobj @f", "pdf:uxobj @g"}},
    {"forms nested in the region, the outer closed after it",
     {}, {"pdf:bxobj @f width 10pt height 10pt", "pdf:bxobj @g width 5pt height 5pt", "pdf:exobj", "pdf:uxobj @g"},
     {"pdf:exobj", "pdf:uxobj @f"}},
    {"a transformation the region begins", {}, {"pdf:btrans rotate 30"}, {"pdf:etrans"}},
    {"a transformation under its short names", {"pdf:bt rotate 10"}, {"pdf:et", "pdf:bt rotate 20"}, {"pdf:et"}},
    {"a transformation begun before the region", {"pdf:btrans rotate 30"}, {"pdf:etrans"}, {}},
    {"a colour the region begins", {}, {"pdf:bcolor [1 0 0]"}, {"pdf:ecolor"}},
    {"a colour begun before the region", {"pdf:bcolor [1 0 0]"}, {"pdf:ecolor"}, {}},
    {"a colour stack push the region makes", {}, {"color push rgb 1 0 0"}, {"color pop"}},
    {"a colour stack push before the region", {"color push rgb 1 0 0"}, {"color pop"}, {}},
    {"a content group the region begins", {}, {"pdf:bcontent"}, {"pdf:econtent"}},
    {"a content group begun before the region", {"pdf:bcontent"}, {"pdf:econtent"}, {}},
    {"an annotation the region begins", {}, {"pdf:bann << /Type /Annot /Subtype /Link /Border [0 0 0] >>"},
     {"pdf:eann"}},
    {"an annotation begun before the region", {"pdf:bann << /Type /Annot /Subtype /Link /Border [0 0 0] >>"},
     {"pdf:eann"}, {}},
};

// The paper pastes the region twice on its page: a second paste of a form
// defines it again under a name of its own.
TEST(SplitPairs, EveryPasteOfARegionThatSplitsAPairIsAPageDvipdfmxWrites) {
  REQUIRE_TOOL("dvipdfmx");
  REQUIRE_TOOL("dvitype");
  PostambleFields post;
  post.l = post.u = 65536 * 800;
  const Bytes paper = Dvi().pre().bop(1).push().down(65536 * 100).special("graftdoc: fig 1").right(65536 * 100)
                          .special("graftdoc: fig 1").pop().eop().post(post);
  for (const SplitCase& c : kSplitCases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    write_file(dir / "fig.dvi", split_figure(c));
    write_file(dir / "paper.dvi", paper);
    ASSERT_EQ("", source_pdf_complaint(dir.path(), "fig.dvi", "fig.pdf")) << "the source passes dvipdfmx";
    ProcessResult r = run_graftdoc({"paper", "out"}, {dir.path()});
    ASSERT_EQ(0, r.status) << r.output;
    Bytes out = read_file(dir / "out.dvi");
    EXPECT_EQ("", dvi_problem(out));
    EXPECT_EQ("", dvitype_complaint(dir / "out.dvi"));
    EXPECT_EQ("", pdf_complaint(dir.path(), "out.dvi", "out.pdf"));
    EXPECT_TRUE(file_exists(dir / "out.pdf"));
  }
}

}  // namespace
}  // namespace graftdoc::testing
