// Vertex-morph models: measuring keyframe lists, the blend rule, the blended copy in the
// FramePool, queuing the parts (keyframe choice, view masks, prefix, full pool) and the timing
// routines.
#include <gtest/gtest.h>

#include <cstring>

#include "tests/game/graphics_fixture.h"

namespace {
namespace morph_test {

using namespace gfxtest;

constexpr uint32_t kListA = 0x80300000, kListB = 0x80301000;

// Each test starts from freshly reset queues with bank 1 selected, which is why the tests can
// expect fixed pool addresses.
class Morph : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    init_and_begin();
    run(0x8007B03C);  // resetFrameDrawQueues: bank 1, empty
  }

  // Mirrors the 16-byte N64 vertex: position at +0, flag at +6, texture coordinates at +8, three
  // colour or normal bytes at +12 and alpha at +15. The brace lists in the tests depend on this
  // field order.
  struct Vertex {
    int16_t x, y, z;
    uint16_t flag;
    int16_t s, t;
    uint8_t c0, c1, c2, alpha;
  };
  void write_vertex(uint32_t at, const Vertex& v) {
    mem.write_u16(at, static_cast<uint16_t>(v.x));
    mem.write_u16(at + 2, static_cast<uint16_t>(v.y));
    mem.write_u16(at + 4, static_cast<uint16_t>(v.z));
    mem.write_u16(at + 6, v.flag);
    mem.write_u16(at + 8, static_cast<uint16_t>(v.s));
    mem.write_u16(at + 10, static_cast<uint16_t>(v.t));
    mem.write_u8(at + 12, v.c0);
    mem.write_u8(at + 13, v.c1);
    mem.write_u8(at + 14, v.c2);
    mem.write_u8(at + 15, v.alpha);
  }
  // Expected vertices go through write_vertex as well, so a raw comparison of all 16 bytes also
  // covers the fields the blend must leave alone.
  std::vector<uint8_t> vertex_bytes(uint32_t at) const { return mem.read_bytes(at, 16); }

  // A keyframe list: G_VTX of `n` vertices at list + `offset`, a triangle, G_ENDDL.
  void write_keyframe(uint32_t list, uint32_t offset, uint32_t n, int16_t x0) {
    // The low byte of G_VTX holds twice the index after the last vertex loaded, and loading starts
    // at 0, so n = 3 gives 0x01003006.
    mem.write_u32(list, 0x01000000 | (n << 12) | (2 * n));
    mem.write_u32(list + 4, list + offset);
    mem.write_u32(list + 8, 0x05000204);
    mem.write_u32(list + 12, 0);
    mem.write_u32(list + 16, 0xDF000000);
    mem.write_u32(list + 20, 0);
    for (uint32_t k = 0; k < n; ++k) {
      // Only x depends on x0. Two keyframes written with different x0 therefore differ by the same
      // x distance at every vertex and agree in all other fields.
      write_vertex(list + offset + 16 * k,
                   {static_cast<int16_t>(x0 + 16 * k), -40, 7, 0x55, 32, 64, 200, 0, 255, 0x80});
    }
  }
  // The counter is in units of 8 bytes, not in bytes.
  uint16_t pool_used() const { return mem.read_u16(0x80114510); }
};

// The result is the distance from the list's start to the end of its farthest vertex block, or 0
// when the list loads no vertices.
TEST_F(Morph, MeasureDisplayListVertices) {
  mem.write_u32(kListA, 0xDF000000);
  EXPECT_EQ(run(0x80079570, {kListA}), 0u);

  mem.write_u32(kListA, 0x01008010);  // 8 vertices at +0x40
  mem.write_u32(kListA + 4, kListA + 0x40);
  mem.write_u32(kListA + 8, 0x01002004);  // 2 vertices at +0x20: not the farthest
  mem.write_u32(kListA + 12, kListA + 0x20);
  mem.write_u32(kListA + 16, 0xDE000000);  // another command's address is no vertex
  mem.write_u32(kListA + 20, kListA + 0x1000);
  mem.write_u32(kListA + 24, 0xDF000000);
  // The first load ends at 0x40 + 8 * 16 = 0xC0, the second at 0x20 + 2 * 16 = 0x40, and the
  // larger end wins whatever the order of the commands.
  EXPECT_EQ(run(0x80079570, {kListA}), 0xC0u);
  mem.write_u32(kListA + 24, 0xDF000001);  // only exactly 0xDF000000 ends the list
  // The walk now runs past +24, so a real end command has to follow or it would go on into
  // whatever memory holds.
  mem.write_u32(kListA + 32, 0xDF000000);
  EXPECT_EQ(run(0x80079570, {kListA}), 0xC0u);
}

// Position and the three colour bytes become a + ((b - a) * weight >> 8); flag, texture
// coordinates and alpha come from a. At weight 255, z goes from -100 to -100 + (200 * 255 >> 8) =
// 99, so even the largest weight stops just short of b.
TEST_F(Morph, BlendRule) {
  struct {
    Vertex a, b;
    uint32_t weight;
    Vertex out;
  } cases[] = {
      {{0, 256, -100, 1, 2, 3, 200, 10, 0, 9}, {256, 0, 100, 4, 5, 6, 100, 20, 255, 8}, 255,
       {255, 1, 99, 1, 2, 3, 100, 19, 254, 9}},
      {{0, 256, -100, 1, 2, 3, 200, 10, 0, 9}, {256, 0, 100, 4, 5, 6, 100, 20, 255, 8}, 128,
       {128, 128, 0, 1, 2, 3, 150, 15, 127, 9}},
      {{-7, 7, 32767, 1, 2, 3, 1, 2, 3, 4}, {7, -7, -32768, 9, 9, 9, 9, 9, 9, 9}, 0,
       {-7, 7, 32767, 1, 2, 3, 1, 2, 3, 4}},
      {{-1, 1, 0, 0, 0, 0, 1, 0, 0, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 1,
       {-1, 0, 0, 0, 0, 0, 0, 0, 0, 0}},  // arithmetic shifts: -1 + 0 = -1, 1 + -1 = 0
  };
  constexpr uint32_t kA = 0x80302000, kB = 0x80302100, kOut = 0x80302200;
  for (const auto& k : cases) {
    write_vertex(kA, k.a);
    write_vertex(kB, k.b);
    // The second pair holds the same vertices swapped, so reading the wrong neighbour would give a
    // different blend.
    write_vertex(kA + 16, k.b);
    write_vertex(kB + 16, k.a);
    testsupport::Call c(mem);
    // The weight is the fifth argument and so travels on the stack; the first four fill the
    // argument registers.
    c.args({kA, kB, kOut, 1}).stack_arg(0, k.weight).run_at(0x800795D4);
    write_vertex(kOut + 0x40, k.out);
    EXPECT_EQ(vertex_bytes(kOut), vertex_bytes(kOut + 0x40)) << "weight " << k.weight;
  }
  // The count: none at 0 or below, else exactly that many.
  write_vertex(kOut + 16, {1, 1, 1, 1, 1, 1, 1, 1, 1, 1});
  const auto untouched = vertex_bytes(kOut + 16);
  // 0xFFFFFFFF is -1 as a signed count. A count of 1 may write the first output vertex but must
  // stop before the second, which still holds its ones.
  for (uint32_t count : {0u, 0xFFFFFFFFu, 1u}) {
    testsupport::Call(mem).args({kA, kB, kOut, count}).stack_arg(0, 128).run_at(0x800795D4);
    EXPECT_EQ(vertex_bytes(kOut + 16), untouched) << count;
  }
}

// The copy keeps the first list's layout and commands, with the vertex address moved into the
// block. Each list's vertices must be found through its own G_VTX, since the offsets 0x40 and 0x80
// differ.
TEST_F(Morph, MorphVerticesCopiesTheListWithBlendedVertices) {
  write_keyframe(kListA, 0x40, 3, 0);
  write_keyframe(kListB, 0x80, 3, 256);  // the same commands, vertices at another offset
  const uint32_t block = 0x8018CEE0;  // bank 1, unit 0
  EXPECT_EQ(run(0x800796F0, {kListA, kListB, 128}), block);
  // The block takes 0x40 bytes of commands and gap plus 3 * 16 bytes of vertices: 112 bytes, or 14
  // units.
  EXPECT_EQ(pool_used(), (0x40 + 48) / 8);
  EXPECT_EQ(read_commands(block, block + 24),
            (Commands{{0x01003006, block + 0x40}, {0x05000204, 0}, {0xDF000000, 0}}));
  for (uint32_t k = 0; k < 3; ++k) {
    // The keyframes lie 256 apart in x, so weight 128 adds 256 * 128 >> 8 = 128.
    EXPECT_EQ(static_cast<int16_t>(mem.read_u16(block + 0x40 + 16 * k)), static_cast<int16_t>(16 * k + 128));
    EXPECT_EQ(mem.read_u16(block + 0x40 + 16 * k + 6), 0x55);
  }
  // A full pool: nothing is allocated.
  mem.write_u16(0x80114510, 8192 - 13);
  EXPECT_EQ(run(0x800796F0, {kListA, kListB, 128}), 0u);
  EXPECT_EQ(pool_used(), 8192 - 13);
}

// drawMorphedModel: the parts go through the model draw queue.
class MorphedModel : public Morph {
 protected:
  static constexpr uint32_t kFirst = 0x80304000, kSecond = 0x80304100, kMatrix = 0x80304200;
  static constexpr uint32_t kPrefix = 0x80304300;

  void SetUp() override {
    Morph::SetUp();
    // The keyframes are 64 apart in x; KeyframeChoiceAndViewMask uses that distance to work out
    // the blended position.
    write_keyframe(kListA, 0x40, 2, 0);
    write_keyframe(kListB, 0x40, 2, 64);
    // Each model is reached in two steps: the model address holds a pointer, and that leads to the
    // part table's address with the part count byte behind it. A table row is three words: group,
    // material and display list.
    for (auto [model, word, table, group] : {std::tuple{kFirst, kFirst + 0x20, kFirst + 0x40, 0x06000000u},
                                              std::tuple{kSecond, kSecond + 0x20, kSecond + 0x40, 0x06000100u}}) {
      mem.write_u32(model, word);  // the handed-over word holds the MorphModel's address
      mem.write_u32(word, table);
      mem.write_u8(word + 4, model == kFirst ? 1 : 3);  // only the first model's count counts
      mem.write_u32(table, group);
      mem.write_u32(table + 4, group + 0x10);
      mem.write_u32(table + 8, model == kFirst ? kListA : kListB);
    }
    write_matrix(kMatrix, {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1});
    mem.write_u32(kPrefix, 0xE7000000);
    mem.write_u32(kPrefix + 4, 0);
    // With this byte at 2, the masks below reach views 0 and 1 only: mask 0x5 queues view 0 and
    // drops bit 2.
    mem.write_u8(0x802194A5, 2);
  }

  void draw(uint32_t first, uint32_t second, uint32_t weight, uint32_t mask, uint32_t count = 0) {
    testsupport::Call c(mem);
    c.args({first, second, weight, 0x0C000000});
    // The order is that of the fifth to tenth arguments: matrix, two plain values, view mask,
    // prefix list and prefix count.
    const uint32_t stack[] = {kMatrix, 3, 0x25, mask, kPrefix, count};
    for (int i = 0; i < 6; ++i) c.stack_arg(i, stack[i]);
    c.run_at(0x80079968);
    // The routine must hand back the stack pointer it was given, even when it returns early
    // without drawing.
    EXPECT_EQ(c.sp(), 0x801FFF00u);
  }
  uint32_t queued() const { return mem.read_u32(0x80168080); }
  uint32_t instance(uint32_t i, uint32_t field) const { return mem.read_u32(0x80168090 + 24 * i + field); }
};

// Weights up to 128 take group and material from the first model, 129 and above from the second.
// The vertices are blended by the full weight in either case.
TEST_F(MorphedModel, KeyframeChoiceAndViewMask) {
  struct {
    uint32_t weight, mask;
    uint32_t group;
    std::vector<uint32_t> views;
  } cases[] = {{128, 1, 0x06000000, {0}},        {129, 1, 0x06000100, {0}},
               {0, 0x5, 0x06000000, {0}},        {255, 0x3, 0x06000100, {0, 1}},
               {64, 0x102, 0x06000000, {1}},     {64, 0x100, 0, {}}};
  for (const auto& k : cases) {
    // Each case needs an empty queue and pool, because the checks count instances from 0 and
    // expect the blended copy at the start of the bank.
    run(0x8007B03C);
    begin_frame();
    mem.write_u32(kMatrix + 0x40, 0);
    draw(kFirst, kSecond, k.weight, k.mask);
    ASSERT_EQ(queued(), k.views.size()) << "weight " << k.weight << " mask " << k.mask;
    for (uint32_t i = 0; i < k.views.size(); ++i) {
      EXPECT_EQ(instance(i, 0x04), k.group + 0x10);  // the chosen keyframe's material
      EXPECT_EQ(instance(i, 0x08), 0x0C000000u);
      EXPECT_EQ(instance(i, 0x0C), 0x801298C0u + 64);
      EXPECT_EQ(mem.read_u16(0x80168090 + 24 * i + 0x12), 0x25);
      // The expected address is the same for each i: two views share one blended copy. The bank
      // number is read back from memory instead of being assumed.
      EXPECT_EQ(instance(i, 0x00), 0x8017CEE0u + 0x10000 * mem.read_u8(0x80114512));  // the blended copy
      const uint32_t group = 0x80175710;
      EXPECT_EQ(mem.read_u32(group), k.group);
      // A group record holds its id followed by one pointer per view, each leading to the instance
      // queued for that view.
      EXPECT_EQ(mem.read_u32(group + 4 + 4 * k.views[i]), 0x80168090u + 24 * i);
    }
    if (!k.views.empty()) {
      const uint32_t copy = instance(0, 0x00);
      const int16_t x1 = static_cast<int16_t>(mem.read_u16(copy + 0x40 + 16));
      // Vertex 1 starts at x = 16, so weight 255 gives 16 + (64 * 255 >> 8) = 79.
      EXPECT_EQ(x1, static_cast<int16_t>(16 + ((64 * static_cast<int32_t>(k.weight)) >> 8)));
    }
  }
}

TEST_F(MorphedModel, PrefixFullPoolAndNothingToDraw) {
  // A prefix of one command: copied before a branch to the blended list; the count's low byte
  // is also the ordering flag.
  draw(kFirst, kSecond, 0, 1, 1);
  ASSERT_EQ(queued(), 1u);
  // The blended block is 0x40 + 2 * 16 = 0x60 bytes long, and the prefix copy is allocated right
  // behind it.
  const uint32_t blended = 0x8018CEE0, prefix_copy = blended + 0x60;
  EXPECT_EQ(instance(0, 0x00), prefix_copy);
  // 0xDE010000 is a G_DL that does not push a return address, so the blended list's own G_ENDDL
  // finishes the whole chain.
  EXPECT_EQ(read_commands(prefix_copy, prefix_copy + 16), (Commands{{0xE7000000, 0}, {0xDE010000, blended}}));
  EXPECT_EQ(mem.read_u8(0x80168090 + 0x10), 1);

  // The pool without room: the first keyframe's own list is queued.
  mem.write_u16(0x80114510, 8192);
  draw(kFirst, kSecond, 200, 1);
  ASSERT_EQ(queued(), 2u);
  // Weight 200 is past half, yet the fallback list is the first model's and not that of the nearer
  // keyframe.
  EXPECT_EQ(instance(1, 0x00), kListA);
  EXPECT_EQ(mem.read_u8(0x80168090 + 24 + 0x10), 0);

  // Either model missing, no view in the mask, no parts: nothing.
  draw(0, kSecond, 0, 1);
  draw(kFirst, 0, 0, 1);
  draw(kFirst, kSecond, 0, 0);
  mem.write_u8(kFirst + 0x20 + 4, 0);
  draw(kFirst, kSecond, 0, 1);
  EXPECT_EQ(queued(), 2u);
}

// The comparison is signed and strict: 128 is not past half, and 0xFFFFFFFF counts as -1.
TEST_F(Morph, PastHalf) {
  for (auto [w, v] : {std::pair{0u, 0u}, {128u, 0u}, {129u, 1u}, {255u, 1u}, {0xFFFFFFFFu, 0u}}) {
    EXPECT_EQ(run(0x8007995C, {w}), v) << w;
  }
}

// ---- timing -------------------------------------------------------------------------------------------

class Timing : public GraphicsTest {
 protected:
  void SetUp() override {
    GraphicsTest::SetUp();
    mem.write_f32(0x80071070, 2.0f);    // easeCurve's constant
    mem.write_f32(0x80071074, 1.0f);    // end of the time
    mem.write_f32(0x80071078, 3.0f);    // splitKeyframeTime's constant
    mem.write_f32(0x8007107C, 256.0f);  // weight scale
  }
  // A float that follows an integer argument travels in an integer register, so splitKeyframeTime
  // gets its time as a raw bit pattern.
  static uint32_t bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
  }
};

// Mode 1 gives (2 - t) * t, so 0.25 becomes 1.75 * 0.25 = 0.4375; mode 2 gives t * t; other modes
// return t unchanged. These results are exact in binary, so plain equality holds in both register
// modes.
TEST_F(Timing, EaseCurve) {
  for (bool fr64 : {false, true}) {
    for (auto [t, mode, out] : {std::tuple{0.5f, 1u, 0.75f}, {0.5f, 2u, 0.25f}, {0.5f, 0u, 0.5f}, {0.5f, 3u, 0.5f},
                                {0.25f, 1u, 0.4375f}}) {
      testsupport::Call c(mem);
      c.float_mode(fr64).f12(t).arg(1, mode).run_at(0x80079AFC);
      EXPECT_EQ(c.f0(), out) << t << " mode " << mode;
    }
  }
}

// The eased time is multiplied by count - 1 spans; the whole part is the keyframe and the fraction
// times 256 the weight. From time 1.0 on, the result stays at the last span with weight 255, so
// next never runs past the last keyframe.
TEST_F(Timing, SplitKeyframeTime) {
  struct {
    int32_t count;
    float t;
    uint32_t mode;
    int32_t k, next, weight;
  } cases[] = {
      {5, 0.375f, 0, 1, 2, 128},  // 4 * 0.375 = 1.5
      {9, 0.25f, 1, 5, 6, 128},   // (3 - 0.25) * 0.25 = 0.6875; 8 * 0.6875 = 5.5
      {9, 0.5f, 2, 2, 3, 0},      // 0.25 * 8 = 2 exactly
      {4, 0.9f, 0, 2, 3, 179},    // 2.7 and 179.2, both truncated
      {6, 1.0f, 1, 4, 5, 255},    // the end of the time
      {6, 7.5f, 0, 4, 5, 255},
  };
  constexpr uint32_t kOut = 0x80300000;
  for (const auto& k : cases) {
    testsupport::Call c(mem);
    c.args({0xDEAD, static_cast<uint32_t>(k.count), bits(k.t), k.mode});
    // The output pointers are passed as keyframe, next, weight, but their addresses are not in
    // that order, so swapped writes would show up.
    c.stack_arg(0, kOut).stack_arg(1, kOut + 8).stack_arg(2, kOut + 4).run_at(0x80079B34);
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(kOut)), k.k) << k.t;
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(kOut + 8)), k.next) << k.t;
    EXPECT_EQ(static_cast<int32_t>(mem.read_u32(kOut + 4)), k.weight) << k.t;
  }
}

}  // namespace morph_test
}  // namespace
