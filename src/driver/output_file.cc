#include "driver/output_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <vector>

namespace graftdoc {

namespace {

// Where a link leads, so that the rename replaces the file and keeps the link.
std::string resolve_links(const std::string& path) {
  struct stat st;
  if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
  char* real = realpath(path.c_str(), nullptr);
  if (!real) return path;  // a dangling link: replaced by the file itself
  std::string resolved(real);
  std::free(real);
  return resolved;
}

std::string directory_of(const std::string& path) {
  size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::create(const std::string& target) {
  target_ = resolve_links(target);
  struct stat st;
  bool exists = stat(target_.c_str(), &st) == 0;
  if (exists && !S_ISREG(st.st_mode)) return false;
  // A dot-name without the .dvi ending: a leftover after a crash can never
  // be taken for a document.
  std::string pattern = directory_of(target_) + "/.graftdoc-XXXXXX";
  std::vector<char> buf(pattern.begin(), pattern.end());
  buf.push_back('\0');
  int fd = mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) return false;
  temp_.assign(buf.data());
  fd_ = fd;
  // The new document gets the old one's permissions, or those a new file gets.
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fchmod(fd, mode);
  return true;
}

bool OutputFile::commit() {
  if (rename(temp_.c_str(), target_.c_str()) != 0) return false;
  committed_ = true;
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
  if (!committed_ && !temp_.empty()) unlink(temp_.c_str());
  temp_.clear();
}

}  // namespace graftdoc
