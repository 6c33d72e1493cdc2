// The cartridge's display-list patches on synthetic images that carry the game's words: the six
// scissor corners, the local-view rewrites by "VELK_ONLINE_LOCAL_VIEW", the stops on an image
// that is already patched, too short or without the templates, and the patch as the game entry's
// on_init on the runtime, after the code copy.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "app/viewport_patches.h"
#include "runtime/registration.h"
#include "runtime/replacements.h"
#include "runtime/rom_image.h"
#include "runtime/startup.h"
#include "tests/runtime/fake_renderer.h"
#include "tests/support/boot_scenario.h"
#include "tests/support/cartridge.h"
#include "tests/support/synthetic_game.h"
#include "tests/support/temp_dir.h"

namespace {
namespace viewport_patches_test {

using Bytes = std::vector<uint8_t>;

// The game's split-screen lists as the supported image holds them.
testsupport::CartridgeBuilder game_image() {
  // Holds just the words the patches look at. The order matters: the pattern fills 0xB7D00 to
  // 0xB80FF first, and the later calls write the lists over it, so that a patch that strays into a
  // neighbouring byte shows up in a comparison of the whole image.
  testsupport::CartridgeBuilder cart;
  cart.put_u32(0, 0x80371240u).put(0x20, {'V', 'E', 'L', 'K', 'O', 'R', '2', ' '});
  cart.pattern(0xB7D00, 0x400);  // the neighbouring bytes must stay as they are
  // Big-endian 16-bit values: `full` starts with 640 and 480, `half` has 240 in place of 480, and
  // the row at 0xB7E58 has 720 there.
  const Bytes full = {0x02, 0x80, 0x01, 0xE0, 0x01, 0xFF, 0x00, 0x00};
  const Bytes half = {0x02, 0x80, 0x00, 0xF0, 0x01, 0xFF, 0x00, 0x00};
  cart.put(0xB7E30, full).put(0xB7E38, full).put(0xB7E40, half).put(0xB7E48, half).put(0xB7E50, half);
  cart.put(0xB7E58, {0x02, 0x80, 0x02, 0xD0, 0x01, 0xFF, 0x00, 0x00});
  cart.put_u32(0xB7F88, 0xED000000).put_u32(0xB7FA0, 0xED0001E0);
  // A corner packs x and y in quarter pixels, 12 bits each: 0x4FC is 1276, or 319, and 0x3BC is
  // 956, or 239. Three corners here, two below and the one at 0xB7FEC make the six.
  for (uint32_t at : {0xB7F74u, 0xB7FA4u, 0xB8004u}) cart.put_u32(at, 0x004FC3BC);
  for (uint32_t at : {0xB7F8Cu, 0xB7FD4u}) cart.put_u32(at, 0x004FC1DC);
  cart.put_u32(0xB7FEC, 0x0027C3BC);
  return cart;
}

// The image with the six corners at the frame edge.
Bytes with_corners(Bytes image) {
  // Writes the expected words out by hand instead of calling the code under test. 0x4FC becomes
  // 0x500 (320) and 0x3BC becomes 0x3C0 (240); the inner edges 0x1DC and 0x27C stay as they are.
  testsupport::CartridgeBuilder cart;
  cart.bytes() = std::move(image);
  for (uint32_t at : {0xB7F74u, 0xB7FA4u, 0xB8004u}) cart.put_u32(at, 0x005003C0);
  for (uint32_t at : {0xB7F8Cu, 0xB7FD4u}) cart.put_u32(at, 0x005001DC);
  cart.put_u32(0xB7FEC, 0x0027C3C0);
  return cart.bytes();
}

// Makes a copy of `image` the runtime's cartridge image, patches it there and reads it back, so
// the caller's bytes stay usable for the next case. The patch ends the process on an image it does
// not accept, so such images belong in death tests.
Bytes patched_now(const Bytes& image) {
  quorl::set_rom_image(Bytes(image));
  app::apply_viewport_patches(nullptr, nullptr);
  const auto now = quorl::get_rom_image();
  return Bytes(now.begin(), now.end());
}

// Sets the variable for one scope. A null value removes it, which is a different case from an
// empty string. The destructor removes it rather than restoring an earlier value, so later tests
// start without a local view.
class LocalViewVariable {
 public:
  explicit LocalViewVariable(const char* value) {
    if (value != nullptr) {
      setenv("VELK_ONLINE_LOCAL_VIEW", value, 1);
    } else {
      unsetenv("VELK_ONLINE_LOCAL_VIEW");
    }
  }
  ~LocalViewVariable() { unsetenv("VELK_ONLINE_LOCAL_VIEW"); }
};

// Two equal rows of eight bytes, the same as the `full` pair that game_image() puts at 0xB7E30.
const Bytes kFullScreenViewport = {0x02, 0x80, 0x01, 0xE0, 0x01, 0xFF, 0x00, 0x00,
                                   0x02, 0x80, 0x01, 0xE0, 0x01, 0xFF, 0x00, 0x00};
const Bytes kFullScissor = {0xED, 0x00, 0x00, 0x00, 0x00, 0x50, 0x03, 0xC0};
// The lower right corner is 0x004 in both directions, 4 quarter pixels, so one pixel remains of
// that view.
const Bytes kOnePixelScissor = {0xED, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40, 0x04};

TEST(ViewportPatches, CornersAlwaysAndTheLocalViewOnlyForExactNames) {
  const Bytes original = game_image().bytes();
  struct Case {
    const char* value;
    std::optional<app::LocalView> view;
  } cases[] = {{nullptr, std::nullopt},  {"", std::nullopt},       {"Host", std::nullopt},
               {"host ", std::nullopt},  {"CLIENT", std::nullopt}, {"host", app::LocalView::host},
               {"client", app::LocalView::client}};
  // Each case starts from the unpatched image, since a second patch of the same image would stop
  // the process.
  for (const Case& c : cases) {
    LocalViewVariable variable(c.value);
    testsupport::CartridgeBuilder want;
    want.bytes() = with_corners(original);
    // The two views mirror each other: the chosen player's viewport, at 0xB7E40 for the host and
    // 0xB7E50 for the client, becomes full-screen with a full scissor, and the other player's
    // scissor shrinks to one pixel.
    if (c.view == app::LocalView::host) {
      want.put(0xB7E40, kFullScreenViewport).put(0xB7F88, kFullScissor).put(0xB7FA0, kOnePixelScissor);
    } else if (c.view == app::LocalView::client) {
      want.put(0xB7E50, kFullScreenViewport).put(0xB7F88, kOnePixelScissor).put(0xB7FA0, kFullScissor);
    }
    EXPECT_EQ(patched_now(original), want.bytes()) << (c.value ? '"' + std::string(c.value) + '"' : "unset");
  }
}

TEST(ViewportPatches, TemplatesThatDifferAreLeftAlone) {
  // The first and last byte of the viewport rows and the last byte of the second scissor. 0xB7E30
  // lies outside what either view rewrites, so the check must cover more than the bytes to be
  // changed.
  for (uint32_t broken : {0xB7E30u, 0xB7E5Fu, 0xB7FA7u}) {
    Bytes image = with_corners(game_image().bytes());
    image[broken] ^= 0x01;
    const Bytes before = image;
    EXPECT_FALSE(app::patch_online_view_templates(image, app::LocalView::client)) << std::hex << broken;
    // A refusal must leave the image untouched: everything is checked before the first byte is
    // written.
    EXPECT_EQ(image, before);
  }
  const Bytes whole = with_corners(game_image().bytes());
  // Ends in the middle of the eight-byte scissor at 0xB7FA0: its first word is present, its corner
  // is not.
  Bytes short_image(whole.begin(), whole.begin() + 0xB7FA4);
  const Bytes before = short_image;
  EXPECT_FALSE(app::patch_online_view_templates(short_image, app::LocalView::host));
  EXPECT_EQ(short_image, before);
}

// What a mod's cartridge patch must make: an image these patches go on, as the game's is before
// them; the templates count only for a local view.
TEST(ViewportPatches, APatchedImageIsTakenOnlyWhenThePatchesGoOnIt) {
  const Bytes image = game_image().bytes();
  // Flips the given bits in a copy: changed(0, 0xB7) turns the first byte 0x80 into 0x37, and
  // changed(0x21, 0x01) turns the name's 'E' into 'D'.
  auto changed = [&](uint32_t at, uint8_t bit) {
    Bytes out = image;
    out[at] ^= bit;
    return out;
  };
  struct Case {
    const char* name;
    Bytes image;
    const char* view;
    std::string refusal;  // empty: taken
  } cases[] = {
      {"the game's image", image, nullptr, ""},
      {"the game's image, a local view", image, "client", ""},
      {"one byte short", Bytes(image.begin(), image.end() - 1), nullptr,
       "it is 8388607 bytes, not the 8388608 of a cartridge image"},
      {"byte-swapped first word", changed(0, 0xB7), nullptr, "it does not begin with a big-endian cartridge header"},
      {"another name", changed(0x21, 0x01), nullptr, "its header does not name the game (\"VELKOR2\" at offset 0x20)"},
      {"a corner already widened", with_corners(image), nullptr,
       "it changed the display lists the program widens to the frame edge (the word at 0xB7F74 is 0x005003C0, not "
       "0x004FC3BC)"},
      {"a template changed, no local view", changed(0xB7E58, 0x01), nullptr, ""},
      {"a template changed, a local view", changed(0xB7E58, 0x01), "host",
       "it changed the split-screen display lists the program rewrites for online play"},
  };
  // The same altered template is taken without a local view and refused with one, so the variable
  // has to be set anew for each case.
  for (const Case& c : cases) {
    LocalViewVariable variable(c.view);
    EXPECT_EQ(app::patched_image_refusal(c.image), c.refusal) << c.name;
  }
}

TEST(ViewportPatchesDeathTest, AnImageWithoutTheExpectedWordsStopsTheProcess) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // An image that has been patched once already: its corners no longer hold the words the patch
  // looks for.
  const Bytes once = with_corners(game_image().bytes());
  EXPECT_DEATH(patched_now(once), "^Verified ROM did not contain the expected viewport display lists\n$");
  EXPECT_DEATH(patched_now(Bytes(once.begin(), once.begin() + 0xB8007)),
               "^Verified ROM did not contain the expected viewport display lists\n$");  // checked in order
  const Bytes original = game_image().bytes();
  // One byte too short for the last corner, at 0xB8004 to 0xB8007. The corners before it match, so
  // the size is what stops the patch; with the widened image above, the first wrong word stops it
  // sooner.
  EXPECT_DEATH(patched_now(Bytes(original.begin(), original.begin() + 0xB8007)),
               "^Runtime ROM is too small for the viewport compatibility patch\n$");
  Bytes no_templates = original;
  // Turns 0x02D0 into 0x00D0 in the viewport row. The corners are still right, so the process gets
  // as far as the templates, which are checked because the statement sets a local view.
  no_templates[0xB7E58 + 2] = 0x00;
  EXPECT_DEATH(
      {
        LocalViewVariable variable("host");
        patched_now(no_templates);
      },
      "^Verified ROM did not contain the expected online viewport templates\n$");
}

// ---- on the runtime ------------------------------------------------------------------------------

constexpr char kGameId[] = "velkor.n64.us.1.0";
// Set by the game's entry and read by update_slot and the scenario; atomic because the runtime may
// call these on different threads.
std::atomic<bool> g_entered{false};
std::atomic<bool> g_quit_sent{false};

uint32_t rd(uint8_t* rdram, uint32_t a) { return quorl::read_u32(rdram, quorl::sign_extend32(a)); }

// The code segment (cartridge 0x1000 on, console 0x80071000 on) holds the lists: copied
// unpatched before on_init runs.
void on_init(uint8_t* rdram, quorl_context* ctx) {
  // The offset maps a cartridge address to the console: 0xB7F74 - 0x1000 + 0x80071000 is
  // 0x80127F74. Finding the old corner there shows that the code was copied before the image is
  // patched on the last line.
  BOOT_CHECK(rd(rdram, 0x80071000 + 0xB7F74 - 0x1000) == 0x004FC3BCu);
  BOOT_CHECK(rd(rdram, 0x80071000 + 0xB7FEC - 0x1000) == 0x0027C3BCu);
  app::apply_viewport_patches(rdram, ctx);
}

// Runs after on_init and compares the whole cartridge image. It expects the corners alone, so the
// scenario needs VELK_ONLINE_LOCAL_VIEW to be unset.
void entry(uint8_t*, quorl_context*) {
  const auto image = quorl::get_rom_image();
  BOOT_CHECK(Bytes(image.begin(), image.end()) == with_corners(game_image().bytes()));
  g_entered = true;
}

// Drives the scenario from the runtime's repeated update calls: the first asks for the game, and
// the first one after the entry ran asks to quit. The exchange is reached only once g_entered is
// true, so the quit is requested a single time.
void update_slot(void*) {
  static int updates = 0;
  if (updates++ == 0) quorl::request_game_start(kGameId, "");
  if (g_entered && !g_quit_sent.exchange(true)) quorl::request_quit();
}

// The image, the game's functions and the sections must be registered before start_runtime, which
// comes back after the quit request. The check that follows it catches a run that ended without
// reaching the entry.
void game_start_scenario() {
  testsupport::TempDir dir;
  testsupport::use_boot_folder(dir.path());
  GameEntry e;
  e.game_id = kGameId;
  e.entry_address = quorl::sign_extend32(0x80071000);
  e.entry_function = entry;
  e.on_init_callback = on_init;
  BOOT_CHECK(testsupport::register_boot_image(e, game_image().bytes()));
  testsupport::SyntheticGame game;
  // The same address as e.entry_address, where the copied code segment begins.
  game.add(0x80071000, entry);
  for (const auto& slot : tessim::replacement_slots()) game.add(slot.vram, slot.func, 0);
  game.register_sections();
  quorl::RuntimeConfig config = testsupport::boot_config();
  config.renderer.create_render_context = fake::make_context;
  config.gfx.update_gfx = update_slot;
  quorl::start_runtime(config);
  BOOT_CHECK(g_entered);
  testsupport::end_boot_scenario(0);
}

TEST(ViewportPatchesOnTheRuntime, TheGameStartPatchesTheImageAfterTheCodeCopy) {
  // The scenario starts a whole runtime and ends its process, so it runs in a child that is
  // started afresh.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(game_start_scenario(), ::testing::ExitedWithCode(0), "");
}

}  // namespace viewport_patches_test
}  // namespace
