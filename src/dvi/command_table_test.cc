// The command tables of the three dialects: what each code is and how
// long, measured in memory and over a stream, and the block walks' tables
// derived from them.
#include "dvi/command_table.h"

#include <gtest/gtest.h>

#include "dvi/command_io.h"
#include "dvi/stream.h"
#include "dvi_builder.h"

namespace graftdoc {
namespace {

using testing::Bytes;
using testing::Dvi;
using testing::NativeFontFields;

// One command of each kind whose length its dialect decides, with the
// bytes the tests' own writer makes of it.
struct Command {
  const char* what;
  Dialect dialect;
  Bytes bytes;
};

std::vector<Command> commands() {
  NativeFontFields plain{7, "[lmroman10-regular]:mapping=tex-text;", 655360};
  NativeFontFields all = plain;
  all.flags = NativeFontFields::kColored | NativeFontFields::kExtend | NativeFontFields::kSlant |
              NativeFontFields::kEmbolden | NativeFontFields::kVertical;
  return {
      {"dir", Dialect::kPtex, Dvi().dir(1).bytes()},
      {"begin_reflect", Dialect::kXdv, Dvi().reflect_begin().bytes()},
      {"end_reflect", Dialect::kXdv, Dvi().reflect_end().bytes()},
      {"native font", Dialect::kXdv, Dvi().native_font_def(plain).bytes()},
      {"native font with every value", Dialect::kXdv, Dvi().native_font_def(all).bytes()},
      {"set_glyphs", Dialect::kXdv, Dvi().glyphs(1000, {{0, 0, 1}, {500, 10, 2}, {900, 0, 3}}).bytes()},
      {"set_glyphs of none", Dialect::kXdv, Dvi().glyphs(0, {}).bytes()},
      {"set_text_and_glyphs", Dialect::kXdv, Dvi().text_and_glyphs(u"Tea", 1500, {{0, 0, 5}, {700, 0, 6}}).bytes()},
      {"fnt_def1", Dialect::kDvi, Dvi().fnt_def(3, "cmr10").bytes()},
      {"xxx1", Dialect::kDvi, Dvi().special("color push Black").bytes()},
      {"xxx4", Dialect::kDvi, Dvi().special("color pop", 242).bytes()},
      {"bop", Dialect::kDvi, Dvi().bop(1).bytes()},
      {"set_rule", Dialect::kDvi, Dvi().rule(1, 2).bytes()},
  };
}

TEST(CommandTable, MeasuresEveryCommandWholeAndRefusesItCutShort) {
  for (const Command& c : commands()) {
    const CommandTable& table = command_table(c.dialect);
    const auto n = static_cast<int64_t>(c.bytes.size());
    EXPECT_EQ(n, command_length(table, c.bytes.data(), n)) << c.what;
    Bytes roomy = c.bytes;
    roomy.resize(roomy.size() + 20, 0);
    EXPECT_EQ(n, command_length(table, roomy.data(), n + 20)) << c.what;
    for (int64_t cut = 1; cut < n; ++cut) EXPECT_EQ(-1, command_length(table, c.bytes.data(), cut)) << c.what << cut;
  }
}

TEST(CommandTable, StreamsMoveOverAndCopyEveryCommandWhole) {
  for (const Command& c : commands()) {
    const CommandTable& table = command_table(c.dialect);
    const OpClass cls = table.op(c.bytes[0]).cls;
    Bytes doc = c.bytes;
    doc.push_back(kNop);
    InStream in;
    in.open_bytes(doc, "t.dvi");
    in.get();
    int32_t k = 0;
    ASSERT_TRUE(skip_params(table, c.bytes[0], in, AtEnd::kStop, k)) << c.what;
    if (cls == OpClass::kXxx) in.skip(k);
    EXPECT_EQ(static_cast<int64_t>(c.bytes.size()), in.tell()) << c.what;
    // Cut short, the quiet walk stops without ending the run.
    for (size_t cut = 1; cut < c.bytes.size(); ++cut) {
      InStream part;
      part.open_bytes(Bytes(c.bytes.begin(), c.bytes.begin() + static_cast<long>(cut)), "t.dvi");
      part.get();
      int32_t length = 0;
      EXPECT_FALSE(skip_params(table, c.bytes[0], part, AtEnd::kStop, length)) << c.what << " cut at " << cut;
    }
    // The commands copied as they stand are copied whole.
    if (cls == OpClass::kDir || cls == OpClass::kReflect || cls == OpClass::kGlyphs || cls == OpClass::kPlain) {
      InStream again;
      again.open_bytes(doc, "t.dvi");
      OutStream out;
      out.open_memory("out.dvi");
      out.put(static_cast<uint8_t>(again.get()));
      copy_params(table, c.bytes[0], again, out);
      out.flush();
      EXPECT_EQ(c.bytes, out.memory()) << c.what;
    }
  }
}

// Each dialect reads only its own codes; DVI's are read alike by all.
TEST(CommandTable, EachDialectHasItsOwnCodes) {
  struct Case {
    int code;
    OpClass dvi, ptex, xdv;
  };
  // clang-format off
  const Case cases[] = {
      {250, OpClass::kStray, OpClass::kStray, OpClass::kReflect},
      {251, OpClass::kStray, OpClass::kStray, OpClass::kReflect},
      {252, OpClass::kStray, OpClass::kStray, OpClass::kNativeFontDef},
      {253, OpClass::kStray, OpClass::kStray, OpClass::kGlyphs},
      {254, OpClass::kStray, OpClass::kStray, OpClass::kGlyphs},
      {255, OpClass::kStray, OpClass::kDir, OpClass::kStray},
      {249, OpClass::kStray, OpClass::kStray, OpClass::kStray},
      {243, OpClass::kFntDef, OpClass::kFntDef, OpClass::kFntDef},
  };
  // clang-format on
  for (const Case& c : cases) {
    EXPECT_EQ(c.dvi, kDviCommands.op(c.code).cls) << c.code;
    EXPECT_EQ(c.ptex, kPtexCommands.op(c.code).cls) << c.code;
    EXPECT_EQ(c.xdv, kXdvCommands.op(c.code).cls) << c.code;
  }
  for (int code = 0; code < 250; ++code) {
    EXPECT_EQ(kDviCommands.op(code).cls, kPtexCommands.op(code).cls) << code;
    EXPECT_EQ(kDviCommands.op(code).width, kXdvCommands.op(code).width) << code;
  }
  EXPECT_EQ(Dialect::kXdv, dialect_of(7, 7));
  EXPECT_EQ(Dialect::kXdv, dialect_of(7, 3));
  EXPECT_EQ(Dialect::kPtex, dialect_of(2, 3));
  EXPECT_EQ(Dialect::kDvi, dialect_of(-1, 2));
  EXPECT_TRUE(is_old_xdv(5) && is_old_xdv(6) && !is_old_xdv(7) && !is_old_xdv(2));
}

// The block walks step over what their walk leaves alone, and stop where
// it must look: a dir (the output's id depends on it), a glyph run (its
// length is in its bytes), a native font definition.
TEST(CommandTable, BlockWalksStopWhereTheirWalkMustLook) {
  EXPECT_EQ(2, kPtexCommands.quiet.length[kDir]);
  EXPECT_EQ(0, kPtexCommands.moves.length[kDir]) << "the walk to a marker keeps the direction";
  EXPECT_EQ(0, kPtexCommands.plain.length[kDir]) << "a region's dir marks the output";
  EXPECT_EQ(0, kPtexCommands.block.length[kDir]);
  EXPECT_EQ(Fast::kStop, kPtexCommands.fast[kDir]);
  EXPECT_EQ(0, kDviCommands.block.length[kDir]) << "a stray byte elsewhere, which the copy refuses";
  for (int code : {kEop, kPre, kPostPost}) EXPECT_EQ(Fast::kStop, kDviCommands.fast[code]) << code;
  for (int code : {kGlyphs, kTextAndGlyphs, kNativeFontDef}) {
    EXPECT_EQ(0, kXdvCommands.quiet.length[code]) << code;
    EXPECT_EQ(0, kXdvCommands.moves.length[code]) << code;
    EXPECT_EQ(0, kXdvCommands.plain.length[code]) << code;
    EXPECT_EQ(0, kXdvCommands.block.length[code]) << code;
  }
  EXPECT_EQ(Fast::kGlyphs, kXdvCommands.fast[kGlyphs]);
  EXPECT_EQ(1, kXdvCommands.block.length[kBeginReflect]);
  EXPECT_EQ(0, kXdvCommands.plain.length[kBeginReflect]) << "a region's reflection marks the output XDV";
  EXPECT_EQ(kDviCommands.block.length[kSet1], 2);
}

}  // namespace
}  // namespace graftdoc
