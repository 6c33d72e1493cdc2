// The authority's process state and its start: environment, relay admission, journal choice.
#include <fcntl.h>
#include <string.h>  // explicit_bzero
#include <sys/random.h>
#include <sys/stat.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <optional>
#include <string_view>

#include "online/authority_state.h"
#include "online/public_lobby.h"

namespace velk {

namespace fs = std::filesystem;

namespace {

constexpr std::uint64_t kBindWaitNs = kRelayBindWaitNs;
// Pause between two polls for the relay's binding, 5 ms.
constexpr std::uint64_t kBindPollNs = 5'000'000;
// Pause between the end of one worker step and the next, 100 ms; a stop request cuts it short.
constexpr std::uint64_t kWorkerPeriodNs = 100'000'000;
// Records the store keeps in memory when the environment names no number; older ones are then read
// back from the journal file.
constexpr std::uint64_t kDefaultMemoryFrames = 4096;
constexpr int kTemporaryNameAttempts = 16;

// One text for a missing, malformed or out-of-range session, port, host or token alike.
constexpr const char* kBadPrivateCredentials =
    "dedicated session, relay endpoint, or authority token is missing or invalid";

// Null stands for the steady clock. The pointer is borrowed, so the clock must outlive its use
// here.
tessim::Clock* injected_clock = nullptr;
// Empty stands for the kernel's generator.
std::function<bool(std::uint32_t&)> random_source;

// Whole decimal digits only (no sign, no blank, at least one), within the width of T.
template <typename T>
std::optional<T> parse_decimal(std::string_view text) {
  if (text.empty()) return std::nullopt;
  for (char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  // A number too wide for T ends here: "4294967296" is refused for 32 bits instead of being cut to
  // 0.
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// An unset variable and one set to nothing both come back as empty text, so callers test only for
// empty.
std::string env_text(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

// On false the word in `out` must not be used.
bool draw_random(std::uint32_t& out) {
  if (random_source) return random_source(out);
  for (;;) {
    const ssize_t n = ::getrandom(&out, sizeof out, 0);
    if (n == static_cast<ssize_t>(sizeof out)) return true;
    // A signal that interrupts the call is no failure: the draw is made again.
    if (n < 0 && errno == EINTR) continue;
    return false;
  }
}

// The relay session is built over the transport, so it has to go first.
void drop_relay(AuthorityState& s) {
  s.relay.reset();
  s.transport.reset();
}

void authority_worker(AuthorityState& s) {
  for (;;) {
    {
      // The lock is released before the step, so a stop can be requested while a step runs; it
      // takes effect here or in the wait below.
      std::lock_guard guard(s.worker_lock);
      if (s.worker_stop) return;
    }
    persist_authority_state();
    tessim::Clock& clock = authority_clock();
    // Counted from the end of the step: a step of 30 ms puts the starts of two steps 130 ms apart.
    const std::uint64_t deadline = clock.now_ns() + kWorkerPeriodNs;
    const bool stop = clock.wait_until(
        [&](std::int64_t timeout_us) {
          std::unique_lock guard(s.worker_lock);
          // The predicate is tested before sleeping, so a stop requested between the step and this
          // wait is not missed.
          return s.worker_wake.wait_for(guard, std::chrono::microseconds(timeout_us), [&] { return s.worker_stop; });
        },
        deadline);
    if (stop) return;
  }
}

// The starts have stopped the previous worker before they took the lock (its step takes the lock
// too, so joining it here could wait for ever).
void start_worker(AuthorityState& s) {
  // Assigning to a thread that is still joinable would end the process; after a start's own stop
  // this returns at once.
  stop_authority_worker(s);
  // No worker runs here, and creating the thread publishes the cleared flag to it.
  s.worker_stop = false;
  s.worker = std::thread([&s] { authority_worker(s); });
}

JournalMatch own_match(const AuthorityState& s) { return JournalMatch{s.player_count, s.match_settings}; }

// A resumed match goes on as its journal recorded it: the player count and the settings that
// change the match are the journal's, whatever this start's own say ("VELK_DEDICATED_PLAYERS",
// the settings file), with a line when they differ. A journal of version 1 records none: this
// start's own are played.
void play_journal_match(AuthorityState& s) {
  const std::optional<JournalMatch>& recorded = s.store->journal_match();
  if (!recorded || *recorded == own_match(s)) return;
  const auto on_off = [](bool on) { return on ? "on" : "off"; };
  std::fprintf(stderr,
               "VELK_AUTHORITY the journal %s records a %u-player match with extended visibility %s, where this "
               "start's own give %u players and extended visibility %s: the match goes on as recorded\n",
               s.store->journal_path().c_str(), recorded->players, on_off(recorded->settings.extended_visibility),
               s.player_count, on_off(s.match_settings.extended_visibility));
  std::fflush(stderr);
  // The replacement stays in the state: a later start that sets no settings of its own goes on
  // with the journal's.
  s.player_count = recorded->players;
  s.match_settings = recorded->settings;
}

// "authority-<session>.journal" in the state folder: replayed when it exists, else created.
bool open_state_folder_journal(AuthorityState& s, const fs::path& folder, std::uint64_t memory_frames,
                               std::string& error) {
  if (!create_state_folder(folder)) {
    error = "could not create VELK_DEDICATED_STATE_DIR";
    return false;
  }
  char name[64];
  // The name depends on the session alone, so a restart finds its own journal: session 255 gives
  // "authority-00000000000000ff.journal".
  std::snprintf(name, sizeof name, "authority-%016llx.journal", static_cast<unsigned long long>(s.session_id));
  const fs::path path = folder / name;
  // The link itself is looked at, not its target. A dangling link therefore counts as existing and
  // goes to open_journal, which refuses links.
  if (fs::exists(fs::symlink_status(path))) {
    if (!s.store->open_journal(path.string(), memory_frames, s.session_id, own_match(s))) {
      error = "persistent authority journal or checkpoint is invalid: " + s.store->problem();
      return false;
    }
    play_journal_match(s);
    // Only recorded ticks need replaying. A journal that holds just its header, or that
    // open_journal made anew, has head 0 and starts like a fresh one.
    s.recovering = s.store->journal_head() != 0;
    return true;
  }
  // Not temporary, so shutdown leaves the file for the next start.
  if (s.store->create_journal(path.string(), memory_frames, false, own_match(s), s.session_id)) return true;
  error = "could not create canonical disk journal: " + s.store->problem();
  return false;
}

// A new name in the temporary-files folder; an existing name or link there counts as taken.
bool create_temporary_journal(AuthorityState& s, std::uint64_t memory_frames, std::string& error) {
  // Throws when the system has no usable temporary folder; the start catches it and reports it as
  // a journal failure.
  const fs::path folder = fs::temp_directory_path();
  for (int attempt = 0; attempt < kTemporaryNameAttempts; ++attempt) {
    std::uint32_t high = 0, low = 0;
    // A failed draw uses up one of the tries, so the loop ends even when no random word can be
    // had.
    if (!draw_random(high) || !draw_random(low)) continue;
    char name[96];
    // The two words make one 64-bit number: high 1 and low 2 print as 0000000100000002.
    std::snprintf(name, sizeof name, "velk-authority-%016llx-%016llx.journal",
                  static_cast<unsigned long long>(s.session_id),
                  static_cast<unsigned long long>((std::uint64_t{high} << 32) | low));
    // Temporary: the create fails on a name that exists, which leads to the next try, and shutdown
    // removes the file.
    if (s.store->create_journal((folder / name).string(), memory_frames, true, own_match(s), s.session_id)) return true;
  }
  // The store's reason is that of the last create; when it has none, the text ends at the number
  // of tries.
  error = "could not create canonical disk journal: no new name in " + folder.string() + " after " +
          std::to_string(kTemporaryNameAttempts) + " tries" +
          (s.store->problem().empty() ? std::string() : " (the last: " + s.store->problem() + ")");
  return false;
}

}  // namespace

// A plain memset before the clear could be optimised away, and clear alone leaves the characters
// in the buffer.
void wipe_secret(std::string& secret) {
  explicit_bzero(secret.data(), secret.size());
  secret.clear();
}

// May be called with no worker running: a thread never started or already joined is not joinable.
void stop_authority_worker(AuthorityState& s) {
  if (!s.worker.joinable()) return;
  {
    // Setting the flag under the worker's lock closes the gap between its test of the flag and its
    // sleep, where a notification would be lost.
    std::lock_guard guard(s.worker_lock);
    s.worker_stop = true;
  }
  s.worker_wake.notify_all();
  // Waits for a step in progress to finish.
  s.worker.join();
}

bool create_state_folder(const std::string& path) {
  const fs::path folder(path);
  std::error_code ec;
  if (fs::is_directory(folder, ec)) return true;
  // Its parents get the usual permissions; the folder itself, which holds the match and the
  // lobby's secret, is the owner's alone.
  if (folder.has_parent_path()) fs::create_directories(folder.parent_path(), ec);
  ::mkdir(folder.c_str(), 0700);
  // The result of mkdir is not looked at: what counts is that a folder is there, even if another
  // process made it meanwhile.
  return fs::is_directory(folder, ec);
}

// The static is the pointer, not the object, so no destructor runs on the state at exit and
// ProcessLifetime can still use it then.
AuthorityState& authority_state() {
  static AuthorityState* state = [] {
    auto* s = new AuthorityState;
    s->store = new_authority_tick_store();
    return s;
  }();
  return *state;
}

std::unique_ptr<AuthorityTickStore> new_authority_tick_store() {
  return std::make_unique<AuthorityTickStore>(15, 30, 3);
}

tessim::Clock& authority_clock() { return injected_clock != nullptr ? *injected_clock : tessim::steady_clock(); }

// Null brings the steady clock back. The pointer has no lock and the worker reads it each round,
// so set it while no worker runs.
void set_authority_clock(tessim::Clock* clock) { injected_clock = clock; }

// An empty function brings the kernel's generator back.
void set_authority_random_source(std::function<bool(std::uint32_t&)> source) { random_source = std::move(source); }

namespace {

// The store exists before main; at the end of the process the worker is joined and the journal
// closed (a temporary one removed).
struct ProcessLifetime {
  ProcessLifetime() { authority_state(); }
  // The worker is joined before the lock is taken, as its step takes that lock. The state is never
  // destroyed, so without this shutdown a temporary journal would stay on disk.
  ~ProcessLifetime() {
    AuthorityState& s = authority_state();
    stop_authority_worker(s);
    std::lock_guard guard(s.lock);
    s.store->shutdown();
  }
};
const ProcessLifetime process_lifetime;

}  // namespace

// Takes the start's parameters from the environment and checks them all before it touches the
// state, so a bad value leaves a running worker alone. Every return wipes the token.
bool start_private_dedicated_authority(std::string& error) {
  AuthorityState& s = authority_state();
  std::string session = env_text("VELK_DEDICATED_SESSION");
  std::string host = env_text("VELK_DEDICATED_RELAY_HOST");
  std::string port = env_text("VELK_DEDICATED_RELAY_PORT");
  std::string token = env_text("VELK_DEDICATED_TOKEN");
  const std::string players = env_text("VELK_DEDICATED_PLAYERS");

  const std::optional<std::uint64_t> session_id = parse_decimal<std::uint64_t>(session);
  const std::optional<std::uint32_t> port_number = parse_decimal<std::uint32_t>(port);
  // Session 0 is refused because it stands for "none", both in the state and in a journal's
  // header.
  if (!session_id || *session_id == 0 || !port_number || *port_number < 1 || *port_number > 65535 || host.empty() ||
      token.empty()) {
    wipe_secret(token);
    error = kBadPrivateCredentials;
    return false;
  }
  // Played when the variable is unset or empty.
  std::uint32_t player_count = 4;
  if (!players.empty()) {
    const std::optional<std::uint32_t> count = parse_decimal<std::uint32_t>(players);
    if (!count || *count < 1 || *count > 4) {
      wipe_secret(token);
      error = "VELK_DEDICATED_PLAYERS must be from 1 through 4";
      return false;
    }
    player_count = *count;
  }

  // A view into `token`, not a copy: the token may be wiped only once the start has returned.
  const std::span<const std::uint8_t> token_bytes(reinterpret_cast<const std::uint8_t*>(token.data()), token.size());
  const AuthorityRelay relay{host, static_cast<std::uint16_t>(*port_number)};
  bool started = false;
  stop_authority_worker(s);
  {
    std::lock_guard guard(s.lock);
    // Set in the same hold of the lock as the start, which writes the count into a new journal or
    // compares it with a resumed one's.
    s.player_count = player_count;
    started = start_dedicated_authority_locked(s, *session_id, relay, token_bytes, error);
  }
  wipe_secret(token);
  return started;
}

// Plays with the player count the state already holds, and leaves wiping the token to the caller.
bool start_dedicated_authority(std::uint64_t session_id, const AuthorityRelay& relay,
                               std::span<const std::uint8_t> token, std::string& error) {
  AuthorityState& s = authority_state();
  stop_authority_worker(s);
  std::lock_guard guard(s.lock);
  return start_dedicated_authority_locked(s, session_id, relay, token, error);
}

// Goes from relay admission through the binding to the journal, and only then to the schedule, the
// seats and the worker. Failures after the first check drop the relay again.
bool start_dedicated_authority_locked(AuthorityState& s, std::uint64_t session_id, const AuthorityRelay& relay,
                                      std::span<const std::uint8_t> token, std::string& error) {
  if (session_id == 0 || relay.host.empty() || relay.port == 0 || token.empty()) {
    error = "dedicated session, relay endpoint, or authority token is invalid";
    return false;
  }
  // Set before the journal is chosen, since the journal's name and header take the session from
  // here.
  s.session_id = session_id;
  drop_relay(s);
  s.transport = std::make_unique<UdpOnlineIo>(relay.host, relay.port);
  s.relay = std::make_unique<RelaySession>(*s.transport);
  if (!s.relay->open() || !s.relay->register_token(true, session_id, token)) {
    drop_relay(s);
    error = "dedicated authority could not begin relay admission";
    return false;
  }

  tessim::Clock& clock = authority_clock();
  const std::uint64_t began = clock.now_ns();
  // A lost registration or bound reply is made good by the registration sent again within the wait.
  while (clock.now_ns() - began < kBindWaitNs) {
    if (s.relay->await_bound(clock.now_ns())) break;
    // Sleeping through the authority's clock lets an injected clock drive the whole wait.
    clock.sleep_until_ns(clock.now_ns() + kBindPollNs);
  }
  // The state decides, not the way the loop ended.
  if (s.relay->state() != RelaySession::kBound) {
    drop_relay(s);
    error = "dedicated authority relay binding timed out";
    return false;
  }

  bool opened = false;
  try {
    std::uint64_t memory_frames = kDefaultMemoryFrames;
    // Read directly, not through env_text: a variable set to nothing is refused here, while an
    // unset one leaves the default.
    const char* frames = std::getenv("VELK_DEDICATED_JOURNAL_MEMORY_FRAMES");
    if (frames != nullptr) {
      const std::optional<std::uint64_t> value = parse_decimal<std::uint64_t>(frames);
      if (!value || *value < 32 || *value > 1'000'000) {
        drop_relay(s);
        error = "VELK_DEDICATED_JOURNAL_MEMORY_FRAMES must be 32..1000000";
        return false;
      }
      memory_frames = *value;
    }
    // Cleared first, because only a resumed journal with ticks sets it again.
    s.recovering = false;
    const std::string folder = env_text("VELK_DEDICATED_STATE_DIR");
    opened = folder.empty() ? create_temporary_journal(s, memory_frames, error)
                            : open_state_folder_journal(s, folder, memory_frames, error);
  } catch (const fs::filesystem_error& e) {
    // The folder calls made without an error code report by throwing.
    error = std::string("could not create canonical journal: ") + e.what();
    opened = false;
  }
  if (!opened) {
    drop_relay(s);
    if (error.empty()) error = "could not create canonical disk journal";
    return false;
  }

  // Places tick 0 so that the schedule now stands at the journal's head. With 600 ticks recorded
  // the origin lies 600 tick lengths back; with a new journal it is the present. The sum is signed
  // because it can fall below zero on a clock that began recently.
  s.clock_origin = static_cast<std::int64_t>(clock.now_ns()) -
                   static_cast<std::int64_t>(s.store->journal_head()) * static_cast<std::int64_t>(kAuthorityTickNs);
  s.seats = SeatService{};
  // An inactive seat is not waited for by next_tick and plays neutral input. This also clears the
  // last inputs that open_journal restored.
  for (std::uint32_t seat = 0; seat < 4; ++seat) s.store->set_seat_active(seat, false);
  // Set only after everything that can refuse the start has passed.
  s.active = true;
  start_worker(s);
  return true;
}

bool dedicated_authority_active() {
  AuthorityState& s = authority_state();
  std::lock_guard guard(s.lock);
  return s.active;
}

// A new journal records the settings as they stand at its creation, so they belong before the
// start; a resumed journal that records its own replaces them.
void set_authority_match_settings(const SessionSettings& settings) {
  AuthorityState& s = authority_state();
  std::lock_guard guard(s.lock);
  s.match_settings = settings;
}

SessionSettings authority_match_settings() {
  AuthorityState& s = authority_state();
  std::lock_guard guard(s.lock);
  return s.match_settings;
}

// Returns the state to its defaults so that another start can follow. The injected clock and
// random source stay.
void reset_dedicated_authority() {
  AuthorityState& s = authority_state();
  stop_authority_worker(s);
  reset_public_lobby_state();
  std::lock_guard guard(s.lock);
  s.active = false;
  drop_relay(s);
  // Comes before the store is replaced: the store's destructor closes the file but does not remove
  // a temporary one.
  s.store->shutdown();
  // A store that has recorded ticks keeps its head after shutdown and refuses another journal, so
  // the next start needs a new one.
  s.store = new_authority_tick_store();
  s.session_id = 0;
  s.packet_sequence = 0;
  s.clock_origin = 0;
  s.current_tick = 0;
  s.tick_in_progress = false;
  s.port_inputs = {};
  s.recovering = false;
  s.replaying = false;
  s.player_count = 4;
  s.match_settings = {};
  s.seats = SeatService{};
  s.snapshot_messages = 0;
  s.pump_announced = false;
  s.input_lines = 0;
  s.waiting_lines = 0;
  s.rejected = RejectedLog{};
  s.foreign_seat_line = RefusalLine{};
  s.far_sequence_line = RefusalLine{};
}

void end_authority_abnormally(const char* line) {
  // The flush matters, as abort need not write out buffered text. Nor does it run static
  // destructors, so ProcessLifetime does not act and the journal file stays.
  std::fputs(line, stderr);
  std::fflush(stderr);
  std::abort();
}

}  // namespace velk
