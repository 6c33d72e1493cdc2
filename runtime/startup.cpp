#include "runtime/startup.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <optional>
#include <stdexcept>
#include <system_error>
#include <thread>

#include "platform/memory.h"
#include "platform/process.h"
#include "runtime/clock.h"
#include "runtime/heap.h"
#include "runtime/messages.h"
#include "runtime/mod_access.h"
#include "runtime/mod_services.h"
#include "runtime/pi.h"
#include "runtime/registration.h"
#include "runtime/rom_image.h"
#include "runtime/run_state.h"
#include "runtime/saves.h"
#include "runtime/sections.h"
#include "runtime/services.h"
#include "runtime/threads.h"

namespace quorl {
namespace {

constexpr size_t kAddressSpaceSize = size_t{1} << 32;
constexpr size_t kReadWriteSize = 0x20000000;

Version g_project_version{0, 0, 0, {}};

struct StartRecord {
  uint8_t* rdram;
  tessim::renderer::WindowHandle window;
};

void write_boot_values(uint8_t* rdram) {
  write_u32(rdram, sign_extend32(0x80000300u), 1);            // television type: NTSC
  write_u32(rdram, sign_extend32(0x80000308u), 0xB0000000u);  // cartridge base address
  write_u32(rdram, sign_extend32(0x8000030Cu), 0);            // reset type: cold start
  write_u32(rdram, sign_extend32(0x80000318u), 0x800000u);    // memory size: 8 MiB
}

std::string mod_errors_text(const GameEntry& game, const std::vector<runtime::ModLoadError>& errors) {
  std::string text = "Error loading mods:\n\n";
  std::lock_guard lock(mod_lock);
  const std::vector<runtime::ModSummary> details = runtime::mod_services().get_mod_details(game.mod_game_id);
  for (const runtime::ModLoadError& error : errors) {
    std::string name = error.mod_id;
    for (const runtime::ModSummary& mod : details) {
      if (mod.mod_id == error.mod_id) {
        name = mod.display_name;
        break;
      }
    }
    text += name + ": " + runtime::mod_services().mod_load_error_text(error.code);
    if (!error.detail.empty()) text += " (" + error.detail + ")";
    text += "\n";
  }
  // The packages left out at the scan, and the mod files it did not use as they are, belong to
  // the same report: one may be why a mod fails, and the player sees the report where the start
  // ended.
  const std::vector<std::string> unopened = mod_open_failures();
  if (!unopened.empty()) {
    text += "\nThese mods could not be opened and are left out:\n";
    for (const std::string& line : unopened) text += line + "\n";
  }
  const std::vector<std::string> notes = runtime::mod_services().mod_file_notes();
  if (!notes.empty()) {
    text += "\nThese mod files were not used as they are:\n";
    for (const std::string& line : notes) text += line + "\n";
  }
  return text;
}

std::string quoted_ids(const std::vector<std::string>& ids) {
  std::string text;
  for (size_t i = 0; i < ids.size(); ++i) {
    text += (i == 0 ? "" : i + 1 == ids.size() ? " and " : ", ") + ("\"" + ids[i] + "\"");
  }
  return text;
}

// The one thing the player does to start without the mods that failed. The mod list is written
// first, so that it names every mod: an enabled mod it does not list would be enabled again as a
// new one. When it cannot be written, taking the packages out is what works.
std::string mod_disable_hint(const std::vector<runtime::ModLoadError>& errors) {
  std::vector<std::string> failed;
  for (const runtime::ModLoadError& error : errors) {
    if (std::find(failed.begin(), failed.end(), error.mod_id) == failed.end()) failed.push_back(error.mod_id);
  }
  std::lock_guard lock(mod_lock);
  runtime::ModServices& mods = runtime::mod_services();
  const std::vector<std::string> to_disable = mods.mods_to_disable(failed);
  if (!to_disable.empty() && mods.save_mod_list()) {
    const std::u8string path = mods.mod_list_path().u8string();
    return "To start without the mods that fail, remove " + quoted_ids(to_disable) + " from the list "
           "\"enabled_mods\" in " + std::string(path.begin(), path.end()) + ", then start again.";
  }
  std::vector<std::string> packages;
  for (const std::string& id : failed) {
    const std::u8string path = mods.mod_package_path(id).u8string();
    if (!path.empty()) packages.emplace_back(path.begin(), path.end());
  }
  if (packages.empty()) return "To start without the mods that fail, take them out of the \"mods\" folder, then start again.";
  return "To start without the mods that fail, take " + quoted_ids(packages) + " out of the \"mods\" folder, then "
         "start again.";
}

// The reason an exception gives for a start that cannot go on; only running out of memory names
// the address-space limit, which may be what ran out.
std::string start_failure_text(const std::exception& e) {
  if (dynamic_cast<const std::bad_alloc*>(&e) == nullptr) {
    return std::string("The game could not start: ") + e.what();
  }
  std::string text = "The game could not start: out of memory";
  if (const std::optional<uint64_t> limit = platform::address_space_limit()) {
    text += "; the address-space limit (ulimit -v) is " + std::to_string(*limit >> 20) + " MiB";
  }
  return text;
}

// A start that cannot run the game: the reason goes to the error report and to the host's
// fatal-error slot (the program's host keeps it in its crash log and ends the program); a host
// without that slot gets an orderly end, as at a quit.
void end_failed_start(const std::string& text) {
  tessim::report_error(text);
  if (const auto show_fatal_error = tessim::callbacks().errors.show_fatal_error) show_fatal_error(text);
  request_quit();
}

void game_start_thread(std::unique_ptr<StartRecord> record) {
  tessim::name_native_thread("Game Start Thread");
  try {
    tessim::init_runtime_services(record->rdram, record->window);
  } catch (const std::system_error& e) {
    // A service thread could not be created (no memory or address space left for its stack).
    tessim::report_error(std::string("Could not start the console services: ") + e.what());
    request_quit();
    return;
  } catch (const std::bad_alloc&) {
    tessim::report_error("Could not start the console services: out of memory");
    request_quit();
    return;
  } catch (const std::runtime_error&) {
    // The renderer's failure has been reported already; end the program in order.
    request_quit();
    return;
  }
  quorl_context ctx{};
  try {
    while (!start_game(record->rdram, &ctx)) {
    }
  } catch (const std::exception& e) {
    // What the start could not do (memory it could not get, a file of the application folder
    // it could not remove) ends it with the reason, where the player looks.
    end_failed_start(start_failure_text(e));
  }
}

// The reason given after "Failed to allocate memory!" when console memory cannot be reserved:
// its size, the system's `error` and the address-space limit when there is one.
std::string console_memory_failure_text(int error) {
  std::string text = "Console memory needs " + std::to_string(kAddressSpaceSize >> 20) +
                     " MiB of address space, which the system refused (" + std::strerror(error) + ")";
  if (const std::optional<uint64_t> limit = platform::address_space_limit()) {
    text += "; the address-space limit (ulimit -v) is " + std::to_string(*limit >> 20) + " MiB";
  }
  return text + ".";
}

}  // namespace

const Version& get_project_version() { return g_project_version; }

void report_mod_load_failure(const GameEntry& game, const std::vector<runtime::ModLoadError>& errors) {
  const std::string text = mod_errors_text(game, errors);
  const auto show_fatal_error = tessim::callbacks().errors.show_fatal_error;
  if (show_fatal_error == nullptr) {
    tessim::report_error(text);
  } else {
    // The fatal-error slot shows the report where the player looks; the error report's slot would
    // print it on the terminal a second time.
    std::fprintf(stderr, "%s\n", text.c_str());
  }
  const std::string hint = mod_disable_hint(errors);
  std::fprintf(stderr, "%s\n", hint.c_str());
  std::fflush(stderr);
  if (show_fatal_error != nullptr) show_fatal_error(text + "\n" + hint);
}

bool start_game(uint8_t* rdram, quorl_context* ctx) {
  const uint32_t state = wait_start_state_while(kStartWaiting);
  if (state == kStartQuit) return true;
  // A quit that came with the request, or before this start took its game, ends the thread
  // without starting; one that comes later leaves the selection to this start, which then stops
  // at its next step.
  const std::optional<GameSelection> selection = take_game_to_start();
  if (!selection) return true;
  const std::string& game_id = selection->game_id;
  // A game never registered has no stored image either: it is named as what it is.
  const GameEntry* found = find_game(game_id);
  if (found == nullptr) throw std::runtime_error("the game \"" + game_id + "\" is not registered with the runtime");
  const GameEntry game = *found;
  if (!load_stored_rom(game_id)) {
    // Without the image nothing can be copied or booted: wait for the next request.
    tessim::report_error("Error opening stored ROM! Please restart this program.");
    return !wait_for_next_start_request();
  }
  const uint32_t entry_address = static_cast<uint32_t>(game.entry_address);

  init_code_sections();
  load_code_sections(kCodeRomOffset, entry_address, kCodeSize);
  copy_rom_to_rdram(rdram, entry_address, 0x10000000u + kCodeRomOffset, kCodeSize);
  copy_patch_data(rdram, kPatchDataAddress);

  init_context(ctx);
  write_boot_values(rdram);

  // Mods load first: a cartridge patch applies to the image as the player supplied it (which
  // is the image patches are made from), and the host's own patches go on what it made.
  uint32_t mod_ram_used = 0;
  if (!game.mod_game_id.empty()) {
    if (exit_flag_set()) return true;
    std::vector<runtime::ModLoadError> errors;
    {
      std::lock_guard lock(mod_lock);
      errors = runtime::mod_services().load_mods(game, selection->game_mode, rdram, kModLoadAddress, mod_ram_used);
    }
    if (!errors.empty()) {
      // After a quit the program ends as the player asked, with nothing to report.
      if (exit_flag_set()) return true;
      report_mod_load_failure(game, errors);
      return !wait_for_next_start_request();
    }
  }
  if (game.on_init_callback != nullptr) game.on_init_callback(rdram, ctx);
  init_quorl_heap(rdram, kModLoadAddress + mod_ram_used);

  if (exit_flag_set()) return true;
  set_save_type(game.save_type);
  try {
    init_saving(rdram);
  } catch (const std::exception& e) {
    if (exit_flag_set()) return true;
    // The save folder cannot be made (a file in its place, no permission) or the save writer
    // cannot start (no memory for its thread): the game cannot keep its saves, so it does not
    // run. The host's fatal-error slot keeps the reason in its crash log before the program ends.
    const std::string text = std::string("Could not prepare the save file: ") + e.what();
    tessim::report_error(text);
    if (tessim::callbacks().errors.show_fatal_error) tessim::callbacks().errors.show_fatal_error(text);
    TESSIM_EXIT_WITH_STATUS("start_game", 1);
  }

  // The game does not boot once the program quits.
  if (exit_flag_set()) return true;
  set_thread_start_callback(game.thread_start_callback);
  try {
    game.entry_function(rdram, ctx);
  } catch (const tessim::thread_terminated&) {
  }
  return true;
}

void request_game_start(const std::string& game_id, const std::string& game_mode) {
  select_game(game_id, game_mode);
}

void request_quit() {
  set_exit_flag();
  quit_game_selection();
  // Wake any waiter even when the state stays 1.
  set_start_state(start_state());
}

void start_runtime(const RuntimeConfig& config) {
  g_project_version = config.project_version;
  check_stored_roms();
  tessim::set_rsp_callbacks(config.rsp);
  tessim::TaskRunnerCallbacks task_runner;
  task_runner.init = &tessim::init_rsp_tables;
  task_runner.run_task = &tessim::run_rsp_task;
  tessim::set_callbacks(task_runner, config.renderer, config.audio, config.input, config.events,
                        config.errors, config.threads);

  GfxCallbacks::gfx_data_t gfx = config.gfx.create_gfx != nullptr ? config.gfx.create_gfx() : nullptr;
  tessim::renderer::WindowHandle window = config.window;
  if (window.window == nullptr && window.thread_id == 0xFFFFFFFFu && config.gfx.create_window != nullptr) {
    window = config.gfx.create_window(gfx);
  }
  tessim::set_retry_flags(config.retry_flags);

  create_mod_folders();
  open_mods();

  uint8_t* rdram = platform::reserve_address_space(kAddressSpaceSize);
  int reason = errno;
  if (rdram != nullptr && !platform::protect(rdram, kReadWriteSize, platform::Access::ReadWrite)) {
    reason = errno;
    platform::release_address_space(rdram, kAddressSpaceSize);
    rdram = nullptr;
  }
  if (rdram == nullptr) {
    tessim::report_error("Failed to allocate memory!");
    tessim::report_error(console_memory_failure_text(reason));
    return;
  }

  register_mod_exports();

  std::thread start_thread(game_start_thread, std::make_unique<StartRecord>(StartRecord{rdram, window}));
  handle_game_arguments(config.argument_count, config.arguments);

  // A failure of the host's per-iteration callback (a thread it could not create, memory it could
  // not get) ends the program in order: the threads stop as at a quit, then the failure goes on
  // to the host.
  std::exception_ptr failure;
  while (!exit_flag_set()) {
    tessim::sleep_milliseconds(1);
    if (config.gfx.update_gfx == nullptr) continue;
    try {
      config.gfx.update_gfx(gfx);
    } catch (...) {
      failure = std::current_exception();
      request_quit();
    }
  }

  tessim::permit_renderer_shutdown();
  start_thread.join();
  tessim::stop_event_threads();
  tessim::join_cleaner_thread();
  join_save_writer();
  if (failure) std::rethrow_exception(failure);
  // Console memory stays mapped: the detached Timer Thread and parked game threads may still
  // read it; the process end reclaims it.
}

}  // namespace quorl
