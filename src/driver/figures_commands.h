// --extract and --list: a figures document read as a paste reads it.
#pragma once

#include <string>
#include <vector>

namespace graftdoc {

struct Console;

// Writes figure ID of NAME (every figure without one) to a file of its own
// in the current folder; every ID is checked first, so that a refused run
// writes nothing. The exit status.
int run_extract(const std::string& name, const std::vector<std::string>& ids, Console& console);
// Prints a line for each figure of NAME, and after it the message of a
// paste that would be refused. The exit status: 1 when one would be.
int run_list(const std::string& name, Console& console);

}  // namespace graftdoc
