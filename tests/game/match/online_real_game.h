#pragma once
// Online play of the real game between two processes: this test program re-run as the host and
// as the joiner of a lockstep session. Each side is started as a player starts it: it hosts a
// lobby (or joins the host's, by the id the host got) through the lobby service and restarts into
// the online session through the synchronized restart; the restarted process is the program as a
// player runs it, headless: the restart credentials, the host's per-iteration callback (the
// synchronized cold boot, then the game start), the host's input callbacks, native hooks and
// Context without renderer (which adopts the relay) on the real runtime and the translated game,
// over the match cartridge of the match scenario (tests/game/match/match_run.h), with console time
// paced one retrace at a time. The pads are scripted at the input callbacks' seam: a scripted
// keyboard, pressed before each poll from the presses of the match scenario (the host the pad of
// port 0, the joiner that of port 1); console memory is only read to decide when to press.
//
// Each side writes, in its data folder, the synchronized input of both ports of every gameplay
// frame ("inputs.txt") and, at gameplay frame kPlayFrames (or the options' play frames), its
// captured gameplay state
// ("state.bin"), and reports on its output:
//   "REAL_GAME restarted lobby=L"              the lobby stage, before it ends
//   "REAL_GAME side pid=P"                     the restarted process, as it starts
//   "REAL_GAME done frame=F barrier=B digest=D early=E fps=R presses=N visibility=V shake=S draw=W
//    shaken=K"                                 at gameplay frame kPlayFrames, barrier frame B; E the
//                                              state digest at frame 60 (it goes on playing); V and
//                                              S the extended visibility and screen shake the game
//                                              hooks apply, W the draw-distance word, K the frames
//                                              in which a player's camera shook
//   "REAL_GAME desync barrier_frame=B"         the joiner, when it changed a byte on purpose
//   "REAL_GAME offline status=S"               when online play ended (it goes on offline)
//   "REAL_GAME failed: ..."                    when it cannot go on (it ends)
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace realgame {

inline constexpr std::uint32_t kPlayFrames = 1800;

// A side's own settings (its settings.ini): with `turret`, its independent turret, aimed in the
// match with the mouse held and moved one way, then the other, then still.
struct SideSettings {
  bool extended_visibility = false;
  float screen_shake = 1.0f;
  bool turret = false;
};

struct Options {
  double drop = 0, duplicate = 0, reorder = 0;  // the relay's faults
  std::uint32_t delay_ms = 0;                   // the relay's link delay each way
  std::uint32_t desync_frame = 0;               // the joiner's frame to change a byte after; 0: none
  std::uint32_t play_frames = kPlayFrames;      // the gameplay frame of the end state
  // Each side on one core of its own (the host the first the test may use, the joiner the next)
  // beside a process that spins on that core for as long as the side runs.
  bool busy = false;
  SideSettings host{}, client{};
};

struct Side {
  std::string output;                 // its standard output and error
  std::vector<std::string> trace;     // the net-sync trace
  std::vector<std::string> inputs;    // "frame=F p0=... p1=..." per gameplay frame
  std::vector<std::uint8_t> state;    // the captured gameplay state at kPlayFrames
  bool running_at_end = false;        // it had not ended by itself when the test ended it
};

struct Pair {
  Side host, client;
  double seconds = 0;                 // from the start of both to the end of the wait
  std::uint64_t fault_seed = 0;
  std::uint32_t play_frames = kPlayFrames;
};

}  // namespace realgame
