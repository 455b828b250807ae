// Page starts: the bop's counters, a back-pointer right for the output
// document, and the progress line.
#pragma once

#include <cstdint>
#include <string>

namespace graftdoc {

struct RunState;

// Called with the bop code written and the main document at c0.
void begin_page(RunState& run);
// "[c0.c1...cn]" with trailing zero counters left out.
std::string progress_text(const int32_t counters[10]);
// Prints a page's text, starting a new line when it would pass column 80.
void print_progress(const std::string& text, RunState& run);

}  // namespace graftdoc
