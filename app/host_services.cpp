/*
 * Fills the record of function slots through which start-up and the input code reach the host's
 * other features. The offline bodies do nothing or give a neutral answer, so callers need no null
 * check on those slots. The live record starts from them, and the installers then overwrite their
 * own slots, so the offline fill has to come first.
 */
#include "app/host_services.h"

#include "app/audio_output.h"
#include "app/input_callbacks.h"
#include "app/lobby_service.h"
#include "app/host_context.h"
#include "app/settings_overlay.h"
#include "app/texture_packs.h"
#include "app/viewport_patches.h"
#include "game/audio/microcode/aspmain.h"
#include "game/boot/boot.h"

namespace app {

namespace {

void queue_samples_noop(const int16_t*, size_t) {}
size_t queued_frames_zero() { return 0; }
void set_frequency_noop(uint32_t) {}
void noop() {}
// Clears the outputs even though it returns false, so a caller that ignores the result still reads
// a centred stick.
bool no_pad(int, uint16_t* buttons, float* x, float* y) {
  *buttons = 0;
  *x = 0.0f;
  *y = 0.0f;
  return false;
}
void rumble_noop(int, bool) {}
uint64_t no_device(int) { return 0; }
// Zero would be a real seat: `get_n64_input` would then take port 1 for a remote player's.
int no_online_seat() { return -1; }
// Leaves the outputs untouched; on false, `get_n64_input` goes on to the local devices.
bool no_port_input(int, uint16_t*, float*, float*) { return false; }
void drop_input(uint16_t, float, float) {}
bool no() { return false; }
int no_seat() { return 0; }
uint32_t no_seed() { return 0; }
// True lets the frame run.
bool no_barrier() { return true; }
void no_frame_work(uint8_t*) {}
bool never_lagging(uint32_t) { return false; }

}  // namespace

HostServices offline_host_services() {
  // The braces null every slot, so one that nobody fills can be tested but not called.
  HostServices s{};
  s.install_texture_pack = install_texture_pack;
  s.game_entry_point = game::gameEntryPoint;
  s.audio_microcode = &game::audio::n_aspMain;
  s.apply_viewport_patches = nullptr;
  use_renderer_context(s);
  s.queue_audio_samples = queue_samples_noop;
  s.queued_audio_frames = queued_frames_zero;
  s.open_audio_device = set_frequency_noop;
  s.build_scancode_map = noop;
  s.poll_input = noop;
  s.get_n64_input = no_pad;
  s.set_rumble = rumble_noop;
  s.get_connected_device_info = no_device;
  s.online_local_seat = no_online_seat;
  s.online_port_input = no_port_input;
  s.exchange_online_input = drop_input;
  s.authority_port_input = no_port_input;
  s.dedicated_client_active = no;
  s.dedicated_client_port_input = no_port_input;
  s.send_dedicated_client_input = drop_input;
  use_settings_overlay(s);
  s.dedicated_authority_active = no;
  s.pump_dedicated_authority = noop;
  s.pump_dedicated_client = noop;
  s.dedicated_client_seat = no_seat;
  // True, so a start that waits for the match is not held up when no client runs.
  s.dedicated_client_match_known = [] { return true; };
  s.dedicated_match_settings = [] { return std::optional<SessionSettings>(); };
  s.dedicated_client_status = [] { return std::string(); };
  s.synchronized_boot_started = no;
  s.release_boot_display_hold = noop;
  s.step_cold_boot_negotiation = noop;
  s.synchronized_boot_active = no;
  s.agreed_boot_seed = no_seed;
  s.session_settings = [] { return SessionSettings{}; };
  s.online_frame_barrier = no_barrier;
  s.await_authority_tick = no_frame_work;
  s.complete_authority_tick = no_frame_work;
  s.apply_live_snapshot = no_frame_work;
  s.check_client_desync = no_frame_work;
  s.dedicated_client_lagging = never_lagging;
  return s;
}

HostServices& host_services() {
  // Built once, on the first call. An installer must not call `host_services()` itself, since
  // re-entering a static's initializer is undefined.
  static HostServices services = [] {
    HostServices s = offline_host_services();
    use_lobby_service(s);
    use_audio_output(s);
    use_input_callbacks(s);
    use_lockstep_play(s);
    install_cold_boot_services(s);
    install_dedicated_authority(s);
    install_dedicated_client(s);
    use_viewport_patches(s);
    return s;
  }();
  return services;
}

}  // namespace app
