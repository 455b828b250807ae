#include "graft/scan_ahead.h"

#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>

#include "dvi/opcodes.h"
#include "dvi/stream.h"
#include "dvi/block_walk.h"
#include "graft/run.h"
#include "paste/special_text.h"

namespace graftdoc {

ScanAheadConfig scan_config_for_this_machine() {
  ScanAheadConfig config;
  if (const char* forced = std::getenv("GRAFTDOC_TEST_SCAN_CHUNK")) {
    config.chunk_size = std::max<size_t>(std::strtoul(forced, nullptr, 10), 16);
    config.min_document = 0;
    config.workers = 2;
    return config;
  }
  // hardware_concurrency() counts every core of the host, also under a
  // mask of two.
  cpu_set_t set;
  int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
  config.workers = std::clamp(cpus - 1, 0, 3);
  return config;
}

namespace {

uint32_t be32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}
uint32_t be(const uint8_t* p, int width) {
  uint32_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | p[i];
  return v;
}

// The whole length of a command the copy handles itself; -1 when it runs
// past the window, -2 for a special of negative length.
int64_t command_length(const uint8_t* p, int64_t room) {
  const OpInfo& op = op_info(*p);
  int64_t head = 1 + op.width;
  switch (op.cls) {
    case OpClass::kBop:
    case OpClass::kFnt:
      return head <= room ? head : -1;
    case OpClass::kFntDef: {
      int64_t fixed = head + 12 + 2;
      if (fixed > room) return -1;
      int64_t total = fixed + p[fixed - 2] + p[fixed - 1];
      return total <= room ? total : -1;
    }
    case OpClass::kXxx: {
      if (head > room) return -1;
      int64_t k = op.width == 4 ? static_cast<int32_t>(be32(p + 1)) : be(p + 1, op.width);
      if (k < 0) return -2;
      return head + k <= room ? head + k : -1;
    }
    default:
      return -1;
  }
}

}  // namespace

int64_t find_page_start(const ByteWindow& w, int64_t mark, bool& needs_more) {
  needs_more = false;
  int64_t from = std::max(mark, w.base + 1);
  for (int64_t q = from; q < w.base + w.size; ++q) {
    const uint8_t* p = w.data + (q - w.base);
    if (*p != kBop || p[-1] != kEop) continue;
    if (q + 45 > w.base + w.size) break;
    int32_t back = static_cast<int32_t>(be32(p + 41));
    if (back >= -1 && back < q) return q;
  }
  if (!w.reaches_end) needs_more = true;
  return -1;
}

ChunkScan scan_chunk(const ByteWindow& w, int64_t start, int64_t stop_mark, bool& needs_more) {
  needs_more = false;
  ChunkScan scan;
  scan.start = start;
  const uint8_t* const base = w.data - w.base;  // base[offset] is the byte at offset
  const int64_t limit = w.base + w.size;
  SpanSummary span;
  int64_t span_from = start;
  int64_t depth = 0;
  auto event_at = [&](int64_t at) {
    span.bytes = at - span_from;
    scan.events.push_back({span, at});
    span = SpanSummary{};
    depth = 0;
  };
  int64_t at = start;
  while (at < limit) {
    const uint8_t* p = base + at;
    unsigned code = *p;
    if (code < 128) {
      // Characters, eight at a time where the window allows.
      if (at + 8 <= limit) {
        uint64_t word;
        std::memcpy(&word, p, 8);
        uint64_t commands = word & 0x8080808080808080ull;
        if (commands == 0) {
          at += 8;
          continue;
        }
        at += first_command_shift(commands) >> 3;
      } else {
        ++at;
      }
      continue;
    }
    if (size_t length = kStepLengths[code]) {
      if (at + static_cast<int64_t>(length) > limit) break;
      at += static_cast<int64_t>(length);
      continue;
    }
    switch (kFastKinds[code]) {
      case Fast::kPush:
        span.deepest = std::max(span.deepest, ++depth);
        span.depth_change = depth;
        ++at;
        continue;
      case Fast::kPop:
        span.depth_change = --depth;
        ++at;
        continue;
      case Fast::kFntNum:
        span.last_font = static_cast<int>(code);
        ++at;
        continue;
      case Fast::kSpecial1: {
        if (at + 2 > limit || at + 2 + p[1] > limit) break;
        size_t k = p[1];
        std::optional<int32_t> page;
        if (!note_special(std::string_view(reinterpret_cast<const char*>(p + 2), k), page)) {
          if (page) span.page = page;
          at += 2 + static_cast<int64_t>(k);
          continue;
        }
        event_at(at);  // a paste special
        at += 2 + static_cast<int64_t>(k);
        span_from = at;
        continue;
      }
      default:
        break;
    }
    if (code == kBop && at >= stop_mark && at > start) {
      span.bytes = at - span_from;
      scan.tail = span;
      scan.end = at;
      scan.complete = true;
      return scan;
    }
    event_at(at);
    if (code == kPost) {
      scan.end = at;
      return scan;
    }
    int64_t length = command_length(p, limit - at);
    if (length < 0) {
      // Past the window: more of it, unless the document ends here. There,
      // and at a bad length, the copy meets what the loop would.
      if (length == -1 && !w.reaches_end) {
        needs_more = true;
        return scan;
      }
      scan.end = at;
      return scan;
    }
    at += length;
    span_from = at;
  }
  // The window ended between commands or inside one.
  if (!w.reaches_end) {
    needs_more = true;
    return scan;
  }
  span.bytes = at - span_from;
  if (at < limit) {
    // A command cut off by the end of the document: the copy meets it.
    event_at(at);
  } else {
    scan.tail = span;
  }
  scan.end = at;
  return scan;
}

namespace {

// The bytes a worker reads: by pread from the main document's file, or
// straight from a document in memory.
class WindowReader {
 public:
  WindowReader(const InStream& in) : in_(in) {}
  // A window from `from` on, of at least `want` bytes where there are.
  ByteWindow window(int64_t from, int64_t want) {
    int64_t size = in_.size();
    from = std::clamp<int64_t>(from, 0, size);
    int64_t end = std::min(size, from + want);
    if (const std::vector<uint8_t>* bytes = in_.memory_bytes())
      return {bytes->data() + from, from, end - from, end == size};
    buffer_.resize(static_cast<size_t>(end - from));
    int64_t got = 0;
    while (got < end - from) {
      ssize_t n = ::pread(in_.file_descriptor(), buffer_.data() + got, static_cast<size_t>(end - from - got),
                          from + got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;  // cut short: the file ends here now
      got += n;
    }
    return {buffer_.data(), from, got, got < end - from || end == size};
  }
  // Gives the last window's bytes away, to the copy (a file's only).
  std::vector<uint8_t> take_bytes() { return std::move(buffer_); }

 private:
  const InStream& in_;
  std::vector<uint8_t> buffer_;
};

// The walk from `start`, a command's first byte, to the first bop at or
// after `stop_mark`, with as much of the document read as it takes.
ChunkScan walk_from(WindowReader& reader, int64_t start, int64_t stop_mark, int64_t want) {
  for (;;) {
    bool more = false;
    ByteWindow w = reader.window(start, want);
    ChunkScan scan = scan_chunk(w, start, stop_mark, more);
    if (more) {
      want *= 2;
      continue;
    }
    // A file's bytes go with the walk; a document in memory is read in place.
    std::vector<uint8_t> bytes = reader.take_bytes();
    if (!bytes.empty() && bytes.data() == w.data) {
      bytes.resize(static_cast<size_t>(w.size));
      scan.bytes = std::move(bytes);
      scan.bytes_base = w.base;
    }
    return scan;
  }
}

// One chunk's scan: find where its first page starts (chunk 0 starts where
// the copy stands), then walk to the first bop past the next chunk's mark.
ChunkScan scan_one(WindowReader& reader, int64_t first, size_t chunk, int64_t mark, int64_t next_mark) {
  int64_t want = static_cast<int64_t>(chunk) + 65536;
  int64_t start = first;
  while (mark != first) {
    bool more = false;
    start = find_page_start(reader.window(mark - 1, want), mark, more);
    if (!more) break;
    want *= 2;
  }
  if (start < 0) return ChunkScan{};
  return walk_from(reader, start, next_mark, want);
}

class ScanAhead {
 public:
  ScanAhead(const InStream& in, int64_t first, size_t chunk, int workers)
      : in_(in), first_(first), chunk_(chunk) {
    int64_t body = in.size() - first;
    count_ = static_cast<size_t>((body + static_cast<int64_t>(chunk) - 1) / static_cast<int64_t>(chunk));
    if (count_ == 0) count_ = 1;
    results_.resize(count_);
    done_.assign(count_, false);
    window_ = static_cast<size_t>(std::max(4, 2 * workers));
    for (int i = 0; i < workers; ++i) threads_.emplace_back([this] { work(); });
  }
  ~ScanAhead() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    cv_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  size_t count() const { return count_; }
  // A walk made on the copy thread, from where the copy stands.
  ChunkScan walk(int64_t start, int64_t stop_mark) {
    return walk_from(reader_of_copy_thread_, start, stop_mark, static_cast<int64_t>(chunk_) + 65536);
  }

  // The scan of chunk k; the copy thread scans what is unclaimed itself
  // rather than wait.
  ChunkScan take(size_t k) {
    std::unique_lock<std::mutex> lock(m_);
    consumed_ = k;
    cv_.notify_all();
    while (!done_[k]) {
      if (next_ < count_ && next_ < k + window_)
        scan_next(lock, reader_of_copy_thread_);
      else
        cv_.wait(lock);
    }
    return std::move(results_[k]);
  }

 private:
  // Claims the next chunk and scans it, the lock released meanwhile.
  void scan_next(std::unique_lock<std::mutex>& lock, WindowReader& reader) {
    size_t k = next_++;
    lock.unlock();
    ChunkScan scan = scan_guarded(reader, k);
    lock.lock();
    results_[k] = std::move(scan);
    done_[k] = true;
    cv_.notify_all();
  }

  int64_t mark(size_t k) const { return first_ + static_cast<int64_t>(k * chunk_); }

  ChunkScan scan_guarded(WindowReader& reader, size_t k) {
    try {
      return scan_one(reader, first_, chunk_, mark(k), mark(k + 1));
    } catch (...) {  // memory ran out: the copy goes on without this chunk
      ChunkScan failed;
      failed.failed = true;
      return failed;
    }
  }

  void work() {
    WindowReader reader(in_);
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      cv_.wait(lock, [this] { return stop_ || (next_ < count_ && next_ < consumed_ + window_); });
      if (stop_) return;
      scan_next(lock, reader);
    }
  }

  const InStream& in_;
  const int64_t first_;
  const size_t chunk_;
  size_t count_ = 0;
  size_t window_ = 4;
  WindowReader reader_of_copy_thread_{in_};
  std::mutex m_;
  std::condition_variable cv_;
  std::vector<ChunkScan> results_;
  std::vector<bool> done_;
  size_t next_ = 0;      // the next chunk to claim
  size_t consumed_ = 0;  // the chunk the copy is at
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

// Moves a span's bytes out and applies what its commands change, as the
// loop's block copy would have.
void apply(const SpanSummary& span, RunState& run) {
  copy_bytes(run.main, run.out, span.bytes);
  run.stack.max_stack_depth = std::max(run.stack.max_stack_depth, run.stack.depth + span.deepest);
  run.stack.depth += span.depth_change;
  if (span.last_font >= 0) run.current_font.opcode = span.last_font;
  if (span.page) run.requested_page = *span.page;
}

enum class Copied { kOn, kPost, kStopped };

// The main document reads a walk's bytes while the walk is copied.
class Loan {
 public:
  Loan(InStream& in, const ChunkScan& walk) : in_(in) {
    if (!walk.bytes.empty()) in.lend_window(walk.bytes.data(), walk.bytes_base, walk.bytes.size());
  }
  ~Loan() { in_.end_loan(); }
  Loan(const Loan&) = delete;
  Loan& operator=(const Loan&) = delete;

 private:
  InStream& in_;
};

// Copies what a walk found: its spans as blocks, its events by the loop's
// own code.
Copied copy_walk(const ChunkScan& walk, RunState& run, bool (*copy_command)(RunState&)) {
  Loan loan(run.main, walk);
  for (const ScanEvent& event : walk.events) {
    apply(event.before, run);
    if (!copy_command(run)) return Copied::kPost;
  }
  if (!walk.complete) return Copied::kStopped;
  apply(walk.tail, run);
  return Copied::kOn;
}

}  // namespace

bool copy_with_scan_ahead(RunState& run, bool (*copy_command)(RunState&)) {
  const ScanAheadConfig& config = run.scan;
  int64_t first = run.main.tell();
  if (config.workers <= 0 || run.main.size() - first < config.min_document) return false;
  ScanAhead scan(run.main, first, config.chunk_size, config.workers);
  for (size_t k = 0; k < scan.count(); ++k) {
    ChunkScan chunk = scan.take(k);
    if (chunk.failed) return false;
    // A chunk that begins behind the copy was passed by; one that begins
    // ahead of it is reached by a walk on this thread from where the copy
    // stands, which either lands on its start (then it is sound) or passes
    // it (its start was a guess that the walk did not confirm).
    if (chunk.start < run.main.tell()) continue;
    if (chunk.start > run.main.tell()) {
      Copied bridge = copy_walk(scan.walk(run.main.tell(), chunk.start), run, copy_command);
      if (bridge != Copied::kOn) return bridge == Copied::kPost;
      if (chunk.start != run.main.tell()) continue;
    }
    Copied copied = copy_walk(chunk, run, copy_command);
    if (copied != Copied::kOn) return copied == Copied::kPost;
  }
  return false;
}

}  // namespace graftdoc
