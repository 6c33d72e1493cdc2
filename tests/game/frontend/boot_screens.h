#pragma once
// Stand-ins for what the boot scenario reaches and is not built yet: the player set-up records'
// lookup. Each one does, at its console address and in its register convention, what the game's
// routine does on that path. The boot scenario adds them only at addresses the game's tables do
// not hold (or hold a stand-in row at), so that the translations take over as they land.
#include <cstdint>
#include <map>

#include "runtime/quorl.h"

namespace boottest::screens {

// ---- the player set-up records ----------------------------------------------------------------------
constexpr uint32_t kPlayerSetupRecords = 0x80122384, kPlayerSetupRecordBytes = 36;

// The stand-ins by console address.
std::map<uint32_t, quorl_func*> stand_ins();

}  // namespace boottest::screens
