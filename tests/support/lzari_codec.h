#pragma once
// Test-side LZARI: an encoder that writes blocks in the cartridge's format (big-endian expanded
// size, then the arithmetic-coded stream) and a plain reference decoder on host arrays that
// follows the decoder's steps one by one.
#include <cstdint>
#include <random>
#include <vector>

namespace lzaritest {

constexpr uint32_t kCodes = 314;
constexpr uint32_t kRing = 4096;
constexpr uint32_t kRingStart = 4036;

// The adaptive arithmetic coder's writing side, driven one code at a time.
class Encoder {
 public:
  Encoder();
  void symbol(uint32_t code);       // 0..255 literal, 256..313 match of length code - 253
  void position(uint32_t pos);      // 0..4095: distance back minus one
  // Ends the stream and returns the block: the size word, then the bytes.
  std::vector<uint8_t> finish(uint32_t expanded_size);

 private:
  void bit(uint32_t b);
  void output(uint32_t b);
  void adapt(uint32_t rank);

  uint32_t low_ = 0, high_ = 0x20000, pending_ = 0;
  uint8_t byte_ = 0, mask_ = 0x80;
  std::vector<uint8_t> out_;
  uint32_t rank_of_code_[kCodes];
  uint32_t code_of_rank_[kCodes + 1];
  uint32_t freq_[kCodes + 1];
  uint32_t cum_[kCodes + 1];
  uint32_t pos_cum_[kRing + 1];
};

struct CompressOptions {
  bool literals_only = false;
  int chain_depth = 48;
  // With a seed, matches are now and then cut short at random to use more length codes.
  uint32_t shorten_seed = 0;
};

// LZSS over the ring (initially 4,036 spaces) with greedy longest matches, then coded.
std::vector<uint8_t> compress(const std::vector<uint8_t>& input, const CompressOptions& options = {});

// Everything the decoder leaves behind.
struct DecoderState {
  uint32_t value = 0, low = 0, high = 0, stream = 0, mask = 0, current = 0;
  uint32_t rank_of_code[kCodes] = {};
  uint32_t code_of_rank[kCodes + 1] = {};
  uint32_t freq[kCodes + 1] = {};
  uint32_t cum[kCodes + 1] = {};
  uint32_t pos_cum[kRing + 1] = {};
  uint8_t ring[kRing] = {};
};

// Decodes a block held in `block` (bytes past its end read as 0) as the game's decoder does,
// with the ring's bytes 4036..4095 given by `ring_tail`. Returns every byte the decoder writes
// (a final match may run past the size word) or an empty vector for a size word of 0 or one
// above `capacity`. `stream_base` is the console address of the block, for the state's
// stream word.
std::vector<uint8_t> reference_decode(const std::vector<uint8_t>& block, uint32_t capacity,
                                      const uint8_t* ring_tail, uint32_t stream_base,
                                      DecoderState* state);

// Inputs for the round trips.
std::vector<uint8_t> random_bytes(size_t n, uint32_t seed);
std::vector<uint8_t> text_like(size_t n, uint32_t seed);
std::vector<uint8_t> long_runs(size_t n, uint32_t seed);
std::vector<uint8_t> mixed_data(size_t n, uint32_t seed);

}  // namespace lzaritest
