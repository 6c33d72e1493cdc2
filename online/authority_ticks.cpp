// The authority's tick loop: the native match set-up, the main loop that owns the game thread,
// the tick wait and completion around every gameplay frame, the port inputs, and recovery by
// re-simulation of the journal after a restart.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "game/boot/boot.h"
#include "game/hooks.h"
#include "online/authority_state.h"
#include "online/dedicated_client.h"
#include "online/gameplay_state.h"
#include "online/match_seed.h"
#include "online/state_digest.h"
#include "runtime/sections.h"

namespace velk {

namespace {

constexpr std::uint64_t kSeatWaitNs = 2'000'000;
constexpr std::uint64_t kTickRetryNs = 1'000'000;
constexpr std::uint64_t kCatchUpLimitNs = 5 * kAuthorityFrameNs;  // 166,665,000
constexpr std::uint32_t kWaitingLines = 5;
constexpr std::uint32_t kTickLogPeriod = 30;
constexpr std::uint32_t kWaitReportPeriod = 1000;

// Console memory the match set-up and the waiting line use.
constexpr std::uint32_t kRandomState = 0x80114C80;
constexpr std::uint32_t kWorldWord = 0x80219498;

RdramView view_of(std::uint8_t* rdram) { return RdramView{rdram, kRdramSize}; }

[[noreturn]] void end_at_tick(const char* format, std::uint32_t tick) {
  char line[192];
  std::snprintf(line, sizeof line, format, tick);
  end_authority_abnormally(line);
}

[[noreturn]] void end_with(const std::string& line) { end_authority_abnormally(line.c_str()); }

std::string hex64(std::uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(value));
  return text;
}

// Runs one gameplay frame as the main loop does: GameFlow bookkeeping, the frame record, then
// the game's per-frame routine with the caller's registers.
void run_frame_prologue(std::uint8_t* rdram, quorl_context* ctx) {
  game::advance_game_flow(rdram);
  game::await_frame_record_hook(rdram, ctx);
}

void run_gameplay_frame(std::uint8_t* rdram, quorl_context* ctx) { get_function(game::kGameFrame)(rdram, ctx); }

// Re-simulates one journaled tick: its inputs, the frame as the main loop runs it, the RNG word
// it ended with; the digest of the state it leaves (nothing when that cannot be captured).
// `before`, when given, receives the state the frame started from.
std::optional<std::uint64_t> replay_tick(std::uint8_t* rdram, quorl_context* ctx, const TickRecord& record,
                                         std::vector<std::uint8_t>& state, std::vector<std::uint8_t>* before = nullptr) {
  AuthorityState& s = authority_state();
  {
    std::lock_guard guard(s.lock);
    s.port_inputs = record.inputs;
  }
  run_frame_prologue(rdram, ctx);
  if (before != nullptr && !capture_gameplay_state(view_of(rdram), *before)) before->clear();
  run_gameplay_frame(rdram, ctx);
  const RdramView view = view_of(rdram);
  if (!set_gameplay_seed(view, record.rng_word)) {
    end_authority_abnormally("VELK_AUTHORITY could not restore replay RNG state\n");
  }
  if (!capture_gameplay_state(view, state)) return std::nullopt;
  return state_digest64(state.data(), state.size());
}

// Brings the game back to the journal's head, checking every digest on the way. Any failure ends
// the process with its line: a restart tries again from the files, and a journal that does not
// replay is not played on.
//
// A restarted process boots the match afresh as the first one did and replays the whole journal
// from its first tick: its game then is the one that ran before, down to what the gameplay state
// does not hold (shots in flight, effects, the processes that drive them, the game's threads). A
// checkpoint holds the gameplay state alone, so a game restored from one goes on differently from
// the game that was checkpointed; recovery never restores one and needs none. When the journal
// cannot be read from its first tick, or a tick does not replay to its record's digest, the
// process ends instead.
void recover(std::uint8_t* rdram, quorl_context* ctx) {
  AuthorityState& s = authority_state();
  std::vector<TickRecord> records;
  std::string journal;
  {
    std::lock_guard guard(s.lock);
    const std::uint32_t head = s.store->journal_head();
    journal = s.store->journal_path();
    records.resize(head);
    if (s.store->read_records(0, head, records.data()) != head) {
      end_with("VELK_AUTHORITY persistent journal cannot be read from its first tick (" + s.store->problem() +
               "); the match cannot be resumed\n");
    }
    s.replaying = true;
  }
  // The state a first process publishes before the journal's first tick (the snapshot a client
  // starts from, labelled tick 0) is kept from the first tick's start.
  std::vector<std::uint8_t> state(kGameplayStateSize), initial(kGameplayStateSize);
  for (std::size_t next = 0; next < records.size(); ++next) {
    const TickRecord& record = records[next];
    const std::optional<std::uint64_t> replayed = replay_tick(rdram, ctx, record, state, next == 0 ? &initial : nullptr);
    if (replayed != record.state_digest || (next == 0 && initial.empty())) {
      end_with("VELK_AUTHORITY persistent replay diverged at tick=" + std::to_string(record.tick) +
               "\nVELK_AUTHORITY the journal " + journal + " does not replay (its record of tick " +
               std::to_string(record.tick) + " holds digest " + hex64(record.state_digest) + ", the replay " +
               (replayed ? "gave " + hex64(*replayed) : std::string("could not capture the state")) +
               "): the match cannot be resumed\n");
    }
    if (next == 0) {
      std::lock_guard guard(s.lock);
      s.seats.initial_snapshot = initial;
    }
  }
  {
    std::lock_guard guard(s.lock);
    s.replaying = false;
    s.recovering = false;
  }
  std::fprintf(stderr, "VELK_AUTHORITY recovered from tick=0 journal_head=%u\n",
               static_cast<std::uint32_t>(records.size()));
  std::fflush(stderr);
}

std::uint64_t clock_tick(const AuthorityState& s, std::uint64_t now) {
  const std::int64_t since = static_cast<std::int64_t>(now) - s.clock_origin;
  return since <= 0 ? 0 : static_cast<std::uint64_t>(since) / kAuthorityTickNs;
}

// The game's slots.
void active_slot(std::uint8_t*, quorl_context* ctx) { ctx->gpr[quorl::r_v0] = dedicated_authority_active() ? 1 : 0; }
void configure_slot(std::uint8_t* rdram, quorl_context*) { configure_native_match(rdram); }
void begin_frame_slot(std::uint8_t* rdram, quorl_context* ctx) {
  await_authority_tick(rdram);
  game::offline_begin_game_frame_hook(rdram, ctx);
}
void end_frame_slot(std::uint8_t* rdram, quorl_context* ctx) {
  complete_authority_tick(rdram);
  game::offline_end_game_frame_hook(rdram, ctx);
}

}  // namespace

void configure_native_match(std::uint8_t* rdram) {
  AuthorityState& s = authority_state();
  std::uint32_t players = 0;
  {
    std::lock_guard guard(s.lock);
    if (s.active) players = s.player_count;
  }
  // A dedicated client sets up the same match as its authority, of the player count the
  // authority's first state tells (waited for without the authority lock).
  if (players == 0 && dedicated_client_active()) players = await_authority_player_count();
  if (players == 0) return;
  quorl::write_u8(rdram, quorl::sign_extend32(game::setup::kPlayerCount), static_cast<std::uint8_t>(players));
  quorl::write_u32(rdram, quorl::sign_extend32(game::setup::kMatchKind), 2);
  quorl::write_u32(rdram, quorl::sign_extend32(game::setup::kSelection), 20);
  for (std::uint32_t i = 0; i < 4; ++i) {
    quorl::write_u32(rdram, quorl::sign_extend32(game::setup::kSeatTeam + 4 * i), i + 1);
    quorl::write_u32(rdram, quorl::sign_extend32(game::setup::kSeatVehicle + 4 * i), i);
    quorl::write_u32(rdram, quorl::sign_extend32(game::setup::kSeatType + 4 * i), i < players ? 2 : 0);
  }
  quorl::write_u32(rdram, quorl::sign_extend32(game::flow::kRequestedMode), 1);
  quorl::write_u32(rdram, quorl::sign_extend32(game::flow::kRequestedState), 3);
  quorl::write_u32(rdram, quorl::sign_extend32(kRandomState), kDefaultMatchSeed);
  std::fprintf(stderr, "VELK_AUTHORITY configured native %u-player match\n", players);
  std::fflush(stderr);
}

void prepare_authority_tick(std::uint8_t* rdram, quorl_context* ctx) {
  AuthorityState& s = authority_state();
  bool recovering = false;
  {
    std::lock_guard guard(s.lock);
    if (!s.active) return;
    recovering = s.recovering;
  }
  thread_local bool entered = false;
  if (entered) return;
  entered = true;
  if (recovering) recover(rdram, ctx);

  tessim::Clock& clock = authority_clock();
  std::uint64_t t = clock.now_ns();
  bool all_seats_ready = false;
  bool initial_published = false;
  pump_dedicated_authority();
  std::unique_lock lock(s.lock);
  while (s.active) {
    if (!all_seats_ready) {
      const std::uint8_t needed = static_cast<std::uint8_t>((1u << s.player_count) - 1);
      if ((s.store->active_seats() & needed) != needed) {
        t = clock.now_ns();
        lock.unlock();
        clock.sleep_until_ns(t + kSeatWaitNs);
        pump_dedicated_authority();
        lock.lock();
        continue;
      }
      std::fprintf(stderr, "VELK_AUTHORITY all %u seats ready\n", s.player_count);
      std::fflush(stderr);
      all_seats_ready = true;
    }
    lock.unlock();
    run_frame_prologue(rdram, ctx);
    if (!serve_authority_snapshots(rdram, initial_published)) {
      pump_dedicated_authority();
      lock.lock();
      continue;
    }
    run_gameplay_frame(rdram, ctx);
    clock.sleep_until_ns(t + kAuthorityFrameNs);
    const std::uint64_t now = clock.now_ns();
    // After a stall of more than five frames the loop paces from now instead of catching up.
    t = t + kCatchUpLimitNs < now ? now : t + kAuthorityFrameNs;
    pump_dedicated_authority();
    lock.lock();
  }
}

void await_authority_tick(std::uint8_t* rdram) {
  AuthorityState& s = authority_state();
  {
    std::lock_guard guard(s.lock);
    if (s.replaying || s.recovering) return;
  }
  pump_dedicated_authority();
  std::unique_lock lock(s.lock);
  if (!s.active || s.tick_in_progress) return;
  const RdramView view = view_of(rdram);
  if (!in_dedicated_match(view)) {
    if (s.waiting_lines < kWaitingLines) {
      ++s.waiting_lines;
      std::fprintf(stderr, "VELK_AUTHORITY waiting world=%08x humans=%u update=%d\n",
                   quorl::read_u32(rdram, quorl::sign_extend32(kWorldWord)),
                   quorl::read_u8(rdram, quorl::sign_extend32(game::state::kHumans)),
                   static_cast<std::int32_t>(quorl::read_u32(rdram, quorl::sign_extend32(game::flow::kCurrentState))));
      std::fflush(stderr);
    }
    return;
  }
  lock.unlock();
  tessim::Clock& clock = authority_clock();
  for (std::uint32_t attempts = 0;;) {
    pump_dedicated_authority();
    lock.lock();
    if (!s.active) return;
    const std::uint64_t now = clock.now_ns();
    const std::uint64_t tick = clock_tick(s, now);
    if (s.store->next_tick(tick)) {
      s.current_tick = s.store->journal_head();
      s.port_inputs = s.store->released_inputs();
      s.tick_in_progress = true;
      return;
    }
    if (++attempts % kWaitReportPeriod == 0) {
      std::fprintf(stderr, "VELK_AUTHORITY waiting for tick=%u clock=%u connected=%02x\n", s.store->journal_head(),
                   static_cast<std::uint32_t>(tick), s.store->active_seats());
      std::fflush(stderr);
    }
    lock.unlock();
    clock.sleep_until_ns(now + kTickRetryNs);
  }
}

void complete_authority_tick(std::uint8_t* rdram) {
  AuthorityState& s = authority_state();
  std::lock_guard guard(s.lock);
  if (s.replaying || !s.active || !s.tick_in_progress) return;
  std::vector<std::uint8_t> state(kGameplayStateSize);
  // A tick that stays released would stop every later one: the process ends instead, and a
  // restart recovers from the journal.
  if (!capture_gameplay_state(view_of(rdram), state)) {
    s.tick_in_progress = false;
    std::fputs("Dedicated authority could not capture gameplay state\n", stderr);
    s.store->shutdown();
    end_at_tick("VELK_AUTHORITY ending so a restart can recover tick=%u\n", s.current_tick);
  }
  const std::optional<TickRecord> record = s.store->complete_tick(s.current_tick, state.data(), state.size());
  s.tick_in_progress = false;
  if (!record) {
    std::fputs("Dedicated authority rejected translated tick completion\n", stderr);
    s.store->shutdown();
    end_at_tick("VELK_AUTHORITY ending so a restart can recover tick=%u\n", s.current_tick);
  }
  if (s.relay != nullptr && s.relay->state() == RelaySession::kBound &&
      !publish_canonical_frame_locked(s, *record, kAllSeats)) {
    std::fputs("Dedicated authority could not publish canonical frame\n", stderr);
  }
  if (record->tick % kTickLogPeriod == 0) {
    std::fprintf(stderr, "VELK_AUTHORITY tick=%u digest=%016llx connected=%02x\n", record->tick,
                 static_cast<unsigned long long>(record->state_digest), s.store->active_seats());
  }
  std::fflush(stderr);
}

bool authority_port_input(int port, std::uint16_t& buttons, float& x, float& y) {
  AuthorityState& s = authority_state();
  std::lock_guard guard(s.lock);
  if (!s.active || port < 0 || port > 3) return false;
  const SeatInput input = s.port_inputs[static_cast<std::size_t>(port)];
  buttons = input.buttons;
  x = static_cast<float>(input.stick_x / 127.0);
  y = static_cast<float>(input.stick_y / 127.0);
  return true;
}

void install_authority_game_slots() {
  game::dedicated_authority_active = active_slot;
  game::configure_native_match = configure_slot;
  game::prepare_authority_tick = prepare_authority_tick;
  game::begin_game_frame_hook = begin_frame_slot;
  game::end_game_frame_hook = end_frame_slot;
}

}  // namespace velk
