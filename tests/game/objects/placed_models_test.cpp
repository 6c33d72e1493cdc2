// Flickering objects (kind 30) and placed models (kind 31) on the real process pool and generator,
// with recorders at the view masks, the model queue, the matrix routines and the grid: the random
// pick only in seen frames, the contact table, the placed model's draw order and end flag; and
// through the real callers, a level loaded by loadWorldPackage and the update and draw passes.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/objects/placed_models.h"
#include "tests/game/objects/breakables_world.h"
#include "tests/game/weapons/item_world.h"

namespace {
namespace placed_models_test {

using namespace breakabletest;
namespace ob = game::objects;
namespace fo = game::objects::flickering;
namespace pm = game::objects::placed_model;

// Three different coordinates, so that swapping height and y on the way to the matrix shows up.
constexpr float kX = 100.0f, kY = 200.0f, kHeight = 5.0f;
constexpr uint8_t kZone = 2;
constexpr uint16_t kAngle = 0x1234, kTilt = 0x0800;
constexpr uint32_t kEven = 0x80500000, kOdd = 0x80510000, kModel = 0x80520000, kLights = 0x80456000;
constexpr uint32_t kEntry = 7;
// Entry points of the real passes. A new record waits in a pending list, and kLinkPending has to
// run before the update or draw pass can reach it.
constexpr uint32_t kRunProcessUpdates = 0x800A1D24, kDrawProcesses = 0x800A1FDC, kLinkPending = 0x800A1B44;

// Builds records of both kinds straight in the pool, without a spawn. The view masks answer 0 by
// default, so nothing is seen until a test gives a mask, and each recorder stands at the point
// where the draw code leaves the objects.
class Models : public BreakablesWorld {
 protected:
  void SetUp() override {
    BreakablesWorld::SetUp();
    queue = &fake(game::scene::kQueueModelForViews);
    lights = &fake(game::scene::kApplySceneLights).returns(kLights);
    seen = &fake(game::scene::kEntryViewMask).returns(0);
    visible = &fake(game::scene::kVisibleViewMask).returns(0);
    // Drops whatever the base setup recorded, so that call lists start empty.
    calls().clear();
  }
  // Makes a flickering object with two models and a box index. The logs are cleared last, so calls
  // and random draws made while creating the record do not count in a test.
  uint32_t flicker(uint32_t index = kEntry) {
    const uint32_t r = place_process(30);
    K(r + fo::kPosition, kX);
    K(r + fo::kPosition + 4, kY);
    K(r + fo::kPosition + 8, kHeight);
    mem.write_u16(r + fo::kHeading, kAngle);
    mem.write_u8(r + fo::kZone, kZone);
    words(r + fo::kEven, {kEven, kOdd});
    // Only 16 bits are kept, and 0xFFFF stands for an object without a box.
    mem.write_u16(r + fo::kEntry, static_cast<uint16_t>(index));
    calls().clear();
    draws.clear();
    return r;
  }
  // Makes a placed model. Heading and tilt are written as neighbouring halfwords and zone and end
  // flag as neighbouring bytes, so this helper depends on that field order.
  uint32_t placed(uint32_t model = kModel, uint8_t end = 0) {
    const uint32_t r = place_process(31);
    mem.write_u32(r + pm::kModel, model);
    K(r + pm::kPosition, kX);
    K(r + pm::kPosition + 4, kY);
    K(r + pm::kPosition + 8, kHeight);
    halves(r + pm::kHeading, {kAngle, kTilt});
    bytes(r + pm::kZone, {kZone, end});
    calls().clear();
    return r;
  }
  // A record's first word is 0 once it is back in the pool. Ask before another process is placed,
  // since a reused record reads as live again.
  bool freed(uint32_t r) const { return mem.read_u32(r) == 0; }
  Recorder* queue = nullptr;
  Recorder* lights = nullptr;
  Recorder* seen = nullptr;
  Recorder* visible = nullptr;
};

TEST_F(Models, FlickeringObjectDrawsOneRandomPickPerSeenFrameAndNoneUnseen) {
  const uint32_t r = flicker();
  run(kLinkPending);
  struct Case {
    // draws is the expected number of random draws as well as of queued models, since an unseen
    // object must do neither.
    uint32_t mask, random;
    size_t draws;
    uint32_t model;
  };
  // An odd number picks the second model and an even one the first: 0x10001 gives kOdd, 0x10002
  // gives kEven. Mask 0x300 has bits only above the low byte and so counts as unseen.
  const Case cases[] = {{0, 0x10001, 0, 0}, {0x300, 0x10001, 0, 0}, {0x0D, 0x10001, 1, kOdd}, {0x0D, 0x10002, 1, kEven},
                        {0x01, 0x10003, 1, kOdd}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "mask " << c.mask << " random " << c.random);
    seen->returns(c.mask);
    // Sets the generator so that its next number is the one in the case.
    set_random_state(effecttest::state_giving(c.random));
    calls().clear();
    draws.clear();
    run(kDrawProcesses);
    ASSERT_EQ(seen->count(), 1u);
    // The view test gets the box index and the zone, not the object's position.
    EXPECT_EQ(seen->last().a[0], kEntry);
    EXPECT_EQ(seen->last().a[1], kZone);
    // Zero draws in an unseen frame means that hidden objects do not advance the shared generator.
    EXPECT_EQ(draws.size(), c.draws);
    ASSERT_EQ(queue->count(), c.draws);
    if (c.draws == 0) continue;
    const Seen& q = queue->last();
    EXPECT_EQ((std::vector<uint32_t>{q.a[0], q.a[1], q.a[3], q.stack[0], q.stack[1], q.stack[2]}),
              (std::vector<uint32_t>{c.model, 0, 0, 1, 0, c.mask & 0xFF}));
    // The console's x, up and z carry the object's x, height and y.
    EXPECT_EQ(mem.read_f32(q.a[2] + 48), kX);
    EXPECT_EQ(mem.read_f32(q.a[2] + 52), kHeight);
    EXPECT_EQ(mem.read_f32(q.a[2] + 56), kY);
  }
  EXPECT_FALSE(freed(r));
}

TEST_F(Models, FlickeringObjectWithoutABoxIsSeenByNoViewAndDrawsNoNumber) {
  const uint32_t r = flicker(0xFFFF);
  run(kLinkPending);
  // The recorder would report three views, so only the missing box can keep the object from being
  // drawn.
  seen->returns(0x0D);
  set_random_state(effecttest::state_giving(0x10001));
  const uint32_t before = random_state();
  calls().clear();
  draws.clear();
  run(kDrawProcesses);
  EXPECT_EQ(seen->count(), 0u);
  EXPECT_EQ(queue->count(), 0u);
  EXPECT_TRUE(draws.empty());
  // The state is compared as well as the draw log, so a draw that escaped the log would still be
  // noticed.
  EXPECT_EQ(random_state(), before);
  EXPECT_FALSE(freed(r));
}

TEST_F(Models, OnlyAContactOfKind12Or21MakesTheFlickeringObjectVanish) {
  struct Case {
    uint32_t code, kind, index;
    bool vanishes;
  };
  // The first three cases vanish. The later ones change one thing at a time: another sender kind
  // with code 0, then a matching kind with codes 3, 4 and 5. Both the code and the kind must fit.
  const Case cases[] = {{0, 12, kEntry, true},  {0, 21, kEntry, true},  {0, 21, 0xFFFF, true}, {0, 4, kEntry, false},
                        {0, 37, kEntry, false}, {0, 50, kEntry, false}, {3, 12, kEntry, false}, {4, 21, kEntry, false},
                        {5, 12, kEntry, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "code " << c.code << " kind " << c.kind << " entry " << c.index);
    released.clear();
    const uint32_t r = flicker(c.index);
    const uint32_t at = answer();
    message(r, sender(c.kind), c.code, from_point(0.0f, 0.0f), at);
    EXPECT_EQ(freed(r), c.vanishes);
    // The grid entry is released only if the object vanishes and has one. With index 0xFFFF the
    // object still goes, but nothing is released.
    EXPECT_EQ(released, c.vanishes && c.index != 0xFFFF ? std::vector<uint32_t>{c.index} : std::vector<uint32_t>{});
    // The reply word keeps its fill pattern, so the handler answers no sender, not even one that
    // makes the object vanish.
    EXPECT_EQ(mem.read_u32(at), kPattern);
    // Survivors are freed by hand so that no record is carried into the next case.
    if (!c.vanishes) run(0x800A1BE0, {r});
  }
  // The separate contact part skips the code test.
  const uint32_t r = flicker();
  // Called directly, this part takes just the record and the sender; the kind still decides.
  run(0x800F7E14, {r, sender(12)});
  EXPECT_TRUE(freed(r));
  const uint32_t kept = flicker();
  run(0x800F7E14, {kept, sender(4)});
  EXPECT_FALSE(freed(kept));
}

TEST_F(Models, PlacedModelIsSeenWithinRadius200AndTurnedByTiltThenHeading) {
  // With recorders in place of the matrix routines no matrix is computed here, so the test follows
  // the addresses passed between them and not the contents.
  Recorder& translate = fake(0x8009EF30, "setMatrixTranslation");
  Recorder& turn_x = fake(0x8009FB68, "rotateMatrixX");
  Recorder& turn_y = fake(0x8009FA04, "rotateMatrixY");
  const uint32_t r = placed();
  const uint32_t none = placed(0);
  run(kLinkPending);
  calls().clear();
  run(kDrawProcesses);
  // The modelless record asks no view; the other is tested at its (x, y) with radius 200.
  ASSERT_EQ(visible->count(), 1u);
  // 0x43480000 is 200.0 as float bits. The first two floats travel in f12 and f14, and the third
  // argument goes in an integer register.
  EXPECT_EQ(visible->last().a[2], 0x43480000u);
  EXPECT_EQ(visible->last().a[3], kZone);
  EXPECT_EQ(visible->last().f12, kX);
  EXPECT_EQ(visible->last().f14, kY);
  // Mask 0 ends the draw before the lights are asked for or a matrix is built.
  EXPECT_EQ(queue->count(), 0u);

  // The low byte of 0x106 is 0x06, and only that part may reach the queue.
  visible->returns(0x106);
  calls().clear();
  run(kDrawProcesses);
  // The full list in order: the mask comes first because nothing else is needed when no view sees
  // the model, and tilt is applied before heading. The record without a model adds no call.
  EXPECT_EQ(names(), (std::vector<std::string>{"visibleViewMask", "applySceneLights", "setMatrixTranslation",
                                               "rotateMatrixX", "rotateMatrixY", "queueModelForViews"}));
  const uint32_t m = translate.last().a[0];
  EXPECT_EQ(translate.last().a[1], r + pm::kPosition);
  EXPECT_EQ(lights->last().a[0], kZone);
  EXPECT_EQ(lights->last().a[1], r + pm::kPosition);
  // The X turn reads m and writes a second matrix; the Y turn reads that one and writes back to m.
  // The queue must therefore get m, since the second matrix lacks the heading.
  const uint32_t m2 = turn_x.last().a[1];
  EXPECT_EQ((std::vector<uint32_t>{turn_x.last().a[0], turn_x.last().a[2]}), (std::vector<uint32_t>{m, kTilt}));
  EXPECT_EQ((std::vector<uint32_t>{turn_y.last().a[0], turn_y.last().a[1], turn_y.last().a[2]}),
            (std::vector<uint32_t>{m2, m, kAngle}));
  const Seen& q = queue->last();
  // The result of the lights call is handed on as the second argument, and the mask arrives cut to
  // 0x06.
  EXPECT_EQ((std::vector<uint32_t>{q.a[0], q.a[1], q.a[2], q.a[3], q.stack[0], q.stack[1], q.stack[2]}),
            (std::vector<uint32_t>{kModel, kLights, m, 0, 0, 0, 0x06}));
  EXPECT_FALSE(freed(none));
}

TEST_F(Models, PlacedModelEndsWhenItsEndFlagIsSet) {
  const uint32_t stays = placed();
  const uint32_t ends = placed(kModel, 1);
  run(kLinkPending);
  // The flag is acted on in the update pass; no draw is needed for the record to be freed.
  run(kRunProcessUpdates);
  EXPECT_FALSE(freed(stays));
  EXPECT_TRUE(freed(ends));
}

// ---- through the real callers -----------------------------------------------------------------------

class ModelSpawns : public Models {
 protected:
  // Adds the real loader to the recorders and a grid that hands out indices in sequence. The count
  // already includes the current call, so the first box gets 39 + 1 = 40 and the second 41. The
  // lambda reads grid_register when it is called, by which time the assignment has been made.
  void SetUp() override {
    Models::SetUp();
    itemtest::prepare(*this);
    grid_register = &fake(game::collision::kGridRegister).does([this](uint8_t*, quorl_context* ctx) {
      quorl::set_gpr_s32(ctx, quorl::r_v0, 39 + static_cast<int32_t>(grid_register->count()));
    });
  }
  Recorder* grid_register = nullptr;
};

TEST_F(ModelSpawns, ALevelOfFlickeringAndPlacedModelsSpawnsBothKindsWithoutSlots) {
  using itemtest::place;
  // A record left over from an earlier use: the placed model still starts upright.
  const uint32_t old = place_process(31);
  // A freed record keeps its old contents, so the spawn has to write the tilt itself. Without
  // that, a model placed in this record would lean by 0x2222.
  mem.write_u16(old + pm::kTilt, 0x2222);
  run(0x800A1BE0, {old});
  gametest::PackageBuilder p;
  // Type 36 is the flickering object. The byte pairs after the first two are its part numbers: 0
  // and 1 for the first entry, 0 and 0xFFFF for the second, which thus has no odd model.
  p.zone({}, {place(10, 4, 20, 0x300, {36, 0, 0, 0, 0, 1}), place(30, 0, 40, 0x400, {36, 0, 0, 0, 0xFF, 0xFF})});
  // Type 40 is the placed model with a single part number: 1 for the first entry and none for the
  // second.
  p.zone({}, {place(50, 6, 60, 0x500, {40, 0, 0, 1}), place(70, 0, 80, 0x600, {40, 0, 0xFF, 0xFF})});
  p.object(itemtest::object({-10, 0, -20, 30, 40, 40}));
  p.object(itemtest::object({-5, 0, -5, 5, 20, 5}));
  itemtest::ItemLevel level({p.build()});
  ASSERT_TRUE(level.load(*this));
  for (uint32_t z : {0u, 1u}) {
    EXPECT_EQ(itemtest::counted(*this, z), 0);
    EXPECT_EQ(itemtest::taken(*this, z), 0);
  }
  const std::vector<uint32_t> flickers = pending_of(30), models = pending_of(31);
  ASSERT_EQ(flickers.size(), 2u);
  ASSERT_EQ(models.size(), 2u);
  const std::vector<Seen> boxes = grid_register->calls();
  // Only the two flickering objects register a box; the placed models stay off the grid.
  ASSERT_EQ(boxes.size(), 2u);
  for (uint32_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const uint32_t r = flickers[i];
    EXPECT_EQ(boxes[i].stack[7], 0x100000u);
    EXPECT_EQ(boxes[i].a[0], r);
    // Each object stores the index that the grid returned for it, which its view test and its
    // release use later.
    EXPECT_EQ(mem.read_u16(r + fo::kEntry), 40 + i);
    EXPECT_EQ(mem.read_u8(r + fo::kZone), 0);
  }
  EXPECT_EQ(mem.read_u32(flickers[0] + fo::kEven), itemtest::part_object(*this, 0, 0));
  EXPECT_EQ(mem.read_u32(flickers[0] + fo::kOdd), itemtest::part_object(*this, 0, 1));
  // Part number 0xFFFF becomes a null model address.
  EXPECT_EQ(mem.read_u32(flickers[1] + fo::kOdd), 0u);
  EXPECT_EQ(mem.read_u16(flickers[0] + fo::kHeading), 0x300);
  EXPECT_EQ(mem.read_f32(flickers[0] + fo::kPosition), 10.0f);
  EXPECT_EQ(mem.read_f32(flickers[0] + fo::kPosition + 4), 20.0f);
  EXPECT_EQ(mem.read_f32(flickers[0] + fo::kPosition + 8), 4.0f);
  EXPECT_EQ(mem.read_u32(models[0] + pm::kModel), itemtest::part_object(*this, 0, 1));
  EXPECT_EQ(mem.read_u32(models[1] + pm::kModel), 0u);
  for (uint32_t r : models) {
    // The tilt is cleared for both, including whichever model took the record prepared above.
    EXPECT_EQ(mem.read_u16(r + pm::kTilt), 0);
    EXPECT_EQ(mem.read_u8(r + pm::kZone), 1);
    EXPECT_EQ(mem.read_u8(r + pm::kEnd), 0);
  }
  EXPECT_EQ(mem.read_u16(models[0] + pm::kHeading), 0x500);
  EXPECT_EQ(mem.read_f32(models[0] + pm::kPosition + 8), 6.0f);

  // Both kinds run through the passes: the flicker asks its box's views, the model its radius.
  run(kLinkPending);
  calls().clear();
  run(kRunProcessUpdates);
  run(kDrawProcesses);
  // Both flickering objects ask about their box, but only one of the two placed models asks for a
  // view, because the other has no model.
  EXPECT_EQ(seen->count(), 2u);
  EXPECT_EQ(visible->count(), 1u);
}

}  // namespace placed_models_test
}  // namespace
