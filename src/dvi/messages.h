// Every text that graftdoc prints, in one place, so that the code and the
// tests use the same bytes.
#pragma once

#include <cstdint>
#include <string>

namespace graftdoc::msg {

inline constexpr const char* kUsage =
    "\ngraftdoc replaces each graftdoc: NAME PAGE special of a DVI file with the figure on page PAGE of NAME.dvi"
    "\n\t\tUsage: graftdoc [--deps FILE] dvifile [newfile]"
    "\n\t\t       graftdoc --extract NAME [ID ...]"
    "\n\t\t       graftdoc --list NAME"
    "\n\t\t       graftdoc --help | --version"
    "\n\t\tNote:  newfile is optional"
    "\n\t\t       --deps FILE: after the run, write to FILE a make rule"
    "\n\t\t       naming the output, the main document and its sources"
    "\n\t\t       --extract: write each figure ID of NAME.dvi (all without"
    "\n\t\t       an ID) to a file of its own, its box the page"
    "\n\t\t       --list: print each figure of NAME.dvi: page, name, size"
    "\n\t\t       --help, -h: print this text; --version: print the version\n";
inline constexpr const char* kBanner = "\nThis is GRAFTDOC, Version " GRAFTDOC_VERSION "\n";

// A command line that asks for nothing graftdoc does: printed as the
// fatal errors are, then the usage.
inline constexpr const char* kUnknownOption = "! unknown option";
inline constexpr const char* kDepsNeedsFile = "! --deps needs a FILE";
inline constexpr const char* kTooManyArguments = "! too many arguments";
inline constexpr const char* kExtractNeedsName = "! --extract needs a NAME";
inline constexpr const char* kListNeedsName = "! --list needs a NAME";
// Followed by the option: "--extract" or "--list".
inline constexpr const char* kDepsCannotGoWith = "! --deps cannot go with";

// Fatal errors: printed as "\a\b\n<message> <file>\n".
inline constexpr const char* kCouldntOpen = "! couldn't open file";
inline constexpr const char* kCouldntRename = "! couldn't rename file";
// A document or target of the run is not the file it was when the run
// began (TeX wrote it again, another program renamed a file onto it).
inline constexpr const char* kFileChanged = "! file changed during the run";
inline constexpr const char* kNewfileIsSource = "! newfile is a source document";
inline constexpr const char* kDepsIsDocument = "! the --deps file is a document of the run";
// A name the make rule cannot hold (a newline would end the rule and let
// the rest of the name be read as make's own lines).
inline constexpr const char* kMakeCannotName = "! make cannot name the file";
inline constexpr const char* kOutOfSpace = "! File error - out of space";
inline constexpr const char* kUnexpectedEnd = "! unexpected end of file";
inline constexpr const char* kBadPostamble = "! error in reading postamble";
inline constexpr const char* kNotDvi = "! not a DVI file";
// A main document whose copy would be no valid DVI file: the message, the
// name, and on the next line what stands at byte N.
inline constexpr const char* kDamaged = "! damaged DVI file";
inline constexpr const char* kPostambleBeforeLast = " a postamble before the last one";
inline constexpr const char* kNoPageCommand = " a command no DVI page may hold";
inline constexpr const char* kPageWithoutEop = " a page that does not end with eop";
inline constexpr const char* kUndefinedFont = " selection of a font nothing defines";
inline constexpr const char* kPopBelowPage = " pop below the page's level";
inline constexpr const char* kPushLeftOpen = " push left open at the end of the page";
inline constexpr const char* kOutsidePage = " a command outside a page";
inline constexpr const char* kFontUnlisted = " a font definition that its postamble does not list";
inline constexpr const char* kMainOutOfMemory = "! ran out of memory";
inline constexpr const char* kBadSpecialLength = "! bad special length";
inline constexpr const char* kSourceCouldntOpen = "\n ! couldn't open file";
inline constexpr const char* kSourceBadPostamble = "\n ! error in reading postamble";
inline constexpr const char* kCannotLocateFinalPage = " ! cannot locate final page ";
inline constexpr const char* kBadPagePointer = " ! bad page pointer";
inline constexpr const char* kCannotFindFontName = " ! cannot find font name";
inline constexpr const char* kFontNotInMainList = " ! fnt number not in main list";
inline constexpr const char* kIllegalInSpecial = "! illegal commands inside special";
inline constexpr const char* kLeavesItsBox = "! paste region leaves its box";
inline constexpr const char* kOutputTooLarge = "! output larger than 2 GiB";
inline constexpr const char* kBadPageNumber = "! bad page number";
inline constexpr const char* kUnsupportedXdv = "! unsupported XDV version";
inline constexpr const char* kSourceUnsupportedXdv = " ! unsupported XDV version";
inline constexpr const char* kCannotMix = " ! cannot mix XDV and pTeX direction commands";

// What --extract refuses, printed as the fatal errors are.
inline std::string figure_without_size(const std::string& id, const std::string& file) {
  return "! figure " + id + " of " + file + " has no size; mark it with the TeX companion";
}
inline std::string page_without_marker(const std::string& id, const std::string& file) {
  return "! page " + id + " of " + file + " has no beginpaste: special";
}
inline std::string figure_not_in_gfs(const std::string& id, const std::string& gfs) {
  return "! figure " + id + " is not in " + gfs;
}
inline std::string figure_name_not_a_file(const std::string& name) {
  return "! figure name " + name + " cannot be a file name";
}

// Printed as it stands, without the bell: "\n ! cannot find page %ld in %s\n".
inline constexpr const char* kCannotFindPageFormat = "\n ! cannot find page %ld in %s\n";

// A warning, and the run goes on: "\n Warning: page %ld of %s has no
// beginpaste: special; nothing pasted\n", the name written byte for byte.
inline std::string no_begin_marker_warning(int32_t page, const std::string& file) {
  return "\n Warning: page " + std::to_string(page) + " of " + file + " has no beginpaste: special; nothing pasted\n";
}

// A warning, and the run goes on: a file a figure names that no driver
// could find from the paper's folder with the source's folder before it
// (a quote where dvips reads a quoted name, a space in a header's folder);
// its special is left as it stands.
inline std::string unnamed_figure_file_warning(const std::string& file, const std::string& source) {
  return "\n Warning: figure file " + file + " of " + source + " cannot be named from the paper's folder\n";
}

// A warning, and the run goes on: the figure pasted is not the size the
// paper left room for.
inline std::string size_changed_warning(int32_t page, const std::string& file, const std::string& main) {
  return "\n Warning: figure " + std::to_string(page) + " of " + file + " has changed size since " + main +
         " was typeset; run LaTeX on " + main + " again\n";
}

// A warning, and the run goes on: the figures document was made before its
// source last changed.
inline std::string stale_source_warning(const std::string& file, const std::string& tex) {
  return "\n Warning: " + file + " is older than " + tex + "; run TeX on " + tex + " again\n";
}

}  // namespace graftdoc::msg
