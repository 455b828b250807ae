// One run of graftdoc, from the main document's postamble to the output's
// trailer: how it finds its sources, the run itself, and its end. Its
// state is in run/run_state.h.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "run/run_state.h"

namespace graftdoc {

// How a run finds its source documents: `open_file` opens one by name,
// `choose_file` tells the file a paste's NAME stands for (without one,
// NAME.dvi); the sources held whole take at most `hold_budget` bytes;
// `is_file` tells whether a file stands at a path (without one, a paste's
// NAME is taken as it stands).
struct SourceAccess {
  std::function<bool(const std::string& name, InStream& stream)> open_file;
  std::function<std::string(const std::string& stem)> choose_file;
  int64_t hold_budget = kSourceHoldBudget;
  std::function<bool(const std::string& path)> is_file;
  size_t kept_sources = 4;  // sources kept open beside the one in use
};
void give_source_access(RunState& run, SourceAccess access);

// The run proper, once both streams are open: postamble, preamble, every
// command, rebuilt postamble and trailer.
void process_document(RunState& run);

// The files a run has pasted from, in the order first opened.
const std::vector<std::string>& sources_pasted_from(const RunState& run);
// After the run: the output flushed, synced and closed (a failure ends the
// run), and every document closed.
void close_documents(RunState& run);

}  // namespace graftdoc
