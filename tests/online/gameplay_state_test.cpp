// The gameplay state against a small reference that gathers its regions by console address,
// over zero-filled and seeded random console memory images (set VELK_GAMEPLAY_STATE_SEED to
// repeat a run).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <vector>

#include "online/chunked_message.h"
#include "online/gameplay_state.h"
#include "runtime/quorl.h"

namespace {
namespace gameplay_state_test {

using Bytes = std::vector<std::uint8_t>;
using velk::GameplayDigests;
using velk::kGameplayStateSize;
using velk::kRdramSize;
using velk::RdramView;

constexpr std::uint32_t kUnits = 0x801AD128u;
constexpr std::uint32_t kPlayers = 0x80235F00u;
constexpr std::uint32_t kTeams = 0x80236A90u;
constexpr std::uint32_t kClock = 0x80219478u;
constexpr std::uint32_t kIntroTimer = 0x80219470u;  // counted down by host time in the introduction

std::size_t offset(std::uint32_t address) { return address - 0x80000000u; }
std::uint32_t unit(int k) { return kUnits + 1228u * static_cast<std::uint32_t>(k); }
std::uint32_t player(int i) { return kPlayers + 592u * static_cast<std::uint32_t>(i); }
std::uint32_t team_pointer(int i) { return player(i) + 0x10; }

struct Image {
  Bytes bytes = Bytes(kRdramSize, 0);
  RdramView view() { return {bytes.data(), bytes.size()}; }
  std::uint32_t word(std::uint32_t address) const {
    return quorl::read_u32(bytes.data(), quorl::sign_extend32(address));
  }
  void set_word(std::uint32_t address, std::uint32_t v) {
    quorl::write_u32(bytes.data(), quorl::sign_extend32(address), v);
  }
  void set_byte(std::uint32_t address, std::uint8_t v) {
    quorl::write_u8(bytes.data(), quorl::sign_extend32(address), v);
  }
  Bytes slice(std::uint32_t address, std::size_t size) const {
    return Bytes(bytes.begin() + offset(address), bytes.begin() + offset(address) + size);
  }
};

std::uint64_t run_seed() {
  static const std::uint64_t seed = [] {
    if (const char* fixed = std::getenv("VELK_GAMEPLAY_STATE_SEED")) return static_cast<std::uint64_t>(std::strtoull(fixed, nullptr, 10));
    return static_cast<std::uint64_t>(std::random_device{}());
  }();
  return seed;
}

// Random bytes everywhere; players 0 and 1 point at team records, player 2 at the last usable
// place in memory, player 3 keeps a random (almost always unusable) pointer.
Image random_image(std::uint64_t salt) {
  Image image;
  std::mt19937_64 random(run_seed() * 0x9E3779B97F4A7C15ull + salt);
  for (std::size_t i = 0; i < image.bytes.size(); i += 8) {
    const std::uint64_t v = random();
    std::memcpy(image.bytes.data() + i, &v, 8);
  }
  image.set_word(team_pointer(0), kTeams);
  image.set_word(team_pointer(1), kTeams + 28);
  image.set_word(team_pointer(2), 0x807FFFE8u);
  return image;
}

void append(Bytes& out, const Bytes& more) { out.insert(out.end(), more.begin(), more.end()); }

std::uint32_t hash(const Bytes& b) { return velk::fnv1a32(b.data(), b.size()); }

// ---- the reference --------------------------------------------------------------------------

bool usable_pointer(std::uint32_t pointer) {
  return pointer >= 0x80000000u && std::uint64_t{pointer} - 0x80000000u + 24 <= kRdramSize;
}

Bytes reference_unit(const Image& image, int k) {
  Bytes u = image.slice(unit(k), 1228);
  std::fill(u.begin() + 0x280, u.begin() + 0x28C, 0);
  return u;
}

Bytes reference_state(const Image& image) {
  Bytes s;
  append(s, image.slice(0x80114C80u, 4));
  append(s, image.slice(0x801AD120u, 8));
  for (int k = 0; k < 24; ++k) append(s, reference_unit(image, k));
  Bytes block = image.slice(0x80219458u, 0x802195D0u - 0x80219458u);
  std::fill(block.begin() + (kClock - 0x80219458u), block.begin() + (0x80219490u - 0x80219458u), 0);
  std::fill(block.begin() + (kIntroTimer - 0x80219458u), block.begin() + (kIntroTimer + 4 - 0x80219458u), 0);
  append(s, block);
  append(s, image.slice(0x802195D4u, 4));
  append(s, image.slice(kPlayers, 4 * 592));
  for (int i = 0; i < 4; ++i) {
    const std::uint32_t p = image.word(team_pointer(i));
    append(s, usable_pointer(p) ? image.slice(p, 24) : Bytes(24, 0));
  }
  return s;
}

GameplayDigests reference_digests(const Image& image) {
  GameplayDigests d;
  auto& w = d.words;
  Bytes units, core, tail;
  for (int k = 0; k < 24; ++k) {
    const Bytes u = reference_unit(image, k);
    append(units, u);
    append(core, Bytes(u.begin(), u.begin() + 656));
    append(tail, Bytes(u.begin() + 656, u.end()));
    w[3 + k] = hash(u);
  }
  w[0] = hash(units);
  w[1] = hash(core);
  w[2] = hash(tail);
  Bytes headers, gameplay, teams;
  for (int i = 0; i < 4; ++i) {
    append(headers, image.slice(player(i), 120));
    append(gameplay, image.slice(player(i) + 432, 160));
    const std::uint32_t p = image.word(team_pointer(i));
    append(teams, usable_pointer(p) ? image.slice(p, 24) : image.slice(team_pointer(i), 4));
  }
  w[27] = hash(headers);
  w[28] = hash(gameplay);
  w[29] = hash(teams);
  const std::uint32_t words[] = {0x80114C80u, 0x8021945Cu, 0x802194A0u, 0x802194B0u};
  for (int n = 0; n < 4; ++n) w[30 + n] = hash(image.slice(words[n], 4));
  Bytes all = units;
  for (int n = 27; n <= 29; ++n)
    append(all, {static_cast<std::uint8_t>(w[n] >> 24), static_cast<std::uint8_t>(w[n] >> 16),
                 static_cast<std::uint8_t>(w[n] >> 8), static_cast<std::uint8_t>(w[n])});
  for (std::uint32_t a : words) append(all, image.slice(a, 4));
  w[34] = hash(all);
  return d;
}

Bytes capture(Image& image) {
  Bytes state(kGameplayStateSize, 0xEE);
  EXPECT_TRUE(velk::capture_gameplay_state(image.view(), state));
  return state;
}

// The first offset where two images differ, or -1.
long first_difference(const Bytes& a, const Bytes& b) {
  const auto [x, y] = std::mismatch(a.begin(), a.end(), b.begin());
  return x == a.end() ? -1 : static_cast<long>(x - a.begin());
}

// ---- tests ----------------------------------------------------------------------------------

TEST(GameplayState, CaptureAndEveryDigestWordMatchTheReference) {
  SCOPED_TRACE("VELK_GAMEPLAY_STATE_SEED=" + std::to_string(run_seed()));
  std::vector<Image> images;
  images.emplace_back();
  images.push_back(random_image(1));
  images.push_back(random_image(2));
  for (std::size_t n = 0; n < images.size(); ++n) {
    SCOPED_TRACE(n);
    Image& image = images[n];
    const Bytes state = capture(image);
    const Bytes expected = reference_state(image);
    ASSERT_EQ(state.size(), expected.size());
    EXPECT_EQ(first_difference(state, expected), -1);
    const GameplayDigests digests = velk::digest_gameplay_regions(image.view());
    const GameplayDigests reference = reference_digests(image);
    for (std::size_t w = 0; w < velk::kGameplayDigestCount; ++w) EXPECT_EQ(digests.words[w], reference.words[w]) << w;
    EXPECT_EQ(velk::gameplay_state_checksum(state), hash(state));
    EXPECT_EQ(velk::gameplay_state_seed(state), image.word(0x80114C80u));
  }
  // A seed written into memory is the captured state's seed.
  ASSERT_TRUE(velk::set_gameplay_seed(images[1].view(), 0xC0FFEE01u));
  EXPECT_EQ(images[1].word(0x80114C80u), 0xC0FFEE01u);
  EXPECT_EQ(velk::gameplay_state_seed(capture(images[1])), 0xC0FFEE01u);
  EXPECT_EQ(velk::gameplay_state_seed(Bytes(kGameplayStateSize - 1)), std::nullopt);
}

TEST(GameplayState, AViewOneByteShortOrAStateOfTheWrongSizeChangesNothing) {
  // Exactly 8 MiB - 1 bytes, so that the sanitizers catch any access at the end.
  std::unique_ptr<std::uint8_t[]> short_image(new std::uint8_t[kRdramSize - 1]);
  std::fill_n(short_image.get(), kRdramSize - 1, 0x5A);
  const RdramView short_view{short_image.get(), kRdramSize - 1};
  Bytes state(kGameplayStateSize, 0x11);
  EXPECT_FALSE(velk::capture_gameplay_state(short_view, state));
  EXPECT_EQ(state, Bytes(kGameplayStateSize, 0x11));
  EXPECT_FALSE(velk::apply_gameplay_state(short_view, state));
  EXPECT_FALSE(velk::set_gameplay_seed(short_view, 1));
  EXPECT_EQ(velk::digest_gameplay_regions(short_view), GameplayDigests{});
  EXPECT_FALSE(short_view.in_gameplay());
  EXPECT_TRUE(std::all_of(short_image.get(), short_image.get() + kRdramSize - 1, [](std::uint8_t b) { return b == 0x5A; }));
  EXPECT_EQ(velk::digest_gameplay_regions(RdramView{}), GameplayDigests{});

  Image image = random_image(3);
  const Bytes before = image.bytes;
  for (std::size_t size : {kGameplayStateSize - 1, kGameplayStateSize + 1}) {
    Bytes wrong(size, 0x22);
    EXPECT_FALSE(velk::capture_gameplay_state(image.view(), wrong)) << size;
    EXPECT_EQ(wrong, Bytes(size, 0x22));
    EXPECT_FALSE(velk::apply_gameplay_state(image.view(), wrong)) << size;
  }
  EXPECT_EQ(first_difference(image.bytes, before), -1);
}

TEST(GameplayState, ExcludedUnitAndClockBytesAreOutsideTheStateAndKeptByApply) {
  SCOPED_TRACE("VELK_GAMEPLAY_STATE_SEED=" + std::to_string(run_seed()));
  struct Range {
    std::uint32_t address;
    std::size_t size;
  };
  const Range ranges[] = {{unit(0) + 0x280, 12}, {unit(13) + 0x280, 12}, {unit(23) + 0x280, 12}, {kClock, 24},
                          {kIntroTimer, 4}};
  const Image original = random_image(4);
  for (const Range& r : ranges) {
    SCOPED_TRACE(testing::Message() << std::hex << r.address);
    Image changed = original;
    for (std::size_t i = 0; i < r.size; ++i) changed.bytes[offset(r.address) + i] ^= 0xA5;
    Image same = original;
    EXPECT_EQ(capture(changed), capture(same));
    EXPECT_EQ(velk::digest_gameplay_regions(changed.view()), velk::digest_gameplay_regions(same.view()));

    // Applying another machine's state leaves these bytes as they were.
    Image foreign = random_image(5);
    const Bytes kept = changed.slice(r.address, r.size);
    ASSERT_TRUE(velk::apply_gameplay_state(changed.view(), capture(foreign)));
    EXPECT_EQ(changed.slice(r.address, r.size), kept);
    EXPECT_EQ(changed.slice(r.address - 4, 4), foreign.slice(r.address - 4, 4));
    EXPECT_EQ(changed.slice(r.address + static_cast<std::uint32_t>(r.size), 4),
              foreign.slice(r.address + static_cast<std::uint32_t>(r.size), 4));
  }
}

TEST(GameplayState, TeamSlotsFollowOnlyPointersInsideConsoleMemory) {
  struct Case {
    std::uint32_t pointer;
    bool usable;
  };
  const Case cases[] = {{0, false}, {0x7FFFFFFFu, false}, {0x807FFFE9u, false}, {0x807FFFE8u, true}, {kTeams + 56, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.pointer);
    Image image = random_image(6);
    image.set_word(team_pointer(1), c.pointer);
    image.set_word(team_pointer(2), kTeams + 84);  // nobody else writes where player 1 points
    Bytes state = capture(image);
    const std::size_t slot = kGameplayStateSize - 96 + 24;
    const Bytes expected_slot = c.usable ? image.slice(c.pointer, 24) : Bytes(24, 0);
    EXPECT_EQ(Bytes(state.begin() + slot, state.begin() + slot + 24), expected_slot);
    EXPECT_EQ(velk::digest_gameplay_regions(image.view()).words[velk::kDigestTeamInfo],
              reference_digests(image).words[velk::kDigestTeamInfo]);

    // Apply writes the slot where the pointer points, or nowhere at all.
    std::fill(state.begin() + slot, state.begin() + slot + 24, 0xAB);
    Bytes expected = image.bytes;
    if (c.usable) std::fill_n(expected.begin() + offset(c.pointer), 24, 0xAB);
    ASSERT_TRUE(velk::apply_gameplay_state(image.view(), state));
    EXPECT_EQ(first_difference(image.bytes, expected), -1);
  }
}

TEST(GameplayState, ApplyRestoresACapturedStateAndReproducesAForeignOne) {
  SCOPED_TRACE("VELK_GAMEPLAY_STATE_SEED=" + std::to_string(run_seed()));
  Image image = random_image(7);
  const Bytes before = image.bytes;
  ASSERT_TRUE(velk::apply_gameplay_state(image.view(), capture(image)));
  EXPECT_EQ(first_difference(image.bytes, before), -1);

  // The foreign state's team pointers are applied first; its team bytes land where they point.
  Image foreign = random_image(8);
  foreign.set_word(team_pointer(0), kTeams + 84);
  foreign.set_word(team_pointer(1), kTeams + 112);
  const Bytes state = capture(foreign);
  ASSERT_TRUE(velk::apply_gameplay_state(image.view(), state));
  EXPECT_EQ(first_difference(capture(image), state), -1);
  for (int i = 0; i < 3; ++i) {
    const std::size_t slot = kGameplayStateSize - 96 + 24 * static_cast<std::size_t>(i);
    EXPECT_EQ(image.slice(image.word(team_pointer(i)), 24), Bytes(state.begin() + slot, state.begin() + slot + 24)) << i;
  }
}

// The overlay cursor (a word of the state) points into the list the parity word (outside the
// state) chose at the frame's start; a machine that applies another's state takes the parity of
// the applied cursor, so that the next frame's flip puts both cursors on the same list.
TEST(GameplayState, TheOverlayParityFollowsTheAppliedOverlayCursor) {
  constexpr std::uint32_t kLists = 0x80219258u, kCursor = 0x80219490u, kParity = 0x80114860u;
  struct Case {
    std::uint32_t cursor;
    std::uint32_t own_parity;
    std::uint32_t parity;  // after the apply
  };
  const Case cases[] = {{kLists, 1, 0},          {kLists + 40, 1, 0},       {kLists + 252, 1, 0},
                        {kLists + 256, 0, 1},    {kLists + 296, 0, 1},      {kLists + 508, 0, 1},
                        {kLists + 512, 0, 0},    {kLists - 4, 1, 1},        {0, 1, 1}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.cursor);
    Image sender = random_image(9);
    sender.set_word(kCursor, c.cursor);
    Image receiver = random_image(10);
    receiver.set_word(kParity, c.own_parity);
    ASSERT_TRUE(velk::apply_gameplay_state(receiver.view(), capture(sender)));
    EXPECT_EQ(receiver.word(kCursor), c.cursor);
    EXPECT_EQ(receiver.word(kParity), c.parity);
  }
}

TEST(GameplayState, TheGameplayChecksumCoversExactlyItsRegions) {
  SCOPED_TRACE("VELK_GAMEPLAY_STATE_SEED=" + std::to_string(run_seed()));
  struct Case {
    const char* what;
    std::uint32_t address;
    bool changes;
  };
  const Case cases[] = {
      {"unit byte before the excluded ones", unit(5) + 0x27F, true},
      {"unit byte after the excluded ones", unit(5) + 0x28C, true},
      {"last unit byte", unit(23) + 1227, true},
      {"player byte 0", player(2), true},
      {"player byte 119", player(2) + 119, true},
      {"player byte 432", player(2) + 432, true},
      {"player byte 591", player(3) + 591, true},
      {"usable team record", kTeams + 28 + 23, true},
      {"unusable pointer word", team_pointer(3), true},
      {"randomState", 0x80114C80u, true},
      {"frameCounter", 0x8021945Cu, true},
      {"game-mode word", 0x802194A0u, true},
      {"counted-object word", 0x802194B0u, true},
      {"team record byte 24", kTeams + 28 + 24, false},
      {"player byte 120", player(2) + 120, false},
      {"player byte 431", player(1) + 431, false},
      {"excluded unit byte", unit(5) + 0x280, false},
      {"first word of the global block", 0x80219458u, false},
      {"world word", 0x80219498u, false},
      {"human-player count", 0x802194A4u, false},
      {"GameFlow current state", 0x802195CCu, false},
      {"frames in mode", 0x802195D4u, false},
      {"unit count words", 0x801AD120u, false},
  };
  Image original = random_image(9);
  original.set_word(team_pointer(3), 0x12345678u);  // unusable, also after its change below
  const std::uint32_t base = velk::digest_gameplay_regions(original.view()).words[velk::kDigestGameplayChecksum];
  for (const Case& c : cases) {
    Image image = original;
    image.bytes[offset(c.address)] ^= 0x01;
    const std::uint32_t checksum = velk::digest_gameplay_regions(image.view()).words[velk::kDigestGameplayChecksum];
    EXPECT_EQ(checksum != base, c.changes) << c.what;
  }
}

TEST(GameplayState, InGameplayNeedsAWorldTwoHumansAndGameplayState3) {
  struct Case {
    std::uint8_t humans;
    std::uint32_t state;
    std::uint32_t world;
    bool in_gameplay;
  };
  const Case cases[] = {{2, 3, 0x80300000u, true}, {4, 3, 1, true},        {1, 3, 0x80300000u, false},
                        {2, 2, 0x80300000u, false}, {2, 4, 0x80300000u, false}, {2, 3, 0, false}};
  for (const Case& c : cases) {
    Image image;
    image.set_byte(0x802194A4u, c.humans);
    // The neighbouring bytes of the same word hold other counts.
    image.set_byte(0x802194A5u, 7);
    image.set_byte(0x802194A6u, 7);
    image.set_byte(0x802194A7u, 7);
    image.set_word(0x802195CCu, c.state);
    image.set_word(0x80219498u, c.world);
    EXPECT_EQ(image.view().in_gameplay(), c.in_gameplay)
        << int{c.humans} << " humans, state " << c.state << ", world " << c.world;
  }
}

}  // namespace gameplay_state_test
}  // namespace
