#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/signals.h"
#include "run/console.h"

int main(int argc, char** argv) {
  // Before anything is opened: a document must never take the number of
  // a standard stream that cron or a daemon left closed.
  graftdoc::open_closed_standard_streams();
  graftdoc::install_signal_handlers();
  graftdoc::Console console;
  console.flush_each = isatty(STDOUT_FILENO);
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = graftdoc::run_command_line(args, console);
  std::fflush(stdout);
  return status;
}
