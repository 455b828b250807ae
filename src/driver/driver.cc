#include "driver/driver.h"

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <optional>
#include <unordered_map>
#include <utility>

#include "driver/figures_commands.h"
#include "driver/output_file.h"
#include "dvi/error.h"
#include "dvi/messages.h"
#include "run/run.h"

namespace graftdoc {

namespace {

constexpr size_t kMainBuffer = size_t{1} << 20;
constexpr size_t kOutputBuffer = size_t{1} << 20;
constexpr size_t kSourceBuffer = size_t{64} << 10;

// Only the last part of a path counts: "./paper" and "../thesis.v2/paper"
// are names without an extension.
bool has_extension(const std::string& name) {
  size_t slash = name.rfind('/');
  size_t base = slash == std::string::npos ? 0 : slash + 1;
  return name.find('.', base) != std::string::npos;
}

// A regular file's modification time, or none.
std::optional<struct timespec> modified(const std::string& path) {
  struct stat st;
  if (stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_mtim;
}

// What a document was when the run opened it. Until the output is renamed
// into place, each must still be that file, unchanged: TeX writes its DVI
// file again in place, latexmk renames a new one onto it, and an output
// made from the old one must not stand for the new.
struct FileState {
  FileId id;
  off_t size = 0;
  struct timespec modified {
  }, changed{};
  bool operator==(const FileState& o) const {
    return id == o.id && size == o.size && modified.tv_sec == o.modified.tv_sec &&
           modified.tv_nsec == o.modified.tv_nsec && changed.tv_sec == o.changed.tv_sec &&
           changed.tv_nsec == o.changed.tv_nsec;
  }
};

FileState state_of(const struct stat& st) { return {{st.st_dev, st.st_ino}, st.st_size, st.st_mtim, st.st_ctim}; }

bool unchanged(const std::string& path, const FileState& at_open) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && state_of(st) == at_open;
}

// The documents of a run as they were opened: the main document, and each
// source as it was first opened.
struct OpenedDocuments {
  std::string main_name;
  FileState main;
  std::unordered_map<std::string, FileState> sources;
};

// The first document that is no longer what it was, main document first,
// then the sources in the order first pasted from; none when all are.
const std::string* changed_document(const OpenedDocuments& opened, const std::vector<std::string>& used) {
  if (!unchanged(opened.main_name, opened.main)) return &opened.main_name;
  for (const std::string& name : used) {
    auto it = opened.sources.find(name);
    if (it != opened.sources.end() && !unchanged(name, it->second)) return &name;
  }
  return nullptr;
}

std::string source_on_disk(const std::string& stem) { return stem + extension_on_disk(stem); }

// Sources held whole take at most kSourceHoldBudget, or an eighth of the
// machine's memory where that is less.
int64_t source_hold_budget() {
  const int64_t budget = kSourceHoldBudget;
  const long pages = sysconf(_SC_PHYS_PAGES), page_size = sysconf(_SC_PAGE_SIZE);
  if (pages <= 0 || page_size <= 0) return budget;
  return std::min(budget, static_cast<int64_t>(pages) * page_size / 8);
}

// Sources kept open beside the one in use: pastes from many figure
// documents then open each once. Each takes a descriptor: half of those
// the process may open, beyond a reserve for the rest of the run (the
// documents, the output and its folder, the make rule, the scan's
// threads, the standard streams), at most 1024.
size_t sources_kept_open() {
  constexpr rlim_t kReserve = 64, kMost = 1024;
  struct rlimit limit {};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return kMost;
  if (limit.rlim_cur <= kReserve + 8) return 4;
  return static_cast<size_t>(std::min(kMost, (limit.rlim_cur - kReserve) / 2));
}

// Whether a --deps name stands for a document's: as given, or as
// graftdoc would name the document (a name without an extension gets one).
bool names_document(const std::string& deps, const std::string& document) {
  return deps == document || (!has_extension(deps) && (deps + ".dvi" == document || deps + ".xdv" == document));
}

void commit_or_fail(OutputFile& file, const std::string& name) {
  switch (file.commit()) {
    case OutputFile::Commit::kDone: return;
    case OutputFile::Commit::kTargetChanged: fatal_error(msg::kFileChanged, name);
    case OutputFile::Commit::kCannotRename: fatal_error(msg::kCouldntRename, name);
  }
}

// The make rule goes to its file as the output does: whole or not at all.
// Its file is made before the run, so that a rule that cannot be written
// leaves the output untouched too.
void write_deps(OutputFile& file, const std::string& name, const std::string& rule) {
  OutStream out;
  out.open_fd(file.fd(), name, 4096);
  file.release_fd();
  out.write(reinterpret_cast<const uint8_t*>(rule.data()), rule.size());
  out.close();
  commit_or_fail(file, name);
}

void run_documents(const DocumentNames& names, Console& console, const RunHooks& hooks) {
  RunState run;
  run.console = console;
  OpenedDocuments opened;
  auto open_source = [&opened](const std::string& name, InStream& stream) {
    if (!stream.open_file(name, name, kSourceBuffer)) return false;
    opened.sources.emplace(name, state_of(stream.status_at_open()));
    return true;
  };
  auto is_file = [](const std::string& path) { return modified(path).has_value(); };
  give_source_access(run, {open_source, source_on_disk, source_hold_budget(), is_file, sources_kept_open()});
  run.scan = scan_config_for_this_machine();
  if (!run.main.open_file(names.main_name, names.main_name, kMainBuffer))
    fatal_error(msg::kCouldntOpen, names.main_name);
  opened.main_name = names.main_name;
  opened.main = state_of(run.main.status_at_open());
  const std::string& target = names.has_newfile ? names.output_name : names.main_name;
  const bool deps = !names.deps_name.empty();
  OutputFile output, deps_file;
  if (!output.create(target)) fatal_error(msg::kCouldntOpen, names.output_name);
  if (deps && !deps_file.create(names.deps_name, 1)) fatal_error(msg::kCouldntOpen, names.deps_name);
  // The rule must not take the place of the main document or the output.
  if (deps && (names_document(names.deps_name, names.main_name) || names_document(names.deps_name, target) ||
               deps_file.target_at_start() == opened.main.id || deps_file.same_target(output)))
    fatal_error(msg::kDepsIsDocument, names.deps_name);
  run.out.open_fd(output.fd(), names.output_name, kOutputBuffer);
  output.release_fd();
  if (hooks.before_run) hooks.before_run();
  try {
    process_document(run);
  } catch (const RunError&) {
    // A document that changed under the run makes any error: that is the
    // one to tell.
    if (const std::string* name = changed_document(opened, sources_pasted_from(run)))
      fatal_error(msg::kFileChanged, *name);
    throw;
  }
  close_documents(run);
  if (hooks.before_commit) hooks.before_commit();
  // A source other than the main document itself, and the rule, must not
  // be replaced by the output or the rule.
  for (const std::string& name : sources_pasted_from(run)) {
    auto it = opened.sources.find(name);
    if (it == opened.sources.end()) continue;
    const FileId& source = it->second.id;
    if (output.target_at_start() == source && source != opened.main.id)
      fatal_error(msg::kNewfileIsSource, names.output_name);
    if (deps && (names_document(names.deps_name, name) || deps_file.target_at_start() == source))
      fatal_error(msg::kDepsIsDocument, names.deps_name);
  }
  if (const std::string* name = changed_document(opened, sources_pasted_from(run)))
    fatal_error(msg::kFileChanged, *name);
  // Both targets are looked at before either is renamed, so that a rule
  // that would be refused leaves the output untouched too.
  if (!output.target_unchanged()) fatal_error(msg::kFileChanged, target);
  if (deps && !deps_file.target_unchanged()) fatal_error(msg::kFileChanged, names.deps_name);
  // A rule make cannot read is refused before anything is replaced.
  const std::string rule = deps ? make_rule(target, names.main_name, sources_pasted_from(run)) : std::string();
  commit_or_fail(output, target);
  if (deps) write_deps(deps_file, names.deps_name, rule);
}

// Where a name stands in the rule: make reads a run of backslashes before
// the ':' after the target, or before the space after a prerequisite, as
// it reads one before a character it escapes; at the end of the line it
// takes an even run as it stands and an odd one as a line continued.
enum class RulePlace { kTarget, kPrerequisite, kLast };

// Make reads a space, a tab, '#', ':' and the globs '*', '?' and '[' in a
// name only when escaped, and '%' when escaped in the target (a '%' there
// would make a pattern rule; in a prerequisite it stands as it is, and
// "\%" there is two characters). A run of backslashes just before what
// make takes escaped is read halved, so it is written doubled; other
// backslashes stand as they are. '$' is written "$$".
std::string make_escaped(const std::string& name, RulePlace place) {
  auto escaped = [place](char c) {
    return c == ' ' || c == '\t' || c == '#' || c == ':' || c == '*' || c == '?' || c == '[' ||
           (c == '%' && place == RulePlace::kTarget);
  };
  // A name make cannot read back: a newline ends the rule, and an odd run
  // of backslashes at the line's end continues it.
  size_t trailing = name.size() - (name.find_last_not_of('\\') + 1);
  if (name.find('\n') != std::string::npos || (place == RulePlace::kLast && trailing % 2 == 1))
    fatal_error(msg::kMakeCannotName, name);
  std::string out;
  size_t run = 0;  // backslashes just written
  for (char c : name) {
    if (c == '\\') {
      ++run;
      out += c;
      continue;
    }
    if (escaped(c)) out += std::string(run, '\\') + '\\';
    run = 0;
    if (c == '$') out += '$';
    out += c;
  }
  if (place != RulePlace::kLast) out += std::string(run, '\\');
  return out;
}

}  // namespace

std::string make_rule(const std::string& output, const std::string& main, const std::vector<std::string>& sources) {
  std::vector<std::string> names{main};
  names.insert(names.end(), sources.begin(), sources.end());
  std::vector<std::string> listed;  // a source may be the main document itself
  for (const std::string& name : names)
    if (std::find(listed.begin(), listed.end(), name) == listed.end()) listed.push_back(name);
  std::string rule = make_escaped(output, RulePlace::kTarget) + ":";
  for (size_t i = 0; i < listed.size(); ++i)
    rule += " " + make_escaped(listed[i], i + 1 == listed.size() ? RulePlace::kLast : RulePlace::kPrerequisite);
  return rule + "\n";
}

std::string extension_on_disk(const std::string& stem) {
  std::optional<struct timespec> dvi = modified(stem + ".dvi"), xdv = modified(stem + ".xdv");
  if (xdv && (!dvi || std::make_pair(xdv->tv_sec, xdv->tv_nsec) > std::make_pair(dvi->tv_sec, dvi->tv_nsec)))
    return ".xdv";
  return ".dvi";
}

DocumentNames derive_names(const std::vector<std::string>& args, const ChooseExtension& choose) {
  DocumentNames n;
  const std::string& main = args.at(0);
  std::string extension = ".dvi";
  if (has_extension(main)) {
    n.main_name = main;
    size_t dot = main.rfind('.');
    if (main.compare(dot, std::string::npos, ".xdv") == 0) extension = ".xdv";
  } else {
    extension = choose(main);
    n.main_name = main + extension;
  }
  n.has_newfile = args.size() >= 2;
  if (n.has_newfile) {
    // A name whose last part is empty ("od/", "") names no file: it is
    // refused as it stands, never made ".dvi".
    const std::string& newfile = args[1];
    bool no_last_part = newfile.empty() || newfile.back() == '/';
    n.output_name = has_extension(newfile) || no_last_part ? newfile : newfile + extension;
  } else {
    n.output_name = n.main_name;
    n.output_name.back() = 'x';
  }
  return n;
}

namespace {

// The arguments read left to right; the first of --extract, --list,
// --deps, --help and --version decides what the run does.
struct CommandLine {
  enum Action { kRun, kUsage, kVersion, kRefuse, kExtract, kList } action = kRun;
  std::vector<std::string> files;  // of a run; NAME and the IDs of --extract and --list
  std::string deps;
  std::string refusal;  // the message of kRefuse
};

CommandLine parse_command_line(const std::vector<std::string>& args) {
  CommandLine line;
  auto refuse = [&line](std::string message) {
    line.action = CommandLine::kRefuse;
    line.refusal = std::move(message);
    return line;
  };
  bool options = true, decided = false, deps = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (options && a.size() > 1 && a[0] == '-') {
      if (a == "--") {
        options = false;
      } else if (a == "--help" || a == "-h" || a == "--version") {
        // Once --extract or --list has decided, they ask for nothing more.
        if (line.action == CommandLine::kExtract || line.action == CommandLine::kList) continue;
        line.action = a == "--version" ? CommandLine::kVersion : CommandLine::kUsage;
        return line;
      } else if (a == "--extract" || a == "--list") {
        if (deps) return refuse(std::string(msg::kDepsCannotGoWith) + " " + a);
        if (!decided) line.action = a == "--extract" ? CommandLine::kExtract : CommandLine::kList;
        decided = true;
      } else if (a == "--deps") {
        if (line.action == CommandLine::kExtract || line.action == CommandLine::kList)
          return refuse(std::string(msg::kDepsCannotGoWith) + " " +
                        (line.action == CommandLine::kExtract ? "--extract" : "--list"));
        if (i + 1 == args.size()) return refuse(msg::kDepsNeedsFile);
        line.deps = args[++i];
        deps = decided = true;
      } else {
        return refuse(std::string(msg::kUnknownOption) + " " + a);
      }
      continue;
    }
    if (line.files.size() == (line.action == CommandLine::kList ? 1 : 2) && line.action != CommandLine::kExtract)
      return refuse(msg::kTooManyArguments);
    line.files.push_back(a);
  }
  switch (line.action) {
    case CommandLine::kExtract:
      if (line.files.empty()) return refuse(msg::kExtractNeedsName);
      break;
    case CommandLine::kList:
      if (line.files.empty()) return refuse(msg::kListNeedsName);
      if (line.files.size() > 1) return refuse(msg::kTooManyArguments);
      break;
    default:
      if (line.files.size() > 2) return refuse(msg::kTooManyArguments);
      break;
  }
  return line;
}

}  // namespace

int run_reporting_errors(Console& console, const std::function<int()>& body) {
  try {
    return body();
  } catch (const RunError& e) {
    console.print(e.console_text());
  } catch (const std::bad_alloc&) {
    console.print(std::string("\a\b\n") + msg::kMainOutOfMemory + " \n");
  }
  return 1;
}

int run_command_line(const std::vector<std::string>& all_args, Console& console, const RunHooks& hooks) {
  CommandLine line = parse_command_line(all_args);
  switch (line.action) {
    case CommandLine::kUsage: console.print(msg::kUsage); return 0;
    case CommandLine::kVersion: console.print(msg::kBanner); return 0;
    case CommandLine::kRefuse:
      console.print("\a\b\n" + line.refusal + "\n");
      console.print(msg::kUsage);
      return 1;
    case CommandLine::kExtract: return run_extract(line.files[0], {line.files.begin() + 1, line.files.end()}, console);
    case CommandLine::kList: return run_list(line.files[0], console);
    case CommandLine::kRun: break;
  }
  // Nothing at all asks for the usage; options without a file are a
  // mistake.
  if (line.files.empty()) {
    console.print(msg::kUsage);
    return all_args.empty() ? 0 : 1;
  }
  const std::vector<std::string>& args = line.files;
  const std::string& deps = line.deps;
  console.print(msg::kBanner);
  return run_reporting_errors(console, [&] {
    DocumentNames names = derive_names(args);
    names.deps_name = deps;
    run_documents(names, console, hooks);
    console.print("\n");
    return 0;
  });
}

}  // namespace graftdoc
