// The command line and the run from start to end.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace graftdoc {

struct Console;

struct DocumentNames {
  std::string main_name;    // dvifile, ".dvi" added when its last part has no "."
  std::string output_name;  // newfile likewise, or main_name ending in x
  bool has_newfile = false;
  std::string deps_name;  // --deps FILE, or empty
};
// The extension a document named without one has: ".dvi", or ".xdv" where
// only STEM.xdv exists or it is the newer of the two (XeTeX writes XDV).
using ChooseExtension = std::function<std::string(const std::string& stem)>;
std::string extension_on_disk(const std::string& stem);
// From the arguments after the options. A newfile without an extension
// takes the main document's.
DocumentNames derive_names(const std::vector<std::string>& args, const ChooseExtension& choose = extension_on_disk);

// "OUTPUT: MAIN SOURCE...\n", each name escaped as make reads it. A name
// make cannot read back (a newline; an odd run of backslashes ending the
// last one) ends the run with "! make cannot name the file".
std::string make_rule(const std::string& output, const std::string& main, const std::vector<std::string>& sources);

// Points of a run at which a test changes files "during" it, without a
// race: the documents open and the output's temporary file made, before
// anything is read; the output complete, before it is renamed into place.
struct RunHooks {
  std::function<void()> before_run;
  std::function<void()> before_commit;
};

// Runs `body`, which gives the exit status: a fatal error, or memory
// running out, is printed as every message is and gives status 1.
int run_reporting_errors(Console& console, const std::function<int()>& body);

// Runs graftdoc on the arguments after the program name; gives the exit status.
int run_command_line(const std::vector<std::string>& args, Console& console, const RunHooks& hooks = {});

}  // namespace graftdoc
