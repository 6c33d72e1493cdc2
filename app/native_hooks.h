#pragma once
// The host's bodies of the native hooks that the translated game calls (game/hooks.h): the audio
// volume settings on the game's buses, extended visibility, screen shake and the independent
// turret from the live settings and input; in synchronized play (a synchronized boot, the
// dedicated authority or the dedicated client) a frame clock that counts every frame as exactly
// 1/30 s, the agreed seed, the frame barrier and the authority's and client's per-frame work; the
// yielding waits; and the replay-equivalence probe.
//
// The replay probe ("VELK_REPLAY_EQUIVALENCE_PROBE" set, non-empty and not "0"; only in a
// synchronized boot, during gameplay, once per game thread) runs one gameplay frame a second time
// from a snapshot of console memory and the registers, and prints on the error stream whether
// both runs left the same memory:
//   VELK_REPLAY_PROBE PASS hash=<digest> bytes=8388608
//   VELK_REPLAY_PROBE FAIL rdram_differences=<n> first=0x<offset> expected_hash=... actual_hash=...
//
// Hooks run on the game thread that calls them; settings are read under `settings_mutex`, the
// frame clock and the probe are kept per game thread.
#include <cstdint>

namespace app {

// The live settings the hooks read, each under `settings_mutex`. Online, extended visibility is
// one value for the match: it changes what the game keeps (the draw distance, the views'
// projection). In a synchronized boot (lockstep play) it is the session's, the host's; on a
// dedicated client the authority's, which its first state carried (off before it has come), and
// the authority plays its own. The screen shake stays each player's own: in synchronized play the
// game keeps the console's full shake on every machine and the setting scales only the view each
// player's views are drawn from (the dedicated authority, whose picture no one sees, keeps it
// whole).
float effects_volume_setting();
float music_volume_setting();
float screen_shake_setting();
bool extended_visibility_setting();
// False while the dedicated authority or client runs. In lockstep play each player's turret
// travels with its pad (app/input_callbacks.h, turret_bits), so the hooks act for every port and
// the synchronized bits decide.
bool independent_turret_setting();
// An interactive online session is bound: the turret input is the synchronized one.
bool lockstep_turrets();
// Turret input of console port `port`: none while the dedicated authority or client runs or for
// a port above 3; port 0 is active while the mouse holds the turret. In lockstep play, ports 0
// and 1 from their synchronized turret bits (a turning turret gives 1 or -1), the others none.
bool turret_axis_active(int port);
float turret_axis(int port);

// A synchronized boot was bound, or the dedicated authority or client runs.
bool synchronized_play();

// The probe's switch: set, not empty and not exactly "0".
bool replay_probe_switch(const char* value);

// Puts the host's bodies into every hook slot of the host's groups. Start-up calls it before the
// runtime starts.
void install_native_hooks();

// Requested bus levels back to full, this thread's frame clock and probe forgotten, the probe's
// switch read again at its next use (for tests).
void reset_native_hooks();

}  // namespace app
