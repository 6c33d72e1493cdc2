// What the player sees of the play host on the synthetic cartridge, read where the player looks:
// the "Velkor" window's pixels from the X server (xwd), keys through the XTEST extension
// (xdotool). The renderer identifies the cartridge's microcode from the test host's database, so
// the translated front end's own title frame is drawn through the whole pipeline into the window;
// the test host names the windows of the host's overlay in each ImGui frame on its error stream.
#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "tests/app/play_cartridge.h"
#include "tests/app/play_program.h"
#include "tests/support/temp_dir.h"

namespace {
namespace screen_test {

namespace fs = std::filesystem;
using playtest::Program;
using playtest::window_tree;
using testsupport::TempDir;
using testsupport::write_file;

struct Rgb {
  uint8_t r = 0, g = 0, b = 0;
  bool operator==(const Rgb&) const = default;
};

std::string text(const Rgb& c) {
  return "(" + std::to_string(c.r) + ", " + std::to_string(c.g) + ", " + std::to_string(c.b) + ")";
}

// A window's contents as xwd writes them (ZPixmap, 24 or 32 bits per pixel).
struct Screenshot {
  uint32_t width = 0, height = 0;
  std::vector<Rgb> pixels;
  Rgb at(uint32_t x, uint32_t y) const { return pixels[size_t(y) * width + x]; }
};

uint32_t be32(const std::string& d, size_t at) {
  return uint32_t(uint8_t(d[at])) << 24 | uint32_t(uint8_t(d[at + 1])) << 16 | uint32_t(uint8_t(d[at + 2])) << 8 |
         uint8_t(d[at + 3]);
}

// Decodes an XWD file; none when it is not one of the ZPixmap truecolour forms an X server writes.
std::optional<Screenshot> decode_xwd(const std::string& d) {
  if (d.size() < 100) return std::nullopt;
  const uint32_t header = be32(d, 0), version = be32(d, 4), format = be32(d, 8);
  const uint32_t width = be32(d, 16), height = be32(d, 20), byte_order = be32(d, 28);
  const uint32_t bits = be32(d, 44), line = be32(d, 48);
  const uint32_t masks[3] = {be32(d, 56), be32(d, 60), be32(d, 64)};
  const uint32_t colours = be32(d, 76);
  if (version != 7 || format != 2 || (bits != 24 && bits != 32) || header < 100) return std::nullopt;
  const size_t start = size_t(header) + size_t(colours) * 12;
  if (d.size() < start + size_t(line) * height) return std::nullopt;
  Screenshot s;
  s.width = width;
  s.height = height;
  const uint32_t bytes = bits / 8;
  auto channel = [](uint32_t value, uint32_t mask) {
    if (mask == 0) return uint8_t(0);
    int shift = 0;
    while (((mask >> shift) & 1) == 0) ++shift;
    return uint8_t((value & mask) >> shift);
  };
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      const size_t at = start + size_t(y) * line + size_t(x) * bytes;
      uint32_t v = 0;
      for (uint32_t i = 0; i < bytes; ++i) {
        const uint32_t b = uint8_t(d[at + i]);
        v |= byte_order == 0 ? b << (8 * i) : b << (8 * (bytes - 1 - i));
      }
      s.pixels.push_back({channel(v, masks[0]), channel(v, masks[1]), channel(v, masks[2])});
    }
  }
  return s;
}

// Whether `c` is `want` within the rounding of the console's 16-bit pixels and the video filter.
bool near(const Rgb& c, const Rgb& want) {
  auto close = [](uint8_t a, uint8_t b) { return std::abs(int(a) - int(b)) <= 16; };
  return close(c.r, want.r) && close(c.g, want.g) && close(c.b, want.b);
}

constexpr Rgb kFill = {playtest::kTitleFill.red, playtest::kTitleFill.green, playtest::kTitleFill.blue};
constexpr Rgb kClear = {0, 0, 0};

// The game's 320 x 240 picture as the window shows it: scaled to the window's size at the
// picture's 4:3 aspect, centred.
struct Placement {
  double scale = 0, left = 0, top = 0;
  static Placement of(const Screenshot& s) {
    Placement p;
    p.scale = std::min(s.width / 320.0, s.height / 240.0);
    p.left = (s.width - 320.0 * p.scale) / 2;
    p.top = (s.height - 240.0 * p.scale) / 2;
    return p;
  }
  uint32_t x(double game_x) const { return uint32_t(left + game_x * scale); }
  uint32_t y(double game_y) const { return uint32_t(top + game_y * scale); }
};

// What is wrong with the shot as the title frame (empty when nothing is): the fill colour inside
// the title window's rectangle, the clear colour around it in the picture.
std::string title_frame_fault(const Screenshot& s) {
  const Placement p = Placement::of(s);
  const playtest::TitleFill& f = playtest::kTitleFill;
  struct Probe {
    double x, y;
    Rgb want;
  };
  const double l = f.x, t = f.y, r = f.x + f.width, b = f.y + f.height;
  const Probe probes[] = {
      {l + 4, t + 4, kFill},      {r - 4, t + 4, kFill},      {l + 4, b - 4, kFill},  {r - 4, b - 4, kFill},
      {(l + r) / 2, (t + b) / 2, kFill}, {l - 8, (t + b) / 2, kClear}, {r + 8, (t + b) / 2, kClear},
      {(l + r) / 2, t - 8, kClear}, {(l + r) / 2, b + 8, kClear}, {8, 8, kClear},
      {312, 232, kClear}};
  std::string fault;
  for (const Probe& probe : probes) {
    const uint32_t x = p.x(probe.x), y = p.y(probe.y);
    if (x >= s.width || y >= s.height) {
      fault += "(" + std::to_string(x) + ", " + std::to_string(y) + ") outside the window; ";
      continue;
    }
    const Rgb c = s.at(x, y);
    if (!near(c, probe.want)) {
      fault += "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + text(c) + ", not " +
               text(probe.want) + "; ";
    }
  }
  return fault;
}

// Pixels of the picture that are neither the fill nor the clear colour.
size_t foreign_pixels(const Screenshot& s) {
  size_t n = 0;
  for (const Rgb& c : s.pixels) n += !near(c, kFill) && !near(c, kClear);
  return n;
}

class HostScreen : public ::testing::Test {
 protected:
  HostScreen() {
    env_["VELK_DATA_DIR"] = (dir_ / "data").string();
    env_["PATH"] = "/usr/bin:/bin";
    env_["VK_ICD_FILENAMES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    env_["VK_DRIVER_FILES"] = "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json";
    env_["VELK_VULKAN_VALIDATION"] = "1";
    env_["SDL_AUDIODRIVER"] = "dummy";
    env_["SDL_VIDEODRIVER"] = "x11";
    if (const char* display = std::getenv("DISPLAY")) env_["DISPLAY"] = display;
  }

  std::map<std::string, std::string> x_env() const {
    std::map<std::string, std::string> env;
    if (const char* display = std::getenv("DISPLAY")) env["DISPLAY"] = display;
    return env;
  }

  // Runs an X tool to its end; its standard output, or none when it failed.
  std::optional<std::string> x_tool(const std::string& program, const std::vector<std::string>& args) {
    Program tool(dir_, "tool" + std::to_string(tools_++), x_env());
    if (!tool.start(program, args)) return std::nullopt;
    if (tool.wait_exit(std::chrono::seconds(30)) != 0) return std::nullopt;
    return tool.out();
  }

  // The id of the window named Velkor, or empty.
  std::string window_id() {
    std::smatch m;
    const std::string tree = window_tree(dir_);
    if (!std::regex_search(tree, m, std::regex("(0x[0-9a-f]+) \"Velkor\""))) return {};
    return m[1];
  }

  std::optional<Screenshot> capture(const std::string& id) {
    const std::optional<std::string> xwd = x_tool("/usr/bin/xwd", {"xwd", "-silent", "-id", id});
    if (!xwd) return std::nullopt;
    return decode_xwd(*xwd);
  }

  // Captures the window until `good` holds for a shot, at most `limit`; the last shot.
  template <typename Good>
  std::optional<Screenshot> capture_until(Program& game, const std::string& id, Good good,
                                          std::chrono::seconds limit) {
    std::optional<Screenshot> shot;
    game.wait_until(
        [&] {
          shot = capture(id);
          return shot.has_value() && good(*shot);
        },
        limit);
    return shot;
  }

  // A key pressed and released through the XTEST extension, with the window focused.
  bool press(const std::string& id, const std::string& key) {
    return x_tool("/usr/bin/xdotool", {"xdotool", "windowfocus", id, "key", key}).has_value();
  }

  TempDir tmp_;
  fs::path dir_ = tmp_.path();
  std::map<std::string, std::string> env_;
  int tools_ = 0;
};

// A window that stays black while frames are "presented", an overlay drawn only over recognised
// lists, a black last row or column and a picture stretched after a resize all fail here.
TEST_F(HostScreen, ShowsTheTitleFrameTheSettingsWindowOverItAfterResizesAndQuitsOnSigterm) {
  ASSERT_NE(std::getenv("DISPLAY"), nullptr) << "the window test runs under an X server";
  const std::vector<uint8_t> image = playtest::play_cartridge();
  write_file(dir_ / "synth.z64", {image.begin(), image.end()});
  Program game(dir_, "program", env_);
  ASSERT_TRUE(game.start(VELK_PLAY_TEST_HOST, {"velkor_play_test_host", "synth.z64"}));
  std::string id;
  ASSERT_TRUE(game.wait_until([&] { return !(id = window_id()).empty(); }, std::chrono::seconds(60))) << game.err();

  auto title = [](const Screenshot& s) { return title_frame_fault(s).empty(); };
  std::optional<Screenshot> shot = capture_until(game, id, title, std::chrono::seconds(60));
  ASSERT_TRUE(shot.has_value()) << "xwd could not read window " << id;
  ASSERT_EQ(title_frame_fault(*shot), "") << shot->width << " x " << shot->height << "\n" << game.err();

  // The settings window: pixels of its own colours over the title frame and its title among the
  // frame's ImGui windows, gone again on the second F10.
  constexpr const char* kSettingsFrame = "imgui frame: Velkor Settings\n";
  EXPECT_EQ(game.err().find(kSettingsFrame), std::string::npos) << "the settings window showed before F10";
  ASSERT_TRUE(press(id, "F10"));
  shot = capture_until(game, id, [](const Screenshot& s) { return foreign_pixels(s) > 1000; },
                       std::chrono::seconds(60));
  ASSERT_TRUE(shot.has_value());
  EXPECT_GT(foreign_pixels(*shot), 1000u) << "F10 showed no settings window";
  EXPECT_TRUE(game.wait_for_error_text(kSettingsFrame, std::chrono::seconds(60))) << game.err();
  ASSERT_TRUE(press(id, "F10"));
  shot = capture_until(game, id, title, std::chrono::seconds(60));
  ASSERT_TRUE(shot.has_value());
  EXPECT_EQ(title_frame_fault(*shot), "") << "the second F10 did not bring the title frame back";

  // Resized through the X server: wider than 4:3 (bars left and right), then taller (bars above
  // and below); the picture fills the new size at its own aspect.
  for (auto [width, height] : {std::pair{800u, 400u}, std::pair{480u, 600u}}) {
    ASSERT_TRUE(x_tool("/usr/bin/xdotool", {"xdotool", "windowsize", id, std::to_string(width), std::to_string(height)}));
    shot = capture_until(
        game, id,
        [&](const Screenshot& s) { return s.width == width && s.height == height && title_frame_fault(s).empty(); },
        std::chrono::seconds(60));
    ASSERT_TRUE(shot.has_value());
    EXPECT_EQ(shot->width, width);
    EXPECT_EQ(shot->height, height);
    EXPECT_EQ(title_frame_fault(*shot), "") << "at " << width << " x " << height;
  }

  game.signal(SIGTERM);
  EXPECT_EQ(game.wait_exit(std::chrono::seconds(10)), std::optional<int>(0)) << game.err();
  const std::string err = game.err();
  EXPECT_EQ(err.find("Unable to find a matching GBI"), std::string::npos) << err;
}

}  // namespace screen_test
}  // namespace
