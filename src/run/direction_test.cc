// pTeX's direction where a paste special stands, at its door: the walk of
// the main page up to an offset, from where the last question left off.
#include "run/direction.h"

#include <gtest/gtest.h>

#include <vector>

#include "dvi/command_table.h"
#include "dvi/stream.h"
#include "dvi_builder.h"

namespace graftdoc {
namespace {

using testing::Dvi;
using testing::FontFields;

// A page body: each mark is the offset of the command after it, where the
// direction asked for stands.
struct Page {
  std::vector<uint8_t> bytes;
  std::vector<int64_t> marks;
};

// push, tate, a special, push, dtou, a font definition, a font, pop (back
// to tate), pop (back to yoko), then a dir of its own.
Page page() {
  Dvi d;
  Page p;
  auto mark = [&] { p.marks.push_back(static_cast<int64_t>(d.size())); };
  mark();  // 0: yoko
  d.push().dir(1);
  mark();  // 1: tate
  d.special("color push gray 0 and a dir byte: \xFF\x03").push().dir(3);
  mark();  // 2: dtou
  d.fnt_def(FontFields{0, "cmr10"}).fnt(0).chars("ab").pop();
  mark();  // 3: tate again
  d.pop();
  mark();  // 4: yoko again
  d.dir(3);
  mark();  // 5: dtou
  p.bytes = d.bytes();
  return p;
}

TEST(MainDirection, EachOffsetGetsTheDirectionInForceBeforeIt) {
  const Page p = page();
  const uint8_t want[] = {kYoko, kTate, kDtou, kTate, kYoko, kDtou};
  InStream main;
  main.open_bytes(p.bytes, "paper.dvi");
  MainDirection state;
  start_page_direction(0, state);
  for (size_t i = 0; i < p.marks.size(); ++i) {
    main.seek(p.marks[i]);  // where the copy stands, at the special
    EXPECT_EQ(want[i], direction_at(p.marks[i], kPtexCommands, main, state)) << "mark " << i;
    EXPECT_EQ(p.marks[i], main.tell()) << "the copy's position is put back";
    EXPECT_EQ(p.marks[i], state.reached) << "the walk goes on from here next time";
  }
  // Asked twice at one place: the walk is not made again.
  EXPECT_EQ(kDtou, direction_at(p.marks.back(), kPtexCommands, main, state));
}

TEST(MainDirection, APageStartsYokoAndForgetsTheLastPagesPushes) {
  const Page p = page();
  InStream main;
  main.open_bytes(p.bytes, "paper.dvi");
  MainDirection state;
  start_page_direction(0, state);
  ASSERT_EQ(kDtou, direction_at(p.marks[2], kPtexCommands, main, state));
  ASSERT_EQ(2u, state.saved.size());
  start_page_direction(p.marks[4], state);
  EXPECT_TRUE(state.saved.empty());
  EXPECT_EQ(kYoko, direction_at(p.marks[4], kPtexCommands, main, state));
}

TEST(MainDirection, APopBelowThePagesLevelChangesNothing) {
  const std::vector<uint8_t> body = Dvi().dir(1).pop().bytes();
  InStream main;
  main.open_bytes(body, "paper.dvi");
  MainDirection state;
  start_page_direction(0, state);
  EXPECT_EQ(kTate, direction_at(static_cast<int64_t>(body.size()), kPtexCommands, main, state));
}

TEST(MainDirection, OffPageOrBehindTheWalkTheLastDirectionStands) {
  const Page p = page();
  InStream main;
  main.open_bytes(p.bytes, "paper.dvi");
  MainDirection off_page;  // no page started: nothing is walked
  EXPECT_EQ(kYoko, direction_at(p.marks[2], kPtexCommands, main, off_page));
  EXPECT_EQ(-1, off_page.reached);

  MainDirection state;
  start_page_direction(0, state);
  ASSERT_EQ(kDtou, direction_at(p.marks[2], kPtexCommands, main, state));
  // An offset the walk has passed is answered from where it stands.
  EXPECT_EQ(kDtou, direction_at(p.marks[1], kPtexCommands, main, state));
  EXPECT_EQ(p.marks[2], state.reached);
}

}  // namespace
}  // namespace graftdoc
