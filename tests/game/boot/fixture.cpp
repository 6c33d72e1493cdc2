#include "tests/game/boot/fixture.h"

namespace boottest {
namespace {

using namespace game::callee;

// The name is what tests compare in names() and pass to calls_of(), so changing one here means
// changing the expectations too.
struct Named {
  uint32_t vram;
  const char* name;
};

// Names must stay distinct: two entries with the same name would share one answer and could not be
// told apart in the recorded order. A callee missing from the table needs its own fake in the
// test.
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

// Builds a body that looks its answer up when called, not when installed, so a test can change a
// result in the middle of a run. The name is captured by value because the body outlives this
// call. The answer is sign-extended because registers hold 32-bit values that way, which matters
// for addresses such as 0x80216DB0.
gametest::Body answer(const std::string& name) {
  return [name](uint8_t*, quorl_context* ctx) { ctx->gpr[quorl::r_v0] = quorl::sign_extend32(answers()[name]); };
}

}  // namespace

void BootTest::fake(uint32_t vram, const std::string& name) { gptest::install_fake(vram, name, answer(name)); }

void BootTest::fake_all() {
  for (const Named& n : kCallees) fake(n.vram, n.name);
  // Holds the address of each hook variable, since the game calls hooks through these pointers and
  // the variable itself has to change.
  const std::pair<quorl_func**, const char*> hooks[] = {
      {&game::await_frame_record_hook, "await_frame_record_hook"},
      {&game::yield_while_busy_word_hook, "yield_while_busy_word_hook"},
      {&game::yield_until_ready_hook, "yield_until_ready_hook"},
      {&game::begin_game_frame_hook, "begin_game_frame_hook"},
      {&game::end_game_frame_hook, "end_game_frame_hook"},
      {&game::dedicated_authority_active, "dedicated_authority_active"},
      {&game::configure_native_match, "configure_native_match"},
      {&game::prepare_authority_tick, "prepare_authority_tick"}};
  // Passing *slot hands over the hook variable, and the answer is found under the hook's name just
  // as for the table's callees.
  for (auto [slot, name] : hooks) fake_hook(*slot, name).does(answer(name));
}

}  // namespace boottest
