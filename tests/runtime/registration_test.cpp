// Game registration, the check and storage of the player's cartridge image, the game list and
// the runtime's command line.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <xxhash.h>

#include <filesystem>
#include <fstream>
#include <span>
#include <string>
#include <vector>

#include "mods/manager.h"
#include "mods/runtime_adapter.h"
#include "runtime/mod_access.h"
#include "runtime/registration.h"
#include "runtime/rom_image.h"
#include "runtime/run_state.h"
#include "runtime/safe_file.h"
#include "tests/support/cartridge.h"
#include "tests/support/temp_dir.h"

namespace {
namespace registration_test {

namespace fs = std::filesystem;
using testsupport::CartridgeBuilder;
using testsupport::TempDir;

// Serves as the lookup key in select_rom and as the stem of the stored file's name, so stored()
// below builds the expected path from it.
constexpr char kGameId[] = "velkor.n64.us.1.0";

// A small image does for the checks; only the hash has to match.
std::vector<uint8_t> accepted_image() {
  // The name carries a trailing space while the entry registers "VELKOR2" without one.
  // RejectionCodes relies on the two still counting as equal: otherwise its altered release would
  // come back as another game.
  CartridgeBuilder cart;
  cart.put_u32(0, 0x80371240u).put(0x20, {'V', 'E', 'L', 'K', 'O', 'R', '2', ' '}).pattern(0x1000, 0x3F000);
  // Fixes the size at 0x40000 bytes, a multiple of four, so the plain cases need no padding before
  // hashing. The padding test starts from this size and adds to it.
  cart.bytes().resize(0x40000);
  return cart.bytes();
}

// Hashes the whole image in big-endian order. One registered hash therefore covers a dump in
// another byte order only once the runtime has turned it round.
uint64_t hash_of(const std::vector<uint8_t>& bytes) { return XXH3_64bits(bytes.data(), bytes.size()); }

// Tests pass hash_of(image) for an entry that the image must satisfy, or a small number such as 1
// or 42 for one it must not. They then change single fields to get a second game or a duplicate.
GameEntry velkor_entry(uint64_t hash) {
  GameEntry entry;
  entry.rom_hash = hash;
  entry.internal_name = "VELKOR2";
  entry.display_name = "Velkor";
  entry.game_id = kGameId;
  entry.mod_game_id = "velkor";
  entry.save_type = 5;
  entry.name_match_flag = 1;
  // This is the 32-bit address 0x80071000 sign-extended to 64 bits, which is why the upper half is
  // all ones.
  entry.entry_address = 0xFFFFFFFF80071000ull;
  return entry;
}

void write_bytes(const fs::path& path, const std::vector<uint8_t>& bytes) {
  testsupport::write_file(path, std::vector<unsigned char>(bytes.begin(), bytes.end()));
}

// Records what the runtime hands the mod system and whether the mod lock was held.
struct RecordingMods : runtime::ModServices {
  std::vector<std::string> mod_game_ids;
  // Starts true and is combined with "and", so a single call without the lock leaves it false for
  // good. With no calls at all it stays true, so a test must check mod_game_ids as well.
  bool lock_held = true;
  void register_game_mod_id(const std::string& id) override {
    mod_game_ids.push_back(id);
    lock_held = lock_held && quorl::mod_lock.held_by_this_thread();
  }
};

// Gives each test a fresh folder with one registered game whose hash matches `image`, and no
// stored file yet. Registration, the app folder and the mod services are process-wide, so they are
// set before each test, and the registration and services are cleared after it.
class Registration : public ::testing::Test {
 protected:
  void SetUp() override {
    quorl::reset_game_registration();
    quorl::set_app_folder_path(dir.path());
    // Must come before register_game, which passes the mod game id on at once. Set later, the
    // recorder would miss "velkor".
    runtime::set_mod_services(&mods);
    quorl::register_game(velkor_entry(hash_of(image)));
  }
  void TearDown() override {
    // The runtime holds a plain pointer to `mods`, which dies with the fixture, so it is withdrawn
    // here while the object still exists.
    runtime::set_mod_services(nullptr);
    quorl::reset_game_registration();
  }
  fs::path stored() const { return dir / (std::string(kGameId) + ".z64"); }
  // Returns what print_game_list writes to stderr. Google Test allows one stderr capture at a
  // time, so this cannot be called while a test has its own capture open.
  std::string game_list() {
    ::testing::internal::CaptureStderr();
    quorl::print_game_list();
    return ::testing::internal::GetCapturedStderr();
  }

  TempDir dir;
  RecordingMods mods;
  const std::vector<uint8_t> image = accepted_image();
};

TEST_F(Registration, AcceptsEveryByteOrderAndStoresBigEndian) {
  // Wraps the fixture's image in a builder just to use its byte-order conversions, so all three
  // files hold the same cartridge.
  const CartridgeBuilder cart = [&] {
    CartridgeBuilder c;
    c.bytes() = image;
    return c;
  }();
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
  };
  const std::vector<Case> cases = {
      {"big-endian", image}, {"word-reversed", cart.word_reversed()}, {"byte-swapped", cart.byteswapped()}};
  // Checks the inputs themselves: the first word 80 37 12 40 becomes 40 12 37 80 when
  // word-reversed and 37 80 40 12 when byte-swapped. Without this, a builder that converted
  // nothing would let all cases pass.
  ASSERT_EQ(cases[1].file[0], 0x40);
  ASSERT_EQ(cases[2].file[0], 0x37);
  for (const Case& c : cases) {
    // Removes the previous case's result, which would have the same bytes and could pass for this
    // one's.
    fs::remove(stored());
    write_bytes(dir / "player.rom", c.file);
    EXPECT_EQ(quorl::select_rom(dir / "player.rom", kGameId), quorl::kRomStored) << c.name;
    EXPECT_TRUE(testsupport::read_file(stored()) == image) << c.name;
  }
}

TEST_F(Registration, ImageSizeNotAMultipleOfFourIsHashedWithPadding) {
  std::vector<uint8_t> padded = image;
  padded.resize(padded.size() + 4, 0);
  // The fixture has already registered this id and the first registration wins, so the entry with
  // the padded hash is accepted only after a reset.
  quorl::reset_game_registration();
  quorl::set_app_folder_path(dir.path());
  quorl::register_game(velkor_entry(hash_of(padded)));
  std::vector<uint8_t> odd = padded;
  // From 0x40004 bytes this leaves 0x40001, one past a multiple of four. The three missing bytes
  // are zeros, so padding back up restores exactly the bytes that were hashed, and the stored file
  // has the padded size.
  odd.resize(odd.size() - 3);
  write_bytes(dir / "odd.z64", odd);
  EXPECT_EQ(quorl::select_rom(dir / "odd.z64", kGameId), quorl::kRomStored);
  EXPECT_EQ(testsupport::read_file(stored()).size(), padded.size());
}

TEST_F(Registration, RejectionCodes) {
  std::vector<uint8_t> other_release = image;
  // Flips one bit far from the name at 0x20: the hash fails but the name still matches, which is
  // what separates another release from another game.
  other_release[0x5000] ^= 1;
  std::vector<uint8_t> other_game = image;
  // Turns the name into "VEXKOR2 ", so both hash and name differ.
  other_game[0x22] = 'X';
  std::vector<uint8_t> unknown_order = image;
  unknown_order[0] = 0x12;
  struct Case {
    const char* name;
    std::vector<uint8_t> file;
    const char* game_id;
    int code;
  };
  // An empty file gets the same code as a missing one, while three bytes, too few for the first
  // word, are read but are no image. The last row is a good image, so only the id can be the cause
  // of its refusal.
  const std::vector<Case> cases = {
      {"empty file", {}, kGameId, quorl::kRomUnreadable},
      {"three bytes", {0x80, 0x37, 0x12}, kGameId, quorl::kRomNotAnImage},
      {"unknown first word", unknown_order, kGameId, quorl::kRomNotAnImage},
      {"another game", other_game, kGameId, quorl::kRomOtherGame},
      {"another release", other_release, kGameId, quorl::kRomOtherRelease},
      {"unregistered game", image, "velkor.n64.eu.1.0", quorl::kRomUnknownGame},
  };
  for (const Case& c : cases) {
    write_bytes(dir / "player.rom", c.file);
    EXPECT_EQ(quorl::select_rom(dir / "player.rom", c.game_id), c.code) << c.name;
    EXPECT_FALSE(fs::exists(stored())) << c.name;
  }
  EXPECT_EQ(quorl::select_rom(dir / "missing.rom", kGameId), quorl::kRomUnreadable);

  // Without an internal name any image of the wrong hash counts as another release.
  GameEntry nameless = velkor_entry(1);
  // A separate id keeps this entry from being dropped as a duplicate of the fixture's game.
  nameless.game_id = "nameless";
  nameless.internal_name.clear();
  quorl::register_game(nameless);
  write_bytes(dir / "player.rom", other_game);
  EXPECT_EQ(quorl::select_rom(dir / "player.rom", "nameless"), quorl::kRomOtherRelease);

  // The right image that cannot be stored is not reported as stored.
  fs::create_directory(stored());
  write_bytes(dir / "player.rom", image);
  EXPECT_EQ(quorl::select_rom(dir / "player.rom", kGameId), quorl::kRomNotStored);
}

TEST_F(Registration, StoredImageCheckAndGameList) {
  GameEntry other = velkor_entry(42);
  other.game_id = "other.game";
  other.mod_game_id = "other";
  other.display_name = "Other Game";
  quorl::register_game(other);

  quorl::check_stored_roms();
  EXPECT_FALSE(quorl::has_valid_rom(kGameId));
  // The list runs in id order, not in order of registration: "velkor" was registered first but is
  // printed second. Each line shows the mod game id, not the game id.
  EXPECT_EQ(game_list(), "\"other\" (Other Game) (No ROM)\n\"velkor\" (Velkor) (No ROM)\n");

  write_bytes(dir / "player.rom", image);
  ASSERT_EQ(quorl::select_rom(dir / "player.rom", kGameId), quorl::kRomStored);
  quorl::check_stored_roms();
  EXPECT_TRUE(quorl::has_valid_rom(kGameId));
  EXPECT_FALSE(quorl::has_valid_rom("other.game"));
  EXPECT_EQ(game_list(), "\"other\" (Other Game) (No ROM)\n\"velkor\" (Velkor)\n");

  // Every start loads the stored image as the cartridge image.
  quorl::set_rom_image({});
  EXPECT_FALSE(quorl::load_stored_rom("unknown.game"));
  ASSERT_TRUE(quorl::load_stored_rom(kGameId));
  const std::span<const uint8_t> loaded = quorl::get_rom_image();
  EXPECT_TRUE(std::equal(loaded.begin(), loaded.end(), image.begin(), image.end()));

  // A stored image truncated on disk is deleted at the next check.
  fs::resize_file(stored(), image.size() / 2);
  quorl::check_stored_roms();
  EXPECT_FALSE(fs::exists(stored()));
  EXPECT_FALSE(quorl::has_valid_rom(kGameId));
  EXPECT_EQ(game_list(), "\"other\" (Other Game) (No ROM)\n\"velkor\" (Velkor) (No ROM)\n");
  EXPECT_FALSE(quorl::load_stored_rom(kGameId));
  EXPECT_EQ(quorl::get_rom_image().size(), image.size());  // the image held stays

  // One larger than any cartridge (a sparse file here) is not read but named, then deleted.
  write_bytes(stored(), {});
  // One byte over the limit: 64 << 20 is 67108864, so the file is 67108865 bytes long. Growing an
  // empty file this way takes almost no disk space.
  fs::resize_file(stored(), (uint64_t{64} << 20) + 1);
  ::testing::internal::CaptureStderr();
  quorl::check_stored_roms();
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            stored().string() + " is larger than 64 MiB, which no cartridge image is; it is not read\n");
  EXPECT_FALSE(fs::exists(stored()));
}

// Writes half the bytes and fails, as a disk that fills up mid-write.
bool write_half_then_fail(int fd, std::span<const uint8_t> bytes) {
  // The result is kept only to satisfy compilers that warn when it is ignored. Whatever was
  // written, the function reports failure, and the half-filled temporary file is left for the
  // caller to remove.
  [[maybe_unused]] const ssize_t written = ::write(fd, bytes.data(), bytes.size() / 2);
  return false;
}

TEST_F(Registration, InterruptedStoreLeavesThePreviousImageOrNone) {
  // The writer is process-wide, so it is put back when the scope ends. Each inner block below
  // limits the failure to one select_rom call, and later stores work normally.
  struct WriterOverride {
    WriterOverride() { quorl::set_temp_file_writer(write_half_then_fail); }
    ~WriterOverride() { quorl::set_temp_file_writer(nullptr); }
  };
  const fs::path temp = fs::path(stored()) += ".temp";
  write_bytes(dir / "player.rom", image);
  {
    WriterOverride cut;
    EXPECT_EQ(quorl::select_rom(dir / "player.rom", kGameId), quorl::kRomNotStored);
  }
  EXPECT_FALSE(fs::exists(stored()));
  EXPECT_FALSE(fs::exists(temp));
  quorl::check_stored_roms();
  EXPECT_FALSE(quorl::has_valid_rom(kGameId));

  // A stored file with other bytes is replaced: a cut write leaves it as it was.
  std::vector<uint8_t> previous = image;
  // The size stays equal and one bit differs, so the runtime must compare contents to see that the
  // file needs replacing.
  previous[0x5000] ^= 1;
  write_bytes(stored(), previous);
  {
    WriterOverride cut;
    EXPECT_EQ(quorl::select_rom(dir / "player.rom", kGameId), quorl::kRomNotStored);
  }
  EXPECT_TRUE(testsupport::read_file(stored()) == previous);
  EXPECT_FALSE(fs::exists(temp));
  ASSERT_EQ(quorl::select_rom(dir / "player.rom", kGameId), quorl::kRomStored);
  quorl::check_stored_roms();
  EXPECT_TRUE(quorl::has_valid_rom(kGameId));
}

// Every start hands the runtime the image: a stored file that already holds it is not written
// again, and one that cannot be written is named with the reason.
TEST_F(Registration, TheStoredImageIsWrittenOnlyWhenItDiffersAndAFailureIsNamed) {
  // Static because the local struct and its captureless lambda cannot use an automatic variable of
  // the test. The constructor sets it to zero again, as its value outlives one run of the test.
  static int writes = 0;
  struct CountingWriter {
    CountingWriter() {
      writes = 0;
      quorl::set_temp_file_writer([](int fd, std::span<const uint8_t> bytes) {
        ++writes;
        // A short write counts as a failure, since the file would be incomplete.
        return ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
      });
    }
    ~CountingWriter() { quorl::set_temp_file_writer(nullptr); }
  } counting;
  write_bytes(dir / "player.rom", image);
  ASSERT_EQ(quorl::select_rom(dir / "player.rom", kGameId), quorl::kRomStored);
  EXPECT_EQ(writes, 1);
  // A store through a temporary file puts a new file in place, normally with another inode number.
  // An unchanged number shows that the file was not replaced, which equal contents alone would
  // not.
  const auto inode = [&] {
    struct stat st {};
    return ::stat(stored().c_str(), &st) == 0 ? st.st_ino : 0;
  };
  const ino_t first = inode();
  EXPECT_EQ(quorl::select_rom(dir / "player.rom", kGameId), quorl::kRomStored);
  EXPECT_EQ(writes, 1) << "the same bytes are not written again";
  EXPECT_EQ(inode(), first);
  EXPECT_EQ(quorl::rom_store_failure(), "");
  quorl::check_stored_roms();
  EXPECT_TRUE(quorl::has_valid_rom(kGameId));

  // A folder in the stored file's place stands for a folder that cannot be written.
  fs::remove(stored());
  // The inner folder makes the obstacle non-empty, so a plain remove or rename cannot clear it
  // away. The last check confirms that the failed store left it there.
  fs::create_directories(stored() / "inside");
  EXPECT_EQ(quorl::select_rom(dir / "player.rom", kGameId), quorl::kRomNotStored);
  EXPECT_EQ(quorl::rom_store_failure(), stored().string() + " (Is a directory)");
  EXPECT_TRUE(fs::is_directory(stored() / "inside"));
}

TEST_F(Registration, FirstRegistrationWinsAndModGameIdsGoToTheManager) {
  GameEntry again = velkor_entry(7);
  again.display_name = "Velkor Again";
  again.mod_game_id = "velkor2";
  // A duplicate also returns true, so the result does not tell whether the entry was kept. Its mod
  // game id is still handed on, which is why "velkor2" is expected below although the first entry
  // stays.
  EXPECT_TRUE(quorl::register_game(again));
  GameEntry no_mods = velkor_entry(8);
  no_mods.game_id = "plain";
  // An entry without a mod game id is registered but sends nothing to the mod system, so two ids
  // are recorded and "plain" brings the game count to two.
  no_mods.mod_game_id.clear();
  quorl::register_game(no_mods);

  ASSERT_NE(quorl::find_game(kGameId), nullptr);
  EXPECT_EQ(quorl::find_game(kGameId)->display_name, "Velkor");
  EXPECT_EQ(quorl::find_game(kGameId)->rom_hash, hash_of(image));
  EXPECT_EQ(quorl::registered_games().size(), 2u);
  EXPECT_EQ(mods.mod_game_ids, (std::vector<std::string>{"velkor", "velkor2"}));
  EXPECT_TRUE(mods.lock_held);
  EXPECT_EQ(quorl::stored_rom_path(velkor_entry(0)), "velkor.n64.us.1.0.z64");
  // No game has been selected, and registering one does not select it.
  EXPECT_THROW(quorl::get_current_game_id(), std::bad_optional_access);
}

TEST(RegistrationDeath, EmptyDisplayNameEndsTheProcess) {
  // This style runs the test binary again for the child instead of only forking, which is safer if
  // other threads exist. The child repeats the lines before EXPECT_EXIT, so they must not depend
  // on earlier tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  GameEntry entry = velkor_entry(1);
  entry.display_name.clear();
  EXPECT_EXIT(quorl::register_game(entry), ::testing::ExitedWithCode(1),
              "^Game display name was not set.\nExiting with exit status '1'. Function register_game, at file "
              "[^ ]*registration.cpp:[0-9]+\n$");
}

// ---- the command line, over hand-made mods --------------------------------------------------

quorl::mods::ModManifest manifest(const std::string& id, const std::string& name, bool game_mode,
                                  std::vector<std::string> requires_ids = {}) {
  quorl::mods::ModManifest m;
  m.mod_root_path = fs::path("/mods") / (id + ".mfm");
  m.mod_id = id;
  m.display_name = name;
  m.custom_gamemode = game_mode;
  m.version = quorl::Version{1, 0, 0, {}};
  // Each need names version 0.0.0 while the mods made here are 1.0.0.
  for (auto& dep : requires_ids) m.dependencies.push_back({dep, quorl::Version{0, 0, 0, {}}, false});
  return m;
}

// Sets up two games, of which only "velkor" has a valid stored image, and mods that differ in one
// respect each: enabled, disabled, not a game mode, or made for the other game. The real mod
// context is used, so the command line is checked against its actual state.
class GameArguments : public ::testing::Test {
 protected:
  void SetUp() override {
    quorl::reset_game_registration();
    quorl::set_app_folder_path(dir.path());
    context.set_mods_json_path(dir / "mods.json");
    // Precedes both registrations, because they fill context.mod_game_ids. Otherwise the at()
    // calls below would throw.
    runtime::set_mod_services(&services);
    quorl::register_game(velkor_entry(hash_of(image)));
    GameEntry other = velkor_entry(42);
    other.game_id = "other.game";
    other.mod_game_id = "other";
    other.display_name = "Other Game";
    quorl::register_game(other);
    write_bytes(dir / "player.rom", image);
    // A fatal failure here makes Google Test skip the test body, which would be meaningless
    // without a valid image.
    ASSERT_EQ(quorl::select_rom(dir / "player.rom", kGameId), quorl::kRomStored);
    quorl::check_stored_roms();

    const size_t velkor = context.mod_game_ids.at("velkor");
    const size_t other_game = context.mod_game_ids.at("other");
    auto add = [&](quorl::mods::ModManifest m, size_t game) {
      context.add_opened_mod(std::move(m), {}, {game}, {}, {});
    };
    // The order of these calls matters: the expected list of modes names arena, siege and duel in
    // the order they are added.
    add(manifest("arena", "Arena", true), velkor);
    add(manifest("siege", "Siege", true), velkor);  // enabled only as a need of "loader"
    add(manifest("duel", "Duel", true), velkor);    // never enabled
    add(manifest("loader", "Loader", false, {"siege"}), velkor);
    add(manifest("skirmish", "Skirmish", true), other_game);
    context.enable_mod("arena");
    context.enable_mod("loader");
    context.enable_mod("skirmish");
    quorl::set_start_state(quorl::kStartWaiting);
  }
  void TearDown() override {
    runtime::set_mod_services(nullptr);
    quorl::reset_game_registration();
    quorl::set_start_state(quorl::kStartWaiting);
  }

  // Members are destroyed in reverse order: `services`, which refers to `context`, goes first, and
  // the folder holding mods.json goes last.
  TempDir dir;
  const std::vector<uint8_t> image = accepted_image();
  quorl::mods::ModContext context{quorl::mods::default_runtime_services(), std::chrono::milliseconds(1)};
  quorl::mods::ManagerModServices services{context};
};

TEST_F(GameArguments, EveryMessageAndTheSelection) {
  const std::string games = "\"other\" (Other Game) (No ROM)\n\"velkor\" (Velkor)\n";
  const std::string modes = "\"arena\" (Arena)\n\"siege\" (Siege)\n\"duel\" (Duel) (Disabled)\n";
  struct Case {
    std::vector<const char*> args;
    std::string message;
    const char* mode;  // the selected mode; null when nothing is selected
  };
  // "duel" prints two messages, first that it is disabled and then that it is not available.
  // "loader" is enabled but no game mode, and "skirmish" belongs to the other game, so both get
  // only the second. An empty mode means the game was selected without one, unlike null.
  const std::vector<Case> cases = {
      {{"velkor"}, "", nullptr},
      {{"velkor", "--game"}, "No argument was specified for the game. Possible options are:\n" + games, nullptr},
      {{"velkor", "--game-mode"},
       "No argument was specified for the game mode. The game must be specified first to show the options.\n",
       nullptr},
      {{"velkor", "--game-mode", "--game", "velkor"}, "", nullptr},  // a value is not an option
      {{"velkor", "--game", "nope"}, "Game \"nope\" is not available. Possible options are:\n" + games, nullptr},
      {{"velkor", "--game", "other"},
       "Game \"other\" does not have a valid ROM. Please select a ROM on the launcher first.\n", nullptr},
      {{"velkor", "--game", "velkor", "--game-mode"},
       "No argument was specified for the game mode. Possible options are:\n" + modes, nullptr},
      {{"velkor", "--game", "velkor", "--game-mode", "duel"},
       "Game mode \"duel\" is disabled. Please enable it on the mods menu first.\n"
       "Game mode \"duel\" is not available. Possible options are:\n" + modes,
       nullptr},
      {{"velkor", "--game", "velkor", "--game-mode", "loader"},
       "Game mode \"loader\" is not available. Possible options are:\n" + modes, nullptr},
      {{"velkor", "--game", "velkor", "--game-mode", "skirmish"},
       "Game mode \"skirmish\" is not available. Possible options are:\n" + modes, nullptr},
      {{"velkor", "--fullscreen", "--game", "velkor"}, "", ""},
      {{"velkor", "--game", "velkor", "--game-mode", "arena"}, "", "arena"},
      {{"velkor", "--game-mode", "siege", "--game", "velkor"}, "", "siege"},
  };
  for (const Case& c : cases) {
    std::string line;
    for (const char* a : c.args) line += std::string(a) + " ";
    // Selection and start state are global, so a row that selects a game would otherwise make the
    // next row look successful.
    quorl::clear_selected_game();
    quorl::set_start_state(quorl::kStartWaiting);
    {
      std::lock_guard lock(context.mod_state_mutex);
      // A marker no row can select. It separates a handler that left the mode alone from one that
      // set it to the empty string. The lock ends with this block, before the handler runs and may
      // need it.
      context.latest_game_mode = "unchanged";
    }
    ::testing::internal::CaptureStderr();
    quorl::handle_game_arguments(static_cast<int>(c.args.size()), c.args.data());
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.message) << line;
    std::lock_guard lock(context.mod_state_mutex);
    if (c.mode == nullptr) {
      EXPECT_EQ(quorl::start_state(), quorl::kStartWaiting) << line;
      // The throw shows that a refused command line leaves no game selected, even when --game
      // itself was valid, as in the "duel" row.
      EXPECT_THROW(quorl::get_current_game_id(), std::bad_optional_access) << line;
      EXPECT_EQ(context.latest_game_mode, "unchanged") << line;
    } else {
      EXPECT_EQ(quorl::start_state(), quorl::kStartRequested) << line;
      EXPECT_EQ(quorl::get_current_game_id(), kGameId) << line;
      EXPECT_EQ(quorl::get_current_game_mode(), c.mode) << line;
      EXPECT_EQ(context.latest_game_mode, c.mode) << line;
    }
  }
}

}  // namespace registration_test
}  // namespace
