// graftdoc's document run on bytes in memory: the main document, source
// documents found through a function, and an output that may fail at byte
// N. Shared by the tests and the fuzz target.
#pragma once

#include <functional>
#include <string>

#include "dvi/error.h"
#include "dvi_builder.h"
#include "run/run.h"

namespace graftdoc::testing {

struct InMemoryResult {
  int status = 0;
  std::string console;
  Bytes out;
  std::string message;  // the error's message, empty on success
  std::string file;     // the file it names
};

using OpenSource = std::function<bool(const std::string& name, InStream& stream)>;

inline InMemoryResult run_in_memory(const Bytes& main, const OpenSource& open_source, int64_t fail_at = -1,
                                    size_t out_buffer = 64,
                                    const std::function<void(const RunState&)>& inspect = nullptr,
                                    const ScanAheadConfig* scan = nullptr) {
  InMemoryResult result;
  RunState run;
  run.console.capture = &result.console;
  run.main.open_bytes(main, "paper.dvi");
  run.out.open_memory("paper.dvx", fail_at, out_buffer);
  // NAME.dvi, or NAME.xdv where only that one is there.
  auto choose = [&open_source](const std::string& stem) {
    InStream probe;
    for (const char* extension : {".dvi", ".xdv"})
      if (open_source(stem + extension, probe)) return stem + extension;
    return stem + ".dvi";
  };
  give_source_access(run, {open_source, choose});
  run.scan = scan ? *scan : scan_config_for_this_machine();
  try {
    process_document(run);
    run.out.flush();
  } catch (const RunError& e) {
    result.console += e.console_text();
    result.status = 1;
    result.message = e.message();
    result.file = e.file();
  }
  result.out = run.out.memory();
  if (inspect) inspect(run);
  return result;
}

}  // namespace graftdoc::testing
