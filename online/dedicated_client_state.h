// The dedicated client's process-wide state (read by its tests). Every field is guarded by
// `lock`, the client lock: a plain mutex that no operation takes twice.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "online/dedicated_client.h"
#include "online/game_frame.h"
#include "online/online_io.h"
#include "online/relay_session.h"
#include "online/state_pieces.h"

namespace velk {

// Two of the authority's largest journal answers: one being played, the next coming.
inline constexpr std::size_t kClientFrameTable = 2 * kJournalAnswerMax;

// A canonical frame as received: tick t lives at entry t mod 256.
struct ClientFrameEntry {
  AuthorityFrame frame;
  bool valid = false;
};

// The input a tick of the own seat was first declared with: tick t lives at entry t mod 256.
struct DeclaredInput {
  std::uint32_t tick = 0;
  bool valid = false;
  SeatInput input;
};

// The last complete snapshot not yet used.
struct PendingSnapshot {
  std::uint32_t tick = 0;
  std::uint64_t digest = 0;
  std::vector<std::uint8_t> bytes;
  bool held = false;  // a state of a tick the client has not reached, compared once it has
  std::uint32_t settings_word = 0;  // the match settings word its pieces came with
};

struct DedicatedClientState {
  std::mutex lock;

  bool running = false;
  std::uint64_t session_id = 0;
  std::unique_ptr<UdpOnlineIo> transport;
  std::unique_ptr<RelaySession> relay;  // over `transport`; declared after it, so it goes first
  std::uint8_t seat_index = 0;           // bound relay seat - 1; also the console port played
  std::uint32_t client_tick = 0;         // the tick simulated next
  std::uint32_t packet_sequence = 0;     // of the last frame sent
  std::array<ClientFrameEntry, kClientFrameTable> frames{};
  std::array<DeclaredInput, kClientFrameTable> declared{};
  StatePieceAssembler assembler;
  std::uint32_t piece_settings_word = 0;  // the match settings word the last state piece stored came with
  std::uint64_t start_digest = 0;         // of the state the client started from (its tick-0 state)
  std::optional<PendingSnapshot> pending;
  bool confirmed = false;  // the client tick's canonical frame is taken for the frame now running
  std::array<SeatInput, 4> confirmed_inputs{};
  std::uint64_t authority_digest = 0;
  std::uint32_t frame_rng = 0;  // the authority's random-generator word after the running frame
  std::uint32_t next_rng = 0;   // the word set before the next frame runs
  bool bootstrapped = false;
  bool desync_reported = false;
  bool replay_noticed = false;
  std::uint64_t next_heartbeat = 0;  // clock ns
  std::uint32_t authority_head = 0;  // the journal head the last canonical frame taken named
  bool head_known = false;           // a canonical frame has been taken
  std::uint64_t head_heard_at = 0;   // clock ns at which it was
  std::uint32_t requested_tick = 0;  // the first tick the last journal request asked for
  std::uint64_t requested_at = 0;    // clock ns of that request; 0: none yet
  std::uint64_t first_requested_at = 0;  // clock ns of the first request from that tick
  std::uint32_t answer_end = 0;      // the tick after the answer's last, as its first record says; 0: not known
  std::uint32_t progress_tick = 0;   // the first tick lacking, when it last moved
  std::uint64_t progress_at = 0;     // clock ns of that
  std::uint64_t round_trip_ns = 0;   // from a request to its answer's first record, as last seen
  std::uint32_t lacking_hint = 0;    // the ticks from the client's up to this one are held
  std::uint32_t next_progress = 0;   // the client tick of the next catching-up line
  std::uint32_t match_players = 0;   // the authority's player count, once its first state came
  SessionSettings match_settings;    // the authority's, once its first state came
  bool start_wait_noted = false;     // the line that the game's start waits for it was printed
  RefusalLine far_head_line;         // canonical frames naming a journal head far past the known one
  RefusalLine unproven_state_line;   // whole states outside the numbering the authority does not vouch for
  std::string refusal;               // why the authority refuses this client, once it said so; empty: it has not
};

// Built on first use; never destroyed.
DedicatedClientState& dedicated_client_state();

}  // namespace velk
