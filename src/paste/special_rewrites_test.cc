/*
 * Checks that specials copied from a source document come out with the right file paths, names and
 * destinations, or are dropped. The tests are mostly tables of a special's text and the text
 * expected for it. Many go through run(), which parses the words once, asks keep_special first and
 * lets rewrite_special edit the text only if the special is kept. Two kinds of state matter:
 * SourceNames, which remembers what a source has already written or told, and CopyState, which
 * belongs to one region or carry. Where a test shares one SourceNames between its cases, the order
 * of the cases is part of what it checks.
 */
#include "paste/special_rewrites.h"

#include <gtest/gtest.h>

#include <functional>

#include "paste/source.h"

namespace graftdoc {
namespace {

// The result of one special sent through the table. An empty text stands for a dropped special, so
// a rewrite that left an empty text would look the same here.
struct Rewrite {
  std::string text;  // as written; empty when dropped
  CopyState copy;
};

// `copy` comes by value and `names` by reference. What a special changes in the copy's state is
// therefore seen only in the returned Rewrite, while what it records in the source's names lasts
// into the caller's next run. Tests that need the copy's state to last across specials build their
// own RewriteContext instead.
Rewrite run(const std::string& text, std::string_view folder, SourceNames& names, CopyState copy = {}) {
  RewriteContext ctx{folder, names, copy};
  Rewrite r{text, {}};
  SpecialWords words = parse_special_words(text);
  // keep_special must come first: its false short-circuits the condition, so a special dropped by
  // its words never has its text rewritten. The words come from the untouched `text`, while the
  // rewrite edits the separate string in r.
  if (!keep_special(words, ctx) || !rewrite_special(r.text, words, ctx)) r.text.clear();
  r.copy = copy;
  return r;
}

// The rule that gives PSfile= names the source's folder, for every driver;
// everything else in the text stays byte for byte.
TEST(SpecialForms, FigureFilesGetTheSourcesFolderForEveryDriver) {
  // The cases that stay as written mark the limits of the rule: an absolute path, an empty name, a
  // string inside a dictionary, a quoted name that never closes, and links that begin with #, a
  // slash or a scheme such as http:. A bare pdffile= name also gains quotes along with the folder.
  struct Case {
    std::string text, written;
  };
  // clang-format off
  const Case cases[] = {
      // graphicx's dvipdfmx and xetex drivers, pgf's masks
      {"pdf:image bbox 0 0 4 4 clip 0 width 56.9055pt (photo.png) ",
       "pdf:image bbox 0 0 4 4 clip 0 width 56.9055pt (figures/photo.png) "},
      {"pdf: image width 10pt (photo.png)", "pdf: image width 10pt (figures/photo.png)"},
      {"pdf:epdf pagebox cropbox bbox 0 0 595 842 clip 0 width 28.45pt (doc.pdf) ",
       "pdf:epdf pagebox cropbox bbox 0 0 595 842 clip 0 width 28.45pt (figures/doc.pdf) "},
      {"pdf:image @pgfmask3 hide (mask.png) << /Decode [1 0] >>",
       "pdf:image @pgfmask3 hide (figures/mask.png) << /Decode [1 0] >>"},
      {"pdf:fstream @data (table.dat) <<>>", "pdf:fstream @data (figures/table.dat) <<>>"},
      {"pdf:image (/abs/photo.png)", "pdf:image (/abs/photo.png)"},
      {"pdf:image ()", "pdf:image ()"},
      {"pdf:image (a\\(1\\).png)", "pdf:image (figures/a\\(1\\).png)"},
      {"pdf:code (photo.png) Tj", "pdf:code (photo.png) Tj"},
      {"pdf:image width 1pt << /A (x) >>", "pdf:image width 1pt << /A (x) >>"},
      // dvips, and dvisvgm's own
      {"PSfile=\"bars.eps\" llx=0", "PSfile=\"figures/bars.eps\" llx=0"},
      {"pdffile=\"doc.pdf\" page=2 llx=0", "pdffile=\"figures/doc.pdf\" page=2 llx=0"},
      {"pdffile=doc.pdf llx=0", "pdffile=\"figures/doc.pdf\" llx=0"},
      {"PSfile=\"bars.eps", "PSfile=\"bars.eps"},  // no closing quote
      {"dvisvgm:raw <image xlink:href=\"photo.png\"/><image xlink:href='b.png'/>",
       "dvisvgm:raw <image xlink:href=\"figures/photo.png\"/><image xlink:href='figures/b.png'/>"},
      {"dvisvgm: raw <g><image width=\"4\" xlink:href=\"photo.png\"/></g>",
       "dvisvgm: raw <g><image width=\"4\" xlink:href=\"figures/photo.png\"/></g>"},
      {"dvisvgm:raw <a xlink:href=\"#id\"/><a xlink:href=\"http://x.org/a.png\"/><a xlink:href=\"/a.png\"/>",
       "dvisvgm:raw <a xlink:href=\"#id\"/><a xlink:href=\"http://x.org/a.png\"/><a xlink:href=\"/a.png\"/>"},
      {"dvisvgm:bbox 10pt 10pt xlink:href=\"a.png\"", "dvisvgm:bbox 10pt 10pt xlink:href=\"a.png\""},
  };
  // clang-format on
  for (const Case& c : cases) {
    // New for each case, so nothing recorded for one special can change the outcome of the next.
    SourceNames names;
    EXPECT_EQ(c.written, run(c.text, "figures/", names).text) << c.text;
    // With no folder there is nothing to add, and the text must come back untouched even where the
    // rewrite would normalise it: pdffile=doc.pdf stays without quotes.
    EXPECT_EQ(c.text, run(c.text, "", names).text) << "no folder: " << c.text;
  }
  // These folders hold a character that has a meaning of its own in the surrounding syntax, so it
  // must be written in that syntax's escaped form.
  SourceNames names;
  // The byte of & is hex 26, so the folder a&b/ becomes a%26b/; a bare & in an attribute would
  // begin an entity.
  EXPECT_EQ("dvisvgm:raw <image xlink:href=\"a%26b/p.png\"/>",
            run("dvisvgm:raw <image xlink:href=\"p.png\"/>", "a&b/", names).text);
  // An unescaped ) from the folder would end the PDF string after its first letter, so it is
  // written with a backslash.
  EXPECT_EQ("pdf:image (a\\)b/p.png)", run("pdf:image (p.png)", "a)b/", names).text);
}

// The forms in which a folder cannot be written as a name is: an image
// named by a hex string gets the folder as one; dvisvgm's links get it as
// a URI's path, so that no byte of it can make the SVG ill-formed; a
// header gets it where the file stands in that folder.
TEST(SpecialForms, FigureFilesGetTheFolderInTheFormOfTheirName) {
  // In a hex string the folder goes in as hex digits: sub/ is 73 75 62 2F, so 7375622F stands in
  // front of the name. The name's own digits and blanks stay as they were, as "< 64 72 >" with the
  // folder s/ shows: 732F comes right after the bracket and the rest follows unchanged.
  struct Case {
    std::string text, folder, written;
  };
  // clang-format off
  const Case cases[] = {
      {"pdf:image width 20pt <64726177696e672e706466>", "sub/", "pdf:image width 20pt <7375622F64726177696e672e706466>"},
      {"pdf:epdf < 64 72 >", "s/", "pdf:epdf <732F 64 72 >"},
      {"pdf:image <2F612E706466>", "sub/", "pdf:image <2F612E706466>"},  // "/a.pdf"
      {"pdf:image <>", "sub/", "pdf:image <>"},
      {"pdf:image (a.pdf) <2F>", "sub/", "pdf:image (sub/a.pdf) <2F>"},
      {"dvisvgm:raw <image xlink:href='p.png'/>", "my figs/\x01\xFF%\"'<&/", 
       "dvisvgm:raw <image xlink:href='my%20figs/%01%FF%25%22%27%3C%26/p.png'/>"},
      {"dvisvgm:raw <image xlink:href='p.png'/>", "A-Z.a_z~0/9/", "dvisvgm:raw <image xlink:href='A-Z.a_z~0/9/p.png'/>"},
      {"header=mine.pro", "sub/", "header=sub/mine.pro"},
      {" header=mine.pro ", "sub/", " header=sub/mine.pro "},
      {"header=pstricks.pro", "sub/", "header=pstricks.pro"},  // through TeX's search paths
      {"header=/abs/mine.pro", "sub/", "header=/abs/mine.pro"},
      {"! /mine.pro 1 def", "sub/", "! /mine.pro 1 def"},
  };
  // clang-format on
  const std::function<bool(const std::string&)> is_file = [](const std::string& path) {
    // Stands in for the file system, where one file exists. A header is looked for inside the
    // folder: sub/mine.pro is found and gets the folder, sub/pstricks.pro is not and keeps its
    // bare name.
    return path == "sub/mine.pro";
  };
  for (const Case& c : cases) {
    SourceNames names;
    // The names hold a pointer to the function, not a copy, so is_file is declared outside the
    // loop and outlives them.
    names.files.is_file = &is_file;
    EXPECT_EQ(c.written, run(c.text, c.folder, names).text) << c.text;
    // A name left alone on purpose, being absolute or found elsewhere, is no failure and must not
    // be reported.
    EXPECT_TRUE(names.files.to_tell.empty()) << c.text;
  }
  // Here is_file is left unset. The header then keeps its name, since a folder is added to a
  // header only where the file is known to be there.
  SourceNames names;
  EXPECT_EQ("header=mine.pro", run("header=mine.pro", "sub/", names).text) << "nothing tells a file is there";
}

// A quote in a PSfile= name or its folder cannot stand inside dvips's
// quotes, and a header's name ends at white space: such a special stays as
// it stands, and its file is told once.
TEST(SpecialForms, FigureFilesThatCannotBeNamedFromThePaperAreToldOnce) {
  // `told` is the name as the special gives it, without the folder and without the quotes around
  // it.
  struct Case {
    std::string text, folder, told;
  };
  // clang-format off
  const Case cases[] = {
      {"PSfile=a\"b.eps llx=0", "sub/", "a\"b.eps"},
      {"PSfile=\"bars.eps\" llx=0", "my\"figs/", "bars.eps"},
      {"pdffile=doc.pdf", "a\"b/", "doc.pdf"},
      {"header=mine.pro", "my figs/", "mine.pro"},
      {"header=mine.pro", "my\tfigs/", "mine.pro"},
  };
  // clang-format on
  const std::function<bool(const std::string&)> is_file = [](const std::string&) { return true; };
  // is_file answers true for every path, so the header cases can't stay unchanged merely because
  // the file was not found: the blank or tab in the folder is the reason.
  for (const Case& c : cases) {
    SourceNames names;
    names.files.is_file = &is_file;
    EXPECT_EQ(c.text, run(c.text, c.folder, names).text);
    // The same special runs again with the same names. The text must stay as it is both times,
    // while to_tell, compared below as a whole vector, must still hold a single entry.
    EXPECT_EQ(c.text, run(c.text, c.folder, names).text);
    EXPECT_EQ(std::vector<std::string>{c.told}, names.files.to_tell) << c.text << ": told once";
  }
  SourceNames names;
  names.files.is_file = &is_file;
  // White space in the folder does not stop a PSfile= name, because the rewritten name is put in
  // quotes even when the source wrote it bare. The same folder does stop a header, which has no
  // quotes to hold it.
  EXPECT_EQ("PSfile=\"my figs/b.eps\"", run("PSfile=b.eps", "my figs/", names).text) << "a space, in quotes";
  EXPECT_TRUE(names.files.to_tell.empty());
}

// The names of a source that uses pgf, as if its whole document had been read. objects_out is left
// empty, so nothing counts as written yet; tests that need otherwise add to it. It returns a new
// value at each call, so cases can't affect one another.
SourceNames pgf_names() {
  SourceNames names;
  names.prefix = "gd1.";
  names.objects = {"pgfextgs", "pgfpatterns", "pgfpatternobject3", "pgfshade1", "pgfmask5", "photo"};
  names.keys = {"pgf@CA0.5", "pgfpat3", "pgfprgb", "Sh"};
  return names;
}

// Objects the source creates and keys it adds to its resource
// dictionaries get its prefix, in the carried specials and in the region;
// the driver's own names and everything else stay as they are.
TEST(SpecialForms, ObjectsAndResourceKeysGetTheSourcesPrefix) {
  // Objects and keys are matched in different places. In a dictionary both @pgfextgs and /pgfpat3
  // are renamed, but not /CA, which is not among the source's keys. Text in parentheses is left
  // alone, even the content of a stream.
  struct Case {
    std::string text, written;
  };
  // clang-format off
  const Case carried[] = {
      {"pdf:obj @pgfextgs <<>>", "pdf:obj @gd1.pgfextgs <<>>"},
      {"pdf:put @pgfextgs << /pgf@CA0.5 << /CA 0.5 >> >>", "pdf:put @gd1.pgfextgs << /gd1.pgf@CA0.5 << /CA 0.5 >> >>"},
      {"pdf:put @pgfpatterns << /pgfpat3 @pgfpatternobject3 >>",
       "pdf:put @gd1.pgfpatterns << /gd1.pgfpat3 @gd1.pgfpatternobject3 >>"},
      {"pdf:stream @pgfpatternobject3 (q /pgfpat3 @pgfshade1 Q) << /Type /Pattern >>",
       "pdf:stream @gd1.pgfpatternobject3 (q /pgfpat3 @pgfshade1 Q) << /Type /Pattern >>"},
      {"pdf:bxobj @pgfshade1 width 10pt height 10pt", "pdf:bxobj @gd1.pgfshade1 width 10pt height 10pt"},
      {"pdf:put @resources << /Shading << /Sh << /ShadingType 2 >> >> >>",
       "pdf:put @resources << /Shading << /gd1.Sh << /ShadingType 2 >> >> >>"},
      {"pdf:put @resources << /ExtGState @pgfextgs /Pattern @pgfpatterns >>",
       "pdf:put @resources << /ExtGState @gd1.pgfextgs /Pattern @gd1.pgfpatterns >>"},
      {"pdf: put @thispage << /Group @pgfextgs >>", "pdf: put @thispage << /Group @gd1.pgfextgs >>"},
      {"pdf:image @pgfmask5 hide (m.png) << /SMask @pgfmask5 >>",
       "pdf:image @gd1.pgfmask5 hide (m.png) << /SMask @gd1.pgfmask5 >>"},
  };
  // clang-format on
  for (const Case& c : carried) {
    SourceNames names = pgf_names();
    CopyState copy;
    // While carrying, the definitions themselves are written out, with the prefix on the object
    // and on the keys put into it. The region cases below leave this flag false and expect
    // definitions of the same kind to vanish.
    copy.carrying = true;
    EXPECT_EQ(c.written, run(c.text, "", names, copy).text) << c.text;
  }
  // clang-format off
  const Case region[] = {
      {"pdf:code /pgfprgb cs 1 0.5 0 /pgfpat3 scn", "pdf:code /gd1.pgfprgb cs 1 0.5 0 /gd1.pgfpat3 scn"},
      {"pdf:literal /pgf@CA0.5 gs (/pgfpat3) Tj %/Sh\n/Sh sh", "pdf:literal /gd1.pgf@CA0.5 gs (/pgfpat3) Tj %/Sh\n/gd1.Sh sh"},
      {"pdf:code @pgfshade1 /pgfpat30 scn", "pdf:code @pgfshade1 /pgfpat30 scn"},
      {"pdf:uxobj @pgfshade1", "pdf:uxobj @gd1.pgfshade1"},
      {"pdf:bann << /A << /S /GoTo /D @thispage >> /x @THISPAGE /y @xpos >>",
       "pdf:bann << /A << /S /GoTo /D @thispage >> /x @THISPAGE /y @xpos >>"},
      {"pdf:docinfo << /Title (@pgfextgs) >>", "pdf:docinfo << /Title (@pgfextgs) >>"},
      {"ps: /pgfpat3 @pgfshade1", "ps: /pgfpat3 @pgfshade1"},
      // What the carry brought is not written again.
      {"pdf:obj @pgfextgs <<>>", ""},
      {"pdf:put @pgfextgs << /pgf@CA0.5 << /CA 0.5 >> >>", ""},
      {"pdf:image @pgfmask5 hide (m.png)", ""},
      // The page's own resources are the region's to set.
      {"pdf:put @resources << /ExtGState @pgfextgs >>", "pdf:put @resources << /ExtGState @gd1.pgfextgs >>"},
  };
  // clang-format on
  for (const Case& c : region) {
    // In page content (pdf:code, pdf:literal) a key such as /pgfpat3 gets the prefix, but
    // @pgfshade1 does not, since content holds no object references. Strings and % comments are
    // skipped: of the two /Sh in the pdf:literal case, the one in the comment stays and the one
    // after the line break is renamed. /pgfpat30 stays too, as keys match by whole name.
    SourceNames names = pgf_names();
    // Marks two objects as already written. Their definitions are expected to be dropped, while a
    // reference such as /ExtGState @pgfextgs is kept and points to the prefixed object.
    names.objects_out = {"pgfextgs", "pgfmask5"};
    EXPECT_EQ(c.written, run(c.text, "", names).text) << c.text;
  }
}

// A definition in a region that draws (an image shown, a form) is written
// at its first paste; later its name is one of its own, which nothing uses.
TEST(SpecialForms, ADrawingDefinitionPastedAgainGetsANameOfItsOwn) {
  // One SourceNames serves the whole test, because the outcome of each call depends on what the
  // earlier ones wrote.
  SourceNames names = pgf_names();
  EXPECT_EQ("pdf:image @gd1.photo width 1pt (p.png)", run("pdf:image @photo width 1pt (p.png)", "", names).text);
  // The image has to be shown again, so the special can't be dropped, yet defining gd1.photo twice
  // would clash. A number goes in before the dot of the prefix: gd1.photo becomes gd1-1.photo.
  EXPECT_EQ("pdf:image @gd1-1.photo width 1pt (p.png)", run("pdf:image @photo width 1pt (p.png)", "", names).text);
  // References still go to the first definition, not to the numbered one made by the second paste.
  EXPECT_EQ("pdf:uxobj @gd1.photo", run("pdf:uxobj @photo", "", names).text);
  names.objects_out.insert("pgfshade1");
  // With pgfshade1 marked as written, even its first definition here takes a numbered name. The
  // number is 2 although the object is a different one: the counter belongs to the source, not to
  // the name.
  EXPECT_EQ("pdf:bxobj @gd1-2.pgfshade1 width 1pt", run("pdf:bxobj @pgfshade1 width 1pt", "", names).text);
}

// The cases run in order on one SourceNames, which remembers the destinations already written. The
// first pdf:dest (here) is kept and the second dropped, while (table.1) is kept after it because
// until then it had only been referred to. References keep getting the prefix after the definition
// is out. A name counts as a destination only after /D or /Dest in an annotation, not in /URI nor
// in page content.
TEST(SpecialForms, DestinationsTheRegionDefinesGetThePrefixOnceEach) {
  SourceNames names;
  names.prefix = "gd2.";
  CopyState copy;
  copy.destinations = {"here", "table.1"};
  struct Case {
    std::string text, written;
  };
  // clang-format off
  const Case cases[] = {
      {"pdf:dest (here) [@thispage /XYZ @xpos @ypos null]", "pdf:dest (gd2.here) [@thispage /XYZ @xpos @ypos null]"},
      {"pdf:bann<</Type/Annot/Subtype/Link/A<</S/GoTo/D(table.1)>>>>",
       "pdf:bann<</Type/Annot/Subtype/Link/A<</S/GoTo/D(gd2.table.1)>>>>"},
      {"pdf:ann << /A << /S /GoTo /D (here) >> /Dest (table.1) >>",
       "pdf:ann << /A << /S /GoTo /D (gd2.here) >> /Dest (gd2.table.1) >>"},
      {"pdf:bann<</A<</S/GoTo/D(section.1)>>>>", "pdf:bann<</A<</S/GoTo/D(section.1)>>>>"},
      {"pdf:bann<</A<</S/URI/URI(here)>>>>", "pdf:bann<</A<</S/URI/URI(here)>>>>"},
      {"pdf:code /D (here) BDC", "pdf:code /D (here) BDC"},
      // The region pasted again: its definitions are out already.
      {"pdf:dest (here) [@thispage /XYZ @xpos @ypos null]", ""},
      {"pdf:dest (table.1) [@thispage /Fit]", "pdf:dest (gd2.table.1) [@thispage /Fit]"},
      {"pdf:bann<</A<</S/GoTo/D(here)>>>>", "pdf:bann<</A<</S/GoTo/D(gd2.here)>>>>"},
  };
  // clang-format on
  for (const Case& c : cases) EXPECT_EQ(c.written, run(c.text, "", names, copy).text) << c.text;
  // hyperref's dvips driver: pdfmarks.
  SourceNames marks;
  // A new SourceNames is needed for the pdfmark cases: in the one above `here` is already written,
  // and the first /DEST mark would be dropped as a repeat.
  marks.prefix = "gd2.";
  // clang-format off
  const Case pdfmarks[] = {
      {"ps:SDict begin [/View [/XYZ H.V]/Dest (here) cvn /DEST pdfmark end",
       "ps:SDict begin [/View [/XYZ H.V]/Dest (gd2.here) cvn /DEST pdfmark end"},
      {"ps:SDict begin [/Color [1 0 0]/H /I/Border [0 0 1]BorderArrayPatch/Subtype /Link/Dest (here) cvn H.B /ANN pdfmark end",
       "ps:SDict begin [/Color [1 0 0]/H /I/Border [0 0 1]BorderArrayPatch/Subtype /Link/Dest (gd2.here) cvn H.B /ANN pdfmark end"},
      {"ps:SDict begin [/Subtype /Link/Dest (page.1) cvn H.B /ANN pdfmark end",
       "ps:SDict begin [/Subtype /Link/Dest (page.1) cvn H.B /ANN pdfmark end"},
      {"ps:SDict begin [/View [/XYZ H.V]/Dest (here) cvn /DEST pdfmark end", ""},
  };
  // clang-format on
  for (const Case& c : pdfmarks) EXPECT_EQ(c.written, run(c.text, "", marks, copy).text) << c.text;
  // `names` has already had a definition of `here` written, yet the special is neither dropped nor
  // renamed: both happen only to names in the region's own set, which is empty here.
  CopyState none;
  EXPECT_EQ("pdf:dest (here) [@thispage /Fit]", run("pdf:dest (here) [@thispage /Fit]", "", names, none).text)
      << "a region that defines nothing renames nothing";
}

TEST(SpecialForms, DefinedDestinationsAreFoundInBothDrivers) {
  EXPECT_EQ("here", destination_defined("pdf:dest (here) [@thispage /XYZ @xpos @ypos null]"));
  // A blank after pdf: does not hide the command, and a blank inside the parentheses belongs to
  // the name.
  EXPECT_EQ("a b", destination_defined("pdf: dest (a b) [@thispage /Fit]"));
  EXPECT_EQ("here", destination_defined("ps:SDict begin [/View [/XYZ H.V]/Dest (here) cvn /DEST pdfmark end"));
  // The same /Dest (here) cvn stands in a link, which ends in /ANN. Only a mark that ends in /DEST
  // defines the name; this one refers to it.
  EXPECT_EQ("", destination_defined("ps:SDict begin [/Subtype /Link/Dest (here) cvn H.B /ANN pdfmark end"));
  EXPECT_EQ("", destination_defined("pdf:bann<</A<</S/GoTo/D(here)>>>>"));
  EXPECT_EQ("", destination_defined("color push gray 0"));
}

// What a whole document tells: the objects it creates, and the keys it
// adds to the dictionaries its page resources name.
TEST(SpecialForms, NamesAreLearntFromTheWholeDocument) {
  NamesLearnt learnt;
  const char* texts[] = {
      "pdf:obj @pgfextgs <<>>",
      "pdf:obj @pgfpatterns << /pgfpat0 @p0 >>",
      "pdf:put @pgfextgs << /pgf@CA0.5 << /CA 0.5 >> /pgf@ca0.5 << /ca 0.5 >> >>",
      "pdf:put @pgfpatterns << /pgfpat3 @pgfpatternobject3 >>",
      "pdf:stream @pgfpatternobject3 (q Q) << /Type /Pattern >>",
      "pdf:obj @other << /notakey 1 >>",
      "pdf:image @pgfmask5 hide (m.png)",
      "pdf: bxobj @pgfshade1 width 1pt",
      "pdf:put @thispage << /Rotate 90 >>",
      "pdf:put @resources << /ExtGState @pgfextgs /Pattern @pgfpatterns /Properties << /l3pdf1 @x >> >>",
      "pdf:obj @catalog << >>",
      "color push gray 0",
  };
  for (const char* t : texts) learn_names(t, 0, learnt);
  // Depth 1 stands for a special inside a form being defined. Its key Sh must still be learnt,
  // because the form's content uses it by name.
  learn_names("pdf:put @resources << /Shading << /Sh << >> >> >>", 1, learnt);
  SourceNames names;
  settle_names(learnt, names);
  // An object counts when a special creates it: p0 and x, which are only referred to, are missing,
  // and so are the driver's own names @thispage, @resources and @catalog.
  EXPECT_EQ((std::unordered_set<std::string>{"pgfextgs", "pgfpatterns", "pgfpatternobject3", "other", "pgfmask5",
                                             "pgfshade1"}),
            names.objects);
  // `notakey` is left out because no @resources put names @other. pgfpat0 is in although it came
  // with a pdf:obj and not a put, and l3pdf1 and Sh come from dictionaries written directly in
  // @resources. Inner entries such as /CA are not keys.
  EXPECT_EQ((std::unordered_set<std::string>{"pgf@CA0.5", "pgf@ca0.5", "pgfpat0", "pgfpat3", "l3pdf1", "Sh"}),
            names.keys);
  EXPECT_TRUE(names.page_resources);
  // Learnt apart from the texts above, whose put at depth 0 would already have set page_resources.
  NamesLearnt in_forms;
  learn_names("pdf:put @resources << /ExtGState @a >>", 1, in_forms);
  SourceNames form_names;
  settle_names(in_forms, form_names);
  EXPECT_FALSE(form_names.page_resources) << "a form's own resources are not the page's";
}

TEST(SpecialForms, ColoursAreCountedLikePushes) {
  SourceNames names;
  CopyState copy;
  // The context refers straight to `copy`, so the count carries over from one call to the next;
  // run() would count in a copy of its own each time.
  RewriteContext ctx{"", names, copy};
  std::string push = "color push rgb 1 0 0", pop = "color pop";
  // The count is still 0, so this pop has no push within the copy. Keeping it would close a colour
  // opened outside what was pasted.
  EXPECT_FALSE(keep_special(parse_special_words(pop), ctx)) << "a pop of a colour opened before";
  EXPECT_TRUE(keep_special(parse_special_words(push), ctx));
  EXPECT_TRUE(keep_special(parse_special_words(push), ctx));
  EXPECT_TRUE(keep_special(parse_special_words(pop), ctx));
  // Two pushes and one pop leave 1: the copy still has one colour open.
  EXPECT_EQ(1, copy.colours);
  EXPECT_TRUE(keep_special(parse_special_words("color gray 0.5"), ctx));
  EXPECT_EQ(1, copy.colours) << "a colour set, not pushed";
  EXPECT_FALSE(rewrites_text(parse_special_words(push), ctx)) << "colours are counted from their words";
}

// A main document's names that begin as a paste's do (gd, digits, then
// . or -) get gd0. in front wherever the table knows a name; other names,
// file names and text stay as they are.
TEST(SpecialForms, MainNamesThatBeginAsPastedOnesAreEscaped) {
  // What begins as a paste's name is strict: gd.x has no digits, gd1x no dot or hyphen after them,
  // agd1.x does not begin with gd, and GD1.x has the wrong case. gd0.x is itself escaped, to
  // gd0.gd0.x; so a main document's own gd0.gd1.x becomes gd0.gd0.gd1.x and can't meet the
  // gd0.gd1.x made from gd1.x.
  struct Case {
    std::string text, written;  // written "" when nothing changes
  };
  // clang-format off
  const Case cases[] = {
      {"pdf:obj @gd1.o1 << /Type /ExtGState /CA 0.3 >>", "pdf:obj @gd0.gd1.o1 << /Type /ExtGState /CA 0.3 >>"},
      {"pdf:put @resources << /ExtGState << /gd1.G1 @gd1.o1 >> >>",
       "pdf:put @resources << /ExtGState << /gd0.gd1.G1 @gd0.gd1.o1 >> >>"},
      {"pdf:put @resources << /ColorSpace @gd12-3.pgfcolorspaces >>",
       "pdf:put @resources << /ColorSpace @gd0.gd12-3.pgfcolorspaces >>"},
      {"pdf:code /gd1.G1 gs", "pdf:code /gd0.gd1.G1 gs"},
      {"pdf:literal @gd1.x", ""},  // content: no reference there
      {"pdf:obj @gd0.x <<>>", "pdf:obj @gd0.gd0.x <<>>"},
      {"pdf:dest (gd1.d1) [@thispage /XYZ @xpos @ypos null]",
       "pdf:dest (gd0.gd1.d1) [@thispage /XYZ @xpos @ypos null]"},
      {"pdf:bann << /A << /S /GoTo /D (gd1.d1) >> /Contents (gd1.d1) >>",
       "pdf:bann << /A << /S /GoTo /D (gd0.gd1.d1) >> /Contents (gd1.d1) >>"},
      {"pdf:image width 1pt (gd1.png)", ""},
      {"ps:SDict begin [/Dest (gd1.d1) cvn /DEST pdfmark end", "ps:SDict begin [/Dest (gd0.gd1.d1) cvn /DEST pdfmark end"},
      {"ps:gd1.pgfpat3 setpattern /gd1.pgfpat3 load", "ps:gd0.gd1.pgfpat3 setpattern /gd0.gd1.pgfpat3 load"},
      {"\" /gd2.a {} def", "\" /gd0.gd2.a {} def"},
      {"! /gd2.a {} def", "! /gd0.gd2.a {} def"},
      {"dvisvgm:raw <clipPath id='gd1.pgfcp1'/><g clip-path='url(#gd1.pgfcp1)'/><use xlink:href=\"#gd1.u\"/>",
       "dvisvgm:raw <clipPath id='gd0.gd1.pgfcp1'/><g clip-path='url(#gd0.gd1.pgfcp1)'/>"
       "<use xlink:href=\"#gd0.gd1.u\"/>"},
      {"dvisvgm:rawset gd1.s", "dvisvgm:rawset gd0.gd1.s"},
      {"dvisvgm:rawput gd1.s", "dvisvgm:rawput gd0.gd1.s"},
      {"dvisvgm:raw <g id='pgfcp1' data-id='gd1.x'/><image xlink:href='gd1.png'/>", ""},
      // Not a paste's names.
      {"pdf:obj @gd.x <<>>", ""},
      {"pdf:obj @gd1x <<>>", ""},
      {"pdf:obj @agd1.x <<>>", ""},
      {"pdf:obj @GD1.x <<>>", ""},
      {"header=gd1.pro", ""},
      {"PSfile=\"gd1.eps\"", ""},
      {"color push rgb 1 0 0", ""},
      {"gd1.x", ""},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::string text = c.text;
    // The words are parsed before the call, because escape_main_names edits `text` in place.
    SpecialWords words = parse_special_words(text);
    // The returned bool must agree with the text: true exactly where the case expects a change.
    EXPECT_EQ(!c.written.empty(), escape_main_names(text, words)) << c.text;
    EXPECT_EQ(c.written.empty() ? c.text : c.written, text) << c.text;
  }
}

// What pgf's dvips driver writes at a page's head for a pattern, and what
// the region does with it.
TEST(SpecialForms, PostScriptDefinedForTheWholeDocumentAndItsUses) {
  const std::string pattern =
      "ps:  save true setglobal globaldict begin /pgfpat3 { [/Pattern /DeviceRGB]  setcolorspace gsave "
      "initgraphics << /Type /Pattern /PaintProc { begin 2 dict begin save 0.3985 pgfw restore end end } bind >> "
      "matrix makepattern grestore setcolor } bind def end restore ";
  EXPECT_TRUE(defines_postscript_globally(pattern));
  // The definition's body stands in braces, so /Pattern, /Type and /PaintProc inside it are not
  // taken for names the document defines.
  EXPECT_EQ(std::vector<std::string>{"pgfpat3"}, postscript_names_defined(pattern)) << "only the top level's";
  EXPECT_FALSE(defines_postscript_globally("ps:: /pgffc{1 0.5 0 pgfpat3}def ")) << "a page's drawing";
  EXPECT_FALSE(defines_postscript_globally("ps: /a 1 def")) << "local memory: gone at the page's end";
  // The same PostScript words after pdf: count for nothing, as the kind of special is checked too.
  EXPECT_FALSE(defines_postscript_globally("pdf:code true setglobal globaldict begin"));
  // /x lies in braces and /y in brackets, so both are skipped, and the scan picks up again after
  // each to find /c.
  EXPECT_EQ((std::vector<std::string>{"a", "b", "c"}),
            postscript_names_defined("ps: true setglobal globaldict begin /a 1 def /b {/x} def [/y] /c 2 def end"));
  const std::unordered_set<std::string> names = {"pgfpat3"};
  // pgffc is also defined here but stays bare, since only names in the given set get the prefix.
  // The use of pgfpat3 inside the braces is renamed all the same: nesting matters for finding
  // definitions, not for renaming.
  EXPECT_EQ("ps:: /pgffc{1 0.5 0 gd2.pgfpat3}def ",
            with_postscript_prefix("ps:: /pgffc{1 0.5 0 pgfpat3}def ", names, "gd2."));
  EXPECT_EQ("ps:: /gd2.pgfpat3 load pgfpat30 xpgfpat3",
            with_postscript_prefix("ps:: /pgfpat3 load pgfpat30 xpgfpat3", names, "gd2."))
      << "whole names only";
  EXPECT_EQ("pdf:code pgfpat3", with_postscript_prefix("pdf:code pgfpat3", names, "gd2.")) << "not PostScript";
}

// dvisvgm's ids and raw set names get the source's prefix, definitions
// and references; a raw set, carried with the source, is dropped from a
// region, and nothing else is.
TEST(SpecialForms, DvisvgmNamesGetTheSourcesPrefix) {
  // The text may be a mere piece of SVG, with tags left open for a later special, so names are
  // found without a well-formed document. The attribute must be exactly id: data-id and grid stay.
  // A link counts as a name only when it begins with #, so page.svg stays too.
  struct Case {
    std::string text, written;
  };
  // clang-format off
  const Case cases[] = {
      {"dvisvgm:raw <clipPath id=\"pgfcp1\"><path d=\" ", "dvisvgm:raw <clipPath id=\"gd2.pgfcp1\"><path d=\" "},
      {"dvisvgm:raw <g clip-path=\"url(#pgfcp1)\">{?nl} ", "dvisvgm:raw <g clip-path=\"url(#gd2.pgfcp1)\">{?nl} "},
      {"dvisvgm:raw <pattern id=\"pgfupat4\" xlink:href=\"#pgfpat3\"><use xlink:href='#pgfsym3'/>",
       "dvisvgm:raw <pattern id=\"gd2.pgfupat4\" xlink:href=\"#gd2.pgfpat3\"><use xlink:href='#gd2.pgfsym3'/>"},
      {"dvisvgm:rawput 3", "dvisvgm:rawput gd2.3"},
      {"dvisvgm: rawput  3", "dvisvgm: rawput  gd2.3"},
      {"dvisvgm:raw <g data-id=\"x\" grid=\"y\"/><a href=\"page.svg\"/>",
       "dvisvgm:raw <g data-id=\"x\" grid=\"y\"/><a href=\"page.svg\"/>"},
      {"dvisvgm:bbox 10pt 10pt", "dvisvgm:bbox 10pt 10pt"},
      {"pdf:code url(#a) id=\"b\"", "pdf:code url(#a) id=\"b\""},
  };
  // clang-format on
  for (const Case& c : cases) {
    SourceNames names;
    // Only the prefix is set and no names are listed, unlike for PDF objects: ids are renamed
    // wherever they are found.
    names.prefix = "gd2.";
    EXPECT_EQ(c.written, run(c.text, "", names).text) << c.text;
  }
  // A raw set, the content between its two ends, and a use of it. The second special does not name
  // the set, so whether it is dropped depends on having seen the rawset before it.
  const std::vector<std::string> set = {"dvisvgm:rawset 3", "dvisvgm:rawdef <pattern id=\"pgfpat3\"/>",
                                        "dvisvgm:endrawset", "dvisvgm:rawput 3"};
  for (bool carrying : {true, false}) {
    SourceNames names;
    names.prefix = "gd2.";
    // One CopyState lasts for the whole sequence, because in_raw_set has to hold from rawset to
    // endrawset. run() would lose it between specials, which is why the calls are made directly
    // here.
    CopyState copy;
    copy.carrying = carrying;
    RewriteContext ctx{"", names, copy};
    std::vector<std::string> written;
    // Taken by value on purpose: rewrite_special changes the text in place, and `set` is used
    // again in the second round.
    for (std::string text : set) {
      SpecialWords words = parse_special_words(text);
      if (keep_special(words, ctx) && rewrite_special(text, words, ctx)) written.push_back(text);
    }
    if (carrying)
      EXPECT_EQ((std::vector<std::string>{"dvisvgm:rawset gd2.3", "dvisvgm:rawdef <pattern id=\"gd2.pgfpat3\"/>",
                                          "dvisvgm:endrawset", "dvisvgm:rawput gd2.3"}),
                written);
    else
      EXPECT_EQ(std::vector<std::string>{"dvisvgm:rawput gd2.3"}, written) << "the set came with the source";
  }
}

// A page's put of its resources, for a paste: categories that name the
// source's dictionaries, or write one out, name objects of the paste's own.
TEST(SpecialForms, PageResourcesNameDictionariesOfThePastesOwn) {
  // `fresh` pairs the source's object with the name made for it; `made` pairs a new name with the
  // whole put that fills it. An empty `put` means that the special is dropped.
  struct Case {
    std::string text, put;
    std::vector<std::pair<std::string, std::string>> fresh, made;
  };
  // clang-format off
  const Case cases[] = {
      {"pdf:put @resources << /ColorSpace @cs /Font @paper >>",
       "pdf:put @resources << /ColorSpace @gd1-1.cs /Font @paper >>", {{"cs", "gd1-1.cs"}}, {}},
      {"pdf:put @resources << /ExtGState << /a @o >> /ProcSet [/PDF] >>",
       "pdf:put @resources << /ExtGState @gd1-1.ExtGState /ProcSet [/PDF] >>", {},
       {{"gd1-1.ExtGState", "pdf:put @gd1-1.ExtGState << /gd1.a @gd1.o >>"}}},
      {"pdf:put @resources << /Pattern @cs /Shading << /s << /k [1 2] >> >> >>",
       "pdf:put @resources << /Pattern @gd1-1.cs /Shading @gd1-2.Shading >>", {{"cs", "gd1-1.cs"}},
       {{"gd1-2.Shading", "pdf:put @gd1-2.Shading << /s << /k [1 2] >> >>"}}},
      {"pdf:put @resources << /ExtGState << /a 1", "pdf:put @resources << /ExtGState << /gd1.a 1", {}, {}},
      {"pdf:put @o << /a @cs >>", "", {}, {}},  // a put into the source's object: carried already
  };
  // clang-format on
  for (const Case& c : cases) {
    // Numbers start again in each case, so the first name made is always gd1-1. @paper is not
    // among the objects and therefore stays as written.
    SourceNames names;
    names.prefix = "gd1.";
    names.objects = {"cs", "o"};
    names.keys = {"a"};
    // Not a leftover line: indexing makes the entry, with an empty value, so that cs is present
    // among the category dictionaries.
    names.category_fills["cs"];
    CopyState copy;
    RewriteContext ctx{"", names, copy};
    // In the third case both kinds draw on one counter: /Pattern @cs takes gd1-1.cs, then the
    // written-out /Shading takes gd1-2.Shading, named after its category. Its key /s is not among
    // the source's keys and gets no prefix, unlike /a in the case before. The put that never
    // closes has no objects made for it, but its key /a is still prefixed.
    FreshCategories f = fresh_categories(c.text, parse_special_words(c.text), ctx);
    EXPECT_EQ(c.put, f.put) << c.text;
    EXPECT_EQ(c.fresh, f.fresh) << c.text;
    EXPECT_EQ(c.made, f.made) << c.text;
  }
}

}  // namespace
}  // namespace graftdoc
