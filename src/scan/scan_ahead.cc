#include "scan/scan_ahead.h"

#include <sched.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "dvi/opcodes.h"
#include "dvi/stream.h"
#include "scan/chunk_walk.h"

namespace graftdoc {

ScanAheadConfig scan_config_for_this_machine() {
  ScanAheadConfig config;
  if (const char* forced = std::getenv("GRAFTDOC_TEST_SCAN_CHUNK")) {
    config.enabled = true;
    config.chunk_size = std::max<size_t>(std::strtoul(forced, nullptr, 10), 16);
    config.min_document = 0;
    config.workers = 2;
    config.chunks_together = 3;
  } else {
    // hardware_concurrency() counts every core of the host, also under a
    // mask of two.
    cpu_set_t set;
    int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 1;
    // Also on one CPU: there the copy thread walks three chunks at once,
    // which on varied text beats the loop's one walk.
    config.enabled = true;
    config.workers = std::clamp(cpus - 1, 0, kMaxWorkers);
    config.chunks_together = 3;
  }
  if (const char* failing = std::getenv("GRAFTDOC_TEST_FAILING_THREAD"))
    config.failing_start = static_cast<int>(std::strtol(failing, nullptr, 10));
  return config;
}

namespace {

// Read for each chunk beyond the chunk itself: its walk ends on the first
// page that begins past the next chunk's mark.
constexpr int64_t kMargin = 65536;

// How much a chunk's search and walk may read (see ScanAheadConfig).
struct Bounds {
  int64_t first = 0;   // the window first read for a chunk
  int64_t search = 0;  // how far past its mark a chunk's page start is looked for
  int64_t limit = 0;   // the widest window any walk reads
};

Bounds bounds_for(const ScanAheadConfig& config) {
  Bounds b;
  b.first = static_cast<int64_t>(config.chunk_size) + kMargin;
  b.limit = config.window_limit ? static_cast<int64_t>(config.window_limit) : 2 * b.first;
  // By default as far as a window of the first width, read from the byte
  // before the mark, holds a page start's eop and bop: the search then
  // needs a buffer no wider than a walk's.
  b.search = config.page_search ? static_cast<int64_t>(config.page_search) : b.first - 1 - kBopLength;
  return b;
}

// The CPU time of the calling thread, in ns (-1 where there is no such
// clock): on a busy machine a thread may wait for a CPU in the middle of a
// walk, which says nothing of the walk's kernel.
int64_t thread_cpu_ns() {
  timespec t;
  if (clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t) != 0) return -1;
  return int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Which kernel walks a batch of chunks. Beside workers, the faster of
// late, the walks together only where they are a tenth faster (three
// walked together are ready only with the last, one walked alone at once):
// the other is timed beside it on a stretch of the same walks for the
// first batches and every 32nd, as a document's text may change. On one
// CPU, each in turn for the first batches, then the faster, and every
// 32nd batch the other. Only the speed depends on it: both find the same.
struct KernelPick {
  WalkKernel kernel;
  bool probe;  // the other kernel is timed too, on a stretch of the same walks
};

class KernelChoice {
 public:
  KernelPick pick(bool beside_workers) {
    const uint64_t n = batches_.fetch_add(1, std::memory_order_relaxed);
    const bool early = n < uint64_t{2} * kFirstTimings;
    if (beside_workers) {
      const bool timed = cost(WalkKernel::kJumps) > 0 && cost(WalkKernel::kTogether) > 0;
      const bool together = timed && 10 * cost(WalkKernel::kTogether) < 9 * cost(WalkKernel::kJumps);
      return {together ? WalkKernel::kTogether : WalkKernel::kJumps, early || n % 32 == 31};
    }
    if (early) return {n % 2 ? WalkKernel::kTogether : WalkKernel::kJumps, false};
    const bool faster = cost(WalkKernel::kTogether) <= cost(WalkKernel::kJumps);
    if (n % 32 == 31) return {faster ? WalkKernel::kJumps : WalkKernel::kTogether, false};
    return {faster ? WalkKernel::kTogether : WalkKernel::kJumps, false};
  }
  // A walk of `bytes` that took `ns`: the kernel's cost, in picoseconds a
  // byte, a moving average (threads may race on it: an estimate).
  void record(WalkKernel kernel, int64_t bytes, int64_t ns) {
    if (bytes < 4096) return;
    const auto k = static_cast<size_t>(kernel);
    const int64_t x = std::max<int64_t>(ns * 1000 / bytes, 1);
    const int64_t old = costs_[k].load(std::memory_order_relaxed);
    costs_[k].store(old ? (3 * old + x) / 4 : x, std::memory_order_relaxed);
    const int64_t least = least_[k].load(std::memory_order_relaxed);
    if (least == 0 || x < least) least_[k].store(x, std::memory_order_relaxed);
    timings_[k].fetch_add(1, std::memory_order_relaxed);
  }
  // Both kernels timed a few times, and the walks together at their best
  // not a fifth faster than the jumps at theirs: what the loop, which walks
  // as it copies, gains on one CPU over a scan that reads and walks first.
  // The best, as a busy machine only ever slows a walk, and the choice is
  // for the rest of the document.
  bool loop_faster() const {
    for (const std::atomic<int>& t : timings_)
      if (t.load(std::memory_order_relaxed) < kFirstTimings) return false;
    return 5 * least_[1].load(std::memory_order_relaxed) > 4 * least_[0].load(std::memory_order_relaxed);
  }

 private:
  static constexpr int kFirstTimings = 3;
  int64_t cost(WalkKernel k) const { return costs_[static_cast<size_t>(k)].load(std::memory_order_relaxed); }
  std::atomic<uint64_t> batches_{0};
  std::atomic<int64_t> costs_[2] = {};
  std::atomic<int64_t> least_[2] = {};
  std::atomic<int> timings_[2] = {};
};

// The buffers that chunks are read into, used again once the copy is done
// with them: fresh ones would each cost their pages' faults and zeroing.
class BufferPool {
 public:
  RawBuffer take() {
    std::lock_guard<std::mutex> lock(m_);
    if (free_.empty()) return RawBuffer{};
    RawBuffer b = std::move(free_.back());
    free_.pop_back();
    return b;
  }
  void give(RawBuffer&& b) {
    if (b.size() == 0) return;
    std::lock_guard<std::mutex> lock(m_);
    free_.push_back(std::move(b));
  }

 private:
  std::mutex m_;
  std::vector<RawBuffer> free_;
};

// The bytes a worker reads, into a buffer of its own from the pool.
class WindowReader {
 public:
  WindowReader(const InStream& in, const CommandTable& commands, BufferPool& pool, std::atomic<int64_t>& widest)
      : in_(in), commands_(commands), pool_(pool), widest_(widest) {}
  ~WindowReader() { pool_.give(std::move(buffer_)); }
  WindowReader(WindowReader&&) = default;
  // A window from `from` on, of at least `want` bytes where there are.
  ByteWindow window(int64_t from, int64_t want) {
    int64_t size = in_.size();
    from = std::clamp<int64_t>(from, 0, size);
    int64_t end = std::min(size, from + want);
    for (int64_t w = widest_.load(std::memory_order_relaxed); w < end - from;)
      if (widest_.compare_exchange_weak(w, end - from, std::memory_order_relaxed)) break;
    auto need = static_cast<size_t>(end - from);
    if (buffer_.size() == 0) buffer_ = pool_.take();
    // A byte at least, also for an empty window at the document's end:
    // a walk's offsets stand for places in it.
    if (buffer_.size() < std::max<size_t>(need, 1)) buffer_.reset(std::max<size_t>(need, 1));
    auto got = static_cast<int64_t>(in_.read_at(from, buffer_.data(), need));
    return {buffer_.data(), from, got, got < end - from || end == size, &commands_};
  }
  // Gives the bytes of window `w`, the last one read, to the walk made
  // over it, for the copy.
  void give_bytes(const ByteWindow& w, ChunkScan& scan) {
    if (buffer_.size() == 0 || buffer_.data() != w.data) return;
    scan.bytes = std::move(buffer_);
    scan.bytes_size = static_cast<size_t>(w.size);
    scan.bytes_base = w.base;
  }

 private:
  const InStream& in_;
  const CommandTable& commands_;
  BufferPool& pool_;
  std::atomic<int64_t>& widest_;
  RawBuffer buffer_;
};

// The walk from `start`, a command's first byte, to the first bop at or
// after `stop_mark`, with as much of the document read as it takes up to
// `limit` bytes; past that, what the widest window held, partial.
ChunkScan walk_from(WindowReader& reader, int64_t start, int64_t stop_mark, int64_t want, int64_t limit) {
  for (;;) {
    want = std::min(want, limit);
    bool more = false;
    ByteWindow w = reader.window(start, want);
    ChunkScan scan = scan_chunk(w, start, stop_mark, more);
    if (!more || want >= limit) {
      scan.partial = more;
      reader.give_bytes(w, scan);
      return scan;
    }
    want *= 2;
  }
}

// A chunk the bounds leave to the copy thread: its bytes go back.
ChunkScan left_to_copy(BufferPool& pool, ChunkScan&& walked) {
  pool.give(std::move(walked.bytes));
  ChunkScan left;
  left.left = true;
  return left;
}

// How far a probe of the other kernel walks into each of a batch's walks.
constexpr int64_t kProbeStretch = 65536;

// The walks by `kernel`, timed for the choice.
std::vector<ChunkScan> timed_walks(KernelChoice& choice, const std::vector<WalkSpan>& walks, std::vector<bool>& more,
                                   WalkKernel kernel) {
  const int64_t began = thread_cpu_ns();
  std::vector<ChunkScan> walked = scan_chunks(walks, more, kernel);
  if (!walks.empty() && began >= 0) {
    int64_t bytes = 0;
    for (const ChunkScan& scan : walked) bytes += std::max<int64_t>(scan.end - scan.start, 0);
    choice.record(kernel, bytes, thread_cpu_ns() - began);
  }
  return walked;
}

// A batch of consecutive chunks, scanned together: each chunk's first
// page start is looked for in the window read for it (chunk 0 starts where
// the copy stands), and its walk to the first bop past the next chunk's
// mark goes on in that same window; only a walk that outruns it reads
// more. A chunk without a page start within the search, or whose walk
// would need a window wider than the limit, is left to the copy thread.
std::vector<ChunkScan> scan_batch(const InStream& in, const CommandTable& commands, BufferPool& pool,
                                  std::atomic<int64_t>& widest, KernelChoice& choice, KernelPick pick,
                                  const Bounds& bounds, int64_t first, size_t chunk, size_t k, size_t n) {
  WalkKernel kernel = pick.kernel;
  const int64_t size = static_cast<int64_t>(chunk);
  auto mark = [&](size_t i) { return first + static_cast<int64_t>(i) * size; };
  std::vector<WindowReader> readers;
  readers.reserve(n);
  for (size_t i = 0; i < n; ++i) readers.emplace_back(in, commands, pool, widest);
  std::vector<ByteWindow> windows(n);
  std::vector<int64_t> starts(n, -1);
  std::vector<ChunkScan> scans(n);
  std::vector<WalkSpan> walks;
  for (size_t i = 0; i < n; ++i) {
    const int64_t m = mark(k + i);
    if (m == first) {
      windows[i] = readers[i].window(m, std::min(bounds.first, bounds.limit));
      starts[i] = m;
    } else {
      // From the byte before the mark, for the eop before a bop at the mark.
      windows[i] =
          readers[i].window(m - 1, std::min(bounds.limit, std::max(bounds.first, bounds.search + 1 + kBopLength)));
      bool more = false;
      starts[i] = find_page_start(windows[i], m, m + bounds.search, more);
      // None within the search, and the document goes on past it: a page
      // far longer than a chunk.
      if (starts[i] < 0) scans[i].left = more || m + bounds.search < in.size();
    }
    if (starts[i] >= 0) walks.push_back({windows[i], starts[i], mark(k + i + 1)});
  }
  std::vector<bool> more;
  // One walk alone is the jumps' whatever the kernel.
  if (walks.size() < 2) kernel = WalkKernel::kJumps;
  std::vector<ChunkScan> walked = timed_walks(choice, walks, more, kernel);
  if (pick.probe && !walks.empty()) {
    // The other kernel over the first stretch of the same walks, for its
    // timing only; the walks together take three, the first one thrice
    // where there is one.
    const WalkKernel other = kernel == WalkKernel::kJumps ? WalkKernel::kTogether : WalkKernel::kJumps;
    std::vector<WalkSpan> probe;
    for (size_t i = 0; probe.size() < 3; ++i) {
      const WalkSpan& w = walks[i % walks.size()];
      probe.push_back({w.window, w.start, std::min(w.stop_mark, w.start + kProbeStretch)});
      if (other == WalkKernel::kJumps && i + 1 == walks.size()) break;
    }
    std::vector<bool> ignored;
    timed_walks(choice, probe, ignored, other);
  }
  for (size_t i = 0, j = 0; i < n; ++i) {
    if (starts[i] < 0) continue;
    if (!more[j]) {
      scans[i] = std::move(walked[j]);
      readers[i].give_bytes(windows[i], scans[i]);
    } else if (windows[i].size < bounds.limit) {
      scans[i] = walk_from(readers[i], starts[i], mark(k + i + 1), 2 * windows[i].size + kMargin, bounds.limit);
    } else {
      scans[i].partial = true;
    }
    if (scans[i].partial) scans[i] = left_to_copy(pool, std::move(scans[i]));
    ++j;
  }
  return scans;
}

}  // namespace

class ScanAhead::Workers {
 public:
  Workers(const InStream& in, const CommandTable& commands, int64_t first, const ScanAheadConfig& config)
      : in_(in),
        commands_(commands),
        first_(first),
        chunk_(config.chunk_size),
        bounds_(bounds_for(config)),
        together_(static_cast<size_t>(std::clamp(config.chunks_together, 1, 3))),
        buffer_cost_(static_cast<size_t>(bounds_.first)),
        with_workers_(config.workers > 0),
        max_workers_(static_cast<size_t>(std::max(config.workers, 0))),
        failing_start_(config.failing_start),
        tally_(config.tally) {
    int64_t body = in.size() - first;
    int64_t size = static_cast<int64_t>(chunk_);
    count_ = static_cast<size_t>((body + size - 1) / size);
    if (count_ == 0) count_ = 1;
    results_.resize(count_);
    done_.assign(count_, false);
    threads_.reserve(static_cast<size_t>(std::max(config.workers, 0)));
    // The workers read the window's size as soon as they start.
    std::lock_guard<std::mutex> lock(m_);
    for (int n = 1; n <= std::min(config.workers, kWorkersAtStart); ++n)
      if (!start_worker(n)) break;
    size_window();
  }
  ~Workers() {
    {
      std::lock_guard<std::mutex> lock(m_);
      stop_ = true;
    }
    work_cv_.notify_all();
    for (std::thread& t : threads_) t.join();
    if (tally_) *tally_ = {static_cast<int>(threads_.size()), left_, widest_.load()};
  }
  size_t count() const { return count_; }
  size_t workers() const { return threads_.size(); }
  bool loop_faster() const { return threads_.empty() && choice_.loop_faster(); }
  void give_back(RawBuffer&& bytes) { pool_.give(std::move(bytes)); }
  ChunkScan walk(int64_t start, int64_t stop_mark) {
    WindowReader reader(in_, commands_, pool_, widest_);
    const int64_t width = std::min(bounds_.first, bounds_.limit);
    return walk_from(reader, start, stop_mark, width, width);
  }

  ChunkScan take(size_t k) {
    std::unique_lock<std::mutex> lock(m_);
    consumed_ = k;
    // An idle worker is woken as soon as the window has room for its
    // batch: woken later, it ends its batch after the copy needs it.
    const bool wake = idle_workers_ > 0 && next_ < count_ && next_ + batch_left() <= consumed_ + window();
    if (done_[k]) {
      ChunkScan chunk = std::move(results_[k]);
      lock.unlock();
      // Woken once the lock is let go, it does not wait for the lock, nor
      // the copy then for it.
      if (wake) work_cv_.notify_one();
      return chunk;
    }
    if (wake) work_cv_.notify_one();
    note_late(k);
    while (!done_[k]) {
      // The copy thread walks what no worker has claimed rather than wait;
      // beside two workers or more, only the chunk it needs next: those
      // outrun its writes, and a walk there only delays them.
      if (next_ < count_ && next_ < k + window() && (threads_.size() < 2 || next_ == k)) {
        // Beside a worker, two chunks at most: the writes wait while this
        // thread walks, but two walked at once cost it less than one
        // after the other.
        scan_next(lock, k + window(), threads_.empty() ? together_ : std::min<size_t>(together_, 2));
      } else {
        copy_waits_for_ = k;
        copy_cv_.wait(lock);
        copy_waits_for_ = kNobody;
      }
    }
    return std::move(results_[k]);
  }

 private:
  // The chunks the window holds: all it may where their events take a
  // fifth of the memory or less, fewer where they take more (a document of
  // pastes, whose copy is slow for them while the workers are far ahead).
  size_t window() const {
    const size_t budget = window_ * buffer_cost_ / 4 * 5;
    if (chunk_cost_ * window_ <= budget) return window_;
    return std::clamp<size_t>(budget / chunk_cost_, 4, window_);
  }
  // What the chunks just walked take of memory, for window(): a moving
  // average, per chunk.
  void note_cost(const std::vector<ChunkScan>& scans) {
    for (const ChunkScan& scan : scans) {
      const size_t cost = std::max(scan.bytes.size(), buffer_cost_) + scan.events.capacity() * sizeof(ScanEvent);
      chunk_cost_ = chunk_cost_ ? (3 * chunk_cost_ + cost) / 4 : cost;
    }
  }

  // Each chunk in the window holds a buffer. Beside workers, four batches
  // at least, one more than the workers: while the copy moves one out, a
  // worker may walk the one after it and end with room for its next, or
  // it would wait for the copy, and the copy then for it (a claim that
  // finds less room than a batch walks alone, by the jumps). Without
  // workers, the batch the copy thread walks.
  void size_window() {
    const size_t batches = with_workers_ ? std::max<size_t>(threads_.size() + 1, 4) : 1;
    window_ = std::max<size_t>(4, together_ * batches);
  }

  // The copy found chunk k not walked yet. Once the window has filled and
  // the copy still finds its chunks so, now and then, with the window at
  // its widest and no worker idle for want of room in it, the workers are
  // the bottleneck: another is started where one is allowed. (A window
  // narrowed for its chunks' events, or a worker with no room to walk in,
  // says the window is, and a worker more would only take memory.)
  void note_late(size_t k) {
    if (threads_.size() >= max_workers_ || threads_.empty() || k < 2 * window_) return;
    if (window() < window_ || (idle_workers_ > 0 && next_ + batch_left() > consumed_ + window())) return;
    if (++late_ < kLateForAnotherWorker) return;
    late_ = 0;
    if (start_worker(static_cast<int>(threads_.size()) + 1)) size_window();
  }
  static constexpr size_t kLateForAnotherWorker = 8;

  // A batch, or what is left of the document.
  size_t batch_left() const { return std::min(together_, count_ - next_); }

  // Claims the next chunks (up to `together`, none at or past `bound`)
  // and scans them, the lock released meanwhile.
  void scan_next(std::unique_lock<std::mutex>& lock, size_t bound, size_t together) {
    const KernelPick pick = together > 1 ? choice_.pick(with_workers_) : KernelPick{WalkKernel::kJumps, false};
    // Chunks walked one after the other are claimed one at a time: claimed
    // together, the first would wait for the last.
    if (pick.kernel == WalkKernel::kJumps) together = 1;
    size_t k = next_;
    size_t n = std::min({together, count_ - k, bound - k});
    next_ += n;
    lock.unlock();
    std::vector<ChunkScan> scans = scan_guarded(k, n, pick);
    lock.lock();
    note_cost(scans);
    for (size_t i = 0; i < n; ++i) {
      left_ += scans[i].left;
      results_[k + i] = std::move(scans[i]);
      done_[k + i] = true;
    }
    if (copy_waits_for_ >= k && copy_waits_for_ < k + n) copy_cv_.notify_one();
  }

  std::vector<ChunkScan> scan_guarded(size_t k, size_t n, KernelPick pick) {
    try {
      return scan_batch(in_, commands_, pool_, widest_, choice_, pick, bounds_, first_, chunk_, k, n);
    } catch (const std::bad_alloc&) {  // memory ran out: the copy goes on without these chunks
      std::vector<ChunkScan> failed(n);
      for (ChunkScan& scan : failed) scan.failed = true;
      return failed;
    }
  }

  // A thread the system cannot make (no process left under its limit, no
  // memory for a stack) is a worker less: the copy goes on with those it
  // has, to the same output.
  bool start_worker(int n) {
    if (start_failed_) return false;
    try {
      if (failing_start_ > 0 && n >= failing_start_)
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      threads_.emplace_back([this] { work(); });
      return true;
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {}
    start_failed_ = true;  // and it is not asked for again
    return false;
  }

  void work() {
    std::unique_lock<std::mutex> lock(m_);
    for (;;) {
      ++idle_workers_;
      work_cv_.wait(lock, [this] { return stop_ || (next_ < count_ && next_ + batch_left() <= consumed_ + window()); });
      --idle_workers_;
      if (stop_) return;
      scan_next(lock, consumed_ + window(), together_);
    }
  }

  const InStream& in_;
  const CommandTable& commands_;
  BufferPool pool_;
  const int64_t first_;
  const size_t chunk_;
  const Bounds bounds_;
  const size_t together_;     // chunks one thread claims at once
  const size_t buffer_cost_;  // a chunk's buffer
  // Workers asked for: read by the workers, while threads_ may still grow.
  const bool with_workers_;
  const size_t max_workers_;
  const int failing_start_;
  bool start_failed_ = false;
  size_t late_ = 0;  // chunks the copy found not walked, since the last worker started
  ScanAheadTally* const tally_;
  std::atomic<int64_t> widest_{0};
  KernelChoice choice_;
  size_t left_ = 0;  // chunks left to the copy thread
  size_t count_ = 0;
  size_t window_ = 4;      // the chunks the window holds at most (size_window)
  size_t chunk_cost_ = 0;  // a chunk's buffer and events, of late
  std::mutex m_;
  std::condition_variable work_cv_;  // idle workers wait here
  std::condition_variable copy_cv_;  // the copy thread waits here for chunk copy_waits_for_
  static constexpr size_t kNobody = ~size_t{0};
  size_t copy_waits_for_ = kNobody;
  int idle_workers_ = 0;
  std::vector<ChunkScan> results_;
  std::vector<bool> done_;
  size_t next_ = 0;      // the next chunk to claim
  size_t consumed_ = 0;  // the chunk the copy is at
  bool stop_ = false;
  std::vector<std::thread> threads_;
};

ScanAhead::ScanAhead(const InStream& document, const CommandTable& commands, int64_t first,
                     const ScanAheadConfig& config)
    : workers_(std::make_unique<Workers>(document, commands, first, config)) {}
ScanAhead::~ScanAhead() = default;
size_t ScanAhead::count() const { return workers_->count(); }
size_t ScanAhead::workers() const { return workers_->workers(); }
bool ScanAhead::loop_faster() const { return workers_->loop_faster(); }
ChunkScan ScanAhead::take(size_t k) { return workers_->take(k); }
ChunkScan ScanAhead::walk(int64_t start, int64_t stop_mark) { return workers_->walk(start, stop_mark); }
void ScanAhead::give_back(RawBuffer&& bytes) { workers_->give_back(std::move(bytes)); }

}  // namespace graftdoc
