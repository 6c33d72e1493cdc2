// The dedicated authority: a window-less copy of the program that runs the game for up to four
// remote seats and is the only machine whose simulation counts.
//
// Start: relay admission as the session's host, the choice and opening of the journal, the reset
// of the seat service and the worker thread. Seat service: the relay is drained into the tick
// store (input frames) and the seat bookkeeping (control frames); seats get state snapshots in
// pieces and journal records as canonical frames, and silent seats are dropped. Tick loop: after
// the game's first gameplay frame the authority's main loop owns the game thread and runs one
// gameplay frame per 33 ms tick on the journaled inputs; each tick is digested, journaled and
// published. After a restart it first re-simulates the journal from its first tick, checking
// every digest; a journal records the match's player count and settings, which a restart plays.
//
// One authority per process, behind one mutex (the authority lock). Every function here may be
// called from any thread; none is called with the lock held. Time is read from an injectable
// clock (the steady clock by default). Log lines go to the standard error stream, tagged
// "VELK_AUTHORITY"; the relay token is never printed.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "online/game_frame.h"
#include "runtime/clock.h"
#include "runtime/quorl.h"

namespace velk {

struct TickRecord;

inline constexpr std::uint64_t kAuthorityTickNs = 33'000'000;    // the tick schedule
inline constexpr std::uint64_t kAuthorityFrameNs = 33'333'000;   // the main loop's pacing
inline constexpr std::uint16_t kAllSeats = 0xFFFF;

struct AuthorityRelay {
  std::string host;
  std::uint16_t port = 0;
};

// ---- start ----------------------------------------------------------------------------------

// Reads "VELK_DEDICATED_SESSION", "VELK_DEDICATED_RELAY_HOST", "VELK_DEDICATED_RELAY_PORT",
// "VELK_DEDICATED_TOKEN" and "VELK_DEDICATED_PLAYERS", then runs the core start.
bool start_private_dedicated_authority(std::string& error);
// A public authority: creates a lobby named `lobby_name` at the lobby service ("VELK_MASTER_URL"),
// or reclaims the one the control record in "VELK_DEDICATED_STATE_DIR" names, runs the core start
// with the relay credentials the service hands out, prints "ONLINE_LOBBY_ID=<id>" and from then
// on keeps the lobby alive with a heartbeat every 15 s. The lobby's secret is never printed.
bool start_public_dedicated_authority(const std::string& lobby_name, std::string& error);
// The core start: binds the relay as host (waiting at most 10 s for the bound reply), reads
// "VELK_DEDICATED_JOURNAL_MEMORY_FRAMES", opens or creates the journal ("VELK_DEDICATED_STATE_DIR"
// or a temporary one), clears the seat service and starts the worker. Takes the authority lock.
// On failure no relay socket remains open.
bool start_dedicated_authority(std::uint64_t session_id, const AuthorityRelay& relay,
                               std::span<const std::uint8_t> token, std::string& error);
bool dedicated_authority_active();
// The authority's settings that change what the game keeps (its own, from its settings file), set
// before the start: every state it sends carries them, and its clients play the match with them.
void set_authority_match_settings(const SessionSettings& settings);
// The settings the authority plays its match with: its own, or after a start that resumed a
// journal recording them, the journal's.
SessionSettings authority_match_settings();

// ---- seat service ---------------------------------------------------------------------------

// Drains the relay and serves the seats: control frames, input admission, journal replay to the
// seats that asked, seat time-outs. Nothing while no authority runs.
void pump_dedicated_authority();
// One completed tick to a relay seat (kAllSeats: every seat).
bool publish_canonical_frame(const TickRecord& record, std::uint16_t destination);
// A state in pieces to a relay seat; a digest of 0 is computed from the bytes.
bool send_recovery_snapshot(std::uint32_t tick, std::uint16_t destination, std::span<const std::uint8_t> state,
                            std::uint64_t digest);
// One pass of the snapshot service over console memory: the initial snapshot until it has been
// published, afterwards at most one recovery snapshot. False when the initial snapshot could not
// be captured.
bool serve_authority_snapshots(std::uint8_t* rdram, bool& initial_published);

// ---- tick loop --------------------------------------------------------------------------------

// End of the game's start-up: writes a native match of the player count into console memory
// while an authority or a dedicated client runs (the client lock taken inside the authority lock).
void configure_native_match(std::uint8_t* rdram);
// The authority's main loop, entered by the game's main loop after its first gameplay frame.
// Returns at once when no authority runs or on a second entry of the same thread; otherwise it
// runs for as long as the authority does.
void prepare_authority_tick(std::uint8_t* rdram, quorl_context* ctx);
// Start of a gameplay frame: waits until the next tick's inputs are released.
void await_authority_tick(std::uint8_t* rdram);
// End of a gameplay frame: captures, journals and publishes the released tick.
void complete_authority_tick(std::uint8_t* rdram);
// A port's input of the current tick: buttons and the stick as -1..1. False for a port above 3
// or while no authority runs.
bool authority_port_input(int port, std::uint16_t& buttons, float& x, float& y);

// Puts the authority into the game's slots: its active query, the native match set-up, the main
// loop hand-over and the tick wait and completion at the start and end of every gameplay frame
// (which then run the slots' offline bodies).
void install_authority_game_slots();

// ---- what tests inject --------------------------------------------------------------------------

// The clock of every wait and time stamp (not owned; null: the steady clock).
void set_authority_clock(tessim::Clock* clock);
// The source of the temporary journal's random name part (empty: getrandom(2)). A draw that
// fails gives nothing.
void set_authority_random_source(std::function<bool(std::uint32_t&)> source);
// Ends the authority as if the process began again: its main loop and tick wait return, the
// worker is joined, the relay closed, the tick store shut down and replaced by a new one, and
// every field and counter cleared.
void reset_dedicated_authority();

}  // namespace velk
