#pragma once
// Shared fixture of the behaviour controller's tests: the game test fixture with recorders at the
// services not built yet, player unit iterators that walk the owners' group lists as the game's
// do, a recorder at the segment cast that a test scripts per call, computer and pad-driven units,
// the controller started through the real createBehaviourController on a fresh game arena, and
// calls of the folder's native functions.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <utility>
#include <vector>

#include "game/units/behaviour.h"
#include "tests/support/game_world.h"

namespace behaviourtest {

namespace units = game::units;
using gametest::Recorder;
using gametest::Seen;

// What a segment cast meets: v0 (its low 16 bits non-zero for a hit) and the owner word and side
// code of the GridContact.
struct CastResult {
  uint32_t hit = 0;
  uint32_t owner = 0;
  uint16_t side = 0;
};
// A cast from unit `from`'s aim point to unit `to`'s, as the awareness scan makes them.
using CastScript = std::function<CastResult(uint32_t from, uint32_t to)>;
// Any cast: the console addresses of its start and end x/y and its type mask.
using SegmentScript = std::function<CastResult(uint32_t from, uint32_t to, uint32_t mask)>;

// Recorders with bodies at nextPlayerUnit and nextPlayerUnitMatching: the owner's group lists 0..3
// in order, the matching one testing the flags and the zone of the reference unit.
void walk_unit_lists(gametest::GameWorld& world);

struct UnitPlacement {
  int owner = 0;
  float x = 0, y = 0;
  uint8_t zone = 0;
  uint32_t flags = 0;  // beside the alive flag: units::unit_record::kPadDriven, ...
  float range = 0;     // engagement range
  uint32_t state = 0;  // behaviour state
};

class BehaviourTest : public gametest::GameTest {
 protected:
  void SetUp() override;

  // A unit with its process, pushed on its owner's group 0 list.
  uint32_t unit(const UnitPlacement& p);
  // Gives the unit an owner block of its own whose team word is `team` (units of one team share
  // it), without a PlayerRecord.
  void set_team(uint32_t unit, uint32_t team);
  // The real createBehaviourController on a fresh game arena; the work area.
  uint32_t start_controller();
  // One update of the controller's process; the verdict it left (0 keeps the process).
  uint32_t update();
  // The controller's ProcessRecord (0 when none was spawned).
  uint32_t controller_process() const { return process_; }

  // A call of one of the folder's native functions with a0.. and the stack words.
  uint32_t native(quorl_func* func, std::initializer_list<uint32_t> a = {}, std::initializer_list<uint32_t> stack = {});

  // The segment cast's recorder; `segment_script`, else `cast_script`, answers each call (nothing
  // hit when both are empty).
  Recorder* cast = nullptr;
  CastScript cast_script;
  SegmentScript segment_script;
  // The (from, to) units of the casts so far.
  std::vector<std::pair<uint32_t, uint32_t>> casts() const;

 private:
  uint32_t verdict_ = 0;
  uint32_t process_ = 0;
};

}  // namespace behaviourtest
