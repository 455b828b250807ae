#include "driver/output_file.h"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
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

std::string last_part(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

FileId id_of(const struct stat& st) { return {st.st_dev, st.st_ino}; }

// Six letters or digits, as mkstemp puts in its names.
std::string random_letters() {
  static const char kLetters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static uint64_t calls = 0;
  uint64_t bits = 0;
  if (getrandom(&bits, sizeof bits, GRND_NONBLOCK) != static_cast<ssize_t>(sizeof bits)) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    bits = static_cast<uint64_t>(now.tv_nsec) ^ (static_cast<uint64_t>(now.tv_sec) << 30) ^
           (static_cast<uint64_t>(getpid()) << 12);
  }
  bits += 0x9e3779b97f4a7c15ull * ++calls;
  std::string s;
  for (int i = 0; i < 6; ++i, bits /= 62) s += kLetters[bits % 62];
  return s;
}

// An unnamed file, linked into the folder only when complete, where the file
// system makes one and it can be named later through /proc where linkat
// refuses AT_EMPTY_PATH (without CAP_DAC_READ_SEARCH, before Linux 6.10).
// The tests force the named temporary file of other file systems, and the
// way through /proc.
int open_unnamed(int folder_fd) {
  if (std::getenv("GRAFTDOC_TEST_NAMED_TEMPORARY")) return -1;
  int fd = openat(folder_fd, ".", O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd < 0) return -1;
  struct stat own, through_proc;
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  if (fstat(fd, &own) != 0 || stat(proc.c_str(), &through_proc) != 0 || id_of(own) != id_of(through_proc)) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// Gives the unnamed file `fd` the name `name` in the folder; fails with
// EEXIST where that name stands.
int link_unnamed(int fd, int folder_fd, const std::string& name) {
  if (!std::getenv("GRAFTDOC_TEST_LINK_THROUGH_PROC")) {
    if (linkat(fd, "", folder_fd, name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM && errno != EINVAL) return -1;
  }
  std::string proc = "/proc/self/fd/" + std::to_string(fd);
  return linkat(AT_FDCWD, proc.c_str(), folder_fd, name.c_str(), AT_SYMLINK_FOLLOW);
}

}  // namespace

OutputFile::~OutputFile() { discard(); }

bool OutputFile::create(const std::string& target, int slot) {
  slot_ = slot;
  std::optional<std::string> resolved = resolve_links(target);
  if (!resolved) return false;
  folder_path_ = directory_of(*resolved);
  base_ = last_part(*resolved);
  // "od/" and "" name no file in a folder.
  if (base_.empty()) return false;
  // Readable for the fsync after the rename; a folder that is only
  // searchable is held all the same.
  folder_fd_ = ::open(folder_path_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder_fd_ < 0) folder_fd_ = ::open(folder_path_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  struct stat st;
  if (folder_fd_ < 0 || fstat(folder_fd_, &st) != 0) return false;
  folder_id_ = id_of(st);
  bool exists = fstatat(folder_fd_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  // A FIFO, a device or a socket is no place for a document.
  if (exists && !S_ISREG(st.st_mode)) return false;
  if (exists) target_at_start_ = id_of(st);
  mode_t mode;
  if (exists) {
    mode = st.st_mode & 07777;
  } else {
    // What a new file gets.
    mode_t mask = umask(0);
    umask(mask);
    mode = 0666 & ~mask;
  }
  fd_ = open_unnamed(folder_fd_);
  if (fd_ >= 0) {
    // Nothing stands in the folder until the commit: a run that ends in
    // any way before it leaves nothing to remove.
    unnamed_ = true;
  } else {
    // A signal removes the file from the moment it exists.
    SignalsHeld held;
    // A dot-name without the .dvi ending: a leftover after a crash can
    // never be taken for a document.
    for (int attempt = 0; attempt < 100 && fd_ < 0; ++attempt) {
      std::string name = ".graftdoc-" + random_letters();
      fd_ = openat(folder_fd_, name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd_ >= 0)
        temp_ = name;
      else if (errno != EEXIST)
        return false;
    }
    if (fd_ < 0) return false;
    set_file_to_remove_on_signal(slot_, folder_fd_, temp_);
  }
  spare_fd_ = fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  // The new document gets the old one's permissions, or those a new file gets.
  fchmod(fd_, mode);
  return true;
}

bool OutputFile::target_unchanged() const {
  struct stat st;
  if (fstatat(folder_fd_, base_.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) return !target_at_start_ && errno == ENOENT;
  return target_at_start_ && *target_at_start_ == id_of(st);
}

bool OutputFile::same_target(const OutputFile& other) const {
  if (target_at_start_ && other.target_at_start_) return *target_at_start_ == *other.target_at_start_;
  return folder_id_ == other.folder_id_ && base_ == other.base_;
}

OutputFile::Commit OutputFile::link_in() {
  SignalsHeld held;
  if (!target_at_start_) {
    // Linked straight to the target, which nothing may have taken since.
    if (link_unnamed(spare_fd_, folder_fd_, base_) == 0) return Commit::kDone;
    return errno == EEXIST ? Commit::kTargetChanged : Commit::kCannotRename;
  }
  // A name of its own first, renamed onto the target at once: the old file
  // stays whole until then, and a signal meets the name only with the
  // four signals held, which removes it if the rename fails.
  for (int attempt = 0; attempt < 100 && temp_.empty(); ++attempt) {
    std::string name = ".graftdoc-" + random_letters();
    if (link_unnamed(spare_fd_, folder_fd_, name) == 0)
      temp_ = name;
    else if (errno != EEXIST)
      return Commit::kCannotRename;
  }
  if (temp_.empty()) return Commit::kCannotRename;
  set_file_to_remove_on_signal(slot_, folder_fd_, temp_);
  if (renameat(folder_fd_, temp_.c_str(), folder_fd_, base_.c_str()) != 0) {
    // One that cannot be removed (a folder made read-only in between) is
    // emptied when discarded.
    if (unlinkat(folder_fd_, temp_.c_str(), 0) == 0) {
      temp_.clear();
      set_file_to_remove_on_signal(slot_, -1, "");
    }
    return Commit::kCannotRename;
  }
  temp_.clear();
  set_file_to_remove_on_signal(slot_, -1, "");
  return Commit::kDone;
}

OutputFile::Commit OutputFile::commit() {
  // The folder held must still be the one its path names: renamed in a
  // folder moved elsewhere, the output would not be where it was asked for.
  struct stat st;
  if (stat(folder_path_.c_str(), &st) != 0 || id_of(st) != folder_id_) return Commit::kCannotRename;
  if (!target_unchanged()) return Commit::kTargetChanged;
  if (unnamed_) {
    Commit done = link_in();
    if (done != Commit::kDone) return done;
    committed_ = true;
  } else {
    SignalsHeld held;
    int done = -1;
    if (!target_at_start_) {
      // Nothing may appear at the target between the look and the rename
      // either; a file system without the flag gets the plain rename.
      done = renameat2(folder_fd_, temp_.c_str(), folder_fd_, base_.c_str(), RENAME_NOREPLACE);
      if (done != 0 && errno == EEXIST) return Commit::kTargetChanged;
      if (done != 0 && errno != EINVAL && errno != ENOSYS) return Commit::kCannotRename;
    }
    if (done != 0 && renameat(folder_fd_, temp_.c_str(), folder_fd_, base_.c_str()) != 0) return Commit::kCannotRename;
    committed_ = true;
    set_file_to_remove_on_signal(slot_, -1, "");
  }
  // The rename itself must survive a crash too.
  if (fsync(folder_fd_) != 0 && errno == EBADF) {
    int dir = openat(folder_fd_, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
      fsync(dir);
      ::close(dir);
    }
  }
  return Commit::kDone;
}

void OutputFile::discard() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  {
    SignalsHeld held;
    if (!committed_ && !temp_.empty()) {
      // A folder made read-only keeps the file: it is emptied at least.
      if (unlinkat(folder_fd_, temp_.c_str(), 0) != 0 && spare_fd_ >= 0) {
        int emptied = ftruncate(spare_fd_, 0);
        (void)emptied;  // nothing more can be done
      }
      set_file_to_remove_on_signal(slot_, -1, "");
    }
  }
  temp_.clear();
  if (spare_fd_ >= 0) ::close(spare_fd_);
  spare_fd_ = -1;
  if (folder_fd_ >= 0) ::close(folder_fd_);
  folder_fd_ = -1;
}

}  // namespace graftdoc
