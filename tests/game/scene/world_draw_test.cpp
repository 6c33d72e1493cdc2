// The world draw pass over hand-built zone item slots and SceneObjects, with the eye at the origin
// looking along +y, the real occlusion buffers (watched by wrappers that call the real functions)
// and a recording queueModelDraw: what is entered, tested and drawn by the slot flags and the
// height layer, the model choice by distance, the queueing of each kind, the view bits of kind-2
// slots, a collect of more slots than drawWorld takes, and two views through the real
// drawGameFrame and the landed model queue.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "game/graphics/graphics.h"
#include "game/hooks.h"
#include "game/scene/world_draw.h"
#include "tests/game/scene/view_world.h"

namespace {
namespace world_draw_test {

using namespace viewtest;
namespace zs = scene::zone_item_slot;
namespace wd = scene::world_draw;
namespace gfx = game::gfx;
using gametest::Recorder;
using gametest::Seen;

constexpr uint32_t kQueueModelDraw = 0x8007B1F0;
constexpr uint32_t kLightList = 0x80610000;
constexpr float kFar = 100000.0f;

// A box on the ground plane: x1, y1, x2, y2.
struct Box {
  int16_t x1, y1, x2, y2;
};
constexpr Box kNear{-50, 100, 50, 120};   // straight ahead
constexpr Box kBehind{-20, 300, 20, 320};  // hidden by kNear
constexpr Box kAside{150, 200, 170, 220};  // in the wedge, beside the columns of kNear

struct SlotSpec {
  Box box = kNear;
  uint8_t kind = 0;
  uint8_t flags = 3;      // bit 7 occludes, bits 0..6 the height class
  uint8_t views = 0x1F;   // the view bits (4 + v) and the value bits
  uint32_t object = 0;
  int16_t x = 0, y = 100; // the translation's whole units (matrix halfwords +24 and +28)
  uint16_t height = 0;
};

// One queueModelDraw: the part (by its texture word), the render list and the value.
struct Queued {
  uint32_t texture, list, value;
  bool operator==(const Queued&) const = default;
};
std::ostream& operator<<(std::ostream& os, const Queued& q) {
  return os << "(" << std::hex << q.texture << ", list " << q.list << ", value " << q.value << ")";
}

// A real occlusion function behind a recorder; its results are kept.
Recorder& watch(const game::Service& s, quorl_func* real, std::vector<uint32_t>* results = nullptr) {
  return gametest::GameWorld::fake(s).does([real, results](uint8_t* rdram, quorl_context* ctx) {
    real(rdram, ctx);
    if (results != nullptr) results->push_back(game::v0(ctx));
  });
}

class WorldDraw : public ViewWorld {
 protected:
  void SetUp() override {
    ViewWorld::SetUp();
    occlusion_depths(kFar);
    plain_columns();
    straight_view();
    mem.write_u32(kDrawDistance, 10000);
    place_level();
    lights = &fake(scene::kApplySceneLights).returns(kLightList);
    queue = &fake(kQueueModelDraw, "queueModelDraw");
    insert = &watch(scene::kOcclusionInsertNearBox, scene::occlusionInsertNearBox);
    collect = &watch(scene::kOcclusionCollectValues, scene::occlusionCollectValues, &collected);
    test = &watch(scene::kOcclusionTestNearBox, scene::occlusionTestNearBox);
    run(scene::kResetOcclusionBuffers);
  }

  // A SceneObject with one model per entry, model m with that many parts; part k of model m has
  // the texture block tex(m, k, base), its mesh and state blocks beside it.
  static uint32_t tex(uint32_t m, uint32_t k, uint32_t base = 0) { return 0x80510000 + base + 0x100 * m + 0x10 * k; }
  static uint32_t mesh(uint32_t m, uint32_t k, uint32_t base = 0) { return tex(m, k, base) + 0x20000; }
  uint32_t object(std::vector<uint32_t> parts_per_model, uint32_t base = 0) {
    const uint32_t o = scratch(16), models = scratch(8 * static_cast<uint32_t>(parts_per_model.size()));
    mem.write_u32(o, models);
    mem.write_u8(o + 12, static_cast<uint8_t>(parts_per_model.size()));
    for (uint32_t m = 0; m < parts_per_model.size(); ++m) {
      const uint32_t parts = scratch(12 * std::max(1u, parts_per_model[m]));
      mem.write_u32(models + 8 * m, parts);
      mem.write_u8(models + 8 * m + 4, static_cast<uint8_t>(parts_per_model[m]));
      for (uint32_t k = 0; k < parts_per_model[m]; ++k) {
        mem.write_u32(parts + 12 * k, tex(m, k, base));
        mem.write_u32(parts + 12 * k + 4, tex(m, k, base) + 0x10000);
        mem.write_u32(parts + 12 * k + 8, mesh(m, k, base));
      }
    }
    return o;
  }

  // The slots of zone 0.
  uint32_t slots(const std::vector<SlotSpec>& specs, uint32_t zone = 0) {
    const uint32_t z = mem.read_u32(scene::level_environment::kWord) + scene::level_environment::kZones + 32 * zone;
    const uint32_t array = scratch(zs::kBytes * std::max<uint32_t>(1, static_cast<uint32_t>(specs.size())));
    mem.write_u32(z + scene::level_zone::kSlotCount, static_cast<uint32_t>(specs.size()));
    mem.write_u32(z + scene::level_zone::kSlots, array);
    for (uint32_t i = 0; i < specs.size(); ++i) {
      const SlotSpec& s = specs[i];
      const uint32_t a = array + zs::kBytes * i;
      mem.write_u16(a + 24, static_cast<uint16_t>(s.x));
      mem.write_u16(a + 26, s.height);
      mem.write_u16(a + 28, static_cast<uint16_t>(s.y));
      const int16_t box[4] = {s.box.x1, s.box.y1, s.box.x2, s.box.y2};
      for (uint32_t k = 0; k < 4; ++k) mem.write_u16(a + zs::kBox + 2 * k, static_cast<uint16_t>(box[k]));
      mem.write_u32(a + zs::kPart, s.object);
      mem.write_u8(a + zs::kDrawMode, s.kind);
      mem.write_u8(a + zs::kViews, s.views);
      mem.write_u8(a + zs::kClass, s.flags);
    }
    return array;
  }
  uint32_t slot(uint32_t array, uint32_t i) const { return array + zs::kBytes * i; }

  void draw(uint32_t zone = 0, uint32_t v = 0) { run(scene::kDrawWorld, {zone, v}); }

  std::vector<Queued> queued() const {
    std::vector<Queued> out;
    for (const Seen& c : queue->calls()) out.push_back({c.a[0], c.stack[4], c.stack[0]});
    return out;
  }
  // The value (slot index) of each insert and the class of each test, in order.
  static std::vector<uint32_t> stack_words(const Recorder& r, int k) {
    std::vector<uint32_t> out;
    for (const Seen& c : r.calls()) out.push_back(c.stack[k]);
    return out;
  }
  // The slots (by index in the array) that parts were queued for, in order, once per slot.
  std::vector<uint32_t> drawn(uint32_t array) const {
    std::vector<uint32_t> out;
    for (const Seen& c : queue->calls()) {
      const uint32_t i = (c.stack[2] - array) / zs::kBytes;
      if (out.empty() || out.back() != i) out.push_back(i);
    }
    return out;
  }

  Recorder* lights = nullptr;
  Recorder* queue = nullptr;
  Recorder* insert = nullptr;
  Recorder* collect = nullptr;
  Recorder* test = nullptr;
  std::vector<uint32_t> collected;  // what each collect returned
};

TEST_F(WorldDraw, EmptyZoneQueuesAndInsertsNothing) {
  slots({});
  draw();
  EXPECT_EQ(insert->count(), 0u);
  EXPECT_EQ(test->count(), 0u);
  EXPECT_EQ(collected, std::vector<uint32_t>{0});
  EXPECT_EQ(queue->count(), 0u);
  EXPECT_EQ(lights->count(), 0u);
}

TEST_F(WorldDraw, OccludersByClassAndHeightLayer) {
  const uint32_t o = object({1});
  // 0: occluder of class 1; 1: occluder of class 0; 2: occluder of class 3; 3: a plain slot of
  // class 2 beside them.
  const std::vector<SlotSpec> specs = {{.box = kNear, .flags = 0x81, .object = o},
                                       {.box = {-50, 130, 50, 140}, .flags = 0x80, .object = o},
                                       {.box = {-50, 150, 50, 160}, .flags = 0x83, .object = o},
                                       {.box = kAside, .flags = 0x02, .object = o}};
  struct Case {
    uint8_t high;
    std::vector<uint32_t> inserted_rows;  // the rows of each insert, in slot order
    std::vector<uint32_t> tested_classes;
    std::vector<uint32_t> drawn;
  };
  const Case cases[] = {
      // High: class 1 is tested like a plain slot, class 0 neither entered nor tested.
      {1, {3}, {1, 2}, {2, 0, 3}},
      // Low: class 0 is entered with 0 rows and so never collected or drawn.
      {0, {1, 0, 3}, {2}, {0, 2, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "height layer " << int{c.high});
    const uint32_t array = slots(specs);
    run(scene::kResetOcclusionBuffers);
    mem.write_u8(view(0) + vr::kHeightLayer, c.high);
    gametest::calls().clear();
    draw();
    EXPECT_EQ(stack_words(*insert, 0), c.inserted_rows);
    EXPECT_EQ(stack_words(*test, 0), c.tested_classes);
    EXPECT_EQ(drawn(array), c.drawn);
  }
}

TEST_F(WorldDraw, DrawDistanceIsReadAfterTheVisibilityHook) {
  slots({{.flags = 0x83, .object = object({1})}, {.box = kAside, .flags = 0x03, .object = object({1})}});
  Recorder& hook = fake_hook(game::extended_visibility_range_hook, "extended_visibility_range_hook")
                       .does([](uint8_t* rdram, quorl_context*) { game::wr32(rdram, kDrawDistance, 50000); });
  draw();
  EXPECT_EQ(hook.count(), 1u);
  EXPECT_EQ(gametest::names().front(), "extended_visibility_range_hook");
  // The limits: the distance and its square as a 32-bit product (50000² wraps).
  const uint32_t square = 50000u * 50000u;
  ASSERT_EQ(insert->count(), 1u);
  const Seen in = insert->last();
  EXPECT_EQ(std::vector<uint32_t>(in.stack + 3, in.stack + 5), (std::vector<uint32_t>{50000, square}));
  ASSERT_EQ(test->count(), 1u);
  const Seen t = test->last();
  EXPECT_EQ(std::vector<uint32_t>(t.stack + 2, t.stack + 4), (std::vector<uint32_t>{50000, square}));
}

TEST_F(WorldDraw, ModelChoiceByDistance) {
  // The slot lies at (0, 100) by its own divisor: squared distance 10000 from the eye.
  struct Case {
    std::vector<uint32_t> models;
    float two, far, near;
    uint32_t expected;
    bool nan = false;
  };
  const Case cases[] = {
      {{1, 1}, 10000, 0, 0, 0},          {{1, 1}, 9999, 0, 0, 1},
      {{1, 1, 1}, 0, 20000, 10000, 0},   {{1, 1, 1}, 0, 20000, 9999, 1},
      {{1, 1, 1}, 0, 9999, 20000, 2},    {{1}, -1, -1, -1, 0},
      {{1, 1, 1, 1}, -1, -1, -1, 0},     {{1, 1}, -1, -1, -1, 0, true},
  };
  struct Path {
    const char* what;
    const wd::Detail* own;
    uint8_t flags, kind;
    float divisor;
    uint32_t list;
  };
  const Path paths[] = {{"collected", &wd::kCollected, 0x83, 0, 65536, 0},
                        {"tested, kind 0", &wd::kTestedKind0, 0x03, 0, 32768, 0},
                        {"tested, kind 1", &wd::kTestedKind1, 0x03, 1, 32768, 4}};
  for (const Path& p : paths) {
    for (const Case& c : cases) {
      SCOPED_TRACE(testing::Message() << p.what << ", " << c.models.size() << " models, thresholds " << c.two << " "
                                      << c.far << " " << c.near << (c.nan ? ", NaN distance" : ""));
      // Every other set answers differently from the expected model.
      for (const wd::Detail* d : {&wd::kCollected, &wd::kTestedKind0, &wd::kTestedKind1}) {
        for (uint32_t a : {d->two, d->three_far, d->three_near}) K(a, c.expected == 0 ? -1.0f : 1e9f);
      }
      K(wd::kCollected.divisor, 65536);
      K(wd::kTestedKind0.divisor, 32768);
      K(p.own->divisor, c.nan ? 0.0f : p.divisor);
      K(p.own->two, c.two);
      K(p.own->three_far, c.far);
      K(p.own->three_near, c.near);
      const int16_t y = c.nan ? 0 : static_cast<int16_t>(100 * p.divisor / 65536);
      slots({{.kind = p.kind, .flags = p.flags, .views = 0x13, .object = object(c.models), .y = y}});
      run(scene::kResetOcclusionBuffers);
      gametest::calls().clear();
      draw();
      EXPECT_EQ(queued(), (std::vector<Queued>{{tex(c.expected, 0), p.list, 3}}));
    }
  }
}

TEST_F(WorldDraw, TestedSlotsQueueByKind) {
  place_level({gametest::Zone{}, gametest::Zone{}});
  const uint32_t two = object({2}), one = object({1});
  struct Case {
    uint8_t kind;
    uint32_t object;
    std::vector<Queued> expected;
  };
  const Case cases[] = {
      {0, two, {{tex(0, 0), 0, 0xA}, {tex(0, 1), 0, 0xA}}},
      {1, two, {{tex(0, 0), 4, 0xA}, {tex(0, 1), 4, 0xA}}},
      {3, two, {{tex(0, 0), 0, 0}, {tex(0, 0), 2, 0}}},
      {4, two, {{tex(0, 0), 4, 0}, {tex(0, 1), 5, 0}}},
      {4, one, {{tex(0, 0), 4, 0}}},  // the second part missing
      {5, two, {}},
      {0, 0, {}},
      {1, 0, {}},
      {3, 0, {}},
      {4, 0, {}},
  };
  std::vector<float> positions;
  lights->does([&](uint8_t*, quorl_context* ctx) {
    const uint32_t at = static_cast<uint32_t>(ctx->gpr[quorl::r_a1]);
    positions = {mem.read_f32(at), mem.read_f32(at + 4), mem.read_f32(at + 8)};
  });
  K(wd::kTestedKind0.divisor, 65536);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "kind " << int{c.kind} << (c.object == 0 ? " without an object" : ""));
    const uint32_t array =
        slots({{.kind = c.kind, .flags = 0x03, .views = 0x1A, .object = c.object, .x = -7, .height = 40000}}, 1);
    run(scene::kResetOcclusionBuffers);
    gametest::calls().clear();
    draw(1, 0);
    EXPECT_EQ(queued(), c.expected);
    ASSERT_EQ(lights->count(), 1u) << "every visible slot gets its light list";
    EXPECT_EQ(lights->last().a[0], 1u);
    EXPECT_EQ(positions, (std::vector<float>{-7, 100, 40000}));
    for (const Seen& q : queue->calls()) {
      EXPECT_EQ(q.a[3], kLightList);
      EXPECT_EQ(q.a[1], mesh(0, (q.a[0] - tex(0, 0)) / 0x10));
      EXPECT_EQ(q.a[2], q.a[0] + 0x10000) << "the state block";
      EXPECT_EQ(std::vector<uint32_t>({q.stack[1], q.stack[2], q.stack[3], q.stack[5]}),
                (std::vector<uint32_t>{0, slot(array, 0), 0, 0}));
    }
  }
}

TEST_F(WorldDraw, KindTwoSlotsGetTheirViewBits) {
  const uint32_t o = object({1});
  const uint32_t array = slots({
      {.box = kNear, .kind = 2, .flags = 0x03, .views = 0x10},
      {.box = kBehind, .kind = 2, .flags = 0x03, .views = 0x10},
      {.box = kAside, .kind = 2, .flags = 0x03, .views = 0x00},
      {.box = {-60, 200, 60, 210}, .kind = 0, .flags = 0x83, .views = 0x10, .object = o},
      {.box = kAside, .kind = 2, .flags = 0x83, .views = 0x30},
  });
  std::vector<uint32_t> bits_when_tested;
  fake(scene::kOcclusionTestNearBox).does([&](uint8_t* rdram, quorl_context* ctx) {
    for (uint32_t i : {0u, 1u}) {
      if (static_cast<uint16_t>(ctx->gpr[quorl::r_a1]) == mem.read_u16(slot(array, i) + zs::kBox + 2)) {
        bits_when_tested.push_back(mem.read_u8(slot(array, i) + zs::kViews));
      }
    }
    scene::occlusionTestNearBox(rdram, ctx);
  });
  draw();
  EXPECT_EQ(bits_when_tested, (std::vector<uint32_t>{0, 0})) << "cleared before the test";
  std::vector<uint32_t> views_after;
  for (uint32_t i = 0; i < 5; ++i) views_after.push_back(mem.read_u8(slot(array, i) + zs::kViews));
  EXPECT_EQ(views_after, (std::vector<uint32_t>{0x10, 0x00, 0x00, 0x10, 0x30}));
  EXPECT_EQ(drawn(array), std::vector<uint32_t>{3});
}

TEST_F(WorldDraw, MoreCollectedSlotsThanTheArrayHoldsAreDropped) {
  const uint32_t o = object({1});
  std::vector<SlotSpec> specs(300, SlotSpec{.flags = 0, .views = 0, .object = o});
  const uint32_t array = slots(specs);
  fake(scene::kOcclusionCollectValues).does([](uint8_t* rdram, quorl_context* ctx) {
    const uint32_t at = static_cast<uint32_t>(ctx->gpr[quorl::r_a0]);
    for (uint32_t i = 0; i < 300; ++i) game::wr32(rdram, at + 4 * i, i);
    game::set_v0(ctx, 300);
  });
  // The caller's frame above the stack top stays as it was.
  for (uint32_t a = gametest::kStackTop; a < gametest::kStackTop + 0x40; a += 4) mem.write_u32(a, 0xA5A5A5A5);
  mem.write_u32(0x8021945C, 500);  // frameCounter
  testing::internal::CaptureStderr();
  draw();
  std::vector<uint32_t> expected(256);
  for (uint32_t i = 0; i < 256; ++i) expected[i] = i;
  EXPECT_EQ(drawn(array), expected);
  draw();
  mem.write_u32(0x8021945C, 501);
  draw();
  const std::string log = testing::internal::GetCapturedStderr();
  for (uint32_t a = gametest::kStackTop; a < gametest::kStackTop + 0x40; a += 4) EXPECT_EQ(mem.read_u32(a), 0xA5A5A5A5u);
  size_t lines = 0;
  for (size_t at = log.find("World draw"); at != std::string::npos; at = log.find("World draw", at + 1)) ++lines;
  EXPECT_EQ(lines, 2u) << "one line per frame: " << log;
}

TEST_F(WorldDraw, DrawGameFrameQueuesEachViewsVisibleSlotsBeforeTheProcesses) {
  reload();
  fake_unbuilt();
  views(2);
  camera(0, {0, 0, 0}, {0, 10, 0});
  camera(1, {0, 400, 0}, {0, 390, 0});
  for (uint32_t k = 0; k < 2; ++k) flushable_view(k);
  fake(scene::kApplySceneLights).returns(kLightList);
  fake(scene::kEmitZoneLightLists);
  K(0x80072640, 1.0f);
  prepare_frame();
  // The occluder between the eyes hides A from view 0 and B from view 1.
  slots({{.box = {-100, 180, 100, 220}, .flags = 0x83, .views = 0x30, .object = object({1}, 0x1000)},
         {.box = {-20, 300, 20, 320}, .views = 0x30, .object = object({1}, 0x2000)},
         {.box = {-20, 60, 20, 80}, .views = 0x30, .object = object({1}, 0x3000)}});
  std::vector<uint32_t> queued_before_processes;
  handler(20, gametest::HandlerSlot::kDraw).does([&](uint8_t*, quorl_context*) {
    queued_before_processes.push_back(mem.read_u32(gfx::kModelCount));
  });
  place_process(20);
  run(0x8009B0F0);  // drawGameFrame

  EXPECT_EQ(queued_before_processes, std::vector<uint32_t>{4});
  const uint32_t o = mesh(0, 0, 0x1000), a = mesh(0, 0, 0x2000), b = mesh(0, 0, 0x3000);
  EXPECT_EQ(world_calls({o, a, b}), (std::vector<std::pair<uint32_t, uint32_t>>{{0, o}, {0, b}, {1, o}, {1, a}}));
}

}  // namespace world_draw_test
}  // namespace
