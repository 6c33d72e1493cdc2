// The dedicated client: a player's copy of the program joined to a dedicated authority. It
// decides nothing about the match: every gameplay frame waits for the authority's canonical frame
// of the client's tick and plays it on the four inputs published there, with the authority's
// random-generator word; at the end of the frame the client compares its own state digest with
// the authority's and reports the first difference. It starts from the authority's tick-0
// snapshot, sends its own pad input for two ticks ahead, and keeps the authority informed with a
// control frame every 250 ms (which, once the client has started, asks for the journal from the
// first tick it still lacks).
//
// One client per process, behind one mutex (the client lock). Every function here may be called
// from any thread; none is called with the lock held. The authority's lock, when both are taken,
// comes first. Time is read from an injectable clock (the steady clock by default). Log lines go
// to the standard error stream, tagged "VELK_CLIENT"; the join token is never printed.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

#include "online/gameplay_state.h"
#include "online/session_settings.h"
#include "runtime/clock.h"

namespace velk {

inline constexpr std::uint64_t kClientBindWaitNs = 10'000'000'000ull;
inline constexpr std::uint64_t kClientHeartbeatNs = 250'000'000;
// The most records an authority's answer to a journal request holds: a client far behind gets
// that many at once, however long its link, and asks for the next once they have come.
inline constexpr std::uint32_t kJournalAnswerMax = 4096;
inline constexpr std::uint64_t kClientTimeoutNs = 10'000'000'000ull;

// Registers with the relay as a client of the session and waits (at most 10 s) for the bound
// reply, whose seat 1..4 gives the console port this client plays; then announces itself to the
// authority. Called before the game starts. On failure no relay socket remains open.
bool join_dedicated_authority(std::uint64_t session_id, const std::string& relay_host, std::uint16_t relay_port,
                              std::span<const std::uint8_t> token, std::string& error);
bool dedicated_client_active();
// The console port (0..3) this client plays, or -1 while none has joined.
int dedicated_client_seat();
// The player count of the authority's match, for the client's own match set-up: the human-player
// count of the authority's first state (its tick-0 snapshot), which the pump and the waits take
// as it comes (the snapshot stays pending for the first gameplay frame to start from). Waits for
// it when it has not come yet, saying so (and printing the time-out line after 10 s); 0 when no
// client runs or the client ends meanwhile.
std::uint32_t await_authority_player_count();
// The settings the match is played with (online/session_settings.h): those the authority's first
// state carried (an authority of an earlier build carries none: all off). Nothing while no client
// runs or before that state has come; the game does not start before it (below).
std::optional<SessionSettings> dedicated_client_match_settings();
// Whether the game may start: no client runs, or the authority's player count is known. The first
// false answer prints that the client waits for the authority's first state. The host holds the
// game's start until then, so that no game thread waits for it.
bool dedicated_client_match_known();
// What a joined client is waiting for, for the window title: until the authority's first state has
// come "waiting for the other players", or "refused: " and the authority's reason once the
// authority said it refuses the client; "catching up N%" while it plays the journal behind the
// authority's head, else empty.
std::string dedicated_client_status();
// A dedicated match is being played: a level is loaded, at least one human plays (a match of one
// seat has one) and GameFlow is in its gameplay state 3.
bool in_dedicated_match(RdramView view);

// A port's input of the frame now running (stick as -1..1): false for a port above 3, while no
// client runs or while no canonical frame is confirmed. The client's own port is answered the
// same way, so the local pad reaches the game only through the authority.
bool dedicated_client_port_input(int port, std::uint16_t& buttons, float& x, float& y);
// The local pad of the client's own port, once per controller read: sent for the tick after next.
void send_dedicated_client_input(std::uint16_t buttons, float x, float y);

// Main thread, once per iteration: drains the relay and sends the heartbeat when it is due.
void pump_dedicated_client();
// Start of a gameplay frame: takes a pending snapshot and waits (printing a time-out line after
// 10 s, and waiting on) until a snapshot has started the client and the canonical frame of its
// tick is there.
void apply_live_snapshot(std::uint8_t* rdram);
// End of a gameplay frame: compares the state with the authority's digest and moves to the next
// tick.
void check_client_desync(std::uint8_t* rdram);
// Between frames: the canonical frames of the client's next `ticks` ticks are all there already,
// so the client lies that far behind what it has received (it is catching up on the journal).
bool dedicated_client_lagging(std::uint32_t ticks);

// ---- what tests inject --------------------------------------------------------------------------

// The clock of every wait, sleep and heartbeat (not owned; null: the steady clock).
void set_dedicated_client_clock(tessim::Clock* clock);
// Ends the client as if the process began again: the relay closed and every field cleared. A
// frame start waiting for the authority returns.
void reset_dedicated_client();

}  // namespace velk
