/*
 * Builds and reads back adaptive arithmetic-coded LZSS blocks, and generates repeatable inputs for
 * them. The compressor finds matches through hash chains and passes literals, lengths and
 * distances to the encoder, which narrows an interval and emits the bits that are settled. The
 * decoder follows the same interval from the other side and rebuilds the bytes through a ring.
 * Both sides must start from the same frequency tables and update them identically after each
 * symbol, since one differing step garbles everything after it.
 */
#include "tests/support/lzari_codec.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <string>

namespace lzaritest {

namespace {

// Quarter points of the 17-bit coding interval; kQ2 is the midpoint that decides the next bit.
constexpr uint32_t kQ1 = 0x8000, kQ2 = 0x10000, kQ3 = 0x18000, kFull = 0x20000;
// Limit of the total frequency. With a range of at most kFull, range * cum reaches at most 0x20000
// * 0x7FFF = 0xFFFE0000, which still fits 32 bits. Renormalising leaves a range above 0x8000, so
// even a frequency of 1 keeps a nonempty interval.
constexpr uint32_t kMaxCum = 0x7FFF;
constexpr uint32_t kMinMatch = 3, kMaxMatch = 60;

// Fixed model for match positions, summed from the far end so that entry 0 holds the total. Near
// positions weigh more: position 0 gets 10000 / 201 = 49. The table is never adapted, so encoder
// and decoder need only fill it alike.
void fill_position_table(uint32_t* pos_cum) {
  pos_cum[kRing] = 0;
  for (uint32_t i = kRing; i >= 1; i--) pos_cum[i - 1] = pos_cum[i] + 10000 / (i + 200);
}

}  // namespace

// ---- encoder ------------------------------------------------------------------------------------

Encoder::Encoder() {
  // cum_[r] is the sum of the frequencies of all ranks above r, so it falls from the total at
  // index 0 to 0 at kCodes. Ranks start at 1, and code c begins at rank c + 1.
  cum_[kCodes] = 0;
  for (uint32_t rank = kCodes; rank >= 1; rank--) {
    rank_of_code_[rank - 1] = rank;
    code_of_rank_[rank] = rank - 1;
    freq_[rank] = 1;
    cum_[rank - 1] = cum_[rank] + 1;
  }
  // Rank 0 is a sentinel: real frequencies are at least 1, so the search for equal frequencies in
  // adapt stops at rank 1 at the latest.
  freq_[0] = 0;
  code_of_rank_[0] = 0;
  fill_position_table(pos_cum_);
}

// Fills bytes from the highest bit down; a byte reaches out_ only when its eighth bit is set.
void Encoder::bit(uint32_t b) {
  if (b) byte_ |= mask_;
  mask_ >>= 1;
  if (mask_ == 0) {
    out_.push_back(byte_);
    byte_ = 0;
    mask_ = 0x80;
  }
}

void Encoder::output(uint32_t b) {
  bit(b);
  // Each pending bit stands for an interval that straddled the midpoint, and is the opposite of
  // the bit that finally settles it: b = 1 with two pending writes 1, 0, 0.
  for (; pending_ > 0; pending_--) bit(!b);
}

// Counts one use of the rank while keeping frequencies in non-increasing order. It must run after
// the interval is coded, because the decoder can update only once it knows the symbol.
void Encoder::adapt(uint32_t rank) {
  if (cum_[0] >= kMaxCum) {
    uint32_t c = 0;
    for (uint32_t i = kCodes; i > 0; i--) {
      cum_[i] = c;
      // Rounding up keeps every frequency at 1 or more and preserves the order: 5, 2, 1 become 3,
      // 1, 1.
      c += (freq_[i] = (freq_[i] + 1) >> 1);
    }
    cum_[0] = c;
  }
  uint32_t i = rank;
  while (freq_[i] == freq_[i - 1]) i--;
  // The code trades places with the first of its equals, so the increment cannot break the order.
  // With frequencies 5, 3, 3, 3, a use of rank 4 moves that code to rank 2, giving 5, 4, 3, 3. The
  // frequencies need no swap, being equal.
  if (i < rank) {
    uint32_t a = code_of_rank_[i], b = code_of_rank_[rank];
    code_of_rank_[i] = b;
    code_of_rank_[rank] = a;
    rank_of_code_[a] = rank;
    rank_of_code_[b] = i;
  }
  freq_[i]++;
  while (i > 0) cum_[--i]++;
}

void Encoder::symbol(uint32_t code) {
  const uint32_t rank = rank_of_code_[code];
  const uint32_t range = high_ - low_;
  // high_ has to be computed first, as it needs the old low_.
  high_ = low_ + range * cum_[rank - 1] / cum_[0];
  low_ += range * cum_[rank] / cum_[0];
  for (;;) {
    if (high_ <= kQ2) {
      output(0);
    } else if (low_ >= kQ2) {
      output(1);
      low_ -= kQ2;
      high_ -= kQ2;
    } else if (low_ >= kQ1 && high_ <= kQ3) {
      // The interval lies around the midpoint, so its next bit is still open; it is counted and
      // the middle half is stretched.
      pending_++;
      low_ -= kQ1;
      high_ -= kQ1;
    } else {
      break;
    }
    low_ += low_;
    high_ += high_;
  }
  adapt(rank);
}

// Codes pos, the distance less one, as symbol does but with the fixed table, so nothing is adapted
// afterwards.
void Encoder::position(uint32_t pos) {
  const uint32_t range = high_ - low_;
  high_ = low_ + range * pos_cum_[pos] / pos_cum_[0];
  low_ += range * pos_cum_[pos + 1] / pos_cum_[0];
  for (;;) {
    if (high_ <= kQ2) {
      output(0);
    } else if (low_ >= kQ2) {
      output(1);
      low_ -= kQ2;
      high_ -= kQ2;
    } else if (low_ >= kQ1 && high_ <= kQ3) {
      pending_++;
      low_ -= kQ1;
      high_ -= kQ1;
    } else {
      break;
    }
    low_ += low_;
    high_ += high_;
  }
}

std::vector<uint8_t> Encoder::finish(uint32_t expanded_size) {
  // Two more bits pick a point inside the last interval whatever bits follow.
  pending_++;
  // With the extra pending bit this writes 01 or 10, the second or the third quarter; the state
  // left by the last renormalising ensures that the chosen quarter lies wholly inside the
  // interval.
  output(low_ < kQ1 ? 0 : 1);
  if (mask_ != 0x80) out_.push_back(byte_);
  // The size goes in front uncompressed, high byte first. Nothing is reset, so an Encoder serves
  // for one block.
  std::vector<uint8_t> block = {static_cast<uint8_t>(expanded_size >> 24),
                                static_cast<uint8_t>(expanded_size >> 16),
                                static_cast<uint8_t>(expanded_size >> 8),
                                static_cast<uint8_t>(expanded_size)};
  block.insert(block.end(), out_.begin(), out_.end());
  return block;
}

// ---- LZSS on top ------------------------------------------------------------------------------

std::vector<uint8_t> compress(const std::vector<uint8_t>& input, const CompressOptions& options) {
  Encoder enc;
  // The history as one line: the ring's 4,036 initial spaces, then the input.
  std::vector<uint8_t> line;
  line.reserve(kRingStart + input.size());
  line.resize(kRingStart, 0x20);
  std::copy(input.begin(), input.end(), std::back_inserter(line));
  const size_t n = line.size();
  // Hash chains: head holds the newest position for a key, prev the next older one with the same
  // key.
  std::vector<int32_t> head(1 << 16, -1), prev(n, -1);
  auto key = [&](size_t p) {
    return ((line[p] << 8) ^ (line[p + 1] << 4) ^ line[p + 2]) & 0xFFFF;
  };
  auto insert = [&](size_t p) {
    // A key needs three bytes, so the last two positions are never entered.
    if (p + 2 >= n) return;
    uint32_t k = key(p);
    prev[p] = head[k];
    head[k] = static_cast<int32_t>(p);
  };
  // Entering the spaces lets input that begins with spaces match them at once.
  for (size_t p = 0; p < kRingStart; p++) insert(p);
  std::mt19937 rng(options.shorten_seed);

  size_t t = kRingStart;
  while (t < n) {
    size_t best_len = 0, best_from = 0;
    const size_t limit = std::min<size_t>(kMaxMatch, n - t);
    if (!options.literals_only && limit >= kMinMatch) {
      int depth = options.chain_depth;
      for (int32_t c = head[key(t)]; c >= 0 && depth-- > 0; c = prev[c]) {
        const size_t from = static_cast<size_t>(c);
        // Chains run from new to old, so every later candidate would be too far as well.
        if (t - from >= kRing) break;  // distances 1..4095
        // The match may run past t into the bytes it is producing: a run of equal bytes matches at
        // distance 1.
        size_t len = 0;
        while (len < limit && line[from + len] == line[t + len]) len++;
        // Different triples can share a key, so only this comparison counts; on equal lengths the
        // nearer match stays.
        if (len > best_len) {
          best_len = len;
          best_from = from;
          if (len == limit) break;
        }
      }
    }
    // A nonzero seed cuts about one match in four to a random length from kMinMatch up to its full
    // length, giving valid streams that a greedy search would not produce.
    if (best_len >= kMinMatch && options.shorten_seed != 0 && rng() % 4 == 0) {
      best_len = kMinMatch + rng() % (best_len - kMinMatch + 1);
    }
    if (best_len >= kMinMatch) {
      // Lengths follow the 256 literals: 3 becomes code 256 and 60 becomes 313.
      enc.symbol(static_cast<uint32_t>(best_len + 253));
      enc.position(static_cast<uint32_t>(t - best_from - 1));
      // Every covered position is entered, so later matches can start inside this one.
      for (size_t k = 0; k < best_len; k++) insert(t + k);
      t += best_len;
    } else {
      enc.symbol(line[t]);
      insert(t);
      t++;
    }
  }
  return enc.finish(static_cast<uint32_t>(input.size()));
}

// ---- reference decoder --------------------------------------------------------------------------

std::vector<uint8_t> reference_decode(const std::vector<uint8_t>& block, uint32_t capacity,
                                      const uint8_t* ring_tail, uint32_t stream_base,
                                      DecoderState* state) {
  DecoderState local;
  DecoderState& s = state ? *state : local;
  size_t next = 0;
  // Reads past the end of the block give zeros, so a truncated block never reads outside the
  // vector.
  auto byte_at = [&](size_t i) -> uint32_t { return i < block.size() ? block[i] : 0; };

  s.low = 0;
  s.high = kFull;
  s.value = 0;
  s.mask = 0;
  s.current = 0;
  const uint32_t size = (byte_at(0) << 24) | (byte_at(1) << 16) | (byte_at(2) << 8) | byte_at(3);
  next = 4;
  s.stream = stream_base + 4;
  // On this exit the tables and the ring of the caller's state are left untouched.
  if (size == 0 || capacity < size) return {};

  auto read_bit = [&]() -> uint32_t {
    // The mask starts at 0, so the first call loads a byte.
    s.mask >>= 1;
    if (s.mask == 0) {
      s.current = byte_at(next++);
      s.stream++;
      s.mask = 0x80;
    }
    return (s.current & s.mask) != 0;
  };
  // 17 bits fill a value in the range 0 to kFull - 1.
  for (int k = 0; k < 17; k++) s.value = 2 * s.value + read_bit();

  s.cum[kCodes] = 0;
  for (uint32_t rank = kCodes; rank >= 1; rank--) {
    s.rank_of_code[rank - 1] = rank;
    s.code_of_rank[rank] = rank - 1;
    s.freq[rank] = 1;
    s.cum[rank - 1] = s.cum[rank] + 1;
  }
  s.freq[0] = 0;
  fill_position_table(s.pos_cum);

  // Value moves with the bounds, so the encoder's pending bits need no counterpart here.
  auto renormalise = [&]() {
    for (;;) {
      if (s.low >= kQ2) {
        s.value -= kQ2;
        s.low -= kQ2;
        s.high -= kQ2;
      } else if (s.low >= kQ1 && s.high <= kQ3) {
        s.value -= kQ1;
        s.low -= kQ1;
        s.high -= kQ1;
      } else if (s.high > kQ2) {
        break;
      }
      s.low = 2 * s.low;
      s.high = 2 * s.high;
      s.value = 2 * s.value + read_bit();
    }
  };
  auto adapt = [&](uint32_t rank) {
    if (s.cum[0] >= kMaxCum) {
      uint32_t c = 0;
      for (uint32_t i = kCodes; i >= 1; i--) {
        s.cum[i] = c;
        s.freq[i] = (s.freq[i] + 1) >> 1;
        c += s.freq[i];
      }
      s.cum[0] = c;
    }
    uint32_t i = rank;
    while (s.freq[i] == s.freq[i - 1]) i--;
    if (i < rank) {
      uint32_t a = s.code_of_rank[i], b = s.code_of_rank[rank];
      s.code_of_rank[i] = b;
      s.code_of_rank[rank] = a;
      s.rank_of_code[a] = rank;
      s.rank_of_code[b] = i;
    }
    s.freq[i]++;
    for (uint32_t j = i; j-- > 0;) s.cum[j]++;
  };
  auto read_symbol = [&]() {
    uint32_t range = s.high - s.low;
    // Inverts the encoder's rounded-down bounds exactly. With range 10 and total 3 the bounds are
    // 0, 3, 6, 10: offset 2 gives (3 * 3 - 1) / 10 = 0, and offset 3 gives (4 * 3 - 1) / 10 = 1.
    uint32_t x = ((s.value - s.low + 1) * s.cum[0] - 1) / range;
    uint32_t i = 1, j = kCodes;
    // Finds the first rank whose cum is not above x; the table falls, so that is the rank whose
    // interval holds the value.
    while (i < j) {
      uint32_t k = (i + j) / 2;
      if (s.cum[k] > x) i = k + 1; else j = k;
    }
    uint32_t rank = i;
    uint32_t h = s.low + (range * s.cum[rank - 1]) / s.cum[0];
    uint32_t l = s.low + (range * s.cum[rank]) / s.cum[0];
    s.high = h;
    s.low = l;
    renormalise();
    // The code must be fetched before adapt, which may move it to another rank.
    uint32_t code = s.code_of_rank[rank];
    adapt(rank);
    return code;
  };
  auto read_position = [&]() {
    uint32_t range = s.high - s.low;
    uint32_t x = ((s.value - s.low + 1) * s.pos_cum[0] - 1) / range;
    uint32_t i = 1, j = kRing;
    while (i < j) {
      uint32_t k = (i + j) / 2;
      if (s.pos_cum[k] > x) i = k + 1; else j = k;
    }
    uint32_t p = i - 1;
    uint32_t h = s.low + (range * s.pos_cum[p]) / s.pos_cum[0];
    uint32_t l = s.low + (range * s.pos_cum[p + 1]) / s.pos_cum[0];
    s.high = h;
    s.low = l;
    renormalise();
    return p;
  };

  std::memset(s.ring, 0x20, kRingStart);
  // ring_tail must supply kRing - kRingStart bytes. Blocks from compress never refer to them, as
  // its history begins with the spaces.
  std::memcpy(s.ring + kRingStart, ring_tail, kRing - kRingStart);
  std::vector<uint8_t> out;
  out.reserve(size + kMaxMatch);
  uint32_t r = kRingStart, count = 0;
  while (count < size) {
    uint32_t c = read_symbol();
    if (c < 256) {
      out.push_back(static_cast<uint8_t>(c));
      s.ring[r] = static_cast<uint8_t>(c);
      r = (r + 1) & 0xFFF;
      count++;
    } else {
      // The mask wraps below zero: r = 2 with position 5 gives 4092.
      uint32_t i = (r - read_position() - 1) & 0xFFF;
      // Copied byte by byte because the source may overlap what is being written. A match is never
      // cut at size, so a block whose last match overruns yields more bytes than its header says.
      for (uint32_t k = 0; k < c - 253; k++) {
        uint8_t b = s.ring[(i + k) & 0xFFF];
        out.push_back(b);
        s.ring[r] = b;
        r = (r + 1) & 0xFFF;
        count++;
      }
    }
  }
  return out;
}

// ---- inputs ------------------------------------------------------------------------------------

std::vector<uint8_t> random_bytes(size_t n, uint32_t seed) {
  // The standard fixes the output of mt19937, so a seed gives the same bytes on every platform.
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

std::vector<uint8_t> text_like(size_t n, uint32_t seed) {
  static const char* const words[] = {
      "the ", "walker ", "tower ", "of ", "VELKOR ", "and ", "shield ", "energy ", "mission ",
      "a ", "to ", "in ", "sector ", "north ", "gate ", "is ", "open", ". ", ", ", "\n",
      "ammunition ", "pilot ", "base ", "42 ", "level ", "score: ", "enemy ", "destroyed "};
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  v.reserve(n);
  while (v.size() < n) {
    // Mostly common words, now and then a short run of odd letters.
    uint32_t pick = rng() % 100;
    if (pick < 90) {
      const char* w = words[rng() % (sizeof words / sizeof words[0])];
      for (const char* c = w; *c && v.size() < n; c++) v.push_back(static_cast<uint8_t>(*c));
    } else {
      // The run may be empty; the outer loop then simply picks again.
      for (uint32_t k = rng() % 6; k > 0 && v.size() < n; k--) v.push_back('a' + rng() % 26);
    }
  }
  return v;
}

std::vector<uint8_t> long_runs(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  v.reserve(n);
  while (v.size() < n) {
    uint8_t b = static_cast<uint8_t>(rng() % 4 == 0 ? 0 : rng());
    // Runs of 100 to 3099 bytes exceed kMaxMatch, so they call for chains of full-length
    // overlapping matches.
    for (size_t k = 100 + rng() % 3000; k > 0 && v.size() < n; k--) v.push_back(b);
  }
  return v;
}

std::vector<uint8_t> mixed_data(size_t n, uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v;
  v.reserve(n);
  uint32_t piece = 0;
  while (v.size() < n) {
    // Pieces are 4096 to 32767 bytes long, less when the remaining room is smaller.
    size_t len = std::min<size_t>(n - v.size(), 4096 + rng() % 28672);
    std::vector<uint8_t> part;
    switch (piece++ % 4) {
      case 0: part = text_like(len, rng()); break;
      case 1: {
        // Table-like data: 16-bit values that change slowly, as in vertex and image data.
        part.resize(len);
        uint32_t x = rng();
        for (size_t i = 0; i < len; i += 2) {
          x += rng() % 7;
          part[i] = static_cast<uint8_t>(x >> 8);
          if (i + 1 < len) part[i + 1] = static_cast<uint8_t>(x & 0xF0);
        }
        break;
      }
      case 2: part = long_runs(len, rng()); break;
      // Only a quarter of the length is random; below 4 bytes the piece is empty and the next kind
      // fills the rest.
      default: part = random_bytes(len / 4, rng()); break;
    }
    v.insert(v.end(), part.begin(), part.end());
  }
  v.resize(n);
  return v;
}

}  // namespace lzaritest
