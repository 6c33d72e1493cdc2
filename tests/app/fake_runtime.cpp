/*
 * Stands in for the real runtime: calls from the host are stored in the recorder's public fields
 * and, when print is set, echoed to standard output as text. Registration and ROM selection return
 * results preset in fields, so a caller can steer the host down either path. start_runtime holds
 * its caller in a loop that request_quit ends. The rest builds a synthetic ROM, prints error boxes
 * as text and supplies the app's default runtime.
 */
#include "tests/app/fake_runtime.h"

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <thread>

#include "app/host_callbacks.h"
#include "app/startup.h"
#include "game/hooks.h"
#include "tests/support/cartridge.h"

namespace testsupport {

// The entry is stored even when register_result is false, so a refused registration still shows up
// in games.
bool RecordingRuntime::register_game(const ::GameEntry& e) {
  games.push_back(e);
  if (print) {
    std::printf(
        "fake runtime: register_game game_id=%s internal_name=%s display_name=%s mod_game_id=%s "
        "save_type=%d name_match_flag=%d entry_address=0x%" PRIx64 " rom_hash=0x%016" PRIx64
        " entry_function=%d thread_start=%d\n",
        e.game_id.c_str(), e.internal_name.c_str(), e.display_name.c_str(), e.mod_game_id.c_str(),
        e.save_type, e.name_match_flag ? 1 : 0, e.entry_address, e.rom_hash,
        e.entry_function != nullptr ? 1 : 0, e.thread_start_callback != nullptr ? 1 : 0);
  }
  return register_result;
}

// Rows are appended, so repeated calls accumulate in sections. Of the second span only the size is
// printed; its contents are not kept. The printed line details row 0 alone, hence the guard
// against an empty table.
void RecordingRuntime::register_code_sections(CodeSectionTable table,
                                              std::span<const CodeSection> second) {
  for (size_t i = 0; i < table.count; i++) sections.push_back(table.rows[i]);
  if (print && table.count > 0) {
    std::printf(
        "fake runtime: register_code_sections count=%zu slots=%zu second=%zu rom=0x%x "
        "vram=0x%x size=0x%x functions=%zu\n",
        table.count, table.slot_count, second.size(), table.rows[0].rom_addr,
        table.rows[0].ram_addr, table.rows[0].size, table.rows[0].function_count);
  }
}

void RecordingRuntime::set_app_folder_path(const std::filesystem::path& path) {
  app_folder = path;
  if (print) std::printf("fake runtime: set_app_folder_path %s\n", path.c_str());
}

int RecordingRuntime::select_rom(const std::filesystem::path& path, quorl::CartridgeImage,
                                 const std::string& game_id) {
  selected.emplace_back(path, game_id);
  if (print) std::printf("fake runtime: select_rom %s %s\n", path.c_str(), game_id.c_str());
  return select_result;
}

// Stores the config before looping, so it can be read while the loop runs. With loop false it
// returns at once.
void RecordingRuntime::start_runtime(const quorl::RuntimeConfig& c) {
  config = c;
  if (print) {
    const char* renderer = c.renderer.create_render_context == app::create_headless_renderer
                               ? "headless"
                               : (c.renderer.create_render_context != nullptr ? "context" : "none");
    std::printf("fake runtime: start_runtime window=%" PRIuPTR
                ",%u version=%u.%u.%u'%s' "
                "retry=%u,%u,%u,%u,%u,%u,%u renderer=%s\n",
                reinterpret_cast<uintptr_t>(c.window.window), c.window.thread_id,
                c.project_version.major, c.project_version.minor, c.project_version.patch,
                c.project_version.suffix.c_str(), c.retry_flags[0], c.retry_flags[1],
                c.retry_flags[2], c.retry_flags[3], c.retry_flags[4], c.retry_flags[5],
                c.retry_flags[6], renderer);
    // The host puts its hook bodies in before the runtime starts the game.
    std::printf("fake runtime: native hooks %s\n",
                game::deterministic_seed_hook == &game::offline_deterministic_seed_hook ? "offline" : "host");
    // Flushed here because the loop below may run for long, and piped output would otherwise sit
    // in the buffer.
    std::fflush(stdout);
  }
  // The count is never reset, so a quit requested before the start means zero updates. A quit that
  // arrives during the sleep is followed by one more update before the test sees it.
  while (loop && quit_requests.load() == 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (c.gfx.update_gfx != nullptr) c.gfx.update_gfx(nullptr);
  }
}

void RecordingRuntime::request_game_start(const std::string& game_id, const std::string& mode) {
  start_requests.emplace_back(game_id, mode);
  if (print) {
    std::printf("fake runtime: request_game_start %s mode='%s'\n", game_id.c_str(), mode.c_str());
    std::fflush(stdout);
  }
}

// The counter is atomic, so another thread can end the loop.
void RecordingRuntime::request_quit() { quit_requests.fetch_add(1); }

std::vector<uint8_t> synthetic_rom() {
  CartridgeBuilder rom;
  rom.put_u32(0, 0x80371240u).put(0x20, {'V', 'E', 'L', 'K', 'O', 'R', '2'});
  rom.pattern(kCodeSegmentOffset, kCodeSegmentSize);
  return rom.bytes();
}

namespace {

void recorded_error_box(const char* title, const std::string& text) {
  std::printf("test error box: %s\n%s\n", title, text.c_str());
  std::fflush(stdout);
}

// The comma expression installs the callback during static initialization and yields true merely
// to initialize the constant.
const bool error_box_installed = (app::set_error_box(recorded_error_box), true);

}  // namespace

}  // namespace testsupport

// Every call returns the same object, built on first use, so its records accumulate across
// callers.
app::Runtime& app::default_runtime() {
  static testsupport::RecordingRuntime runtime;
  runtime.print = true;
  return runtime;
}
