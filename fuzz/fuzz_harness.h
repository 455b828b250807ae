// One whole run of graftdoc on a main document and up to two source
// documents from a fuzz input, all in memory. A paste naming paper.dvi
// reads the main document itself; other names take the sources in the
// order in which they are first named.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "dvi/names.h"
#include "fonts/font_table.h"
#include "fuzz_input.h"
#include "in_memory.h"

namespace graftdoc::fuzz {

struct FuzzRun {
  std::vector<std::vector<uint8_t>> parts;  // the main document, then the sources
  testing::InMemoryResult result;
};

// `scan`: the scan ahead's configuration (none: the machine's, or the
// tests' variable's).
inline FuzzRun run_fuzz_input(const uint8_t* data, size_t size, const ScanAheadConfig* scan = nullptr) {
  FuzzRun run;
  run.parts = split_input(data, size);
  const auto& parts = run.parts;
  std::vector<std::string> named;
  auto open = [&](const std::string& name, InStream& s) {
    if (names_equal(name, "paper.dvi")) {
      s.open_bytes(parts[0], name);
      return true;
    }
    size_t i = 0;
    while (i < named.size() && !names_equal(named[i], name)) ++i;
    if (i == named.size()) named.push_back(name);
    size_t part = 1 + i % 2;
    if (part >= parts.size()) return false;
    s.open_bytes(parts[part], name);
    return true;
  };
  // Outputs past 64 MiB are a full disk: pastes can multiply the input.
  // Half of the inputs get a tiny output buffer (a boundary every few
  // commands), the others one larger than most inputs (long block copies).
  size_t buffer = parts[0].size() % 2 ? 64 : size_t{64} << 10;
  run.result = testing::run_in_memory(parts[0], open, 64 << 20, buffer, nullptr, scan);
  return run;
}

}  // namespace graftdoc::fuzz
