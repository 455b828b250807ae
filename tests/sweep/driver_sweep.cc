// The driver sweep: the real documents of tests/data, their markers moved
// to random places of their pages (each pair on one page, the region inside
// one box) and their paste specials to random places of their papers, run
// through graftdoc; every output of status 0 goes to the drivers of its
// flow, which must take it without a word wherever they take the inputs so.
// The fuzz target runs no driver: this is what finds a region that leaves
// a driver's pair open (a form begun and not ended, say).
//
//   graftdoc_sweep [--seconds N] [--seed S] [--jobs J]
//                                             cases from seed S on, for N seconds, J at a time (2)
//   graftdoc_sweep --case S [--keep]          case S alone, its folder kept with --keep
//   graftdoc_sweep --list FILE                 a document's commands, numbered as a case numbers them
//
// Each fault is printed with its case's seed, what was moved where, the
// driver's command and what it said; the status is 1 when there is one.
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <regex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "dvi/command_io.h"
#include "dvi/command_table.h"
#include "dvi_check.h"
#include "process.h"

namespace graftdoc::testing {
namespace {

// ---- Documents as pages of commands --------------------------------------

struct Page {
  Bytes head;    // what stands between the last page (or the preamble) and this bop
  Bytes counts;  // \count0 to \count9
  Bytes body;    // between bop and eop
};

struct Document {
  Dialect dialect = Dialect::kDvi;
  Bytes preamble;
  std::vector<Page> pages;
  Bytes tail;  // between the last eop and post
  Bytes post;  // post to the end
};

int64_t command_at(const Document& d, const Bytes& b, size_t at) {
  return command_length(command_table(d.dialect), b.data() + at, static_cast<int64_t>(b.size() - at));
}

std::optional<Document> parse(const Bytes& b) {
  if (b.size() < 20 || b[0] != 247) return std::nullopt;
  size_t end = b.size();
  while (end > 0 && b[end - 1] == 223) --end;
  if (end == 0) return std::nullopt;
  Document d;
  d.dialect = dialect_of(b[1], b[end - 1]);
  size_t pos = 15 + b[14];
  d.preamble.assign(b.begin(), b.begin() + static_cast<long>(pos));
  Bytes between;
  while (pos < b.size()) {
    uint8_t op = b[pos];
    if (op == 248) {
      d.tail = between;
      d.post.assign(b.begin() + static_cast<long>(pos), b.end());
      return d;
    }
    if (op == 139) {
      if (pos + 45 > b.size()) return std::nullopt;
      Page p;
      p.head = between;
      between.clear();
      p.counts.assign(b.begin() + static_cast<long>(pos + 1), b.begin() + static_cast<long>(pos + 41));
      size_t at = pos + 45;
      while (at < b.size() && b[at] != 140) {
        int64_t n = command_at(d, b, at);
        if (n <= 0) return std::nullopt;
        at += static_cast<size_t>(n);
      }
      if (at >= b.size()) return std::nullopt;
      p.body.assign(b.begin() + static_cast<long>(pos + 45), b.begin() + static_cast<long>(at));
      d.pages.push_back(std::move(p));
      pos = at + 1;
      continue;
    }
    int64_t n = command_at(d, b, pos);
    if (n <= 0) return std::nullopt;
    between.insert(between.end(), b.begin() + static_cast<long>(pos), b.begin() + static_cast<long>(pos + n));
    pos += static_cast<size_t>(n);
  }
  return std::nullopt;
}

void put4(Bytes& b, size_t at, int64_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(static_cast<uint64_t>(v) >> (24 - 8 * i));
}

// The pages chained again, the postamble pointing at the last and the
// trailer at the postamble, padded to a multiple of four.
Bytes write(const Document& d) {
  Bytes out = d.preamble;
  int64_t previous = -1;
  for (const Page& p : d.pages) {
    out.insert(out.end(), p.head.begin(), p.head.end());
    int64_t bop = static_cast<int64_t>(out.size());
    out.push_back(139);
    out.insert(out.end(), p.counts.begin(), p.counts.end());
    out.resize(out.size() + 4);
    put4(out, out.size() - 4, previous);
    out.insert(out.end(), p.body.begin(), p.body.end());
    out.push_back(140);
    previous = bop;
  }
  out.insert(out.end(), d.tail.begin(), d.tail.end());
  size_t post = out.size();
  out.insert(out.end(), d.post.begin(), d.post.end());
  put4(out, post + 1, previous);
  size_t at = post + 29;
  while (at < out.size() && out[at] != 249) {
    int64_t n = command_at(d, out, at);
    if (n <= 0) break;
    at += static_cast<size_t>(n);
  }
  if (at + 6 > out.size()) return out;
  put4(out, at + 1, static_cast<int64_t>(post));
  out.resize(at + 6);
  do out.push_back(223);
  while (out.size() % 4 != 0 || out.size() - (at + 6) < 4);
  return out;
}

struct Command {
  size_t at, length;
  int depth;  // pushes open before it
};

std::vector<Command> commands_of(const Document& d, const Bytes& body) {
  std::vector<Command> cmds;
  int depth = 0;
  for (size_t at = 0; at < body.size();) {
    size_t n = static_cast<size_t>(command_at(d, body, at));
    cmds.push_back({at, n, depth});
    if (body[at] == 141) ++depth;
    if (body[at] == 142) --depth;
    at += n;
  }
  return cmds;
}

// A special's text, or none for another command.
std::optional<std::string> special_text(const Bytes& body, const Command& c) {
  uint8_t op = body[c.at];
  if (op < 239 || op > 242) return std::nullopt;
  size_t width = op - 238u;
  return std::string(body.begin() + static_cast<long>(c.at + 1 + width),
                     body.begin() + static_cast<long>(c.at + c.length));
}

bool starts_with_keyword(const std::string& text, const std::string& keyword) {
  if (text.size() < keyword.size()) return false;
  for (size_t i = 0; i < keyword.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != keyword[i]) return false;
  return true;
}

Bytes special_bytes(const std::string& text) {
  Bytes b;
  if (text.size() < 256) {
    b = {239, static_cast<uint8_t>(text.size())};
  } else {
    b = {242, 0, 0, 0, 0};
    put4(b, 1, static_cast<int64_t>(text.size()));
  }
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

int32_t count0(const Page& p) {
  return static_cast<int32_t>(static_cast<uint32_t>(p.counts[0]) << 24 | p.counts[1] << 16 | p.counts[2] << 8 |
                              p.counts[3]);
}

// ---- The flows -----------------------------------------------------------

struct Flow {
  const char* name;
  const char* folder;              // under tests/data
  std::vector<std::string> files;  // what is copied from it; none: all of it
  std::string paper;
  std::vector<std::string> sources;  // pasted besides what the paper pastes
  std::vector<std::string> drivers;
};

const std::vector<Flow>& flows() {
  // clang-format off
  static const std::vector<Flow> all = {
      {"dvips, hyperref", "dvips", {}, "dest_paper.dvi", {}, {"dvips"}},
      {"plain TeX", "", {"render_paper.dvi", "render_fig.dvi"}, "render_paper.dvi", {}, {"dvips", "dvisvgm"}},
      {"dvipdfmx, images", "dvipdfmx", {}, "paper.dvi", {}, {"dvipdfmx"}},
      {"dvipdfmx, TikZ", "dvipdfmx", {}, "tikz_paper.dvi", {}, {"dvipdfmx"}},
      {"dvipdfmx, TikZ in plain LaTeX", "dvipdfmx", {}, "tikz_plain.dvi", {}, {"dvipdfmx"}},
      {"dvipdfmx, hyperref", "dvipdfmx", {}, "dest_paper.dvi", {}, {"dvipdfmx"}},
      {"pTeX, yoko", "ptex", {}, "ypaper.dvi", {"tfigs", "yfigs"}, {"dvipdfmx"}},
      {"pTeX, tate", "ptex", {}, "tpaper.dvi", {"tfigs", "yfigs"}, {"dvipdfmx"}},
      {"XDV", "xdv", {}, "xpaper.xdv", {}, {"xdvipdfmx", "dvisvgm"}},
      {"XDV into DVI", "xdv", {}, "lpaper.dvi", {}, {"xdvipdfmx", "dvisvgm"}},
  };
  // clang-format on
  return all;
}

void copy_tree(const std::string& from, const std::string& to) {
  for (const std::string& name : TempDir::list_of(from)) {
    struct stat st;
    std::string path = from + "/" + name;
    if (stat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode)) {
      mkdir((to + "/" + name).c_str(), 0755);
      copy_tree(path, to + "/" + name);
    } else if (S_ISREG(st.st_mode)) {
      write_file(to + "/" + name, read_file(path));
    }
  }
}

// What a driver says of a file, but for its progress: "" when it takes it
// without a warning. The drivers take the markers and paste specials, which
// only graftdoc reads, for their own with material left over: that does not
// count.
// dvips says no more than that of an input's markers and paste specials;
// of an output it says nothing at all; Ghostscript runs what it wrote
// without a word.
std::string driver_complaint(const std::string& dir, const std::string& driver, const std::string& file, bool input,
                             std::string* command) {
  std::vector<std::string> argv;
  if (driver == "dvips")
    argv = {"dvips", "-q", "-o", "sweep.ps", file};
  else if (driver == "dvisvgm")
    argv = {"dvisvgm", "-n", "-p", "1-", "-o", "sweep-%p.svg", file};
  else
    argv = {driver, "-p", "letter", "-o", "sweep.pdf", file};
  if (command) {
    command->clear();
    for (const std::string& a : argv) *command += (command->empty() ? "" : " ") + a;
  }
  ProcessOptions options{dir};
  options.timeout_seconds = 60;
  ProcessResult r = run_process(argv, options);
  static const std::regex ours(
      R"(\w+:warning: Unparsed material at end of special ignored\.\s*Current input buffer is -->)"
      R"((beginpaste:|endpaste:|graftdoc:)[^\n]*<--)",
      std::regex::icase);
  static const std::regex dvips_ours(
      R"(dvips: (Unknown keyword \([^)\n]*\) in \\special will be ignored|No \\special psfile was given; figure will be blank)\n)");
  // A paste put where the paper has no room (above its first line, say)
  // may stand out of the page: where the sweep puts it, not what graftdoc
  // does.
  static const std::regex off_the_page(
      R"(\w+:warning: (Annotation out of page boundary\.|Current page's MediaBox: [^\n]*|Annotation: \[[^\n]*\]|)"
      R"(Maybe incorrect paper size specified\.)\n)");
  std::string said = std::regex_replace(std::regex_replace(r.output + r.errors, ours, ""), off_the_page, "");
  if (driver == "dvips") {
    if (input) said = std::regex_replace(said, dvips_ours, "");
    if (!said.empty() || r.status != 0) return "exit status " + std::to_string(r.status) + ": " + said;
    // The PostScript runs too: a pair of pdfmarks or a PostScript special
    // split by the markers shows only there.
    std::vector<std::string> gs{"gs", "-q", "-dSAFER", "-dBATCH", "-dNOPAUSE", "-sDEVICE=nullpage", "sweep.ps"};
    ProcessResult g = run_process(gs, options);
    if (command) *command += " && gs -q -dSAFER -dBATCH -dNOPAUSE -sDEVICE=nullpage sweep.ps";
    if (g.status != 0 || !(g.output + g.errors).empty())
      return "gs: exit status " + std::to_string(g.status) + ": " + g.output + g.errors;
    return "";
  }
  std::string lower = said;
  std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
  bool bad = r.status != 0;
  for (const char* word : {"warning", "error", "fatal", "failed", "couldn't", "not found"})
    if (lower.find(word) != std::string::npos) bad = true;
  if (!bad) return "";
  return "exit status " + std::to_string(r.status) + (r.signal ? " signal " + std::to_string(r.signal) : "") + ": " +
         said;
}

// ---- One case ------------------------------------------------------------

// What a driver says of a fault that is known and being mended: such a
// case is counted apart and fails nothing. Empty: every fault fails.
const std::vector<const char*> kKnownFaults = {};

struct Tally {
  int cases = 0, refused = 0, checked = 0, skipped_inputs = 0, faults = 0, known = 0;
  std::map<std::string, int> by_driver;
  void add(const Tally& o) {
    cases += o.cases, refused += o.refused, checked += o.checked, skipped_inputs += o.skipped_inputs;
    faults += o.faults, known += o.known;
    for (const auto& [driver, n] : o.by_driver) by_driver[driver] += n;
  }
};

std::string file_with_extension(const std::string& dir, const std::string& stem) {
  for (const char* ext : {".dvi", ".xdv"})
    if (file_exists(dir + "/" + stem + ext)) return stem + ext;
  return "";
}

// The name a paste special gives, as graftdoc reads it: a word, or a
// quoted name.
std::string pasted_name(const std::string& text) {
  size_t at = std::strlen("graftdoc:");
  while (at < text.size() && text[at] == ' ') ++at;
  if (at < text.size() && text[at] == '"') {
    size_t close = text.find('"', at + 1);
    return close == std::string::npos ? "" : text.substr(at + 1, close - at - 1);
  }
  size_t end = text.find(' ', at);
  return text.substr(at, end == std::string::npos ? std::string::npos : end - at);
}

// Runs one case; what it has to say goes to `log`, so that cases run side
// by side print whole.
bool run_case(uint64_t seed, bool keep, bool verbose, Tally& tally, std::string& log) {
  auto say = [&log](const char* format, auto... args) {
    char buf[1 << 14];
    int n = std::snprintf(buf, sizeof buf, format, args...);
    if (n > 0) log.append(buf, std::min<size_t>(static_cast<size_t>(n), sizeof buf - 1));
  };
  std::mt19937_64 rng(seed);
  auto below = [&rng](size_t n) { return n ? static_cast<size_t>(rng() % n) : 0; };
  const Flow& flow = flows()[below(flows().size())];
  TempDir dir;
  std::string from = source_dir() + "/tests/data" + (*flow.folder ? std::string("/") + flow.folder : "");
  if (flow.files.empty()) copy_tree(from, dir.path());
  for (const std::string& f : flow.files) write_file(dir / f, read_file(from + "/" + f));

  std::optional<Document> paper = parse(read_file(dir / flow.paper));
  if (!paper) {
    say("case %llu: %s does not parse\n", static_cast<unsigned long long>(seed), flow.paper.c_str());
    ++tally.faults;
    return false;
  }
  // The paste specials the paper holds, taken out; others made for the
  // flow's other figures documents.
  std::vector<std::string> pastes;
  for (Page& p : paper->pages) {
    std::vector<Command> cmds = commands_of(*paper, p.body);
    Bytes kept;
    for (const Command& c : cmds) {
      std::optional<std::string> text = special_text(p.body, c);
      if (text && starts_with_keyword(*text, "graftdoc:")) {
        pastes.push_back(*text);
        continue;
      }
      kept.insert(kept.end(), p.body.begin() + static_cast<long>(c.at),
                  p.body.begin() + static_cast<long>(c.at + c.length));
    }
    p.body = kept;
  }
  std::map<std::string, Document> sources;  // by the name the special gives
  std::string story = flow.name;
  auto source_of = [&](const std::string& name) -> Document* {
    auto it = sources.find(name);
    if (it != sources.end()) return &it->second;
    std::string file = file_with_extension(dir.path(), name);
    if (file.empty()) return nullptr;
    std::optional<Document> d = parse(read_file(dir / file));
    if (!d) return nullptr;
    return &sources.emplace(name, *d).first->second;
  };
  for (const std::string& name : flow.sources) {
    Document* d = source_of(name);
    if (!d) continue;
    for (const Page& p : d->pages) {
      bool marked = false;
      for (const Command& c : commands_of(*d, p.body)) {
        std::optional<std::string> text = special_text(p.body, c);
        marked |= text && starts_with_keyword(*text, "beginpaste:");
      }
      if (marked) pastes.push_back("graftdoc: " + name + " " + std::to_string(count0(p)));
    }
  }
  for (const std::string& text : pastes) source_of(pasted_name(text));
  if (pastes.empty() || paper->pages.empty()) return true;

  // One to four pastes, each at a random place of a random page.
  size_t n_pastes = 1 + below(4);
  for (size_t i = 0; i < n_pastes; ++i) {
    const std::string& text = pastes[below(pastes.size())];
    size_t page = below(paper->pages.size());
    Page& p = paper->pages[page];
    std::vector<Command> cmds = commands_of(*paper, p.body);
    size_t before = below(cmds.size() + 1);
    size_t at = before < cmds.size() ? cmds[before].at : p.body.size();
    Bytes special = special_bytes(text);
    p.body.insert(p.body.begin() + static_cast<long>(at), special.begin(), special.end());
    story += "\n  " + flow.paper + " page " + std::to_string(page + 1) + ": \"" + text + "\" before command " +
             std::to_string(before) + " of " + std::to_string(cmds.size());
  }
  write_file(dir / flow.paper, write(*paper));

  // The markers of most marked pages moved: the begin marker before a
  // random command, the end marker before one at the same depth with no
  // pop out of it between.
  for (auto& [name, d] : sources) {
    for (size_t page = 0; page < d.pages.size(); ++page) {
      Page& p = d.pages[page];
      std::vector<Command> cmds = commands_of(d, p.body);
      std::optional<size_t> begin, end;
      for (size_t k = 0; k < cmds.size(); ++k) {
        std::optional<std::string> text = special_text(p.body, cmds[k]);
        if (!text) continue;
        if (!begin && starts_with_keyword(*text, "beginpaste:"))
          begin = k;
        else if (begin && !end && starts_with_keyword(*text, "endpaste:"))
          end = k;
      }
      if (!begin || !end || below(5) == 0) continue;
      Bytes begin_bytes(p.body.begin() + static_cast<long>(cmds[*begin].at),
                        p.body.begin() + static_cast<long>(cmds[*begin].at + cmds[*begin].length));
      Bytes end_bytes(p.body.begin() + static_cast<long>(cmds[*end].at),
                      p.body.begin() + static_cast<long>(cmds[*end].at + cmds[*end].length));
      Bytes rest;
      for (size_t k = 0; k < cmds.size(); ++k)
        if (k != *begin && k != *end)
          rest.insert(rest.end(), p.body.begin() + static_cast<long>(cmds[k].at),
                      p.body.begin() + static_cast<long>(cmds[k].at + cmds[k].length));
      p.body = rest;
      cmds = commands_of(d, p.body);
      auto depth_at = [&](size_t k) { return k < cmds.size() ? cmds[k].depth : 0; };
      size_t first = below(cmds.size() + 1);
      std::vector<size_t> lasts;
      for (size_t k = first; k <= cmds.size(); ++k) {
        if (depth_at(k) < depth_at(first)) break;
        if (depth_at(k) == depth_at(first)) lasts.push_back(k);
      }
      size_t last = lasts[below(lasts.size())];
      auto offset = [&](size_t k) { return k < cmds.size() ? cmds[k].at : p.body.size(); };
      Bytes moved(p.body.begin(), p.body.begin() + static_cast<long>(offset(first)));
      moved.insert(moved.end(), begin_bytes.begin(), begin_bytes.end());
      moved.insert(moved.end(), p.body.begin() + static_cast<long>(offset(first)),
                   p.body.begin() + static_cast<long>(offset(last)));
      moved.insert(moved.end(), end_bytes.begin(), end_bytes.end());
      moved.insert(moved.end(), p.body.begin() + static_cast<long>(offset(last)), p.body.end());
      p.body = moved;
      story += "\n  " + name + " page " + std::to_string(page + 1) + " (\\count0 " + std::to_string(count0(p)) +
               "): the region from before command " + std::to_string(first) + " to before command " +
               std::to_string(last) + " of " + std::to_string(cmds.size());
    }
    write_file(dir / file_with_extension(dir.path(), name), write(d));
  }

  ++tally.cases;
  ProcessOptions options{dir.path()};
  options.timeout_seconds = 60;
  ProcessResult run = run_process({GRAFTDOC_BINARY, flow.paper.substr(0, flow.paper.size() - 4), "out"}, options);
  std::string out = "out" + flow.paper.substr(flow.paper.size() - 4);
  auto fault = [&](const std::string& what) {
    for (const char* known : kKnownFaults) {
      if (what.find(known) != std::string::npos) {
        ++tally.known;
        say("known fault, case %llu: %s\n", static_cast<unsigned long long>(seed), known);
        return;
      }
    }
    ++tally.faults;
    say("FAULT case %llu: %s\n", static_cast<unsigned long long>(seed), what.c_str());
    if (run.output.find("Warning") != std::string::npos || run.output.find('!') != std::string::npos)
      say("  graftdoc said: %s\n", run.output.c_str());
    say("  input (commands numbered as on the page without its markers): %s\n", story.c_str());
    say("  again: graftdoc_sweep --case %llu --keep\n", static_cast<unsigned long long>(seed));
  };
  if (run.signal != 0 || (run.status != 0 && run.status != 1)) {
    fault("graftdoc ended with status " + std::to_string(run.status) + ", signal " + std::to_string(run.signal));
    keep = true;
  } else if (run.status != 0) {
    ++tally.refused;
    if (verbose) say("case %llu: refused:%s\n", static_cast<unsigned long long>(seed), run.output.c_str());
  } else {
    ++tally.checked;
    std::string problem = dvi_problem(read_file(dir / out));
    if (!problem.empty()) {
      fault("the checker rejects " + out + ": " + problem);
      keep = true;
    }
    std::vector<std::string> inputs{flow.paper};
    for (auto& [name, d] : sources) inputs.push_back(file_with_extension(dir.path(), name));
    for (const std::string& driver : flow.drivers) {
      bool inputs_pass = true;
      for (const std::string& input : inputs)
        if (inputs_pass) {
          // A figures document is converted in its own folder, where its
          // images are.
          size_t slash = input.rfind('/');
          std::string folder = slash == std::string::npos ? dir.path() : dir / input.substr(0, slash);
          std::string complaint = driver_complaint(folder, driver, input.substr(slash + 1), true, nullptr);
          inputs_pass = complaint.empty();
          if (verbose && !inputs_pass)
            say("%s refuses the input %s: %s\n", driver.c_str(), input.c_str(), complaint.c_str());
        }
      if (!inputs_pass) {
        ++tally.skipped_inputs;
        continue;
      }
      std::string command;
      std::string complaint = driver_complaint(dir.path(), driver, out, false, &command);
      ++tally.by_driver[driver];
      if (!complaint.empty()) {
        fault(command + " (in " + flow.folder + ") says " + complaint);
        keep = true;
      }
    }
  }
  if (verbose) say("case %llu: status %d\n  %s\n", static_cast<unsigned long long>(seed), run.status, story.c_str());
  if (keep) {
    std::string kept = "/tmp/graftdoc-sweep-" + std::to_string(seed);
    mkdir(kept.c_str(), 0755);
    copy_tree(dir.path(), kept);
    say("  its files: %s\n", kept.c_str());
  }
  return true;
}

}  // namespace
}  // namespace graftdoc::testing

int main(int argc, char** argv) {
  using namespace graftdoc::testing;
  double seconds = 150;
  uint64_t seed = static_cast<uint64_t>(time(nullptr));
  std::optional<uint64_t> single;
  bool keep = false, verbose = false;
  int jobs = 2;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc)
      seconds = std::atof(argv[++i]);
    else if (a == "--seed" && i + 1 < argc)
      seed = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--case" && i + 1 < argc)
      single = std::strtoull(argv[++i], nullptr, 10);
    else if (a == "--jobs" && i + 1 < argc)
      jobs = std::max(1, std::atoi(argv[++i]));
    else if (a == "--keep")
      keep = true;
    else if (a == "--verbose")
      verbose = true;
    else if (a == "--list" && i + 1 < argc) {
      // The commands of each page of a document, numbered as the cases
      // number them, with their depth and the specials' text.
      std::optional<Document> d = parse(read_file(argv[++i]));
      if (!d) return 1;
      for (size_t page = 0; page < d->pages.size(); ++page) {
        const Page& p = d->pages[page];
        std::vector<Command> cmds = commands_of(*d, p.body);
        std::printf("page %zu (\\count0 %d), %zu commands\n", page + 1, count0(p), cmds.size());
        for (size_t k = 0; k < cmds.size(); ++k) {
          std::optional<std::string> text = special_text(p.body, cmds[k]);
          std::printf("  %zu depth %d op %d%s%s\n", k, cmds[k].depth, p.body[cmds[k].at], text ? " " : "",
                      text ? text->substr(0, 100).c_str() : "");
        }
      }
      return 0;
    } else {
      std::fprintf(
          stderr,
          "usage: graftdoc_sweep [--seconds N] [--seed S] [--jobs J] | --case S [--keep] [--verbose] | --list FILE\n");
      return 2;
    }
  }
  for (const char* tool : {"dvips", "gs", "dvipdfmx", "xdvipdfmx", "dvisvgm"}) {
    if (!have_tool(tool)) {
      std::printf("%s is missing: the sweep needs it\n", tool);
      return 1;
    }
  }
  // The documents as they stand come back byte for byte from their pages.
  for (const char* file :
       {"render_paper.dvi", "render_fig.dvi", "dvips/dest_paper.dvi", "dvips/dest_figs.dvi", "dvipdfmx/paper.dvi",
        "dvipdfmx/figures/figs.dvi", "dvipdfmx/tikz_paper.dvi", "dvipdfmx/tikz_figs.dvi", "ptex/tpaper.dvi",
        "ptex/tfigs.dvi", "xdv/xpaper.xdv", "xdv/figs.xdv"}) {
    Bytes bytes = read_file(source_dir() + "/tests/data/" + file);
    std::optional<Document> d = parse(bytes);
    if (!d || write(*d) != bytes) {
      std::printf("%s does not come back from its pages as it was\n", file);
      return 1;
    }
  }
  Tally tally;
  if (single) {
    std::string log;
    run_case(*single, keep, true, tally, log);
    std::fputs(log.c_str(), stdout);
  } else {
    std::printf("driver sweep: seed %llu, %g seconds, %d jobs\n", static_cast<unsigned long long>(seed), seconds, jobs);
    std::fflush(stdout);
    // Cases seed, seed + 1, ... taken in turn by the jobs: which are run
    // depends on the time, what each gives on its seed alone.
    auto start = std::chrono::steady_clock::now();
    std::atomic<uint64_t> next{seed};
    std::mutex printing;
    auto work = [&] {
      Tally mine;
      for (;;) {
        std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
        if (spent.count() >= seconds) break;
        std::string log;
        run_case(next++, keep, verbose, mine, log);
        std::lock_guard<std::mutex> hold(printing);
        std::fputs(log.c_str(), stdout);
        std::fflush(stdout);
      }
      std::lock_guard<std::mutex> hold(printing);
      tally.add(mine);
    };
    std::vector<std::thread> workers;
    for (int j = 0; j < jobs; ++j) workers.emplace_back(work);
    for (std::thread& t : workers) t.join();
  }
  std::printf("driver sweep: %d cases, %d refused by graftdoc, %d outputs checked,", tally.cases, tally.refused,
              tally.checked);
  for (const auto& [driver, n] : tally.by_driver) std::printf(" %s %d,", driver.c_str(), n);
  std::printf(" %d driver runs left out where an input does not pass, %d known faults, %d faults\n",
              tally.skipped_inputs, tally.known, tally.faults);
  return tally.faults ? 1 : 0;
}
