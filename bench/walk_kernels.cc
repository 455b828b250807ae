// Times walk kernels in process over a whole document held in memory: the
// block walk's jumps (the one every walk takes), a switch, a branchless
// table step, a two-pass walk (a vector pass marking command bytes, then a
// walk over the marks) and the branchless step over K page ranges at once.
// Each walk counts pushes, pops and fnt_num as the scan ahead does, steps
// over short specials, and stops at every other command for one careful
// step; all must end on the same offset with the same counts.
//
//   walk_kernels FILE [REPEATS]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dvi/command_io.h"
#include "dvi/command_table.h"
#include "dvi/plain_run.h"

using namespace graftdoc;

namespace {

// 64 for no bit set, as tzcnt gives.
inline unsigned ctz64(uint64_t m) { return m ? static_cast<unsigned>(__builtin_ctzll(m)) : 64; }

struct Counts {
  int64_t depth = 0, deepest = 0, lowest = 0;
  int last_font = -1;
  uint64_t fonts = 0;
  size_t push(const uint8_t*) {
    deepest = std::max(deepest, ++depth);
    return 1;
  }
  size_t pop(const uint8_t*) {
    lowest = std::min(lowest, --depth);
    return 1;
  }
  size_t fnt_num(unsigned code, const uint8_t*) {
    last_font = static_cast<int>(code);
    fonts |= uint64_t{1} << (code - kFntNum0);
    return 1;
  }
  size_t special1(const uint8_t* p) { return 2 + p[1]; }
  size_t glyphs(unsigned, const uint8_t*) { return 0; }
};

using Kernel = const uint8_t* (*)(const uint8_t*, const uint8_t*, const CommandTable&, Counts&);

const uint8_t* jump_kernel(const uint8_t* p, const uint8_t* stop, const CommandTable& t, Counts& c) {
  return walk_block(p, stop, t.block, c);
}

const uint8_t* switch_kernel(const uint8_t* p, const uint8_t* stop, const CommandTable& t, Counts& c) {
  while (p < stop) {
    unsigned code = *p;
    if (code < 128) {
      uint64_t word;
      std::memcpy(&word, p, 8);
      const uint64_t m = word & 0x8080808080808080ull;
      if (m == 0) {
        p += 8;
        continue;
      }
      const unsigned shift = first_command_shift(m);
      p += shift >> 3;
      code = command_byte(word, shift);
    }
    switch (t.fast[code]) {
      case Fast::kStep: p += t.block.length[code]; break;
      case Fast::kPush: p += c.push(p); break;
      case Fast::kPop: p += c.pop(p); break;
      case Fast::kFntNum: p += c.fnt_num(code, p); break;
      case Fast::kSpecial1: p += c.special1(p); break;
      case Fast::kGlyphs:
      case Fast::kStop: return p;
    }
  }
  return p;
}

// One entry a code: the bytes it takes (0: a character, or a code the step
// stops at), its change of depth, and whether it stops the step or
// selects a font.
struct Step {
  uint8_t length;
  int8_t delta;
  uint8_t stop;
  uint8_t font;
  uint64_t bit;
};
struct StepTable {
  Step e[256];
};
StepTable make_steps(const CommandTable& t) {
  StepTable s{};
  for (int c = 0; c < 256; ++c) {
    Step& e = s.e[c];
    if (c < 128) continue;
    switch (t.fast[c]) {
      case Fast::kStep: e.length = t.block.length[c]; break;
      case Fast::kPush:
        e.length = 1;
        e.delta = 1;
        break;
      case Fast::kPop:
        e.length = 1;
        e.delta = -1;
        break;
      case Fast::kFntNum:
        e.length = 1;
        e.font = 1;
        e.bit = uint64_t{1} << (c - kFntNum0);
        break;
      case Fast::kSpecial1: e.stop = 1; break;  // measured out of line
      case Fast::kGlyphs:
      case Fast::kStop: e.stop = 2; break;
    }
  }
  return s;
}
StepTable g_steps;

// One branchless step: past the characters before the next code of 128
// or more (within a word), then over that command by the table.
struct Chain {
  const uint8_t* p;
  int64_t depth, deepest, lowest;
  int font;
  uint64_t fonts;
};
inline unsigned step_chain(Chain& s) {
  uint64_t word;
  std::memcpy(&word, s.p, 8);
  // The bit 7 of the first byte of 128 or more; 64 in a word of
  // characters, whose first byte then stands for a code (a character's
  // entry takes no bytes).
  const unsigned tz = ctz64(word & 0x8080808080808080ull);
  const unsigned code = static_cast<unsigned>(word >> (tz & 56)) & 0xff;
  const Step e = g_steps.e[code];
  s.p += (tz >> 3) + e.length;
  s.depth += e.delta;
  s.deepest = std::max(s.deepest, s.depth);
  s.lowest = std::min(s.lowest, s.depth);
  s.font = e.font ? static_cast<int>(code) : s.font;
  s.fonts |= e.bit;
  return e.stop;
}

const uint8_t* branchless_kernel(const uint8_t* p, const uint8_t* stop, const CommandTable&, Counts& c) {
  Chain s{p, c.depth, c.deepest, c.lowest, c.last_font, c.fonts};
  while (s.p < stop) {
    if (unsigned why = step_chain(s)) {
      if (why == 2) break;
      s.p += 2 + s.p[1];
    }
  }
  c = {s.depth, s.deepest, s.lowest, s.font, s.fonts};
  return s.p;
}

// The marks of bytes of 128 or more, one bit a byte, for a block.
std::vector<uint64_t> g_marks;
const uint8_t* g_mark_base;
const uint8_t* g_mark_end;

void mark_block(const uint8_t* from, size_t n) {
  g_marks.assign(n / 64 + 2, ~uint64_t{0});
  g_mark_base = from;
  for (size_t i = 0; i + 64 <= n; i += 64) {
    uint64_t m = 0;
    for (int j = 0; j < 64; ++j) m |= static_cast<uint64_t>(from[i + j] >> 7) << j;  // vectorised
    g_marks[i / 64] = m;
  }
}
inline const uint8_t* next_mark(const uint8_t* p) {
  size_t i = static_cast<size_t>(p - g_mark_base);
  uint64_t m = g_marks[i / 64] >> (i % 64);
  if (m) return p + ctz64(m);
  for (size_t w = i / 64 + 1;; ++w)
    if (g_marks[w]) return g_mark_base + w * 64 + ctz64(g_marks[w]);
}

const uint8_t* two_pass_kernel(const uint8_t* p, const uint8_t* stop, const CommandTable& t, Counts& c) {
  constexpr size_t kBlock = 1 << 16;
  while (p < stop) {
    // Marks made once a block, kept across calls.
    if (!(g_mark_base && p >= g_mark_base && p < g_mark_end)) {
      mark_block(p, kBlock + 64);  // the reach past stop is in the buffer
      g_mark_end = p + kBlock;
    }
    const uint8_t* end = std::min(stop, g_mark_end);
    while (p < end) {
      unsigned code = *p;
      if (code < 128) {
        p = next_mark(p);
        if (p >= end) break;
        code = *p;
      }
      switch (t.fast[code]) {
        case Fast::kStep: p += t.block.length[code]; break;
        case Fast::kPush: p += c.push(p); break;
        case Fast::kPop: p += c.pop(p); break;
        case Fast::kFntNum: p += c.fnt_num(code, p); break;
        case Fast::kSpecial1: p += c.special1(p); break;
        case Fast::kGlyphs:
        case Fast::kStop: return p;
      }
    }
  }
  return p;
}

struct Doc {
  std::vector<uint8_t> bytes;
  const CommandTable* table;
  size_t body, post;
};

Doc load(const char* path) {
  std::ifstream f(path, std::ios::binary);
  Doc d{{std::istreambuf_iterator<char>(f), {}}, &kDviCommands, 0, 0};
  const int id = d.bytes[1];
  size_t n = d.bytes.size();
  while (d.bytes[n - 1] == 223) --n;
  const int trailer_id = d.bytes[n - 1];
  d.table = &command_table(dialect_of(id, trailer_id));
  d.body = 15 + d.bytes[14];
  const uint8_t* q = &d.bytes[n - 5];
  d.post = (size_t{q[0]} << 24) | (size_t{q[1]} << 16) | (size_t{q[2]} << 8) | q[3];
  d.bytes.resize(d.bytes.size() + 128, 0);
  return d;
}

// Whole-document walk: the kernel, then one careful step where it stops.
struct Result {
  size_t end;
  Counts c;
  size_t stops;
};
Result walk(const Doc& d, Kernel k, size_t from, size_t to) {
  const uint8_t* b = d.bytes.data();
  const uint8_t* p = b + from;
  const uint8_t* stop = b + to;
  Counts c;
  size_t stops = 0;
  while (p < stop) {
    p = k(p, stop, *d.table, c);
    if (p >= stop) break;
    ++stops;
    const unsigned code = *p;
    if (code < 128) {
      ++p;
      continue;
    }
    if (d.table->fast[code] == Fast::kPush) {
      c.push(p);
      ++p;
      continue;
    }
    if (d.table->fast[code] == Fast::kPop) {
      c.pop(p);
      ++p;
      continue;
    }
    if (d.table->fast[code] == Fast::kFntNum) {
      c.fnt_num(code, p);
      ++p;
      continue;
    }
    const int64_t n = command_length(*d.table, p, stop + 64 - p);
    if (n <= 0) {
      std::fprintf(stderr, "bad command at %zu\n", size_t(p - b));
      std::exit(1);
    }
    p += n;
  }
  return {size_t(p - b), c, stops};
}

// K page ranges walked at once by the branchless step, each to the next's
// start (found as the scan ahead finds it: an eop, then a bop).
template <int K>
Result interleaved(const Doc& d, size_t from, size_t to) {
  const uint8_t* b = d.bytes.data();
  size_t starts[K + 1];
  starts[0] = from;
  starts[K] = to;
  for (int i = 1; i < K; ++i) {
    size_t m = from + (to - from) * i / K;
    while (!(b[m] == kBop && b[m - 1] == kEop)) ++m;
    starts[i] = m;
  }
  Chain s[K];
  for (int i = 0; i < K; ++i) s[i] = {b + starts[i], 0, 0, 0, -1, 0};
  unsigned live = (1u << K) - 1;
  size_t stops = 0;
  while (live) {
    // All chains live: the steps of the K chains overlap.
    if (live == (1u << K) - 1) {
      for (;;) {
        bool any = false;
        for (int i = 0; i < K; ++i) {
          if (s[i].p >= b + starts[i + 1]) {
            any = true;
            continue;
          }
          if (unsigned why = step_chain(s[i])) {
            ++stops;
            if (why == 1) {
              s[i].p += 2 + s[i].p[1];
              continue;
            }
            const int64_t n = command_length(*d.table, s[i].p, b + to + 64 - s[i].p);
            s[i].p += n;
          }
        }
        if (any) break;
      }
    }
    for (int i = 0; i < K; ++i) {
      if (!(live >> i & 1)) continue;
      if (s[i].p >= b + starts[i + 1]) {
        live &= ~(1u << i);
        continue;
      }
    }
    if (live && live != (1u << K) - 1) {
      for (int i = 0; i < K; ++i)
        while (s[i].p < b + starts[i + 1]) {
          if (unsigned why = step_chain(s[i])) {
            ++stops;
            if (why == 1) {
              s[i].p += 2 + s[i].p[1];
              continue;
            }
            s[i].p += command_length(*d.table, s[i].p, b + to + 64 - s[i].p);
          }
        }
      live = 0;
    }
  }
  Counts c;
  for (int i = 0; i < K; ++i) {
    c.deepest = std::max(c.deepest, c.depth + s[i].deepest);
    c.lowest = std::min(c.lowest, c.depth + s[i].lowest);
    c.depth += s[i].depth;
    if (s[i].font >= 0) c.last_font = s[i].font;
    c.fonts |= s[i].fonts;
  }
  return {size_t(s[K - 1].p - b), c, stops};
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  Doc d = load(argv[1]);
  g_steps = make_steps(*d.table);
  const int repeats = argc > 2 ? std::atoi(argv[2]) : 7;
  struct Named {
    const char* name;
    Kernel k;
    Result (*whole)(const Doc&, size_t, size_t);
  };
  const Named kernels[] = {{"jump (today)", jump_kernel, nullptr},     {"switch", switch_kernel, nullptr},
                           {"branchless", branchless_kernel, nullptr}, {"two-pass", two_pass_kernel, nullptr},
                           {"branchless x2", nullptr, interleaved<2>}, {"branchless x3", nullptr, interleaved<3>},
                           {"branchless x4", nullptr, interleaved<4>}};
  std::vector<std::vector<double>> ms(std::size(kernels));
  Result first{};
  for (int r = 0; r < repeats; ++r)
    for (size_t i = 0; i < std::size(kernels); ++i) {
      auto t0 = std::chrono::steady_clock::now();
      Result res = kernels[i].k ? walk(d, kernels[i].k, d.body, d.post) : kernels[i].whole(d, d.body, d.post);
      auto t1 = std::chrono::steady_clock::now();
      ms[i].push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      if (r == 0 && i == 0) first = res;
      if (res.end != first.end || res.c.depth != first.c.depth || res.c.fonts != first.c.fonts ||
          res.c.deepest != first.c.deepest || res.c.last_font != first.c.last_font) {
        std::fprintf(stderr, "%s disagrees: end %zu/%zu depth %ld fonts %lx\n", kernels[i].name, res.end, first.end,
                     long(res.c.depth), (unsigned long)res.c.fonts);
        return 1;
      }
    }
  std::printf("%s: %.1f MB, %zu careful steps\n", argv[1], (d.post - d.body) / 1e6, first.stops);
  const double base = [&] {
    auto v = ms[0];
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
  }();
  for (size_t i = 0; i < std::size(kernels); ++i) {
    std::sort(ms[i].begin(), ms[i].end());
    const double med = ms[i][ms[i].size() / 2];
    std::printf("  %-16s %7.1f ms  %5.2f GB/s  x today %.2f\n", kernels[i].name, med, (d.post - d.body) / med / 1e6,
                med / base);
  }
}
