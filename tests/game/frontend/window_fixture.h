#pragma once
// Test fixture of the window engine and the screens built on it: the game test fixture
// (tests/support/game_world.h) with placers for window definitions, element lists, element
// scripts and their behaviours, test natives at fresh console addresses (window handlers, element
// actions, script callees), a scripted pad behind readController and readers of the window slots.
//
//     class Screens : public wintest::WindowTest {};
//     TEST_F(Screens, BackClosesTheSubWindow) {
//       const wintest::Native back = native("back");
//       const uint32_t menu = place_window({.elements = {{.style = 0x90}}});
//       const uint32_t sub = place_window({.masks = {.back = 0x4000}, .handlers = {.back = back.vram}});
//       back.rec.returns(1);
//       open(menu);
//       open(sub, menu);
//       update();                // the handlers are armed at the end of the first pass
//       set_pad(0x4000);         // B pressed (and held until the next set_pad)
//       update();
//       EXPECT_EQ(flags(1), 0);
//     }
//
// SetUp puts recorders at every contract address not built yet, at playSoundCue ("playSoundCue"),
// at readController ("readController", answering the scripted pad), at the console clock
// ("osGetTime", answering set_time) and at the video features ("osViSetSpecialFeatures"), watches the
// kit's 64-bit compare and conversion of the window clock (spy_clock_kit), and sets
// the frame delta to 1.0. Scripts step through the game's own randFloat and stepAnimationTimer
// unless a test fakes them.
//
// Drawing: place_draw_buffers gives the window system its buffers; commands() reads what a frame
// wrote up to its end command.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "game/frontend/windows.h"
#include "tests/support/game_world.h"

namespace wintest {

using gametest::Recorder;

// One ElementCommand with its operand record.
struct Command {
  uint16_t op = 0;
  // Writes the operand record at the address given (not called for ops 7 to 9 and above).
  std::function<void(gametest::GameWorld&, uint32_t)> operand;
  uint32_t function = 0;  // op 7: the console address called
};

Command wait(float duration);
Command random_wait(float minimum, float maximum);
Command move_to(float duration, int16_t x, int16_t y);
Command move_x(float duration, int16_t x);
Command move_y(float duration, int16_t y);
Command fall(float acceleration, float start_speed, int16_t horizontal_speed, int16_t floor_y);
Command animate(uint16_t repeats);  // 0 = for ever; the element's data word is its AnimatedImage
Command call_function(uint32_t function);
Command stop_close();        // op 8
Command stop_close_chain();  // op 9
Command raw_op(uint16_t op);  // any op with an empty operand record

struct ElementSpec {
  uint8_t kind = 1;
  uint8_t style = 0;  // game::frontend::ui_element::kFocused, kSelectable, colour selector
  int16_t x = 0, y = 0;
  uint32_t data = 0;
  uint32_t behaviour = 0;  // from place_behaviour, 0 = none
};

// WindowInputMasks and WindowHandlers by name (0 = none).
struct Masks {
  uint32_t next = 0, previous = 0, back = 0, other = 0, action0 = 0, action1 = 0, action2 = 0;
};
struct Handlers {
  uint32_t every_frame = 0, next = 0, previous = 0, other = 0, back = 0;
};

struct WindowSpec {
  std::vector<ElementSpec> elements = {};
  Masks masks = {};
  Handlers handlers = {};
  uint16_t player = 0;
  int16_t x = 0, y = 0;
  uint32_t hide = 0;     // address of a u16 hide variable
  uint32_t palette = 0;
};

// One display-list command.
struct DlCommand {
  uint32_t w0, w1;
  bool operator==(const DlCommand&) const = default;
};
std::ostream& operator<<(std::ostream& os, const DlCommand& c);

// The window system's four buffer words.
struct DrawBuffers {
  uint32_t display_lists[2];
  uint32_t matrices[2];
};

// Recorders at the kit's compareS64 ("compareS64") and s64ToFloat ("s64ToFloat") that run the kit's
// own routines, and the constants s64ToFloat reads.
void spy_clock_kit(gametest::GameWorld& world);

// A test native: a recorder at a fresh console address, with that address.
struct Native {
  uint32_t vram;
  Recorder& rec;
};

// An AnimatedImage record as the scripts' animate op uses it.
struct AnimatedImageSpec {
  float period = 1.0f, time_left = 0.0f;
  uint16_t frame = 0, frame_count = 2;
};

class WindowTest : public gametest::GameTest {
 protected:
  void SetUp() override;

  // ---- placers ----------------------------------------------------------------------------------
  // The commands one after another (16 bytes apart from the address returned), each linked to the
  // next; the last links back to the first when `cycle` is set, else ends the script.
  uint32_t place_script(const std::vector<Command>& commands, bool cycle = false);
  // Command n of a script placed by place_script.
  static uint32_t command(uint32_t script, int n) { return script + 16 * static_cast<uint32_t>(n); }
  // An ElementBehaviour with this first command (0 = no script), no current command and the three
  // element actions (bound to masks action0, action1, action2).
  uint32_t place_behaviour(uint32_t first_command, std::array<uint32_t, 3> actions = {});
  // A behaviour running this script; shorthand for place_behaviour(place_script(commands)).
  uint32_t scripted(const std::vector<Command>& commands, bool cycle = false) {
    return place_behaviour(place_script(commands, cycle));
  }
  uint32_t place_animated_image(const AnimatedImageSpec& spec);
  // A loaded model in the form the model-package loader leaves it: ModelSlotTable slot `slot`
  // holds a SceneObject whose first SceneModel has one ScenePart per mesh display list given (0 =
  // a part without a mesh block); unit type `type` shows it (its UnitTypeRecord word +0x6C).
  uint32_t place_unit_model(int type, uint32_t slot, const std::vector<uint32_t>& meshes);
  // A WindowDef with its element list (ended by a kind-0 record), masks and handler table.
  uint32_t place_window(const WindowSpec& spec);
  // The same WindowDef at a console address of the game's data (its lists in test memory).
  uint32_t place_window_at(uint32_t address, const WindowSpec& spec);
  // Element n of a window's list.
  uint32_t element(uint32_t window, int n) const;
  // A recorder at a fresh address below the code section.
  Native native(const std::string& name);

  // ---- the pad ------------------------------------------------------------------------------------
  // What readController reports from now on: the held buttons and the stick; a button reads as
  // pressed in the first read that sees it held.
  void set_pad(uint16_t held, int8_t stick_x = 0, int8_t stick_y = 0);
  // Nothing held now or at the last read.
  void reset_pad();
  // What the console clock reads from now on.
  void set_time(uint64_t ticks) { time_ = ticks; }

  // ---- the engine ---------------------------------------------------------------------------------
  void open(uint32_t window, uint32_t parent = 0, uint16_t mode = game::frontend::open_mode::kHideParent);
  void update() { run(game::frontend::kUpdateWindows); }
  void set_delta(float delta) { K(game::frontend::kFrameDelta, delta); }
  // One script step of an element (func_800BE0BC); its result.
  int16_t step(uint32_t window, uint32_t element);

  // ---- drawing -------------------------------------------------------------------------------------
  // Display-list and matrix buffers of these sizes, one after the other as a set-up takes them.
  DrawBuffers place_draw_buffers(uint32_t display_list_bytes = game::frontend::kFrontEndDisplayListBytes,
                                 uint32_t matrix_bytes = game::frontend::kMatrixBufferBytes);
  // The commands from `list` up to (not including) its end command; at most `limit` of them.
  std::vector<DlCommand> commands(uint32_t list, size_t limit = 4096) const;

  // ---- the slots ----------------------------------------------------------------------------------
  uint16_t flags(int slot) const;
  uint16_t saved_flags(int slot) const;
  int8_t parent(int slot) const;
  std::array<int8_t, 4> children(int slot) const;
  uint32_t definition(int slot) const;
  // The current command of an element's behaviour.
  uint32_t current(uint32_t element) const;
  float value(uint32_t command) const { return mem.read_f32(command + game::frontend::element_command::kValue); }
  int16_t x_of(uint32_t element) const;
  int16_t y_of(uint32_t element) const;

  Recorder* cue = nullptr;   // playSoundCue
  Recorder* pads = nullptr;  // readController
  Recorder* clock = nullptr; // osGetTime

 private:
  uint32_t next_native_ = 0x80062000;
  uint16_t held_ = 0, previous_held_ = 0;
  int8_t stick_x_ = 0, stick_y_ = 0;
  uint64_t time_ = 0;
};

}  // namespace wintest
