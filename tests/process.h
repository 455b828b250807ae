// Helpers for whole-program tests: a private temporary directory, files,
// and the built graftdoc (or any program) run in it.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "dvi_builder.h"

namespace graftdoc::testing {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  // The names in the directory, sorted.
  std::vector<std::string> list() const { return list_of(path_); }
  static std::vector<std::string> list_of(const std::string& dir);
  // Each name in the directory with the bytes of the file it names: what a
  // failed run must leave as it was.
  std::map<std::string, Bytes> contents() const;

 private:
  std::string path_;
};

struct ProcessResult {
  int status = -1;  // exit status, or -1 when killed by a signal
  int signal = 0;
  std::string output;  // standard output
  std::string errors;  // standard error
};

struct ProcessOptions {
  std::string cwd;
  long file_size_limit = -1;  // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored
  // RLIMIT_NOFILE, with every descriptor but the standard streams closed
  // first (the test runner's would count); -1 for none.
  long open_files_limit = -1;
  int timeout_seconds = 60;
  // RLIMIT_DATA in bytes: the memory the process may allocate, mappings
  // included; -1 for none.
  long data_limit = -1;
  std::vector<int> closed_fds;  // closed in the child before exec (0, 1, 2)
  std::string stdout_file;      // standard output goes there instead (/dev/full)
  // With file_size_limit: SIGXFSZ left to end the process, as `ulimit -f`
  // in a shell leaves it.
  bool sigxfsz_default = false;
};

// A child whose standard output is a pipe that the caller reads, or not.
struct Spawned {
  int pid = -1;
  int stdout_fd = -1;  // the pipe's read end
};
// `user`: run as that user (a name in the password file), not as root.
Spawned spawn_graftdoc(const std::vector<std::string>& args, const std::string& cwd, const std::string& user = "");
// Waits for the child: its exit status, or -1 with `signal` set.
int wait_for(const Spawned& child, int* signal);
// Reads what the child writes to standard output until it ends, then
// waits for it as wait_for does.
int finish(Spawned& child, int* signal, std::string* output);

ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options);
ProcessResult run_graftdoc(const std::vector<std::string>& args, const ProcessOptions& options);

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);
bool file_exists(const std::string& path);
std::string source_dir();
// A tool of TeX Live on PATH; a test that needs a missing one fails under
// CI and is skipped elsewhere.
bool have_tool(const std::string& name);
// The pages of a PostScript (or PDF) file in `dir` rendered by Ghostscript
// as raw pixels (PPM at 72 dpi, files PREFIX-N.ppm), `options` given to gs;
// a complaint of gs fails the test.
std::vector<Bytes> postscript_pages(const std::string& dir, const std::string& ps, const std::string& prefix,
                                    const std::vector<std::string>& options = {});
// "" when dvitype accepts the file; otherwise what it said.
std::string dvitype_complaint(const std::string& dvi_path, std::string* listing = nullptr);
// The same with pTeX's pdvitype, which reads the direction command and the
// Japanese fonts of pTeX's and upTeX's DVI files.
std::string pdvitype_complaint(const std::string& dvi_path, std::string* listing = nullptr);
// The pages of a dvitype or pdvitype listing, without byte offsets and
// back-pointers, so that two files with the same pages compare equal.
std::string listed_pages(const std::string& listing);

// Converts `dvi` (DVI or XDV) in `dir` to `pdf` with `tool`, dvipdfmx or
// xdvipdfmx, on letter paper unless the document names its size, `options`
// first; "" when the tool writes the PDF without a warning, otherwise what it
// said.
std::string pdf_complaint(const std::string& dir, const std::string& dvi, const std::string& pdf,
                          const std::string& tool = "dvipdfmx", const std::vector<std::string>& options = {});
// The same for a document graftdoc has not run on (a figures document, a
// paper as TeX wrote it): the warnings the tools give of the markers and
// paste specials, which only graftdoc reads, do not count.
std::string source_pdf_complaint(const std::string& dir, const std::string& dvi, const std::string& pdf,
                                 const std::string& tool = "dvipdfmx", const std::vector<std::string>& options = {});
// The pages of a PDF file in `dir` rendered by pdftoppm as raw pixels (PPM,
// files PREFIX-N.ppm, N padded as pdftoppm pads it); a complaint of
// pdftoppm fails the test.
std::vector<Bytes> pdf_pages(const std::string& dir, const std::string& pdf, const std::string& prefix, int dpi = 72);
// "" when every pixel of the rendered page `page` (PPM) is that of the one of
// `parts` (pages of the same size) that is not white there, or white where
// all are: the page is the parts laid over each other, no two drawing on one
// pixel. Otherwise where and how it is not.
std::string composition_difference(const Bytes& page, const std::vector<Bytes>& parts);
// Whether a rendered page (PPM) has any pixel that is not white.
bool has_ink(const Bytes& page);
// The colours of a rendered page's pixels that are not white, as "R,G,B",
// each once, sorted.
std::vector<std::string> ink_colours(const Bytes& page);

// pdfinfo's destinations of a PDF file in `dir`: name -> page and view.
std::map<std::string, std::string> destinations(const std::string& dir, const std::string& pdf);
// The destination names the links of a PDF file go to, as dvipdfmx (made
// with -z 0) and Ghostscript write them: /D(NAME) or /Dest(NAME).
std::vector<std::string> link_targets(const Bytes& pdf);

}  // namespace graftdoc::testing

#define REQUIRE_TOOL(name)                                                         \
  do {                                                                             \
    if (!graftdoc::testing::have_tool(name)) {                                     \
      if (std::getenv("CI")) FAIL() << name << " is missing: .ci/run installs it"; \
      GTEST_SKIP() << name << " is not installed";                                 \
    }                                                                              \
  } while (0)
