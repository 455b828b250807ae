#include "run/run.h"

#include "run/copy.h"
#include "run/main_postamble.h"

namespace graftdoc {

void process_document(RunState& run) {
  read_main_postamble(run);
  run.main.seek(0);
  copy_preamble(run);
  copy_main_document(run);
  write_postamble(run);
}

}  // namespace graftdoc
