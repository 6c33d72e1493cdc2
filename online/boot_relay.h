// The pre-boot relay and the synchronized cold boot. A process that restarts into an online
// match binds the relay before the game boots; the main thread then steps the handshake until
// both machines agree on the host's seed and start together:
//   client: hello (every 50 ms)            → host
//   host:   seed offer (every 50 ms)       → client, once the hello came
//   client: seed accepted (every 50 ms)    → host, adopting the offered seed and settings
//   host:   start (16 times at once)       → client, when the acceptance echoes its seed and
//                                            settings (and again for each acceptance that comes
//                                            once the lockstep session has the relay)
// The seed offer carries the host's session settings (online/session_settings.h), which both
// machines then play with. A peer that speaks the handshake's older version, which carried none,
// is told apart: the status says so and the boot never starts.
// Both count as started at their last step. Until the relay's bound reply comes, stepping sends
// the registration again every kRelayRegisterResendNs; after kRelayBindWaitNs without it the
// binding ends with a line on the error stream and a status that says so, and stepping does
// nothing more. Once bound there is no time-out: stepping goes on until the peer answers. The
// renderer context then takes the bound relay over for lockstep play, and the game's seed hook
// reads the agreed seed.
//
// One boot relay per process, behind one mutex; every function here may be called from any
// thread. The periodic sends read the runtime's installed clock (tessim::clock).
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "online/online_io.h"
#include "online/relay_session.h"
#include "online/session_settings.h"

namespace velk {

struct BootRelayEndpoint {
  std::string host;
  std::uint16_t port = 0;
};

// Opens the relay session and sends the registration. Fails, changing nothing, while a boot relay
// is present, for session id 0 or an empty token, and when the transport cannot be opened or the
// registration not sent. On success the display hold begins and the synchronized boot is active
// with the default match seed and `own` settings (the host offers them; a joiner plays with the
// host's once the offer came). The token is not kept.
bool bind_boot_relay(bool as_host, std::uint64_t session_id, const BootRelayEndpoint& relay,
                     std::span<const std::uint8_t> token, const std::string& lobby_id,
                     const std::string& host_secret, const SessionSettings& own = {});

// One non-blocking step of the handshake; nothing without a boot relay or once started.
void step_cold_boot_negotiation();

// The handshake reached its start step (stays true after the relay is taken).
bool synchronized_boot_started();

struct SynchronizedBootState {
  std::uint32_t seed = 0;
  bool active = false;
  SessionSettings settings{};

  bool operator==(const SynchronizedBootState&) const = default;
};
// The seed and settings offered or agreed, and whether a synchronized boot was bound in this
// process.
SynchronizedBootState synchronized_boot_state();

// The renderer draws nothing while this holds: from binding until the hold is released.
bool boot_display_hold_active();
void release_boot_display_hold();

// The bound relay as the renderer context takes it over.
struct TakenBootRelay {
  std::unique_ptr<UdpOnlineIo> transport;
  std::unique_ptr<RelaySession> session;  // over `transport`; declared after it, so it goes first
  std::uint64_t session_id = 0;
  std::uint32_t seed = 0;
  SessionSettings settings;  // the agreed ones
  bool as_host = false;
  std::string lobby_id;
  std::string host_secret;
};
// Once started: the relay, which is gone from here afterwards. Before the start, or a second
// time: nothing.
std::optional<TakenBootRelay> take_boot_relay();

// A started host's answer to a joiner that still waits for the start: the start messages all went
// at once and a burst of loss can take every one, after which the joiner repeats its acceptance.
// When `frame` (from the joiner's seat) is an acceptance of `seed` and `settings` in `session_id`,
// writes the start as the frame numbered `sequence` to `out` and gives its length; 0 for any other
// frame, or when `out` is too small.
std::size_t cold_boot_start_again(std::uint64_t session_id, std::uint32_t seed, const SessionSettings& settings,
                                  std::uint32_t sequence, std::span<const std::uint8_t> frame,
                                  std::span<std::uint8_t> out);

// The handshake's progress for the player; "Offline" without a boot relay.
std::string boot_relay_status();

// Forgets the boot relay and every process flag (tests).
void reset_boot_relay();

}  // namespace velk
