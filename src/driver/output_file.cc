#include "driver/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <optional>
#include <vector>

#include "driver/signals.h"

namespace graftdoc {

namespace {

std::string directory_of(const std::string& path);

// Where a chain of links leads, link by link, so that the rename replaces
// the file at its end and keeps every link: a dangling link's target is
// created. None for a loop or a chain of more than 40 links.
std::optional<std::string> resolve_links(std::string path) {
  for (int step = 0; step <= 40; ++step) {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    if (step == 40) break;
    std::vector<char> buf(static_cast<size_t>(st.st_size > 0 ? st.st_size : 256) + 1);
    ssize_t n;
    // A link may grow between lstat and readlink: read until it fits.
    while ((n = readlink(path.c_str(), buf.data(), buf.size())) >= static_cast<ssize_t>(buf.size()))
      buf.resize(buf.size() * 2);
    if (n <= 0) return std::nullopt;
    std::string target(buf.data(), static_cast<size_t>(n));
    path = target[0] == '/' ? target : directory_of(path) + "/" + target;
  }
  return std::nullopt;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::create(const std::string& target, int slot) {
  slot_ = slot;
  std::optional<std::string> resolved = resolve_links(target);
  if (!resolved) return false;
  target_ = *resolved;
  // "od/" and "" name no file in a folder.
  if (target_.empty() || target_.back() == '/') return false;
  struct stat st;
  bool exists = stat(target_.c_str(), &st) == 0;
  // A FIFO, a device or a socket is no place for a document.
  if (exists && !S_ISREG(st.st_mode)) return false;
  // A dot-name without the .dvi ending: a leftover after a crash can never
  // be taken for a document.
  std::string pattern = directory_of(target_) + "/.graftdoc-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  {
    // A signal removes the file from the moment it exists.
    SignalsHeld held;
    int fd = mkostemp(buf.data(), O_CLOEXEC);
    if (fd < 0) return false;
    temp_.assign(buf.data());
    fd_ = fd;
    set_file_to_remove_on_signal(slot_, temp_);
  }
  // The new document gets the old one's permissions, or those a new file gets.
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd_, mode);
  return true;
}

bool OutputFile::commit() {
  {
    SignalsHeld held;
    if (rename(temp_.c_str(), target_.c_str()) != 0) return false;
    committed_ = true;
    set_file_to_remove_on_signal(slot_, "");
  }
  // The rename itself must survive a crash too.
  int dir = ::open(directory_of(target_).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir >= 0) {
    fsync(dir);
    ::close(dir);
  }
  return true;
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  SignalsHeld held;
  if (!committed_ && !temp_.empty()) {
    unlink(temp_.c_str());
    set_file_to_remove_on_signal(slot_, "");
  }
  temp_.clear();
}

}  // namespace graftdoc
