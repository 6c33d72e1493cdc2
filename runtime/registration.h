#pragma once
// The games the host registers, the player's cartridge image checked against them and stored in
// the application folder, the set of games whose stored image is valid, the selected game and
// game mode, and the runtime's own command line ("--game", "--game-mode").
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "runtime/mod_services.h"
#include "runtime/quorl.h"

// The game the host carries.
struct GameEntry {
  uint64_t rom_hash = 0;       // XXH3-64 (seed 0) of the accepted image, big-endian, padded to 4
  std::string internal_name;   // the name the cartridge header carries at offset 0x20
  std::string display_name;    // the title for people; must not be empty
  std::string game_id;         // key in the game list and name of the stored image
  std::string mod_game_id;     // the id mods name the game by; empty: no mods for it
  int32_t save_type = 0;       // kind of cartridge save memory
  uint64_t reserved_a[2] = {0, 0};
  uint8_t name_match_flag = 0;  // set by the host; nothing here depends on it
  uint64_t reserved_b[2] = {0, 0};
  uint64_t entry_address = 0;  // console address of the entry function, sign-extended
  quorl_func* entry_function = nullptr;
  quorl_func* thread_start_callback = nullptr;  // at the start of every console thread; may be null
  // Once at the game start, after the mods loaded (the host's patches of the cartridge image go
  // on the image a mod's cartridge patch made); may be null.
  quorl_func* on_init_callback = nullptr;
};

namespace quorl {

// Results of `select_rom`; every one but kRomStored is a rejection.
enum SelectRomResult : int {
  kRomStored = 0,        // matched and written as the stored image
  kRomUnreadable = 1,    // the file could not be read or is empty
  kRomNotAnImage = 2,    // shorter than 4 bytes or an unknown first word
  kRomOtherGame = 3,     // the header name does not begin with the game's internal name
  kRomOtherRelease = 5,  // the header name matches, the hash does not
  kRomUnknownGame = 6,   // no game with that id is registered
  kRomNotStored = 7,     // matched, but the stored image could not be written
};

// Adds the game (an id already present keeps its first entry) and gives its mod game id to the
// mod manager. An empty display name ends the process with status 1. Returns true.
bool register_game(const GameEntry& entry);
// Pointer to the registered game with that id, null when none. The list does not change after
// start-up, so the pointer stays good.
const GameEntry* find_game(const std::string& game_id);
// The game list, ordered by game id.
std::vector<GameEntry> registered_games();

void set_app_folder_path(std::filesystem::path path);
std::filesystem::path get_app_folder_path();

// A cartridge image read into memory: in cartridge (big-endian) order when the first word named a
// known byte order, padded to a whole word, with its hash (as `GameEntry::rom_hash`), which is
// computed once here.
struct CartridgeImage {
  std::vector<uint8_t> bytes;
  uint64_t hash = 0;
  bool known_order = false;
};
// The image of a file's whole contents.
CartridgeImage make_cartridge_image(std::vector<uint8_t> bytes);

// Checks the image at `path` against the game and stores it in big-endian order (SelectRomResult).
int select_rom(const std::filesystem::path& path, const std::string& game_id);
// `select_rom` for an image already read. A stored image is also kept in memory, so that this
// process's `check_stored_rom` and `load_stored_rom` take it without reading the file back while
// the stored file is the one written. A stored file that already holds these bytes is kept as it
// is rather than written again.
int select_rom_image(CartridgeImage image, const std::string& game_id);
// Why the last `select_rom_image` gave kRomNotStored: "<stored path> (<system's reason>)"; empty
// after a store that succeeded.
std::string rom_store_failure();
// True when the stored image of the game hashes to its `rom_hash`; one that does not is deleted
// (a failing deletion raises the file-system error).
bool check_stored_rom(const GameEntry& entry);
// `check_stored_rom` for the game of that id; on success the bytes become the cartridge image.
bool load_stored_rom(const std::string& game_id);
// The stored image's file name in the application folder: game id + ".z64".
std::string stored_rom_path(const GameEntry& entry);
// Runs `check_stored_rom` for every registered game and keeps the ids that pass as the
// valid-image set.
void check_stored_roms();
bool has_valid_rom(const std::string& game_id);

// The whole file; empty when it cannot be read, when it is no regular file (a FIFO is not waited
// on) or when it is larger than any cartridge image (64 MiB); the last two with a line.
std::vector<uint8_t> read_file_bytes(const std::filesystem::path& path);

// The selected game's id; raises std::bad_optional_access when none is selected.
std::string get_current_game_id();
// The selected game mode (empty when none).
std::string get_current_game_mode();
// Selects the game and mode: under the selection mutex stores both, sets the start state to 1
// and wakes its waiters, and hands the mode to the mod manager as the latest game mode.
void select_game(const std::string& game_id, const std::string& game_mode);
// Forgets the selected game.
void clear_selected_game();

// The selection and the start state as the quit request and the Game Start Thread change them,
// each under the selection mutex, so that a quit at any moment of a start either comes before the
// start takes its game (which then does not start) or leaves the selection to the start, which
// reads it to its end (the exit flag then ends the game it boots).
struct GameSelection {
  std::string game_id;
  std::string game_mode;
};
// The quit request's part, after the exit flag is set: a start not yet requested is abandoned
// (start state 0 becomes 2) and the selection forgotten; a requested start keeps its selection.
void quit_game_selection();
// The game a requested start boots; none once the program quits (the exit flag is set) or when
// no game is selected.
std::optional<GameSelection> take_game_to_start();
// A start that could not go on waits for the next request (start state 0); false when the
// program quits instead, and the Game Start Thread is to end.
bool wait_for_next_start_request();

// The runtime's own command line: "--game <mod game id>" and "--game-mode <mod id>". Messages
// go to the standard error stream.
void handle_game_arguments(int count, const char* const* texts);
// One line per registered game: "<mod game id>" (<display name>), then " (No ROM)" without a
// valid stored image.
void print_game_list();
// One line per mod that provides a game mode: "<id>" (<display name>), then " (Disabled)" when
// it is neither enabled nor needed by an enabled mod.
void print_mod_list(const std::vector<runtime::ModSummary>& mods);

// Forgets every game, the valid-image set, the selection and the application folder.
void reset_game_registration();

}  // namespace quorl
