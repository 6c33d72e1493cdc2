// Lockstep play between two processes: the test program re-run as the host and as the joining
// client. Each child binds the relay from its restart credentials, runs the synchronized cold boot
// through the host's per-iteration callback, creates the Context without renderer (which adopts
// the relay) and plays a small fake game through the input callbacks (poll_input and
// get_n64_input) and, in gameplay, the frame-clock hook. The parent's relay loses, duplicates and
// reorders what it forwards; set VELK_LOCKSTEP_FAULT_SEED to repeat a run.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace lockstepprocess {

enum class Game {
  kPolls,     // 600 polls outside gameplay; both start from the same console memory
  kGameplay,  // 30 frames outside gameplay, then 600 in it; the console memories differ
};

inline constexpr const char* kChildVariable = "VELK_LOCKSTEP_CHILD";

// In a child (kChildVariable set): plays one side, reports "LOCKSTEP done" on its output and goes
// on playing until it is ended. Never returns.
[[noreturn]] void run_child(Game game);

struct Traces {
  std::vector<std::string> host;
  std::vector<std::string> client;
};

// In the parent: runs both children of `test_program` (its ctest name) through `child_test` and
// gives their traces once both reported.
Traces run_pair(const std::string& test_program, const std::string& child_test, Game game);

// The lines that begin with `prefix` and whose value after `key` is at most `limit`.
std::vector<std::string> lines_up_to(const std::vector<std::string>& trace, const std::string& prefix,
                                     const std::string& key, unsigned limit);

}  // namespace lockstepprocess
