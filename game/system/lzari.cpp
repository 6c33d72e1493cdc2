// LZARI: LZSS over a 4,096-byte ring whose literals, match lengths and match positions are
// coded with adaptive arithmetic coding (17-bit interval). The helpers below work on the
// decoder's words and tables in console memory, one step at a time, exactly as the game's code
// does. lzariDecode runs one whole expansion on a host copy of that state (no other console
// thread runs while it works) and leaves every word and table in console memory as the step
// by step decoder would.
//
// One expansion never reads the block past its length (a0): bytes at or beyond block address +
// length are taken as 0. It never writes at or beyond destination + capacity (a2). A
// well-formed stream expands the same either way; a malformed one can neither make the decoder
// write past the buffer nor let bytes behind the block change what it writes.
#include "game/system/lzari.h"

#include <array>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

using namespace lzari;

namespace {

constexpr uint32_t kRingMask = kRingSize - 1;
constexpr uint32_t kQuarter = 0x8000;
constexpr uint32_t kHalf = 0x10000;
constexpr uint32_t kThreeQuarters = 0x18000;
constexpr uint32_t kFull = 0x20000;
constexpr uint32_t kRescaleLimit = 0x7FFF;
constexpr uint32_t kPositions = 4096;
constexpr uint32_t kStartBits = 17;

// Console addresses of the functions, for the fatal report of a division by zero.
constexpr uint32_t kReadSymbolVram = 0x800A0BA8;
constexpr uint32_t kReadPositionVram = 0x800A0E00;

inline uint32_t ld(const uint8_t* rdram, uint32_t addr) {
  return quorl::read_u32(rdram, quorl::sign_extend32(addr));
}
inline void st(uint8_t* rdram, uint32_t addr, uint32_t v) {
  quorl::write_u32(rdram, quorl::sign_extend32(addr), v);
}
inline uint32_t ld_at(const uint8_t* rdram, uint32_t table, uint32_t index) {
  return ld(rdram, table + 4 * index);
}
inline void st_at(uint8_t* rdram, uint32_t table, uint32_t index, uint32_t v) {
  st(rdram, table + 4 * index, v);
}

// The console stack frame of a function: lowered on entry, restored on return; ra is kept in
// the top word as the console code saves it.
class Frame {
 public:
  Frame(uint8_t* rdram, quorl_context* ctx, uint32_t size, bool saves_ra)
      : ctx_(ctx), size_(size) {
    ctx_->gpr[quorl::r_sp] -= size_;
    if (saves_ra) {
      st(rdram, static_cast<uint32_t>(ctx_->gpr[quorl::r_sp]) + size_ - 4,
         static_cast<uint32_t>(ctx_->gpr[quorl::r_ra]));
    }
  }
  ~Frame() { ctx_->gpr[quorl::r_sp] += size_; }
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

 private:
  quorl_context* ctx_;
  uint32_t size_;
};

inline uint32_t call_u32(quorl_func* f, uint8_t* rdram, quorl_context* ctx) {
  f(rdram, ctx);
  return static_cast<uint32_t>(ctx->gpr[quorl::r_v0]);
}
inline uint32_t call_u32(quorl_func* f, uint8_t* rdram, quorl_context* ctx, uint32_t a0) {
  ctx->gpr[quorl::r_a0] = quorl::sign_extend32(a0);
  return call_u32(f, rdram, ctx);
}

// The fixed table of cumulative position frequencies: entry 4096 is 0, entry i-1 is entry i
// plus 10000 / (i + 200).
constexpr std::array<uint32_t, kPositions + 1> make_position_cumulative() {
  std::array<uint32_t, kPositions + 1> t{};
  t[kPositions] = 0;
  for (uint32_t i = kPositions; i >= 1; i--) {
    t[i - 1] = t[i] + static_cast<uint32_t>(10000 / static_cast<int32_t>(i + 200));
  }
  return t;
}
constexpr std::array<uint32_t, kPositions + 1> kPositionCumulative = make_position_cumulative();
constexpr uint32_t kPositionTotal = kPositionCumulative[0];
constexpr uint32_t kPositionSearchSize = kPositionCumulative[1];
// Products of a range (at most 0x20000) and a cumulative count stay below 2^32.
static_assert(kPositionTotal < 0x8000);

// For every target below entry 1 the result of the position search, so that one expansion
// finds a position with one look-up. The table is strictly decreasing (every step adds at
// least 10000 / 4296 = 2).
constexpr std::array<uint16_t, kPositionSearchSize> make_position_of_target() {
  std::array<uint16_t, kPositionSearchSize> t{};
  for (uint32_t i = kPositions; i >= 2; i--) {
    for (uint32_t x = kPositionCumulative[i]; x < kPositionCumulative[i - 1]; x++) {
      t[x] = static_cast<uint16_t>(i - 1);
    }
  }
  return t;
}
constexpr std::array<uint16_t, kPositionSearchSize> kPositionOfTarget = make_position_of_target();

// The look-up gives the halving search's result for every target.
constexpr bool position_lookup_matches_search() {
  for (uint32_t x = 0; x < kPositionSearchSize + 2; x++) {
    uint32_t i = 1, j = kPositions;
    while (i < j) {
      uint32_t k = (i + j) / 2;
      if (kPositionCumulative[k] > x) {
        i = k + 1;
      } else {
        j = k;
      }
    }
    const uint32_t looked_up = x >= kPositionSearchSize ? 0 : kPositionOfTarget[x];
    if (looked_up != i - 1) return false;
  }
  return true;
}
static_assert(position_lookup_matches_search());

}  // namespace

// The game's renormalisation loop, all steps at once. With 0 <= low < high <= 0x20000 (true
// after every symbol), its steps come as a run that takes out the equal leading bits of low
// and high - 1 (subtracting the half for a 1, nothing for a 0), then a run of quarter steps
// while low is in [0x8000, 0x10000) and high in (0x10000, 0x18000]. The range doubles with
// each step, so there are at most 17. value's wrapping arithmetic is that of the steps one by
// one.
uint32_t lzari::renormalise_interval(uint32_t& low, uint32_t& high, uint32_t& value) {
  uint32_t n = 0;
  const uint32_t equal = (low ^ (high - 1)) & 0x1FFFF;
  const uint32_t k = equal == 0 ? 17 : static_cast<uint32_t>(__builtin_clz(equal)) - 15;
  if (k != 0) {
    const uint32_t top = low & ~((kFull - 1) >> k);  // the k leading bits of low
    low = (low - top) << k;
    high = (high - top) << k;
    value = (value - top) << k;
    n = k;
  }
  if (low >= kQuarter && high <= kThreeQuarters) {
    // Bits of low set where those of high - 1 are clear, from bit 15 down.
    const uint32_t run_end = ~(low & ~(high - 1)) & 0xFFFF;
    const uint32_t m = run_end == 0 ? 16 : static_cast<uint32_t>(__builtin_clz(run_end)) - 16;
    low = ((low - kHalf) << m) + kHalf;
    high = ((high - kHalf) << m) + kHalf;
    value = ((value - kHalf) << m) + kHalf;
    n += m;
  }
  return n;
}

namespace {

// ---- one whole expansion on host state ---------------------------------------------------------

class Expansion {
 public:
  Expansion(uint8_t* rdram, uint32_t block, uint32_t block_len)
      : rdram_(rdram), block_(block), block_len_(block_len) {}

  uint8_t* const rdram_;
  const uint32_t block_;      // the block as passed: its size word, then the stream
  const uint32_t block_len_;
  uint32_t value = 0, low = 0, high = kFull;
  uint32_t stream = 0, mask = 0, current = 0;
  uint32_t rank_of_code[kCodeCount];
  uint32_t code_of_rank[kCodeCount + 1];
  uint32_t frequency[kCodeCount + 1];
  alignas(16) uint32_t cumulative[kCodeCount + 2];
  uint8_t ring[kRingSize];

  // A byte of the block; 0 at or past its end.
  uint8_t fetch(uint32_t addr) const {
    return addr - block_ < block_len_ ? quorl::read_u8(rdram_, quorl::sign_extend32(addr)) : 0;
  }

  // The stream as a bit queue: `buffer` holds `buffered` bits, left-aligned, fetched ahead of
  // what the decoder has taken (inside the block only; past its end the bytes are 0).
  // `taken` counts the bits the game's bit reader would have read so far.
  uint64_t buffer = 0;
  uint32_t buffered = 0;
  uint32_t next_fetch = 0;
  uint64_t taken = 0;

  uint32_t take(uint32_t n) {  // n <= 17
    if (buffered < n) {
      while (buffered <= 56) {
        buffer |= uint64_t{fetch(next_fetch)} << (56 - buffered);
        next_fetch++;
        buffered += 8;
      }
    }
    const uint32_t bits = n == 0 ? 0 : static_cast<uint32_t>(buffer >> (64 - n));
    buffer <<= n;
    buffered -= n;
    taken += n;
    return bits;
  }

  void start_bits(uint32_t first_byte) {
    next_fetch = first_byte;
    value = take(kStartBits);
  }

  // The bit reader's words after `taken` bits: the address past the last byte it fetched, that
  // byte, and the mask of the last bit.
  void finish_bits(uint32_t first_byte) {
    if (taken == 0) return;
    const uint64_t last = (taken - 1) / 8;
    stream = first_byte + static_cast<uint32_t>(last + 1);
    current = fetch(first_byte + static_cast<uint32_t>(last));
    mask = 0x80u >> ((taken - 1) % 8);
  }

  void reset_model() {
    cumulative[kCodeCount] = 0;
    cumulative[kCodeCount + 1] = 0;
    for (uint32_t rank = kCodeCount; rank >= 1; rank--) {
      uint32_t code = rank - 1;
      rank_of_code[code] = rank;
      code_of_rank[rank] = code;
      frequency[rank] = 1;
      cumulative[rank - 1] = cumulative[rank] + 1;
    }
    frequency[0] = 0;
    code_of_rank[0] = 0;  // never read; kept so the host copy is fully defined
  }

  void renormalise() {
    const uint32_t n = lzari::renormalise_interval(low, high, value);
    // value took each new bit at the end of its step: they stand below all the shifts.
    if (n != 0) value += take(n);
  }

  // Smallest rank i >= 1 with cumulative[i] <= x: the table falls strictly from rank 1 to 0 at
  // rank 314, so a branch-free halving search gives the game's result for every x.
  uint32_t find_symbol(uint32_t x) const {
    uint32_t base = 1, n = kCodeCount;
    while (n > 1) {
      uint32_t half = n / 2;
      base = cumulative[base + half - 1] > x ? base + half : base;
      n -= half;
    }
    return base;
  }

  void add_one_below(uint32_t end) {
    uint32_t j = 0;
#if defined(__SSE2__)
    const __m128i one = _mm_set1_epi32(1);
    for (; j + 4 <= end; j += 4) {
      __m128i* p = reinterpret_cast<__m128i*>(cumulative + j);
      _mm_store_si128(p, _mm_add_epi32(_mm_load_si128(p), one));
    }
#endif
    for (; j < end; j++) cumulative[j]++;
  }

  void adapt(uint32_t rank) {
    if (cumulative[0] >= kRescaleLimit) {
      uint32_t c = 0;
      for (uint32_t i = kCodeCount; i >= 1; i--) {
        cumulative[i] = c;
        frequency[i] = (frequency[i] + 1) >> 1;
        c += frequency[i];
      }
      cumulative[0] = c;
    }
    // Frequencies never rise with the rank and stay at least 1 above the sentinel, so the
    // first rank of the same frequency is found by halving.
    const uint32_t f = frequency[rank];
    uint32_t i = rank;
    if (frequency[rank - 1] == f) {
      uint32_t base = 1, n = rank;
      while (n > 1) {
        uint32_t half = n / 2;
        base = frequency[base + half - 1] > f ? base + half : base;
        n -= half;
      }
      i = base;
      uint32_t a = code_of_rank[i], b = code_of_rank[rank];
      code_of_rank[i] = b;
      code_of_rank[rank] = a;
      rank_of_code[a] = rank;
      rank_of_code[b] = i;
    }
    frequency[i]++;
    add_one_below(i);
  }

  uint32_t read_symbol() {
    const uint32_t range = high - low;  // above 0x8000 after every renormalisation
    const uint32_t total = cumulative[0];
    const uint32_t x = ((value - low + 1) * total - 1) / range;
    const uint32_t rank = find_symbol(x);
    const uint32_t new_high = low + (range * cumulative[rank - 1]) / total;
    const uint32_t new_low = low + (range * cumulative[rank]) / total;
    high = new_high;
    low = new_low;
    renormalise();
    const uint32_t code = code_of_rank[rank];
    adapt(rank);
    return code;
  }

  uint32_t read_position() {
    const uint32_t range = high - low;
    const uint32_t x = ((value - low + 1) * kPositionTotal - 1) / range;
    const uint32_t p = x >= kPositionSearchSize ? 0 : kPositionOfTarget[x];
    const uint32_t new_high = low + (range * kPositionCumulative[p]) / kPositionTotal;
    const uint32_t new_low = low + (range * kPositionCumulative[p + 1]) / kPositionTotal;
    high = new_high;
    low = new_low;
    renormalise();
    return p;
  }

  void load_ring_tail() {
    quorl::copy_from_console(rdram_, quorl::sign_extend32(kRingAddr + kRingStart),
                             ring + kRingStart, kRingSize - kRingStart);
  }

  void store_state(uint32_t output) const {
    st(rdram_, kValueAddr, value);
    st(rdram_, kLowAddr, low);
    st(rdram_, kHighAddr, high);
    st(rdram_, kStreamAddr, stream);
    st(rdram_, kBitMaskAddr, mask);
    st(rdram_, kCurrentByteAddr, current);
    st(rdram_, kOutputAddr, output);
    for (uint32_t c = 0; c < kCodeCount; c++) st_at(rdram_, kRankOfCodeAddr, c, rank_of_code[c]);
    for (uint32_t r = 1; r <= kCodeCount; r++) st_at(rdram_, kCodeOfRankAddr, r, code_of_rank[r]);
    for (uint32_t r = 0; r <= kCodeCount; r++) {
      st_at(rdram_, kFrequencyAddr, r, frequency[r]);
      st_at(rdram_, kCumulativeAddr, r, cumulative[r]);
    }
    for (uint32_t i = 0; i <= kPositions; i++) {
      st_at(rdram_, kPositionCumulativeAddr, i, kPositionCumulative[i]);
    }
    quorl::copy_to_console(rdram_, quorl::sign_extend32(kRingAddr), ring, kRingSize);
  }
};

}  // namespace

void lzariDecode(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 56, true);
  const uint32_t block_len = quorl::arg_u32(ctx, quorl::r_a0);
  const uint32_t block = quorl::arg_u32(ctx, quorl::r_a1);
  const uint32_t capacity = quorl::arg_u32(ctx, quorl::r_a2);
  const uint32_t dest = quorl::arg_u32(ctx, quorl::r_a3);

  st(rdram, kLowAddr, 0);
  st(rdram, kHighAddr, kFull);
  st(rdram, kValueAddr, 0);
  st(rdram, kBitMaskAddr, 0);
  st(rdram, kCurrentByteAddr, 0);
  st(rdram, kCompressedSizeAddr, block_len);
  st(rdram, kStreamAddr, block);
  st(rdram, kCapacityAddr, capacity);
  st(rdram, kOutputAddr, dest);

  Expansion e(rdram, block, block_len);

  uint32_t size = 0;
  for (uint32_t k = 0; k < 4; k++) size = (size << 8) | e.fetch(block + k);
  e.stream = block + 4;
  st(rdram, kSizeAddr, size);
  st(rdram, kStreamAddr, e.stream);
  if (size == 0 || capacity < size) {
    quorl::set_gpr_s32(ctx, quorl::r_v0, static_cast<uint32_t>(-1));
    return;
  }

  e.start_bits(block + 4);
  e.reset_model();
  std::memset(e.ring, 0x20, kRingStart);
  e.load_ring_tail();

  uint32_t r = kRingStart;
  uint32_t out = dest;
  uint32_t count = 0;
  auto put = [&](uint8_t b) {
    if (out - dest < capacity) quorl::write_u8(rdram, quorl::sign_extend32(out), b);
    out++;
    e.ring[r] = b;
    r = (r + 1) & kRingMask;
  };
  while (count < size) {
    const uint32_t c = e.read_symbol();
    if (c < 256) {
      put(static_cast<uint8_t>(c));
      count++;
    } else {
      const uint32_t from = (r - e.read_position() - 1) & kRingMask;
      const uint32_t len = c - (256 - kMinMatch);
      for (uint32_t k = 0; k < len; k++) put(e.ring[(from + k) & kRingMask]);
      count += len;
    }
  }

  e.finish_bits(block + 4);
  e.store_state(out);
  quorl::set_gpr_s32(ctx, quorl::r_v0, 0);
}

// ---- the helpers, on the state in console memory ------------------------------------------------

void lzariReadBit(uint8_t* rdram, quorl_context* ctx) {
  uint32_t mask = ld(rdram, kBitMaskAddr) >> 1;
  if (mask == 0) {
    const uint32_t addr = ld(rdram, kStreamAddr);
    st(rdram, kCurrentByteAddr, quorl::read_u8(rdram, quorl::sign_extend32(addr)));
    st(rdram, kStreamAddr, addr + 1);
    mask = 0x80;
  }
  st(rdram, kBitMaskAddr, mask);
  quorl::set_gpr_s32(ctx, quorl::r_v0, (ld(rdram, kCurrentByteAddr) & mask) != 0 ? 1 : 0);
}

void lzariStartBits(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 24, true);
  for (uint32_t n = 0; n < kStartBits; n++) {
    const uint32_t bit = call_u32(lzariReadBit, rdram, ctx);
    st(rdram, kValueAddr, 2 * ld(rdram, kValueAddr) + bit);
  }
}

void lzariResetModel(uint8_t* rdram, quorl_context*) {
  st_at(rdram, kCumulativeAddr, kCodeCount, 0);
  for (uint32_t rank = kCodeCount; rank >= 1; rank--) {
    const uint32_t code = rank - 1;
    st_at(rdram, kRankOfCodeAddr, code, rank);
    st_at(rdram, kCodeOfRankAddr, rank, code);
    st_at(rdram, kFrequencyAddr, rank, 1);
    st_at(rdram, kCumulativeAddr, rank - 1, ld_at(rdram, kCumulativeAddr, rank) + 1);
  }
  st_at(rdram, kFrequencyAddr, 0, 0);
  st_at(rdram, kPositionCumulativeAddr, kPositions, 0);
  for (uint32_t i = kPositions; i >= 1; i--) {
    st_at(rdram, kPositionCumulativeAddr, i - 1,
          ld_at(rdram, kPositionCumulativeAddr, i) +
              static_cast<uint32_t>(10000 / static_cast<int32_t>(i + 200)));
  }
}

void lzariAdaptModel(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 8, false);
  const uint32_t rank = quorl::arg_u32(ctx, quorl::r_a0);
  if (ld_at(rdram, kCumulativeAddr, 0) >= kRescaleLimit) {
    uint32_t c = 0;
    for (uint32_t i = kCodeCount; i >= 1; i--) {
      st_at(rdram, kCumulativeAddr, i, c);
      const uint32_t f = (ld_at(rdram, kFrequencyAddr, i) + 1) >> 1;
      st_at(rdram, kFrequencyAddr, i, f);
      c += f;
    }
    st_at(rdram, kCumulativeAddr, 0, c);
  }
  uint32_t i = rank;
  while (ld_at(rdram, kFrequencyAddr, i) == ld_at(rdram, kFrequencyAddr, i - 1)) i--;
  if (i < rank) {
    const uint32_t a = ld_at(rdram, kCodeOfRankAddr, i);
    const uint32_t b = ld_at(rdram, kCodeOfRankAddr, rank);
    st_at(rdram, kCodeOfRankAddr, i, b);
    st_at(rdram, kCodeOfRankAddr, rank, a);
    st_at(rdram, kRankOfCodeAddr, a, rank);
    st_at(rdram, kRankOfCodeAddr, b, i);
  }
  st_at(rdram, kFrequencyAddr, i, ld_at(rdram, kFrequencyAddr, i) + 1);
  for (uint32_t j = i; j-- > 0;) st_at(rdram, kCumulativeAddr, j, ld_at(rdram, kCumulativeAddr, j) + 1);
}

namespace {

// The interval's renormalisation after a symbol or position, on the console words.
void renormalise_in_console(uint8_t* rdram, quorl_context* ctx) {
  uint32_t low = ld(rdram, kLowAddr), high = ld(rdram, kHighAddr);
  for (;;) {
    uint32_t value = ld(rdram, kValueAddr);
    if (low >= kHalf) {
      value -= kHalf;
      low -= kHalf;
      high -= kHalf;
    } else if (low >= kQuarter && high <= kThreeQuarters) {
      value -= kQuarter;
      low -= kQuarter;
      high -= kQuarter;
    } else if (high > kHalf) {
      break;
    }
    low = 2 * low;
    high = 2 * high;
    st(rdram, kLowAddr, low);
    st(rdram, kHighAddr, high);
    st(rdram, kValueAddr, value);
    const uint32_t bit = call_u32(lzariReadBit, rdram, ctx);
    st(rdram, kValueAddr, 2 * value + bit);
  }
  st(rdram, kLowAddr, low);
  st(rdram, kHighAddr, high);
}

}  // namespace

void lzariReadSymbol(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 48, true);
  const uint32_t low = ld(rdram, kLowAddr);
  const uint32_t range = ld(rdram, kHighAddr) - low;
  const uint32_t total = ld_at(rdram, kCumulativeAddr, 0);
  if (range == 0 || total == 0) do_break(kReadSymbolVram);
  const uint32_t x = ((ld(rdram, kValueAddr) - low + 1) * total - 1) / range;
  const uint32_t rank = call_u32(lzariFindSymbol, rdram, ctx, x);
  const uint32_t new_high = low + (range * ld_at(rdram, kCumulativeAddr, rank - 1)) / total;
  const uint32_t new_low = low + (range * ld_at(rdram, kCumulativeAddr, rank)) / total;
  st(rdram, kHighAddr, new_high);
  st(rdram, kLowAddr, new_low);
  renormalise_in_console(rdram, ctx);
  const uint32_t code = ld_at(rdram, kCodeOfRankAddr, rank);
  ctx->gpr[quorl::r_a0] = quorl::sign_extend32(rank);
  lzariAdaptModel(rdram, ctx);
  quorl::set_gpr_s32(ctx, quorl::r_v0, code);
}

void lzariReadPosition(uint8_t* rdram, quorl_context* ctx) {
  Frame frame(rdram, ctx, 48, true);
  const uint32_t low = ld(rdram, kLowAddr);
  const uint32_t range = ld(rdram, kHighAddr) - low;
  const uint32_t total = ld_at(rdram, kPositionCumulativeAddr, 0);
  if (range == 0 || total == 0) do_break(kReadPositionVram);
  const uint32_t x = ((ld(rdram, kValueAddr) - low + 1) * total - 1) / range;
  const uint32_t p = call_u32(lzariFindPosition, rdram, ctx, x);
  const uint32_t new_high = low + (range * ld_at(rdram, kPositionCumulativeAddr, p)) / total;
  const uint32_t new_low = low + (range * ld_at(rdram, kPositionCumulativeAddr, p + 1)) / total;
  st(rdram, kHighAddr, new_high);
  st(rdram, kLowAddr, new_low);
  renormalise_in_console(rdram, ctx);
  quorl::set_gpr_s32(ctx, quorl::r_v0, p);
}

void lzariFindSymbol(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t x = quorl::arg_u32(ctx, quorl::r_a0);
  uint32_t i = 1, j = kCodeCount;
  while (i < j) {
    const uint32_t k = (i + j) / 2;
    if (ld_at(rdram, kCumulativeAddr, k) > x) {
      i = k + 1;
    } else {
      j = k;
    }
  }
  quorl::set_gpr_s32(ctx, quorl::r_v0, i);
}

void lzariFindPosition(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t x = quorl::arg_u32(ctx, quorl::r_a0);
  uint32_t i = 1, j = kPositions;
  while (i < j) {
    const uint32_t k = (i + j) / 2;
    if (ld_at(rdram, kPositionCumulativeAddr, k) > x) {
      i = k + 1;
    } else {
      j = k;
    }
  }
  quorl::set_gpr_s32(ctx, quorl::r_v0, i - 1);
}
