/*
 * Runs the game's translated functions in a test world and replaces chosen ones with recorders. A
 * recorder is an entry in one process-wide registry; its index selects a trampoline, a plain
 * function pointer that can stand at a console address or in a hook slot and leads back to
 * Recorder::run, which logs the call and gives the prepared answers. Building a world clears that
 * registry, so two worlds cannot be used side by side. The placers write game records straight
 * into console memory, usually before a test calls the code that reads them.
 */
#include "tests/support/game_world.h"

#include <xxhash.h>

#include <deque>
#include <map>
#include <span>
#include <utility>

#include "game/audio/contract.h"
#include "game/boot/boot.h"
#include "game/collision/contract.h"
#include "game/frontend/contract.h"
#include "game/functions.h"
#include "game/gameplay/processes.h"
#include "game/objects/contract.h"
#include "game/scene/contract.h"
#include "game/units/contract.h"
#include "game/weapons/contract.h"
#include "runtime/sections.h"

namespace gametest {

namespace units = game::units;
using testsupport::Call;

namespace {

constexpr uint32_t kSpawnProcess = 0x800A18D0;
constexpr uint32_t kLinkPendingProcesses = 0x800A1B44;
constexpr uint32_t kInitProcessHandlers = 0x800A22CC;
constexpr uint32_t kRandomState = 0x80114C80;
// Console addresses of the handler-table recorders: below the code section, used by nothing else.
constexpr uint32_t kHandlerRecorders = 0x80061000;
// The digest covers this much of the window; writes above it do not change the digest.
constexpr uint32_t kGameMemory = 8u << 20;

}  // namespace

// The recorders of the current world. Translated code calls plain functions, so every recorder
// gets one entry of a table of trampolines, selected by its index.
struct Registry {
  // The trampolines are made at compile time, so the number of recorders in a world is fixed.
  static constexpr int kSlots = 512;
  // A deque keeps references valid while it grows at the end, so the Recorder& a test holds
  // survives later fakes. A vector would move the recorders.
  std::deque<Recorder> recorders;
  // Console address to recorder index. Hook recorders have no address and are not entered here.
  std::map<uint32_t, int> by_address;
  std::vector<Seen> log;
  // Stops the logging alone: a quiet call still uses up an answer and runs the body.
  bool quiet = false;

  static Registry& get() {
    static Registry registry;
    return registry;
  }
  // Ends the life of every recorder, so references from before are dead, and a trampoline still
  // sitting in a hook slot would index an empty deque. That is why reload restores the hooks
  // first.
  void clear() {
    recorders.clear();
    by_address.clear();
    log.clear();
  }
  Recorder& add(const std::string& name, uint32_t vram);
  static quorl_func* trampoline(int index);
  static void dispatch(int index, uint8_t* rdram, quorl_context* ctx) {
    get().recorders[static_cast<size_t>(index)].run(rdram, ctx);
  }
};

std::vector<game::Service> contract_services() {
  std::vector<game::Service> out;
  auto add = [&](std::span<const game::Service> list) { out.insert(out.end(), list.begin(), list.end()); };
  add(units::kServices);
  add(game::collision::kServices);
  add(game::scene::kServices);
  add(game::weapons::kServices);
  add(game::objects::kServices);
  add(game::frontend::kServices);
  add(game::audio::kServices);
  return out;
}

namespace {

// A quorl_func pointer carries no user data, so the index is built into the function itself:
// trampoline<3> can do nothing but dispatch to recorder 3.
template <int N>
void trampoline(uint8_t* rdram, quorl_context* ctx) {
  Registry::dispatch(N, rdram, ctx);
}

template <int... N>
constexpr auto make_trampolines(std::integer_sequence<int, N...>) {
  return std::array<quorl_func*, sizeof...(N)>{&trampoline<N>...};
}
const auto kTrampolines = make_trampolines(std::make_integer_sequence<int, Registry::kSlots>{});

uint32_t reg(const quorl_context* ctx, int r) { return quorl::arg_u32(ctx, r); }

// Takes the arguments as the callee finds them: a0 to a3 from the registers, then twelve words
// from sp + 0x10, so stack[0] is the fifth argument. Words beyond those really passed are whatever
// the caller's frame holds.
Seen seen_call(uint8_t* rdram, quorl_context* ctx, const std::string& name) {
  Seen s;
  s.name = name;
  s.sp = reg(ctx, quorl::r_sp);
  for (int i = 0; i < 4; ++i) s.a[i] = reg(ctx, quorl::r_a0 + i);
  for (int i = 0; i < 12; ++i) s.stack[i] = quorl::read_u32(rdram, quorl::sign_extend32(s.sp + 0x10 + 4 * i));
  s.f12 = quorl::fpr_f32(ctx, 12);
  s.f14 = quorl::fpr_f32(ctx, 14);
  return s;
}

// The functions the game's tables register, by address.
const std::map<uint32_t, quorl_func*>& registered() {
  static const std::map<uint32_t, quorl_func*> table = [] {
    std::map<uint32_t, quorl_func*> out;
    for (auto t : game::game_function_tables()) {
      // When two tables list the same address the later one wins.
      for (const GameFunction& f : t) out[f.vram] = f.func;
    }
    return out;
  }();
  return table;
}

}  // namespace

Recorder& Registry::add(const std::string& name, uint32_t vram) {
  // There is no trampoline beyond the last slot, so going on would read past the table; the run is
  // aborted after the failure is noted.
  if (recorders.size() >= static_cast<size_t>(kSlots)) {
    ADD_FAILURE() << "more than " << kSlots << " recorders";
    std::abort();
  }
  Recorder& r = recorders.emplace_back();
  // The id is the position in the deque and must stay so, because the trampoline of the same
  // number looks the recorder up by it.
  r.id_ = static_cast<int>(recorders.size()) - 1;
  r.name_ = name;
  r.vram_ = vram;
  return r;
}

quorl_func* Registry::trampoline(int index) { return kTrampolines[static_cast<size_t>(index)]; }

std::vector<Seen>& calls() { return Registry::get().log; }

std::vector<std::string> names() {
  std::vector<std::string> out;
  for (const Seen& s : calls()) out.push_back(s.name);
  return out;
}

void note(uint8_t* rdram, quorl_context* ctx, const std::string& name) {
  if (!Registry::get().quiet) calls().push_back(seen_call(rdram, ctx, name));
}

// ---- Recorder ---------------------------------------------------------------------------------

Recorder& Recorder::returns(uint32_t v0) { return returns(std::vector<uint32_t>{v0}); }
Recorder& Recorder::returns(std::vector<uint32_t> v0s) {
  // Setting the answers restarts the sequence, so a list given in mid-test begins with its first
  // value.
  answers_ = std::move(v0s);
  calls_made_ = 0;
  return *this;
}
Recorder& Recorder::returns_float(float f0) {
  f0_ = f0;
  return *this;
}
Recorder& Recorder::does(Body body) {
  body_ = std::move(body);
  return *this;
}
Recorder& Recorder::replies(std::vector<uint32_t> words) {
  reply_ = std::move(words);
  return *this;
}

std::vector<Seen> Recorder::calls() const {
  std::vector<Seen> out;
  for (const Seen& s : gametest::calls()) {
    // Matching by id and not by name keeps two recorders with the same name apart.
    if (s.recorder == id_) out.push_back(s);
  }
  return out;
}

Seen Recorder::last() const {
  const std::vector<Seen> all = calls();
  if (all.empty()) {
    // The failure is recorded and an empty Seen returned, so the test goes on and reports its
    // other checks too.
    ADD_FAILURE() << name_ << " was not called";
    return Seen{};
  }
  return all.back();
}

// The order matters. The call is logged before anything changes, so the log shows the caller's
// values and calls made by the body come after it. The prepared v0 and f0 are set before the body
// runs, so the body can override them. The reply words are written last.
void Recorder::run(uint8_t* rdram, quorl_context* ctx) {
  Registry& registry = Registry::get();
  if (!registry.quiet) {
    Seen s = seen_call(rdram, ctx, name_);
    s.vram = vram_;
    s.recorder = id_;
    registry.log.push_back(std::move(s));
  }
  uint32_t v0 = 0;
  // The last answer repeats: with answers 5 and 7, the calls return 5, 7, 7 and so on. Without
  // answers v0 is 0.
  if (!answers_.empty()) v0 = answers_[std::min(calls_made_, answers_.size() - 1)];
  ++calls_made_;
  quorl::set_gpr_s32(ctx, quorl::r_v0, v0);
  if (f0_) quorl::set_fpr_f32(ctx, 0, *f0_);
  if (body_) body_(rdram, ctx);
  // The fifth argument, at sp + 0x10, is taken as the address of the caller's reply block, which
  // is where GameWorld::send puts it. A zero there means that no reply is wanted and nothing is
  // written.
  const uint32_t reply = quorl::read_u32(rdram, quorl::sign_extend32(reg(ctx, quorl::r_sp) + 0x10));
  if (!reply_.empty() && reply != 0) {
    for (size_t i = 0; i < reply_.size(); ++i) quorl::write_u32(rdram, quorl::sign_extend32(reply + 4 * i), reply_[i]);
  }
}

// ---- GameWorld --------------------------------------------------------------------------------

GameWorld::GameWorld() { reload(); }

// Hooks go back before the registry is cleared, so no slot keeps a trampoline without a recorder.
// Fakes have to be placed again afterwards. Console memory and processes_started_ stay as they
// are, so the handler table is not set up a second time.
void GameWorld::reload() {
  restore_hooks();
  Registry::get().clear();
  game::register_game_code();
  init_code_sections();
  load_code_sections(game::kCodeRom, game::kCodeVram, game::kCodeSize);
}

GameWorld::~GameWorld() { restore_hooks(); }

// Popping one by one fixes the order, which destroying a whole vector leaves open. Two overrides
// of one slot have to be undone in reverse to get back to the first value.
void GameWorld::restore_hooks() {
  while (!hooks_.empty()) hooks_.pop_back();  // the latest first, as they were put in
}

// Starts from a new context and the same stack top each time, so registers do not carry over
// between calls, while console memory does. More than four register arguments fail the test, and
// the call is still made with the first four.
Call GameWorld::call(uint32_t vram, const Args& args) {
  Call c(mem, kStackTop);
  EXPECT_LE(args.a.size(), 4u);
  for (size_t i = 0; i < args.a.size() && i < 4; ++i) c.arg(static_cast<int>(i), args.a[i]);
  for (size_t i = 0; i < args.stack.size(); ++i) c.stack_arg(static_cast<int>(i), args.stack[i]);
  if (args.f12) c.f12(*args.f12);
  if (args.f14) c.f14(*args.f14);
  c.run_at(vram);
  // A function that returns with another stack pointer has unbalanced its frame, which would
  // otherwise show up much later in its caller.
  EXPECT_EQ(c.sp(), kStackTop) << "stack pointer not restored by 0x" << std::hex << vram;
  return c;
}

uint32_t GameWorld::run(uint32_t vram, std::initializer_list<uint32_t> a, std::initializer_list<uint32_t> stack) {
  return static_cast<uint32_t>(call(vram, Args{a, stack, {}, {}}).v0());
}

Recorder& GameWorld::fake(uint32_t vram, const std::string& name) {
  Registry& registry = Registry::get();
  auto it = registry.by_address.find(vram);
  // Faking an address again reuses its recorder and trampoline with all settings cleared. A
  // reference from the first time then means the new fake, and calls already logged keep their old
  // name but still count as this recorder's.
  if (it != registry.by_address.end()) {
    Recorder& r = registry.recorders[static_cast<size_t>(it->second)];
    r.name_ = name;
    r.answers_.clear();
    r.calls_made_ = 0;
    r.f0_.reset();
    r.body_ = nullptr;
    r.reply_.clear();
    return r;
  }
  Recorder& r = registry.add(name, vram);
  registry.by_address[vram] = r.id_;
  add_loaded_function(vram, Registry::trampoline(r.id_));
  return r;
}

Recorder& GameWorld::fake_hook(quorl_func*& slot, const std::string& name) {
  // The address 0 marks a hook. Nothing is looked up first, so faking the same slot twice takes
  // two recorders.
  Recorder& r = Registry::get().add(name, 0);
  hooks_.push_back(std::make_unique<game::HookOverride>(slot, Registry::trampoline(r.id_)));
  return r;
}

int GameWorld::fake_unbuilt() {
  int placed = 0;
  for (const game::Service& s : contract_services()) {
    // Checked first, because fake() would wipe the settings of a recorder the test has already
    // prepared. It also makes a service listed by two contracts count once.
    if (Registry::get().by_address.count(s.vram) != 0) continue;
    auto it = registered().find(s.vram);
    // A service with a registered function keeps it; the rest get a recorder, so a call to them is
    // logged instead of failing the lookup.
    if (it != registered().end()) continue;
    fake(s);
    ++placed;
  }
  return placed;
}

void GameWorld::start_processes() {
  if (processes_started_) return;
  // Set before the run, so the set-up is not entered twice.
  processes_started_ = true;
  Registry& registry = Registry::get();
  const bool was_quiet = registry.quiet;
  // Calls made by the set-up stay out of the test's log. The former value is put back rather than
  // false, in case the caller was quiet already.
  registry.quiet = true;
  run(kInitProcessHandlers);
  registry.quiet = was_quiet;
}

Recorder& GameWorld::handler(int kind, HandlerSlot slot) {
  // The set-up has to run first; done later, it could overwrite the table entry written below.
  start_processes();
  const uint32_t s = static_cast<uint32_t>(slot);
  // Each kind has 16 bytes of recorder addresses but 12 bytes in the table. Kind 4 with slot 1
  // gives the address 0x80061044, stored at table offset 52.
  const uint32_t vram = kHandlerRecorders + 16 * static_cast<uint32_t>(kind) + 4 * s;
  mem.write_u32(game::kProcessHandlerTable + 12 * static_cast<uint32_t>(kind) + 4 * s, vram);
  static const char* const kSlotNames[] = {"update", "message", "draw"};
  return fake(vram, "kind " + std::to_string(kind) + " " + kSlotNames[s]);
}

void GameWorld::send(uint32_t target, uint32_t sender, uint32_t id, uint32_t data, uint32_t reply) {
  const uint32_t kind = mem.read_u32(target + game::process_record::kKind);
  // The kind is compared unsigned, so a garbage word or a negative number is refused instead of
  // reading outside the table.
  if (kind >= static_cast<uint32_t>(game::kProcessKindCount)) {
    ADD_FAILURE() << "the target's kind " << kind << " has no row in the handler table";
    return;
  }
  // Offset 4 in the row is the message handler, slot 1 of handler(). A zero entry means that the
  // kind takes no messages, and nothing is called.
  const uint32_t h = mem.read_u32(game::kProcessHandlerTable + 12 * kind + 4);
  if (h != 0) call(h, Args{{target, sender, id, data}, {reply}, {}, {}});
}

// ---- placers ----------------------------------------------------------------------------------

uint32_t GameWorld::place_process(int kind, bool link) {
  start_processes();
  const uint32_t p = run(kSpawnProcess, {static_cast<uint32_t>(kind)});
  EXPECT_NE(p, 0u) << "no process record for kind " << kind;
  // With `link` false the new process stays pending, for tests that want to see or do the linking
  // themselves.
  if (link) run(kLinkPendingProcesses);
  return p;
}

uint32_t GameWorld::place_team(int team) {
  namespace t = units::team_record;
  const uint32_t r = t::kTable + t::kBytes * static_cast<uint32_t>(team);
  mem.write_u8(r + t::kNumber, static_cast<uint8_t>(team));
  return r;
}

uint32_t GameWorld::place_player(int index, const PlayerSpec& spec) {
  namespace p = units::player_record;
  const uint32_t r = p::kTable + p::kBytes * static_cast<uint32_t>(index);
  mem.write_u32(r + p::kHeaderKind, 67);
  mem.write_u8(r + p::kFlags, spec.flags);
  mem.write_u8(r + p::kSeat, static_cast<uint8_t>(index));
  mem.write_u8(r + p::kChoiceMask, 31);
  // A negative team leaves a null team pointer; otherwise the team record is written as well.
  mem.write_u32(r + p::kTeam, spec.team < 0 ? 0 : place_team(spec.team));
  mem.write_u32(r + p::kChooserStamp, p::kNoStamp);
  for (uint32_t id = 0; id < 13; ++id) mem.write_u32(r + p::kMessageStamps + 4 * id, p::kNoStamp);
  return r;
}

// Place a type before its units: place_unit copies the hit points from this row, so a unit placed
// earlier gets the old value.
uint32_t GameWorld::place_unit_type(int type, const UnitTypeSpec& spec) {
  namespace t = units::unit_type;
  const uint32_t r = t::kTable + t::kBytes * static_cast<uint32_t>(type);
  for (uint32_t i = 0; i < 6; ++i) mem.write_u16(r + t::kBox + 2 * i, static_cast<uint16_t>(spec.box[i]));
  for (uint32_t i = 0; i < 7; ++i) mem.write_u32(r + t::kModels + 4 * i, 263);
  mem.write_u16(r + t::kHitPoints, spec.hit_points);
  mem.write_u32(r + t::kTypeFlags, spec.flags);
  mem.write_u32(r + t::kCost, static_cast<uint32_t>(spec.cost));
  mem.write_u32(r + t::kScore, static_cast<uint32_t>(spec.score));
  return r;
}

uint32_t GameWorld::place_unit(const UnitSpec& spec) {
  namespace u = units::unit_record;
  namespace p = units::player_record;
  int slot = 0;
  while (slot < u::kCount && (mem.read_u32(u::kTable + u::kBytes * slot + u::kFlags) & u::kAlive) != 0) ++slot;
  if (slot == u::kCount) {
    ADD_FAILURE() << "every unit record is in use";
    return 0;
  }
  // The first record without the alive flag is taken, so a unit that has died frees its place for
  // the next one.
  const uint32_t unit = u::kTable + u::kBytes * static_cast<uint32_t>(slot);
  const uint32_t process = place_process(4);
  // Process and unit point at each other, so the links have to be written as a pair.
  mem.write_u32(process + game::process_record::kOwned, unit);
  mem.write_u32(unit + u::kProcess, process);
  const float position[3] = {spec.x, spec.y, spec.height};
  for (uint32_t i = 0; i < 3; ++i) {
    mem.write_f32(unit + u::kPosition + 4 * i, position[i]);
    // The previous position equals the current one, so the unit starts without having moved.
    mem.write_f32(unit + u::kPrevious + 4 * i, position[i]);
  }
  mem.write_u16(unit + u::kHeading, spec.heading);
  mem.write_u8(unit + u::kZone, spec.zone);
  mem.write_u8(unit + u::kOwnerIndex, static_cast<uint8_t>(spec.owner));
  mem.write_u32(unit + u::kType, static_cast<uint32_t>(spec.type));
  mem.write_u32(unit + u::kGroup, static_cast<uint32_t>(spec.group));
  mem.write_u32(unit + u::kSlotBit, 1u << slot);
  const uint16_t hit_points =
      mem.read_u16(units::unit_type::kTable + units::unit_type::kBytes * static_cast<uint32_t>(spec.type) +
                   units::unit_type::kHitPoints);
  mem.write_u32(unit + u::kMaxHitPoints, hit_points);
  mem.write_u32(unit + u::kHitPoints, hit_points);
  // The alive flag is added whatever the spec says; without it the next place_unit would take the
  // same record.
  mem.write_u32(unit + u::kFlags, spec.flags | u::kAlive);
  mem.write_u16(unit + u::kGridEntry, 0xFFFF);
  mem.write_u32(unit + u::kHitFrame, static_cast<uint32_t>(-1));
  mem.write_u16(u::kLiveCount, static_cast<uint16_t>(mem.read_u16(u::kLiveCount) + 1));
  // A unit without an owner is complete here: it gets no owner pointer and joins no group list.
  if (spec.owner == p::kNone) return unit;
  const uint32_t owner = p::kTable + p::kBytes * static_cast<uint32_t>(spec.owner);
  mem.write_u32(unit + u::kOwner, owner);
  if (spec.group >= 0 && spec.group < 4) {
    const uint32_t head = owner + p::kGroupHeads + 4 * static_cast<uint32_t>(spec.group);
    const uint32_t count = owner + p::kGroupCounts + static_cast<uint32_t>(spec.group);
    // The unit goes in at the head of the owner's list: after placing A and then B in a group, the
    // head is B, B points to A and the count is 2. Groups outside 0 to 3 are stored in the unit
    // but not linked.
    mem.write_u32(unit + u::kNext, mem.read_u32(head));
    mem.write_u32(head, unit);
    mem.write_u8(count, static_cast<uint8_t>(mem.read_u8(count) + 1));
  }
  return unit;
}

uint32_t GameWorld::place_level(std::vector<Zone> zones) {
  namespace e = game::scene::level_environment;
  namespace z = game::scene::level_zone;
  EXPECT_LE(zones.size(), static_cast<size_t>(e::kMaxZones));
  const uint32_t block = scratch(0x400);
  mem.write_u32(e::kWord, block);
  mem.write_u8(block + e::kZoneCount, static_cast<uint8_t>(zones.size()));
  for (uint32_t i = 0; i < zones.size(); ++i) {
    const Zone& zone = zones[i];
    const uint32_t r = block + e::kZones + e::kZoneBytes * i;
    // The outer and inner rectangles get the same bounds, so there is no border strip between
    // them.
    for (uint32_t rect : {z::kOuter, z::kInner}) {
      const int16_t v[4] = {zone.min_x, zone.min_y, zone.max_x, zone.max_y};
      for (uint32_t k = 0; k < 4; ++k) mem.write_u16(r + rect + 2 * k, static_cast<uint16_t>(v[k]));
    }
  }
  return block;
}

void GameWorld::place_match_setup(const MatchSpec& spec) {
  namespace s = game::setup;
  mem.write_u32(s::kMatchKind, spec.kind);
  mem.write_u8(s::kPlayerCount, spec.humans);
  mem.write_u32(s::kActiveOptionLevel, spec.active_option_level);
  mem.write_u32(s::kSelection, spec.selection);
  for (uint32_t seat = 0; seat < 4; ++seat) {
    mem.write_u32(s::kSeatType + 4 * seat, spec.seat_types[seat]);
    mem.write_u32(s::kActiveSeatLevel + 4 * seat, spec.active_seat_levels[seat]);
    mem.write_u32(s::kSeatTeam + 4 * seat, spec.teams[seat]);
  }
}

void GameWorld::set_counts(const Counts& counts) {
  namespace s = game::state;
  mem.write_u8(s::kHumans, counts.humans);
  mem.write_u8(s::kViews, counts.views);
  mem.write_u8(s::kPlayers, counts.players);
  mem.write_u32(s::kLevelId, counts.level);
  mem.write_u32(s::kGameMode, counts.mode);
}

uint32_t GameWorld::place_mode_definition() {
  const uint32_t block = scratch(units::mode_definition::kBytes);
  mem.write_u32(units::mode_definition::kWord, block);
  return block;
}

uint32_t GameWorld::place_player_definition(int n, const PlayerDefinitionSpec& spec) {
  namespace d = units::player_definition;
  const uint32_t r = d::kTable + d::kBytes * static_cast<uint32_t>(n);
  for (uint32_t i = 0; i < 5; ++i) mem.write_u32(r + d::kUnitTypes + 4 * i, spec.unit_types[i]);
  for (uint32_t i = 0; i < 3; ++i) mem.write_u8(r + d::kColour + i, spec.colour[i]);
  for (uint32_t i = 0; i < 2; ++i) mem.write_u32(r + d::kGrants + 4 * i, static_cast<uint32_t>(spec.grants[i]));
  mem.write_u32(r + d::kProfile, static_cast<uint32_t>(spec.profile));
  return r;
}

uint32_t GameWorld::scratch(uint32_t bytes) {
  const uint32_t block = scratch_next_;
  // Blocks are handed out upwards and never freed, each rounded up to 16 bytes: 0x14 bytes move
  // the next block on by 0x20. The zeroing below covers the padding too.
  scratch_next_ = (scratch_next_ + bytes + 15) & ~15u;
  if (scratch_next_ > kScratchEnd) {
    ADD_FAILURE() << "test memory exhausted";
    std::abort();
  }
  for (uint32_t a = block; a < scratch_next_; a += 4) mem.write_u32(a, 0);
  return block;
}

// ---- writers, random numbers, digest ------------------------------------------------------------

void GameWorld::D(uint32_t a, double v) { quorl::write_f64(rdram(), quorl::sign_extend32(a), v); }

void GameWorld::words(uint32_t a, std::initializer_list<uint32_t> values) {
  // exchange gives the current address and moves `a` on, so the values land at a, a + 4, a + 8.
  for (uint32_t v : values) mem.write_u32(std::exchange(a, a + 4), v);
}
void GameWorld::halves(uint32_t a, std::initializer_list<uint16_t> values) {
  for (uint16_t v : values) mem.write_u16(std::exchange(a, a + 2), v);
}
void GameWorld::bytes(uint32_t a, std::initializer_list<uint8_t> values) {
  for (uint8_t v : values) mem.write_u8(a++, v);
}

uint32_t GameWorld::random_state() const { return mem.read_u32(kRandomState); }
void GameWorld::set_random_state(uint32_t state) { mem.write_u32(kRandomState, state); }

// Steps the generator from `from` until it reaches `to` and returns the number of steps: from 0
// the states are 1 and 69070, so 0 to 69070 is 2 draws. Equal states give 0, and -1 means that
// `to` was not met within `limit` steps.
int GameWorld::draws_between(uint32_t from, uint32_t to, int limit) {
  uint32_t s = from;
  for (int n = 0; n <= limit; ++n) {
    if (s == to) return n;
    s = s * 69069u + 1u;
  }
  return -1;
}

uint64_t GameWorld::digest() const { return XXH3_64bits(rdram(), kGameMemory); }

testing::AssertionResult same_in_two_windows(const std::function<void(GameWorld&)>& scenario) {
  uint64_t digests[2];
  for (uint64_t& d : digests) {
    // Each run has its own world, destroyed before the next begins. A result that depends on
    // anything outside console memory, such as a host pointer or state left over from the first
    // run, can then show up as a different digest.
    GameWorld world;
    scenario(world);
    d = world.digest();
  }
  if (digests[0] == digests[1]) return testing::AssertionSuccess();
  return testing::AssertionFailure() << "the two windows differ: digests " << std::hex << digests[0] << " and "
                                     << digests[1];
}

}  // namespace gametest
