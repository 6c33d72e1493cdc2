#include "tests/game/frontend/boot_screens.h"

#include "game/console_call.h"
#include "game/frontend/contract.h"

namespace boottest::screens {

namespace {

namespace fe = game::frontend;

uint32_t arg(const quorl_context* ctx, int n) { return quorl::arg_u32(ctx, quorl::r_a0 + n); }

// ---- the player set-up records ---------------------------------------------------------------------------

// playerSetupRecord: a0 record number -> the record.
void playerSetupRecord(uint8_t* rdram, quorl_context* ctx) {
  (void)rdram;
  game::set_v0(ctx, kPlayerSetupRecords + kPlayerSetupRecordBytes * arg(ctx, 0));
}

}  // namespace

std::map<uint32_t, quorl_func*> stand_ins() { return {{fe::kPlayerSetupRecord.vram, playerSetupRecord}}; }

}  // namespace boottest::screens
