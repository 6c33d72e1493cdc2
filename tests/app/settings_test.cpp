// settings.ini: reading, normalising, writing and remembering cartridge paths.
#include "app/settings.h"
#include "platform/safe_write.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <filesystem>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>

#include "tests/support/temp_dir.h"

namespace {
namespace settings_test {

namespace fs = std::filesystem;
using app::AspectRatio;
using app::Settings;
using app::WindowMode;
using testsupport::read_text;
using testsupport::TempDir;
using testsupport::write_text;

// One row of the reading table: the text of a settings file and an edit that turns the defaults
// into the expected record. Whole records are compared, so a row also proves that the fields it
// does not mention stayed at their defaults, and an empty edit means that the text must change
// nothing.
struct ReadCase {
  const char* name;
  // A string rather than a literal pointer, because one row builds its text at run time.
  std::string file;
  std::function<void(Settings&)> expect;  // applied to the defaults
};

TEST(SettingsRead, FileLinesGiveNormalisedRecords) {
  // A clamp that lands on a default does not show in the edit: master volume 1.5 and screen shake
  // 3 both become 1, which is their default, so that row sets only effects_volume. Changing a
  // default can therefore break rows that do not name the field. Out of range for the type differs
  // from out of range for the setting: 2147483647 is read and clamped to 4320, while 2147483648 is
  // ignored like text. An ignored line also leaves an earlier good line for the same key in force.
  const ReadCase cases[] = {
      {"integer with trailing text is ignored", "video.window_width=1280abc\nvideo.window_height=1080\n",
       [](Settings& s) { s.window_height = 1080; }},
      {"integer with a separator or a blank inside is ignored", "video.window_width=1,280\nvideo.window_height=1 024\n",
       [](Settings&) {}},
      {"integer followed by a long run of text is ignored",
       "video.window_width=" + [] {
         // The run is 500,000 characters long and starts with a digit, so a reader that stopped at
         // the first letter would take 9 and clamp it to 640. The whole value has to be rejected
         // instead.
         std::string run;
         for (int i = 0; i < 250000; ++i) run += "9x";
         return run;
       }() + "\n",
       [](Settings&) {}},
      {"lines that end in a lone CR", "video.window_width=1280\rvideo.vsync=false\r",
       [](Settings& s) { s.window_width = 1280; s.vsync = false; }},
      {"LF, CR LF and CR line ends in one file, the last line without one",
       "video.window_width=1280\r\nvideo.vsync=false\raudio.mono=on\nvideo.frame_limit=60",
       [](Settings& s) { s.window_width = 1280; s.vsync = false; s.mono = true; s.frame_limit = 60; }},
      {"a byte-order mark before the first line is skipped", "\xEF\xBB\xBFvideo.window_width=1280\r\n",
       [](Settings& s) { s.window_width = 1280; }},
      {"a byte-order mark after the start belongs to its line",
       "video.vsync=false\n\xEF\xBB\xBFvideo.window_width=1280\n",
       [](Settings& s) { s.vsync = false; }},
      {"integer clamps low and high", "video.window_width=100\nvideo.window_height=10000\n",
       [](Settings& s) { s.window_width = 640; s.window_height = 4320; }},
      {"integer clamps negative", "video.window_width=-2000\n",
       [](Settings& s) { s.window_width = 640; }},
      {"integer without digits or out of range is ignored",
       "video.frame_limit=-\nvideo.antialiasing=+4\nvideo.window_width=abc\n"
       "video.window_height=2147483648\n",
       [](Settings&) {}},
      {"integer at the edge of its range", "video.window_height=2147483647\n"
       "player1.controller_slot=-2147483648\n",
       [](Settings& s) { s.window_height = 4320; s.players[0].controller_slot = -1; }},
      {"frame limit below 20 rises to 20", "video.frame_limit=5\n",
       [](Settings& s) { s.frame_limit = 20; }},
      {"frame limit 0 stays off", "video.frame_limit=0\n", [](Settings&) {}},
      {"frame limit clamps high and low", "video.frame_limit=5000\n",
       [](Settings& s) { s.frame_limit = 1000; }},
      {"negative frame limit is off", "video.frame_limit=-3\n", [](Settings&) {}},
      {"antialiasing 3 is off", "video.antialiasing=3\n", [](Settings&) {}},
      {"antialiasing 8 stays", "video.antialiasing=8\n", [](Settings& s) { s.antialiasing = 8; }},
      {"real with trailing text is ignored", "video.render_scale=2.5x\n", [](Settings&) {}},
      {"real nan and inf are ignored", "video.render_scale=nan\naudio.master_volume=inf\n",
       [](Settings&) {}},
      {"real is trimmed and clamped", "video.render_scale= 2.5 \naudio.music_volume=0.25\n",
       [](Settings& s) { s.render_scale = 2.5f; s.music_volume = 0.25f; }},
      {"render scale clamps", "video.render_scale=0.1\n", [](Settings& s) { s.render_scale = 0.5f; }},
      {"render scale clamps high", "video.render_scale=1e1\n",
       [](Settings& s) { s.render_scale = 8.0f; }},
      {"volumes and shake clamp to 0..1",
       "audio.master_volume=1.5\naudio.effects_volume=-0.5\naccessibility.screen_shake=3\n",
       [](Settings& s) { s.effects_volume = 0.0f; }},
      {"mouse turret sensitivity clamps", "mods.mouse_turret_sensitivity=0.1\n",
       [](Settings& s) { s.mouse_turret_sensitivity = 0.25f; }},
      {"mouse turret sensitivity clamps high", "mods.mouse_turret_sensitivity=10\n",
       [](Settings& s) { s.mouse_turret_sensitivity = 4.0f; }},
      {"boolean words", "video.vsync=off\naudio.mono=yes\ntextures.enabled=0\n"
       "mods.extended_visibility=1\nmods.independent_turret=on\n",
       [](Settings& s) {
         // Off and 0 give false; yes, 1 and on give true. The row after this one shows that the
         // words match in lower case only.
         s.vsync = false; s.mono = true; s.textures_enabled = false;
         s.extended_visibility = true; s.independent_turret = true;
       }},
      {"boolean letter case matters", "video.vsync=FALSE\naudio.mono=TRUE\naudio.mono=Yes\n",
       [](Settings&) {}},
      {"window mode words", "video.window_mode= fullscreen\n",
       [](Settings& s) { s.window_mode = WindowMode::fullscreen; }},
      {"unknown window mode is ignored", "video.window_mode=borderless\nvideo.window_mode=Windowed\n",
       [](Settings& s) { s.window_mode = WindowMode::borderless; }},
      {"aspect ratio is trimmed", "video.aspect_ratio= 16:10 \n",
       [](Settings& s) { s.aspect_ratio = AspectRatio::wide_16_10; }},
      {"unknown aspect ratio is ignored", "video.aspect_ratio=32:9\nvideo.aspect_ratio=4:3\n",
       [](Settings& s) { s.aspect_ratio = AspectRatio::wide_32_9; }},
      {"comments, blank lines and lines without equals are skipped",
       "# video.window_width=2000\n   ; video.window_width=2000\n\n \t\nvideo.window_width 2000\n",
       [](Settings&) {}},
      {"key is trimmed, CR LF accepted", "  video.window_width   = 1024\r\n\tvideo.vsync\t=false\r\n",
       [](Settings& s) { s.window_width = 1024; s.vsync = false; }},
      {"later line wins", "video.window_width=800\nvideo.window_width=1024\n",
       [](Settings& s) { s.window_width = 1024; }},
      {"keys are case-sensitive and unknown keys ignored",
       "Video.window_width=1000\nvideo.window_widths=1000\nvideo.=1\n=5\n", [](Settings&) {}},
      {"another version is read as 10", "version=7\n", [](Settings&) {}},
      {"last path is trimmed, blank leaves it", "rom.last_path= /games/v.z64 \nrom.last_path=  \n",
       [](Settings& s) { s.last_rom_path = "/games/v.z64"; }},
      {"equal first and third recent entries around an empty one",
       "rom.recent1=/a.z64\nrom.recent2=\nrom.recent3=/a.z64\n",
       [](Settings& s) { s.recent_roms[0] = "/a.z64"; }},
      {"recent entries close their gaps", "rom.recent3=/c.z64\nrom.recent5=/e.z64\nrom.recent6=/f.z64\n"
       "rom.recent0=/z.z64\n",
       [](Settings& s) { s.recent_roms[0] = "/c.z64"; s.recent_roms[1] = "/e.z64"; }},
      {"keyboard names", "keyboard.a=Space\nkeyboard.c_right=Keypad 6\nkeyboard.b=\n",
       [](Settings& s) { s.keyboard.names[4] = "Space"; s.keyboard.names[17] = "Keypad 6"; }},
      {"controller names per player", "controller2.c_up= b \ncontroller4.start=back\n"
       "controller1.a=\ncontroller3.z=  \ncontroller5.a=y\ncontroller0.a=y\ncontroller1.x=y\n"
       "controller12.a=y\n",
       [](Settings& s) { s.controllers[1].names[10] = "b"; s.controllers[3].names[3] = "back"; }},
      {"player fields", "player1.deadzone=0.3\nplayer1.invert_x=true\nplayer2.invert_y=1\n"
       "player3.invert_turret_x=on\nplayer4.sensitivity=2\nplayer4.rumble_strength=0.5\n"
       "player2.turret_sensitivity=3.5\nplayer5.deadzone=0.5\nplayer1.speed=2\n",
       [](Settings& s) {
         // Players count from 1 in the file and from 0 in the array, so player1 lands in
         // players[0]. The lines for player5 and for the unknown field speed leave no trace in the
         // record.
         s.players[0].deadzone = 0.3f; s.players[0].invert_x = true; s.players[1].invert_y = true;
         s.players[2].invert_turret_x = true; s.players[3].sensitivity = 2.0f;
         s.players[3].rumble_strength = 0.5f; s.players[1].turret_sensitivity = 3.5f;
       }},
      {"player fields clamp", "player2.controller_slot=7\nplayer3.controller_slot=-5\n"
       "player1.deadzone=2\nplayer1.sensitivity=0\nplayer4.turret_sensitivity=9\n"
       "player1.rumble_strength=-1\nplayer2.sensitivity=5\nplayer3.turret_sensitivity=0\n",
       [](Settings& s) {
         // The two sensitivities share the lower limit 0.1 but not the upper one: sensitivity 5
         // falls to 3, turret sensitivity 9 falls to 4. A slot is held to -1..3, so 7 becomes 3
         // and -5 becomes -1.
         s.players[1].controller_slot = 3; s.players[2].controller_slot = -1;
         s.players[0].deadzone = 0.95f; s.players[0].sensitivity = 0.1f;
         s.players[3].turret_sensitivity = 4.0f; s.players[0].rumble_strength = 0.0f;
         s.players[1].sensitivity = 3.0f; s.players[2].turret_sensitivity = 0.1f;
       }},
  };
  // The rows share one path, so each write has to replace the previous row's text completely. The
  // expected record is built afresh from the defaults in each pass, which keeps one row's edits
  // out of the next.
  TempDir dir;
  for (const ReadCase& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path path = dir / "settings.ini";
    write_text(path, c.file);
    Settings expected = app::default_settings();
    c.expect(expected);
    EXPECT_EQ(app::load_settings(path), expected);
  }
}

// Neither case may throw. The folder is a different failure from the missing file: on Linux it can
// be opened for reading, and it is the read itself that fails.
TEST(SettingsRead, MissingOrUnreadableFileGivesDefaults) {
  TempDir dir;
  const Settings defaults = app::default_settings();
  EXPECT_EQ(app::load_settings(dir / "missing.ini"), defaults);
  fs::create_directory(dir / "folder.ini");
  EXPECT_EQ(app::load_settings(dir / "folder.ini"), defaults);
  // Other tests lean on these defaults: a file with version=7 is expected to give 10, and rows
  // that leave controller_slot alone expect player p, counted from 0, to hold slot p.
  EXPECT_EQ(defaults.version, 10);
  for (int p = 0; p < 4; ++p) EXPECT_EQ(defaults.players[p].controller_slot, p);
}

// Calls the normaliser directly, because the reader drops an unknown aspect ratio, nan and inf
// before they reach a record. Here they are planted in memory and must go back to the defaults.
TEST(SettingsNormalize, RepairsWhatTheFileCannotHold) {
  Settings s = app::default_settings();
  s.version = 3;
  s.aspect_ratio = static_cast<AspectRatio>(9);
  // NaN needs a check of its own: comparisons with it are false, so a plain clamp would let it
  // through. The infinity below also returns to the default instead of being cut to the upper
  // limit.
  s.mouse_turret_sensitivity = std::numeric_limits<float>::quiet_NaN();
  s.players[0].turret_sensitivity = std::numeric_limits<float>::infinity();
  s.recent_roms = {"/b.z64", "/a.z64", "/b.z64", "", "/c.z64"};
  // The expected record does not mention this name, so normalising has to put the default back. An
  // empty keyboard name, cleared next, is treated differently and stays empty.
  s.controllers[2].names[5].clear();
  s.keyboard.names[0].clear();
  app::normalize_settings(s);

  Settings expected = app::default_settings();
  // The second /b.z64 goes because the first one keeps its place; then /c.z64 moves up over the
  // two gaps, and the free places end the list.
  expected.recent_roms = {"/b.z64", "/a.z64", "/c.z64", "", ""};
  expected.keyboard.names[0].clear();  // keyboard names are not refilled
  EXPECT_EQ(s, expected);
}

// The path is a macro that the build has to supply.
std::string golden_defaults() { return read_text(VELK_SETTINGS_GOLDEN); }

// Compares the complete text, so a changed default, key order, number format or line end needs a
// matching change in the golden file.
TEST(SettingsWrite, DefaultsFileMatchesGoldenFile) {
  TempDir dir;
  // Neither folder exists yet; saving has to create both levels.
  const fs::path path = dir / "nested" / "folder" / "settings.ini";
  app::save_settings(app::default_settings(), path);
  EXPECT_EQ(read_text(path), golden_defaults());
  // The text goes first to a temporary file beside the target, which then takes the target's name.
  // A leftover here would mean that the last step did not happen.
  EXPECT_FALSE(fs::exists(dir / "nested" / "folder" / "settings.ini.tmp"));
  EXPECT_EQ(app::load_settings(path), app::default_settings());
}

// Saving normalises, so each value here must already lie within its limits and the recent list
// must have no gaps or duplicates; otherwise the loaded record would differ from s. A field added
// to the settings needs a non-default value here, or its loss on the way through the file would go
// unnoticed.
TEST(SettingsWrite, EveryFieldSurvivesSaveAndLoad) {
  Settings s = app::default_settings();
  s.window_mode = WindowMode::borderless;
  s.window_width = 1920;
  s.window_height = 1080;
  s.aspect_ratio = AspectRatio::wide_21_9;
  s.render_scale = 2.25f;
  s.vsync = false;
  s.frame_limit = 144;
  s.antialiasing = 4;
  s.master_volume = 0.8f;
  // Six significant digits are enough for this float to come back unchanged; a writer that kept
  // only five would return 0.12346 and fail the comparison.
  s.music_volume = 0.123457f;
  s.effects_volume = 0.0f;
  s.mono = true;
  s.screen_shake = 0.5f;
  s.textures_enabled = false;
  s.extended_visibility = true;
  s.independent_turret = true;
  s.mouse_turret_sensitivity = 3.75f;
  s.last_rom_path = "/home/player/roms/velkor (usa).z64";
  // The paths carry blanks, brackets, a colon and an equals sign. For /x=y.z64 to survive, the
  // line has to be split at its first equals sign only.
  s.recent_roms = {"/home/player/roms/velkor (usa).z64", "C:/roms/v.z64", "/x=y.z64", "", ""};
  for (std::size_t i = 0; i < app::keyboard_binding_count; ++i) {
    s.keyboard.names[i] = "Keypad " + std::to_string(i % 10);
  }
  s.keyboard.names[6] = "Right Shift";
  for (std::size_t p = 0; p < 4; ++p) {
    // Neighbouring players get different names, so a block read back into the next player would
    // show.
    for (std::size_t i = 0; i < app::controller_binding_count; ++i) {
      s.controllers[p].names[i] = p % 2 ? "guide" : "left_y_positive";
    }
    app::PlayerInputSettings& player = s.players[p];
    player.deadzone = std::array{0.1f, 0.2f, 0.3f, 0.9f}[p];
    player.sensitivity = std::array{0.5f, 1.5f, 2.0f, 2.5f}[p];
    player.invert_x = true;
    player.invert_y = p % 2 == 0;
    player.turret_sensitivity = 0.2f;
    player.invert_turret_x = true;
    player.rumble_strength = 0.75f;
    // Gives the slots 2, 1, 0 and -1, which includes the lowest value allowed. The cast comes
    // before the final subtraction because p is unsigned: for p = 3 the difference is 0, and
    // taking 1 from an unsigned 0 would wrap round. The second player ends up with its default
    // slot, 1.
    player.controller_slot = static_cast<std::int32_t>(3 - p) - 1;
  }
  TempDir dir;
  app::save_settings(s, dir / "settings.ini");
  EXPECT_EQ(app::load_settings(dir / "settings.ini"), s);
}

TEST(SettingsWrite, WritesANormalisedCopyAndLeavesTheCallerAlone) {
  Settings s = app::default_settings();
  s.version = 9;
  s.window_width = 100;
  // One third is below the minimum scale, so the file must say 0.5.
  s.render_scale = 1.0f / 3.0f;
  s.players[1].controller_slot = 7;
  const Settings before = s;
  TempDir dir;
  app::save_settings(s, dir / "settings.ini");
  EXPECT_EQ(s, before);
  // Looks at the raw text, since loading normalises too and would hide a value written out of
  // range. The line ends on both sides of each pattern make it match a whole line, so 0.5 cannot
  // pass for the start of a longer number.
  const std::string text = read_text(dir / "settings.ini");
  EXPECT_NE(text.find("\r\nversion=10\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nvideo.window_width=640\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nvideo.render_scale=0.5\r\n"), std::string::npos);
  EXPECT_NE(text.find("\r\nplayer2.controller_slot=3\r\n"), std::string::npos);
}

TEST(SettingsWrite, TextWithALineBreakIsWrittenEmpty) {
  Settings s = app::default_settings();
  // Written as it stands, this path would add a second line to the file that sets the window width
  // to 2000.
  s.last_rom_path = "/roms/v.z64\nvideo.window_width=2000";
  // A lone CR counts as a break too, because the reader ends lines there.
  s.recent_roms[0] = "/roms/v.z64\r";
  s.recent_roms[1] = "/roms/w.z64";
  TempDir dir;
  app::save_settings(s, dir / "settings.ini");
  Settings expected = app::default_settings();
  // The first entry is lost to its CR, and closing the gap moves the second to the front.
  expected.recent_roms[0] = "/roms/w.z64";
  EXPECT_EQ(app::load_settings(dir / "settings.ini"), expected);
}

// Runs the action and compares only the beginning of the message, so a caller may leave off the
// tail. A message shorter than the expected text fails the comparison. The failures recorded here
// do not end the test, so the caller still goes on to check the files.
void expect_error(const std::function<void()>& action, const std::string& text_start) {
  try {
    action();
    ADD_FAILURE() << "no error, expected: " << text_start;
  } catch (const std::exception& error) {
    EXPECT_EQ(std::string(error.what()).substr(0, text_start.size()), text_start) << error.what();
  }
}

// Each block has its own folder and puts a different obstacle in the way. Where saving fails, what
// stood at the target must be intact afterwards; the planted link and the empty folder are
// obstacles that saving has to overcome.
TEST(SettingsWrite, FailuresKeepTheOldFile) {
  const Settings changed = [] {
    Settings s = app::default_settings();
    s.window_width = 1234;
    return s;
  }();
  const std::string old_text = "video.window_width=800\n";

  {
    SCOPED_TRACE("a folder in the place of the temporary file");
    TempDir dir;
    write_text(dir / "settings.ini", old_text);
    // The temporary name is the settings name plus .tmp, so a folder there makes creating the file
    // fail before anything is written.
    fs::create_directory(dir / "settings.ini.tmp");
    // The message names the file and the system's reason, as for a read-only folder.
    expect_error([&] { app::save_settings(changed, dir / "settings.ini"); },
                 "unable to create settings file " + (dir / "settings.ini").string() +
                     ": Is a directory (writing its temporary file settings.ini.tmp)");
    EXPECT_EQ(read_text(dir / "settings.ini"), old_text);
  }
  {
    SCOPED_TRACE("the temporary file cannot be written");
    TempDir dir;
    write_text(dir / "settings.ini", old_text);
    platform::set_safe_write_writer([](int, std::span<const uint8_t>) {
      errno = ENOSPC;
      return false;
    });
    expect_error([&] { app::save_settings(changed, dir / "settings.ini"); },
                 "unable to write settings file " + (dir / "settings.ini").string() +
                     ": No space left on device (writing its temporary file settings.ini.tmp)");
    // The replacement stays in force until it is taken out; left in place, it would make the saves
    // in the following blocks fail.
    platform::set_safe_write_writer(nullptr);
    EXPECT_EQ(read_text(dir / "settings.ini"), old_text);
    // Here the temporary file had been created before the write failed, so saving must also remove
    // it.
    EXPECT_FALSE(fs::exists(dir / "settings.ini.tmp"));
  }
  {
    SCOPED_TRACE("a link planted at the temporary file's name is not followed");
    TempDir dir;
    write_text(dir / "settings.ini", old_text);
    write_text(dir / "elsewhere.txt", "not yours");
    fs::create_symlink(dir / "elsewhere.txt", dir / "settings.ini.tmp");
    app::save_settings(changed, dir / "settings.ini");
    EXPECT_EQ(read_text(dir / "elsewhere.txt"), "not yours");
    // Renaming the link itself into place would also leave a readable settings file, but one whose
    // text lives in elsewhere.txt.
    EXPECT_FALSE(fs::is_symlink(dir / "settings.ini"));
    EXPECT_EQ(app::load_settings(dir / "settings.ini"), changed);
    // symlink_status examines the name itself; a plain exists would follow a link and report on
    // its target.
    EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "settings.ini.tmp")));
  }
  {
    SCOPED_TRACE("a non-empty folder in the place of the settings file");
    TempDir dir;
    // The child makes the difference from the last block, where an empty folder gives way. This
    // failure comes at the replacing step, after the temporary file is complete, so the clean-up
    // is checked as well.
    fs::create_directories(dir / "settings.ini" / "inside");
    expect_error([&] { app::save_settings(changed, dir / "settings.ini"); },
                 "unable to replace settings file: Is a directory (" + (dir / "settings.ini").string() + ")");
    EXPECT_FALSE(fs::exists(dir / "settings.ini.tmp"));
    EXPECT_TRUE(fs::is_directory(dir / "settings.ini" / "inside"));
  }
  {
    SCOPED_TRACE("a file in the place of the folder");
    TempDir dir;
    write_text(dir / "data", "");
    // Not done with expect_error, because the file system's own exception type must come through,
    // with the path that blocked the folder's creation.
    try {
      app::save_settings(changed, dir / "data" / "settings.ini");
      ADD_FAILURE() << "no error";
    } catch (const fs::filesystem_error& error) {
      EXPECT_NE(std::string(error.what()).find("create_directories"), std::string::npos)
          << error.what();
      EXPECT_EQ(error.path1(), dir / "data");
    }
  }
  {
    SCOPED_TRACE("an empty folder in the place of the settings file is replaced");
    TempDir dir;
    fs::create_directory(dir / "settings.ini");
    app::save_settings(changed, dir / "settings.ini");
    EXPECT_EQ(app::load_settings(dir / "settings.ini"), changed);
    EXPECT_FALSE(fs::exists(dir / "settings.ini.tmp"));
  }
}

// A settings file that a start could not use whole and cannot set aside (here: its one free
// copy name is too long for the file system) is held: a save does not write over it and says why,
// until a later reading finds it usable.
TEST(SettingsWrite, AFileThatCannotBeSetAsideIsNotWrittenOver) {
  TempDir dir;
  // 251 characters plus the 4 of .bad make 255, the usual limit on Linux. With that name taken
  // below, any longer copy name fails. The suffix .tmp has 4 characters too, so the save at the
  // end still fits.
  const fs::path path = dir / std::string(251, 's');  // "<name>.bad" is the longest name allowed
  // The word sometimes is no boolean, so the file is usable only in part: the width is still taken
  // from it, but the file counts as damaged.
  const std::string mine = "video.window_width=1280\nvideo.vsync=sometimes\n";
  write_text(path, mine);
  // += adds the suffix to a temporary copy of the path, without a separator and without changing
  // path.
  write_text(fs::path(path) += ".bad", "older");

  testing::internal::CaptureStderr();
  const app::SettingsFileReading reading = app::load_settings_keeping_damaged(path);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_TRUE(reading.held);
  EXPECT_TRUE(reading.set_aside.empty());
  EXPECT_EQ(reading.settings.window_width, 1280);
  EXPECT_NE(err.find(path.string() + ": it could not be set aside (File name too long), so it is not written over: "
                                     "the settings of this run are not saved\n"),
            std::string::npos)
      << err;
  // The hold is looked up by path, apart from the returned reading, which is how the save below
  // can refuse although it is given only settings and a path.
  EXPECT_TRUE(app::settings_file_held(path));
  expect_error([&] { app::save_settings(reading.settings, path); },
               "settings file " + path.string() + " is not written over: it could not be set aside at the start "
                                                  "(File name too long)");
  EXPECT_EQ(read_text(path), mine);
  EXPECT_EQ(read_text(fs::path(path) += ".bad"), "older");

  // Mended, it is read whole and written again.
  write_text(path, "video.window_width=1280\n");
  testing::internal::CaptureStderr();
  // This reading is what lifts the hold, so it has to come before the save. A file read whole also
  // leaves the error stream empty.
  EXPECT_FALSE(app::load_settings_keeping_damaged(path).held);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_FALSE(app::settings_file_held(path));
  app::save_settings(reading.settings, path);
  EXPECT_EQ(app::load_settings(path).window_width, 1280);
}

// Each side is limited by itself and the proportions are not kept: 1280x1200 in an area of
// 1920x1040 becomes 1280x1040. An area of 0x0 stands for unknown and sets no limit.
TEST(SettingsWindow, TheWindowFitsTheDisplaysUsableArea) {
  struct Case {
    const char* name;
    int width, height, usable_width, usable_height;
    app::WindowSize expected;
  };
  const Case cases[] = {
      {"fits as it is", 1280, 720, 1920, 1040, {1280, 720}},
      {"the largest the file allows on a small display", 7680, 4320, 1366, 728, {1366, 728}},
      {"one side too large", 1280, 1200, 1920, 1040, {1280, 1040}},
      {"an unknown area leaves the size", 7680, 4320, 0, 0, {7680, 4320}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(app::fit_window_size(c.width, c.height, c.usable_width, c.usable_height), c.expected) << c.name;
  }
}

// The new path goes to the front, an equal older entry is dropped, the others keep their order,
// and what no longer fits in five places falls off the end.
TEST(SettingsRomPath, RememberedPathLeadsTheRecentList) {
  struct Case {
    const char* name;
    std::array<std::string, 5> recent;
    const char* path;
    const char* last;
    std::array<std::string, 5> expected;
  };
  // Normalising has to come before the search for an equal entry: /games/./roms/..//v.z64 becomes
  // /games/v.z64, which is already listed, and comparing the raw text would list the same file
  // twice. None of these files has to exist.
  const Case cases[] = {
      {"third entry moves to the front", {"/a", "/b", "/c", "/d", "/e"}, "/c", "/c",
       {"/c", "/a", "/b", "/d", "/e"}},
      {"new entry pushes the oldest out", {"/a", "/b", "/c", "/d", "/e"}, "/f", "/f",
       {"/f", "/a", "/b", "/c", "/d"}},
      {"gaps are closed", {"", "/a", "", "/b", ""}, "/n", "/n", {"/n", "/a", "/b", "", ""}},
      {"path is normalised lexically", {"/games/v.z64", "", "", "", ""},
       "/games/./roms/..//v.z64", "/games/v.z64", {"/games/v.z64", "", "", "", ""}},
      {"a backslash is a file-name character", {}, "roms/a\\b.z64", "roms/a\\b.z64",
       {"roms/a\\b.z64", "", "", "", ""}},
      {"an empty path changes nothing", {"/a", "", "", "", ""}, "", "/old",
       {"/a", "", "", "", ""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Settings s = app::default_settings();
    // A value that no row passes in, so the empty-path row can tell a path left alone from one
    // that was cleared.
    s.last_rom_path = "/old";
    s.recent_roms = c.recent;
    app::remember_rom_path(s, c.path);
    EXPECT_EQ(s.last_rom_path, c.last);
    EXPECT_EQ(s.recent_roms, c.expected);
  }
}

}  // namespace settings_test
}  // namespace
