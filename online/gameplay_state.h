// The gameplay state: the part of console memory that decides the simulation, as one fixed
// 32,328-byte record that lockstep play, the dedicated authority, its clients and the replay probe
// capture, apply, hash and compare, and the 35 region digests that show where two machines
// diverged. Everything works on a view of the runtime's 8 MiB console memory image and reads or
// writes only inside it; a shorter view makes every operation fail (all-zero digests).
//
// Regions, in state order (console addresses):
//   0x80114C80            4  randomState
//   0x801AD120            8  the two words before the units (unit count halfword 0x801AD122)
//   0x801AD128       29,472  24 unit records of 1,228 bytes; bytes +0x280..+0x28B of each are 0
//   0x80219458          376  the global block; its bytes 0x80219478..0x8021948F (host clock
//                            values and frameTimeScale) and 0x80219470..0x80219473 (the level
//                            introduction's timer, counted down by host time) are 0
//   0x802195D4            4  GameFlow frames-in-mode
//   0x80235F00        2,368  four player records of 592 bytes
//   team slots           96  per player, the 24 bytes its team pointer (+0x10) points at, or 0s
// Every region is whole aligned words, copied and hashed byte for byte as the image stores them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>

namespace velk {

inline constexpr std::size_t kRdramSize = 8 * 1024 * 1024;
inline constexpr std::size_t kGameplayStateSize = 32328;

// The runtime's console memory image: console address 0x80000000 + p is offset p.
struct RdramView {
  std::uint8_t* bytes = nullptr;
  std::size_t length = 0;

  // Large enough for every operation.
  bool usable() const { return bytes != nullptr && length >= kRdramSize; }
  // A level is loaded, at least two human players play and GameFlow is in its gameplay state 3.
  bool in_gameplay() const;
};

// The words that name the game's mode and progress in lockstep traces: the LevelEnvironment word,
// the human-player count byte, the GameFlow current-state word, randomState and frameCounter.
// All zero for an unusable view.
struct GameplayModeWords {
  std::uint32_t level_environment = 0;
  std::uint32_t human_players = 0;
  std::uint32_t game_flow_state = 0;
  std::uint32_t random_state = 0;
  std::uint32_t frame_counter = 0;
};
GameplayModeWords read_gameplay_mode_words(RdramView view);

// Needs an output of exactly kGameplayStateSize bytes.
bool capture_gameplay_state(RdramView view, std::span<std::uint8_t> out);
// Writes a state of exactly kGameplayStateSize bytes back, except the excluded unit and clock
// bytes, which keep their values in memory; team bytes go where the applied team pointers point,
// when those lie inside console memory; the view overlays' parity word (0x80114860, outside the
// state) follows the applied overlay cursor (0x80219490) when the cursor lies in one of their two
// lists. Never compares.
bool apply_gameplay_state(RdramView view, std::span<const std::uint8_t> state);

// The state's randomState word.
std::optional<std::uint32_t> gameplay_state_seed(std::span<const std::uint8_t> state);
// Writes randomState.
bool set_gameplay_seed(RdramView view, std::uint32_t seed);
// The state's human-player count byte (0x802194A4).
std::optional<std::uint32_t> gameplay_state_human_players(std::span<const std::uint8_t> state);

// The FNV-1a-32 checksum of a whole state.
std::uint32_t gameplay_state_checksum(std::span<const std::uint8_t> state);

// The region digests, all FNV-1a-32.
inline constexpr std::size_t kGameplayDigestCount = 35;
enum GameplayDigestWord : std::size_t {
  kDigestObjects = 0,       // the unit bytes (excluded bytes zeroed, as everywhere below)
  kDigestObjectCore = 1,    // bytes 0..655 of every unit, as one hash
  kDigestObjectTail = 2,    // bytes 656..1,227 of every unit, as one hash
  kDigestObjectSlot0 = 3,   // 3..26: each unit record alone
  kDigestPlayerHeaders = 27,   // bytes 0..119 of players 0..3
  kDigestPlayerGameplay = 28,  // bytes 432..591 of players 0..3
  kDigestTeamInfo = 29,        // per player: its team bytes, or its unusable pointer word
  kDigestSeed = 30,            // randomState
  kDigestGameFrame = 31,       // frameCounter
  kDigestMode = 32,            // the game-mode word 0x802194A0
  kDigestMatchTime = 33,       // the word 0x802194B0
  kDigestGameplayChecksum = 34,  // units, words 27..29 (most significant byte first), 30..33
};

struct GameplayDigests {
  std::array<std::uint32_t, kGameplayDigestCount> words{};

  bool operator==(const GameplayDigests&) const = default;
};

GameplayDigests digest_gameplay_regions(RdramView view);

}  // namespace velk
