// Runs the document part of graftdoc on bytes in memory: the main document,
// the source documents by name, and an output that may fail at byte N.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "driver/run.h"
#include "dvi/error.h"
#include "dvi_builder.h"
#include "dvi_check.h"

namespace graftdoc::testing {

struct MemoryRun {
  int status = 0;
  std::string console;
  Bytes out;
  std::string message;  // the error's message, empty on success
  std::string file;     // the file it names
};

inline MemoryRun run_memory(const Bytes& main, const std::map<std::string, Bytes>& sources = {},
                            int64_t fail_at = -1,
                            const std::function<void(const RunState&)>& inspect = nullptr,
                            size_t out_buffer = 64) {
  MemoryRun result;
  RunState run;
  run.console.capture = &result.console;
  run.main.open_bytes(main, "paper.dvi");
  run.out.open_memory("paper.dvx", fail_at, out_buffer);
  run.open_file = [&sources](const std::string& name, InStream& s) {
    auto it = sources.find(name);
    if (it == sources.end()) return false;
    s.open_bytes(it->second, name);
    return true;
  };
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
  // Sound documents in, a sound DVI file out.
  if (result.status == 0 && fail_at < 0 && dvi_problem(main).empty()) {
    bool sound = true;
    for (const auto& [name, bytes] : sources) sound = sound && dvi_problem(bytes).empty();
    std::string problem = sound ? dvi_problem(result.out) : "";
    if (!problem.empty()) ADD_FAILURE() << "the output is not a sound DVI file: " << problem;
  }
  return result;
}

// The output graftdoc writes for a main document with these pages: the
// same builder, with a postamble padded to 16.
inline PostambleFields output_post(std::vector<FontFields> fonts = {}, uint16_t s = 0) {
  PostambleFields p;
  p.fonts = std::move(fonts);
  p.s = s;
  p.trailer_multiple = 16;
  return p;
}

}  // namespace graftdoc::testing
