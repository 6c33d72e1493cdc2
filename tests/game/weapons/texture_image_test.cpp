// The animated texture image (kind 9) on the real process passes, generator and block routines:
// the five draws of a seeding with each seeding's constants and the unsigned brightness, a dot's
// rebirth, move, wrap and stamp with its saturation, the stamps at the field's edges that are
// skipped, the image written whole every frame (also at an odd address) from at most 200 dots, and
// the starts from a model's or a list's first G_SETTIMG.
#include "game/weapons/texture_image.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <vector>

#include "tests/game/objects/kind_world.h"
#include "tests/support/synthetic_game.h"

namespace {
namespace texture_image_test {

using namespace kindtest;
namespace wp = game::weapons;
namespace td = game::weapons::texture_dot;

constexpr uint32_t kSeed = 0x800D92E0, kAdvance = 0x800D942C, kStart = 0x800D9900;
constexpr uint32_t kStartFromList = 0x800D9A88, kStartFromModel = 0x800D9AE0;
constexpr uint32_t kFieldBytes = 2048;
constexpr uint32_t kGuard = 256;  // bytes of pattern on each side of a test field

uint32_t dot(uint32_t i) { return wp::kTextureDots + td::kBytes * i; }

// The constants of one seeding, as the test sets them.
struct Seeding {
  float step_range, step_base, speed_range, speed_base, life_base, start_row;
};
constexpr Seeding kFirst = {0.5f, 0.25f, 1.0f, 0.5f, 4.0f, 31.0f};
constexpr Seeding kRebirth = {0.75f, -0.25f, 2.0f, 1.0f, 8.0f, 30.0f};
constexpr Seeding kSpare = {0.25f, 0.125f, 3.0f, 2.0f, 16.0f, 29.0f};

class TextureImage : public KindWorld {
 protected:
  void SetUp() override {
    KindWorld::SetUp();
    const std::pair<const wp::DotSeeding*, Seeding> seedings[] = {
        {&wp::kFirstSeeding, kFirst}, {&wp::kRebirthSeeding, kRebirth}, {&wp::kSpareSeeding, kSpare}};
    for (const auto& [at, s] : seedings) {
      K(at->step_range, s.step_range);
      K(at->step_base, s.step_base);
      K(at->speed_range, s.speed_range);
      K(at->speed_base, s.speed_base);
      K(at->life_base, s.life_base);
      K(at->start_row, s.start_row);
      D(at->two_to_32, 4294967296.0);
    }
    words(wp::kDotBaseBrightness, {100});
    words(wp::kDotBrightnessRange, {7});
    words(wp::kDotsAnimated, {200});
    K(wp::kDotWrapAdd, 64.0f);
    K(wp::kDotWrapAt, 64.0f);
    K(wp::kDotGlow1, 4.0f);  // near stamps b * 4 / 8, far stamps b / 4
    K(wp::kDotGlow2, 8.0f);
    fresh_pool();
  }

  void put_dot(uint32_t d, float x, float y, float step_x, float step_y, float brightness, float fade) {
    for (auto [o, v] : {std::pair{td::kX, x}, {td::kY, y}, {td::kStepX, step_x}, {td::kStepY, step_y},
                        {td::kBrightness, brightness}, {td::kFade, fade}}) {
      K(d + o, v);
    }
  }
  // A zeroed field with pattern guards on both sides.
  uint32_t field() {
    const uint32_t f = scratch(kFieldBytes + 2 * kGuard) + kGuard;
    for (uint32_t k = 0; k < kGuard; k += 4) {
      mem.write_u32(f - kGuard + k, kPattern);
      mem.write_u32(f + kFieldBytes + k, kPattern);
    }
    return f;
  }
  // The non-zero bytes of a field by index; the guards must be untouched.
  std::map<int, uint32_t> stamps(uint32_t f) const {
    std::map<int, uint32_t> out;
    for (uint32_t k = 0; k < kFieldBytes; ++k) {
      if (mem.read_u8(f + k) != 0) out[static_cast<int>(k)] = mem.read_u8(f + k);
    }
    for (uint32_t k = 0; k < kGuard; k += 4) {
      EXPECT_EQ(mem.read_u32(f - kGuard + k), kPattern) << "below the field";
      EXPECT_EQ(mem.read_u32(f + kFieldBytes + k), kPattern) << "above the field";
    }
    return out;
  }
  // The stamps of one dot of brightness 200 at c: 200, near 100, far 50, those inside the field.
  static std::map<int, uint32_t> stamp_at(int c) {
    std::map<int, uint32_t> out;
    auto add = [&](int at, uint32_t v) {
      if (at >= 0 && at < static_cast<int>(kFieldBytes)) out[at] = v;
    };
    add(c, 200);
    for (int d : {1, -1, 64, -64}) add(c + d, 100);
    for (int d : {2, -2, 128, -128, 65, 63, -63, -65}) add(c + d, 50);
    return out;
  }
  std::vector<float> dot_words(uint32_t d) const {
    std::vector<float> out;
    for (uint32_t k = 0; k < td::kBytes; k += 4) out.push_back(mem.read_f32(d + k));
    return out;
  }
  // The words a seeding with `s` and the scripted draws below gives.
  static std::vector<float> seeded(const Seeding& s, float brightness) {
    const float speed = s.speed_base + 0.5f, life = 5.0f + s.life_base;
    return {5.0f, s.start_row, s.step_base + 0.25f, -speed, brightness, -(brightness / (life / speed))};
  }
  void script_seeding(uint32_t brightness_draw = 10) {
    ints = {0x12345, 0x0000000D, brightness_draw};  // x = 5, life 5, brightness base + 3
    script = {0.25f, 0.5f};
  }
};

TEST_F(TextureImage, SeedingDrawsFiveNumbersWithItsOwnConstants) {
  // seedTextureDot: the spare constants.
  script_seeding();
  run(kSeed, {dot(7)});
  EXPECT_EQ(draw_kinds(), "iffii");
  EXPECT_EQ(float_ranges(), (std::vector<float>{kSpare.step_range, kSpare.speed_range}));
  EXPECT_EQ(dot_words(dot(7)), seeded(kSpare, 103.0f));

  // A dot whose brightness falls below 0 is reborn with the rebirth constants and not stamped.
  const uint32_t f = field();
  put_dot(dot(3), 10.0f, 10.0f, 0.0f, 0.0f, 1.0f, -1.5f);
  draws.clear();
  script_seeding();
  run(kAdvance, {dot(3), f});
  EXPECT_EQ(draw_kinds(), "iffii");
  EXPECT_EQ(float_ranges(), (std::vector<float>{kRebirth.step_range, kRebirth.speed_range}));
  EXPECT_EQ(dot_words(dot(3)), seeded(kRebirth, 103.0f));
  EXPECT_TRUE(stamps(f).empty());

  // A negative sum is taken as unsigned: -10 + 3 is 2^32 - 7.
  words(wp::kDotBaseBrightness, {static_cast<uint32_t>(-10)});
  draws.clear();
  script_seeding();
  run(kSeed, {dot(7)});
  EXPECT_EQ(dot_words(dot(7)), seeded(kSpare, static_cast<float>(4294967289.0)));

  // The first seeding: every dot, five draws each, in the order of the table.
  words(wp::kDotBaseBrightness, {100});
  draws.clear();
  script_seeding();
  const uint32_t image = scratch(kFieldBytes);
  run(kStart, {image});
  ASSERT_EQ(draws.size(), 5u * 200u);
  for (size_t i = 0; i < draws.size(); i += 5) {
    ASSERT_EQ((std::vector<bool>{draws[i].is_int, draws[i + 1].is_int, draws[i + 2].is_int, draws[i + 3].is_int,
                                 draws[i + 4].is_int}),
              (std::vector<bool>{true, false, false, true, true}));
  }
  EXPECT_EQ(dot_words(dot(0)), seeded(kFirst, 103.0f));
  EXPECT_EQ(mem.read_f32(dot(199) + td::kY), kFirst.start_row);
  const std::vector<uint32_t> records = records_of(wp::kTextureImageKind);
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(mem.read_u32(records[0] + wp::texture_image::kImage), image);
}

TEST_F(TextureImage, ZeroBrightnessRangeRaisesTheConsoleBreak) {
  words(wp::kDotBrightnessRange, {0});
  EXPECT_EXIT(
      {
        testsupport::stdout_to_stderr();
        run(kSeed, {dot(0)});
      },
      testing::ExitedWithCode(1), "Encountered break at original vram 0x800D93BC");
}

TEST_F(TextureImage, DotMovesWrapsAndStampsItsNeighboursSaturating) {
  // At exactly 0 the dot still moves and stamps (zeros); no rebirth.
  uint32_t f = field();
  put_dot(dot(0), 10.25f, 5.5f, 1.0f, -0.5f, 1.0f, -1.0f);
  run(kAdvance, {dot(0), f});
  EXPECT_TRUE(draws.empty());
  EXPECT_EQ(dot_words(dot(0)), (std::vector<float>{11.25f, 5.0f, 1.0f, -0.5f, 0.0f, -1.0f}));
  EXPECT_TRUE(stamps(f).empty());

  struct Wrap {
    float x, step, add, at, moved;
  };
  const Wrap wraps[] = {
      {0.5f, -1.0f, 64.0f, 64.0f, 63.5f},  // negative: moved by the wrap float
      {0.5f, -1.0f, 70.0f, 64.0f, 5.5f},   // and back by the limit in the same frame
      {63.5f, 1.0f, 64.0f, 64.0f, 0.5f},   // at the limit: moved back
      {62.5f, 1.0f, 64.0f, 64.0f, 63.5f},
  };
  for (const Wrap& w : wraps) {
    SCOPED_TRACE(w.moved);
    K(wp::kDotWrapAdd, w.add);
    K(wp::kDotWrapAt, w.at);
    put_dot(dot(0), w.x, 16.0f, w.step, 0.0f, 0.0f, 0.0f);
    run(kAdvance, {dot(0), field()});
    EXPECT_EQ(mem.read_f32(dot(0) + td::kX), w.moved);
  }
  K(wp::kDotWrapAdd, 64.0f);
  K(wp::kDotWrapAt, 64.0f);

  // One dot in the middle, then a second on the same byte: the sums stop at 255.
  f = field();
  put_dot(dot(0), 31.5f, 16.5f, 1.0f, 0.0f, 200.0f, 0.0f);
  run(kAdvance, {dot(0), f});
  const int c = 32 + 64 * 16;
  EXPECT_EQ(stamps(f), stamp_at(c));
  put_dot(dot(1), 32.75f, 16.0f, 0.0f, 0.75f, 200.0f, 0.0f);
  run(kAdvance, {dot(1), f});
  std::map<int, uint32_t> twice = stamp_at(c);
  for (auto& [at, v] : twice) v = std::min(2 * v, 255u);
  EXPECT_EQ(stamps(f), twice);

  // Near the field's edges the neighbours outside it are skipped, the centre included.
  struct Edge {
    float x, y;
    int c;
  };
  for (const Edge& e : {Edge{0.5f, 0.5f, 0}, Edge{63.5f, 31.5f, 2047}, Edge{10.5f, 32.5f, 2058},
                        Edge{0.5f, -1.5f, -64}, Edge{1.5f, 1.5f, 65}}) {
    SCOPED_TRACE(e.c);
    f = field();
    put_dot(dot(0), e.x, e.y, 0.0f, 0.0f, 200.0f, 0.0f);
    run(kAdvance, {dot(0), f});
    EXPECT_EQ(stamps(f), stamp_at(e.c));
  }
}

TEST_F(TextureImage, UpdateWritesTheWholeImageFromAtMost200Dots) {
  const uint32_t block = scratch(kFieldBytes + 8);
  const uint32_t image = block + 1;  // an odd address
  for (uint32_t k = 0; k < kFieldBytes + 8; k += 4) mem.write_u32(block + k, 0x77777777);
  run(kStart, {image});
  updates();  // linked
  for (uint32_t i = 0; i < 200; ++i) put_dot(dot(i), 31.5f, 16.5f, 0.0f, 0.0f, 0.0f, 0.0f);
  put_dot(dot(5), 9.5f, 9.5f, 1.0f, 0.0f, 200.0f, 0.0f);
  updates();
  std::map<int, uint32_t> seen;
  for (uint32_t k = 0; k < kFieldBytes; ++k) {
    if (mem.read_u8(image + k) != 0) seen[static_cast<int>(k)] = mem.read_u8(image + k);
  }
  EXPECT_EQ(seen, stamp_at(10 + 64 * 9));
  EXPECT_EQ(mem.read_u8(block), 0x77u);
  EXPECT_EQ(mem.read_u8(image + kFieldBytes), 0x77u);

  // A count of 300 moves the 200 dots and nothing behind the table.
  const uint32_t behind = dot(200);
  for (uint32_t k = 0; k < 64; k += 4) mem.write_u32(behind + k, kPattern);
  for (uint32_t i = 0; i < 200; ++i) put_dot(dot(i), 31.5f, 16.5f, 0.0f, -0.25f, 0.0f, 0.0f);
  words(wp::kDotsAnimated, {300});
  updates();
  EXPECT_EQ(mem.read_f32(dot(199) + td::kY), 16.25f);
  EXPECT_EQ(words_at(behind, 16), std::vector<uint32_t>(16, kPattern));

  // A count of 0 clears the image every frame.
  words(wp::kDotsAnimated, {0});
  for (uint32_t k = 0; k < kFieldBytes; ++k) mem.write_u8(image + k, 0x55);
  updates();
  for (uint32_t k = 0; k < kFieldBytes; ++k) ASSERT_EQ(mem.read_u8(image + k), 0u) << k;
  EXPECT_EQ(mem.read_f32(dot(0) + td::kY), 16.25f) << "no dot moved";
}

TEST_F(TextureImage, StartsOnTheFirstImageOfAModelsOrAListsCommands) {
  const uint32_t images[2] = {scratch(kFieldBytes), scratch(kFieldBytes)};
  const uint32_t with = scratch(48), without = scratch(24);
  words(with, {0xE7000000, 0, 0xFD100000, images[0], 0xFD100000, images[1], 0xDF000000, 0});
  words(without, {0xE7000000, 0, 0xF5100000, 0, 0xDF000000, 0});
  // A model whose ModelPartList's first part draws `list`.
  auto model = [this](uint32_t list) {
    const uint32_t m = scratch(4), parts = scratch(8), part = scratch(12);
    words(m, {parts});
    words(parts, {part, 1});
    words(part, {list, 0, 0});
    return m;
  };
  struct Case {
    const char* what;
    uint32_t function, argument, image;  // image 0: nothing started
  };
  const Case cases[] = {
      {"a model", kStartFromModel, model(with), images[0]},
      {"a model without an image", kStartFromModel, model(without), 0},
      {"a list", kStartFromList, with, images[0]},
      {"a list without an image", kStartFromList, without, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pool();
    run(c.function, {c.argument});
    const std::vector<uint32_t> records = records_of(wp::kTextureImageKind);
    if (c.image == 0) {
      EXPECT_TRUE(records.empty());
      EXPECT_TRUE(draws.empty());
    } else {
      ASSERT_EQ(records.size(), 1u);
      EXPECT_EQ(mem.read_u32(records[0] + wp::texture_image::kImage), c.image);
    }
  }

  // An image not wholly inside console memory, or no record: nothing, and no draw.
  for (uint32_t image : {0x9FFFFC00u, 0x00001000u}) {
    fresh_pool();
    run(kStart, {image});
    EXPECT_TRUE(records_of(wp::kTextureImageKind).empty()) << std::hex << image;
    EXPECT_TRUE(draws.empty());
  }
  fill_pool();
  draws.clear();
  run(kStart, {images[1]});
  EXPECT_TRUE(draws.empty());
}

}  // namespace texture_image_test
}  // namespace
