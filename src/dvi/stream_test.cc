#include "dvi/stream.h"

#include <fcntl.h>
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>

#include "dvi/error.h"
#include "dvi/messages.h"

namespace graftdoc {
namespace {

void open_bytes(InStream& s, std::vector<uint8_t> b) { s.open_bytes(std::move(b), "doc.dvi"); }

TEST(Readers, DecodeBigEndianValues) {
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t (*read)(InStream&);
    int32_t expected;
  };
  auto s32 = [](InStream& s) { return read_s32(s); };
  auto u24 = [](InStream& s) { return read_u24(s); };
  auto u16 = [](InStream& s) { return int32_t{read_u16(s)}; };
  auto s16 = [](InStream& s) { return int32_t{read_s16(s)}; };
  auto s8 = [](InStream& s) { return int32_t{read_s8(s)}; };
  // clang-format off
  const Case cases[] = {
      {{0xff, 0xff, 0xff, 0xff}, s32, -1},
      {{0x80, 0x00, 0x00, 0x00}, s32, INT32_MIN},
      {{0x00, 0x00, 0x01, 0x00}, s32, 256},
      {{0x7f, 0xff, 0xff, 0xff}, s32, INT32_MAX},
      {{0xff, 0xff, 0xff}, u24, 16777215},
      {{0x12, 0x34}, u16, 4660},
      {{0xff, 0xfe}, s16, -2},
      {{0x80}, s8, -128},
      {{0x7f}, s8, 127},
  };
  // clang-format on
  for (const Case& c : cases) {
    InStream s;
    open_bytes(s, c.bytes);
    EXPECT_EQ(c.expected, c.read(s));
    EXPECT_EQ(-1, read_u8_or_end(s)) << "reads exactly its bytes";
  }
}

TEST(Writers, EncodeLowBitsBigEndian) {
  OutStream out;
  out.open_memory("out.dvi");
  put_u24(16777221, out);
  put_s32(-2, out);
  put_u8(-1, out);
  put_u16(0x1234, out);
  out.flush();
  std::vector<uint8_t> expected{0, 0, 5, 0xff, 0xff, 0xff, 0xfe, 0xff, 0x12, 0x34};
  EXPECT_EQ(expected, out.memory());
}

TEST(Readers, EndOfDocumentEndsTheRunAtTheRead) {
  InStream s;
  open_bytes(s, {1, 2, 3});
  EXPECT_EQ(1, read_u8(s));
  try {
    read_s32(s);
    FAIL() << "read past the end";
  } catch (const RunError& e) {
    EXPECT_EQ(msg::kUnexpectedEnd, e.message());
    EXPECT_EQ("\a\b\n! unexpected end of file doc.dvi\n", e.console_text());
  }
}

TEST(Readers, OutsideTheFileMovesAreSilentAndReadsFindTheEnd) {
  InStream s;
  open_bytes(s, {9, 8, 7});
  s.seek(-5);
  EXPECT_EQ(-1, read_u8_or_end(s));
  s.seek(100);
  EXPECT_EQ(-1, read_u8_or_end(s));
  EXPECT_EQ(-1, read_u8_or_end(s)) << "and on every later call";
  s.seek(1);
  EXPECT_EQ(8, read_u8(s));
  skip_bytes(-1, s);
  EXPECT_EQ(8, read_u8(s));
}

TEST(OutStream, FailingWriteEndsTheRunWithOutOfSpace) {
  OutStream out;
  out.open_memory("paper.dvx", 100);
  for (int i = 0; i < 100; ++i) put_u8(i, out);
  out.flush();
  try {
    for (int i = 0; i < 200; ++i) put_u8(i, out);
    out.flush();
    FAIL() << "the write past the limit must fail";
  } catch (const RunError& e) {
    EXPECT_EQ("\a\b\n! File error - out of space paper.dvx\n", e.console_text());
  }
  EXPECT_EQ(100u, out.memory().size());
}

std::vector<uint8_t> numbered_bytes(size_t n, int salt = 0) {
  std::vector<uint8_t> data(n);
  for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 256 + salt);
  return data;
}
void write_bytes(const std::string& path, const std::vector<uint8_t>& data) {
  std::ofstream f(path, std::ios::binary);
  f.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

// Every way of buffering a file reads the same bytes: a buffer smaller
// than the file, one that holds the file whole (from the start, or from a
// read in the middle on), and one larger than the file anyway.
// The preamble's id is set once the output's dialect is known: in the
// buffer, in memory or in the file, wherever the byte has gone by then.
TEST(OutStream, PatchSetsAByteWrittenAlready) {
  for (size_t flushed_after : {size_t{2}, size_t{100}}) {
    OutStream mem;
    mem.open_memory("out.dvi", -1, 8);
    for (size_t i = 0; i < flushed_after; ++i) mem.put(static_cast<uint8_t>(i));
    mem.patch(1, 7);
    mem.patch(flushed_after, 9);  // not written yet: nothing
    mem.flush();
    std::vector<uint8_t> expected;
    for (size_t i = 0; i < flushed_after; ++i) expected.push_back(static_cast<uint8_t>(i));
    expected[1] = 7;
    EXPECT_EQ(expected, mem.memory()) << flushed_after;
  }
  std::string path = ::testing::TempDir() + "patch_test.bin";
  for (size_t written : {size_t{3}, size_t{5000}}) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    OutStream out;
    out.open_fd(fd, "out.dvi", 1024);
    for (size_t i = 0; i < written; ++i) out.put(2);
    out.patch(1, 7);
    out.close();
    std::ifstream f(path, std::ios::binary);
    std::vector<uint8_t> got((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
    ASSERT_EQ(written, got.size());
    EXPECT_EQ(7, got[1]) << written;
    EXPECT_EQ(2, got[0]);
    EXPECT_EQ(2, got.back());
  }
  std::remove(path.c_str());
}

TEST(InStream, FileReadsAcrossBuffersAndSeeks) {
  struct Case {
    size_t buffer;
    int64_t hold_whole_at;  // -1: never
  };
  const Case cases[] = {{4096, -1}, {4096, 0}, {4096, 30001}, {65536, -1}};
  std::string path = ::testing::TempDir() + "stream_test.bin";
  const std::vector<uint8_t> data = numbered_bytes(50000);
  write_bytes(path, data);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "buffer " << c.buffer << ", held whole at " << c.hold_whole_at);
    InStream s;
    ASSERT_TRUE(s.open_file(path, "x.dvi", c.buffer));
    EXPECT_EQ(50000, s.size());
    for (size_t i = 0; i < data.size(); ++i) {
      if (static_cast<int64_t>(i) == c.hold_whole_at) s.hold_whole();
      ASSERT_EQ(data[i], read_u8(s)) << i;
    }
    EXPECT_EQ(-1, read_u8_or_end(s));
    for (int64_t pos : {49999, 0, 30000, 4095, 4096, 12345, 12344}) {
      s.seek(pos);
      ASSERT_EQ(data[static_cast<size_t>(pos)], read_u8(s)) << pos;
      ASSERT_EQ(pos + 1, s.tell());
    }
    // A walk back through the file in steps of a short page, as along a
    // page chain: every step reads what a forward read would.
    for (int64_t pos = 49990; pos >= 0; pos -= 213) {
      s.seek_walking_back(pos);
      for (int64_t i = pos; i < std::min<int64_t>(pos + 45, 50000); ++i)
        ASSERT_EQ(data[static_cast<size_t>(i)], read_u8(s)) << pos << " " << i;
    }
    for (int64_t pos : {49999, 0, 30000, 1023, 4096}) {
      s.seek_walking_back(pos);
      ASSERT_EQ(data[static_cast<size_t>(pos)], read_u8(s)) << pos;
      ASSERT_EQ(pos + 1, s.tell());
    }
    for (int64_t pos : {-1, 50000, 70000}) {
      s.seek_walking_back(pos);
      EXPECT_EQ(-1, read_u8_or_end(s)) << pos;
      s.seek(pos);
      EXPECT_EQ(-1, read_u8_or_end(s)) << pos;
    }
    OutStream out;
    out.open_memory("o.dvi");
    s.seek(1000);
    copy_bytes(s, out, 40000);
    out.flush();
    EXPECT_EQ(std::vector<uint8_t>(data.begin() + 1000, data.begin() + 41000), out.memory());
  }
  std::remove(path.c_str());
}

// A file held whole is read once, at the next read, and then never again:
// bytes written to it later are not seen. Before, and without the hold,
// every read after a seek far away reads the file.
TEST(InStream, FileHeldWholeIsReadOnce) {
  struct Case {
    int seeks_before_hold;  // -1: never held
    bool sees_old_bytes;
  };
  const Case cases[] = {{0, true}, {3, true}, {-1, false}};
  std::string path = ::testing::TempDir() + "stream_whole_test.bin";
  const std::vector<uint8_t> before = numbered_bytes(50000), after = numbered_bytes(50000, 1);
  const int64_t far_apart[] = {49000, 100, 30000, 10000};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.seeks_before_hold << " seeks before the hold");
    write_bytes(path, before);
    InStream s;
    ASSERT_TRUE(s.open_file(path, "x.dvi", 4096));
    for (int i = 0; i < 4; ++i) {
      if (i == c.seeks_before_hold) s.hold_whole();
      s.seek(far_apart[i]);
      ASSERT_EQ(before[static_cast<size_t>(far_apart[i])], read_u8(s));
    }
    write_bytes(path, after);
    const std::vector<uint8_t>& seen = c.sees_old_bytes ? before : after;
    for (int64_t pos : {0, 20000, 49999, 100}) {
      s.seek(pos);
      EXPECT_EQ(seen[static_cast<size_t>(pos)], read_u8(s)) << "at " << pos;
    }
  }
  std::remove(path.c_str());
}

// A reader beside the stream reads at any offset, and the stream takes the
// bytes it read as its buffer: reads inside them cost no read of the file,
// and a buffer that does not hold the position is given back untaken.
TEST(InStream, ReadsAtAnOffsetAndTakesABufferReadAhead) {
  const std::vector<uint8_t> bytes = numbered_bytes(20000);
  std::string path = ::testing::TempDir() + "stream_read_at_test.bin";
  write_bytes(path, bytes);
  for (bool file : {true, false}) {
    SCOPED_TRACE(file ? "a file" : "bytes in memory");
    InStream s;
    if (file)
      ASSERT_TRUE(s.open_file(path, "x.dvi", 4096));
    else
      open_bytes(s, bytes);
    s.seek(500);
    struct Case {
      int64_t pos;
      size_t n, got;
    };
    for (const Case& c : {Case{0, 100, 100}, Case{19950, 100, 50}, Case{20000, 10, 0}, Case{-5, 10, 0}}) {
      std::vector<uint8_t> to(c.n, 0xee);
      ASSERT_EQ(c.got, s.read_at(c.pos, to.data(), c.n)) << c.pos;
      for (size_t i = 0; i < c.got; ++i) ASSERT_EQ(bytes[static_cast<size_t>(c.pos) + i], to[i]) << c.pos + i;
    }
    EXPECT_EQ(500, s.tell()) << "read_at does not move the stream";

    RawBuffer ahead;
    ahead.reset(6000);
    ASSERT_EQ(6000u, s.read_at(400, ahead.data(), 6000));
    const uint8_t* const ahead_data = ahead.data();
    RawBuffer back = s.swap_buffer(std::move(ahead), 400, 6000);
    const int64_t reads = s.reads();
    for (int64_t pos = 500; pos < 6400; pos += 700) {
      s.seek(pos);
      ASSERT_EQ(bytes[static_cast<size_t>(pos)], read_u8(s)) << pos;
    }
    EXPECT_EQ(reads, s.reads()) << "read from the buffer taken";
    if (file)
      EXPECT_NE(ahead_data, back.data()) << "the stream's own buffer comes back";
    else
      EXPECT_EQ(ahead_data, back.data()) << "a document in memory takes none";
    // One that does not hold the position comes back as it came.
    RawBuffer elsewhere;
    elsewhere.reset(100);
    s.read_at(10000, elsewhere.data(), 100);
    const uint8_t* const elsewhere_data = elsewhere.data();
    EXPECT_EQ(elsewhere_data, s.swap_buffer(std::move(elsewhere), 10000, 100).data());
    s.seek(15000);
    EXPECT_EQ(bytes[15000], read_u8(s));
  }
  std::remove(path.c_str());
}

TEST(InStream, DirectoryIsNotAnOpenableDocument) {
  InStream s;
  EXPECT_FALSE(s.open_file(::testing::TempDir(), "dir", 4096));
  EXPECT_FALSE(s.open_file("/nonexistent/file.dvi", "f", 4096));
}

}  // namespace
}  // namespace graftdoc
