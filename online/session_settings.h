// The host's settings that change what the game keeps in memory, one value for both machines of a
// lockstep session: the host offers its own with the boot seed, the joiner takes them, and while
// the synchronized boot is active the game hooks read these instead of each player's own.
#pragma once

namespace velk {

struct SessionSettings {
  bool extended_visibility = false;  // the draw distance and the views' projection

  bool operator==(const SessionSettings&) const = default;
};

}  // namespace velk
