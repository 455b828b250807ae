// One whole run of graftdoc on a main document and up to two source
// documents from the fuzz input, all in memory. When the documents are
// sound DVI files, so must the output be. A paste naming paper.dvi
// reads the main document itself; other names take the sources in the
// order in which they are first named.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>

#include "driver/run.h"
#include "dvi/error.h"
#include "dvi_check.h"
#include "fonts/font_table.h"
#include "fuzz_input.h"

using namespace graftdoc;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto parts = fuzz::split_input(data, size);
  std::string console;
  RunState run;
  run.console.capture = &console;
  run.main.open_bytes(parts[0], "paper.dvi");
  // Outputs past 64 MiB are a full disk: pastes can multiply the input.
  // Half of the inputs get a tiny output buffer (a boundary every few
  // commands), the others one larger than most inputs (long block copies).
  size_t buffer = parts[0].size() % 2 ? 64 : size_t{64} << 10;
  run.out.open_memory("paper.dvx", 64 << 20, buffer);
  std::vector<std::string> named;
  run.open_file = [&](const std::string& name, InStream& s) {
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
  bool done = false;
  try {
    process_document(run);
    run.out.flush();
    done = true;
  } catch (const RunError&) {
  }
  // Sound documents in, a sound DVI file out: anything else is a crash.
  if (done) {
    bool sound = true;
    for (const auto& part : parts) sound = sound && graftdoc::testing::dvi_problem(part).empty();
    if (sound) {
      std::string problem = graftdoc::testing::dvi_problem(run.out.memory());
      if (!problem.empty()) {
        std::fprintf(stderr, "sound documents, unsound output: %s\n", problem.c_str());
        std::abort();
      }
    }
  }
  return 0;
}
