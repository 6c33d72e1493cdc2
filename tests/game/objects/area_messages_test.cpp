// Area messages with scripted receivers in the handler table, on records of the real process pool:
// the query and its list, the sort alone, wave steps over several frames, the level that keeps
// waves apart, the falloff's single-precision steps, and the reset by initProcessHandlers.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "game/console_call.h"
#include "game/objects/contract.h"
#include "tests/support/game_world.h"

namespace {
namespace area_messages_test {

namespace objects = game::objects;

constexpr uint32_t kCursor = 0x803A8320, kCentreX = 0x803A8328, kCentreY = 0x803A832C, kLevel = 0x803A8330,
                   kSource = 0x803A8334, kZone = 0x803A8338, kHits = 0x803A8340, kCleared = 0x803AA740,
                   kFlagWord = 0x803AA744, kCount = 0x803AA748, kAmount = 0x803AA74C, kBlockEnd = 0x803AA750;
constexpr uint32_t kCountedTotal = 0x802194B0;
constexpr uint32_t kSortAreaHits = 0x800EBF80;
constexpr uint32_t kKillProcess = 0x800A1BE0, kInitProcessHandlers = 0x800A22CC;
constexpr uint32_t kHandlerTable = 0x80224B58;

constexpr float kX = 100.0f, kY = 200.0f;

// What a receiver answers: to the query nothing (0), always (2) or ranked (any other byte) at x,
// y; to the waves its answers in turn, the last one repeating.
struct Script {
  uint8_t query = 0;
  float x = 0, y = 0;
  std::vector<uint8_t> waves = {0};
  std::function<void(uint8_t* rdram, quorl_context* ctx)> on_wave = {};  // runs after it answers a wave
};
Script ranked(float dx, float dy, std::vector<uint8_t> waves = {0}) { return {1, kX + dx, kY + dy, waves, {}}; }
Script always(std::vector<uint8_t> waves = {0}) { return {2, 0, 0, waves, {}}; }

// One message a receiver got.
struct Told {
  uint32_t record, sender, code, data, answer;
  uint8_t answer_on_entry;
  std::vector<uint8_t> bytes;  // the data, 8 bytes for a query and 28 for a wave
};

class AreaMessages : public gametest::GameTest {
 protected:
  // A process of `kind`, spawned and linked by the real process manager, answering by `script`.
  uint32_t receiver(int kind, const Script& script) {
    if (installed_.insert(kind).second) {
      handler(kind).does([this](uint8_t* rdram, quorl_context* ctx) { respond(rdram, ctx); });
    }
    const uint32_t r = place_process(kind);
    scripts_[r] = script;
    return r;
  }
  uint32_t send(uint32_t zone, uint32_t source, uint32_t amount, uint32_t level, uint32_t flag_word = 0) {
    const uint32_t centre = scratch(16);
    mem.write_f32(centre, kX);
    mem.write_f32(centre + 4, kY);
    mem.write_f32(centre + 8, 12345.0f);
    return run(objects::kSendAreaMessage, {centre, zone, source, amount}, {level, flag_word});
  }
  // One wave step; the records told the wave, in order.
  std::vector<uint32_t> wave(uint32_t radius) {
    const size_t before = told_.size();
    run(objects::kSendAreaMessageCode5, {radius});
    std::vector<uint32_t> out;
    for (size_t i = before; i < told_.size(); ++i) {
      if (told_[i].code == 5) out.push_back(told_[i].record);
    }
    return out;
  }
  // The records of the AreaHit list, in order.
  std::vector<uint32_t> list() const {
    std::vector<uint32_t> out;
    const uint32_t n = mem.read_u32(kCount);
    for (uint32_t i = 0; i < n && i < 768; ++i) out.push_back(mem.read_u32(kHits + 12 * i));
    return out;
  }
  uint32_t entry_word(uint32_t i, uint32_t offset) const { return mem.read_u32(kHits + 12 * i + offset); }

  // The six receivers of the walk-through, answering in query order (one kind each, rising).
  struct Six {
    uint32_t a, b, c, d, e, f;
  };
  Six place_six(std::vector<uint8_t> b_waves = {1}, std::vector<uint8_t> e_waves = {0}) {
    Six s;
    s.a = receiver(19, ranked(-3.0f, 0.0f));  // key 9
    s.b = receiver(22, always(b_waves));
    s.c = receiver(24, ranked(-3.9f, 4.2f));  // trunc(3.9), trunc(-4.2): key 25
    s.d = receiver(25, ranked(0.0f, 3.0f));   // key 9
    s.e = receiver(30, always(e_waves));
    s.f = receiver(33, ranked(0.9f, -0.7f));  // both differences truncate to 0: key 0
    return s;
  }

  std::vector<Told> told_;
  std::map<uint32_t, Script> scripts_;
  std::map<uint32_t, size_t> waves_seen_;

 private:
  void respond(uint8_t* rdram, quorl_context* ctx) {
    auto reg = [&](int r) { return quorl::arg_u32(ctx, r); };
    Told t{reg(quorl::r_a0), reg(quorl::r_a1), reg(quorl::r_a2), reg(quorl::r_a3), 0, 0, {}};
    t.answer = quorl::read_u32(rdram, quorl::sign_extend32(reg(quorl::r_sp) + 0x10));
    t.answer_on_entry = mem.read_u8(t.answer);
    t.bytes = mem.read_bytes(t.data, t.code == 4 ? 8 : 28);
    told_.push_back(t);
    auto it = scripts_.find(t.record);
    if (it == scripts_.end()) return;
    const Script& s = it->second;
    if (t.code == 4) {
      mem.write_u8(t.answer, s.query);
      if (s.query != 0 && s.query != 2) {
        mem.write_f32(t.answer + 4, s.x);
        mem.write_f32(t.answer + 8, s.y);
      }
    } else if (t.code == 5) {
      const size_t n = waves_seen_[t.record]++;
      mem.write_u8(t.answer, s.waves[std::min(n, s.waves.size() - 1)]);
      // A copy runs, so that the action may change the scripts.
      if (auto action = s.on_wave) action(rdram, ctx);
    }
  }
  std::set<int> installed_;
};

std::vector<uint8_t> be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
std::vector<uint8_t> bef(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return be32(u);
}

TEST_F(AreaMessages, QueryAsksEveryLiveProcessAndSortsTheAnswers) {
  const Six s = place_six();
  // Not asked: a record still pending, a record of a kind without a message handler, and a record
  // whose kind word lies outside the table (the word where its row would be names a handler).
  const uint32_t second_b = receiver(22, always());
  const uint32_t kindless = place_process(20);
  const uint32_t stray = receiver(19, always());
  const uint32_t pending_record = place_process(22, false);
  scripts_[pending_record] = always();
  mem.write_u32(stray + 4, 100);
  const gametest::Recorder& steered = fake(0x80061F00, "steered");
  mem.write_u32(kHandlerTable + 12 * 100 + 4, 0x80061F00);
  mem.write_u32(kCleared, 7);
  mem.write_u32(kCursor, 99);

  EXPECT_EQ(send(0x103, 1, 40, 1, 1), 1u);
  EXPECT_EQ(steered.count(), 0u);
  std::set<uint32_t> asked;
  for (const Told& t : told_) {
    asked.insert(t.record);
    EXPECT_EQ(t.code, 4u);
    EXPECT_EQ(t.sender, 0u);
    EXPECT_EQ(t.answer_on_entry, 0u) << "answer byte not cleared";
    EXPECT_EQ(t.bytes[0], 3u);  // the zone's low byte
    EXPECT_EQ(std::vector<uint8_t>(t.bytes.begin() + 4, t.bytes.end()), be32(1));
  }
  EXPECT_EQ(asked, (std::set<uint32_t>{s.a, s.b, s.c, s.d, s.e, s.f, second_b}));
  EXPECT_EQ(told_.size(), 7u);
  EXPECT_EQ(asked.count(pending_record) + asked.count(kindless) + asked.count(stray), 0u);

  // The always-answers first, then by rising key; the cursor at the first ranked entry.
  const std::set<uint32_t> always_first = {second_b, s.b, s.e};
  const std::vector<uint32_t> got = list();
  ASSERT_EQ(got.size(), 7u);
  EXPECT_EQ(std::set<uint32_t>(got.begin(), got.begin() + 3), always_first);
  EXPECT_EQ(std::vector<uint32_t>(got.begin() + 3, got.end()), (std::vector<uint32_t>{s.f, s.d, s.a, s.c}));
  const int32_t keys[] = {-1, -1, -1, 0, 9, 9, 25};
  for (uint32_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(static_cast<int32_t>(entry_word(i, 8)), keys[i]) << i;
    EXPECT_EQ(entry_word(i, 4), mem.read_u32(got[i])) << "serial copy of entry " << i;
  }
  EXPECT_EQ(mem.read_u32(kCursor), 3u);
  EXPECT_EQ(mem.read_f32(kCentreX), kX);
  EXPECT_EQ(mem.read_f32(kCentreY), kY);
  EXPECT_EQ(mem.read_u8(kLevel), 1u);
  EXPECT_EQ(mem.read_u32(kSource), 1u);
  EXPECT_EQ(mem.read_u8(kZone), 3u);
  EXPECT_EQ(mem.read_u32(kFlagWord), 1u);
  EXPECT_EQ(mem.read_u32(kAmount), 40u);
  EXPECT_EQ(mem.read_u32(kCleared), 0u);
}

TEST_F(AreaMessages, WalkThroughSortsAlwaysFirstAndTellsEachInItsFrame) {
  const Six s = place_six();
  ASSERT_EQ(send(2, 127, 100, 1), 1u);
  EXPECT_EQ(list(), (std::vector<uint32_t>{s.b, s.e, s.f, s.d, s.a, s.c}));
  EXPECT_EQ(mem.read_u32(kCursor), 2u);

  // b accepts at once and is never told again; e keeps answering 0 and is told every time.
  EXPECT_EQ(wave(0), (std::vector<uint32_t>{s.b, s.e, s.f}));
  EXPECT_EQ(mem.read_u32(kCursor), 3u);
  EXPECT_EQ(wave(3), (std::vector<uint32_t>{s.e, s.d, s.a}));
  EXPECT_EQ(mem.read_u32(kCursor), 5u);
  EXPECT_EQ(wave(5), (std::vector<uint32_t>{s.e, s.c}));
  EXPECT_EQ(wave(9), (std::vector<uint32_t>{s.e}));
  EXPECT_EQ(mem.read_u32(kCursor), 6u);
  EXPECT_EQ(entry_word(0, 4), 1u);               // b accepted
  EXPECT_EQ(entry_word(1, 4), mem.read_u32(s.e));  // e did not

  // The wave's data and answer byte.
  const Told& last = told_.back();
  EXPECT_EQ(last.sender, 0u);
  EXPECT_EQ(last.answer_on_entry, 0u);
  std::vector<uint8_t> data;
  for (auto part : {bef(kX), bef(kY), be32(81), be32(127), be32(0), be32(100)}) {
    data.insert(data.end(), part.begin(), part.end());
  }
  data.push_back(2);
  EXPECT_EQ(std::vector<uint8_t>(last.bytes.begin(), last.bytes.begin() + 25), data);
}

TEST_F(AreaMessages, RecordsFreedOrReusedSinceTheQueryAreNotTold) {
  const Six s = place_six({0}, {0});
  ASSERT_EQ(send(2, 127, 100, 1), 1u);
  run(kKillProcess, {s.b});  // an always-entry
  run(kKillProcess, {s.d});  // a ranked entry
  // The record of d taken again by a newer process of the same kind.
  const uint32_t again = receiver(25, always());
  ASSERT_EQ(again, s.d);
  EXPECT_EQ(wave(3), (std::vector<uint32_t>{s.e, s.f, s.a}));
  EXPECT_EQ(mem.read_u32(kCursor), 5u);  // past d all the same
}

TEST_F(AreaMessages, ANewerMessageStartedMidWaveHandsTheDriverItsList) {
  const uint32_t x = receiver(19, always());
  const uint32_t r1 = receiver(22, ranked(0.0f, 0.0f));
  const uint32_t r2 = receiver(24, ranked(2.0f, 0.0f));  // key 4
  ASSERT_EQ(send(0, 127, 40, 1), 1u);
  ASSERT_EQ(list(), (std::vector<uint32_t>{x, r1, r2}));
  // Told the wave, r1 starts a blast of its own at a higher level, which x no longer answers.
  scripts_[r1].on_wave = [&](uint8_t* rdram, quorl_context* ctx) {
    scripts_[x] = Script{};
    scripts_[r1].on_wave = nullptr;
    game::Frame frame(rdram, ctx, 0x40);
    const uint32_t centre = scratch(16);
    mem.write_f32(centre, kX);
    mem.write_f32(centre + 4, kY);
    EXPECT_EQ(game::call(rdram, ctx, objects::kSendAreaMessage, {centre, 0, 127, 40}, {2, 0}), 1u);
  };
  // The driver goes on from the new list's cursor (0) plus one: r2, the second entry now.
  const std::vector<uint32_t> got = wave(5);
  EXPECT_EQ(list(), (std::vector<uint32_t>{r1, r2}));
  EXPECT_EQ(got, (std::vector<uint32_t>{x, r1, r2}));
  EXPECT_EQ(mem.read_u32(kCursor), 2u);
}

TEST_F(AreaMessages, FarObjectsSortFirstSoTheAlwaysPassStandsAside) {
  const uint32_t near = receiver(22, always());
  const uint32_t far = receiver(24, ranked(-46341.0f, 0.0f));  // 46341 squared wraps negative
  ASSERT_EQ(send(0, 127, 40, 1), 1u);
  EXPECT_EQ(list(), (std::vector<uint32_t>{far, near}));
  EXPECT_EQ(static_cast<int32_t>(entry_word(0, 8)), -2147479015);
  EXPECT_EQ(mem.read_u32(kCursor), 0u);
  EXPECT_EQ(wave(0), (std::vector<uint32_t>{far, near}));
  EXPECT_EQ(wave(50), std::vector<uint32_t>{});
  EXPECT_EQ(wave(50000), std::vector<uint32_t>{});
}

TEST_F(AreaMessages, NobodyAnsweringStartsAnEmptyWave) {
  receiver(19, Script{});
  receiver(48, Script{});
  mem.write_u32(kCursor, 5);
  mem.write_u32(kCount, 5);
  EXPECT_EQ(send(0, 127, 40, 1), 1u);
  EXPECT_EQ(told_.size(), 2u);
  EXPECT_EQ(mem.read_u32(kCount), 0u);
  EXPECT_EQ(mem.read_u32(kCursor), 0u);
  EXPECT_EQ(wave(0), std::vector<uint32_t>{});
  EXPECT_EQ(wave(1000), std::vector<uint32_t>{});
}

TEST_F(AreaMessages, TheListKeepsSevenHundredSixtyEightAnswersButAsksEveryone) {
  std::vector<uint32_t> placed;
  for (int i = 0; i < 769; ++i) placed.push_back(receiver(24, ranked(static_cast<float>(i), 0.0f)));
  ASSERT_EQ(send(0, 127, 40, 1), 1u);
  EXPECT_EQ(told_.size(), 769u);
  EXPECT_EQ(mem.read_u32(kCount), 768u);
  // The list's newest spawn is asked first, so the first one placed is asked last and dropped.
  const std::vector<uint32_t> got = list();
  EXPECT_EQ(std::set<uint32_t>(got.begin(), got.end()).count(placed.front()), 0u);
  EXPECT_EQ(got.front(), placed[1]);
  EXPECT_EQ(mem.read_u32(kBlockEnd - 4), 40u);  // the amount word after the list is intact
}

TEST_F(AreaMessages, SortMovesWholeEntriesInTheGamesOrder) {
  struct Case {
    std::vector<int32_t> keys;
    std::string order;  // the entries' letters after the sort
  };
  const Case cases[] = {
      {{}, ""},
      {{4}, "A"},
      {{5, 4}, "BA"},
      {{4, 4}, "AB"},
      {{5, 5, 5}, "BAC"},
      {{3, 1, 2}, "BCA"},
      {{2, 2, 1, 2, 1}, "ECBDA"},
      {{9, -1, 25, 9, -1, 0}, "BEFDAC"},
      {{INT32_MAX, -2147479015, -1}, "BCA"},  // signed keys
  };
  const uint32_t base = scratch(12 * 8 + 12);
  for (const Case& c : cases) {
    const uint32_t n = static_cast<uint32_t>(c.keys.size());
    for (uint32_t i = 0; i < n; ++i) {
      mem.write_u32(base + 12 * i, 'A' + i);
      mem.write_u32(base + 12 * i + 4, 0x1000 + i);
      mem.write_u32(base + 12 * i + 8, static_cast<uint32_t>(c.keys[i]));
    }
    mem.write_u32(base + 12 * n, 0xFEEDF00D);
    run(kSortAreaHits, {base, n});
    std::string order;
    for (uint32_t i = 0; i < n; ++i) {
      const uint32_t tag = mem.read_u32(base + 12 * i);
      order += static_cast<char>(tag);
      EXPECT_EQ(mem.read_u32(base + 12 * i + 4), 0x1000 + tag - 'A') << c.order;
      EXPECT_EQ(static_cast<int32_t>(mem.read_u32(base + 12 * i + 8)), c.keys[tag - 'A']) << c.order;
    }
    EXPECT_EQ(order, c.order);
    EXPECT_EQ(mem.read_u32(base + 12 * n), 0xFEEDF00Du) << c.order;
  }
  // Falling keys recurse once per entry, each level with its console frame.
  const uint32_t many = scratch(12 * 768);
  for (uint32_t i = 0; i < 768; ++i) mem.write_u32(many + 12 * i + 8, 768 - i);
  run(kSortAreaHits, {many, 768});
  for (uint32_t i = 0; i < 768; ++i) ASSERT_EQ(mem.read_u32(many + 12 * i + 8), i + 1) << i;
}

TEST_F(AreaMessages, LevelsKeepWavesApart) {
  EXPECT_EQ(send(0, 127, 40, 0), 0u);  // level 0 starts nothing
  EXPECT_EQ(mem.read_u8(kLevel), 0u);
  EXPECT_EQ(send(1, 127, 40, 1), 1u);
  const std::vector<uint8_t> running = mem.read_bytes(kCursor, kBlockEnd - kCursor);
  // A send at the same level or below is refused and changes nothing.
  EXPECT_EQ(send(5, 3, 77, 1), 0u);
  EXPECT_EQ(send(5, 3, 77, 0x100), 0u);  // only the low byte of the level word counts
  EXPECT_EQ(mem.read_bytes(kCursor, kBlockEnd - kCursor), running);
  // A higher one replaces it.
  EXPECT_EQ(send(5, 3, 77, 0x302), 1u);
  EXPECT_EQ(mem.read_u8(kLevel), 2u);
  EXPECT_EQ(mem.read_u32(kAmount), 77u);
  EXPECT_EQ(mem.read_u8(kZone), 5u);
  // Its end returns to idle; only the end of level 99 takes one from the counted-object total.
  mem.write_u32(kCountedTotal, 4);
  run(objects::kConsumeAreaMessageLevel);
  EXPECT_EQ(mem.read_u8(kLevel), 0u);
  EXPECT_EQ(mem.read_u32(kCountedTotal), 4u);
  EXPECT_EQ(send(0, 127, 100, 99), 1u);
  EXPECT_EQ(send(0, 127, 100, 98), 0u);
  run(objects::kConsumeAreaMessageLevel);
  EXPECT_EQ(mem.read_u8(kLevel), 0u);
  EXPECT_EQ(mem.read_u32(kCountedTotal), 3u);
  mem.write_u32(kCountedTotal, 0);
  mem.write_u8(kLevel, 99);
  run(objects::kConsumeAreaMessageLevel);
  EXPECT_EQ(mem.read_u32(kCountedTotal), 0xFFFFFFFFu);
  // Nothing overrides 255.
  EXPECT_EQ(send(0, 127, 100, 255), 1u);
  EXPECT_EQ(send(0, 127, 100, 0x1FF), 0u);
  run(objects::kResetAreaMessageLevel);
  EXPECT_EQ(mem.read_u8(kLevel), 0u);
  EXPECT_EQ(mem.read_u32(kAmount), 100u);  // the reset touches the level alone

  // The set-up of the process handlers returns the block to idle.
  mem.write_u8(kLevel, 7);
  run(kInitProcessHandlers);
  EXPECT_EQ(mem.read_u8(kLevel), 0u);
}

TEST_F(AreaMessages, FalloffIsSinglePrecisionInTheGivenOrder) {
  struct Case {
    float reference, slope, offset;
    int32_t amount, distance;
    uint32_t result;
  };
  const Case cases[] = {
      {1000.0f, 0.5f, 0.25f, 100, 250, 62},
      {100.0f, 1.0f, 0.0f, 7, 150, 0xFFFFFFFD},  // -3.5 truncates toward zero
      // 0.7f times 1e8 rounds to 70000000 in single precision (69999998 in double).
      {10.0f, 1.0f, 0.0f, 100000000, 3, 70000000},
      // (2/3)·3 rounds to 2 before the offset is added (a fused step leaves 5.96e-8, giving 5).
      {3.0f, 3.0f, -2.0f, 100000000, 1, 0},
      {1.0f, 1.0f, 0.0f, 16777217, 0, 16777216},  // the amount as a float
      {1.0f, 1.0f, 0.0f, 1000000000, -1000000000, 0x80000000},  // out of range
  };
  for (const Case& c : cases) {
    K(0x80076710, c.reference);
    K(0x80076714, c.slope);
    K(0x80076718, c.offset);
    EXPECT_EQ(run(objects::kScaleByFalloff, {static_cast<uint32_t>(c.amount), static_cast<uint32_t>(c.distance)}),
              c.result)
        << c.amount << " at " << c.distance;
  }
}

}  // namespace area_messages_test
}  // namespace
