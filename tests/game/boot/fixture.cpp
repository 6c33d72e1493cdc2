#include "tests/game/boot/fixture.h"

namespace boottest {
namespace {

using namespace game::callee;

struct Named {
  uint32_t vram;
  const char* name;
};

const Named kCallees[] = {
    {kGraphicsInit, "graphicsInit"}, {kFinishFrame, "finishFrame"}, {kSoundInit, "soundInit"},
    {kPlaySoundCue, "playSoundCue"}, {kFadeOutEffects, "fadeOutEffects"}, {kFadeOutMusic, "fadeOutMusic"},
    {kLoadRomResource, "loadRomResource"}, {kReadControllerMerged, "readControllerMerged"},
    {kStartControllerThread, "startControllerThread"}, {kRequestControllerPoll, "requestControllerPoll"},
    {kStopAllRumble, "stopAllRumble"}, {kCheckRumblePaks, "checkRumblePaks"},
    {kAcceptRumblePaks, "acceptRumblePaks"}, {kDrawViewOverlays, "drawViewOverlays"},
    {kFrameTimer, "frameTimer"}, {kDrawGameFrame, "drawGameFrame"}, {kRuleCheck, "ruleCheck"},
    {kSettleRoundResults, "settleRoundResults"}, {kFinishMission, "finishMission"},
    {kSeedRandom, "seedRandom"}, {kCreateScheduler, "createScheduler"},
    {kRunProcessUpdates, "runProcessUpdates"}, {kInitProcessHandlers, "initProcessHandlers"},
    {kSetupPlayersFromModeTable, "setupPlayersFromModeTable"}, {kSetupPlayersForMode, "setupPlayersForMode"},
    {kUpdatePlayerCamera, "updatePlayerCamera"}, {kSetupTeamsForMode, "setupTeamsForMode"},
    {kPlayerUnitsTotalCost, "playerUnitsTotalCost"}, {kAddPlayerScore, "addPlayerScore"},
    {kClearSceneLights, "clearSceneLights"}, {kClearPointLights, "clearPointLights"},
    {kSetupLevelScene, "setupLevelScene"}, {kApplyLevelLighting, "applyLevelLighting"},
    {kStartLevelScripts, "func_800D4DE0"}, {kStartScriptBlock, "func_800D520C"},
    {kRunEventScripts, "func_800D5508"}, {kDrawEventScriptOverlay, "drawEventScriptOverlay"},
    {kResetWindows, "resetWindows"}, {kFrontEndFrame, "frontEndFrame"}, {kStepHudWindows, "stepHudWindows"},
    {kResetFrontEndForMode, "resetFrontEndForMode"}, {kApplyModeOptions, "applyModeOptions"},
    {kInitFrontEndOptions, "initFrontEndOptions"}, {kOpenGameHud, "openGameHud"},
    {kClearPlayerHudFlag, "clearPlayerHudFlag"}, {kOpenHudWindowWithValues, "openHudWindowWithValues"},
    {kOpenLevelIntroWindow, "openLevelIntroWindow"}, {kOpenHudWindowC, "openHudWindowC"},
    {kStartPakOperation, "startPakOperation"}, {kResultsPageA, "resultsPageA"},
    {kResultsPageB, "resultsPageB"}, {kResultsPageC, "resultsPageC"}, {kResultsPageD, "resultsPageD"},
    {kResultsPageE, "resultsPageE"}, {kRelinkUnitGenerators, "relinkUnitGenerators"},
    {kPlaceCountedObjects, "placeCountedObjects"}, {kTallyCountedObjectsByPlayer, "tallyCountedObjectsByPlayer"},
    {kCountCountedObjects, "countCountedObjects"}, {kLevelText, "func_800E8C88"},
    {kLevelSecondText, "func_800E8E34"}, {kSetupKindText, "func_800E8F90"}, {kLevelThirdText, "func_800E9030"},
    {kLevelResultsWord, "func_800E918C"}, {kSelectionTableWord, "selectionTableWord"},
    {kLevelTimeRemaining, "levelTimeRemaining"}, {kSpawnModeObject29, "spawnModeObject29"},
    {kScoreKind28Objects, "scoreKind28Objects"}, {kOsGetTime, "osGetTime"},
};

template <int N>
void hook_recorder(uint8_t* rdram, quorl_context* ctx);

const char* const kHookNames[] = {"await_frame_record_hook", "yield_while_busy_word_hook",
                                  "yield_until_ready_hook",  "begin_game_frame_hook",
                                  "end_game_frame_hook",     "dedicated_authority_active",
                                  "configure_native_match",  "prepare_authority_tick",
                                  "computeUnitTypeRadii",    "createBehaviourController"};

template <int N>
void hook_recorder(uint8_t* rdram, quorl_context* ctx) {
  gptest::note(rdram, ctx, kHookNames[N]);
  ctx->gpr[quorl::r_v0] = quorl::sign_extend32(answers()[kHookNames[N]]);
}

}  // namespace

void BootTest::SetUp() {
  gptest::GameplayTest::SetUp();
  answers().clear();
}

void BootTest::fake(uint32_t vram, const std::string& name) {
  gptest::install_fake(vram, name, [name](uint8_t*, quorl_context* ctx) {
    ctx->gpr[quorl::r_v0] = quorl::sign_extend32(answers()[name]);
  });
}

void BootTest::fake_all() {
  for (const Named& n : kCallees) fake(n.vram, n.name);
  quorl_func** slots[] = {&game::await_frame_record_hook, &game::yield_while_busy_word_hook,
                          &game::yield_until_ready_hook,  &game::begin_game_frame_hook,
                          &game::end_game_frame_hook,     &game::dedicated_authority_active,
                          &game::configure_native_match,  &game::prepare_authority_tick,
                          &game::computeUnitTypeRadii,    &game::createBehaviourController};
  quorl_func* recorders[] = {hook_recorder<0>, hook_recorder<1>, hook_recorder<2>, hook_recorder<3>,
                             hook_recorder<4>, hook_recorder<5>, hook_recorder<6>, hook_recorder<7>,
                             hook_recorder<8>, hook_recorder<9>};
  for (int i = 0; i < 10; ++i) overrides_.push_back(std::make_unique<game::HookOverride>(*slots[i], recorders[i]));
}

}  // namespace boottest
