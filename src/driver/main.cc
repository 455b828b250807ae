#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/run.h"

int main(int argc, char** argv) {
  graftdoc::Console console;
  console.flush_each = isatty(STDOUT_FILENO);
  std::vector<std::string> args(argv + 1, argv + argc);
  int status = graftdoc::run_command_line(args, console);
  std::fflush(stdout);
  return status;
}
