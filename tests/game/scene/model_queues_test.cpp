// The per-view model queues with hand-built SceneObjects: the detail thresholds of every member,
// the arguments handed to the queues, copy mode on the real FramePool and queues, the rotated
// members' grouping by level, the beam matrix, the stretched model's per-view matrix, and a
// two-part object queued by a process and flushed by the real drawGameFrame.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <tuple>
#include <vector>

#include "game/graphics/graphics.h"
#include "game/objects/contract.h"
#include "tests/game/scene/view_world.h"

namespace {
namespace model_queues_test {

using namespace viewtest;
namespace gfx = game::gfx;
using gametest::Recorder;
using gametest::Seen;

// The tests either replace these two queue functions with a Recorder, to see the raw arguments, or
// leave them real and read the queues back from memory.
constexpr uint32_t kQueueModelDraw = 0x8007B1F0, kQueueInstancedModel = 0x8007B498;
constexpr uint32_t kBuildStretchedModelMatrix = 0x8009FFB8;
constexpr uint32_t kBeamTemplate = 0x80072F04, kStretchConstant = 0x80072F60, kInitialLevelMasks = 0x80072EE4;
// Copies are expected from here on: a pool unit is 8 bytes, so a copy made with n units in use
// starts at kBank + 8 * n.
constexpr uint32_t kBank = gfx::kFramePool;

// The fields stand in the order of the 12-byte part record in memory. The queues take them in
// another order: texture in a0, mesh in a1, state in a2.
struct Part {
  uint32_t texture, state, mesh;
};
// Display lists by level and part: texture 0x80510000, state 0x80520000 and mesh 0x80530000, plus
// 0x100 per level and 0x10 per part.
Part part(uint32_t level, uint32_t i) {
  // Level 1, part 1 gives n = 0x110, so texture 0x80510110, state 0x80520110 and mesh 0x80530110.
  // The addresses stay distinct while a level has at most 16 parts; a wrong level or part then
  // shows in the address itself.
  const uint32_t n = 0x100 * level + 0x10 * i;
  return {0x80510000 + n, 0x80520000 + n, 0x80530000 + n};
}

// What a queue was handed: the display lists, the view and the flag (a1, a0, a2, view, flag).
struct Entry {
  uint32_t texture, list, state, view, flag;
  bool operator==(const Entry&) const = default;
  // View leads the key although it is the fourth field, so sorted entries read view by view. Tests
  // sort both sides with it, which leaves the order inside the real queue's buckets out of the
  // comparison while duplicates still count.
  bool operator<(const Entry& o) const {
    return std::tie(view, texture, list, state, flag) < std::tie(o.view, o.texture, o.list, o.state, o.flag);
  }
};
// Lets a failed comparison print the entry in hex, in which level and part can be read off the
// addresses.
std::ostream& operator<<(std::ostream& os, const Entry& e) {
  return os << std::hex << "{" << e.texture << ", " << e.list << ", " << e.state << ", view " << e.view << ", flag "
            << e.flag << "}";
}

// Fixture with two ways to observe a member: fake the queue functions and turn their calls into
// entries, or keep them real and walk the queues with model_queue() and queued_matrices(). The
// first shows exact arguments and call order, the second what ended up linked in memory.
class ModelQueues : public ViewWorld {
 protected:
  void SetUp() override {
    ViewWorld::SetUp();
    K(0x80072640, 1.0f);
    place_level({});  // no zones: the queue reset's light lists take nothing from the FramePool
    prepare_frame();
  }

  // A SceneObject with `count` in its count byte and `parts[level]` parts at each level.
  uint32_t object(uint8_t count, std::vector<uint32_t> parts) {
    // An object points to an array of 8-byte level records, each holding the address of its part
    // list at +0 and the number of parts in the byte at +4.
    const uint32_t models = scratch(8 * static_cast<uint32_t>(parts.size()));
    for (uint32_t level = 0; level < parts.size(); ++level) {
      // The extra 4 bytes keep the request above zero for a level without parts, so that such a
      // level still has a list address of its own.
      const uint32_t list = scratch(12 * parts[level] + 4);
      for (uint32_t i = 0; i < parts[level]; ++i) {
        const Part p = part(level, i);
        words(list + 12 * i, {p.texture, p.state, p.mesh});
      }
      words(models + 8 * level, {list});
      mem.write_u8(models + 8 * level + 4, static_cast<uint8_t>(parts[level]));
    }
    const uint32_t o = scratch(16);
    mem.write_u32(o, models);
    // The count byte is independent of parts.size(): the detail test builds three levels under
    // counts 0, 1 and 4 too, so that a level picked wrongly would still be a real one and show its
    // mesh.
    mem.write_u8(o + 12, count);
    return o;
  }
  // An identity MatrixF at (x, y, height), with its cache word 0.
  uint32_t matrix(float x, float y, float height = 0) {
    // 64 bytes of elements plus the cache word at 0x40. Only the diagonal (elements 0, 5, 10, 15)
    // and the translation are written, so the rest relies on scratch memory being zero.
    const uint32_t m = scratch(68);
    for (uint32_t e = 0; e < 16; e += 5) K(m + 4 * e, 1.0f);
    K(m + 0x30, x);
    // Matrices keep height in the middle, x, height, y, while the vectors made by vec() are x, y,
    // height. Swapping these two would move the model in the wrong plane.
    K(m + 0x34, height);
    K(m + 0x38, y);
    return m;
  }
  uint32_t vec(V3 v) {
    const uint32_t a = scratch(12);
    put(a, v);
    return a;
  }
  // Copy commands: n distinct commands.
  uint32_t commands(uint32_t n) {
    const uint32_t c = scratch(8 * n);
    // The index sits in the low bits of both words, so a test can tell which command landed where:
    // the third command starts with 0xFA000002.
    for (uint32_t i = 0; i < n; ++i) words(c + 8 * i, {0xFA000000 | i, 0x11223300 | i});
    return c;
  }
  // Empty queues, FramePool bank and matrix area.
  void clear_queues() {
    // Zeroing the counts and the bucket heads is enough: old groups and instances keep their bytes
    // but can no longer be reached from a head.
    for (uint32_t word : {gfx::kModelCount, gfx::kModelGroupCount, gfx::kInstancedCount, gfx::kInstancedGroupCount}) {
      mem.write_u32(word, 0);
    }
    // Six lists of 128 bytes, which is 32 bucket heads of 4 bytes each; model_queue() walks the
    // same layout.
    for (uint32_t a = gfx::kModelBuckets; a < gfx::kModelBuckets + 6 * 128; a += 4) mem.write_u32(a, 0);
    prepare_frame();
  }
  uint32_t pool_used() const { return mem.read_u16(gfx::kPoolUsed); }

  // stack[i] is the argument word at sp + 0x10 + 4 * i. The model queue has the view at stack[3]
  // and the flag at stack[5]; the instanced queue has them two words later, at stack[5] and
  // stack[7].
  static Entry model_entry(const Seen& s) { return {s.a[0], s.a[1], s.a[2], s.stack[3], s.stack[5]}; }
  static Entry instanced_entry(const Seen& s) { return {s.a[0], s.a[1], s.a[2], s.stack[5], s.stack[7]}; }

  // The real model queue's instances, sorted.
  std::vector<Entry> model_queue() const {
    namespace g = gfx::group;
    namespace mi = gfx::model_instance;
    std::vector<Entry> out;
    for (uint32_t list = 0; list < 6; ++list) {
      for (uint32_t b = 0; b < 32; ++b) {
        // Each bucket heads a chain of groups, and each group has four instance chains, one per
        // view. The texture is therefore read from the group and the view is the index of the
        // chain; only mesh, state and flag come from the instance.
        for (uint32_t gr = mem.read_u32(gfx::kModelBuckets + 128 * list + 4 * b); gr != 0; gr = mem.read_u32(gr + g::kNext)) {
          for (uint32_t v = 0; v < 4; ++v) {
            for (uint32_t i = mem.read_u32(gr + g::kHeads + 4 * v); i != 0; i = mem.read_u32(i + mi::kNext)) {
              out.push_back({mem.read_u32(gr + g::kList), mem.read_u32(i + mi::kModel), mem.read_u32(i + mi::kMaterial), v,
                             mem.read_u8(i + mi::kOrdering)});
            }
          }
        }
      }
    }
    std::sort(out.begin(), out.end());
    return out;
  }
  // The matrix of every queued instance, in queue order.
  std::vector<uint32_t> queued_matrices() const {
    std::vector<uint32_t> out;
    // Reads the instance array by index, 24 bytes apart, instead of following the chains. That
    // keeps the order of queueing, which the beam matrix test needs to tell one view's instances
    // from the next.
    for (int32_t i = 0; i < static_cast<int32_t>(mem.read_u32(gfx::kModelCount)); ++i) {
      out.push_back(mem.read_u32(gfx::kModelInstances + 24 * static_cast<uint32_t>(i) + gfx::model_instance::kMatrix));
    }
    return out;
  }
  // The display list a copy branches to after its commands.
  uint32_t branch_of(uint32_t copy, uint32_t commands) const { return mem.read_u32(copy + 8 * commands + 4); }
};

// ---- detail levels ---------------------------------------------------------------------------

// A member called for view 0 with its model at ground (x, 0): the display list it queued.
struct Member {
  const char* name;
  // With two levels, t1 is the largest squared distance that still gets level 0. With three
  // levels, t3 is that limit for level 0 and t2 the one for level 1; t1 plays no part.
  uint32_t t1, t2, t3;  // the addresses of its thresholds
  std::function<std::vector<Entry>(uint32_t object, float x)> queue;
};

TEST_F(ModelQueues, EveryMemberChoosesItsDetailWithItsOwnThresholds) {
  set_view(0, 0, 0, 0, 1);
  Recorder& model_draw = fake(kQueueModelDraw, "queueModelDraw");
  Recorder& instanced = fake(kQueueInstancedModel, "queueInstancedModel");
  place_player(0);
  // The eye is 10 above the view's own position, so a distance measured from it would be 10 * 10 +
  // 10 * 10 = 200 at x = 10 and miss the threshold of 100. Being off the ground also keeps the
  // line of sight from running along the trails' direction, where no beam is queued.
  put(player(0) + pr::kEye, {0, 0, 10});
  // These two values equal the divisors handed to fixed() below: 65536 for queueModelForView and
  // 1024 for queueModelForViews.
  K(0x80072E9C, 65536.0f);
  K(0x80072EF4, 1024.0f);
  auto drawn = [&](auto queue) {
    // Both recorders accumulate over the whole test, so the counts are noted first and only newer
    // calls are returned. Looking at both lets one helper serve members of either queue.
    const size_t m = model_draw.count(), i = instanced.count();
    queue();
    std::vector<Entry> out;
    const auto ms = model_draw.calls(), is = instanced.calls();
    for (size_t k = m; k < ms.size(); ++k) out.push_back(model_entry(ms[k]));
    for (size_t k = i; k < is.size(); ++k) out.push_back(instanced_entry(is[k]));
    return out;
  };
  auto fixed = [&](float x, float divisor) {
    const uint32_t f = scratch(64);
    // Only the x translation is stored, as an integer: x = 10.5 with divisor 1024 becomes 10752.
    // The distances in the cases are whole or half numbers, so the conversion loses nothing.
    mem.write_u32(f + 0x18, static_cast<uint32_t>(static_cast<int32_t>(x * divisor)));
    return f;
  };
  auto along = [&](float x) { return vec({x, 0, 0}); };
  const uint32_t direction = vec({0, 1, 0});
  const Member members[] = {
      {"queueModelForView (MatrixF)", 0x80072EA0, 0x80072EA4, 0x80072EA8,
       [&](uint32_t o, float x) {
         return drawn([&] { run(scene::kQueueModelForView, {o, 0, matrix(x, 0), 0}, {1, 0, 0}); });
       }},
      {"queueModelForView (FixedMatrix)", 0x80072EA0, 0x80072EA4, 0x80072EA8,
       [&](uint32_t o, float x) {
         // The same member again, now with no MatrixF and the placement in the FixedMatrix
         // argument; its distance must come out the same.
         return drawn([&] { run(scene::kQueueModelForView, {o, 0, 0, fixed(x, 65536.0f)}, {1, 0, 0}); });
       }},
      {"queueInstancedModelForView", 0x80072EAC, 0x80072EB0, 0x80072EB4,
       [&](uint32_t o, float x) {
         return drawn([&] { run(scene::kQueueInstancedModelForView, {o, along(x), 0, 0}, {0, 0, 0, 0, 0, 0}); });
       }},
      {"queueInstancedModelForViews", 0x80072EB8, 0x80072EBC, 0x80072EC0,
       [&](uint32_t o, float x) {
         return drawn([&] { run(scene::kQueueInstancedModelForViews, {o, along(x), 0, 0}, {0, 0, 0, 0, 1, 0, 0, 0}); });
       }},
      {"queueModelPartsForViews", 0x80072EC8, 0x80072ECC, 0x80072ED0,
       [&](uint32_t o, float x) {
         return drawn([&] { run(scene::kQueueModelPartsForViews, {o, 0, matrix(x, 0), 1}, {0, 1, 0, 0}); });
       }},
      {"queueModelForViewsLod3", 0x80072ED8, 0x80072EDC, 0x80072EE0,
       [&](uint32_t o, float x) {
         return drawn([&] { run(scene::kQueueModelForViewsLod3, {o, 0, matrix(x, 0), 1}, {0, 1, 0, 0, 0}); });
       }},
      {"queueRotatedModelForViews", 0x80072EE8, 0x80072EEC, 0x80072EF0,
       [&](uint32_t o, float x) {
         auto out = drawn([&] { run(scene::kQueueRotatedModelForViews, {o, 0, matrix(x, 0), 1}, {0, 1, 0, 0, 0, 0}); });
         for (Entry& e : out) e.list = branch_of(e.list, 0);  // the copy branches to the mesh
         return out;
       }},
      {"queueModelForViews (MatrixF)", 0x80072EF8, 0x80072EFC, 0x80072F00,
       [&](uint32_t o, float x) {
         return drawn([&] { run(scene::kQueueModelForViews, {o, 0, matrix(x, 0), 0}, {1, 0, 1}); });
       }},
      {"queueModelForViews (FixedMatrix)", 0x80072EF8, 0x80072EFC, 0x80072F00,
       [&](uint32_t o, float x) {
         return drawn([&] { run(scene::kQueueModelForViews, {o, 0, 0, fixed(x, 1024.0f)}, {1, 0, 1}); });
       }},
      {"queueTrailForView", 0x80072F48, 0x80072F4C, 0x80072F50,
       [&](uint32_t o, float x) {
         return drawn([&] {
           run(scene::kQueueTrailForView, {0, o, 0, along(x)}, {direction, 1, float_bits(1), float_bits(1), 0, 0, 0});
         });
       }},
      {"queueTrailForViews", 0x80072F54, 0x80072F58, 0x80072F5C,
       [&](uint32_t o, float x) {
         return drawn([&] {
           run(scene::kQueueTrailForViews, {o, 0, along(x), direction}, {1, float_bits(1), float_bits(1), 0, 0, 0, 1});
         });
       }},
  };
  // Member k's thresholds: T1 = (10 + k)^2, T2 = (30 + k)^2, T3 = (20 + k)^2, each also set a
  // little off at every other member's addresses.
  for (size_t k = 0; k < std::size(members); ++k) {
    const Member& m = members[k];
    SCOPED_TRACE(m.name);
    // The decoys must be written before the member's own values, because the loop passes over the
    // member itself, and the MatrixF and FixedMatrix rows of one member share their addresses. A
    // wrong address then shows: for k = 0 at x = 10, a decoy t1 of 1 gives level 1 where level 0
    // is expected.
    for (const Member& other : members) {
      K(other.t1, 1.0f);
      K(other.t2, 4000.0f);
      K(other.t3, 2000.0f);
    }
    const float d = static_cast<float>(k);
    K(m.t1, (10 + d) * (10 + d));
    K(m.t2, (30 + d) * (30 + d));
    K(m.t3, (20 + d) * (20 + d));
    struct Case {
      uint8_t count;
      float x;
      uint32_t level;
    };
    // A distance equal to the threshold keeps the finer level. For k = 3 and two levels, x = 13
    // gives 169 against 169, so level 0, while x = 13.5 gives 182.25, so level 1. Counts other
    // than 2 and 3 stay at level 0 even at 40 + d, beyond all three thresholds.
    const Case cases[] = {
        {2, 10 + d, 0}, {2, 10.5f + d, 1},                    //
        {3, 30 + d, 1}, {3, 30.5f + d, 2}, {3, 20 + d, 0}, {3, 20.5f + d, 1},
        {1, 40 + d, 0}, {4, 40 + d, 0},  {0, 40 + d, 0},
    };
    for (const Case& c : cases) {
      const uint32_t o = object(c.count, {1, 1, 1});
      const auto got = m.queue(o, c.x);
      ASSERT_EQ(got.size(), 1u) << "count " << int{c.count} << " at " << c.x;
      EXPECT_EQ(got[0].list, part(c.level, 0).mesh) << "count " << int{c.count} << " at " << c.x;
    }
  }

  // chooseDetailLevel on its own.
  K(0x80072E90, 100);
  K(0x80072E94, 900);
  K(0x80072E98, 400);
  const uint32_t eye = vec({3, 4, 0});
  EXPECT_EQ(run(scene::kChooseDetailLevel, {vec({3, 14, 0}), eye, 2}), 0u);
  EXPECT_EQ(run(scene::kChooseDetailLevel, {vec({3, 15, 0}), eye, 2}), 1u);
  EXPECT_EQ(run(scene::kChooseDetailLevel, {vec({33, 4, 0}), eye, 3}), 1u);
  EXPECT_EQ(run(scene::kChooseDetailLevel, {vec({34, 4, 0}), eye, 0x103}), 2u) << "the count is a byte";
  EXPECT_EQ(run(scene::kChooseDetailLevel, {vec({34, 4, 0}), eye, 4}), 0u);
}

TEST_F(ModelQueues, TwoViewsAtDifferentDistancesGetDifferentLevels) {
  Recorder& model_draw = fake(kQueueModelDraw, "queueModelDraw");
  views(2);
  set_view(0, 0, 0, 0, 1);
  set_view(1, 100, 0, 0, 1);
  // The model at x = 5 is at squared distance 25 from view 0, exactly on the threshold and so
  // level 0, and at 95 * 95 = 9025 from view 1, so level 1. The level must be chosen inside the
  // loop over the views.
  K(0x80072EF8, 25.0f);
  run(scene::kQueueModelForViews, {object(2, {1, 1}), 0, matrix(5, 0), 0}, {0, 0, 0b11});
  ASSERT_EQ(model_draw.count(), 2u);
  EXPECT_EQ(model_draw.calls()[0].a[1], part(0, 0).mesh);
  EXPECT_EQ(model_draw.calls()[1].a[1], part(1, 0).mesh);
}

// ---- arguments and masks ---------------------------------------------------------------------

TEST_F(ModelQueues, QueueModelForViewsHandsOverItsArguments) {
  Recorder& model_draw = fake(kQueueModelDraw, "queueModelDraw");
  views(2);
  set_view(0, 0, 0, 0, 1);
  set_view(1, 0, 0, 0, 1);
  const uint32_t o = object(1, {2}), m = matrix(1, 2), f = scratch(64);
  // Two arguments are wider than what gets through: 0xABCD1234 reaches the queue as 0x1234, and
  // bit 3 of the mask names a view that does not exist with two views.
  run(scene::kQueueModelForViews, {o, 0x80540000, m, f}, {4, 0xABCD1234, 0b1011});
  std::vector<std::array<uint32_t, 10>> got;
  for (const Seen& s : model_draw.calls()) {
    got.push_back({s.a[0], s.a[1], s.a[2], s.a[3], s.stack[0], s.stack[1], s.stack[2], s.stack[3], s.stack[4], s.stack[5]});
  }
  std::vector<std::array<uint32_t, 10>> expected;
  for (uint32_t v = 0; v < 2; ++v) {
    for (uint32_t i = 0; i < 2; ++i) {
      const Part p = part(0, i);
      expected.push_back({p.texture, p.mesh, p.state, 0x80540000, 0x1234, m, f, v, 4, 0});
    }
  }
  EXPECT_EQ(got, expected) << "views 0 and 1 only, parts in order";

  // Nothing at all: no object, an empty mask, no placement, a level without parts.
  const size_t before = model_draw.count();
  run(scene::kQueueModelForViews, {0, 0, m, f}, {4, 0, 0b11});
  // Bits 2 and 3 name views beyond the two that exist; the next line sets a bit above the low
  // byte. Neither may draw anything.
  run(scene::kQueueModelForViews, {o, 0, m, f}, {4, 0, 0b1100});
  run(scene::kQueueModelForViews, {o, 0, m, f}, {4, 0, 0x100});
  run(scene::kQueueModelForViews, {o, 0, 0, 0}, {4, 0, 0b11});
  run(scene::kQueueModelForViews, {object(1, {0}), 0, m, f}, {4, 0, 0b11});
  run(scene::kQueueModelPartsForViews, {o, 0, 0, 1}, {0, 0b11, 0, 0});
  run(scene::kQueueModelListForViews, {o, 0, 0, 1}, {0, 0b11});
  EXPECT_EQ(model_draw.count(), before);

  // The one-part members queue the part itself.
  const uint32_t single = scratch(12);
  // This is a bare part record, not a SceneObject: the member takes it directly and there is no
  // level to choose. In the expected call the second and third words change places, since the
  // record holds state before mesh.
  words(single, {0x80550000, 0x80550004, 0x80550008});
  run(scene::kQueueModelListForViews, {single, 7, m, 2}, {9, 0b10});
  ASSERT_EQ(model_draw.count(), before + 1);
  const Seen s = model_draw.last();
  EXPECT_EQ((std::array<uint32_t, 10>{s.a[0], s.a[1], s.a[2], s.a[3], s.stack[0], s.stack[1], s.stack[2], s.stack[3],
                                      s.stack[4], s.stack[5]}),
            (std::array<uint32_t, 10>{0x80550000, 0x80550008, 0x80550004, 7, 9, m, 0, 1, 2, 0}));
}

TEST_F(ModelQueues, InstancedMembersHandOverTheirArguments) {
  Recorder& instanced = fake(kQueueInstancedModel, "queueInstancedModel");
  views(3);
  for (uint32_t v = 0; v < 3; ++v) set_view(v, 0, 0, 0, 1);
  const uint32_t o = object(1, {1}), position = vec({1, 2, 3});
  const std::array<uint32_t, 4> a = {o, position, float_bits(1.5f), float_bits(2.5f)};
  // Mask 0b101 picks views 0 and 2, hence the expected view 2 * k. The position goes through as a
  // pointer and the floats as raw bits, while 0x55AA7777 is cut to 16 bits and 0x1F3 to 8.
  run(scene::kQueueInstancedModelForViews, {a[0], a[1], a[2], a[3]},
      {float_bits(3.5f), 0x55AA7777, 0x61, 0x62, 0b101, 0, 0, 0x1F3});
  ASSERT_EQ(instanced.count(), 2u);
  const Part p = part(0, 0);
  for (uint32_t k = 0; k < 2; ++k) {
    const Seen s = instanced.calls()[k];
    EXPECT_EQ((std::array<uint32_t, 4>{s.a[0], s.a[1], s.a[2], s.a[3]}), (std::array<uint32_t, 4>{p.texture, p.mesh, p.state, 0x62}));
    EXPECT_EQ((std::array<uint32_t, 8>{s.stack[0], s.stack[1], s.stack[2], s.stack[3], s.stack[4], s.stack[5], s.stack[6],
                                       s.stack[7]}),
              (std::array<uint32_t, 8>{position, float_bits(1.5f), float_bits(2.5f), float_bits(3.5f), 0x7777, 2 * k,
                                       0x61, 0xF3}));
  }
  run(scene::kQueueInstancedModelForView, {a[0], a[1], a[2], a[3]}, {float_bits(3.5f), 0x8888, 0x71, 0x72, 1, 0x1F4});
  ASSERT_EQ(instanced.count(), 3u);
  const Seen s = instanced.last();
  EXPECT_EQ(s.a[3], 0x72u);
  EXPECT_EQ(s.stack[4], 0x8888u);
  EXPECT_EQ(s.stack[5], 1u);
  EXPECT_EQ(s.stack[6], 0x71u);
  EXPECT_EQ(s.stack[7], 0xF4u);
}

// ---- copy mode -------------------------------------------------------------------------------

TEST_F(ModelQueues, CopyModeSharesOneCopyPerPartAcrossTheViews) {
  views(3);
  for (uint32_t v = 0; v < 3; ++v) set_view(v, 0, 0, 0, 1);
  // The squared distance here is 2500, above the threshold of 0. With commands to copy, the member
  // must ignore that and use level 0, because one copy serves views at any distance.
  K(0x80072EC8, 0);  // every distance would choose level 1
  const uint32_t o = object(2, {2, 2}), m = matrix(50, 0), source = commands(3);
  run(scene::kQueueModelPartsForViews, {o, 0x80540000, m, 1}, {0, 0b111, source, 3});
  // Two parts, each with 3 commands and the closing branch: 8 units. Three views without sharing
  // would take 24.
  EXPECT_EQ(pool_used(), 2u * (3 + 1));
  const uint32_t copies[2] = {kBank, kBank + 8 * 4};
  for (uint32_t i = 0; i < 2; ++i) {
    // Commands are 8 bytes, so +16 is the third one, the last copied, and +24 the branch, whose
    // target is in its second word.
    EXPECT_EQ(mem.read_u32(copies[i] + 16), 0xFA000002u);
    EXPECT_EQ(mem.read_u32(copies[i] + 24), gfx::kGBranch);
    EXPECT_EQ(branch_of(copies[i], 3), part(0, i).mesh) << "level 0";
  }
  std::vector<Entry> expected;
  for (uint32_t v = 0; v < 3; ++v) {
    for (uint32_t i = 0; i < 2; ++i) expected.push_back({part(0, i).texture, copies[i], part(0, i).state, v, 1});
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(model_queue(), expected);

  // Lod3 with one leading part: part 0 gets a copy (flag 1), part 1 its mesh (flag 0).
  prepare_frame();
  clear_queues();
  const uint32_t used = pool_used();
  // The last argument is the number of leading parts that get a copy. Only part 0 does, so the
  // pool grows by one copy of 4 units rather than two.
  run(scene::kQueueModelForViewsLod3, {o, 0, m, 1}, {0, 0b011, source, 3, 1});
  EXPECT_EQ(pool_used() - used, 3u + 1);
  const uint32_t copy = kBank + 8 * used;
  expected.clear();
  for (uint32_t v = 0; v < 2; ++v) {
    expected.push_back({part(0, 0).texture, copy, part(0, 0).state, v, 1});
    expected.push_back({part(0, 1).texture, part(0, 1).mesh, part(0, 1).state, v, 0});
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(model_queue(), expected);

  // A full pool: the meshes themselves, still with flag 1.
  clear_queues();
  // A copy needs 4 units, which do not fit after 8190. The count must stay at 8190: a request that
  // fails takes nothing, and the part is still drawn, only without the copied commands.
  mem.write_u16(gfx::kPoolUsed, 8190);
  run(scene::kQueueModelPartsForViews, {o, 0, m, 1}, {0, 0b001, source, 3});
  EXPECT_EQ(pool_used(), 8190u);
  EXPECT_EQ(model_queue(), (std::vector<Entry>{{part(0, 0).texture, part(0, 0).mesh, part(0, 0).state, 0, 1},
                                               {part(0, 1).texture, part(0, 1).mesh, part(0, 1).state, 0, 1}}));
}

TEST_F(ModelQueues, OtherCopyMembers) {
  Recorder& instanced = fake(kQueueInstancedModel, "queueInstancedModel");
  views(2);
  for (uint32_t v = 0; v < 2; ++v) set_view(v, 0, 0, 0, 1);
  const uint32_t o = object(3, {2, 2, 2}), source = commands(2);
  run(scene::kQueueInstancedModelForViews, {o, vec({500, 0, 0}), 0, 0}, {0, 0, 0, 0, 0b11, source, 2, 0});
  EXPECT_EQ(pool_used(), 2u * 3);
  ASSERT_EQ(instanced.count(), 4u);
  // Calls come view by view with the parts in order, so k % 2 is the part. Each copy is 2 commands
  // and a branch, 24 bytes.
  for (uint32_t k = 0; k < 4; ++k) {
    EXPECT_EQ(instanced.calls()[k].a[1], kBank + 24 * (k % 2)) << "one copy per part, level 0";
    EXPECT_EQ(branch_of(kBank + 24 * (k % 2), 2), part(0, k % 2).mesh);
  }

  // The particle member copies its one part before the views, even when no view is in the mask.
  const uint32_t single = scratch(12);
  words(single, {0x80550000, 0x80550004, 0x80550008});
  run(scene::kQueueParticleModelForViews, {single, 0, matrix(0, 0), 1}, {0, 0b100, source, 2});
  EXPECT_EQ(pool_used(), 2u * 3 + 3);
  EXPECT_TRUE(model_queue().empty());
  run(scene::kQueueParticleModelForViews, {single, 0, matrix(0, 0), 1}, {0, 0b11, source, 2});
  EXPECT_EQ(pool_used(), 2u * 3 + 6);
  // The object's copies took units 0 to 5 and the call that drew nothing still spent 6 to 8, so
  // this copy starts at unit 9.
  const uint32_t copy = kBank + 8 * 9;
  EXPECT_EQ(model_queue(), (std::vector<Entry>{{0x80550000, copy, 0x80550004, 0, 1}, {0x80550000, copy, 0x80550004, 1, 1}}));
}

// ---- rotated members ---------------------------------------------------------------------------

TEST_F(ModelQueues, RotatedModelWorksOncePerLevel) {
  std::vector<uint32_t> waved;
  uint32_t next_wave = 0x80560000;
  // The fake notes each mesh it is given and returns a new address every time, so the branch at
  // the end of a copy tells which call it belongs to.
  fake(game::objects::kBuildRotatedEffectModel).does([&](uint8_t*, quorl_context* ctx) {
    waved.push_back(quorl::arg_u32(ctx, quorl::r_a0));
    EXPECT_EQ(quorl::arg_u32(ctx, quorl::r_a1), 0x80570000u);
    quorl::set_gpr_s32(ctx, quorl::r_v0, next_wave);
    next_wave += 0x100;
  });
  views(3);
  set_view(0, 0, 0, 0, 1);
  set_view(1, 100, 0, 0, 1);
  set_view(2, 0, 0, 0, 1);
  // Views 0 and 2 stand at the model and get level 0; view 1 is at squared distance 10000, above
  // 100, and gets level 1. The views are thus grouped as 0 and 2, then 1, which is why all level 0
  // meshes are expected before those of level 1, four builds instead of six.
  K(0x80072EE8, 100.0f);
  const uint32_t o = object(2, {2, 2}), source = commands(1);
  run(scene::kQueueRotatedModelForViews, {o, 0, matrix(0, 0), 1}, {0, 0b111, source, 1, 0, 0x80570000});
  EXPECT_EQ(waved, (std::vector<uint32_t>{part(0, 0).mesh, part(0, 1).mesh, part(1, 0).mesh, part(1, 1).mesh}));
  EXPECT_EQ(pool_used(), 4u * 2) << "one copy per part and level";
  const uint32_t c[4] = {kBank, kBank + 16, kBank + 32, kBank + 48};
  for (uint32_t i = 0; i < 4; ++i) EXPECT_EQ(branch_of(c[i], 1), 0x80560000u + 0x100 * i);
  std::vector<Entry> expected = {
      {part(0, 0).texture, c[0], part(0, 0).state, 0, 1}, {part(0, 1).texture, c[1], part(0, 1).state, 0, 1},
      {part(0, 0).texture, c[0], part(0, 0).state, 2, 1}, {part(0, 1).texture, c[1], part(0, 1).state, 2, 1},
      {part(1, 0).texture, c[2], part(1, 0).state, 1, 1}, {part(1, 1).texture, c[3], part(1, 1).state, 1, 1},
  };
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(model_queue(), expected);

  // A texture override is queued with state block 0; a wave the pool has no room for leaves the
  // plain mesh to be copied; the initial level masks bring in no view beyond the count.
  clear_queues();
  waved.clear();
  // The fake now returns 0 for the first part and 0x100 for the second, so only the first copy is
  // checked for branching to its plain mesh.
  next_wave = 0;
  // Bit 3 stands for a fourth view while only views 0 to 2 exist; if it were followed, extra
  // entries would appear in the queue below.
  mem.write_u8(kInitialLevelMasks + 1, 0b1000);
  const uint32_t used = pool_used();
  run(scene::kQueueRotatedModelForViews, {o, 0, matrix(0, 0), 1}, {0, 0b001, source, 1, 0x80580000, 0x80570000});
  EXPECT_EQ(waved.size(), 2u);
  EXPECT_EQ(branch_of(kBank + 8 * used, 1), part(0, 0).mesh);
  EXPECT_EQ(model_queue(), (std::vector<Entry>{{0x80580000, kBank + 8 * used, 0, 0, 1}, {0x80580000, kBank + 8 * used + 16, 0, 0, 1}}));

  // The one-level member without an effect record.
  clear_queues();
  waved.clear();
  // The second 8-byte level record of the object. This member takes a level rather than an object,
  // so distance has no say; two parts in views 1 and 2 make the four entries.
  const uint32_t level1 = mem.read_u32(o) + 8;
  run(scene::kQueueRotatedLevelForViews, {level1, 0, matrix(0, 0), 1}, {0, 0b110, source, 1, 0, 0});
  EXPECT_TRUE(waved.empty());
  EXPECT_EQ(model_queue().size(), 4u);
  for (const Entry& e : model_queue()) EXPECT_EQ(branch_of(e.list, 1), e.texture == part(1, 0).texture ? part(1, 0).mesh : part(1, 1).mesh);
}

// ---- beams and stretched models ----------------------------------------------------------------

TEST_F(ModelQueues, BeamMatrixFacesEachViewsEye) {
  struct Beam {
    uint32_t view;
    std::array<float, 16> m;
    uint32_t cache;
  };
  std::vector<Beam> beams;
  fake(kQueueModelDraw, "queueModelDraw").does([&](uint8_t* rdram, quorl_context* ctx) {
    // 0x14, 0x18 and 0x1C are the words seen elsewhere as stack[1] to stack[3]: matrix, fixed
    // matrix and view. The matrix is copied during the call, so the checks do not depend on how
    // long its memory keeps these values.
    const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
    const uint32_t m = game::rd32(rdram, sp + 0x14);
    Beam b{game::rd32(rdram, sp + 0x1C), {}, game::rd32(rdram, m + 0x40)};
    for (uint32_t e = 0; e < 16; ++e) b.m[e] = game::rdf(rdram, m + 4 * e);
    EXPECT_EQ(quorl::arg_u32(ctx, quorl::r_a3), 0u) << "no light list";
    EXPECT_EQ(game::rd32(rdram, sp + 0x18), 0u) << "no fixed matrix";
    beams.push_back(b);
  });
  // Element e holds 100 + e, a value the beam computation would not give here, so elements that
  // must keep the template's value can be recognised: 108 to 110 in row 2, and 103, 107, 111, 115
  // in column 3.
  for (uint32_t e = 0; e < 16; ++e) K(kBeamTemplate + 4 * e, 100.0f + static_cast<float>(e));
  mem.write_u32(kBeamTemplate + 0x40, 0);
  views(2);
  set_view(0, 0, 0, 0, 1);
  set_view(1, 0, 0, 0, 1);
  place_player(0);
  place_player(1);
  // Seen from the position (3, 4, 1), player 0's eye is 10 straight up and player 1's is 10 along
  // y, so the two lines of sight are at right angles.
  put(player(0) + pr::kEye, {3, 4, 11});
  put(player(1) + pr::kEye, {3, 14, 1});
  const uint32_t o = object(1, {1}), position = vec({3, 4, 1});
  auto expect_rows = [](const Beam& b, std::array<float, 3> r0, std::array<float, 3> r1, std::array<float, 3> r3) {
    for (uint32_t c = 0; c < 3; ++c) {
      EXPECT_EQ(b.m[c], r0[c]) << "row 0, " << c;
      EXPECT_EQ(b.m[4 + c], r1[c]) << "row 1, " << c;
      EXPECT_EQ(b.m[8 + c], 108.0f + static_cast<float>(c)) << "row 2 stays";
      EXPECT_EQ(b.m[12 + c], r3[c]) << "row 3, " << c;
    }
    for (uint32_t r = 0; r < 4; ++r) EXPECT_EQ(b.m[4 * r + 3], 103.0f + 4 * static_cast<float>(r)) << "column 3 stays";
  };

  // In matrix order (x, height, y) the direction is (1, 0, 0) and the eye lies towards (0, 1, 0).
  // Row 1 is the direction times 5; row 0 is their cross product (0, 0, 1) times 2, at right
  // angles to both; row 3 is the position.
  run(scene::kQueueTrailForView, {0, o, 0, position}, {vec({1, 0, 0}), 1, float_bits(2), float_bits(5), 0, 0, 0});
  ASSERT_EQ(beams.size(), 1u);
  expect_rows(beams[0], {0, 0, 2}, {5, 0, 0}, {3, 1, 4});

  // Along the line of sight of view 0 only: view 1 still gets its beam.
  beams.clear();
  // The direction now points up, straight at view 0's eye, so the cross product is zero and there
  // is no side to give the beam. The member must skip that view and go on: for view 1 the product
  // is (1, 0, 0), scaled to (2, 0, 0).
  run(scene::kQueueTrailForViews, {o, 0, position, vec({0, 0, 1})}, {1, float_bits(2), float_bits(5), 0, 0, 0, 0b11});
  ASSERT_EQ(beams.size(), 1u);
  EXPECT_EQ(beams[0].view, 1u);
  expect_rows(beams[0], {2, 0, 0}, {0, 5, 0}, {3, 1, 4});
  EXPECT_EQ(beams[0].cache, 0u);
}

TEST_F(ModelQueues, EachViewGetsItsOwnBeamMatrix) {
  for (uint32_t e = 0; e < 16; e += 5) K(kBeamTemplate + 4 * e, 1.0f);
  views(2);
  set_view(0, 0, 0, 0, 1);
  set_view(1, 0, 0, 0, 1);
  place_player(0);
  place_player(1);
  put(player(0) + pr::kEye, {3, 4, 11});
  put(player(1) + pr::kEye, {3, 14, 1});
  const uint32_t source = commands(1);
  run(scene::kQueueTrailForViews, {object(1, {2}), 0, vec({3, 4, 1}), vec({1, 0, 0})},
      {1, float_bits(2), float_bits(5), 0, source, 1, 0b11});
  // With the real queue, instances 0 and 1 are the parts in view 0 and 2 and 3 those in view 1.
  // The display list copies hold nothing that depends on the view and are shared; the matrix does
  // depend on it, and one reused for both views would draw both beams alike.
  const auto matrices = queued_matrices();
  ASSERT_EQ(matrices.size(), 4u);
  EXPECT_EQ(matrices[0], matrices[1]) << "one view's parts share its matrix";
  EXPECT_NE(matrices[0], matrices[2]) << "a fixed matrix per view";
  EXPECT_EQ(matrices[2], matrices[3]);
  EXPECT_EQ(pool_used(), 2u * 2) << "the copies made once";
}

TEST_F(ModelQueues, StretchedModelCopiesAtTheFirstViewDrawn) {
  struct Build {
    std::array<uint32_t, 4> a;
    std::array<uint32_t, 3> stack;
    uint32_t cache;
  };
  std::vector<Build> builds;
  Recorder& build = fake(kBuildStretchedModelMatrix, "buildStretchedModelMatrix").does([&](uint8_t* rdram, quorl_context* ctx) {
    const uint32_t sp = quorl::arg_u32(ctx, quorl::r_sp);
    const uint32_t m = game::rd32(rdram, sp + 0x18);
    builds.push_back({{quorl::arg_u32(ctx, quorl::r_a0), quorl::arg_u32(ctx, quorl::r_a1), quorl::arg_u32(ctx, quorl::r_a2),
                       quorl::arg_u32(ctx, quorl::r_a3)},
                      {game::rd32(rdram, sp + 0x10), game::rd32(rdram, sp + 0x14), m},
                      game::rd32(rdram, m + 0x40)});
    // Marks the matrix as already converted. If the member did not clear the word before the next
    // view, the next build would see 0xDEAD0000 instead of 0, and a queue could reuse the previous
    // view's conversion.
    game::wr32(rdram, m + 0x40, 0xDEAD0000);  // what a queue caches in the matrix
  });
  K(kStretchConstant, 0.75f);
  views(3);
  const uint32_t o = object(1, {2}), a = vec({1, 2, 3}), b = vec({4, 5, 6}), source = commands(2);

  // A zero result means there is nothing to draw in that view. With all three views refused, no
  // copy may be made, which is why the member has to wait for the first successful build before it
  // takes pool units.
  build.returns(0);
  run(scene::kQueueStretchedModelForViews, {o, a, b, float_bits(1.5f)}, {0x12345, 2, 7, source, 2, 0b111});
  EXPECT_EQ(builds.size(), 3u);
  EXPECT_EQ(pool_used(), 0u) << "no view built: the pool is unchanged";
  EXPECT_TRUE(model_queue().empty());
  for (uint32_t k = 0; k < 3; ++k) {
    // The eye is handed over as the address of the player's field, not as a copy, and 0x12345
    // arrives cut to 16 bits.
    EXPECT_EQ(builds[k].a, (std::array<uint32_t, 4>{player(k) + pr::kEye, a, b, 0x2345}));
    EXPECT_EQ(builds[k].stack[0], float_bits(1.5f));
    EXPECT_EQ(builds[k].stack[1], float_bits(0.75f));
    EXPECT_EQ(builds[k].cache, 0u) << "the matrix is converted anew for every view";
  }

  builds.clear();
  // Calls answer 0, then 1: view 0 is refused and view 1 is the first one drawn. Copying at view 0
  // or once per view attempted would spoil the count of 6 units, or leave copies for a view that
  // draws nothing.
  fake(kBuildStretchedModelMatrix, "buildStretchedModelMatrix").returns({0, 1, 1});
  Recorder& model_draw = fake(kQueueModelDraw, "queueModelDraw");
  run(scene::kQueueStretchedModelForViews, {o, a, b, float_bits(1.5f)}, {0x12345, 2, 7, source, 2, 0b011});
  EXPECT_EQ(pool_used(), 2u * 3) << "the copies made once, at view 1";
  const auto queued = model_draw.calls();
  ASSERT_EQ(queued.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(queued[i].a[1], kBank + 24 * i);
    EXPECT_EQ(branch_of(kBank + 24 * i, 2), part(0, i).mesh);
    EXPECT_EQ(queued[i].a[3], 0u) << "no light list";
    EXPECT_EQ(queued[i].stack[0], 7u);
    EXPECT_EQ(queued[i].stack[3], 1u) << "view 1";
    EXPECT_EQ(queued[i].stack[4], 2u);
    EXPECT_EQ(queued[i].stack[5], 1u);
  }
}

// ---- through the draw pass -------------------------------------------------------------------

TEST_F(ModelQueues, DrawGameFrameFlushesEachMeshOncePerView) {
  // Nothing in the queue path is faked here. Two cameras 50 apart both look along y, and the model
  // at ground (0, 5) is queued for both by mask, whether or not it is in front of the second one.
  views(2);
  camera(0, {0, 0, 0}, {0, 10, 0});
  camera(1, {50, 0, 0}, {50, 10, 0});
  for (uint32_t k = 0; k < 2; ++k) flushable_view(k);
  const uint32_t o = object(1, {2}), m = matrix(0, 5);
  // The object has to be queued from inside a draw handler, because drawGameFrame starts the pass
  // by emptying the queues; anything queued before the call would be lost.
  handler(20, gametest::HandlerSlot::kDraw).does([&](uint8_t* rdram, quorl_context* ctx) {
    game::Frame frame(rdram, ctx, 0x28);
    game::call(rdram, ctx, scene::kQueueModelForViews, {o, 0, m, 0}, {0, 0, 0b11});
  });
  // The process number must match the handler's, 20, or the handler above is never run and nothing
  // is queued.
  place_process(20);
  run(0x8009B0F0);  // drawGameFrame

  // Each mesh under the view whose display list was called last.
  EXPECT_EQ(world_calls({part(0, 0).mesh, part(0, 1).mesh}), (std::vector<std::pair<uint32_t, uint32_t>>{
                      {0, part(0, 0).mesh}, {0, part(0, 1).mesh}, {1, part(0, 0).mesh}, {1, part(0, 1).mesh}}));
}

}  // namespace model_queues_test
}  // namespace
