#pragma once
// The game test fixture: a console-memory window with the game's function table loaded fresh,
// recorders at contract addresses that no table registers (or at any function or hook slot), test bodies in the process handler table, placers for the records the game subsystems
// share, and a digest of the game's memory to compare one scenario run in two windows.
//
//     class Shells : public gametest::GameTest {
//      protected:
//       void SetUp() override { fake_unbuilt(); }
//     };
//     TEST_F(Shells, ...) {
//       Recorder& cast = fake(game::collision::kGridSegmentCast).returns(1);
//       const uint32_t unit = place_unit({.owner = 0, .type = 2, .x = 100.0f});
//       run(game::weapons::kSpawnProjectile37, {position, zone, velocity, drift}, {angle, ...});
//       EXPECT_EQ(cast.count(), 1u);
//     }
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/contract.h"
#include "game/hooks.h"
#include "runtime/quorl.h"
#include "tests/support/call.h"
#include "tests/support/console_memory.h"

namespace gametest {

// The console stack of the calls, and the memory the placers take their blocks from (console
// memory that no game record uses).
constexpr uint32_t kStackTop = 0x801FFF00;
constexpr uint32_t kScratch = 0x80600000;
constexpr uint32_t kScratchEnd = 0x80800000;

// One call seen by a recorder: a0..a3, the stack words from sp+0x10 and f12, f14 as floats.
struct Seen {
  std::string name;
  uint32_t vram = 0;  // the recorder's address, 0 for a hook slot
  uint32_t a[4] = {};
  uint32_t stack[12] = {};
  float f12 = 0, f14 = 0;
  uint32_t sp = 0;
  int recorder = -1;
};

// Every service of the game folders' contracts.
std::vector<game::Service> contract_services();

// Every call the recorders saw in this test, in order, and their names.
std::vector<Seen>& calls();
std::vector<std::string> names();
// Appends a call to the log, for fakes written by hand.
void note(uint8_t* rdram, quorl_context* ctx, const std::string& name);

using Body = std::function<void(uint8_t* rdram, quorl_context* ctx)>;

// A recording fake at a console address or in a hook slot. A call is logged, v0 gets the scripted
// answer (0 unless set) and f0 the scripted float, then the body runs and the reply is written.
class Recorder {
 public:
  Recorder& returns(uint32_t v0);
  // Answers in turn; the last one repeats.
  Recorder& returns(std::vector<uint32_t> v0s);
  Recorder& returns_float(float f0);
  Recorder& does(Body body);
  // Words written to the reply address sp+0x10 when it is not 0 (a message handler's reply).
  Recorder& replies(std::vector<uint32_t> words);

  const std::string& name() const { return name_; }
  std::vector<Seen> calls() const;
  size_t count() const { return calls().size(); }
  // The last call (a failure and an empty record when there was none).
  Seen last() const;

 private:
  friend struct Registry;
  friend class GameWorld;
  void run(uint8_t* rdram, quorl_context* ctx);
  int id_ = -1;
  std::string name_;
  uint32_t vram_ = 0;
  std::vector<uint32_t> answers_;
  size_t calls_made_ = 0;
  std::optional<float> f0_;
  Body body_;
  std::vector<uint32_t> reply_;
};

// Arguments of a call: a0.. (at most four), the words from sp+0x10 and the float registers.
struct Args {
  std::vector<uint32_t> a = {};
  std::vector<uint32_t> stack = {};
  std::optional<float> f12 = {}, f14 = {};
};

enum class HandlerSlot : uint32_t { kUpdate = 0, kMessage = 1, kDraw = 2 };

struct PlayerSpec {
  uint8_t flags = 0;  // game::units::player_record::kHuman, kHasView, ...
  int team = -1;      // TeamRecord number, -1 for none (word 0)
};

struct UnitTypeSpec {
  std::array<int16_t, 6> box = {-20, 20, -30, 30, 0, 20};  // min x, max x, min y, max y, bottom, top
  uint16_t hit_points = 100;
  int32_t cost = 0;
  uint32_t flags = 0;
  int32_t score = 0;
};

struct UnitSpec {
  int owner = 0;  // player index, 127 = none
  int type = 0;
  int group = 0;  // 0..3: in the owner's list of that group; 4: in none
  float x = 0, y = 0, height = 0;
  uint16_t heading = 0;
  uint8_t zone = 0;
  uint32_t flags = 0;  // beside the alive flag
};

// A zone's rectangle on the ground plane (outer and inner alike).
struct Zone {
  int16_t min_x = -4096, min_y = -4096, max_x = 4096, max_y = 4096;
};

// The MatchSetup words the game-mode set-up reads (game/frontend/contract.h).
struct MatchSpec {
  uint32_t kind = 2;  // matchKind
  uint8_t humans = 1; // playerCount
  std::array<uint32_t, 4> seat_types = {1, 0, 0, 0};
  std::array<uint32_t, 4> active_seat_levels = {1, 1, 1, 1};
  std::array<uint32_t, 4> teams = {1, 2, 3, 4};
  uint32_t active_option_level = 0;
  uint32_t selection = 0;
};

struct Counts {
  uint8_t humans = 1, views = 1, players = 1;
  uint32_t level = 0, mode = 0;
};

struct PlayerDefinitionSpec {
  std::array<uint32_t, 5> unit_types = {0, 1, 2, 3, 4};
  std::array<uint8_t, 3> colour = {255, 255, 255};
  std::array<int32_t, 2> grants = {0, 0};
  int32_t profile = 0;
};

class GameWorld {
 public:
  // A fresh window with the game's function table loaded fresh; the recorders of an earlier world
  // are gone.
  GameWorld();
  ~GameWorld();
  GameWorld(const GameWorld&) = delete;
  GameWorld& operator=(const GameWorld&) = delete;

  testsupport::ConsoleMemory mem;
  uint8_t* rdram() const { return mem.rdram(); }

  // Loads the game's function table fresh, drops every recorder and the log and gives the hook
  // slots their earlier bodies back; console memory stays as it is.
  void reload();

  // ---- calls: the console stack starts at kStackTop and must be back there afterwards ----------
  testsupport::Call call(uint32_t vram, const Args& args = {});
  testsupport::Call call(const game::Service& service, const Args& args = {}) { return call(service.vram, args); }
  // v0's low word.
  uint32_t run(uint32_t vram, std::initializer_list<uint32_t> a = {}, std::initializer_list<uint32_t> stack = {});
  uint32_t run(const game::Service& service, std::initializer_list<uint32_t> a = {},
               std::initializer_list<uint32_t> stack = {}) {
    return run(service.vram, a, stack);
  }

  // ---- recorders --------------------------------------------------------------------------------
  // Puts a recorder at the address (in place of what is registered there) or renews the one there.
  static Recorder& fake(uint32_t vram, const std::string& name);
  static Recorder& fake(const game::Service& service) { return fake(service.vram, service.name); }
  // Puts a recorder into a hook slot for the lifetime of this world, or until restore_hooks().
  Recorder& fake_hook(quorl_func*& slot, const std::string& name);
  // Gives every hook slot with a recorder its earlier body back.
  void restore_hooks();
  // A recorder at every contract address that no game table registers; addresses that already
  // have a recorder keep it. Returns how many were placed.
  static int fake_unbuilt();

  // ---- the process manager and the handler table ---------------------------------------------
  // Resets the process pool and the handler table with the real initProcessHandlers (once per
  // world; the placers call it; its calls are not logged).
  void start_processes();
  // A recorder in a kind's slot of the handler table. A message handler sees a0 target, a1 sender,
  // a2 id, a3 data and the reply address as its first stack word.
  Recorder& handler(int kind, HandlerSlot slot = HandlerSlot::kMessage);
  // Sends a message as the game does: calls the message handler of the target's kind, if any.
  void send(uint32_t target, uint32_t sender, uint32_t id, uint32_t data, uint32_t reply = 0);

  // ---- placers ----------------------------------------------------------------------------------
  // A process of the kind from the real spawnProcess, linked to its kind list unless asked not to.
  uint32_t place_process(int kind, bool link = true);
  uint32_t place_team(int team);
  uint32_t place_player(int index, const PlayerSpec& spec = {});
  uint32_t place_unit_type(int type, const UnitTypeSpec& spec = {});
  // A live unit in the first free record, with its kind-4 process (real spawnProcess and link)
  // pointing back at it, pushed on its owner's group list with the count bytes kept.
  uint32_t place_unit(const UnitSpec& spec);
  // A LevelEnvironment with these zones, its address in the word 0x80219498.
  uint32_t place_level(std::vector<Zone> zones = {Zone{}});
  void place_match_setup(const MatchSpec& spec);
  void set_counts(const Counts& counts);
  // An empty ModeDefinition, its address in the word 0x8021958C.
  uint32_t place_mode_definition();
  uint32_t place_player_definition(int n, const PlayerDefinitionSpec& spec);
  // A zeroed block of test memory (16-byte aligned).
  uint32_t scratch(uint32_t bytes);

  // ---- writers: K(a) the float at a, D(a) the double at a ---------------------------------------
  void K(uint32_t a, float v) { mem.write_f32(a, v); }
  void D(uint32_t a, double v);
  void words(uint32_t a, std::initializer_list<uint32_t> values);
  void halves(uint32_t a, std::initializer_list<uint16_t> values);
  void bytes(uint32_t a, std::initializer_list<uint8_t> values);

  // ---- the game's random generator --------------------------------------------------------------
  uint32_t random_state() const;
  void set_random_state(uint32_t state);
  // The number of draws that lead from one state to the other, -1 when none within `limit`.
  static int draws_between(uint32_t from, uint32_t to, int limit = 1 << 20);

  // A digest of the game's 8 MiB of console memory.
  uint64_t digest() const;

 private:
  std::vector<std::unique_ptr<game::HookOverride>> hooks_;
  bool processes_started_ = false;
  uint32_t scratch_next_ = kScratch;
};

// Runs the scenario in two fresh worlds one after the other and compares the digests of their
// memory. It replaces the function table and the recorders of any world the test holds.
testing::AssertionResult same_in_two_windows(const std::function<void(GameWorld&)>& scenario);

class GameTest : public ::testing::Test, public GameWorld {};

}  // namespace gametest
