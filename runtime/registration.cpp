/*
 * Keeps the registered games, checks and stores their cartridge images, and holds the selection
 * that starts a game. A chosen file is read, put into cartridge order and hashed by
 * make_cartridge_image, then stored by select_rom_image if the hash is the game's; load_stored_rom
 * later passes the image to the runtime. Which games have a valid image is a snapshot that
 * check_stored_roms rebuilds. Shared state sits in one registry with a mutex per group of fields.
 * Games and the application folder must be set before images are stored or loaded.
 */
#include "runtime/registration.h"

#include <xxhash.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <utility>

#include "platform/safe_write.h"
#include "runtime/callbacks.h"
#include "runtime/mod_access.h"
#include "runtime/rom_image.h"
#include "runtime/run_state.h"
#include "runtime/safe_file.h"

namespace quorl {
namespace {

// The game's internal name is compared at this offset, once the bytes are in cartridge order.
constexpr size_t kHeaderNameOffset = 0x20;

// The image the last `select_rom_image` stored, with the size and time of the file it wrote.
struct HeldImage {
  std::string game_id;
  std::vector<uint8_t> bytes;
  // Together with the write time below, this lets a later check notice a changed file without
  // reading and hashing it again.
  uintmax_t file_size = 0;
  std::filesystem::file_time_type written{};
};

// Each mutex guards the fields that follow it, up to the next one. The held-image mutex may be
// held while the folder mutex is taken, through stored_path, so the opposite nesting must not be
// introduced.
struct Registry {
  std::mutex game_list_mutex;
  // Map nodes do not move when games are added, which keeps the pointers given by find_game valid.
  std::map<std::string, GameEntry> games;
  std::set<std::string> valid_roms;  // under game_list_mutex
  std::mutex app_folder_mutex;
  std::filesystem::path app_folder;
  std::mutex selection_mutex;  // taken before the mod lock
  std::optional<std::string> selected_game;
  std::string selected_mode;
  std::mutex held_mutex;
  std::optional<HeldImage> held;
  std::string store_failure;  // under held_mutex
};

// Kept until the process ends: console threads read the game list to the very end.
Registry& registry() {
  static auto* r = new Registry;
  return *r;
}

// Gives a copy so that callers can do slow file work without holding the list's mutex.
std::optional<GameEntry> copy_game(const std::string& game_id) {
  Registry& r = registry();
  std::lock_guard lock(r.game_list_mutex);
  auto it = r.games.find(game_id);
  if (it == r.games.end()) return std::nullopt;
  return it->second;
}

std::filesystem::path stored_path(const GameEntry& entry) { return get_app_folder_path() / stored_rom_path(entry); }

// Bytes in cartridge order: the first word tells the order the file is in.
bool normalise_byte_order(std::vector<uint8_t>& bytes) {
  // Needs at least four bytes, and the loops below need a length that is a multiple of 4;
  // make_cartridge_image pads for both.
  const uint8_t b0 = bytes[0], b1 = bytes[1], b2 = bytes[2], b3 = bytes[3];
  if (b0 == 0x80 && b1 == 0x37 && b2 == 0x12 && b3 == 0x40) return true;
  if (b0 == 0x40 && b1 == 0x12 && b2 == 0x37 && b3 == 0x80) {
    // Reverses each group of four: 40 12 37 80 becomes 80 37 12 40.
    for (size_t i = 0; i < bytes.size(); i += 4) {
      std::swap(bytes[i], bytes[i + 3]);
      std::swap(bytes[i + 1], bytes[i + 2]);
    }
    return true;
  }
  if (b0 == 0x37 && b1 == 0x80 && b2 == 0x40 && b3 == 0x12) {
    // Swaps each pair: 37 80 40 12 becomes 80 37 12 40.
    for (size_t i = 0; i < bytes.size(); i += 2) std::swap(bytes[i], bytes[i + 1]);
    return true;
  }
  // The bytes stay as they were, and select_rom_image answers kRomNotAnImage.
  return false;
}

// Hashes the whole buffer, zero padding included, so a game's rom_hash must be the XXH3 64-bit
// value of its image in cartridge order.
uint64_t image_hash(const std::vector<uint8_t>& bytes) {
  note_rom_access(RomAccess::hashed);
  return XXH3_64bits(bytes.data(), bytes.size());
}

// True when the held image is the game's and its stored file is still the one written.
bool held_image_current(const HeldImage& held, const GameEntry& entry) {
  if (held.game_id != entry.game_id) return false;
  std::error_code ec;
  const std::filesystem::path path = stored_path(entry);
  const uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec || size != held.file_size) return false;
  const std::filesystem::file_time_type written = std::filesystem::last_write_time(path, ec);
  return !ec && written == held.written;
}

// The stored image when it hashes to the game's; otherwise the file is deleted.
std::optional<std::vector<uint8_t>> read_stored_image(const GameEntry& entry) {
  const std::filesystem::path path = stored_path(entry);
  std::vector<uint8_t> bytes = read_file_bytes(path);
  // The file is hashed as it is, with no reordering, because it was stored in cartridge order.
  if (!bytes.empty() && image_hash(bytes) == entry.rom_hash) return bytes;
  // A file that does not hash to the game's is deleted (a missing file is no error; a failing
  // deletion raises); something that is not a file at all is left as it is.
  std::error_code ec;
  // symlink_status does not follow links, so a symbolic link is not a regular file here and stays.
  if (std::filesystem::is_regular_file(std::filesystem::symlink_status(path, ec))) std::filesystem::remove(path);
  return std::nullopt;
}

// The caller holds game_list_mutex. print_game_list needs this form, since has_valid_rom would
// lock the same non-recursive mutex a second time.
bool valid_rom_unlocked(const Registry& r, const std::string& game_id) { return r.valid_roms.contains(game_id); }

// True when the file at `path` is a regular file that holds exactly `bytes`.
bool stored_file_holds(const std::filesystem::path& path, const std::vector<uint8_t>& bytes) {
  std::string held;
  // The expected size doubles as the read limit, so a larger file is refused before any
  // comparison.
  return platform::read_regular_file(path, held, bytes.size()) == platform::FileRead::read &&
         held.size() == bytes.size() && std::memcmp(held.data(), bytes.data(), bytes.size()) == 0;
}

}  // namespace

bool register_game(const GameEntry& entry) {
  if (entry.display_name.empty()) {
    tessim::report_error("Game display name was not set.");
    TESSIM_EXIT_WITH_STATUS("register_game", 1);
  }
  {
    Registry& r = registry();
    std::lock_guard lock(r.game_list_mutex);
    // The first registration of an id wins; a later one leaves the existing entry unchanged.
    r.games.try_emplace(entry.game_id, entry);
  }
  if (!entry.mod_game_id.empty()) {
    // Taken only after the list's mutex was released by the block above, so the two are never
    // nested here.
    std::lock_guard lock(mod_lock);
    runtime::mod_services().register_game_mod_id(entry.mod_game_id);
  }
  return true;
}

// The pointer outlives the lock because entries are neither replaced nor erased until
// reset_game_registration clears the map.
const GameEntry* find_game(const std::string& game_id) {
  Registry& r = registry();
  std::lock_guard lock(r.game_list_mutex);
  auto it = r.games.find(game_id);
  return it == r.games.end() ? nullptr : &it->second;
}

std::vector<GameEntry> registered_games() {
  Registry& r = registry();
  std::lock_guard lock(r.game_list_mutex);
  std::vector<GameEntry> list;
  for (const auto& [id, entry] : r.games) list.push_back(entry);
  return list;
}

// Set this before storing or loading an image: with an empty folder, stored_path gives a bare file
// name relative to the working directory.
void set_app_folder_path(std::filesystem::path path) {
  Registry& r = registry();
  std::lock_guard lock(r.app_folder_mutex);
  r.app_folder = std::move(path);
}

std::filesystem::path get_app_folder_path() {
  Registry& r = registry();
  std::lock_guard lock(r.app_folder_mutex);
  return r.app_folder;
}

// No cartridge is larger (the console addresses 64 MiB of it); a larger file is not read.
constexpr uint64_t kLargestImage = uint64_t{64} << 20;

// Every failure comes back as an empty vector, just as an empty file does, so callers test only
// for emptiness. A missing file or a failed read prints nothing.
std::vector<uint8_t> read_file_bytes(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  platform::FileReadDetail detail;
  switch (platform::read_regular_file(path, bytes, kLargestImage, &detail)) {
    case platform::FileRead::read: break;
    case platform::FileRead::not_regular:
      std::fprintf(stderr, "%s; it is not read as a cartridge image\n",
                   platform::file_read_text(platform::FileRead::not_regular, path, detail).c_str());
      return {};
    case platform::FileRead::too_large:
      std::fprintf(stderr, "%s is larger than 64 MiB, which no cartridge image is; it is not read\n",
                   path.string().c_str());
      return {};
    case platform::FileRead::missing:
    case platform::FileRead::failed: return {};
  }
  note_rom_access(RomAccess::opened, path);
  note_rom_access(RomAccess::read, path);
  return bytes;
}

CartridgeImage make_cartridge_image(std::vector<uint8_t> bytes) {
  CartridgeImage image;
  if (!bytes.empty()) {
    // Rounds the length up to a multiple of 4, so 5 bytes become 8, with zeros added at the end.
    bytes.resize((bytes.size() + 3) & ~size_t{3}, 0);
    image.known_order = normalise_byte_order(bytes);
  }
  // Hashing after the reordering gives one cartridge the same hash in all three file orders.
  image.hash = image_hash(bytes);
  image.bytes = std::move(bytes);
  return image;
}

int select_rom(const std::filesystem::path& path, const std::string& game_id) {
  // An unknown game is refused before the file is read.
  if (!copy_game(game_id)) return kRomUnknownGame;
  std::vector<uint8_t> bytes = read_file_bytes(path);
  if (bytes.empty()) return kRomUnreadable;
  return select_rom_image(make_cartridge_image(std::move(bytes)), game_id);
}

int select_rom_image(CartridgeImage image, const std::string& game_id) {
  const std::optional<GameEntry> game = copy_game(game_id);
  if (!game) return kRomUnknownGame;
  const std::vector<uint8_t>& bytes = image.bytes;
  if (bytes.empty()) return kRomUnreadable;
  if (bytes.size() < 4 || !image.known_order) return kRomNotAnImage;
  if (image.hash == game->rom_hash) {
    Registry& r = registry();
    std::lock_guard lock(r.held_mutex);
    // Dropped before anything is written, so a failed store cannot leave an older image behind in
    // memory. The mutex stays locked through the file work, and other users of the held image wait
    // for it.
    r.held.reset();
    r.store_failure.clear();
    // Through a temporary file: a write cut short leaves the previous image (or none), never a
    // part of one. A stored file with these very bytes is kept: reading 8 MiB is cheaper than
    // writing and syncing them, and a folder that cannot be written still starts the game.
    const std::filesystem::path path = stored_path(*game);
    if (!stored_file_holds(path, bytes) && !replace_file(path, bytes)) {
      r.store_failure = path.string() + " (" + std::strerror(errno) + ")";
      return kRomNotStored;
    }
    // Two codes are needed because a successful call clears the one it is given, so a shared code
    // could lose the first error.
    std::error_code size_error, time_error;
    // The bytes move out of the image here, and the reference above names that same vector, so it
    // must not be used after this.
    HeldImage held{game->game_id, std::move(image.bytes), std::filesystem::file_size(path, size_error),
                   std::filesystem::last_write_time(path, time_error)};
    // Without a size or time the file cannot be recognised later. The image is then not held and
    // the start reads the file, but the store itself still succeeded.
    if (!size_error && !time_error) r.held = std::move(held);
    return kRomStored;
  }
  const std::string& name = game->internal_name;
  // Tells another release of the same game from a different game. The length is tested first so
  // that the comparison stays inside the image, and the cast matters because plain char may be
  // signed and would not equal a byte above 0x7F.
  const bool name_matches =
      bytes.size() >= kHeaderNameOffset + name.size() &&
      std::equal(name.begin(), name.end(), bytes.begin() + kHeaderNameOffset,
                 [](char a, uint8_t b) { return static_cast<uint8_t>(a) == b; });
  return name_matches ? kRomOtherRelease : kRomOtherGame;
}

// Holds the path and reason of a failed store until an image with the right hash is selected again
// or the registration is reset.
std::string rom_store_failure() {
  Registry& r = registry();
  std::lock_guard lock(r.held_mutex);
  return r.store_failure;
}

std::string stored_rom_path(const GameEntry& entry) { return entry.game_id + ".z64"; }

bool check_stored_rom(const GameEntry& entry) {
  {
    Registry& r = registry();
    std::lock_guard lock(r.held_mutex);
    // Spares reading and hashing the whole file when its size and time still match; otherwise the
    // lock is released and the file is checked in full.
    if (r.held && held_image_current(*r.held, entry)) return true;
  }
  return read_stored_image(entry).has_value();
}

bool load_stored_rom(const std::string& game_id) {
  const std::optional<GameEntry> game = copy_game(game_id);
  if (!game) return false;
  {
    // The image this process stored is handed on once; a later start reads the file.
    Registry& r = registry();
    std::lock_guard lock(r.held_mutex);
    std::optional<HeldImage> held = std::move(r.held);
    // A moved-from optional still counts as filled, so it is emptied explicitly. This also drops
    // an image held for a different game or one whose file has changed.
    r.held.reset();
    if (held && held_image_current(*held, *game)) {
      set_rom_image(std::move(held->bytes));
      return true;
    }
  }
  // Reached without the lock, since reading and hashing an image takes time.
  std::optional<std::vector<uint8_t>> bytes = read_stored_image(*game);
  if (!bytes) return false;
  set_rom_image(std::move(*bytes));
  return true;
}

void check_stored_roms() {
  // Built aside without the lock and moved in at the end, so readers see either the old set or the
  // complete new one.
  std::set<std::string> valid;
  for (const GameEntry& entry : registered_games()) {
    if (check_stored_rom(entry)) valid.insert(entry.game_id);
  }
  Registry& r = registry();
  std::lock_guard lock(r.game_list_mutex);
  r.valid_roms = std::move(valid);
}

// Answers from the last check_stored_roms; storing an image does not change the answer until that
// runs again.
bool has_valid_rom(const std::string& game_id) {
  Registry& r = registry();
  std::lock_guard lock(r.game_list_mutex);
  return valid_rom_unlocked(r, game_id);
}

std::string get_current_game_id() {
  Registry& r = registry();
  std::lock_guard lock(r.selection_mutex);
  // With no game selected this throws std::bad_optional_access, so call it only while a selection
  // stands.
  return r.selected_game.value();
}

std::string get_current_game_mode() {
  Registry& r = registry();
  std::lock_guard lock(r.selection_mutex);
  return r.selected_mode;
}

void select_game(const std::string& game_id, const std::string& game_mode) {
  // The two locks are never held together here: the game's start holds the mods' lock while it
  // reads the selection, so taking them in the other order could stop both threads for good.
  {
    std::lock_guard mods(mod_lock);
    runtime::mod_services().set_latest_game_mode(game_mode);
  }
  Registry& r = registry();
  std::lock_guard selection(r.selection_mutex);
  // Mode and game are written before the start is requested, and under the mutex
  // take_game_to_start uses, so whoever acts on the request finds both.
  r.selected_mode = game_mode;
  r.selected_game = game_id;
  set_start_state(kStartRequested);
}

void clear_selected_game() {
  Registry& r = registry();
  std::lock_guard lock(r.selection_mutex);
  r.selected_game.reset();
}

void quit_game_selection() {
  Registry& r = registry();
  std::lock_guard lock(r.selection_mutex);
  // The selection is dropped only when the state change reports success; otherwise it is kept for
  // a start already under way.
  if (change_start_state(kStartWaiting, kStartQuit)) r.selected_game.reset();
}

// Gives a copy and leaves the selection in place; clear_selected_game is what removes it.
std::optional<GameSelection> take_game_to_start() {
  Registry& r = registry();
  std::lock_guard lock(r.selection_mutex);
  if (exit_flag_set() || !r.selected_game) return std::nullopt;
  return GameSelection{*r.selected_game, r.selected_mode};
}

// False means the process is ending, and the start state is then left untouched.
bool wait_for_next_start_request() {
  Registry& r = registry();
  std::lock_guard lock(r.selection_mutex);
  if (exit_flag_set()) return false;
  set_start_state(kStartWaiting);
  return true;
}

void print_game_list() {
  Registry& r = registry();
  std::lock_guard lock(r.game_list_mutex);
  for (const auto& [id, entry] : r.games) {
    // Prints the mod game id because that is the text --game is compared with.
    std::fprintf(stderr, "\"%s\" (%s)%s\n", entry.mod_game_id.c_str(), entry.display_name.c_str(),
                 valid_rom_unlocked(r, id) ? "" : " (No ROM)");
  }
}

// Called after the scope that holds mod_lock has ended, working on a copied list. Mods without a
// game mode of their own are left out.
void print_mod_list(const std::vector<runtime::ModSummary>& mods) {
  for (const runtime::ModSummary& mod : mods) {
    if (!mod.custom_gamemode) continue;
    const bool usable = is_mod_enabled_locked(mod.mod_id) || is_mod_auto_enabled_locked(mod.mod_id);
    std::fprintf(stderr, "\"%s\" (%s)%s\n", mod.mod_id.c_str(), mod.display_name.c_str(),
                 usable ? "" : " (Disabled)");
  }
}

void handle_game_arguments(int count, const char* const* texts) {
  std::optional<std::string> game;
  std::optional<std::string> mode;
  bool mode_missing = false;
  if (texts == nullptr) return;
  // The program's own name at index 0 is skipped. An option takes the next text whatever it is, so
  // "--game --game-mode" names a game "--game-mode". A repeated option overrides the earlier one,
  // and other texts are ignored.
  for (int i = 1; i < count; ++i) {
    const std::string_view text = texts[i];
    if (text == "--game") {
      if (i + 1 < count) {
        game = texts[++i];
      } else {
        std::fprintf(stderr, "No argument was specified for the game. Possible options are:\n");
        print_game_list();
      }
    } else if (text == "--game-mode") {
      if (i + 1 < count) {
        mode = texts[++i];
      } else {
        // Only possible when the option is the last text; the report waits until the game is
        // known, because the possible modes depend on it.
        mode_missing = true;
      }
    }
  }

  if (!game) {
    if (mode_missing) {
      std::fprintf(stderr,
                   "No argument was specified for the game mode. The game must be specified first to "
                   "show the options.\n");
    }
    return;
  }

  const GameEntry* entry = nullptr;
  for (const GameEntry& candidate : registered_games()) {
    if (candidate.mod_game_id == *game) {
      // The loop runs over a temporary copy that dies with it, so the lasting entry is looked up
      // in the registry.
      entry = find_game(candidate.game_id);
      break;
    }
  }
  if (entry == nullptr) {
    std::fprintf(stderr, "Game \"%s\" is not available. Possible options are:\n", game->c_str());
    print_game_list();
    return;
  }
  // Relies on check_stored_roms having run before the arguments are handled.
  if (!has_valid_rom(entry->game_id)) {
    std::fprintf(stderr, "Game \"%s\" does not have a valid ROM. Please select a ROM on the launcher first.\n",
                 game->c_str());
    return;
  }

  std::string selected_mode;
  // Without the option the mode stays empty and the mods are not consulted.
  if (mode || mode_missing) {
    std::vector<runtime::ModSummary> mods;
    bool usable = false;
    bool disabled = false;
    {
      // The lookup and the enabled tests run under one lock so that they agree; the list is copied
      // out and printed after it is released.
      std::lock_guard lock(mod_lock);
      runtime::ModServices& manager = runtime::mod_services();
      mods = manager.get_mod_details(entry->mod_game_id);
      if (mode) {
        for (const runtime::ModSummary& mod : mods) {
          if (!mod.custom_gamemode || mod.mod_id != *mode) continue;
          if (manager.is_mod_enabled(mod.mod_id) || manager.is_mod_auto_enabled(mod.mod_id)) {
            usable = true;
          } else {
            disabled = true;
          }
          break;
        }
      }
    }
    if (!mode) {
      std::fprintf(stderr, "No argument was specified for the game mode. Possible options are:\n");
      print_mod_list(mods);
      return;
    }
    // A disabled mode prints both messages, an unknown one only the second; neither starts the
    // game.
    if (!usable) {
      if (disabled) {
        std::fprintf(stderr, "Game mode \"%s\" is disabled. Please enable it on the mods menu first.\n",
                     mode->c_str());
      }
      std::fprintf(stderr, "Game mode \"%s\" is not available. Possible options are:\n", mode->c_str());
      print_mod_list(mods);
      return;
    }
    selected_mode = *mode;
  }
  select_game(entry->game_id, selected_mode);
}

// Takes the mutexes one after another, never nested. Pointers from find_game are invalid
// afterwards.
void reset_game_registration() {
  Registry& r = registry();
  {
    std::lock_guard lock(r.game_list_mutex);
    r.games.clear();
    r.valid_roms.clear();
  }
  {
    std::lock_guard lock(r.selection_mutex);
    r.selected_game.reset();
    r.selected_mode.clear();
  }
  {
    std::lock_guard lock(r.held_mutex);
    r.held.reset();
    r.store_failure.clear();
  }
  set_app_folder_path({});
}

}  // namespace quorl
