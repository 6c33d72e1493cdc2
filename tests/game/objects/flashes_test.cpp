// The flash emitter (kind 61) and its flashes (kind 47) on the real process passes, generator, math
// library and frame pool, with recorders for the view mask and queueModelDraw: the emitter's words,
// spawns and end, the bound of its spawn loop, a flash's eight draws, life and alphas, the copy of
// its model's list with the rows displaced, the lists queued per view facing each view's eye, and
// the refusals of a copy that its block could not hold.
#include "game/objects/flashes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "game/graphics/graphics.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "tests/game/objects/kind_world.h"
#include "tests/game/objects/ribbon_world.h"

namespace {
namespace flashes_test {

using namespace kindtest;
namespace ob = game::objects;
namespace fe = game::objects::flash_emitter;
namespace fl = game::objects::flash;
namespace pr = game::units::player_record;
namespace gfx = game::gfx;

constexpr uint32_t kSpawnEmitter = 0x800EB720, kSpawnFlash = 0x800EB838;
constexpr uint32_t kOffsetVertexRows = 0x800EB95C, kCopyWithOffsets = 0x800EBA98, kDrawForView = 0x800EBCA8;
constexpr uint32_t kQueueModelDraw = 0x8007B1F0;
constexpr uint32_t kBank = ribbontest::kBank, kBankEnd = ribbontest::kBankEnd;
constexpr uint32_t kZone = 4;
constexpr uint32_t kGroup = 0x11, kState = 0x22;  // the flash part's words +0 and +4
constexpr uint32_t kLoad = 0x01005050;             // G_VTX of five vertices

// The row offsets of the scripted spawn draws, and those draws.
constexpr int8_t kOffsets[8] = {-50, -10, 49, 9, 0, 5, 45, -3};
const std::deque<uint32_t> kOffsetDraws = {0, 0, 99, 19, 150, 35, 0xFFFFFFFF, 7};

struct Vertex {
  int16_t x, up, z;
};
// Five vertices: rows 0..3 and one outside every row; the second wraps when moved.
constexpr Vertex kVertices[5] = {{10, 144, 1}, {32700, 288, 2}, {-5, 432, 3}, {0, 576, 4}, {7, 100, 5}};
constexpr Vertex kMoved[5] = {{-140, 114, 1}, {-32689, 315, 2}, {-5, 447, 3}, {135, 567, 4}, {7, 100, 5}};

// One queueModelDraw call: its words, the matrix and cache word, and the first six words of the
// list it was given.
struct Draw47 {
  Seen call;
  std::array<float, 16> matrix;
  uint32_t cache;
  std::vector<uint32_t> list;
};

class Flashes : public KindWorld {
 protected:
  void SetUp() override {
    KindWorld::SetUp();
    ribbontest::prepare_frame(*this, 2);
    K(ob::kFlashDrawRange, 1.0f);
    // Model 186: its ModelPartList, whose part array's first part draws the list `model_list`.
    const uint32_t model = scratch(8), parts = scratch(8), part = scratch(12);
    model_list = scratch(32 + 16 * 5);
    words(ob::kFlashModelWord, {model});
    words(model, {parts, 0});
    words(parts, {part, 1});
    words(part, {kGroup, kState, model_list});
    words(model_list, {kLoad, model_list + 32, 0xFA000000, 0x12345678, 0xDF000000, 0});
    put_vertices(model_list + 32, kVertices);
    // The eyes of the views' players: view 0 straight behind the flashes, view 1 to their left.
    put(pr::kTable + pr::kEye, {0.0f, 0.0f, 0.0f});
    put(pr::kTable + pr::kBytes + pr::kEye, {-100.0f, 100.0f, 0.0f});
    view = &fake(game::scene::kVisibleViewMask).returns(3);
    fake(kQueueModelDraw, "queueModelDraw").does([this](uint8_t*, quorl_context*) {
      const Seen s = calls().back();
      Draw47 d{s, {}, mem.read_u32(s.stack[1] + 0x40), words_at(s.a[1], 6)};
      for (uint32_t e = 0; e < 16; ++e) d.matrix[e] = mem.read_f32(s.stack[1] + 4 * e);
      drawn.push_back(d);
    });
    fresh_pool();
  }

  void put_vertices(uint32_t at, const Vertex (&v)[5]) {
    for (uint32_t i = 0; i < 5; ++i) {
      halves(at + 16 * i, {static_cast<uint16_t>(v[i].x), static_cast<uint16_t>(v[i].up),
                           static_cast<uint16_t>(v[i].z), 0x1234, 0x5566, 0x7788});
      words(at + 16 * i + 12, {0x01020304});
    }
  }
  // The words of five vertices as put_vertices writes them.
  static std::vector<uint32_t> vertex_words(const Vertex (&v)[5]) {
    std::vector<uint32_t> out;
    for (const Vertex& x : v) {
      out.push_back(uint32_t{static_cast<uint16_t>(x.x)} << 16 | static_cast<uint16_t>(x.up));
      out.push_back(uint32_t{static_cast<uint16_t>(x.z)} << 16 | 0x1234);
      out.push_back(0x55667788);
      out.push_back(0x01020304);
    }
    return out;
  }
  uint32_t offsets() {
    const uint32_t o = scratch(8);
    for (uint32_t k = 0; k < 8; ++k) mem.write_u8(o + k, static_cast<uint8_t>(kOffsets[k]));
    return o;
  }
  uint32_t flash(float x = 0.0f, float y = 100.0f, float height = 7.0f) {
    ints = kOffsetDraws;
    run(kSpawnFlash, {place_vec({x, y, height}), 0x100 | kZone});
    return records_of(ob::kFlashKind).empty() ? 0 : records_of(ob::kFlashKind).back();
  }
  uint32_t emitter(float rate, int32_t duration = 12) {
    ints = kOffsetDraws;
    run(kSpawnEmitter, {place_vec({1.0f, 2.0f, 3.0f}), 0x100 | kZone, bits(rate), static_cast<uint32_t>(duration)});
    return records_of(ob::kFlashEmitterKind).back();
  }

  uint32_t model_list = 0;
  Recorder* view = nullptr;
  std::vector<Draw47> drawn;
};

TEST_F(Flashes, FlashDrawsItsEightRowOffsetsAndLivesSixFrames) {
  const uint32_t r = flash();
  ASSERT_NE(r, 0u);
  EXPECT_EQ(draw_kinds(), "iiiiiiii");
  EXPECT_EQ(words_at(r + fl::kRows, 2), (std::vector<uint32_t>{0xCEF63109, 0x00052DFD}));
  EXPECT_EQ(vec(r + fl::kPosition), (Vec{0.0f, 100.0f, 7.0f}));
  EXPECT_EQ(mem.read_u8(r + fl::kZone), kZone);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(r + fl::kStart)), kNow);
  for (int32_t e = 0; e <= 5; ++e) {
    at_frame(kNow + e);
    updates();
    EXPECT_TRUE(alive(r, ob::kFlashKind)) << e;
  }
  at_frame(kNow + 6);
  updates();
  EXPECT_FALSE(alive(r, ob::kFlashKind));

  fill_pool();
  draws.clear();
  run(kSpawnFlash, {place_vec({}), 0});
  EXPECT_TRUE(draws.empty()) << "no record, no draw";
}

TEST_F(Flashes, EmitterSpawnsAFlashAtOnceThenWhileItsDrawsStayBelowTheRate) {
  const uint32_t e = emitter(0.4f);
  EXPECT_EQ(mem.read_f32(e + fe::kRate), 0.4f);
  EXPECT_EQ(vec(e + fe::kPosition), (Vec{1.0f, 2.0f, 3.0f}));
  EXPECT_EQ(mem.read_u8(e + fe::kZone), kZone);
  EXPECT_EQ(static_cast<int32_t>(mem.read_u32(e + fe::kEnd)), kNow + 12);
  ASSERT_EQ(records_of(ob::kFlashKind).size(), 1u);
  EXPECT_EQ(vec(records_of(ob::kFlashKind)[0] + fl::kPosition), (Vec{1.0f, 2.0f, 3.0f}));

  // Two draws below 0.4, then one above: two flashes at the emitter's place.
  draws.clear();
  script = {0.1f, 0.3999f, 0.4f};
  at_frame(kNow + 12);
  updates();
  EXPECT_EQ(draw_kinds(), "f" + std::string(8, 'i') + "f" + std::string(8, 'i') + "f");
  EXPECT_EQ(float_ranges(), (std::vector<float>{1.0f, 1.0f, 1.0f}));
  // The first flash has ended meanwhile (age 12).
  const std::vector<uint32_t> now = records_of(ob::kFlashKind);
  ASSERT_EQ(now.size(), 2u);
  for (uint32_t f : now) EXPECT_EQ(vec(f + fl::kPosition), (Vec{1.0f, 2.0f, 3.0f}));
  EXPECT_TRUE(alive(e, ob::kFlashEmitterKind));

  // Past the end frame: the emitter ends without a draw.
  draws.clear();
  at_frame(kNow + 13);
  updates();
  EXPECT_FALSE(alive(e, ob::kFlashEmitterKind));
  EXPECT_EQ(draw_kinds(), "");

  // A rate of 0: one draw per update and no flash beyond the first.
  const size_t flashes = records_of(ob::kFlashKind).size();
  const uint32_t idle = emitter(0.0f);
  updates();
  draws.clear();
  updates();
  EXPECT_EQ(draw_kinds(), "f");
  EXPECT_TRUE(alive(idle, ob::kFlashEmitterKind));
  EXPECT_EQ(records_of(ob::kFlashKind).size(), flashes + 1);
}

TEST_F(Flashes, RateAboveTheDrawRangeSpawnsAtMostAPoolOfFlashesPerUpdate) {
  const uint32_t e = emitter(2.0f);
  Recorder& spawns = fake(kSpawnFlash, "spawnObjectKind47");
  testing::internal::CaptureStderr();
  updates();
  EXPECT_EQ(spawns.count(), static_cast<size_t>(fe::kSpawnLimit));
  updates();
  EXPECT_EQ(spawns.count(), 2u * fe::kSpawnLimit);
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
  EXPECT_NE(log.find("Flash emitter"), std::string::npos) << log;
  EXPECT_TRUE(alive(e, ob::kFlashEmitterKind));
}

TEST_F(Flashes, FlashIsQueuedInEveryViewFacingItsEyeWithItsRowsDisplaced) {
  const uint32_t r = flash();
  updates();
  for (int32_t e = 0; e <= 5; ++e) {
    SCOPED_TRACE(e);
    at_frame(kNow + e);
    ribbontest::prepare_frame(*this, 2);
    drawn.clear();
    draw_pass();
    ASSERT_EQ(drawn.size(), 2u);
    const uint32_t a = 255u - 51u * static_cast<uint32_t>(e);
    // The copy of the model's list, 14 units, then the colour list branching to it.
    const uint32_t copy = kBank, list = kBank + 8 * 14;
    EXPECT_EQ(pool_used(), 17u);
    for (uint32_t v = 0; v < 2; ++v) {
      const Draw47& d = drawn[v];
      EXPECT_EQ(d.list, (std::vector<uint32_t>{0xFA000000, 0x0000FF00 | a, 0xFB000000, a << 24 | a << 16 | 0xFF00,
                                               0xDE010000, copy}));
      EXPECT_EQ((std::vector<uint32_t>{d.call.a[0], d.call.a[1], d.call.a[2], d.call.a[3], d.call.stack[0],
                                       d.call.stack[2], d.call.stack[3], d.call.stack[4], d.call.stack[5]}),
                (std::vector<uint32_t>{kGroup, list, kState, 0, 0, 0, v, 1, 1}));
      EXPECT_EQ(d.cache, 0u);
    }
    // View 0 looks along +y (heading 0), view 1 along +x (a quarter turn); placed at x, height, y.
    EXPECT_EQ((std::array<float, 7>{drawn[0].matrix[0], drawn[0].matrix[2], drawn[0].matrix[8], drawn[0].matrix[10],
                                    drawn[0].matrix[12], drawn[0].matrix[13], drawn[0].matrix[14]}),
              (std::array<float, 7>{1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 7.0f, 100.0f}));
    EXPECT_EQ((std::array<float, 4>{drawn[1].matrix[0], drawn[1].matrix[2], drawn[1].matrix[8], drawn[1].matrix[10]}),
              (std::array<float, 4>{0.0f, -1.0f, 1.0f, 0.0f}));
    std::vector<uint32_t> expected = {kLoad, copy + 32, 0xFA000000, 0x12345678, 0xDF000000, 0};
    EXPECT_EQ(words_at(copy, 6), expected);
    EXPECT_EQ(words_at(copy + 32, 20), vertex_words(kMoved));
  }
  const Seen v = view->last();
  EXPECT_EQ((std::array<uint32_t, 4>{bits(v.f12), bits(v.f14), v.a[2], v.a[3]}),
            (std::array<uint32_t, 4>{bits(0.0f), bits(100.0f), bits(30.0f), kZone}));
  EXPECT_EQ(words_at(model_list + 32, 20), vertex_words(kVertices)) << "the model is not changed";

  // Only the views of the mask; none when no view sees it.
  view->returns(2);
  ribbontest::prepare_frame(*this, 2);
  drawn.clear();
  draw_pass();
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ(drawn[0].call.stack[3], 1u);
  view->returns(0);
  ribbontest::prepare_frame(*this, 2);
  drawn.clear();
  draw_pass();
  EXPECT_TRUE(drawn.empty());
  EXPECT_EQ(pool_used(), 0u);

  // No room for the copy: the flash is skipped, no colour list either.
  view->returns(3);
  mem.write_u16(gfx::kPoolUsed, 8190);
  draw_pass();
  EXPECT_TRUE(drawn.empty());
  EXPECT_EQ(pool_used(), 8190u);
  EXPECT_TRUE(alive(r, ob::kFlashKind));
}

TEST_F(Flashes, OneViewDrawQueuesOnlyAViewBelowTheCount) {
  const uint32_t position = place_vec({0.0f, 100.0f, 7.0f}), m = scratch(8);
  run(kDrawForView, {1, m, kGroup, kState}, {0xDEAD, position});
  ASSERT_EQ(drawn.size(), 1u);
  EXPECT_EQ((std::vector<uint32_t>{drawn[0].call.a[0], drawn[0].call.a[1], drawn[0].call.a[2],
                                   drawn[0].call.stack[3]}),
            (std::vector<uint32_t>{kGroup, m, kState, 1}));
  EXPECT_EQ((std::array<float, 4>{drawn[0].matrix[0], drawn[0].matrix[2], drawn[0].matrix[12], drawn[0].matrix[14]}),
            (std::array<float, 4>{0.0f, -1.0f, 0.0f, 100.0f}));
  for (uint32_t v : {2u, 127u}) run(kDrawForView, {v, m, kGroup, kState}, {0, position});
  EXPECT_EQ(drawn.size(), 1u);
}

TEST_F(Flashes, RowOffsetsMoveOnlyRowVerticesByTheirRowBeforeTheChange) {
  const uint32_t from = model_list + 32, to = scratch(96);
  for (uint32_t a = to; a < to + 96; a += 4) mem.write_u32(a, kPattern);
  // A count of 0 or below writes nothing.
  for (uint32_t n : {0u, 0xFFFFFFFFu}) run(kOffsetVertexRows, {from, to, n, offsets()});
  EXPECT_EQ(words_at(to, 24), std::vector<uint32_t>(24, kPattern));
  run(kOffsetVertexRows, {from, to, 5, offsets()});
  EXPECT_EQ(words_at(to, 20), vertex_words(kMoved));
  EXPECT_EQ(words_at(to + 80, 4), std::vector<uint32_t>(4, kPattern));

  // A row-0 vertex lifted onto row 1's height moves by row 0 alone.
  const uint32_t lift = scratch(8);
  bytes(lift, {2, 48, 100, 100});
  const uint32_t one = scratch(16), moved = scratch(16);
  halves(one, {0, 144, 0, 0, 0, 0});
  run(kOffsetVertexRows, {one, moved, 1, lift});
  EXPECT_EQ(mem.read_u32(moved), 6u << 16 | 288u);
}

TEST_F(Flashes, CopyBlockHoldsEveryCommandAndVertexOrNothingIsTaken) {
  struct Case {
    const char* what;
    std::vector<uint32_t> commands;  // G_VTX addresses as offsets from the list
    uint32_t used;
    uint32_t units;  // the copy's units, 0 = refused
  };
  std::vector<uint32_t> long_list(2 * 8192, 0), longer_list(2 * 8193, 0);
  for (uint32_t i = 0; i < 8191; ++i) long_list[2 * i] = 0xE7000000;
  long_list[2 * 8191] = 0xDF000000;
  for (uint32_t i = 0; i < 8192; ++i) longer_list[2 * i] = 0xE7000000;
  longer_list[2 * 8192] = 0xDF000000;
  const Case cases[] = {
      {"vertices after the list: the measured size", {0x01001050, 24, 0xFA000000, 1, 0xDF000000, 0}, 0, 5},
      // One vertex at +16 of a list that ends at +32: the end command lies past the vertices.
      {"commands past the vertices", {0x01001050, 16, 0xFA000000, 1, 0xFB000000, 2, 0, 0, 0xDF000000, 0}, 0, 5},
      {"vertices in front of the list", {0x01001050, static_cast<uint32_t>(-16), 0xDF000000, 0}, 0, 0},
      {"a full bank", {0x01001050, 24, 0xFA000000, 1, 0xDF000000, 0}, 8188, 0},
      {"the last units of the bank", {0x01001050, 24, 0xFA000000, 1, 0xDF000000, 0}, 8187, 5},
      {"an end in the bank's last unit", long_list, 0, 8192},
      {"no end within a bank", longer_list, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ribbontest::prepare_frame(*this);
    mem.write_u16(gfx::kPoolUsed, static_cast<uint16_t>(c.used));
    const uint32_t list = scratch(8 * 8194 + 64) + 16;
    for (uint32_t i = 0; i < c.commands.size(); ++i) {
      const bool address = i % 2 == 1 && c.commands[i - 1] >> 24 == 1;
      mem.write_u32(list + 4 * i, address ? list + c.commands[i] : c.commands[i]);
    }
    const uint32_t copy = run(kCopyWithOffsets, {list, offsets()});
    if (c.units == 0) {
      EXPECT_EQ(copy, 0u);
      EXPECT_EQ(pool_used(), c.used);
    } else {
      EXPECT_EQ(copy, kBank + 8 * c.used);
      EXPECT_EQ(pool_used(), c.used + c.units);
      if (c.commands.size() < 16) {
        EXPECT_EQ(mem.read_u32(copy + 4), copy + c.commands[1]);
      }
    }
    const uint32_t untouched = c.units == 0 ? kBank : kBank + 8 * (c.used + c.units);
    for (uint32_t a = untouched; a < kBankEnd + 8; a += 4) ASSERT_EQ(mem.read_u32(a), ribbontest::kPattern) << std::hex << a;
  }
}

}  // namespace flashes_test
}  // namespace
