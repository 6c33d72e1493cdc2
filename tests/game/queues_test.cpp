// Model draw queues: insertion order, group hashing, the table limits, the state-change rules of
// both flushes, the world-list limit and the instanced matrix.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "tests/game/graphics_fixture.h"

namespace {
namespace queues_test {

using namespace gfxtest;

constexpr uint32_t kViewMatrices = 0x80310000;  // per view a MatrixF with its cache word, 68 apart
constexpr uint32_t kViewLists = 0x80310200;
constexpr uint32_t kViewNorms = 0x80310300;
constexpr uint32_t kPosition = 0x80310400;

class Queues : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    init_and_begin();
    run(0x8007B03C);  // resetFrameDrawQueues
    mem.write_u8(0x802194A5, 2);
    for (uint32_t v = 0; v < 4; ++v) {
      write_matrix(kViewMatrices + 68 * v, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
      mem.write_u32(kViewLists + 4 * v, 0x0B000000 + 0x100 * v);
      mem.write_u16(kViewNorms + 2 * v, static_cast<uint16_t>(0x20 + v));
    }
  }

  struct Model {
    uint32_t group = 0x06000000, model = 0x06100000, material = 0, lights = 0;
    uint32_t palette = 0, matrixf = 0, fixed = 0x80200000, view = 0, list = 0, ordering = 0;
  };
  int32_t queue(const Model& m) {
    testsupport::Call c(mem);
    c.args({m.group, m.model, m.material, m.lights});
    const uint32_t stack[] = {m.palette, m.matrixf, m.fixed, m.view, m.list, m.ordering};
    for (int i = 0; i < 6; ++i) c.stack_arg(i, stack[i]);
    c.run_at(0x8007B1F0);
    EXPECT_EQ(c.sp(), 0x801FFF00u);
    return c.v0_s32();
  }

  struct Instance {
    uint32_t group = 0x06000000, model = 0x06100000, material = 0x07000000, byte = 0;
    float x = 0, y = 0, height = 0, sx = 1, sy = 1, depth = 0;
    uint32_t rotation = 0, view = 0, list = 0, flags = 0;
  };
  int32_t queue(const Instance& i) {
    mem.write_f32(kPosition, i.x);
    mem.write_f32(kPosition + 4, i.y);
    mem.write_f32(kPosition + 8, i.height);
    testsupport::Call c(mem);
    c.args({i.group, i.model, i.material, i.byte});
    const uint32_t stack[] = {kPosition, bits(i.sx), bits(i.sy), bits(i.depth), i.rotation, i.view, i.list, i.flags};
    for (int k = 0; k < 8; ++k) c.stack_arg(k, stack[k]);
    c.run_at(0x8007B498);
    return c.v0_s32();
  }

  int32_t flush(uint32_t vram, uint32_t list = 0) {
    testsupport::Call c(mem);
    c.args({list, kViewMatrices, kViewLists, kViewNorms}).run_at(vram);
    EXPECT_EQ(c.sp(), 0x801FFF00u);
    return c.v0_s32();
  }
  int32_t flush_models(uint32_t list = 0) { return flush(0x8007B65C, list); }
  int32_t flush_instanced() { return flush(0x8007B8EC); }

  // The model lists called by the world list, in order.
  std::vector<uint32_t> models_called() const {
    std::vector<uint32_t> out;
    for (const auto& [w0, w1] : world_commands()) {
      if (w0 == 0xDE000000 && (w1 >> 20) == 0x061) out.push_back(w1);
    }
    return out;
  }

  static uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  }
};

// ---- insertion --------------------------------------------------------------------------------------

TEST_F(Queues, OrderingWithinAView) {
  // A (material M), B (N), then C (M), with the ordering flags of A and C.
  struct {
    uint32_t a_flag, c_flag;
    std::vector<uint32_t> order;
  } cases[] = {{0, 0, {0x0610000C, 0x0610000A, 0x0610000B}},
               {0, 1, {0x0610000A, 0x0610000C, 0x0610000B}},
               {1, 1, {0x0610000C, 0x0610000A, 0x0610000B}},
               {1, 0, {0x0610000C, 0x0610000A, 0x0610000B}}};
  for (const auto& k : cases) {
    run(0x8007B03C);
    begin_frame();
    Model m;
    m.material = 0x07000000;
    m.model = 0x0610000A;
    m.ordering = k.a_flag;
    EXPECT_EQ(queue(m), 0);
    m.material = 0x07000100;
    m.model = 0x0610000B;
    m.ordering = 0;
    EXPECT_EQ(queue(m), 0);
    m.material = 0x07000000;
    m.model = 0x0610000C;
    m.ordering = k.c_flag;
    EXPECT_EQ(queue(m), 0);
    EXPECT_EQ(flush_models(), 0);
    EXPECT_EQ(models_called(), k.order) << "A flag " << k.a_flag << ", C flag " << k.c_flag;
  }
}

TEST_F(Queues, OrderedInstancesAfterTheUnorderedRunOfTheirMaterial) {
  Model m;
  m.material = 0x07000000;
  for (uint32_t i = 0; i < 3; ++i) {  // A, B unordered, then C ordered: C goes behind A and B
    m.model = 0x06100000 + i;
    m.ordering = (i == 2);
    queue(m);
  }
  m.model = 0x06100003;  // D ordered: in front of C, whose flag is set
  queue(m);
  m.model = 0x06100004;  // E unordered: in front of the whole run
  m.ordering = 0;
  queue(m);
  flush_models();
  // A, B: [B, A]; C ordered: [B, A, C]; D ordered stops at C: [B, A, D, C]; E: [E, B, A, D, C].
  EXPECT_EQ(models_called(), (std::vector<uint32_t>{0x06100004, 0x06100001, 0x06100000, 0x06100003, 0x06100002}));
}

TEST_F(Queues, GroupsHashIntoBucketsNewestFirst) {
  // 0x06000000 and 0x06000080 share bucket 0; 0x06000004 lands in bucket 17.
  Model m;
  m.list = 2;
  for (uint32_t key : {0x06000000u, 0x06000004u, 0x06000080u, 0x06000000u}) {
    m.group = key;
    m.model = 0x06100000 + (key & 0xFF);
    EXPECT_EQ(queue(m), 0);
  }
  EXPECT_EQ(mem.read_u32(0x80168084), 3u);
  EXPECT_EQ(mem.read_u32(0x80168080), 4u);
  const uint32_t b0 = 0x801777E0 + 128 * 2, b17 = b0 + 4 * 17;
  const uint32_t g0 = 0x80175710, g1 = g0 + 28, g2 = g0 + 56;
  EXPECT_EQ(mem.read_u32(b0), g2);
  EXPECT_EQ(mem.read_u32(g2), 0x06000080u);
  EXPECT_EQ(mem.read_u32(g2 + 0x18), g0);
  EXPECT_EQ(mem.read_u32(g0 + 0x18), 0u);
  EXPECT_EQ(mem.read_u32(b17), g1);
  // The group of 0x06000000 holds two instances of view 0.
  const uint32_t first = mem.read_u32(g0 + 4);
  EXPECT_EQ(mem.read_u32(first + 0x14), 0x80168090u);
  EXPECT_EQ(first, 0x80168090u + 3 * 24);

  EXPECT_EQ(flush_models(0), 0);
  EXPECT_TRUE(world_commands().empty());
  EXPECT_EQ(flush_models(2), 0);
  // Bucket 0's chain newest first, then bucket 17.
  const Commands all = world_commands();
  std::vector<uint32_t> groups;
  for (const auto& [w0, w1] : all) {
    if (w0 == 0xDE000000 && (w1 >> 24) == 0x06 && (w1 >> 20) != 0x061) groups.push_back(w1);
  }
  EXPECT_EQ(groups, (std::vector<uint32_t>{0x06000080, 0x06000000, 0x06000004}));
}

TEST_F(Queues, TableLimits) {
  Model m;
  for (int i = 0; i < 2288; ++i) ASSERT_EQ(queue(m), 0) << i;
  EXPECT_EQ(queue(m), -1);
  EXPECT_EQ(mem.read_u32(0x80168080), 2288u);

  run(0x8007B03C);
  for (uint32_t i = 0; i < 300; ++i) {
    m.group = 0x06000000 + 8 * i;
    ASSERT_EQ(queue(m), 0) << i;
  }
  m.group = 0x06000000 + 8 * 300;
  EXPECT_EQ(queue(m), -1);  // a 301st group, with instance records left
  EXPECT_EQ(mem.read_u32(0x80168080), 300u);
  m.group = 0x06000000;
  EXPECT_EQ(queue(m), 0);  // a known group still takes instances

  Instance in;
  for (uint32_t i = 0; i < 32; ++i) {
    in.group = 0x06000000 + 8 * i;
    ASSERT_EQ(queue(in), 0) << i;
  }
  in.group = 0x06000000 + 8 * 32;
  EXPECT_EQ(queue(in), -1);
  in.group = 0x06000000;
  for (int i = 32; i < 512; ++i) ASSERT_EQ(queue(in), 0) << i;
  EXPECT_EQ(queue(in), -1);
  EXPECT_EQ(mem.read_u32(0x80168088), 512u);
  EXPECT_EQ(mem.read_u32(0x8016808C), 32u);
}

TEST_F(Queues, QueueConvertsTheMatrixOnceAndRefusesAFullArea) {
  constexpr uint32_t kM = 0x80300000;
  write_matrix(kM, {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 1, 2, 3, 1});
  Model m;
  m.matrixf = kM;
  EXPECT_EQ(queue(m), 0);
  EXPECT_EQ(queue(m), 0);
  EXPECT_EQ(seen.conversions, std::vector<uint32_t>{0x801298C0 + 64});
  EXPECT_EQ(mem.read_u32(0x80168090 + 0x0C), 0x801298C0u + 64);

  mem.write_u32(kM + 0x40, 0);
  mem.write_u32(g + fg::kMatrixCursor, 0x801298C0 + 49152);
  EXPECT_EQ(queue(m), -1);
  EXPECT_EQ(mem.read_u32(0x80168080), 2u);
  m.matrixf = 0;  // a fixed matrix needs no room
  EXPECT_EQ(queue(m), 0);
  EXPECT_EQ(mem.read_u32(0x80168090 + 2 * 24 + 0x0C), 0x80200000u);
}

// ---- flushes ---------------------------------------------------------------------------------------

TEST_F(Queues, ModelFlushEmitsStateOnlyWhenItChanges) {
  constexpr uint32_t kMaterial = 0x80320000;
  mem.write_u32(kMaterial + 8, 0xF5100000);  // the palette template, a G_SETTILE
  mem.write_u32(kMaterial + 12, 0x070FC000);
  Model m;
  m.material = kMaterial;
  m.lights = 0x0C000000;
  m.fixed = 0x80200000;
  m.model = 0x06100001;
  queue(m);
  m.fixed = 0x80200040;  // another matrix, same material and lights
  m.model = 0x06100002;
  queue(m);
  m.palette = 0x12;  // a palette: bits 0..3 into the template's palette field
  m.model = 0x06100003;
  queue(m);
  m.view = 1;  // view 1: view list and projection again; matrix, material, lights carry over
  m.model = 0x06100004;
  queue(m);

  // View 0's list holds the three newest first: each went in front of its material's run.
  EXPECT_EQ(flush_models(), 0);
  EXPECT_EQ(world_commands(), (Commands{
                                  {0xDE000000, 0x06000000},  // group
                                  {0xDE000000, 0x0B000000},  // view 0
                                  {0xDB0E0000, 0x20},
                                  {0xDA380007, 0x00129900},
                                  {0xDA380003, 0x00200040},  // third
                                  {0xDE000000, kMaterial},
                                  {0xDE000000, 0x0C000000},
                                  {0xF5100000, 0x072FC000},
                                  {0xDE000000, 0x06100003},
                                  {0xF5100000, 0x070FC000},  // second: palette 0 again
                                  {0xDE000000, 0x06100002},
                                  {0xDA380003, 0x00200000},  // first: its own matrix
                                  {0xDE000000, 0x06100001},
                                  {0xDE000000, 0x0B000100},  // view 1
                                  {0xDB0E0000, 0x21},
                                  {0xDA380007, 0x00129940},
                                  {0xDA380003, 0x00200040},
                                  {0xF5100000, 0x072FC000},
                                  {0xDE000000, 0x06100004},
                              }));
}

TEST_F(Queues, TwoMatricesOneGroupCallOneMaterialCall) {
  Model m;
  m.material = 0x07000000;
  queue(m);
  m.fixed = 0x80200040;
  queue(m);
  flush_models();
  int groups = 0, materials = 0, matrices = 0;
  for (const auto& [w0, w1] : world_commands()) {
    groups += (w0 == 0xDE000000 && w1 == 0x06000000);
    materials += (w0 == 0xDE000000 && w1 == 0x07000000);
    matrices += (w0 == 0xDA380003);
  }
  EXPECT_EQ(groups, 1);
  EXPECT_EQ(materials, 1);
  EXPECT_EQ(matrices, 2);
}

TEST_F(Queues, FlushStopsPastTheWorldListLimit) {
  Model m;
  queue(m);
  m.group = 0x06000004;
  m.model = 0x06100001;
  queue(m);
  // The first group's call brings the cursor exactly to the limit: its instance is still drawn;
  // the second group gets its call and stops the flush at its instance.
  mem.write_u32(g + fg::kWorldCursor, world() + 44504);
  EXPECT_EQ(flush_models(), -1);
  const Commands drawn = read_commands(world() + 44504, world_cursor());
  ASSERT_FALSE(drawn.empty());
  EXPECT_EQ(drawn.front(), (Command{0xDE000000, 0x06000000}));
  EXPECT_EQ(drawn[drawn.size() - 2], (Command{0xDE000000, 0x06100000}));
  EXPECT_EQ(drawn.back(), (Command{0xDE000000, 0x06000004}));
  // Past it: the first group's call, then -1 at its first instance.
  mem.write_u32(g + fg::kWorldCursor, world() + 44520);
  EXPECT_EQ(flush_models(), -1);
  EXPECT_EQ(read_commands(world() + 44520, world_cursor()), (Commands{{0xDE000000, 0x06000000}}));

  Instance in;
  queue(in);
  mem.write_u32(g + fg::kWorldCursor, world() + 44520);
  EXPECT_EQ(flush_instanced(), -1);
  EXPECT_EQ(world_cursor(), world() + 44528);
}

// The instanced flush: its own state rules, then the matrix from scale, rotation, position and
// depth offset.
class InstancedFlush : public Queues {
 protected:
  void SetUp() override {
    Queues::SetUp();
    // The math routines' data: the sine table at quarter turns and their diagonal constants.
    for (uint32_t i = 0; i < 257; ++i) mem.write_f32(0x80114870 + 4 * i, 0.5f);
    for (auto [i, v] : {std::pair{0u, 0.0f}, {64u, 1.0f}, {128u, 0.0f}, {192u, -1.0f}, {256u, 0.0f}}) {
      mem.write_f32(0x80114870 + 4 * i, v);
    }
    mem.write_f32(0x80072640, 1.0f);  // setIdentityMatrix
    mem.write_f32(0x80072654, 1.0f);  // rotateMatrixZ
    quorl::write_f64(rdram(), sx(0x80071080), 1.0);
    // View 0 places instances with a translation: console (X, Y, Z) + (100, 200, 300).
    write_matrix(0x80235F00 + 0xC0, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 100, 200, 300, 1});
  }
};

TEST_F(InstancedFlush, StateAndMatrices) {
  Instance in;
  in.material = 0x07000000;
  in.x = 1;
  in.y = 2;
  in.height = 3;
  in.sx = 2;
  in.sy = 3;
  queue(in);  // flags 0, rotation 0, no depth offset
  in.model = 0x06100001;
  in.rotation = 0x4000;
  queue(in);  // scale, then a quarter turn
  in.model = 0x06100002;
  in.flags = 1;
  queue(in);  // a quarter turn, then the scale
  in.model = 0x06100003;
  in.flags = 0;
  in.rotation = 0;
  in.material = 0x07000100;
  in.depth = 10;  // console depth 2 + 300 = 302: pushed to 312
  queue(in);

  EXPECT_EQ(flush_instanced(), 0);
  const Commands all = world_commands();
  ASSERT_EQ(all.size(), 14u);
  EXPECT_EQ(Commands(all.begin(), all.begin() + 7), (Commands{{0xDE000000, 0x06000000},
                                                              {0xDE000000, 0x0B000000},
                                                              {0xDB0E0000, 0x20},
                                                              {0xDA380007, 0x00129900},
                                                              {0xDE000000, 0x07000000},
                                                              {0xDA380003, 0x00129940},
                                                              {0xDE000000, 0x06100000}}));
  EXPECT_EQ(all[7], (Command{0xDA380003, 0x00129980}));
  EXPECT_EQ(all[8], (Command{0xDE000000, 0x06100002}));
  EXPECT_EQ(all[11], (Command{0xDE000000, 0x07000100}));

  ASSERT_EQ(seen.converted.size(), 5u);  // the view's projection, then one per instance
  using M = std::array<float, 16>;
  EXPECT_EQ(seen.converted[1], (M{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 101, 203, 302, 1}));
  // The list holds them as 0, 2, 1, 3: each after the first of its material.
  EXPECT_EQ(seen.converted[2], (M{0, 3, 0, 0, -2, 0, 0, 0, 0, 0, 1, 0, 101, 203, 302, 1}));
  EXPECT_EQ(seen.converted[3], (M{0, 2, 0, 0, -3, 0, 0, 0, 0, 0, 1, 0, 101, 203, 302, 1}));
  const float r = (10.0f + 302.0f) / 302.0f;
  EXPECT_EQ(seen.converted[4], (M{2, 0, 0, 0, 0, 3, 0, 0, 0, 0, 1, 0, 101 * r, 203 * r, r * 302, 1}));
  EXPECT_EQ(matrix_cursor(), 0x801298C0u + 64 * 6);
}

TEST_F(InstancedFlush, DepthOffsetNeedsDepth) {
  struct {
    float depth, y;
    bool pushed;
  } cases[] = {{10, -299.5f, false},  // |depth| 0.5 is not beyond 1.0
               {10, -301, false},     // |1.0| is not beyond 1.0
               {10, -302, true},      // -2: (10 - 2) / -2 = -4
               {std::numeric_limits<float>::quiet_NaN(), 0, true}};
  for (const auto& k : cases) {
    run(0x8007B03C);
    begin_frame();
    mem.write_u32(kViewMatrices + 0x40, 0);  // the view matrix's cache word is per frame
    seen.converted.clear();
    Instance in;
    in.depth = k.depth;
    in.y = k.y;
    queue(in);
    flush_instanced();
    ASSERT_EQ(seen.converted.size(), 2u);
    const float depth = k.y + 300;
    const float r = (k.depth + depth) / depth;
    const float expected = k.pushed ? r * depth : depth;
    if (std::isnan(expected)) {
      EXPECT_TRUE(std::isnan(seen.converted[1][14]));
    } else {
      EXPECT_EQ(seen.converted[1][14], expected) << k.y;
      EXPECT_EQ(seen.converted[1][12], k.pushed ? 100 * r : 100.0f) << k.y;
    }
  }
}

TEST_F(InstancedFlush, FullMatrixAreaStopsTheFlush) {
  Instance in;
  queue(in);
  queue(in);
  mem.write_u32(g + fg::kMatrixCursor, 0x801298C0 + 49152 - 128);  // the projection and one more
  EXPECT_EQ(flush_instanced(), -1);
  EXPECT_EQ(models_called(), std::vector<uint32_t>{0x06100000});
}

TEST_F(Queues, ResetClearsTheQueuesAndAdvancesThePool) {
  Model m;
  queue(m);
  queue(Instance{});
  mem.write_u16(0x80114510, 77);
  mem.write_u8(0x80114512, 2);
  seen = Seen{};
  run(0x8007B03C);
  for (uint32_t w : {0x80168080u, 0x80168084u, 0x80168088u, 0x8016808Cu}) EXPECT_EQ(mem.read_u32(w), 0u);
  EXPECT_EQ(seen.block_zero, (std::vector<std::pair<uint32_t, uint32_t>>{{0x801777E0, 768}, {0x8017CE60, 128}}));
  EXPECT_EQ(mem.read_u16(0x80114510), 0);
  EXPECT_EQ(mem.read_u8(0x80114512), 0);
  run(0x8007B03C);
  EXPECT_EQ(mem.read_u8(0x80114512), 1);
}

}  // namespace queues_test
}  // namespace
