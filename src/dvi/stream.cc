#include "dvi/stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "dvi/error.h"
#include "dvi/messages.h"

namespace graftdoc {

namespace {
// What is read after a seek: source pages are short, and a paste reads one.
constexpr size_t kSeekReadSize = 1024;
}  // namespace

InStream::~InStream() { close(); }

bool InStream::open_file(const std::string& path, const std::string& name, size_t buffer_size) {
  close();
  // Non-blocking, so that a FIFO named as a document is refused at once
  // instead of hanging the run; regular files read as ever.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) return false;
  struct stat st;
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return false;
  }
  fd_ = fd;
  status_ = st;
  open_ = true;
  memory_ = false;
  name_ = name;
  size_ = st.st_size;
  // No larger than the file: a small document needs no megabyte.
  buffer_.reset(std::max<size_t>(std::min<size_t>(buffer_size, static_cast<size_t>(size_)), kSeekReadSize));
  window_ = next_ = limit_ = buffer_.data();
  base_ = 0;
  // The first read takes the preamble's id, and the run goes on at the
  // postamble: a short block (a file the buffer holds is read whole).
  next_fill_ = Fill::kShort;
  return true;
}

void InStream::open_bytes(std::vector<uint8_t> bytes, const std::string& name) {
  close();
  open_ = true;
  memory_ = true;
  name_ = name;
  bytes_ = std::move(bytes);
  size_ = static_cast<int64_t>(bytes_.size());
  window_ = next_ = bytes_.data();
  limit_ = window_ + bytes_.size();
  base_ = 0;
}

void InStream::close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  open_ = false;
  bytes_.clear();
  bytes_.shrink_to_fit();
  buffer_.release();
  window_ = next_ = limit_ = nullptr;
  base_ = size_ = 0;
}

size_t InStream::read_at(int64_t pos, uint8_t* to, size_t n) const {
  if (pos < 0 || pos >= size_) return 0;
  n = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(n), size_ - pos));
  if (memory_) {
    std::memcpy(to, bytes_.data() + pos, n);
    return n;
  }
  size_t got = 0;
  while (got < n) {
    ssize_t r = ::pread(fd_, to + got, n - got, pos + static_cast<int64_t>(got));
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;  // cut short: the file ends here now
    got += static_cast<size_t>(r);
  }
  return got;
}

RawBuffer InStream::swap_buffer(RawBuffer&& filled, int64_t base, size_t n) {
  const int64_t pos = tell();
  if (memory_ || pos < base || pos > base + static_cast<int64_t>(n) || n > filled.size()) return std::move(filled);
  RawBuffer old = std::move(buffer_);
  buffer_ = std::move(filled);
  window_ = buffer_.data();
  base_ = base;
  limit_ = window_ + n;
  next_ = window_ + (pos - base);
  next_fill_ = Fill::kWhole;
  return old;
}

void InStream::hold_whole() {
  const auto file_size = static_cast<size_t>(size_);
  if (memory_ || fd_ < 0 || buffer_.size() >= file_size) return;
  int64_t pos = tell();
  if (!buffer_.try_reset(file_size)) return;
  // An empty window at the position: the next read reads the whole file.
  base_ = pos;
  window_ = next_ = limit_ = buffer_.data();
  next_fill_ = Fill::kWhole;
}

void InStream::seek(int64_t pos) { move_to(pos, Fill::kShort); }
void InStream::seek_walking_back(int64_t pos) { move_to(pos, Fill::kBackwards); }
void InStream::seek_back_briefly(int64_t pos) { move_to(pos, Fill::kShortBackwards); }

void InStream::move_to(int64_t pos, Fill fill) {
  if (memory_ && pos >= 0 && pos <= size_) {
    window_ = bytes_.data();
    limit_ = window_ + bytes_.size();
    next_ = window_ + pos;
    base_ = 0;
    return;
  }
  if (!memory_ && pos >= base_ && pos <= base_ + (limit_ - window_)) {
    next_ = window_ + (pos - base_);
    return;
  }
  // Outside the buffer (or the file): an empty window at pos.
  base_ = pos;
  window_ = next_ = limit_ = store();
  next_fill_ = fill;
}

int InStream::refill() {
  const int64_t pos = tell();
  base_ = pos;
  window_ = next_ = limit_ = store();
  if (memory_ || pos < 0 || pos >= size_) return -1;
  int64_t start = pos;
  size_t want = buffer_.size();
  const auto before = static_cast<int64_t>(want - kSeekReadSize);
  if (static_cast<int64_t>(want) >= size_)
    start = 0;  // the whole file, read once
  else if (next_fill_ == Fill::kShort)
    want = kSeekReadSize;
  else if (next_fill_ == Fill::kBackwards)
    start = std::max<int64_t>(0, pos - before);  // a short block from pos on, the rest before it
  else if (next_fill_ == Fill::kShortBackwards)
    start = std::max<int64_t>(0, pos - static_cast<int64_t>(kSeekReadSize - 1)), want = kSeekReadSize;
  next_fill_ = Fill::kWhole;
  ssize_t n;
  do {
    n = ::pread(fd_, buffer_.data(), want, start);
    ++reads_;
  } while (n < 0 && errno == EINTR);
  if (n <= pos - start) return -1;
  base_ = start;
  next_ = window_ + (pos - start);
  limit_ = window_ + n;
  return *next_++;
}

void unexpected_end(const InStream& s) { fatal_error(msg::kUnexpectedEnd, s.name()); }

OutStream::~OutStream() {
  if (fd_ >= 0) ::close(fd_);
}

void OutStream::start(const std::string& name, size_t buffer_size) {
  name_ = name;
  written_back_ = 0;
  buffer_.reset(buffer_size);
  next_ = buffer_.data();
  limit_ = next_ + buffer_.size();
  flushed_ = 0;
}

void OutStream::open_fd(int fd, const std::string& name, size_t buffer_size) {
  memory_ = false;
  fd_ = fd;
  start(name, buffer_size);
}

void OutStream::open_memory(const std::string& name, int64_t fail_at, size_t buffer_size) {
  memory_ = true;
  fd_ = -1;
  fail_at_ = fail_at;
  start(name, buffer_size);
  memory_bytes_.clear();
  keep_ = true;
}

void OutStream::open_counter(const std::string& name, size_t buffer_size) {
  open_memory(name, -1, buffer_size);
  keep_ = false;
}

void OutStream::write(const uint8_t* p, size_t n) {
  while (n > 0) {
    // A whole buffer's worth at the buffer's start goes out from where it
    // stands: the same writes at the same offsets, without the copy.
    if (next_ == buffer_.data() && n >= buffer_.size()) {
      emit(p, buffer_.size());
      p += buffer_.size();
      n -= buffer_.size();
      continue;
    }
    if (next_ == limit_) flush();
    size_t k = std::min(n, room());
    std::memcpy(next_, p, k);
    next_ += k;
    p += k;
    n -= k;
  }
}

void OutStream::fail() { fatal_error(msg::kOutOfSpace, name_); }

void OutStream::flush() {
  size_t n = static_cast<size_t>(next_ - buffer_.data());
  next_ = buffer_.data();
  emit(buffer_.data(), n);
}

void OutStream::emit(const uint8_t* p, size_t n) {
  if (memory_) {
    int64_t total = static_cast<int64_t>(memory_bytes_.size()) + static_cast<int64_t>(n);
    if (fail_at_ >= 0 && total > fail_at_) {
      memory_bytes_.insert(memory_bytes_.end(), p, p + (fail_at_ - memory_bytes_.size()));
      fail();
    }
    if (keep_) memory_bytes_.insert(memory_bytes_.end(), p, p + n);
  } else {
    for (size_t left = n; left > 0;) {
      ssize_t w = ::write(fd_, p, left);
      if (w < 0 && errno == EINTR) continue;
      if (w <= 0) fail();
      p += w;
      left -= static_cast<size_t>(w);
    }
  }
  flushed_ += static_cast<int64_t>(n);
  if (!memory_ && flushed_ - written_back_ >= kWritebackStep) start_writeback();
}

void OutStream::start_writeback() {
  // The kernel starts writing what is written so far, so that the final
  // fsync has little left to wait for. Its errors, if any, come from fsync.
#ifdef SYNC_FILE_RANGE_WRITE
  ::sync_file_range(fd_, written_back_, flushed_ - written_back_, SYNC_FILE_RANGE_WRITE);
#endif
  written_back_ = flushed_;
}

void OutStream::patch(int64_t offset, uint8_t byte) {
  if (offset < 0 || offset >= tell()) return;
  if (offset >= flushed_) {
    buffer_.data()[offset - flushed_] = byte;
  } else if (memory_) {
    if (keep_ && offset < static_cast<int64_t>(memory_bytes_.size())) memory_bytes_[static_cast<size_t>(offset)] = byte;
  } else {
    ssize_t w;
    do {
      w = ::pwrite(fd_, &byte, 1, offset);
    } while (w < 0 && errno == EINTR);
    if (w != 1) fail();
  }
}

void OutStream::close() {
  flush();
  if (fd_ >= 0) {
    int fd = fd_;
    fd_ = -1;
    // The file is renamed over the user's document next: it must be on disk first.
    bool ok = ::fsync(fd) == 0 || errno == EINVAL;
    ok = (::close(fd) == 0) && ok;
    if (!ok) fail();
  }
}

void copy_bytes(InStream& in, OutStream& out, int64_t n) {
  while (n > 0) {
    if (!in.fill()) unexpected_end(in);
    size_t k = static_cast<size_t>(std::min<int64_t>(n, static_cast<int64_t>(in.available())));
    out.write(in.data(), k);
    in.advance(k);
    n -= static_cast<int64_t>(k);
  }
}

}  // namespace graftdoc
