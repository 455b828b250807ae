// Every word by which graftdoc tells what a special is: its own markers,
// and the words of the drivers' specials that a paste carries or
// rewrites. Nothing else spells one out.
#pragma once

#include <string_view>

namespace graftdoc::keyword {

// graftdoc's own, matched without regard to case.
inline constexpr std::string_view kPaste = "graftdoc:";
inline constexpr std::string_view kBeginPaste = "beginpaste:";
inline constexpr std::string_view kEndPaste = "endpaste:";

// dvips: PostScript headers (the first word begins with either).
inline constexpr std::string_view kLiteralHeader = "!";
inline constexpr std::string_view kFileHeader = "header=";

// The colour stack of dvips, dvipdfmx and dvisvgm: "color push ...", "color pop".
inline constexpr std::string_view kColor = "color";
inline constexpr std::string_view kPush = "push";
inline constexpr std::string_view kPop = "pop";
inline constexpr std::string_view kBlack = "gray 0";  // what a page draws in before any colour

// Figure files named by a keyword and "=" (dvips; PSfile for dvisvgm too):
// the value quoted or up to white space. Exactly as written here.
inline constexpr std::string_view kPsFile = "PSfile=";
inline constexpr std::string_view kPsFileLower = "psfile=";
inline constexpr std::string_view kPdfFile = "pdffile=";  // dvisvgm

// dvisvgm's raw SVG, "dvisvgm:raw" or "dvisvgm: raw", and its image links.
inline constexpr std::string_view kDvisvgm = "dvisvgm:";
inline constexpr std::string_view kRaw = "raw";
inline constexpr std::string_view kXlinkHref = "xlink:href=";
// Its named sets of raw SVG: "dvisvgm:rawset NAME", "dvisvgm:rawdef ...",
// "dvisvgm:endrawset"; "dvisvgm:rawput NAME" puts one where it stands.
inline constexpr std::string_view kRawSet = "rawset";
inline constexpr std::string_view kRawDef = "rawdef";
inline constexpr std::string_view kEndRawSet = "endrawset";
inline constexpr std::string_view kRawPut = "rawput";
// Where SVG names stand: id="NAME", href="#NAME", url(#NAME).
inline constexpr std::string_view kSvgId = "id=";
inline constexpr std::string_view kSvgHref = "href=";
inline constexpr std::string_view kSvgUrl = "url(#";

// dvipdfmx (and XeTeX's driver): "pdf:" and its command, white space
// allowed between them, both exactly as written here.
inline constexpr std::string_view kPdf = "pdf:";
inline constexpr std::string_view kImage = "image";      // [@N] options (FILE)
inline constexpr std::string_view kEpdf = "epdf";        // options (FILE)
inline constexpr std::string_view kHide = "hide";        // an image defined, not drawn
inline constexpr std::string_view kObj = "obj";          // @N object
inline constexpr std::string_view kPut = "put";          // @N object
inline constexpr std::string_view kStream = "stream";    // @N (data) dict
inline constexpr std::string_view kFstream = "fstream";  // @N (FILE) dict
inline constexpr std::string_view kBxobj = "bxobj";      // @N size ... up to exobj
inline constexpr std::string_view kExobj = "exobj";
inline constexpr std::string_view kDest = "dest";  // (NAME) view
// Commands whose text is page content: names in it are resource keys.
inline constexpr std::string_view kCode = "code";
inline constexpr std::string_view kLiteral = "literal";
inline constexpr std::string_view kContent = "content";
// Content drawn from the current point: what a form carried to another
// place draws stays with it.
inline constexpr std::string_view kBcontent = "bcontent";
inline constexpr std::string_view kEcontent = "econtent";
// What a page opens and must close again, under each name dvipdfmx knows
// for it: a form, a transformation, a colour, a content group (above), an
// annotation. The first name of each list is the one graftdoc writes.
inline constexpr std::string_view kFormOpeners[] = {"bxobj", "bform", "beginxobj"};
inline constexpr std::string_view kFormClosers[] = {"exobj", "eform", "endxobj"};
inline constexpr std::string_view kTransformOpeners[] = {"btrans", "begintransform", "begintrans", "bt"};
inline constexpr std::string_view kTransformClosers[] = {"etrans", "endtransform", "endtrans", "et"};
inline constexpr std::string_view kColourOpeners[] = {"bcolor", "begincolor", "bc", "bgray", "begingray", "bg"};
inline constexpr std::string_view kColourClosers[] = {"ecolor", "endcolor", "ec", "egray", "endgray", "eg"};
inline constexpr std::string_view kContentOpeners[] = {"bcontent"};
inline constexpr std::string_view kContentClosers[] = {"econtent"};
inline constexpr std::string_view kAnnotationOpeners[] = {"bann", "bannot", "beginann"};
inline constexpr std::string_view kAnnotationClosers[] = {"eann", "eannot", "endann"};
// The dictionary of the page (or of the form being built) that "put" fills.
inline constexpr std::string_view kResources = "resources";
// References in annotations and outlines: /D (NAME), /Dest (NAME).
inline constexpr std::string_view kDestKey = "D";
inline constexpr std::string_view kDestKeyLong = "Dest";

// The objects dvipdfmx provides itself, never a document's own (and their
// upper-case forms).
inline constexpr std::string_view kDriverObjects[] = {
    "thispage", "prevpage", "nextpage", "resources", "pages", "names", "catalog", "xpos", "ypos",
};

// hyperref's dvips driver: pdfmark in "ps:" specials. "/Dest (NAME) cvn"
// defines NAME in a "/DEST pdfmark" and refers to it in any other mark.
inline constexpr std::string_view kPostScript = "ps:";
inline constexpr std::string_view kPdfmarkDest = "/DEST";
inline constexpr std::string_view kCvn = "cvn";

}  // namespace graftdoc::keyword
