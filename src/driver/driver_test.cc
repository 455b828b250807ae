#include "driver/driver.h"

#include <gtest/gtest.h>

#include "driver/run.h"

namespace graftdoc {
namespace {

TEST(DeriveNames, AddsDvitoNamesWithoutADotAndAnXForTheOutput) {
  struct Case {
    std::vector<std::string> args;
    std::string main, output;
    bool newfile;
  };
  const Case cases[] = {
      {{"paper"}, "paper.dvi", "paper.dvx", false},
      {{"paper.dvi"}, "paper.dvi", "paper.dvx", false},
      {{"../paper"}, "../paper", "../papex", false},
      {{"paper.dvx"}, "paper.dvx", "paper.dvx", false},
      {{"paper", "out"}, "paper.dvi", "out.dvi", true},
      {{"paper", "out.v1"}, "paper.dvi", "out.v1", true},
      {{"paper", "out", "ignored"}, "paper.dvi", "out.dvi", true},
      {{std::string(300, 'n')}, std::string(300, 'n') + ".dvi", std::string(300, 'n') + ".dvx", false},
  };
  for (const Case& c : cases) {
    DocumentNames n = derive_names(c.args);
    EXPECT_EQ(c.main, n.main_name);
    EXPECT_EQ(c.output, n.output_name);
    EXPECT_EQ(c.newfile, n.has_newfile);
  }
}

TEST(RunCommandLine, UsageHelpAndVersionTouchNothing) {
  struct Case {
    std::vector<std::string> args;
    std::string printed;
  };
  const std::string usage = "\n\t\tUsage: graftdoc dvifile [newfile]\n\t\tNote:  newfile is optional\n";
  const Case cases[] = {
      {{}, usage},
      {{"--help"}, usage},
      {{"-h", "x"}, usage},
      {{"--version"}, "\nThis is GRAFTDOC, Version 1.21\n"},
  };
  for (const Case& c : cases) {
    std::string out;
    Console console;
    console.capture = &out;
    EXPECT_EQ(0, run_command_line(c.args, console));
    EXPECT_EQ(c.printed, out);
  }
}

}  // namespace
}  // namespace graftdoc
