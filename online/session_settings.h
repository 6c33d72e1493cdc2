// The host's settings that change what the game keeps in memory, one value for every machine of an
// online match. In a lockstep session the host offers its own with the boot seed, the joiner takes
// them, and while the synchronized boot is active the game hooks read these instead of each
// player's own. A dedicated authority plays its own and carries them to its clients with its
// states (the match settings word, online/game_frame.h); a client plays those of the authority's
// first state.
#pragma once

namespace velk {

struct SessionSettings {
  bool extended_visibility = false;  // the draw distance and the views' projection

  bool operator==(const SessionSettings&) const = default;
};

}  // namespace velk
