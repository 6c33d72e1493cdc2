// The effect spawner on the real process pool and generator: the record and words of every effect
// kind, its random draws and the spin toggle, a full pool, the hand-offs of kinds 8, 9 and 12, the
// area blast with the real area messages, and the direct spawns against the spawner's own results.
#include "game/weapons/effect_spawner.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "game/objects/area_messages.h"
#include "game/objects/contract.h"
#include "game/weapons/contract.h"
#include "tests/game/weapons/effect_world.h"

namespace {
namespace effect_spawner_test {

using namespace effecttest;
namespace wp = game::weapons;

// The arguments carry extra high bits on purpose: the spawner takes 0xABCD1234 as the angle 0x1234
// (low 16 bits).
constexpr uint32_t kAngleArg = 0xABCD1234, kAngle = 0x1234;
// In the same way 0x305 must reach the records and the callees as the zone 5, its low byte.
constexpr uint32_t kZoneArg = 0x305, kZone = 5;
// Starting state of the generator, set before a spawn so that two runs compared with each other
// make the same draws.
constexpr uint32_t kSeed = 0x1234ABCD;
constexpr uint32_t kBroadcastAreaMessage = 0x800A2C6C, kSpawnTrailSparkSpray = 0x800A3758;

// A field the spawn writes: its offset in the record, width in bytes and value.
struct Field {
  // A width of 1 or 2 selects a byte or halfword read; other widths are read as a 32-bit word,
  // with floats given as their bits.
  uint32_t offset, width, value;
};

// Fixture that sets the puff constants and builds the definitions shared by the tests. It offers
// two ways of judging a spawn: expect_fields checks one record against a list of fields, and
// outcome captures a whole result so that two ways of spawning can be compared.
class EffectSpawner : public EffectWorld {
 protected:
  void SetUp() override {
    EffectWorld::SetUp();
    // The ranges all differ from one another, as do the two offsets and the three base values, so
    // a factor computed with another axis's constant gives a different number.
    K(wp::kPuffRangeX, 3.0f);
    K(wp::kPuffOffset, 0.5f);
    K(wp::kPuffRangeY, 5.0f);
    K(wp::kPuffRangeRise, 7.0f);
    K(wp::kDirectPuffRange, 8.0f);
    K(wp::kDirectPuffOffset, 0.25f);
    position = point(10.5f, -20.25f, 3.0f);
    end_point = point(1.0f, 2.0f, 3.0f);
    base = point(2.0f, 4.0f, 8.0f);
    // A sequence that ends at 100, a keyframed effect and an emitter that outlive one update.
    const uint32_t entries = scratch(28);
    // Only the due time, the first word of the 28-byte entry, is written here.
    K(entries, 100.0f);
    sequence = definition(1, {entries});
    keyframed = definition(4, {10, bits(8.0f), 0, 0});
    emitter = definition(11, {10, bits(1.0f), bits(1.0f), bits(0.0f), 0});
  }

  // Checks the fields of the record, then that every other per-kind word still holds the pattern.
  void expect_fields(uint32_t r, const std::vector<Field>& fields) {
    // The record is saved because the check below destroys it field by field. The scheme needs a
    // record that held the pattern before the spawn.
    const std::vector<uint8_t> record = mem.read_bytes(r, game::kProcessRecordSize);
    for (const Field& f : fields) {
      const uint32_t a = r + f.offset;
      const uint32_t got = f.width == 1 ? mem.read_u8(a) : f.width == 2 ? mem.read_u16(a) : mem.read_u32(a);
      EXPECT_EQ(got, f.value) << "+0x" << std::hex << f.offset;
      // A checked field is painted back to the pattern, so the scan below can work on whole words
      // even where a word holds a byte field beside unused bytes. It also means a field listed
      // twice, or two that overlap, fails on the second read.
      for (uint32_t b = 0; b < f.width; ++b) mem.write_u8(a + b, 0xA5);
    }
    // The scan starts at 0x10 because the words below it are not per-kind data; the kind at +4 and
    // the definition at +0x0C are checked by the test itself.
    for (uint32_t w = 0x10; w < game::kProcessRecordSize; w += 4) {
      EXPECT_EQ(mem.read_u32(r + w), kPattern) << "+0x" << std::hex << w << " written";
    }
    // The saved bytes go back because the caller still runs the update pass on this record.
    mem.write_bytes(r, record);
  }
  // The position is three consecutive floats in the records that keep it, but its offset depends
  // on the kind: 0x1C in a sequence, 0x14 in the others.
  std::vector<Field> at_position(uint32_t offset) const {
    return {{offset, 4, bits(10.5f)}, {offset + 4, 4, bits(-20.25f)}, {offset + 8, 4, bits(3.0f)}};
  }
  // Read unsigned, so a toggle of -1 shows as 0xFF.
  uint8_t toggle() const { return mem.read_u8(wp::kEffectSideToggle); }

  // What one scenario leaves: the newest pending record's kind and per-kind words, the generator
  // and the toggle.
  struct Outcome {
    // Starts with the word at +4, so index i is offset 4 + 4 * i; the word at +0 is not compared.
    std::vector<uint32_t> words;
    uint32_t state;
    uint8_t toggle;
    bool operator==(const Outcome&) const = default;
  };
  // Runs act from a fixed start: a fresh pool, the same seed and the toggle at 1. Two outcomes are
  // therefore equal only if both spawns wrote the same words, advanced the generator alike and
  // treated the toggle alike.
  Outcome outcome(const std::function<void()>& act) {
    fresh_pool();
    set_random_state(kSeed);
    mem.write_u8(wp::kEffectSideToggle, 1);
    act();
    Outcome o{{}, random_state(), toggle()};
    const std::vector<uint32_t> spawned = pending();
    // ASSERT_EQ cannot be used in a function that returns a value, so a wrong count is reported
    // here and the early return below avoids indexing an empty list.
    EXPECT_EQ(spawned.size(), 1u);
    if (spawned.size() != 1) return o;
    for (uint32_t w = 4; w < game::kProcessRecordSize; w += 4) o.words.push_back(mem.read_u32(spawned[0] + w));
    return o;
  }

  uint32_t position = 0, end_point = 0, base = 0;
  uint32_t sequence = 0, keyframed = 0, emitter = 0;
};

// Each case is spawned twice. The first spawn, into a fresh pool, checks the record, the draws and
// the toggle and then runs one update pass; the second meets a full pool and must leave no trace.
TEST_F(EffectSpawner, EveryProcessKindGetsItsWordsDrawsAndToggleOrNothingWhenThePoolIsFull) {
  const uint32_t now = static_cast<uint32_t>(kNow);
  const uint32_t shockwave = definition(5, {}, 0x40);
  // The flag at +0x2A together with the extra of 1 makes the expected byte at +0x27 a 1.
  mem.write_u8(shockwave + 0x2A, 1);
  struct Case {
    const char* what;
    uint32_t definition;
    int32_t kind;
    float scale;
    uint32_t extra;
    size_t ints, floats;
    bool flips;
    // A function rather than a list, because some expected values depend on the draws the spawn
    // has just made.
    std::function<std::vector<Field>(const std::vector<Draw>&)> fields;
  };
  // The divisor is 65535, not 65536, so a drawn angle lies in 0 to 0xFFFE.
  auto angle_draw = [](const Draw& d) { return d.value % 65535u; };
  const Case cases[] = {
      {"sequence", sequence, 52, 1.5f, 0xDEADBEEF, 0, 0, false,
       [&](const std::vector<Draw>&) {
         // Unlike the other kinds in this table, a sequence has zero at +0x10 instead of kNow. Its
         // extra is stored as a whole word.
         std::vector<Field> f = {{0x10, 4, 0}, {0x14, 4, 0}, {0x18, 4, 0xDEADBEEF}};
         for (Field p : at_position(0x1C)) f.push_back(p);
         f.insert(f.end(), {{0x28, 2, kAngle}, {0x2A, 1, kZone}, {0x2C, 4, 0}, {0x30, 4, bits(1.5f)}});
         return f;
       }},
      {"timed model with an end point", definition(2), 53, 1.5f, end_point, 1, 0, true,
       [&](const std::vector<Draw>& d) {
         // A non-zero extra is the address of three floats, copied to +0x28 to +0x30, and +0x26
         // records that they are there. The 0xFF at +0x25 is the toggle after its flip from 1 to
         // -1.
         std::vector<Field> f = {{0x10, 4, now}, {0x20, 2, kAngle},  {0x24, 1, kZone}, {0x34, 4, bits(1.5f)},
                                 {0x25, 1, 0xFF}, {0x22, 2, angle_draw(d[0])}, {0x26, 1, 1},
                                 {0x28, 4, bits(1.0f)}, {0x2C, 4, bits(2.0f)}, {0x30, 4, bits(3.0f)}};
         for (Field p : at_position(0x14)) f.push_back(p);
         return f;
       }},
      {"timed model without one", definition(2), 53, 1.5f, 0, 1, 0, true,
       [&](const std::vector<Draw>& d) {
         // With an extra of 0 the flag at +0x26 is 0 and the end point's three words are absent
         // from the list, so they must still hold the pattern.
         std::vector<Field> f = {{0x10, 4, now},  {0x20, 2, kAngle},           {0x24, 1, kZone},
                                 {0x34, 4, bits(1.5f)}, {0x25, 1, 0xFF}, {0x22, 2, angle_draw(d[0])},
                                 {0x26, 1, 0}};
         for (Field p : at_position(0x14)) f.push_back(p);
         return f;
       }},
      {"point light", definition(3), 54, 1.5f, 0x99, 0, 0, false,
       [&](const std::vector<Draw>&) {
         // Angle, scale and extra are missing from the list, which makes expect_fields fail if any
         // of them were stored.
         std::vector<Field> f = {{0x10, 4, now}, {0x20, 1, kZone}};
         for (Field p : at_position(0x14)) f.push_back(p);
         return f;
       }},
      {"keyframed sprites", keyframed, 51, 1.5f, 0x1FF, 0, 0, false,
       [&](const std::vector<Draw>&) {
         // Of the extra 0x1FF only the low byte is kept, hence 0xFF at +0x21.
         std::vector<Field> f = {{0x10, 4, now}, {0x20, 1, kZone}, {0x21, 1, 0xFF}, {0x24, 4, bits(1.5f)}};
         for (Field p : at_position(0x14)) f.push_back(p);
         return f;
       }},
      {"shockwave", shockwave, 23, 1.5f, 1, 1, 0, true,
       [&](const std::vector<Draw>& d) {
         std::vector<Field> f = {{0x10, 4, now}, {0x26, 1, kZone},      {0x24, 2, angle_draw(d[0])},
                                 {0x27, 1, 1},   {0x20, 4, bits(1.5f)}, {0x28, 1, 0xFF}};
         for (Field p : at_position(0x14)) f.push_back(p);
         return f;
       }},
      {"lighting flash", definition(6), 45, 1.5f, 0x99, 0, 0, false,
       [&](const std::vector<Draw>&) { return std::vector<Field>{{0x14, 1, kZone}, {0x10, 4, now}}; }},
      {"screen flash", definition(7), 46, 1.5f, 0x99, 0, 0, false,
       [&](const std::vector<Draw>&) { return std::vector<Field>{{0x10, 4, now}}; }},
      // The scale does not reach a puff: the base values do.
      {"rising puff", definition(10), 55, 1.5f, base, 1, 3, true,
       [&](const std::vector<Draw>& d) {
         // Draw 0 is the angle; draws 1 to 3 are the factors for x, y and rise. Each becomes (draw
         // + 0.5) times its base value: a draw of 1.0 for x gives (1.0 + 0.5) * 2.0 = 3.0.
         EXPECT_EQ(d[1].range, 3.0f);
         EXPECT_EQ(d[2].range, 5.0f);
         EXPECT_EQ(d[3].range, 7.0f);
         std::vector<Field> f = {{0x22, 1, kZone},
                                 {0x23, 1, 0xFF},
                                 {0x10, 4, now},
                                 {0x20, 2, angle_draw(d[0])},
                                 {0x24, 4, bits((d[1].result() + 0.5f) * 2.0f)},
                                 {0x28, 4, bits((d[2].result() + 0.5f) * 4.0f)},
                                 {0x2C, 4, bits((d[3].result() + 0.5f) * 8.0f)}};
         for (Field p : at_position(0x14)) f.push_back(p);
         return f;
       }},
      {"emitter", emitter, 56, 0.75f, 0x99, 0, 0, false,
       [&](const std::vector<Draw>&) {
         std::vector<Field> f = {{0x10, 4, now}, {0x20, 1, kZone}, {0x24, 4, bits(0.75f)}};
         for (Field p : at_position(0x14)) f.push_back(p);
         return f;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pool();
    set_random_state(kSeed);
    // From 1, a flip gives 0xFF and a kind that leaves the toggle alone gives 1, so the two cannot
    // be confused.
    mem.write_u8(wp::kEffectSideToggle, 1);
    spawn_effect(c.definition, position, kAngleArg, kZoneArg, c.scale, c.extra);
    const std::vector<uint32_t> spawned = pending();
    ASSERT_EQ(spawned.size(), 1u);
    const uint32_t r = spawned[0];
    EXPECT_EQ(mem.read_u32(r + 4), static_cast<uint32_t>(c.kind));
    EXPECT_EQ(mem.read_u32(r + 0x0C), c.definition);
    size_t ints = 0, floats = 0;
    for (const Draw& d : draws) (d.is_int ? ints : floats) += 1;
    EXPECT_EQ(ints, c.ints);
    EXPECT_EQ(floats, c.floats);
    if (!draws.empty()) {
      EXPECT_TRUE(draws[0].is_int) << "the angle draw comes first";
    }
    EXPECT_EQ(toggle(), c.flips ? 0xFF : 1);
    if (c.extra == end_point) mem.write_u8(end_point, 0x7F);  // copied at spawn: changes do not show
    // The field functions index into the draws, so they run only when the number of draws is the
    // expected one; a mismatch has already been reported above.
    if (draws.size() == c.ints + c.floats) expect_fields(r, c.fields(draws));

    // The first update pass links the record to its kind and hands it to the kind's handler.
    calls().clear();
    updates();
    const std::vector<uint32_t> listed = kind_list(c.kind);

    EXPECT_EQ(listed, std::vector<uint32_t>{r});
    const std::string body = "kind " + std::to_string(c.kind) + " update";
    for (const Seen& s : calls()) {
      if (s.name == body) {
        EXPECT_EQ(s.a[0], r);
      }
    }

    // With the pool full nothing is written or drawn and the toggle stays.
    fresh_pool();
    fill_pool();
    const std::vector<uint32_t> before = pool_words();
    // The toggle is compared with whatever the first half of the case left, 0xFF or 1 depending on
    // the kind.
    const uint8_t side = toggle();
    spawn_effect(c.definition, position, kAngleArg, kZoneArg, c.scale, c.extra);
    EXPECT_TRUE(pool_words() == before) << "the pool changed";
    EXPECT_TRUE(draws.empty());
    EXPECT_EQ(toggle(), side);
  }
}

// The three callees are replaced by recorders, so the test sees exactly which registers and stack
// words the spawner hands on.
TEST_F(EffectSpawner, AreaDamageDebrisAndSparkSpraysAreHandedOnAndOtherKindsDoNothing) {
  Recorder& broadcast = fake(kBroadcastAreaMessage, "broadcastAreaMessage");
  Recorder& debris = fake(game::objects::kSpawnEffectKind62);
  Recorder& spray = fake(kSpawnTrailSparkSpray, "spawnTrailSparkSpray");
  // The words start at +4, so the low half of the first one lies at +6. 0xFFFD is sign-extended on
  // the way and arrives as 0xFFFFFFFD.
  const uint32_t area = definition(8, {0x0000FFFD, 77});  // half extent -3 at +6
  const uint32_t burst = definition(9, {5, bits(3.0f)});
  const uint32_t sparks = definition(12, {3, 4});
  struct Case {
    const char* what;
    uint32_t definition;
    float scale;
    Recorder* callee;
    // The four register arguments, then the stack words; only as many stack words as are listed
    // get compared.
    std::vector<uint32_t> a, stack;
  };
  // The scale of 1.5 does not change the area damage's extent or amount, while the spark spray
  // receives scale and extra unchanged on the stack.
  const Case cases[] = {
      {"area damage", area, 1.5f, &broadcast, {kZone, position, 0xFFFFFFFD, 77}, {0x7F, 0xE49D0A}},
      // 5 pieces at half scale: 2.5 truncates to 2; the speed scales too.
      {"debris", burst, 0.5f, &debris, {position, kZone, 2, 0x1556}, {0x2000, bits(1.5f)}},
      {"spark spray", sparks, 1.5f, &spray, {position, kAngle, kZone, sparks}, {0x99, bits(1.5f)}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fresh_pool();
    const std::vector<uint32_t> before = pool_words();
    spawn_effect(c.definition, position, kAngleArg, kZoneArg, c.scale, 0x99);
    ASSERT_EQ(calls().size(), 1u);
    const Seen s = calls()[0];
    EXPECT_EQ(s.name, c.callee->name());
    EXPECT_EQ(std::vector<uint32_t>(s.a, s.a + 4), c.a);
    EXPECT_EQ(std::vector<uint32_t>(s.stack, s.stack + c.stack.size()), c.stack);
    EXPECT_TRUE(pool_words() == before);
  }
  // 0 and 13 lie just outside the handled kinds 1 to 12, and -1 covers a negative kind.
  for (int32_t kind : {0, 13, -1}) {
    SCOPED_TRACE(kind);
    fresh_pool();
    const std::vector<uint32_t> before = pool_words();
    spawn_effect(definition(kind), position, kAngleArg, kZoneArg, 1.0f, 0x99);
    EXPECT_TRUE(calls().empty());
    EXPECT_TRUE(pool_words() == before);
  }
}

// Kinds 2, 5 and 10 share one toggle byte. It goes 1, -1, stays -1 over the failed spawn, then 1
// and -1 again, and each record keeps the value reached by its own spawn.
TEST_F(EffectSpawner, SpinningEffectsAlternateTheirSignAndAFailedSpawnLeavesIt) {
  fresh_pool();
  mem.write_u8(wp::kEffectSideToggle, 1);
  spawn_effect(definition(2), position, 0, 0, 1.0f, 0);
  const uint32_t first = pending().back();
  EXPECT_EQ(static_cast<int8_t>(mem.read_u8(first + 0x25)), -1);

  // The pool runs out for the next one, then has a record again.
  std::vector<uint32_t> taken = fill_pool();
  spawn_effect(definition(5), position, 0, 0, 1.0f, 0);
  EXPECT_EQ(static_cast<int8_t>(toggle()), -1);
  // Exactly one record is freed, so the next spawn has to take this one, which is checked below.
  run(kReleaseProcessRecord, {taken.back()});
  spawn_effect(definition(5), position, 0, 0, 1.0f, 0);
  const uint32_t second = pending().back();
  EXPECT_EQ(second, taken.back());
  EXPECT_EQ(static_cast<int8_t>(mem.read_u8(second + 0x28)), 1);
  // The previous spawn filled the pool again, so another record must be freed first.
  run(kReleaseProcessRecord, {taken[taken.size() - 2]});
  spawn_effect(definition(10), position, 0, 0, 1.0f, base);
  EXPECT_EQ(static_cast<int8_t>(mem.read_u8(pending().back() + 0x23)), -1);

  // flipEffectSide steps the same byte and answers it unsigned.
  mem.write_u8(wp::kEffectSideToggle, 0x80);
  // Negating -128 gives 128, which does not fit a signed byte and is stored as 0x80 again. The
  // answer is 0x80, not the sign-extended 0xFFFFFF80.
  EXPECT_EQ(run(0x800A2EF0), 0x80u) << "-128 wraps to itself";
  mem.write_u8(wp::kEffectSideToggle, 0xFF);
  EXPECT_EQ(run(0x800A2EF0), 1u);
  EXPECT_EQ(toggle(), 1);
}

TEST_F(EffectSpawner, AngleDrawsAreReducedModulo65535) {
  // 65535 and its multiples give 0, and 65536 gives 1, where masking with 0xFFFF would give 0.
  // 0xFFFFFFFF is 65535 * 65537 and gives 0 only if the draw is treated as unsigned; as -1 it
  // would leave 0xFFFF.
  for (uint32_t value : {0u, 65535u, 3u * 65535u, 65536u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(value);
    fresh_pool();
    set_random_state(state_giving(value));
    spawn_effect(definition(2), position, 0, 0, 1.0f, 0);
    ASSERT_EQ(draws.size(), 1u);
    // Confirms that the chosen state really produced the value, since the angle check below
    // depends on it.
    EXPECT_EQ(draws[0].value, value);
    EXPECT_EQ(mem.read_u16(pending().back() + 0x22), value % 65535u);
  }
}

TEST_F(EffectSpawner, ShockwaveCarriesTheAreaMessageOnlyWithAnExtraAndItsDefinitionsFlag) {
  // 0x80000000 has only its top bit set, so the whole word has to be tested for non-zero, not just
  // a low part of it.
  for (uint32_t extra : {0u, 1u, 0x80000000u}) {
    for (uint8_t flag : {0, 1, 0x80}) {
      SCOPED_TRACE(std::to_string(extra) + " " + std::to_string(flag));
      fresh_pool();
      const uint32_t d = definition(5);
      mem.write_u8(d + 0x2A, flag);
      spawn_effect(d, position, 0, 0, 1.0f, extra);
      // The record gets a plain 1 even when the definition's flag is 0x80: the byte is a yes or
      // no, not a copy.
      EXPECT_EQ(mem.read_u8(pending().back() + 0x27), extra != 0 && flag != 0 ? 1 : 0);
    }
  }
}

TEST_F(EffectSpawner, AreaBlastSpawnsItsTablesEffectAndIndexThreeStartsTheAreaMessage) {
  namespace area = game::objects::area;
  const uint32_t light = definition(3);
  const uint32_t wave = definition(5);
  mem.write_u8(wave + 0x2A, 1);
  // Index 0 holds the light and index 3 the shockwave; 1 and 2 are empty slots.
  words(wp::kAreaBlastEffects, {light, 0, 0, wave});
  auto blast = [&](uint32_t index, uint32_t extra) {
    // Angle and zone again carry extra high bits, which the blast must reduce to 0x0100 and 5; the
    // extra goes on the stack.
    run(wp::kAreaBlast, {position, 0xFFFF0100, kZoneArg, index}, {extra});
  };

  // An ordinary index: the spawner's own result at scale 1.0 with the caller's extra.
  EXPECT_TRUE(outcome([&] { blast(0, 7); }) ==
              outcome([&] { spawn_effect(light, position, 0x0100, kZone, 1.0f, 7); }));

  // Index 3 starts a level-1 area message of 40 and tells the shockwave whether it did.
  fresh_pool();
  // Level 0 means that no area message is running, so the blast below is free to start one.
  mem.write_u8(area::kLevel, 0);
  // The caller's extra is 0, yet the record ends up with 1 at +0x27: for index 3 the shockwave's
  // extra comes from the start of the message, not from the caller.
  blast(3, 0);
  EXPECT_EQ(mem.read_u8(area::kLevel), 1);
  EXPECT_EQ(mem.read_u32(area::kAmount), 40u);
  EXPECT_EQ(mem.read_u32(area::kSource), 0x7Fu);
  uint32_t r = pending().back();
  EXPECT_EQ(mem.read_u32(r + 4), 23u);
  EXPECT_EQ(mem.read_u32(r + 0x20), bits(1.0f));
  EXPECT_EQ(mem.read_u8(r + 0x27), 1) << "the message started";
  // No update runs in between, so the first message still holds the level. The shockwave is
  // spawned all the same, only without the message.
  blast(3, 0);
  r = pending().back();
  EXPECT_EQ(mem.read_u8(r + 0x27), 0) << "refused while the first one runs";

  // A blast index without a definition does nothing, index 3 included.
  words(wp::kAreaBlastEffects, {light, 0, 0, 0});
  // Index 3 is now an empty slot too, so the missing definition must be noticed before the message
  // is started: the level has to stay 0.
  for (uint32_t index : {1u, 3u}) {
    SCOPED_TRACE(index);
    fresh_pool();
    mem.write_u8(area::kLevel, 0);
    const std::vector<uint32_t> before = pool_words();
    blast(index, 7);
    EXPECT_TRUE(pool_words() == before);
    EXPECT_EQ(mem.read_u8(area::kLevel), 0);
  }
}

// Each direct spawn and the equivalent spawner call run through outcome from the same start and
// must leave identical results.
TEST_F(EffectSpawner, DirectSpawnsWriteWhatTheSpawnerWritesForTheirKind) {
  const uint32_t scale = bits(1.5f);
  const uint32_t timed = definition(2), light = definition(3), wave = definition(5), flash = definition(6),
                 screen = definition(7);
  mem.write_u8(wave + 0x2A, 1);
  struct Case {
    const char* what;
    uint32_t vram;
    std::vector<uint32_t> a, stack;  // the direct spawn's arguments
    uint32_t definition;
    float scale;
    uint32_t extra;  // the spawner's
  };
  // 0x9999, 0x4444 and 0x5555 stand in arguments that must leave no trace: the spawner is given
  // other values there and the records still have to match. The keyframed effect's 0x101 matches
  // an extra of 1 because only the low byte counts.
  const Case cases[] = {
      {"spawnEffectSequence", 0x800A2F0C, {position, kAngle, kZone, sequence}, {0x77, scale}, sequence, 1.5f, 0x77},
      {"spawnEffectEmitter", 0x800A396C, {position, 0x9999, kZone, emitter}, {0x4444, scale}, emitter, 1.5f, 0},
      {"spawnTimedModelEffect", 0x800A3B68, {position, kAngle, kZone, timed}, {end_point, scale}, timed, 1.5f,
       end_point},
      {"spawnShockwaveEffect", 0x800A3DC8, {position, kZone, scale, wave}, {1}, wave, 1.5f, 1},
      {"spawnLightingFlash", 0x800A3ED0, {kZone, flash}, {}, flash, 1.0f, 0},
      {"spawnScreenFlash", 0x800A3F2C, {0x5555, screen}, {}, screen, 1.0f, 0},
      {"spawnKeyframedEffect", 0x800A3F78, {position, kZone, keyframed, 0x101}, {scale}, keyframed, 1.5f, 1},
      {"spawnPointLightEffect", 0x800A4018, {position, kZone, light}, {}, light, 1.0f, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome direct = outcome([&] {
      testsupport::Call call = this->call(c.vram, gametest::Args{c.a, c.stack});
      (void)call;
    });
    const Outcome spawner = outcome([&] { spawn_effect(c.definition, position, kAngle, kZone, c.scale, c.extra); });
    EXPECT_TRUE(direct == spawner);
  }

  // The direct puff draws its three factors from its own range and offset.
  const uint32_t puff = definition(10);
  Outcome direct = outcome([&] { run(0x800A3C8C, {position, 0x9999, kZone, puff}, {base}); });
  ASSERT_EQ(draws.size(), 4u);
  EXPECT_EQ(std::vector<float>({draws[1].range, draws[2].range, draws[3].range}), std::vector<float>({8, 8, 8}));
  // Computed before the spawner runs below, because that run makes draws of its own.
  const std::vector<uint32_t> factors = {bits((draws[1].result() + 0.25f) * 2.0f),
                                         bits((draws[2].result() + 0.25f) * 4.0f),
                                         bits((draws[3].result() + 0.25f) * 8.0f)};
  // Index 8 is offset 4 + 4 * 8 = 0x24, so this range covers the three factors at +0x24, +0x28 and
  // +0x2C.
  EXPECT_EQ(std::vector<uint32_t>(direct.words.begin() + 8, direct.words.begin() + 11), factors);
  Outcome spawner = outcome([&] { spawn_effect(puff, position, kAngle, kZone, 1.5f, base); });
  // The factors differ by design, as the spawner uses its own ranges and offset, so they are cut
  // from both. The generator state is still compared and shows that both paths draw equally often.
  for (Outcome* o : {&direct, &spawner}) o->words.erase(o->words.begin() + 8, o->words.begin() + 11);
  EXPECT_TRUE(direct == spawner);
}

}  // namespace effect_spawner_test
}  // namespace
