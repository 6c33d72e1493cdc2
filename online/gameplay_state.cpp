#include "online/gameplay_state.h"

#include <cstring>

#include "online/chunked_message.h"
#include "runtime/quorl.h"

namespace velk {

namespace {

// Console addresses of the game's records.
constexpr std::uint32_t kRandomState = 0x80114C80u;
constexpr std::uint32_t kUnitPrefix = 0x801AD120u;
constexpr std::uint32_t kUnits = 0x801AD128u;
constexpr std::uint32_t kGlobalBlock = 0x80219458u;
constexpr std::uint32_t kFrameCounter = 0x8021945Cu;
constexpr std::uint32_t kLevelEnvironment = 0x80219498u;
constexpr std::uint32_t kGameMode = 0x802194A0u;
constexpr std::uint32_t kHumanPlayers = 0x802194A4u;  // a byte
constexpr std::uint32_t kCountedObject = 0x802194B0u;
constexpr std::uint32_t kGameFlowState = 0x802195CCu;
constexpr std::uint32_t kFramesInMode = 0x802195D4u;
constexpr std::uint32_t kPlayers = 0x80235F00u;
// The view overlays' two 256-byte display lists, the cursor into the one being written (a word of
// the global block) and the parity word that chooses it, outside the state.
constexpr std::uint32_t kOverlayLists = 0x80219258u;
constexpr std::uint32_t kOverlayListBytes = 256;
constexpr std::uint32_t kOverlayCursor = 0x80219490u;
constexpr std::uint32_t kOverlayParity = 0x80114860u;

constexpr std::size_t kUnitCount = 24;
constexpr std::size_t kUnitSize = 1228;
constexpr std::size_t kUnitBytes = kUnitCount * kUnitSize;  // 29,472
// Bytes +0x280..+0x28B of a unit record are not part of the state.
constexpr std::size_t kUnitHoleStart = 0x280;
constexpr std::size_t kUnitHoleSize = 12;
constexpr std::size_t kUnitHoleEnd = kUnitHoleStart + kUnitHoleSize;
constexpr std::size_t kUnitCoreSize = 656;

constexpr std::size_t kGlobalBlockSize = 376;
// The host clock values and frameTimeScale inside the global block.
constexpr std::size_t kClockStart = 32;
constexpr std::size_t kClockSize = 24;
constexpr std::size_t kClockEnd = kClockStart + kClockSize;
// The level introduction's timer (0x80219470): the HUD clock counts it down by host time while the
// introduction runs, so two machines leave different values in it; gameplay never reads it.
constexpr std::size_t kIntroTimerStart = 24;
constexpr std::size_t kIntroTimerSize = 4;
constexpr std::size_t kIntroTimerEnd = kIntroTimerStart + kIntroTimerSize;

constexpr std::size_t kPlayerCount = 4;
constexpr std::size_t kPlayerSize = 592;
constexpr std::size_t kTeamPointer = 0x10;
constexpr std::size_t kTeamSlotSize = 24;
constexpr std::size_t kPlayerHeaderSize = 120;
constexpr std::size_t kPlayerGameplayStart = 432;
constexpr std::size_t kPlayerGameplaySize = kPlayerSize - kPlayerGameplayStart;

// Offsets in the state.
constexpr std::size_t kStateRandom = 0;
constexpr std::size_t kStatePrefix = 4;
constexpr std::size_t kStateUnits = 12;
constexpr std::size_t kStateBlock = kStateUnits + kUnitBytes;              // 29,484
constexpr std::size_t kStateFramesInMode = kStateBlock + kGlobalBlockSize;  // 29,860
constexpr std::size_t kStatePlayers = kStateFramesInMode + 4;              // 29,864
constexpr std::size_t kStateTeams = kStatePlayers + kPlayerCount * kPlayerSize;  // 32,232
static_assert(kStateTeams + kPlayerCount * kTeamSlotSize == kGameplayStateSize);

std::uint8_t* at(RdramView view, std::uint32_t address) {
  return quorl::host_ptr(view.bytes, quorl::sign_extend32(address));
}

std::uint32_t word_at(RdramView view, std::uint32_t address) {
  return quorl::read_u32(view.bytes, quorl::sign_extend32(address));
}

std::uint32_t player_address(std::size_t player) {
  return kPlayers + static_cast<std::uint32_t>(player * kPlayerSize);
}

// The team record a player points at, when all 24 of its bytes lie inside console memory.
std::uint8_t* team_record(RdramView view, std::size_t player) {
  const std::uint64_t pointer = word_at(view, player_address(player) + kTeamPointer);
  if (pointer < 0x80000000u) return nullptr;
  const std::uint64_t offset = pointer - 0x80000000u;
  if (offset > kRdramSize || kRdramSize - offset < kTeamSlotSize) return nullptr;
  return view.bytes + offset;
}

// The unit records as the state holds them.
void gather_units(RdramView view, std::uint8_t* out) {
  const std::uint8_t* units = at(view, kUnits);
  for (std::size_t k = 0; k < kUnitCount; ++k) {
    const std::uint8_t* from = units + k * kUnitSize;
    std::uint8_t* to = out + k * kUnitSize;
    std::memcpy(to, from, kUnitHoleStart);
    std::memset(to + kUnitHoleStart, 0, kUnitHoleSize);
    std::memcpy(to + kUnitHoleEnd, from + kUnitHoleEnd, kUnitSize - kUnitHoleEnd);
  }
}

std::uint32_t hash_word_at(RdramView view, std::uint32_t address) { return fnv1a32(at(view, address), 4); }

std::uint32_t continue_most_significant_first(std::uint32_t hash, std::uint32_t word) {
  const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(word >> 24), static_cast<std::uint8_t>(word >> 16),
                                 static_cast<std::uint8_t>(word >> 8), static_cast<std::uint8_t>(word)};
  return fnv1a32_continue(hash, bytes, sizeof bytes);
}

}  // namespace

bool RdramView::in_gameplay() const {
  if (!usable()) return false;
  const RdramView view = *this;
  return word_at(view, kLevelEnvironment) != 0 &&
         quorl::read_u8(bytes, quorl::sign_extend32(kHumanPlayers)) >= 2 && word_at(view, kGameFlowState) == 3;
}

GameplayModeWords read_gameplay_mode_words(RdramView view) {
  if (!view.usable()) return {};
  return {word_at(view, kLevelEnvironment), quorl::read_u8(view.bytes, quorl::sign_extend32(kHumanPlayers)),
          word_at(view, kGameFlowState), word_at(view, kRandomState), word_at(view, kFrameCounter)};
}

bool capture_gameplay_state(RdramView view, std::span<std::uint8_t> out) {
  if (!view.usable() || out.size() != kGameplayStateSize) return false;
  std::uint8_t* state = out.data();
  std::memcpy(state + kStateRandom, at(view, kRandomState), 4);
  std::memcpy(state + kStatePrefix, at(view, kUnitPrefix), 8);
  gather_units(view, state + kStateUnits);
  std::memcpy(state + kStateBlock, at(view, kGlobalBlock), kGlobalBlockSize);
  std::memset(state + kStateBlock + kClockStart, 0, kClockSize);
  std::memset(state + kStateBlock + kIntroTimerStart, 0, kIntroTimerSize);
  std::memcpy(state + kStateFramesInMode, at(view, kFramesInMode), 4);
  std::memcpy(state + kStatePlayers, at(view, kPlayers), kPlayerCount * kPlayerSize);
  for (std::size_t i = 0; i < kPlayerCount; ++i) {
    std::uint8_t* slot = state + kStateTeams + i * kTeamSlotSize;
    if (const std::uint8_t* team = team_record(view, i)) {
      std::memcpy(slot, team, kTeamSlotSize);
    } else {
      std::memset(slot, 0, kTeamSlotSize);
    }
  }
  return true;
}

bool apply_gameplay_state(RdramView view, std::span<const std::uint8_t> state_bytes) {
  if (!view.usable() || state_bytes.size() != kGameplayStateSize) return false;
  const std::uint8_t* state = state_bytes.data();
  std::memcpy(at(view, kRandomState), state + kStateRandom, 4);
  std::memcpy(at(view, kUnitPrefix), state + kStatePrefix, 8);
  std::uint8_t* units = at(view, kUnits);
  for (std::size_t k = 0; k < kUnitCount; ++k) {
    const std::uint8_t* from = state + kStateUnits + k * kUnitSize;
    std::uint8_t* to = units + k * kUnitSize;
    std::memcpy(to, from, kUnitHoleStart);
    std::memcpy(to + kUnitHoleEnd, from + kUnitHoleEnd, kUnitSize - kUnitHoleEnd);
  }
  std::uint8_t* block = at(view, kGlobalBlock);
  std::memcpy(block, state + kStateBlock, kIntroTimerStart);
  std::memcpy(block + kIntroTimerEnd, state + kStateBlock + kIntroTimerEnd, kClockStart - kIntroTimerEnd);
  std::memcpy(block + kClockEnd, state + kStateBlock + kClockEnd, kGlobalBlockSize - kClockEnd);
  std::memcpy(at(view, kFramesInMode), state + kStateFramesInMode, 4);
  std::memcpy(at(view, kPlayers), state + kStatePlayers, kPlayerCount * kPlayerSize);
  // The team pointers are the applied ones now.
  for (std::size_t i = 0; i < kPlayerCount; ++i) {
    if (std::uint8_t* team = team_record(view, i)) {
      std::memcpy(team, state + kStateTeams + i * kTeamSlotSize, kTeamSlotSize);
    }
  }
  // Each frame flips the overlay parity and puts the cursor at the start of the list it chooses,
  // so the parity is the list the applied cursor lies in: a machine whose own parity was the other
  // one would otherwise write its overlays into the other list, and its cursor would differ from
  // the sender's at every frame from there.
  const std::uint32_t cursor = word_at(view, kOverlayCursor);
  if (cursor >= kOverlayLists && cursor - kOverlayLists < 2 * kOverlayListBytes) {
    quorl::write_u32(view.bytes, quorl::sign_extend32(kOverlayParity), (cursor - kOverlayLists) / kOverlayListBytes);
  }
  return true;
}

std::optional<std::uint32_t> gameplay_state_seed(std::span<const std::uint8_t> state) {
  if (state.size() != kGameplayStateSize) return std::nullopt;
  std::uint32_t seed;
  std::memcpy(&seed, state.data() + kStateRandom, 4);
  return seed;
}

std::optional<std::uint32_t> gameplay_state_human_players(std::span<const std::uint8_t> state) {
  if (state.size() != kGameplayStateSize) return std::nullopt;
  // The block's words are stored as the image stores them: the byte of address A at A XOR 3.
  return state[kStateBlock + ((kHumanPlayers - kGlobalBlock) ^ 3)];
}

bool set_gameplay_seed(RdramView view, std::uint32_t seed) {
  if (!view.usable()) return false;
  quorl::write_u32(view.bytes, quorl::sign_extend32(kRandomState), seed);
  return true;
}

std::uint32_t gameplay_state_checksum(std::span<const std::uint8_t> state) {
  return fnv1a32(state.data(), state.size());
}

GameplayDigests digest_gameplay_regions(RdramView view) {
  GameplayDigests d;
  if (!view.usable()) return d;
  auto& w = d.words;

  std::uint8_t units[kUnitBytes];
  gather_units(view, units);
  w[kDigestObjects] = fnv1a32(units, kUnitBytes);
  std::uint32_t core = kFnv1a32Basis, tail = kFnv1a32Basis;
  for (std::size_t k = 0; k < kUnitCount; ++k) {
    const std::uint8_t* unit = units + k * kUnitSize;
    core = fnv1a32_continue(core, unit, kUnitCoreSize);
    tail = fnv1a32_continue(tail, unit + kUnitCoreSize, kUnitSize - kUnitCoreSize);
    w[kDigestObjectSlot0 + k] = fnv1a32(unit, kUnitSize);
  }
  w[kDigestObjectCore] = core;
  w[kDigestObjectTail] = tail;

  std::uint32_t headers = kFnv1a32Basis, gameplay = kFnv1a32Basis, teams = kFnv1a32Basis;
  for (std::size_t i = 0; i < kPlayerCount; ++i) {
    const std::uint32_t player = player_address(i);
    headers = fnv1a32_continue(headers, at(view, player), kPlayerHeaderSize);
    gameplay = fnv1a32_continue(gameplay, at(view, player) + kPlayerGameplayStart, kPlayerGameplaySize);
    if (const std::uint8_t* team = team_record(view, i)) {
      teams = fnv1a32_continue(teams, team, kTeamSlotSize);
    } else {
      teams = fnv1a32_continue(teams, at(view, player + kTeamPointer), 4);
    }
  }
  w[kDigestPlayerHeaders] = headers;
  w[kDigestPlayerGameplay] = gameplay;
  w[kDigestTeamInfo] = teams;

  w[kDigestSeed] = hash_word_at(view, kRandomState);
  w[kDigestGameFrame] = hash_word_at(view, kFrameCounter);
  w[kDigestMode] = hash_word_at(view, kGameMode);
  w[kDigestMatchTime] = hash_word_at(view, kCountedObject);

  // The gameplay checksum starts with the same unit bytes as word 0.
  std::uint32_t checksum = w[kDigestObjects];
  for (std::size_t word : {kDigestPlayerHeaders, kDigestPlayerGameplay, kDigestTeamInfo})
    checksum = continue_most_significant_first(checksum, w[word]);
  for (std::uint32_t address : {kRandomState, kFrameCounter, kGameMode, kCountedObject})
    checksum = fnv1a32_continue(checksum, at(view, address), 4);
  w[kDigestGameplayChecksum] = checksum;
  return d;
}

}  // namespace velk
