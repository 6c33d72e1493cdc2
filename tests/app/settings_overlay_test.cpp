// The settings overlay on an ImGui context without a render back end, over a Context without a
// renderer: what the window shows, what its controls store in the edit copy, Apply & Save's file,
// pending record and apply flag, closing, the binding rows' keyboard and controller capture, and
// the main thread's event routing with synthetic SDL events.
#include <gtest/gtest.h>

#include <SDL.h>

#include <filesystem>
#include <memory>
#include <mutex>
#include <string>

#include "app/live_settings.h"
#include "app/settings_overlay.h"
#include "online/boot_relay.h"
#include "online/dedicated_client_state.h"
#include "runtime/mod_access.h"
#include "runtime/mod_services.h"
#include "runtime/registration.h"
#include "tests/app/imgui_frames.h"
#include "tests/app/overlay_fixture.h"
#include "tests/online/test_relay.h"

namespace {
namespace settings_overlay_test {

using imguitest::id;

// ImGui derives a window's id from its title, so this text has to equal the drawn title exactly or
// every click in these tests misses.
constexpr char kWindow[] = "Velkor Settings";

// Each test gets a fresh context in its own temporary folder and drives the real drawing code
// through `frames`: it clicks items by their ImGui id, reads the frame's text back and compares
// the edit copy in `context->settings`. No renderer runs here, so the tests themselves set the
// interface flags that one would change.
class SettingsOverlayTest : public testing::Test {
 protected:
  // The width of 1024 is the value in effect that the reopening test expects back after an edit to
  // 1600 was dropped.
  void SetUp() override {
    started = app::default_settings();
    started.window_width = 1024;
    context = overlaytest::context_without_renderer(started, temp);
    // The pending record outlives a context. Taking it once here drains what an earlier test
    // applied, so a record found later comes from this test.
    app::Settings drop;
    app::take_pending_settings(drop);
  }
  // The drawing callback dereferences `context`, so the frames go first. Destroying the context
  // must also unregister it as the current one, or the next test would start with a stale pointer.
  void TearDown() override {
    frames.reset();
    context.reset();
    EXPECT_EQ(app::current_context(), nullptr);
  }

  // Dereferences the context, so it must not be called after a test has reset it.
  Vexel::StateApplication& ui() { return *context->application; }
  // Draws one frame and returns the text it showed. An edit made directly in the settings becomes
  // visible only through another call.
  std::string frame() { return frames->frame(); }
  ImGuiID window() const { return imguitest::window_id(kWindow); }
  // ImGui ids are hashes seeded with the enclosing id, so the path is rebuilt step by step:
  // window, then the tab bar, then the tab's label.
  ImGuiID tab(const char* name) const { return id(id(window(), "SettingsTabs"), name); }
  // The tab's own id is the seed here, so equal labels in two tabs give different ids.
  ImGuiID in_tab(const char* name, const std::string& label) const {
    return id(tab(name), label);
  }
  // For the buttons outside the tab bar, such as Close and Apply & Save. They hang directly under
  // the window and can be clicked whichever tab is shown.
  ImGuiID button(const char* label) const { return id(window(), label); }
  // Shows a tab: the window has to exist first.
  void show(const char* name) {
    frame();
    ASSERT_TRUE(frames->click(kWindow, tab(name))) << name;
  }
  // False when the click did not succeed, which is why the callers assert on it. `ctrl` holds
  // Control during the click.
  bool click(ImGuiID item, bool ctrl = false) { return frames->click(kWindow, item, ctrl); }
  // A value typed into a slider (Control-click makes it a text field).
  void type_into(ImGuiID slider, const std::string& text) {
    ASSERT_TRUE(click(slider, true));
    frames->type(text);
  }
  // ImGui hashes the whole label, including the part before "##", so a row's id changes with what
  // it shows. Row 4 bound to K is "K##4", and "Press a key...##4" while it waits for a key. The id
  // therefore has to be computed anew before each click.
  ImGuiID keyboard_row(int index) const {
    const std::string shown = context->keyboard_capture == index
                                  ? std::string("Press a key...")
                                  : context->settings.keyboard.names[size_t(index)];
    return in_tab("Keyboard", shown + "##" + std::to_string(index));
  }
  // The player's index is pushed as an integer id between the tab and the tree node, which keeps
  // the nodes of the players apart although their label is the same.
  ImGuiID controller_node(int player) const {
    return id(id(tab("Controllers"), player), "Controller bindings");
  }

  // Declared before the context so that the folder is destroyed after it.
  testsupport::TempDir temp;
  app::Settings started;
  std::unique_ptr<app::Context> context;
  // The lambda captures the fixture and not the context, so each frame draws whatever `context`
  // holds at that moment. A test may replace the context between frames, but must not draw while
  // it is null.
  std::unique_ptr<imguitest::Frames> frames = std::make_unique<imguitest::Frames>(
      [this] { app::draw_settings_window(*context, *context->application); });
};

// The window opens with the settings in effect: those the game started with until an Apply & Save,
// then the applied ones; an edit that was not applied is gone.
TEST_F(SettingsOverlayTest, ReopeningShowsTheSettingsInEffect) {
  // The order matters: the unsaved pass must find 1024 again, and only then does the second pass
  // change the settings in effect to 1600.
  for (const bool apply : {false, true}) {
    SCOPED_TRACE(apply ? "after Apply & Save" : "without saving");
    show("Video");
    type_into(in_tab("Video", "Window width"), "1600");
    EXPECT_EQ(context->settings.window_width, 1600);
    if (apply) { ASSERT_TRUE(click(button("Apply & Save"))); }
    // F10 asks the window to close; the renderer closes the interface.
    app::toggle_settings_overlay();
    // 2 is the request to close. The interface still counts as active until the flag on the next
    // line is cleared, which the test does in the renderer's place.
    EXPECT_EQ(ui().hostInterfaceState.load(), 2);
    ui().userInterfaceActive = false;
    // With the interface inactive the same toggle opens instead of closing, and this is the moment
    // the edit copy is refilled from the settings in effect.
    app::toggle_settings_overlay();
    EXPECT_EQ(context->settings.window_width, apply ? 1600 : 1024);
    ui().userInterfaceActive = true;
    if (!apply) continue;
    EXPECT_EQ(app::load_settings(temp / "settings.ini").window_width, 1600);
    // Apply & Save has three results, checked in turn: the file, the record handed over to the
    // running game, and the flag that says a record is waiting.
    app::Settings live;
    ASSERT_TRUE(app::take_pending_settings(live));
    EXPECT_EQ(live.window_width, 1600);
    EXPECT_TRUE(context->settings_apply_pending.load());
  }
}

// Walks the close state by hand: 2 still draws the full window, 1 draws nothing, and 0 is the
// normal open state, from which Escape asks for closing just as the button does.
TEST_F(SettingsOverlayTest, ClosingCountsDownAndTheLastFrameShowsNothing) {
  EXPECT_NE(frame().find("F10 closes settings."), std::string::npos);
  ASSERT_TRUE(click(button("Close")));
  EXPECT_EQ(ui().hostInterfaceState.load(), 2);
  EXPECT_NE(frame().find("F10 closes settings."), std::string::npos);
  // Nothing counts down without a renderer, so the test takes the step from 2 to 1 itself.
  ui().hostInterfaceState = 1;
  EXPECT_EQ(frame().find("Settings"), std::string::npos);
  ui().hostInterfaceState = 0;
  frames->press(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(ui().hostInterfaceState.load(), 2);
}

// `keyboard_capture` holds the index of the waiting row, or -1 when none waits. The close state is
// checked as well, because Escape means "close" outside a capture and must not do both.
TEST_F(SettingsOverlayTest, KeyboardCaptureTakesTheNextKeyButEscapeOnlyCancels) {
  show("Keyboard");
  const std::string before = context->settings.keyboard.names[4];
  ASSERT_TRUE(click(keyboard_row(4)));
  EXPECT_EQ(context->keyboard_capture, 4);
  EXPECT_NE(frame().find("Press a key..."), std::string::npos);
  frames->press(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(context->keyboard_capture, -1);
  EXPECT_EQ(context->settings.keyboard.names[4], before);
  EXPECT_EQ(ui().hostInterfaceState.load(), 0) << "Escape closed the window during a capture";

  ASSERT_TRUE(click(keyboard_row(4)));
  // F10 neither binds nor cancels: the capture stays armed for row 4, and the K pressed next is
  // the key it takes.
  frames->press(SDL_SCANCODE_F10);
  EXPECT_EQ(context->keyboard_capture, 4) << "F10 is never captured";
  EXPECT_EQ(context->settings.keyboard.names[4], before);
  frames->press(SDL_SCANCODE_K);
  EXPECT_EQ(context->keyboard_capture, -1);
  EXPECT_EQ(context->settings.keyboard.names[4], "K");
  EXPECT_EQ(ui().hostInterfaceState.load(), 0);
}

TEST_F(SettingsOverlayTest, VideoAndControllerControlsStoreTheirValues) {
  show("Video");
  const ImGuiID limit = in_tab("Video", "Custom presentation frame limit");
  // The search is case-sensitive, so the checkbox's own label, with its small "frame limit", does
  // not match. Only the control that appears with the limit switched on would.
  EXPECT_EQ(frame().find("Frame limit"), std::string::npos);
  ASSERT_TRUE(click(limit));
  // Ticking the box starts at 60 and unticking stores 0, which stands for no limit. The
  // explanatory line comes and goes with it.
  EXPECT_EQ(context->settings.frame_limit, 60);
  EXPECT_NE(frame().find("Gameplay simulation remains at its original rate."), std::string::npos);
  ASSERT_TRUE(click(limit));
  EXPECT_EQ(context->settings.frame_limit, 0);
  EXPECT_EQ(frame().find("Gameplay simulation remains"), std::string::npos);

  context->settings.antialiasing = 8;
  EXPECT_NE(frame().find("MSAA 8x"), std::string::npos);
  ASSERT_TRUE(click(in_tab("Video", "Antialiasing")));
  // ImGui names a combo's popup window after its nesting depth, so the first level is
  // "##Combo_00". The popup is a window of its own, and its items are not found under the settings
  // window.
  const ImGuiID popup = imguitest::window_id("##Combo_00");
  // Each entry is drawn under its index as a pushed id; "MSAA 2x" is at index 1.
  ASSERT_TRUE(frames->click("##Combo_00", id(id(popup, 1), "MSAA 2x")));
  EXPECT_EQ(context->settings.antialiasing, 2);

  show("Controllers");
  // The slider works in percent while the setting is a fraction: 35 is stored as 0.35, and a typed
  // 150 is limited to 100 and stored as 1.0.
  const ImGuiID rumble = id(id(tab("Controllers"), 0), "Rumble");
  type_into(rumble, "35");
  EXPECT_FLOAT_EQ(context->settings.players[0].rumble_strength, 0.35f);
  type_into(rumble, "150");
  EXPECT_FLOAT_EQ(context->settings.players[0].rumble_strength, 1.0f);
}

// In a lockstep session the tabs say which setting is the host's for both players (and its agreed
// value) and that the turret and the screen shake stay each player's own; offline they say
// nothing of it.
TEST_F(SettingsOverlayTest, OnlineTheModsAndAccessibilityTabsNameTheHostsSettings) {
  show("Mods");
  EXPECT_EQ(frame().find("Online:"), std::string::npos);
  // A relay on the loopback address is enough to put the process into an online session, without
  // any second player.
  relaytest::TestRelay relay;
  ASSERT_TRUE(relay.ok());
  const std::vector<std::uint8_t> token = {'t', 'o', 'k'};
  velk::reset_boot_relay();
  // The last argument carries the session's agreed settings. Its `true` is what the Mods tab must
  // report as "on".
  ASSERT_TRUE(velk::bind_boot_relay(true, 0x5E55u, {"127.0.0.1", relay.port()}, token, "L", "S", {true}));
  const std::string mods = frame();
  show("Accessibility");
  const std::string accessibility = frame();
  // The binding is shared by the whole process, so both texts are collected first and the session
  // is ended before anything is compared.
  velk::reset_boot_relay();
  EXPECT_NE(mods.find("Online: the host's choice applies to both players in this session: on."), std::string::npos)
      << mods;
  EXPECT_NE(mods.find("Online: each player's own choice; your turret aiming travels with your controller input."),
            std::string::npos)
      << mods;
  EXPECT_NE(accessibility.find("Online: your own setting; it shapes only what you see, the other player keeps theirs."),
            std::string::npos)
      << accessibility;
}

// In a dedicated match the tabs say that extended visibility is the authority's for every player
// (its value once the match's first state has brought it), that the turret is off and that the
// screen shake stays each player's own.
TEST_F(SettingsOverlayTest, InADedicatedMatchTheTabsNameTheAuthoritysSettingsAndTheTurretOff) {
  // The client state is shared by the whole process. A destructor resets it however the test is
  // left, so later tests do not draw as if in a match.
  struct EndClient {
    ~EndClient() { velk::reset_dedicated_client(); }
  } end_client;
  // A joined client, before and after its authority's first state.
  const auto client = [](std::uint32_t players, velk::SessionSettings settings) {
    // The lock is held while the fields change together and released on return, before the next
    // frame is drawn.
    velk::DedicatedClientState& s = velk::dedicated_client_state();
    std::lock_guard guard(s.lock);
    s.running = true;
    s.match_players = players;
    s.match_settings = settings;
  };
  // With 0 players the first state has not arrived, so the line must end without a value even
  // though the setting field already holds true. With 3 or 2 players the value is known and shows
  // as "on" or "off".
  const struct {
    std::uint32_t players;
    bool extended_visibility;
    const char* visibility;
  } cases[] = {
      {0, true, "Online: the dedicated server's choice applies to every player in this match.\n"},
      {3, true, "Online: the dedicated server's choice applies to every player in this match: on.\n"},
      {2, false, "Online: the dedicated server's choice applies to every player in this match: off.\n"},
  };
  for (const auto& c : cases) {
    client(c.players, {c.extended_visibility});
    show("Mods");
    const std::string mods = frame();
    EXPECT_NE(mods.find(c.visibility), std::string::npos) << mods;
    EXPECT_NE(mods.find("Online: off in a dedicated match; turrets turn with C-left and C-right, as without it."),
              std::string::npos)
        << mods;
  }
  show("Accessibility");
  const std::string accessibility = frame();
  EXPECT_NE(accessibility.find("Online: your own setting; it shapes only what you see, the other players keep theirs."),
            std::string::npos)
      << accessibility;
}

TEST_F(SettingsOverlayTest, SystemTabChoosesTheNextCartridge) {
  show("System");
  EXPECT_NE(frame().find("No recently verified ROM paths yet."), std::string::npos);
  // Listing a recent cartridge selects nothing yet: "Next launch:" appears only after its button
  // was clicked.
  context->settings.recent_roms[0] = "/games/x.z64";
  std::string shown = frame();
  EXPECT_EQ(shown.find("No recently verified ROM paths yet."), std::string::npos);
  EXPECT_EQ(shown.find("Next launch:"), std::string::npos);
  // The button shows just the file name, x.z64, under the entry's index as a pushed id, while the
  // setting receives the full path.
  ASSERT_TRUE(click(id(id(tab("System"), 0), "Use x.z64 next launch")));
  EXPECT_EQ(context->settings.last_rom_path, "/games/x.z64");
  EXPECT_NE(frame().find("Next launch: /games/x.z64"), std::string::npos);
  ASSERT_TRUE(click(in_tab("System", "Open ROM picker next launch")));
  EXPECT_EQ(context->settings.last_rom_path, "");
}

// The pending record is a single slot: applying 0.25 and then 0.5 without a take in between leaves
// only 0.5, and a second take finds nothing.
TEST_F(SettingsOverlayTest, ApplyAndSaveLeavesTheLatestRecordPendingEvenWhenTheFileFails) {
  frame();
  context->settings.master_volume = 0.25f;
  ASSERT_TRUE(click(button("Apply & Save")));
  context->settings.master_volume = 0.5f;
  context->settings.render_scale = 100.0f;  // normalised before it is saved and handed over
  ASSERT_TRUE(click(button("Apply & Save")));
  // The limit is written back to the edit copy too, so 100 turns into 8 in the window as well as
  // in the record handed over.
  EXPECT_EQ(context->settings.render_scale, 8.0f);
  app::Settings live;
  ASSERT_TRUE(app::take_pending_settings(live));
  EXPECT_EQ(live.master_volume, 0.5f);
  EXPECT_EQ(live.render_scale, 8.0f);
  EXPECT_FALSE(app::take_pending_settings(live));

  // A directory in the place of the temporary file makes the save fail, and the file inside it
  // keeps the directory from being removed or replaced as an empty one could be.
  std::filesystem::create_directory(temp / "settings.ini.tmp");
  testsupport::write_text(temp / "settings.ini.tmp" / "keep", "x");
  context->settings.master_volume = 0.75f;
  // Still set from the earlier clicks. Clearing it shows that the failing save raises it again.
  context->settings_apply_pending = false;
  testing::internal::CaptureStderr();
  ASSERT_TRUE(click(button("Apply & Save")));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Could not save settings: "), std::string::npos) << errors;
  EXPECT_NE(frame().find("Could not save settings: "), std::string::npos);
  // The failed save leaves the previous file whole, so it still reads 0.5 while the running game
  // receives 0.75.
  EXPECT_EQ(app::load_settings(temp / "settings.ini").master_volume, 0.5f);
  ASSERT_TRUE(app::take_pending_settings(live));
  EXPECT_EQ(live.master_volume, 0.75f);
  EXPECT_TRUE(context->settings_apply_pending.load());
  // What could not be saved is still in effect: the window opens with it.
  app::toggle_settings_overlay();
  ui().userInterfaceActive = false;
  // A throwaway edit: 0.75 can come back only from the settings in effect, not from the edit copy
  // or from the file, which holds 0.5.
  context->settings.master_volume = 0.0f;
  app::toggle_settings_overlay();
  EXPECT_EQ(context->settings.master_volume, 0.75f);

  // Restore defaults keeps the cartridge memory, which is no setting.
  context->settings.last_rom_path = "/carts/velkor.z64";
  context->settings.recent_roms[0] = "/carts/velkor.z64";
  context->settings.recent_roms[4] = "/old/velkor.z64";
  ASSERT_TRUE(click(button("Restore defaults")));
  // The expected record is the defaults plus exactly the cartridge paths. Comparing whole records
  // also catches a changed setting that Restore defaults left behind.
  app::Settings defaults = app::default_settings();
  defaults.last_rom_path = "/carts/velkor.z64";
  defaults.recent_roms[0] = "/carts/velkor.z64";
  defaults.recent_roms[4] = "/old/velkor.z64";
  EXPECT_EQ(context->settings, defaults);
}

TEST_F(SettingsOverlayTest, AFolderThatCannotBeMadeIsReportedUnderTheButtons) {
  // A plain file with the folder's name makes creating the directory fail, so the error path runs
  // and no file manager is needed.
  testsupport::write_text(temp / "texture-packs", "a file in the way");
  show("Textures");
  testing::internal::CaptureStderr();
  ASSERT_TRUE(click(in_tab("Textures", "Open texture-packs folder")));
  const std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("Could not open folder: "), std::string::npos) << errors;
  EXPECT_NE(errors.find("create_directories"), std::string::npos) << errors;
  const std::string shown = frame();
  EXPECT_NE(shown.find("Could not open folder: "), std::string::npos) << shown;
  EXPECT_EQ(ui().hostInterfaceState.load(), 0);
}

// The Textures tab says of each discovered pack whether it loaded, and why one did not.
TEST_F(SettingsOverlayTest, TexturesTabShowsWhichPacksLoadedAndWhyTheOthersDidNot) {
  const std::filesystem::path folder = temp / "texture-packs";
  const std::string deflate64 =
      "entry \"a.png\" is compressed with Deflate64 (method 9), which this program cannot decompress";
  // The fields are path, name, whether it is a .vxz file, whether it loaded, and the reason.
  // Together the four cover loaded, loaded with a complaint, not loaded with a reason, and not
  // loaded without one, which shows the bare name and kind.
  context->texture_packs = {
      {folder / "good", "good", false, true, ""},
      {folder / "old.vxz", "old", true, true, "its low-mip cache cannot be used (the file cannot be read)"},
      {folder / "retro.vxz", "retro", true, false, deflate64},
      {folder / "off", "off", false, false, ""},
  };
  context->texture_pack_status = "Loaded 2 texture packs. 1 could not be loaded: the list above says why.";
  show("Textures");
  const std::string shown = frame();
  // The line breaks belong to the expected text: "off (directory)\n" fails if any status follows
  // the name.
  for (const std::string& line :
       {std::string("good (directory): loaded\n"),
        std::string("old (.vxz): loaded, but its low-mip cache cannot be used (the file cannot be read)\n"),
        "retro (.vxz): not loaded: " + deflate64 + "\n", std::string("off (directory)\n"),
        std::string("Loaded 2 texture packs. 1 could not be loaded: the list above says why.\n")}) {
    EXPECT_NE(shown.find(line), std::string::npos) << line << " in:\n" << shown;
  }
}

// What the scan found: four opened mods in the player's order and one package it left out.
struct ScannedMods : runtime::ModServices {
  // Has to be set before the scan, since the package, config and list paths below are all built
  // from it.
  std::filesystem::path folder;
  std::vector<runtime::ModOpenError> scan_mods_folder(const std::filesystem::path&) override {
    return {{folder / "unreadable", 6, "it is not JSON: line 1, column 13: syntax error"}};
  }
  // Only code 6, the one the scan reports, has the expected text. Any other code would show up as
  // "another reason".
  std::string mod_open_error_text(int code) override {
    return code == 6 ? "Failed to parse mod's mod.json" : "another reason";
  }
  // Id, display name, and whether the mod belongs to its own game mode. The order given here is
  // the order the tab must keep.
  std::vector<runtime::ModSummary> get_mod_details(const std::string&) override {
    return {{"fine", "Fine Mod", false}, {"base", "Base", false}, {"off", "Off Mod", false}, {"arena", "Arena", true}};
  }
  // Together with the next method this gives each mod its state: "fine" and "arena" are enabled by
  // choice, "base" only because another mod needs it, and "off" by neither.
  bool is_mod_enabled(const std::string& id) override { return id == "fine" || id == "arena"; }
  bool is_mod_auto_enabled(const std::string& id) override { return id == "base"; }
  std::filesystem::path mod_package_path(const std::string& id) override { return folder / id; }
  std::vector<std::string> mod_file_notes() override {
    return {(folder.parent_path() / "mod_config" / "fine.json").string() + " cannot be used (it is not JSON)"};
  }
  std::filesystem::path mod_list_path() override { return folder.parent_path() / "mods.json"; }
};

// The Mods tab lists every mod the start found with whether it is enabled, and each package the
// scan left out with the reason its terminal line gave.
TEST_F(SettingsOverlayTest, ModsTabListsTheModsFoundAndWhyTheOthersDidNotLoad) {
  show("Mods");
  EXPECT_NE(frame().find("No mods found."), std::string::npos);

  ScannedMods scanned;
  scanned.folder = temp / "mods";
  quorl::set_app_folder_path(temp.path());
  // The services must be in place before `open_mods`, which scans through them, and must stay
  // until the new context has been made.
  runtime::set_mod_services(&scanned);
  testing::internal::CaptureStdout();
  quorl::open_mods();
  const std::string terminal = testing::internal::GetCapturedStdout();
  // The Context made after the scan (the graphics thread's, in the program) holds what it found.
  context.reset();
  context = overlaytest::context_without_renderer(started, temp);
  // `scanned` is a local object, so the pointer is withdrawn before it goes away. The frames drawn
  // from here on show what the context stored, not fresh answers from the services.
  runtime::set_mod_services(nullptr);
  quorl::open_mods();  // nothing left out for the tests after this one
  quorl::set_app_folder_path({});

  show("Mods");
  const std::string shown = frame();
  // One string is checked against both the terminal and the window, so the two reports cannot
  // drift apart in wording.
  const std::string reason = (temp / "mods" / "unreadable").string() +
                             ": Failed to parse mod's mod.json (it is not JSON: line 1, column 13: syntax error)";
  EXPECT_NE(terminal.find("Error opening mod " + reason + "\n"), std::string::npos) << terminal;
  size_t last = 0;
  for (const std::string& line :
       {std::string("Fine Mod (fine): enabled\n"), std::string("Base (base): enabled, as an enabled mod needs it\n"),
        std::string("Off Mod (off): disabled\n"),
        std::string("Arena (arena): enabled; it loads only in its own game mode\n"),
        "unreadable: not loaded: " + reason + "\n", std::string("These mod files were not used as they are:\n"),
        (temp / "mod_config" / "fine.json").string() + " cannot be used (it is not JSON)\n",
        "add its id to the list \"enabled_mods\" in " + (temp / "mods.json").string()}) {
    // Each search starts at the previous hit, which checks the order as well as the presence.
    // After a miss the position stays put, so one missing line does not fail those after it.
    const size_t at = shown.find(line, last);
    EXPECT_NE(at, std::string::npos) << line << " in this order in:\n" << shown;
    if (at != std::string::npos) last = at;
  }
  EXPECT_EQ(shown.find("No mods found."), std::string::npos) << shown;
}

// Slashes stay as separators, while each byte outside the plain set is escaped on its own: the
// space becomes %20, the two UTF-8 bytes of the umlaut %C3%A4, and "#" becomes %23, since it would
// otherwise start the URL's fragment.
TEST(SettingsOverlayFolders, FolderUrlsArePercentEncodedPathSegments) {
  EXPECT_EQ(app::file_url("/data/Velkor saves/\xC3\xA4#1"),
            "file:///data/Velkor%20saves/%C3%A4%231");
}

// The event is zeroed first, so only the type and the scancode carry meaning. The two builders
// below work the same way.
SDL_Event key(Uint32 type, SDL_Scancode scancode) {
  SDL_Event event{};
  event.type = type;
  event.key.keysym.scancode = scancode;
  return event;
}
SDL_Event button_down(Uint8 button) {
  SDL_Event event{};
  event.type = SDL_CONTROLLERBUTTONDOWN;
  event.cbutton.button = button;
  return event;
}
SDL_Event axis(Uint8 which, Sint16 value) {
  SDL_Event event{};
  event.type = SDL_CONTROLLERAXISMOTION;
  event.caxis.axis = which;
  event.caxis.value = value;
  return event;
}

TEST_F(SettingsOverlayTest, ControllerCaptureTakesTheLastInputRoutedBeforeTheNextFrame) {
  show("Controllers");
  // The rows exist only while the tree node is open, so it is opened and one frame drawn before a
  // row can be clicked.
  frames->open_tree_node(kWindow, controller_node(1));
  frame();
  const std::string before = context->settings.controllers[1].names[2];
  // The label ends in the player and the input, here 1 and 2, after the shown name of the current
  // binding. As with the keyboard rows, the id changes when the binding does.
  ASSERT_TRUE(click(id(controller_node(1), app::binding_label(before) + "##controller-1-2")));
  EXPECT_EQ(context->controller_capture_player, 1);
  EXPECT_EQ(context->controller_capture_input, 2);
  EXPECT_NE(frame().find("Press a controller input..."), std::string::npos);

  // `consumed` is the expected return value, true when the event must not travel on to the
  // inspector. `captured` is the input remembered after the event.
  struct Case {
    const char* what;
    SDL_Event event;
    bool consumed;
    const char* captured;
  };
  // The cases share one armed capture, so their order counts. A stick at 15999 is ignored and at
  // 16000 is taken, the A button then replaces it, and the unknown button is swallowed without
  // changing what was remembered.
  const Case cases[] = {
      {"F10 down", key(SDL_KEYDOWN, SDL_SCANCODE_F10), false, ""},
      {"F10 up", key(SDL_KEYUP, SDL_SCANCODE_F10), false, ""},
      {"stick short of half travel", axis(SDL_CONTROLLER_AXIS_LEFTX, 15999), false, ""},
      {"stick at half travel", axis(SDL_CONTROLLER_AXIS_LEFTX, 16000), true, "left_x_positive"},
      {"a button", button_down(SDL_CONTROLLER_BUTTON_A), true, "a"},
      {"an unknown button", button_down(200), true, "a"},
      {"a key for the inspector", key(SDL_KEYDOWN, SDL_SCANCODE_W), false, "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(app::route_overlay_event(c.event), c.consumed);
    // Routing and drawing belong to different threads in the program, so the remembered input is
    // read under its mutex. The guard ends with each round, before the next event is routed or a
    // frame drawn.
    std::lock_guard lock(context->remap_mutex);
    EXPECT_EQ(context->captured_controller_input, c.captured);
  }
  // Routing only remembers the input. It is the next frame that stores it as the binding and
  // disarms the capture.
  frame();
  EXPECT_EQ(context->settings.controllers[1].names[2], "a");
  EXPECT_EQ(context->controller_capture_player, -1);
  EXPECT_EQ(context->controller_capture_input, -1);
  EXPECT_FALSE(app::route_overlay_event(button_down(SDL_CONTROLLER_BUTTON_B)))
      << "no capture armed: the event goes to the inspector, which is not there";

  // Escape only cancels a controller capture; the window stays open.
  ASSERT_TRUE(click(id(controller_node(1), "A##controller-1-2")));
  frames->press(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(context->controller_capture_player, -1);
  EXPECT_EQ(context->settings.controllers[1].names[2], "a");
  EXPECT_EQ(ui().hostInterfaceState.load(), 0);
  // So does it when the capture's row is not shown.
  ASSERT_TRUE(click(id(controller_node(1), "A##controller-1-2")));
  // Changing tabs leaves the capture armed although its row is no longer drawn, so Escape has to
  // be handled outside the row's own code.
  show("Video");
  frames->press(SDL_SCANCODE_ESCAPE);
  EXPECT_EQ(context->controller_capture_player, -1);
  EXPECT_EQ(ui().hostInterfaceState.load(), 0);
  show("Controllers");

  // The closed overlay collects nothing.
  context->controller_capture_player = 0;
  // A capture is armed, yet with the interface inactive the button must pass through unconsumed.
  ui().userInterfaceActive = false;
  EXPECT_FALSE(app::route_overlay_event(button_down(SDL_CONTROLLER_BUTTON_X)));
  // Events can arrive when no context exists. Routing and the open query must then answer false
  // without touching one.
  context.reset();
  EXPECT_FALSE(app::route_overlay_event(button_down(SDL_CONTROLLER_BUTTON_X)));
  EXPECT_FALSE(app::settings_overlay_open());
}

}  // namespace settings_overlay_test
}  // namespace
