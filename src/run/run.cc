/*
 * Passes the caller's source access into the RunState, drives the main document through it from
 * postamble to trailer, and closes its streams.
 */
#include "run/run.h"

#include "run/copy.h"
#include "run/main_postamble.h"

namespace graftdoc {

void give_source_access(RunState& run, SourceAccess access) {
  run.sources.open_file = std::move(access.open_file);
  run.sources.choose_file = std::move(access.choose_file);
  run.sources.hold_budget = access.hold_budget;
  run.sources.is_file = std::move(access.is_file);
  run.sources.kept_limit = access.kept_sources;
}

const std::vector<std::string>& sources_pasted_from(const RunState& run) { return run.sources.used; }

void close_documents(RunState& run) {
  run.main.close();
  run.out.close();
  run.sources.current().stream.close();
  // The list of used names is not cleared here.
  run.sources.kept.clear();
  run.sources.kept_by_name.clear();
}

void process_document(RunState& run) {
  read_main_postamble(run);
  // The postamble is found from the file's end, so the copy must go back to the preamble.
  run.main.seek(0);
  copy_preamble(run);
  copy_main_document(run);
  write_postamble(run);
}

}  // namespace graftdoc
