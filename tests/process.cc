/*
 * Runs graftdoc and outside tools in child processes and judges what they leave behind: exit
 * statuses, DVI files, PDF files and page images. A run goes through fork, redirection into pipes,
 * optional limits and exec, and comes back to the parent as collected text plus a status or a
 * signal. On top of that sit the checkers, which return an empty string for "nothing wrong" and
 * otherwise a text fit for a test message. The image helpers render pages to PPM files, read them
 * as bytes and compare them pixel by pixel. Files are mostly passed by name within a working
 * directory, so a directory and its file names belong together.
 */
#include "process.h"

#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <stdexcept>

#include "driver/driver.h"
#include "dvi_check.h"

namespace graftdoc::testing {

namespace {
void remove_tree(const std::string& path) {
  struct stat st;
  // lstat does not follow a symbolic link, so a link to a directory is unlinked below as a plain
  // entry and the tree it points to stays untouched.
  if (lstat(path.c_str(), &st) != 0) return;
  if (S_ISDIR(st.st_mode)) {
    if (DIR* d = opendir(path.c_str())) {
      while (dirent* e = readdir(d)) {
        std::string n = e->d_name;
        if (n != "." && n != "..") remove_tree(path + "/" + n);
      }
      closedir(d);
    }
    // rmdir takes only an empty directory, so it has to come after the loop has removed the
    // entries.
    rmdir(path.c_str());
  } else {
    unlink(path.c_str());
  }
}

// In a forked child: runs argv (found on PATH unless it names a path), or
// ends the child with 127.
[[noreturn]] void exec_or_exit(const std::vector<std::string>& argv) {
  // execvp wants an array of mutable char pointers ended by a null. The pointers borrow from argv,
  // which stays alive until the exec replaces the process.
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  execvp(args[0], args.data());
  // Reached only when execvp failed. _exit skips the atexit handlers and the stdio buffers copied
  // from the test process, which exit would run and flush a second time.
  _exit(127);
}

// Reads until end of file or an error. A pipe reports end of file only once all its write ends are
// closed, so the parent must close its own copy before calling this.
std::string drain(int fd) {
  std::string s;
  char buf[4096];
  ssize_t n;
  while ((n = read(fd, buf, sizeof buf)) > 0) s.append(buf, static_cast<size_t>(n));
  return s;
}
}  // namespace

TempDir::TempDir() {
  // Memory-backed when the machine has it: the sweeps write many files.
  const char* base = std::getenv("TMPDIR");
  // An empty TMPDIR counts as unset. The choice then falls to /dev/shm if it is writable, and last
  // to /tmp.
  std::string root = base && *base ? base : access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
  std::string tmpl = root + "/graftdoc-test-XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer with its own
  // terminating null; the finished name is read back from that buffer.
  std::vector<char> buf(tmpl.begin(), tmpl.end());
  buf.push_back('\0');
  if (!mkdtemp(buf.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buf.data();
}

TempDir::~TempDir() { remove_tree(path_); }

// Gives the names without their directory, hidden files included. A directory that cannot be
// opened gives an empty list, the same as an empty one.
std::vector<std::string> TempDir::list_of(const std::string& path_) {
  std::vector<std::string> names;
  if (DIR* d = opendir(path_.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n != "." && n != "..") names.push_back(n);
    }
    closedir(d);
  }
  // readdir promises no order; sorting makes the result the same from run to run.
  std::sort(names.begin(), names.end());
  return names;
}

// Waits for the program to end. In the child the redirections come first, then the working
// directory, the limits and the exec. A setup step that ends the child does so with 127, which a
// caller cannot tell from a program that was not found.
ProcessResult run_process(const std::vector<std::string>& argv, const ProcessOptions& options) {
  int out[2], err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    int devnull = open("/dev/null", O_RDONLY);
    dup2(devnull, 0);
    if (devnull > 2) close(devnull);
    // Opened without O_CREAT, so the file or device must exist already. It replaces the pipe as
    // standard output, and the result's output then stays empty. A relative name is resolved
    // before the chdir below.
    if (!options.stdout_file.empty()) {
      int fd = open(options.stdout_file.c_str(), O_WRONLY);
      if (fd < 0) _exit(127);
      dup2(fd, 1);
      close(fd);
    }
    if (!options.cwd.empty() && chdir(options.cwd.c_str()) != 0) _exit(127);
    // Zero is a real limit; a negative value means none. With SIGXFSZ ignored, which survives the
    // exec, a write past the limit fails with EFBIG and the program can report it. With the
    // default action the signal ends the program.
    if (options.file_size_limit >= 0) {
      signal(SIGXFSZ, options.sigxfsz_default ? SIG_DFL : SIG_IGN);
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(options.file_size_limit);
      setrlimit(RLIMIT_FSIZE, &rl);
    }
    if (options.open_files_limit >= 0) {
      // Descriptors inherited from the test process would use up the numbers the program is
      // allowed. With them closed the limit is exact: 5 leaves room for 0, 1 and 2 and two more, 3
      // and 4.
      for (int fd = 3; fd < 4096; ++fd) close(fd);
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(options.open_files_limit);
      setrlimit(RLIMIT_NOFILE, &rl);
    }
    if (options.data_limit >= 0) {
      struct rlimit rl;
      rl.rlim_cur = rl.rlim_max = static_cast<rlim_t>(options.data_limit);
      setrlimit(RLIMIT_DATA, &rl);
    }
    // A pending alarm survives the exec, so a program that hangs is ended by SIGALRM, which shows
    // up as the result's signal. Zero seconds would set no alarm.
    alarm(static_cast<unsigned>(options.timeout_seconds));
    // Last before the exec, because the redirections above would open 0, 1 and 2 again. This is
    // how a program can be started without a standard stream.
    for (int fd : options.closed_fds) close(fd);
    exec_or_exit(argv);
  }
  // While the parent held these write ends, drain would never see end of file.
  close(out[1]);
  close(err[1]);
  ProcessResult r;
  // Small outputs: reading one pipe to its end, then the other, cannot block.
  r.output = drain(out[0]);
  r.errors = drain(err[0]);
  close(out[0]);
  close(err[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  // A child either exits or is ended by a signal, so one of the two fields is set here and the
  // other keeps its initial value.
  if (WIFEXITED(status)) r.status = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) r.signal = WTERMSIG(status);
  return r;
}

// Returns while graftdoc is still running. The caller takes over the process and the read end of
// its output, and must pass them to finish or wait_for, which reap the one and close the other.
// Standard error is discarded.
Spawned spawn_graftdoc(const std::vector<std::string>& args, const std::string& cwd, const std::string& user) {
  int out[2];
  if (pipe(out) != 0) throw std::runtime_error("pipe failed");
  // Looked up before the fork, so that an unknown user becomes an exception in the test and not an
  // exit status of the child.
  struct passwd* pw = user.empty() ? nullptr : getpwnam(user.c_str());
  if (!user.empty() && !pw) throw std::runtime_error("no user " + user);
  pid_t pid = fork();
  if (pid == 0) {
    dup2(out[1], 1);
    close(out[0]);
    close(out[1]);
    // Opened for both directions because it serves as standard input and as standard error.
    int devnull = open("/dev/null", O_RDWR);
    dup2(devnull, 0);
    dup2(devnull, 2);
    if (chdir(cwd.c_str()) != 0) _exit(127);
    struct rlimit no_core {};
    setrlimit(RLIMIT_CORE, &no_core);  // SIGQUIT must leave no core file behind
    // The order matters: once setuid has given up root, the process may no longer change its
    // groups. Any step that fails ends the child, so graftdoc does not run as the wrong user.
    if (pw && (setgroups(0, nullptr) != 0 || setgid(pw->pw_gid) != 0 || setuid(pw->pw_uid) != 0)) _exit(127);
    alarm(60);
    std::vector<std::string> argv{GRAFTDOC_BINARY};
    argv.insert(argv.end(), args.begin(), args.end());
    exec_or_exit(argv);
  }
  close(out[1]);
  return {pid, out[0]};
}

// Reads to the end before waiting. A child that fills the pipe blocks until someone reads, so
// waiting first could hang both sides.
int finish(Spawned& child, int* signal, std::string* output) {
  *output = drain(child.stdout_fd);
  return wait_for(child, signal);
}

// Returns the exit status, or -1 with *signal set when a signal ended the child. It does not read
// the output. Call it once for a child, since the descriptor it closes remains recorded in the
// struct.
int wait_for(const Spawned& child, int* signal) {
  int status = 0;
  waitpid(child.pid, &status, 0);
  if (child.stdout_fd >= 0) close(child.stdout_fd);
  *signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

// The DVI and XDV files under `dir` (two levels deep, where figure folders sit).
void dvi_files_under(const std::string& dir, int depth, std::vector<std::string>& found) {
  // stat follows links here, so a linked file or folder counts as what it points to. The depth
  // falls by one for each folder entered, which also ends a loop of links.
  for (const std::string& name : TempDir::list_of(dir)) {
    std::string path = dir + "/" + name;
    struct stat st;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode) && depth > 0 && name != "." && name != "..")
      dvi_files_under(path, depth - 1, found);
    else if (S_ISREG(st.st_mode) && name.size() > 4 &&
             (name.compare(name.size() - 4, 4, ".dvi") == 0 || name.compare(name.size() - 4, 4, ".xdv") == 0))
      found.push_back(path);
  }
}

// True as well when there are no such files at all.
bool all_dvi_files_sound(const std::string& dir) {
  std::vector<std::string> files;
  dvi_files_under(dir, 2, files);
  for (const std::string& f : files)
    if (!dvi_problem(read_file(f)).empty()) return false;
  return true;
}

// The file a run with these arguments writes, or "" for a run that writes
// none.
std::string output_of(const std::vector<std::string>& args, const std::string& dir) {
  std::vector<std::string> names;
  for (const std::string& a : args)
    if (a.rfind("-", 0) != 0) names.push_back(a);
  // An argument beginning with "-" is left out of names, so the counts differ as soon as there is
  // one: an option and "paper" give 1 name for 2 arguments. Such a run gets no output check.
  if (names.empty() || names.size() != args.size()) return "";
  // The names as graftdoc derives them (.xdv where that is the document),
  // the file system asked from `dir`.
  auto in_dir = [&dir](const std::string& name) { return name[0] == '/' ? name : dir + "/" + name; };
  // The callback looks for the stem in the run's directory, not in that of the test process, which
  // need not be the same.
  DocumentNames derived =
      derive_names(names, [&in_dir](const std::string& stem) { return extension_on_disk(in_dir(stem)); });
  return in_dir(derived.has_newfile ? derived.output_name : derived.main_name);
}

}  // namespace

ProcessResult run_graftdoc(const std::vector<std::string>& args, const ProcessOptions& options) {
  std::vector<std::string> argv{GRAFTDOC_BINARY};
  argv.insert(argv.end(), args.begin(), args.end());
  // Sound documents in, a sound DVI file out: every successful run is checked.
  std::string dir = options.cwd.empty() ? "." : options.cwd;
  // Taken before the run, because the run may write into the same directory. One unsound document
  // there, even one the run does not use, turns the check of the output off.
  bool sound_inputs = all_dvi_files_sound(dir);
  ProcessResult r = run_process(argv, options);
  std::string output = output_of(args, dir);
  if (r.status == 0 && sound_inputs && !output.empty()) {
    std::string problem = dvi_problem(read_file(output));
    // Records a failure without throwing or returning, so the test still gets the result and goes
    // on.
    if (!problem.empty()) ADD_FAILURE() << output << " is not a sound DVI file: " << problem;
  }
  return r;
}

// A file that cannot be opened gives empty bytes, just like an empty file; file_exists tells the
// two apart.
Bytes read_file(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// True for a symbolic link whose target is missing, because lstat looks at the link itself.
bool file_exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

std::string source_dir() { return GRAFTDOC_SOURCE_DIR; }

// "command" is built into the shell, hence the sh. The name becomes part of a shell command line,
// so it has to be a plain word.
bool have_tool(const std::string& name) { return run_process({"sh", "-c", "command -v " + name}, {}).status == 0; }

std::vector<Bytes> postscript_pages(const std::string& dir, const std::string& ps, const std::string& prefix,
                                    const std::vector<std::string>& options) {
  std::vector<std::string> argv{"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=ppmraw", "-r72"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-o", prefix + "-%d.ppm", ps});
  ProcessResult r = run_process(argv, {dir});
  EXPECT_EQ(0, r.status) << "gs: " << r.output << r.errors;
  EXPECT_EQ("", r.output + r.errors) << "gs says something of " << ps;
  std::vector<Bytes> pages;
  for (int i = 1;; ++i) {
    std::string page = dir + "/" + prefix + "-" + std::to_string(i) + ".ppm";
    if (!file_exists(page)) return pages;
    pages.push_back(read_file(page));
  }
}

namespace {

// What dvitype (or pdvitype) says of a file at one output level, other
// than the specials' own texts; "" when it finds no fault.
std::string dvitype_says(const std::string& tool, const std::string& dvi_path, int level, std::string* listing) {
  // dvitype asks nothing when given its options.
  ProcessResult r = run_process({tool, "-output-level=" + std::to_string(level), dvi_path}, {});
  // Filled before the status is looked at, so the caller has the listing even when the tool
  // failed.
  if (listing) *listing = r.output;
  if (r.status != 0) return tool + " exit status " + std::to_string(r.status) + ":\n" + r.output;
  std::istringstream lines(r.output);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("xxx '") != std::string::npos || line.find("Output level") != std::string::npos) continue;
    // A remark on a special's text, which pTeX itself writes in its kanji
    // code and a name's folder holds in UTF-8: no fault of the file.
    static const std::string non_ascii = "non-ASCII character in xxx command!";
    // The remark ends in "!", one of the marks searched for next, so it has to be gone by then.
    // The loop is there because one line can hold it several times.
    for (size_t at; (at = line.find(non_ascii)) != std::string::npos;) line.erase(at, non_ascii.size());
    for (const char* bad : {"error", "Error", "!", "warning", "Warning"})
      if (line.find(bad) != std::string::npos)
        return tool + " -output-level=" + std::to_string(level) + " says: " + line;
  }
  return "";
}

std::string both_levels(const std::string& tool, const std::string& dvi_path, std::string* listing) {
  // Level 4 lists every command; only level 0 reports a font defined twice.
  std::string complaint = dvitype_says(tool, dvi_path, 4, listing);
  // Passes no listing, so the caller keeps the one from level 4.
  if (complaint.empty()) complaint = dvitype_says(tool, dvi_path, 0, nullptr);
  return complaint;
}

}  // namespace

std::string dvitype_complaint(const std::string& dvi_path, std::string* listing) {
  return both_levels("dvitype", dvi_path, listing);
}

std::string pdvitype_complaint(const std::string& dvi_path, std::string* listing) {
  return both_levels("pdvitype", dvi_path, listing);
}

// Makes the listings of two files comparable when the same commands sit at different byte offsets.
// The text before the first page is cut, and a line such as "87: push" becomes "push". Without a
// page the result is empty.
std::string listed_pages(const std::string& listing) {
  size_t first = listing.find("beginning of page");
  if (first == std::string::npos) return "";
  static const std::regex offset(R"((^|\n)\d+: )");
  return std::regex_replace(listing.substr(first), offset, "$1");
}

namespace {

// What a converter said, but for its progress, when it said something
// that is not: a warning, an error, a failure.
std::string complaint_in(const ProcessResult& r, const std::string& said) {
  std::string lower = said;
  // The lambda takes unsigned char because tolower is undefined for the negative values that bytes
  // above 127 have where char is signed.
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  bool bad = r.status != 0;
  for (const char* word : {"warning", "error", "fatal", "failed"})
    if (lower.find(word) != std::string::npos) bad = true;
  return bad ? "exit status " + std::to_string(r.status) + ":\n" + said : "";
}

ProcessResult convert_to_pdf(const std::string& dir, const std::string& dvi, const std::string& pdf,
                             const std::string& tool, const std::vector<std::string>& options) {
  std::vector<std::string> argv{tool, "-p", "letter"};
  argv.insert(argv.end(), options.begin(), options.end());
  argv.insert(argv.end(), {"-o", pdf, dvi});
  return run_process(argv, {dir});
}

}  // namespace

std::string pdf_complaint(const std::string& dir, const std::string& dvi, const std::string& pdf,
                          const std::string& tool, const std::vector<std::string>& options) {
  ProcessResult r = convert_to_pdf(dir, dvi, pdf, tool, options);
  return complaint_in(r, r.output + r.errors);
}

std::string source_pdf_complaint(const std::string& dir, const std::string& dvi, const std::string& pdf,
                                 const std::string& tool, const std::vector<std::string>& options) {
  ProcessResult r = convert_to_pdf(dir, dvi, pdf, tool, options);
  // (x)dvipdfmx takes any special it does not know for one of its own
  // with material left over.
  static const std::regex ours(
      R"(\w+:warning: Unparsed material at end of special ignored\.\s*Current input buffer is -->)"
      R"((beginpaste:|endpaste:|graftdoc:)[^\n]*<--)",
      std::regex::icase);
  // Only these warnings are taken out. A different warning in the same output still counts, and so
  // does a nonzero exit status.
  return complaint_in(r, std::regex_replace(r.output + r.errors, ours, ""));
}

std::vector<Bytes> pdf_pages(const std::string& dir, const std::string& pdf, const std::string& prefix, int dpi) {
  ProcessResult r = run_process({"pdftoppm", "-r", std::to_string(dpi), pdf, prefix}, {dir});
  EXPECT_EQ(0, r.status) << "pdftoppm: " << r.output << r.errors;
  EXPECT_EQ("", r.output + r.errors) << "pdftoppm says something of " << pdf;
  // PREFIX-N.ppm, N with leading zeros as wide as the last page's number.
  std::vector<std::pair<long, std::string>> numbered;
  for (const std::string& name : TempDir::list_of(dir)) {
    // The 5 stands for the "-" and the ".ppm", so at least one character is left for the number.
    // With prefix "p", "p-07.ppm" has 8 characters and yields 8 - 1 - 5 = 2 digits, "07", page 7.
    if (name.size() <= prefix.size() + 5 || name.compare(0, prefix.size() + 1, prefix + "-") != 0 ||
        name.compare(name.size() - 4, 4, ".ppm") != 0)
      continue;
    std::string digits = name.substr(prefix.size() + 1, name.size() - prefix.size() - 5);
    // Turns away files of a longer prefix: under "p", the name "p-x-1.ppm" leaves "x-1", which is
    // not a number.
    if (digits.find_first_not_of("0123456789") == std::string::npos) numbered.emplace_back(std::stol(digits), name);
  }
  std::sort(numbered.begin(), numbered.end());
  std::vector<Bytes> pages;
  for (const auto& [n, name] : numbered) pages.push_back(read_file(dir + "/" + name));
  return pages;
}

namespace {

// A view into the bytes of an image, which must outlive it. A null rgb means the bytes were not
// accepted as an image.
struct Pixels {
  size_t width = 0, height = 0;
  const uint8_t* rgb = nullptr;  // width * height triples
};

// A binary PPM (P6, 8 bits), as pdftoppm and Ghostscript write it.
Pixels pixels_of(const Bytes& ppm) {
  Pixels p;
  size_t at = 0;
  auto token = [&]() {
    for (;;) {  // white space and comments (Ghostscript names itself in one)
      while (at < ppm.size() && std::isspace(ppm[at])) ++at;
      if (at >= ppm.size() || ppm[at] != '#') break;
      while (at < ppm.size() && ppm[at] != '\n') ++at;
    }
    std::string t;
    while (at < ppm.size() && !std::isspace(ppm[at])) t += static_cast<char>(ppm[at++]);
    return t;
  };
  if (token() != "P6") return p;
  // The leading "0" turns a missing or non-numeric token into 0, where stoul would throw; "640" is
  // read as "0640" and stays 640. The width is read first because declarators are evaluated in
  // order.
  size_t w = std::stoul("0" + token()), h = std::stoul("0" + token());
  if (token() != "255" || at >= ppm.size()) return p;
  ++at;  // the one white space before the pixels
  // The rest must fit exactly: a 2 by 1 image needs 6 bytes. Truncated data and trailing bytes are
  // both rejected, so later loops can index width * height triples without further checks.
  if (ppm.size() - at != w * h * 3) return p;
  p.width = w;
  p.height = h;
  p.rgb = ppm.data() + at;
  return p;
}

// Only pure white is paper; a pale grey from smoothed edges already counts as drawn.
bool white(const uint8_t* px) { return px[0] == 255 && px[1] == 255 && px[2] == 255; }

std::string rgb(const uint8_t* px) {
  return "rgb(" + std::to_string(px[0]) + "," + std::to_string(px[1]) + "," + std::to_string(px[2]) + ")";
}

}  // namespace

// Checks that the page is its parts laid over one another: where one part has ink the page must
// have the same colour, and where none has, white. Two parts with ink on one pixel end the
// comparison at once. With no parts the page must be all white.
std::string composition_difference(const Bytes& page, const std::vector<Bytes>& parts) {
  Pixels out = pixels_of(page);
  if (!out.rgb) return "the page is not a PPM image";
  std::vector<Pixels> in;
  for (const Bytes& part : parts) {
    in.push_back(pixels_of(part));
    // A part that is no image has width and height 0, so it also fails here against a page that
    // has pixels.
    if (in.back().width != out.width || in.back().height != out.height)
      return "part " + std::to_string(in.size()) + " is not a PPM image of the page's size";
  }
  static const uint8_t kWhite[3] = {255, 255, 255};
  size_t wrong = 0;
  std::string first;
  for (size_t i = 0; i < out.width * out.height; ++i) {
    const uint8_t* want = kWhite;
    // Counts parts from 1, so that 0 can mean that none has drawn here yet.
    size_t drawn_by = 0;
    for (size_t k = 0; k < in.size(); ++k) {
      const uint8_t* px = in[k].rgb + 3 * i;
      if (white(px)) continue;
      if (drawn_by)
        return "parts " + std::to_string(drawn_by) + " and " + std::to_string(k + 1) + " both draw at (" +
               std::to_string(i % out.width) + ", " + std::to_string(i / out.width) + ")";
      drawn_by = k + 1;
      want = px;
    }
    const uint8_t* got = out.rgb + 3 * i;
    if (std::equal(got, got + 3, want)) continue;
    // The differing pixels are all counted but only the first is described. The index runs row by
    // row: at width 612, pixel 1225 is at (1, 2).
    if (wrong++ == 0)
      first = "at (" + std::to_string(i % out.width) + ", " + std::to_string(i / out.width) + ") the page has " +
              rgb(got) + " where " + (drawn_by ? "part " + std::to_string(drawn_by) + " has " : "all are ") + rgb(want);
  }
  return wrong ? std::to_string(wrong) + " pixels differ; " + first : "";
}

// False also for bytes that are not a PPM image, since the loop does not start on a null rgb.
bool has_ink(const Bytes& page) {
  Pixels p = pixels_of(page);
  for (size_t i = 0; p.rgb && i < p.width * p.height; ++i)
    if (!white(p.rgb + 3 * i)) return true;
  return false;
}

// Gives the distinct colours as "r,g,b", sorted as text and not as numbers, so "10,0,0" comes
// before "9,0,0".
std::vector<std::string> ink_colours(const Bytes& page) {
  Pixels p = pixels_of(page);
  std::set<std::string> colours;
  for (size_t i = 0; p.rgb && i < p.width * p.height; ++i) {
    const uint8_t* c = p.rgb + 3 * i;
    if (!white(c)) colours.insert(std::to_string(c[0]) + "," + std::to_string(c[1]) + "," + std::to_string(c[2]));
  }
  return {colours.begin(), colours.end()};
}

std::map<std::string, Bytes> TempDir::contents() const {
  std::map<std::string, Bytes> files;
  for (const std::string& name : list()) files[name] = read_file(*this / name);
  return files;
}

// pdfinfo's destinations of a PDF file: name -> page and view.
std::map<std::string, std::string> destinations(const std::string& dir, const std::string& pdf) {
  ProcessResult r = run_process({"pdfinfo", "-dests", pdf}, {dir});
  EXPECT_EQ(0, r.status) << r.errors;
  EXPECT_EQ("", r.errors);
  std::map<std::string, std::string> dests;
  // Matches a page number, a view in brackets and a quoted name; other lines, such as headings,
  // are skipped. The name runs to the last quote of the line, so it may contain quotes itself. If
  // a name comes twice, the later line wins.
  static const std::regex line(R"re(^\s*(\d+)\s+(\[.*\])\s+"(.*)"\s*$)re");
  std::istringstream lines(r.output);
  for (std::string l; std::getline(lines, l);) {
    std::smatch m;
    if (std::regex_match(l, m, line)) dests[m[3]] = "page " + std::string(m[1]) + " " + std::string(m[2]);
  }
  return dests;
}

// The destination names the links of a PDF file go to, as dvipdfmx (made
// with -z 0) and Ghostscript write them: /D(NAME) or /Dest(NAME).
std::vector<std::string> link_targets(const Bytes& pdf) {
  std::string text(pdf.begin(), pdf.end());
  // Searches the raw bytes of the file, so it finds only links that are not inside compressed
  // streams. "/Dest(fig1)" gives "fig1". The names keep their order in the file, and repeated ones
  // stay repeated.
  static const std::regex target(R"(/D(?:est)?\s*\(([^)]*)\))");
  std::vector<std::string> names;
  for (std::sregex_iterator it(text.begin(), text.end(), target), end; it != end; ++it) names.push_back((*it)[1]);
  return names;
}

}  // namespace graftdoc::testing
