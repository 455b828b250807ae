// The command line and the run from start to end.
#pragma once

#include <string>
#include <vector>

namespace graftdoc {

struct Console;

struct DocumentNames {
  std::string main_name;    // dvifile, ".dvi" added when it has no "."
  std::string output_name;  // newfile likewise, or main_name ending in x
  bool has_newfile = false;
};
DocumentNames derive_names(const std::vector<std::string>& args);

// Runs graftdoc on the arguments after the program name; gives the exit status.
int run_command_line(const std::vector<std::string>& args, Console& console);

}  // namespace graftdoc
