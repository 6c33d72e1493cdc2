// Two-stage buildings (kind 12) on the real pool, handler table and process passes: placed as the
// spawner leaves them, run by the real update pass, messaged through their handler (waves from the
// real area messages) and drawn by the real draw pass, with recorders at the grid, the sound, the
// effects, the model queues, the player notice, the HUD label and the delivery. Beside them a
// synthetic level of type-3 and type-31 items loaded through the real loader, per game mode.
#include <cstdint>
#include <string>
#include <vector>

#include "game/frontend/contract.h"
#include "game/gameplay/clock.h"
#include "game/objects/area_messages.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/counted_objects.h"
#include "game/weapons/two_stage_buildings.h"
#include "tests/game/objects/breakables_world.h"
#include "tests/game/weapons/item_world.h"

namespace {
namespace two_stage_buildings_test {

using namespace breakabletest;
namespace ts = game::weapons::two_stage;
namespace mk = game::weapons::marker;

constexpr uint32_t kPartSort = 0x800DD290, kDraw = 0x800DDF04;
constexpr uint32_t kSetupKind = 0x80117EB4, kGameMode = 0x802194A0;
constexpr uint32_t kMarkerWords = 0x80123B98, kMarkerW0 = 0xE7000000, kMarkerW1 = 0x12345678;
constexpr uint32_t kModelTable = game::scene::kModelTable;
constexpr uint32_t kBaseModel = 0x80510000, kSmallOverlay = 0x80510100, kOtherOverlay = 0x80510200;
constexpr uint32_t kMorphA = 0x80500100, kDamaged = 0x80500200, kMorphC = 0x80500300, kMorphD = 0x80500400;
constexpr uint32_t kRemains = 0x80500500, kDebris1 = 0x80500600, kDebris2 = 0x80500700, kStanding = 0x80500000;
constexpr uint32_t kEntryIndex = 5;
constexpr uint8_t kZone = 1, kDamagedHeight = 30, kRemainsHeight = 12;
constexpr uint32_t kPlayer = 1;
constexpr uint32_t kPlayerRecord = 0x80235F00 + 592 * kPlayer;

class TwoStage : public BreakablesWorld {
 protected:
  void SetUp() override {
    BreakablesWorld::SetUp();
    K(0x800756A4, 2.0f);  // first fall: volume and overlay roll range
    K(0x800756A8, 0.5f);  // overlay roll threshold
    K(0x800756AC, 0.5f);  // corner spread
    K(0x800756B0, 0.25f);
    K(0x800756B4, 0.5f);
    K(0x800756B8, 100.0f);  // first sinking rate
    K(0x800756BC, 1.0f);
    K(0x800756C0, 40.0f);  // second fall smoke height
    K(0x800756C4, 0.5f);
    K(0x800756C8, 0.25f);
    K(0x800756CC, 0.5f);
    K(0x800756D0, 50.0f);  // second sinking rate
    K(0x800756D4, 0.5f);
    const float offsets[8] = {-20, -20, 20, -20, 20, 20, -20, 20};
    for (uint32_t k = 0; k < 8; ++k) K(0x80075668 + 4 * k, offsets[k]);
    words(kMarkerWords, {kMarkerW0, kMarkerW1});
    mem.write_u32(kModelTable + 4 * 201, kBaseModel);
    mem.write_u32(kModelTable + 4 * 254, kSmallOverlay);
    mem.write_u32(kModelTable + 4 * 255, kOtherOverlay);
    bytes(kPlayerRecord + 0x1E4, {0x11, 0x22, 0x33});
    corners = &fake(game::collision::kGridEntryCorners).does([this](uint8_t*, quorl_context* ctx) {
      const uint32_t out = quorl::arg_u32(ctx, quorl::r_a1);
      const float c[8] = {80, 180, 120, 180, 120, 220, 80, 220};
      for (uint32_t k = 0; k < 8; ++k) K(out + 4 * k, c[k]);
    });
    notify = &fake(game::units::kNotifyPlayer);
    label = &fake(game::frontend::kObjectHudLabel);
    deliver = &fake(game::weapons::kDeliverCarriedObjects, "deliverCarriedObjects");
    queue = &fake(game::scene::kQueueModelForViews);
    parts = &fake(game::scene::kQueueModelPartsForViews);
    lod3 = &fake(game::scene::kQueueModelForViewsLod3);
    morph = &fake(0x80079968, "drawMorphedModel");
    fake(game::scene::kApplySceneLights).returns(0x4444);
    mem.write_u8(game::scene::view_record::kZoneViews + kZone, 0x3);
  }

  uint32_t building(uint8_t flags = 0, uint16_t grid = kEntryIndex) {
    const uint32_t r = place_process(game::weapons::kTwoStageBuildingKind);
    bytes(r + ts::kFlags, {flags, 2});
    K(r + ts::kPosition, 100.0f);
    K(r + ts::kPosition + 4, 200.0f);
    K(r + ts::kPosition + 8, 0.0f);
    mem.write_u16(r + ts::kHeading, 0x4000);
    bytes(r + ts::kZone, {kZone, 15});
    words(r + ts::kFirstMorphA, {kMorphA, kDamaged, kMorphC, kMorphD, kRemains, kDebris1, kDebris2,
                                 slot({80, 180, 120, 220}, kStanding, 2, 0xF0, 0x81)});
    bytes(r + ts::kWeight, {0, 0, kDamagedHeight, kRemainsHeight});
    mem.write_u16(r + ts::kEntry, grid);
    mem.write_u16(r + ts::kMarker, 0xFFFF);
    entry(kEntryIndex, 2, r, 10, 40);
    return r;
  }
  // A marker of player 1 at (150.7, -20.2) in zone 2 made the building's marker.
  uint32_t mark(uint32_t r, uint32_t chain = 0) {
    const uint32_t m = place_process(game::weapons::kMarkerKind);
    mem.write_u32(m + mk::kChain, chain);
    K(m + mk::kPosition, 150.7f);
    K(m + mk::kPosition + 4, -20.2f);
    bytes(m + mk::kZone, {2, kPlayer});
    mem.write_u32(m + mk::kBase, r);
    mem.write_u16(r + ts::kMarker, static_cast<uint16_t>((m - game::kProcessPool) / game::kProcessRecordSize));
    return m;
  }
  uint8_t st(uint32_t r) { return mem.read_u8(r + ts::kState); }
  int8_t hp(uint32_t r) { return static_cast<int8_t>(mem.read_u8(r + ts::kHitPoints)); }
  uint8_t weight(uint32_t r) { return mem.read_u8(r + ts::kWeight); }
  uint32_t slot_of(uint32_t r) { return mem.read_u32(r + ts::kSlot); }
  bool freed(uint32_t r) { return mem.read_u32(r) == 0; }
  void wave(uint32_t r, float x = 0, float y = 0) { message(r, 0, 5, from_point(x, y)); }

  Recorder *corners, *notify, *label, *deliver, *queue, *parts, *lod3, *morph;
};

// The part sort: unmarked parts first, marked last, in the swap order; commands after G_ENDDL do not
// count. The list is changed in place.
TEST_F(TwoStage, MarkedPartsMoveLast) {
  enum Dl { kPlain, kMarked, kMarkedAfterEnd };
  struct Case {
    std::string name;
    std::vector<Dl> lists;
    std::vector<uint32_t> order;
    uint32_t unmarked;
  };
  const Case cases[] = {
      {"second marked", {kPlain, kMarked, kPlain}, {0, 2, 1}, 2},
      {"none marked", {kPlain, kPlain, kPlain}, {0, 1, 2}, 3},
      {"all marked", {kMarked, kMarked, kMarked}, {1, 2, 0}, 0},
      {"first marked, a marker after the end", {kMarked, kPlain, kMarkedAfterEnd}, {2, 1, 0}, 2},
      {"no parts", {}, {}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const uint32_t object = scratch(16), list = scratch(8), array = scratch(12 * 3 + 4);
    words(object, {list});
    words(list, {array, 0});
    mem.write_u8(list + 4, static_cast<uint8_t>(c.lists.size()));
    for (uint32_t i = 0; i < c.lists.size(); ++i) {
      const uint32_t dl = scratch(32);
      if (c.lists[i] == kPlain) words(dl, {0xE7000000, 0, 0xDF000000, 0});
      if (c.lists[i] == kMarked) words(dl, {0xE7000000, 0, kMarkerW0, kMarkerW1, 0xDF000000, 0});
      if (c.lists[i] == kMarkedAfterEnd) words(dl, {0xDF000000, 0, kMarkerW0, kMarkerW1});
      words(array + 12 * i, {0x100 + i, dl, 0x200 + i});
    }
    EXPECT_EQ(run(kPartSort, {object}), c.unmarked);
    for (uint32_t i = 0; i < c.order.size(); ++i) {
      EXPECT_EQ(mem.read_u32(array + 12 * i), 0x100 + c.order[i]) << i;
      EXPECT_EQ(mem.read_u32(array + 12 * i + 8), 0x200 + c.order[i]) << i;
    }
  }
}

// Contacts by sender kind; damage wraps as a signed byte; the marker's player hears of hits; units
// deliver to a marker's base, which stops answering them once at rest.
TEST_F(TwoStage, ContactsDamageAndDeliveries) {
  struct Case {
    uint32_t kind;
    int32_t strength;
    uint32_t answer;
    int8_t left;
  };
  const Case cases[] = {{11, 20, 1, -5}, {35, 3, 1, 12}, {37, 200, 1, 71}, {50, 1, 1, 14},
                        {4, 20, 1, 15},  {28, 20, 1, 15}, {66, 20, 1, 15}, {38, 20, 5, 15},
                        {12, 20, kPattern, 15}, {3, 20, kPattern, 15}, {67, 20, kPattern, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.kind);
    const uint32_t r = building(), at = answer();
    message(r, sender(c.kind), 0, contact(0, c.strength), at);
    EXPECT_EQ(mem.read_u32(at), c.answer);
    EXPECT_EQ(hp(r), c.left);
  }
  EXPECT_EQ(notify->count(), 0u);
  EXPECT_EQ(deliver->count(), 0u);

  // The flash starts on the next update; a broadcast of 200 on 15 leaves 71.
  const uint32_t r = building();
  message(r, sender(11), 0, contact(0, 20), answer());
  EXPECT_EQ(st(r), 0);
  updates();
  EXPECT_EQ(st(r), 1);
  const uint32_t b = building();
  message(b, 0, 3, from_point(0, 0, 200));
  EXPECT_EQ(hp(b), 71);

  // As a marker's base.
  const uint32_t base = building();
  const uint32_t m = mark(base);
  message(base, sender(37), 0, contact(0, 5), answer());
  message(base, 0, 3, from_point(0, 0, 5));
  EXPECT_EQ(hp(base), 5);
  ASSERT_EQ(notify->count(), 2u);
  EXPECT_EQ(notify->last().a[0], kPlayerRecord);
  EXPECT_EQ(notify->last().a[1], 9u);
  const uint32_t unit = sender(4);
  mem.write_u32(unit + 0x0C, 0x80300000);
  for (uint8_t s : {5, 7}) {
    mem.write_u8(base + ts::kState, s);
    const uint32_t at = answer();
    message(base, unit, 0, contact(0, 20), at);
    EXPECT_EQ(deliver->last().a[0], 0x80300000u);
    EXPECT_EQ(deliver->last().a[1], m);
    EXPECT_EQ(mem.read_u32(at), s == 7 ? kPattern : 1u) << int{s};
  }
  EXPECT_EQ(hp(base), 5);
}

// Both falls frame by frame: flash, first fall with sound, debris, touches, overlay roll and corner
// smoke; sinking into the damaged model; fresh hit points; the second fall with its cue, debris and
// smoke; sinking into the remains, which stay in the slot and on the grid when the record goes.
TEST_F(TwoStage, FallsInTwoStages) {
  const uint32_t r = building(ts::kSmallFootprint);
  const uint32_t toucher = place_process(14);
  Recorder& touched = handler(14);
  overlapping = {{toucher, 9}};
  message(r, sender(11), 0, contact(0, 20), answer());
  for (uint8_t s : {1, 2, 3}) {
    updates();
    EXPECT_EQ(st(r), s);
  }
  EXPECT_EQ(sound->count(), 0u);
  EXPECT_TRUE(effect_points.empty());
  script = {0.25f, 1.0f, 2.0f, 3.0f, 4.0f};  // the overlay roll, then the four smoke heights
  draws.clear();
  updates();  // the first fall
  EXPECT_EQ(st(r), ts::kFirstSinking);
  EXPECT_EQ(weight(r), 0);
  ASSERT_EQ(sound->count(), 1u);
  EXPECT_EQ(sound->last().a[0], 2u);
  EXPECT_EQ(sound->last().a[3], bits(2.0f));
  EXPECT_EQ(sound->last().stack[0], kZone);
  EXPECT_EQ(burst->last().a[0], kDebris1);
  EXPECT_EQ(burst->last().a[1], r + ts::kPosition);
  EXPECT_EQ(touched.last().a[0], toucher);
  EXPECT_EQ(touched.last().a[1], r);
  EXPECT_EQ(touched.last().a[2], 0u);
  EXPECT_EQ(top_of(kEntryIndex), kDamagedHeight);
  EXPECT_EQ(mem.read_u8(slot_of(r) + slot_f::kClass), 0x01);
  EXPECT_EQ(mem.read_u8(r + ts::kFlags), ts::kSmallFootprint | ts::kOverlay);
  ASSERT_EQ(draws.size(), 5u);
  EXPECT_EQ(draws[0].range, 2.0f);
  EXPECT_EQ(draws[1].range, 0.25f * 40);  // the box: base 10 + top 30
  // Corners halfway from the centre (100, 200); heights 0.5 * 40 plus the draws.
  const std::vector<Point> first = {{90, 190, 21}, {110, 190, 22}, {110, 210, 23}, {90, 210, 24}};
  EXPECT_EQ(effect_points, first);
  EXPECT_EQ(effect->last().stack[0], 0x8011551Cu);
  for (uint8_t w : {100, 200}) {
    updates();
    EXPECT_EQ(weight(r), w);
  }
  message(r, sender(11), 0, contact(0, 3), answer());
  updates();  // 300 would pass 255: the damaged building stands with 15 hit points
  EXPECT_EQ(st(r), ts::kDamagedStanding);
  EXPECT_EQ(hp(r), 15);
  EXPECT_EQ(weight(r), 200);
  updates();
  EXPECT_EQ(st(r), ts::kDamagedStanding);

  message(r, sender(50), 0, contact(0, 15), answer());
  effect_points.clear();
  script = {1.0f, 2.0f, 3.0f, 4.0f};
  ints = {7};
  updates();  // the second fall
  EXPECT_EQ(st(r), ts::kSecondSinking);
  EXPECT_EQ(weight(r), 0);
  EXPECT_EQ(mem.read_u8(r + ts::kFlags), ts::kSmallFootprint);
  EXPECT_EQ(burst->last().a[0], kDebris2);
  EXPECT_EQ(sound->last().a[0], 11u);
  EXPECT_EQ(sound->last().a[3], bits(1.0f));
  // The offsets (+-20, +-20) halved; heights 0.5 * 40 plus the draws.
  const std::vector<Point> second = {{90, 190, 21}, {110, 190, 22}, {110, 210, 23}, {90, 210, 24}};
  EXPECT_EQ(effect_points, second);
  EXPECT_EQ(touched.count(), 1u);
  for (uint8_t w : {100, 200}) {
    updates();
    EXPECT_EQ(weight(r), w);
  }
  updates();  // at rest
  EXPECT_TRUE(freed(r));
  EXPECT_EQ(weight(r), 200);
  const uint32_t s = slot_of(r);
  EXPECT_EQ(mem.read_u32(s + slot_f::kPart), kRemains);
  EXPECT_EQ(mem.read_u8(s + slot_f::kDrawMode), 1);
  EXPECT_EQ(mem.read_u8(s + slot_f::kClass), 1);
  EXPECT_EQ(mem.read_u8(s + slot_f::kViews), 0xF0);
  EXPECT_EQ(flags_of(kEntryIndex), 0x40u);
  EXPECT_EQ(mem.read_u32(grid_entry(kEntryIndex) + 4), 0u);
  EXPECT_EQ(top_of(kEntryIndex), kRemainsHeight);
  EXPECT_EQ(label->count(), 0u);

  // Without a grid entry: no box writes, no touches, the smoke at the building's position.
  const uint32_t lone = building(0, 0xFFFF);
  mem.write_u8(lone + ts::kState, ts::kFirstFall);
  effect_points.clear();
  updates();
  EXPECT_EQ(st(lone), ts::kFirstSinking);
  EXPECT_EQ(touched.count(), 1u);
  EXPECT_EQ(corners->count(), 1u);
  EXPECT_EQ(effect_points, std::vector<Point>(4, Point{100, 200, 0}));
}

// A marker's base outlives its second fall: state 7, the owner kept on the grid, the label by the
// marker's chain, the base model in the player's colour.
TEST_F(TwoStage, MarkerBaseSurvivesTheSecondFall) {
  const uint32_t r = building();
  const uint32_t m = mark(r);
  bytes(r + ts::kWeight, {200, ts::kSecondSinking});
  updates();
  EXPECT_EQ(st(r), ts::kAtRest);
  EXPECT_FALSE(freed(r));
  EXPECT_EQ(flags_of(kEntryIndex), 0x2000040u);
  EXPECT_EQ(mem.read_u32(grid_entry(kEntryIndex) + 4), r);
  EXPECT_EQ(mem.read_u32(slot_of(r) + slot_f::kPart), kRemains);
  const Seen l = label->last();
  EXPECT_EQ(std::vector<uint32_t>(l.a, l.a + 4), (std::vector<uint32_t>{150, static_cast<uint32_t>(-20), 0, 2}));
  EXPECT_EQ(l.stack[0], kPlayer);
  EXPECT_EQ(l.stack[1], 2u);
  mem.write_u32(m + mk::kChain, 0x80300000);
  updates();
  EXPECT_EQ(st(r), ts::kAtRest);
  EXPECT_EQ(label->last().stack[1], 0x8002u);
  EXPECT_EQ(label->count(), 2u);
  draw_pass();
  ASSERT_EQ(parts->count(), 1u);
  const Seen p = parts->last();
  EXPECT_EQ(p.a[0], kBaseModel);
  EXPECT_EQ(p.stack[1], 3u);
  EXPECT_EQ(p.stack[3], 1u);
  EXPECT_EQ(mem.read_u32(p.stack[2]), 0xFB000000u);
  EXPECT_EQ(mem.read_u32(p.stack[2] + 4), 0x112233FFu);
  EXPECT_EQ(queue->count(), 0u);
}

// Waves: by chance (an unsigned remainder of 110 below the falloff) or in set-up kind 10 at once
// with both debris bursts and no smoke or sound; otherwise the first fall on the next update. Area
// queries by state and flag word.
TEST_F(TwoStage, WavesAndQueries) {
  Recorder& falloff = fake(game::objects::kScaleByFalloff).returns(20);
  struct Case {
    std::string name;
    uint8_t state;
    uint32_t roll;
    int32_t setup;
    uint8_t after;
    std::vector<uint32_t> bursts;
  };
  const Case cases[] = {
      {"roll 19 below 20", 0, 129, 0, 6, {kDebris1, kDebris2}},
      {"roll 20", 1, 130, 0, 3, {}},
      {"roll of -1 is 25 unsigned", 3, 0xFFFFFFFF, 0, 3, {}},
      {"set-up kind 10", 2, 130, 10, 6, {kDebris1, kDebris2}},
      {"damaged", 5, 0, 0, 6, {kDebris2}},
      {"second sinking", 6, 0, 0, 6, {kDebris2}},
      {"first sinking", 4, 0, 0, 4, {}},
      {"at rest", 7, 0, 0, 7, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    mem.write_u32(kSetupKind, static_cast<uint32_t>(c.setup));
    const uint32_t r = building(ts::kOverlay | ts::kSmallFootprint);
    mark(r);
    mem.write_u8(r + ts::kState, c.state);
    const uint32_t data = from_point(0, 0);
    words(data + 8, {900});
    words(data + 0x14, {100});
    ints = {static_cast<int32_t>(c.roll)};
    const size_t bursts = burst_over->count(), notices = notify->count(), falls = falloff.count();
    message(r, 0, 5, data);
    EXPECT_EQ(st(r), c.after);
    std::vector<uint32_t> seen;
    for (size_t i = bursts; i < burst_over->count(); ++i) seen.push_back(burst_over->calls()[i].a[0]);
    EXPECT_EQ(seen, c.bursts);
    if (!seen.empty()) {
      EXPECT_EQ(weight(r), 255);
      EXPECT_EQ(mem.read_u8(r + ts::kFlags), ts::kSmallFootprint);
      EXPECT_EQ(burst_over->last().stack[0], heading_between(data, r + ts::kPosition));
    }
    const bool standing = c.state <= 3;
    EXPECT_EQ(falloff.count() - falls, standing ? 1u : 0u);
    if (standing) EXPECT_EQ(falloff.last().a[0], 100u);
    if (standing) EXPECT_EQ(falloff.last().a[1], 900u);
    EXPECT_EQ(notify->count() - notices, c.state == 4 || c.state == 7 ? 0u : 1u);
  }
  EXPECT_EQ(sound->count(), 0u);
  EXPECT_TRUE(effect_points.empty());

  struct Query {
    uint8_t state, zone;
    uint32_t flags;
    bool answers;
  };
  for (const Query q : {Query{0, kZone, 0, true}, Query{5, kZone, 0, true}, Query{6, kZone, 0, false},
                        Query{7, kZone, 0, false}, Query{0, kZone, 1, false}, Query{0, 2, 0, false}}) {
    const uint32_t r = building(), at = answer();
    mem.write_u8(r + ts::kState, q.state);
    message(r, 0, 4, query_data(q.zone, q.flags), at);
    EXPECT_EQ(mem.read_u8(at), q.answers ? 1 : (kPattern >> 24)) << int{q.state} << " " << q.flags;
    if (q.answers) EXPECT_EQ(mem.read_f32(at + 8), 200.0f);
  }
}

// In set-up kind 10 the real area messages bring every standing building down at once; the next
// update puts the remains in the slot.
TEST_F(TwoStage, AreaMessagesInSetupKindTenBringBuildingsDown) {
  namespace ob = game::objects;
  mem.write_u32(kSetupKind, 10);
  const uint32_t a = building(), b = building();
  mem.write_u8(b + ts::kState, ts::kFlash2);
  const uint32_t centre = from_point(110, 210);
  EXPECT_EQ(run(ob::kSendAreaMessage, {centre, kZone, 0x7F, 100}, {5, 0}), 1u);
  EXPECT_EQ(mem.read_u32(ob::area::kCount), 2u);
  run(ob::kSendAreaMessageCode5, {1000});
  for (uint32_t r : {a, b}) {
    EXPECT_EQ(st(r), ts::kSecondSinking);
    EXPECT_EQ(weight(r), 255);
  }
  EXPECT_EQ(burst_over->count(), 4u);
  EXPECT_EQ(sound->count(), 0u);
  EXPECT_TRUE(effect_points.empty());
  updates();
  for (uint32_t r : {a, b}) {
    EXPECT_TRUE(freed(r));
    EXPECT_EQ(mem.read_u32(slot_of(r) + slot_f::kPart), kRemains);
  }
}

// The draw per state through the real draw pass: the slot model, the flash behind three commands
// on the unmarked parts, the morphs, the damaged model, the remains with the marker base, and the
// overlay by footprint in every state.
TEST_F(TwoStage, DrawPerState) {
  const uint32_t r = building(ts::kOverlay | ts::kWideFootprint);
  mark(r);
  struct Case {
    uint8_t state;
    std::vector<uint32_t> queued;  // queueModelForViews models, the overlay last
    std::vector<uint32_t> morphs;  // drawMorphedModel's two models
    bool flash, base;
  };
  const Case cases[] = {
      {0, {kStanding, kOtherOverlay}, {}, false, false}, {1, {kOtherOverlay}, {}, true, false},
      {2, {kStanding, kOtherOverlay}, {}, false, false}, {3, {kOtherOverlay}, {}, true, false},
      {4, {kOtherOverlay}, {kMorphA, kDamaged}, false, false}, {5, {kDamaged, kOtherOverlay}, {}, false, false},
      {6, {kRemains, kOtherOverlay}, {kMorphC, kMorphD}, false, true}, {7, {kOtherOverlay}, {}, false, true},
      {8, {kOtherOverlay}, {}, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(int{c.state});
    bytes(r + ts::kWeight, {100, c.state});
    const size_t q = queue->count(), mo = morph->count(), l = lod3->count(), p = parts->count();
    draw_pass();
    std::vector<uint32_t> queued;
    for (size_t i = q; i < queue->count(); ++i) {
      queued.push_back(queue->calls()[i].a[0]);
      EXPECT_EQ(queue->calls()[i].stack[2], 3u);
    }
    EXPECT_EQ(queued, c.queued);
    EXPECT_EQ(queue->last().a[1], 0u);  // the overlay has no lights
    EXPECT_EQ(queue->last().stack[0], 1u);
    std::vector<uint32_t> morphs;
    for (size_t i = mo; i < morph->count(); ++i) {
      morphs = {morph->calls()[i].a[0], morph->calls()[i].a[1]};
      EXPECT_EQ(morph->calls()[i].a[2], 100u);
      EXPECT_EQ(morph->calls()[i].stack[3], 3u);
    }
    EXPECT_EQ(morphs, c.morphs);
    ASSERT_EQ(lod3->count() - l, c.flash ? 1u : 0u);
    if (c.flash) {
      const Seen f = lod3->last();
      EXPECT_EQ(f.a[0], kStanding);
      EXPECT_EQ(f.stack[1], 3u);
      EXPECT_EQ(f.stack[3], 3u);
      EXPECT_EQ(f.stack[4], 2u);  // the unmarked parts
      std::vector<uint32_t> commands;
      for (uint32_t k = 0; k < 6; ++k) commands.push_back(mem.read_u32(f.stack[2] + 4 * k));
      EXPECT_EQ(commands,
                (std::vector<uint32_t>{0xFB000000, 0xFAFA00FF, 0xFC147E04, 0x5FFEFDFE, 0xE200001C, 0xC8112230}));
    }
    EXPECT_EQ(parts->count() - p, c.base ? 1u : 0u);
  }
  // The small footprint shows overlay 254; views outside the slot's bits draw nothing.
  bytes(r + ts::kFlags, {ts::kOverlay | ts::kSmallFootprint});
  draw_pass();
  EXPECT_EQ(queue->last().a[0], kSmallOverlay);
  const size_t q = queue->count();
  mem.write_u8(slot_of(r) + slot_f::kViews, 0x40);
  draw_pass();
  EXPECT_EQ(queue->count(), q);
}

// ---- a loaded level ------------------------------------------------------------------------------

struct ModeCase {
  uint32_t mode;
  bool markers;
  int home;  // 0 none, 1 the model word, 2 the type-31 entry's part
};

class TwoStageLevel : public TwoStage, public ::testing::WithParamInterface<ModeCase> {
 protected:
  void SetUp() override {
    TwoStage::SetUp();
    itemtest::prepare(*this);
    start_processes();
    grid_register = &itemtest::numbered_grid_entries(*this);
  }
  std::vector<uint32_t> spawned(uint32_t kind) const { return itemtest::spawned(*this, kind); }
  Recorder* grid_register = nullptr;
};

// A type-3 entry: standing part, the seven parts of halves +4..+0x10, the flag byte, the damaged byte.
std::vector<uint8_t> type3(uint8_t standing, uint8_t damaged) {
  return {3, 0, standing == 0xFF ? uint8_t{0xFF} : uint8_t{0}, standing, 0, 1, 0, 2, 0, 3, 0, 4, 0, 5, 0, 6, 0, 7,
          0, damaged};
}

// Type-3 buildings (plain, placed damaged with a wide footprint, without a standing part) and
// type-31 markers for level slots 1, 2 and 0 (the last with its base entry outside console memory),
// per game mode: the slots taken, the buildings' fields, the markers with their bases, the home
// objects. Slot 2 holds no player and makes nothing; the marker without a base leaves the slot its
// entry counted empty.
TEST_P(TwoStageLevel, BuildingsAndMarkersFromALoadedLevel) {
  using itemtest::place;
  constexpr uint32_t kCountedModelWord = 0x803A5610, kHomeModel = 0x80520000;
  const ModeCase c = GetParam();
  {
    mem.write_u32(kGameMode, c.mode);
    mem.write_u32(kCountedModelWord, kHomeModel);
    gametest::PackageBuilder p;
    const uint32_t base = p.entry(type3(0, 0));
    auto marker_entry = [&](uint8_t slot, uint32_t at) {
      return std::vector<uint8_t>{31, slot, 0, 8, static_cast<uint8_t>(at >> 24), static_cast<uint8_t>(at >> 16),
                                  static_cast<uint8_t>(at >> 8), static_cast<uint8_t>(at)};
    };
    p.zone({}, {place(10, 0, 20, 0x100, type3(0, 0)), place(30, 0, 40, 0x200, type3(9, 1)),
                place(50, 0, 60, 0x300, type3(0xFF, 0)), place(70, 5, 80, 0x400, marker_entry(1, base)),
                place(90, 0, 99, 0x500, marker_entry(2, base)), place(5, 0, 5, 0, marker_entry(0, 0x7FF00000))});
    // Part 0: 288 x 288 and 210 high; parts 2 and 5 the damaged and remains heights; part 9 576 wide.
    const std::array<int16_t, 6> boxes[] = {{-144, 0, -144, 144, 210, 144}, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 30, 1},
                                            {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 12, 1},
                                            {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1}, {0, 0, 0, 1, 1, 1},
                                            {-288, 5, -144, 288, 320, 144}};
    for (const auto& box : boxes) p.object(itemtest::object(box));
    itemtest::ItemLevel level({p.build()});
    ASSERT_TRUE(level.load(*this));
    EXPECT_EQ(itemtest::counted(*this, 0), c.markers ? 5 : 3);
    EXPECT_EQ(itemtest::taken(*this, 0), c.markers ? 4 : 3);
    const std::vector<uint32_t> buildings = spawned(12);
    ASSERT_EQ(buildings.size(), c.markers ? 4u : 3u);
    auto part = [&](uint32_t i) { return itemtest::part_object(*this, 0, i); };
    for (uint32_t i = 0; i < buildings.size(); ++i) {
      SCOPED_TRACE(i);
      const uint32_t r = buildings[i], s = slot_of(r);
      EXPECT_EQ(s, itemtest::zone_slot(*this, 0, i));
      for (uint32_t k = 0; k < 7; ++k) EXPECT_EQ(mem.read_u32(r + ts::kFirstMorphA + 4 * k), part(1 + k)) << k;
      EXPECT_EQ(hp(r), 15);
      EXPECT_EQ(mem.read_u8(r + ts::kDamagedHeight), 30);
      EXPECT_EQ(mem.read_u8(r + ts::kRemainsHeight), 12);
      // Without a standing part the slot is taken cleared.
      EXPECT_EQ(mem.read_u8(s + slot_f::kDrawMode), i == 2 ? 0 : 2);
      EXPECT_EQ(mem.read_u8(s + slot_f::kViews), i == 2 ? 0 : 240);
      EXPECT_EQ(mem.read_u8(r + ts::kPlainParts), i == 2 ? 0 : 1);
      EXPECT_EQ(mem.read_u16(r + ts::kEntry), i == 2 ? 0xFFFF : (i < 2 ? 100 + i : 102));
      EXPECT_EQ(st(r), i == 1 ? ts::kDamagedStanding : ts::kStanding);
      EXPECT_EQ(mem.read_u32(s + slot_f::kPart), i == 1 ? part(2) : (i == 2 ? 0 : part(0)));
      EXPECT_EQ(mem.read_u8(r + ts::kFlags), (std::array<uint8_t, 4>{2, 4, 0, 2})[i]);
    }
    EXPECT_EQ(mem.read_u8(slot_of(buildings[1]) + slot_f::kClass) & 0x80, 0);
    // The buildings with a standing part, then the home object.
    EXPECT_EQ(grid_register->count(), (c.markers ? 3u : 2u) + (c.home != 0 ? 2u : 0u));
    const std::vector<uint32_t> markers = spawned(game::weapons::kMarkerKind);
    const std::vector<uint32_t> homes = spawned(game::weapons::kCountedObjectKind);
    if (!c.markers) {
      EXPECT_TRUE(markers.empty());
      EXPECT_TRUE(homes.empty());
      return;
    }
    ASSERT_EQ(markers.size(), 2u);
    EXPECT_EQ(mem.read_u32(markers[1] + mk::kBase), 0u);
    EXPECT_EQ(mem.read_u8(markers[1] + mk::kPlayer), 0);
    const uint32_t m = markers[0], b = buildings[3];
    EXPECT_EQ(mem.read_u32(m + mk::kBase), b);
    EXPECT_EQ(mem.read_u16(b + ts::kMarker), (m - game::kProcessPool) / game::kProcessRecordSize);
    EXPECT_EQ(mem.read_f32(m + mk::kPosition), 70.0f);
    EXPECT_EQ(mem.read_f32(m + mk::kPosition + 4), 80.0f);
    EXPECT_EQ(mem.read_u8(m + mk::kZone), 0);
    EXPECT_EQ(mem.read_u8(m + mk::kPlayer), 1);
    EXPECT_EQ(mem.read_u16(b + ts::kHeading), 0x400);
    EXPECT_EQ(mem.read_u16(buildings[0] + ts::kMarker), 0xFFFF);
    ASSERT_EQ(homes.size(), c.home == 0 ? 0u : 2u);
    if (c.home != 0) {
      EXPECT_EQ(mem.read_u32(m + mk::kChain), homes[0]);
      EXPECT_EQ(mem.read_u32(homes[0] + game::weapons::counted_object::kModel), c.home == 1 ? kHomeModel : part(8));
    }
    // The marker's base shows its label from its first update on.
    updates();
    EXPECT_EQ(label->last().stack[1], c.home == 0 ? 2u : 0x8002u);
  }
}

INSTANTIATE_TEST_SUITE_P(GameModes, TwoStageLevel,
                         ::testing::Values(ModeCase{1, true, 1}, ModeCase{3, true, 0}, ModeCase{11, true, 2},
                                           ModeCase{2, false, 0}),
                         [](const ::testing::TestParamInfo<ModeCase>& i) { return "mode" + std::to_string(i.param.mode); });

}  // namespace two_stage_buildings_test
}  // namespace
