// Runs the document part of graftdoc on bytes in memory: the main document,
// the source documents by name, and an output that may fail at byte N.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>

#include "dvi_builder.h"
#include "dvi_check.h"
#include "in_memory.h"

namespace graftdoc::testing {

using MemoryRun = InMemoryResult;

inline MemoryRun run_memory(const Bytes& main, const std::map<std::string, Bytes>& sources = {}, int64_t fail_at = -1,
                            const std::function<void(const RunState&)>& inspect = nullptr, size_t out_buffer = 64) {
  auto open = [&sources](const std::string& name, InStream& s) {
    auto it = sources.find(name);
    if (it == sources.end()) return false;
    s.open_bytes(it->second, name);
    return true;
  };
  MemoryRun result = run_in_memory(main, open, fail_at, out_buffer, inspect);
  // Sound sources in, a sound DVI file out, whatever the main document
  // holds.
  if (result.status == 0 && fail_at < 0) {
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
