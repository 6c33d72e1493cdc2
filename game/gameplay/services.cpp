// Stand-ins for services of game subsystems that are not in the tree yet: no effect, v0 = 0.
#include "game/gameplay/services.h"

namespace game {
namespace {
// Touches v0 alone: rdram and the other registers stay as the caller left them, so a caller that
// reads a result sees 0.
inline void stand_in(quorl_context* ctx) { ctx->gpr[quorl::r_v0] = 0; }
}  // namespace

void clearUnits(uint8_t*, quorl_context* ctx) { stand_in(ctx); }
void updateViewProjection(uint8_t*, quorl_context* ctx) { stand_in(ctx); }
// Since the status at +0x74 of a player record is not recomputed here, a rule that reads it after
// this call sees the value it already held.
void updatePlayerStanding(uint8_t*, quorl_context* ctx) { stand_in(ctx); }
void playerUnitsTotalCost(uint8_t*, quorl_context* ctx) { stand_in(ctx); }
void updateViewCameras(uint8_t*, quorl_context* ctx) { stand_in(ctx); }
void drawWorldForViews(uint8_t*, quorl_context* ctx) { stand_in(ctx); }
void gridRegisterBox(uint8_t*, quorl_context* ctx) { stand_in(ctx); }
void gridQueryOverlap(uint8_t*, quorl_context* ctx) { stand_in(ctx); }
// services.h gives the address of this one the name kShowHudMessage.
void func_800CA620(uint8_t*, quorl_context* ctx) { stand_in(ctx); }
void getScriptCameraView(uint8_t*, quorl_context* ctx) { stand_in(ctx); }
void initRandomItemWeights(uint8_t*, quorl_context* ctx) { stand_in(ctx); }
void reclaimGridEntryKind16(uint8_t*, quorl_context* ctx) { stand_in(ctx); }
void resetAreaMessageLevel(uint8_t*, quorl_context* ctx) { stand_in(ctx); }
void reclaimGridEntryKind34(uint8_t*, quorl_context* ctx) { stand_in(ctx); }
void resetKind28State(uint8_t*, quorl_context* ctx) { stand_in(ctx); }
void resetKind29Counter(uint8_t*, quorl_context* ctx) { stand_in(ctx); }

}  // namespace game
