// Byte streams for DVI files. The per-byte paths are inline and touch only
// the buffer; system calls happen once per buffer. An input reads a file or
// bytes in memory; an output writes a file descriptor or memory (which can
// be told to fail at byte N, as a full disk does).
#pragma once

#include <sys/stat.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace graftdoc {

// A byte buffer that is not zero-filled when it is made: a megabyte of
// zeros costs more than a small document's whole run.
class RawBuffer {
 public:
  RawBuffer() = default;
  RawBuffer(RawBuffer&& other) noexcept : data_(std::move(other.data_)), size_(std::exchange(other.size_, 0)) {}
  RawBuffer& operator=(RawBuffer&& other) noexcept {
    data_ = std::move(other.data_);
    size_ = std::exchange(other.size_, 0);
    return *this;
  }
  void reset(size_t n) {
    if (n != size_) data_.reset(n ? new uint8_t[n] : nullptr);
    size_ = n;
  }
  // The same, keeping the bytes it has when there is no memory for n.
  bool try_reset(size_t n) {
    uint8_t* fresh = new (std::nothrow) uint8_t[n];
    if (!fresh) return false;
    data_.reset(fresh);
    size_ = n;
    return true;
  }
  void release() { reset(0); }
  uint8_t* data() { return data_.get(); }
  const uint8_t* data() const { return data_.get(); }
  size_t size() const { return size_; }

 private:
  std::unique_ptr<uint8_t[]> data_;
  size_t size_ = 0;
};

class InStream {
 public:
  InStream() = default;
  ~InStream();
  InStream(const InStream&) = delete;
  InStream& operator=(const InStream&) = delete;

  // Opens a regular file for reading; false when it cannot be opened or is
  // not a regular file (a directory, say). `name` is what messages call it.
  // One that the buffer holds anyway is read whole.
  bool open_file(const std::string& path, const std::string& name, size_t buffer_size);
  // From the next read on, the file is held whole: read once, in one
  // read, so that moving about in it costs no more reads. A file too large
  // for the memory there is stays read in blocks.
  void hold_whole();
  // The bytes its buffer takes: the whole file, once held.
  size_t buffer_bytes() const { return buffer_.size(); }
  void open_bytes(std::vector<uint8_t> bytes, const std::string& name);
  void close();
  const std::string& name() const { return name_; }
  int64_t size() const { return size_; }
  // The reads made of the file so far, for tests of how it is read.
  int64_t reads() const { return reads_; }
  // The file's status when it was opened: whoever must know whether it
  // changed since (the driver) asks no second time.
  const struct stat& status_at_open() const { return status_; }
  // Reads up to n bytes at pos into `to` without moving the stream, as
  // many as the document has there (0 outside it). Safe beside the
  // stream's own reads on another thread: it touches no buffer.
  size_t read_at(int64_t pos, uint8_t* to, size_t n) const;

  // The next byte, or -1 at the end of the file (and at any position outside it).
  int get() { return next_ < limit_ ? *next_++ : refill(); }
  int64_t tell() const { return base_ + (next_ - window_); }
  // Moves anywhere, silently; a read outside the file then finds the end.
  // After a move outside the buffer only a short block is read: what
  // follows a page is read once it is needed.
  void seek(int64_t pos);
  // The same, for a walk that goes on towards the start of the file (the
  // page chain): the buffer is filled with the bytes before pos as well, so
  // that the next hundreds of steps back need no read.
  void seek_walking_back(int64_t pos);
  // The same for the start of a walk back that is most likely short (a
  // trailer): only a short block, ending just after pos, is read.
  void seek_back_briefly(int64_t pos);
  void skip(int64_t n) { seek(tell() + n); }
  // Asks the processor for the buffered bytes from pos on, up to n of
  // them, all at once: a paste reads a page at a random place in a large
  // file, and its cache lines then come in together instead of one by one.
  void prefetch(int64_t pos, size_t n) const {
    const int64_t from = pos - base_;
    const int64_t to = std::min<int64_t>(from + static_cast<int64_t>(n), limit_ - window_);
    for (int64_t at = from; at >= 0 && at < to; at += 64) __builtin_prefetch(window_ + at);
  }

  // Takes as its buffer one that holds the file's bytes at offsets
  // base .. base + n already (read elsewhere, by read_at), and gives back
  // the one it had: bytes read ahead need no second read. A buffer that
  // does not hold the position, or a document in memory, takes nothing and
  // is given back as it came.
  RawBuffer swap_buffer(RawBuffer&& filled, int64_t base, size_t n);

  // Buffered bytes at the current position, for block copies.
  size_t available() const { return static_cast<size_t>(limit_ - next_); }
  const uint8_t* data() const { return next_; }
  void advance(size_t n) { next_ += n; }
  // Loads more bytes at the current position; false at the end of the file.
  bool fill() {
    if (available() > 0) return true;
    if (refill() < 0) return false;
    --next_;
    return true;
  }

 private:
  int refill();  // returns the next byte and consumes it, or -1

  bool open_ = false;
  bool memory_ = false;
  enum class Fill : uint8_t { kWhole, kShort, kBackwards, kShortBackwards };
  Fill next_fill_ = Fill::kWhole;  // how refill() places the next read
  void move_to(int64_t pos, Fill fill);
  int fd_ = -1;
  struct stat status_ {};
  std::string name_;
  std::vector<uint8_t> bytes_;  // a document in memory
  RawBuffer buffer_;            // the window onto a file
  uint8_t* store() { return memory_ ? bytes_.data() : buffer_.data(); }
  const uint8_t* window_ = nullptr;  // first byte of the buffered window
  const uint8_t* next_ = nullptr;
  const uint8_t* limit_ = nullptr;
  int64_t base_ = 0;  // file offset of window_
  int64_t size_ = 0;
  int64_t reads_ = 0;
};

class OutStream {
 public:
  OutStream() = default;
  ~OutStream();
  OutStream(const OutStream&) = delete;
  OutStream& operator=(const OutStream&) = delete;

  // `name` is the file that write errors name (output_name).
  void open_fd(int fd, const std::string& name, size_t buffer_size);
  // Collects the bytes in memory; with fail_at >= 0 every write past that
  // many bytes fails, as on a full disk. The buffer is small by default, so
  // that tests meet its boundaries.
  void open_memory(const std::string& name, int64_t fail_at = -1, size_t buffer_size = 64);
  // Counts the bytes and keeps none: for outputs too large to hold.
  void open_counter(const std::string& name, size_t buffer_size);
  const std::string& name() const { return name_; }

  void put(uint8_t b) {
    if (next_ == limit_) flush();
    *next_++ = b;
  }
  void write(const uint8_t* p, size_t n);
  int64_t tell() const { return flushed_ + (next_ - buffer_.data()); }
  // Room left in the buffer and a pointer to it, for block copies.
  size_t room() const { return static_cast<size_t>(limit_ - next_); }
  uint8_t* cursor() { return next_; }
  void commit(size_t n) { next_ += n; }

  // Writes out the buffer; a failure ends the run ("out of space").
  void flush();
  // Sets the byte at `offset`, written already (the preamble's id, once the
  // output's dialect is known).
  void patch(int64_t offset, uint8_t byte);
  // Flushes, syncs to disk and closes a file; a failure ends the run.
  void close();
  const std::vector<uint8_t>& memory() const { return memory_bytes_; }

 private:
  void start(const std::string& name, size_t buffer_size);
  void emit(const uint8_t* p, size_t n);  // writes n bytes out, as a flush does
  void start_writeback();
  static constexpr int64_t kWritebackStep = 8 << 20;
  [[noreturn]] void fail();

  bool memory_ = false;
  bool keep_ = true;
  int fd_ = -1;
  int64_t fail_at_ = -1;
  std::string name_;
  RawBuffer buffer_;
  std::vector<uint8_t> memory_bytes_;
  uint8_t* next_ = nullptr;
  uint8_t* limit_ = nullptr;
  int64_t flushed_ = 0;
  int64_t written_back_ = 0;  // bytes whose writeback has been started
};

// Readers, big-endian. The end of the document inside any of them ends the
// run with "unexpected end of file" and the document's name.
[[noreturn]] void unexpected_end(const InStream& s);

inline int read_u8(InStream& s) {
  int c = s.get();
  if (c < 0) unexpected_end(s);
  return c;
}
// For the readers that stop quietly at the end (the trailer, a postamble's
// font list): -1 there, no message.
inline int read_u8_or_end(InStream& s) { return s.get(); }
inline int read_s8(InStream& s) {
  int b = read_u8(s);
  return b >= 128 ? b - 256 : b;
}
inline int read_u16(InStream& s) {
  int hi = read_u8(s);
  return hi * 256 + read_u8(s);
}
inline int read_s16(InStream& s) {
  int hi = read_s8(s);
  return hi * 256 + read_u8(s);
}
inline int32_t read_u24(InStream& s) {
  int32_t hi = read_u16(s);
  return hi * 256 + read_u8(s);
}
inline int32_t read_s32(InStream& s) {
  uint32_t hi = static_cast<uint32_t>(read_s16(s));
  uint32_t lo = static_cast<uint32_t>(read_u16(s));
  return static_cast<int32_t>((hi << 16) | lo);
}
// A parameter of 1 to 4 bytes: unsigned, except that 4 bytes are signed.
inline int32_t read_param(InStream& s, int width) {
  switch (width) {
    case 1: return read_u8(s);
    case 2: return read_u16(s);
    case 3: return read_u24(s);
    default: return read_s32(s);
  }
}
// A movement or register value of 1 to 4 bytes: always signed.
inline int32_t read_signed_param(InStream& s, int width) {
  uint32_t v = static_cast<uint32_t>(read_param(s, width));
  int shift = 32 - 8 * width;
  return static_cast<int32_t>(v << shift) >> shift;
}
inline void skip_bytes(int32_t n, InStream& s) { s.skip(n); }

// Writers: value first, stream last; each byte through put_u8.
inline void put_u8(int32_t v, OutStream& s) { s.put(static_cast<uint8_t>(v & 0xff)); }
inline void put_u16(int32_t v, OutStream& s) {
  put_u8(v >> 8, s);
  put_u8(v, s);
}
inline void put_u24(int32_t v, OutStream& s) {
  put_u8(v >> 16, s);
  put_u8(v >> 8, s);
  put_u8(v, s);
}
inline void put_s32(int32_t v, OutStream& s) {
  uint32_t u = static_cast<uint32_t>(v);
  put_u8(static_cast<int32_t>(u >> 24), s);
  put_u8(static_cast<int32_t>(u >> 16), s);
  put_u8(static_cast<int32_t>(u >> 8), s);
  put_u8(static_cast<int32_t>(u), s);
}
// The low `width` bytes of v (1 to 4), most significant first.
inline void put_param(int32_t v, int width, OutStream& s) {
  uint32_t u = static_cast<uint32_t>(v);
  for (int shift = 8 * (width - 1); shift >= 0; shift -= 8) put_u8(static_cast<int32_t>((u >> shift) & 0xff), s);
}

// Reads n bytes into `to`, in one block where the buffer holds them.
inline void read_bytes(InStream& in, uint8_t* to, size_t n) {
  if (in.available() >= n) {
    std::memcpy(to, in.data(), n);
    in.advance(n);
    return;
  }
  for (size_t i = 0; i < n; ++i) to[i] = static_cast<uint8_t>(read_u8(in));
}
// n bytes as a string (font names, a special's text). n comes from the
// file: the string grows only with the bytes that are there, so that a
// damaged length ends at the end of the file, not in a huge allocation.
inline std::string read_chars(InStream& in, int64_t n) {
  std::string s;
  size_t left = n > 0 ? static_cast<size_t>(n) : 0;
  s.reserve(std::min<size_t>(left, static_cast<size_t>(std::max<int64_t>(in.size() - in.tell(), 0))));
  while (left > 0) {
    if (in.available() == 0) {
      s.push_back(static_cast<char>(read_u8(in)));  // refills, or ends the run at the end
      --left;
      continue;
    }
    size_t take = std::min(left, in.available());
    s.append(reinterpret_cast<const char*>(in.data()), take);
    in.advance(take);
    left -= take;
  }
  return s;
}
// The signed 32-bit big-endian value at p.
inline int32_t decode_s32(const uint8_t* p) {
  return static_cast<int32_t>((uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]);
}

// Copies n bytes from in to out unchanged, in blocks.
void copy_bytes(InStream& in, OutStream& out, int64_t n);

}  // namespace graftdoc
