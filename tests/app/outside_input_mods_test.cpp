// Mods a player makes or breaks, met by the real program: velkor_play_test_host (the program's
// entry with the real runtime, game and mod system, accepting the play cartridge) boots headless
// on a data folder of mods until its game runs or its start fails. A cartridge patch made from the player's image by a BPS
// writer of this file applies under the host's own patches, and one whose output is no cartridge
// is refused with its reason; a broken mod ends the start with a message whose one action, done
// literally, lets the next start run with the other mods; a damaged mod list stays recoverable
// and turns on nothing the player may have turned off.
#include <gtest/gtest.h>
#include <xxhash.h>

#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <unordered_map>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/app/play_cartridge.h"
#include "tests/app/play_program.h"
#include "tests/support/full_disk.h"
#include "tests/support/temp_dir.h"

namespace {
namespace outside_input_mods_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using testsupport::read_text;
using testsupport::write_text;

// ---- a BPS writer, from the format's rules ------------------------------------------------------
//
// A patch is "BPS1", the source size, the target size and the metadata size as numbers, the
// metadata, the actions, and a footer of three little-endian CRC-32s: source, target, and the
// patch up to there. A number takes 7 bits per byte, low bits first; the last byte has bit 7 set,
// and each byte that is not the last takes one away from what follows (so every value has one
// encoding). An action is one number: its length less one, shifted left by two, with its kind in
// the low bits: 0 SourceRead (the source's bytes at the target's position), 1 TargetRead (bytes
// that follow in the patch), 2 SourceCopy and 3 TargetCopy (bytes from an offset in the source or
// the target so far, each kept from the last copy of its kind and moved by a signed number: the
// magnitude shifted left by one, bit 0 set for a negative move).

uint32_t crc32_of(const Bytes& data) {
  uint32_t crc = 0xFFFFFFFFu;
  for (const uint8_t byte : data) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
  }
  return crc ^ 0xFFFFFFFFu;
}

class BpsPatch {
 public:
  BpsPatch(uint64_t source_size, uint64_t target_size) {
    bytes_ = {'B', 'P', 'S', '1'};
    number(source_size);
    number(target_size);
    number(0);  // no metadata
  }

  void source_read(uint64_t length) { action(0, length); }
  void target_read(const uint8_t* data, uint64_t length) {
    action(1, length);
    bytes_.insert(bytes_.end(), data, data + length);
  }
  void source_copy(uint64_t length, int64_t move) {
    action(2, length);
    signed_number(move);
  }
  void target_copy(uint64_t length, int64_t move) {
    action(3, length);
    signed_number(move);
  }

  // The footer's target checksum is the one given: a test that never lets the output be made
  // need not make it.
  Bytes finish(uint32_t source_crc, uint32_t target_crc) {
    put32(source_crc);
    put32(target_crc);
    put32(crc32_of(bytes_));
    return bytes_;
  }

  std::map<int, int> actions;  // kind -> how many

 private:
  void number(uint64_t value) {
    for (;;) {
      const uint8_t low = value & 0x7F;
      value >>= 7;
      if (value == 0) {
        bytes_.push_back(low | 0x80);
        return;
      }
      bytes_.push_back(low);
      value -= 1;
    }
  }
  void signed_number(int64_t value) {
    const uint64_t magnitude = value < 0 ? 0 - uint64_t(value) : uint64_t(value);
    number(magnitude << 1 | (value < 0 ? 1 : 0));
  }
  void action(int kind, uint64_t length) {
    number((length - 1) << 2 | uint64_t(kind));
    ++actions[kind];
  }
  void put32(uint32_t word) {
    for (int i = 0; i < 4; ++i) bytes_.push_back(uint8_t(word >> (8 * i)));
  }
  Bytes bytes_;
};

// The patch that makes `target` from `source`: bytes left in place are read from the source, a
// run of one byte is copied from the target's previous byte, a block found in the source at a
// 64-byte boundary (one of 32 bytes or more) is copied from there, and anything else comes from
// the patch itself.
BpsPatch diff(const Bytes& source, const Bytes& target) {
  constexpr size_t kStep = 64, kKey = 32;
  std::unordered_map<std::string_view, size_t> blocks;
  const std::string_view source_text(reinterpret_cast<const char*>(source.data()), source.size());
  for (size_t at = 0; at + kKey <= source.size(); at += kStep) blocks.try_emplace(source_text.substr(at, kKey), at);

  BpsPatch patch(source.size(), target.size());
  int64_t source_offset = 0, target_offset = 0;
  size_t literal_start = 0, t = 0;
  auto flush_literal = [&] {
    if (t > literal_start) patch.target_read(target.data() + literal_start, t - literal_start);
  };
  auto same_in_place = [&](size_t at) {
    size_t n = 0;
    while (at + n < target.size() && at + n < source.size() && target[at + n] == source[at + n]) ++n;
    return n;
  };
  while (t < target.size()) {
    if (const size_t n = same_in_place(t); n >= 8) {
      flush_literal();
      patch.source_read(n);
      literal_start = t += n;
      continue;
    }
    size_t run = 0;
    while (t > 0 && t + run < target.size() && target[t + run] == target[t - 1]) ++run;
    if (run >= 8) {
      flush_literal();
      patch.target_copy(run, int64_t(t - 1) - target_offset);
      target_offset = int64_t(t - 1 + run);
      literal_start = t += run;
      continue;
    }
    if (t + kKey <= target.size()) {
      const std::string_view key(reinterpret_cast<const char*>(target.data() + t), kKey);
      if (auto found = blocks.find(key); found != blocks.end() && found->second != t) {
        size_t n = 0;
        while (t + n < target.size() && found->second + n < source.size() && target[t + n] == source[found->second + n]) {
          ++n;
        }
        flush_literal();
        patch.source_copy(n, int64_t(found->second) - source_offset);
        source_offset = int64_t(found->second + n);
        literal_start = t += n;
        continue;
      }
    }
    ++t;
  }
  flush_literal();
  return patch;
}

Bytes make_patch(const Bytes& source, const Bytes& target) {
  return diff(source, target).finish(crc32_of(source), crc32_of(target));
}

// ---- the program ------------------------------------------------------------------------------

std::string hex64(uint64_t value) {
  char text[17];
  std::snprintf(text, sizeof text, "%016" PRIx64, value);
  return text;
}

void put_be32(Bytes& image, size_t offset, uint32_t word) {
  for (int i = 0; i < 4; ++i) image[offset + i] = uint8_t(word >> (24 - 8 * i));
}

// The host's own patches: the six scissor corners widened to the frame edge.
Bytes with_host_patches(Bytes image) {
  const std::pair<size_t, uint32_t> corners[] = {{0xB7F74, 0x005003C0}, {0xB7F8C, 0x005001DC}, {0xB7FA4, 0x005003C0},
                                                 {0xB7FD4, 0x005001DC}, {0xB7FEC, 0x0027C3C0}, {0xB8004, 0x005003C0}};
  for (auto [offset, word] : corners) put_be32(image, offset, word);
  return image;
}

std::string manifest(const std::string& id, const std::string& name) {
  return R"({"game_id": "velkor", "id": ")" + id + R"(", "display_name": ")" + name +
         R"(", "version": "1.0.0", "authors": ["A player"], "minimum_quorl_version": "0.1.0"})";
}

struct StartResult {
  bool game_ran = false;    // the game's entry ran (its line, with the output before it flushed)
  std::optional<int> code;  // the exit status of a start that ended by itself
  std::string out, err;
};

class OutsideInputModsStart : public ::testing::Test {
 protected:
  OutsideInputModsStart() : cartridge_(playtest::play_cartridge()) {
    testsupport::write_file(dir_ / "synth.z64", {cartridge_.begin(), cartridge_.end()});
    fs::create_directories(data() / "mods");
  }
  fs::path data() const { return dir_ / "data"; }

  void add_mod(const std::string& folder, const std::map<std::string, Bytes>& files) {
    fs::create_directories(data() / "mods" / folder);
    for (const auto& [name, bytes] : files) testsupport::write_file(data() / "mods" / folder / name, bytes);
  }
  static Bytes text(const std::string& s) { return {s.begin(), s.end()}; }

  // A start in the timed headless boot, with a window no start reaches: one that fails ends by
  // itself, and one whose game runs is ended here once its entry ran (so no time of the window
  // can run out before the mods have loaded, however busy the machine).
  StartResult start(const std::string& name) {
    playtest::Program program(dir_, name, {{"VELK_DATA_DIR", data().string()}});
    EXPECT_TRUE(program.start(VELK_PLAY_TEST_HOST, {"velkor_play_test_host", "--boot-seconds", "3600", "synth.z64"}));
    StartResult run;
    run.game_ran = program.wait_for_error_text("game entry:", std::chrono::seconds(90));
    if (!run.game_ran) run.code = program.wait_exit(std::chrono::seconds(10));
    run.out = program.out();
    run.err = program.err();
    return run;
  }
  std::string crash_log() const {
    return fs::exists(data() / "crash.log") ? read_text(data() / "crash.log") : std::string();
  }

  testsupport::TempDir tmp_;
  fs::path dir_ = tmp_.path();
  const Bytes cartridge_;
};

// The patch is made from the image as the player supplied it, as patch authors make them: the
// game runs on its output with the host's own patches on top.
TEST_F(OutsideInputModsStart, ACartridgePatchMadeFromThePlayersImageAppliesUnderTheHostsPatches) {
  Bytes target = cartridge_;
  const std::string note = "A mod changed these bytes of the cartridge.";
  std::copy(note.begin(), note.end(), target.begin() + 0x7E0000);
  std::fill(target.begin() + 0x7E1000, target.begin() + 0x7E3000, 0xA5);
  std::copy(cartridge_.begin(), cartridge_.begin() + 0x40, target.begin() + 0x7E4000);  // the header, again
  BpsPatch patch = diff(cartridge_, target);
  for (int kind = 0; kind < 4; ++kind) EXPECT_GT(patch.actions[kind], 0) << "action kind " << kind;
  add_mod("patcher", {{"mod.json", text(manifest("patcher", "Patcher"))},
                      {"patch.bps", patch.finish(crc32_of(cartridge_), crc32_of(target))}});

  const StartResult run = start("patched");
  ASSERT_TRUE(run.game_ran) << run.err;
  EXPECT_NE(run.out.find("Loading mod patcher\n"), std::string::npos) << run.out;
  const Bytes played = with_host_patches(target);
  EXPECT_NE(run.err.find("game entry: rom xxh3=" + hex64(XXH3_64bits(played.data(), played.size())) + "\n"),
            std::string::npos)
      << run.err;
  EXPECT_EQ(crash_log(), "");
}

// A patch for another image, or one whose output the game cannot run on, ends the start with its
// reason on the terminal and in crash.log; the game never runs on it.
TEST_F(OutsideInputModsStart, APatchWhoseOutputIsNoCartridgeForTheGameIsRefusedWithItsReason) {
  Bytes other = cartridge_;
  other[0x7F0000] ^= 0x01;
  Bytes other_target = other;
  other_target[0x7F0010] = 0x42;
  Bytes header_changed = cartridge_;
  header_changed[0] = 0x37;
  Bytes lists_changed = cartridge_;
  put_be32(lists_changed, 0xB7F8C, 0x004FC1DD);
  // 200 MiB of one byte: one read from the patch and one copy of it. The output's checksum is
  // never needed: the header already says it is no cartridge.
  const uint64_t huge = uint64_t{200} << 20;
  BpsPatch one_byte_200_mib(cartridge_.size(), huge);
  const uint8_t fill = 0xFF;
  one_byte_200_mib.target_read(&fill, 1);
  one_byte_200_mib.target_copy(huge - 1, 0);

  const std::string size_only = ", and the game runs only on a cartridge image of 8388608 bytes";
  const std::string no_cartridge = "its output is not a cartridge image the game runs on: ";
  struct Case {
    const char* name;
    Bytes patch;
    std::string reason;
  };
  const std::vector<Case> cases = {
      {"made from another image", make_patch(other, other_target),
       "it was made for another cartridge image (the size or checksum of the image it names is not this one's)"},
      {"an empty output", make_patch(cartridge_, {}), "its output would be 0 bytes" + size_only},
      {"one byte", make_patch(cartridge_, {0x80}), "its output would be 1 byte" + size_only},
      {"200 MiB of one byte", one_byte_200_mib.finish(crc32_of(cartridge_), 0),
       "its output would be 209715200 bytes" + size_only},
      {"a header of another byte order", make_patch(cartridge_, header_changed),
       no_cartridge + "it does not begin with a big-endian cartridge header"},
      {"the display lists the host widens changed", make_patch(cartridge_, lists_changed),
       no_cartridge + "it changed the display lists the program widens to the frame edge (the word at 0xB7F8C is "
                      "0x004FC1DD, not 0x004FC1DC)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fs::remove_all(data());
    add_mod("patcher", {{"mod.json", text(manifest("patcher", "Patcher"))}, {"patch.bps", c.patch}});
    const StartResult run = start("refused");
    EXPECT_FALSE(run.game_ran);
    EXPECT_EQ(run.code, 1) << run.err;
    const std::string line = "Patcher: Invalid ROM patch (" + c.reason + ")\n";
    EXPECT_NE(run.err.find("Error loading mods:\n\n" + line), std::string::npos) << run.err;
    EXPECT_NE(crash_log().find(line), std::string::npos) << crash_log();
  }
}

// A code mod that cannot load ends the start, and the message names one action; done to the
// letter, the next start runs the game with the other mods. A package whose mod.json is broken
// is left out, and a settings file that is not one is not used: both are named in the same report.
TEST_F(OutsideInputModsStart, TheOneActionTheBrokenModMessageNamesLetsTheNextStartRunWithTheOthers) {
  add_mod("broken", {{"mod.json", text(manifest("broken", "Broken Mod"))},
                     {"mod_syms.bin", text("not a symbol file")},
                     {"mod_binary.bin", text("1234")}});
  add_mod("fine", {{"mod.json", text(manifest("fine", "Fine Mod"))}});
  add_mod("unreadable", {{"mod.json", text("{\"game_id\": ")}});
  fs::create_directories(data() / "mod_config");
  write_text(data() / "mod_config" / "fine.json", "not settings");

  const StartResult failed = start("failed");
  ASSERT_FALSE(failed.game_ran);
  ASSERT_EQ(failed.code, 1) << failed.err;
  const std::string unopened = "These mods could not be opened and are left out:\n" +
                               (data() / "mods" / "unreadable").string() +
                               ": Failed to parse mod's mod.json (it is not JSON: line 1, column 13: syntax error";
  const std::string unused = "These mod files were not used as they are:\n" +
                             (data() / "mod_config" / "fine.json").string() +
                             " cannot be used (it is not JSON: line 1, column 2: syntax error";
  for (const std::string& where : {failed.err, crash_log()}) {
    EXPECT_NE(where.find("Broken Mod: Failed to load mod code (Failed to parse mod symbol file)\n"), std::string::npos)
        << where;
    EXPECT_NE(where.find(unopened), std::string::npos) << where;
    EXPECT_NE(where.find(unused), std::string::npos) << where;
  }
  // The report is on the terminal once (the host's error slot does not print it again).
  size_t reports = 0;
  for (size_t at = failed.err.find("Error loading mods:"); at != std::string::npos;
       at = failed.err.find("Error loading mods:", at + 1)) {
    ++reports;
  }
  EXPECT_EQ(reports, 1u) << failed.err;
  EXPECT_EQ(failed.err.find("Runtime error: "), std::string::npos) << failed.err;
  // Nothing of the build machine: the start ends without a line of source files.
  EXPECT_EQ(failed.err.find("Exiting with exit status"), std::string::npos) << failed.err;
  std::smatch action;
  const std::regex said("To start without the mods that fail, remove ((\"[a-z_]+\"(, | and )?)+) from the list "
                        "\"enabled_mods\" in (.+), then start again\\.");
  ASSERT_TRUE(std::regex_search(failed.err, action, said)) << failed.err;
  EXPECT_NE(crash_log().find(action[0].str()), std::string::npos) << "the same action in crash.log";
  EXPECT_EQ(action[1].str(), "\"broken\"");
  const fs::path list = action[4].str();
  EXPECT_EQ(list, data() / "mods.json");

  // The player's edit: the ids named, out of the list named.
  nlohmann::json doc = nlohmann::json::parse(read_text(list));
  std::vector<std::string> enabled = doc.at("enabled_mods").get<std::vector<std::string>>();
  const std::regex id("\"([a-z_]+)\"");
  const std::string ids = action[1].str();
  for (auto it = std::sregex_iterator(ids.begin(), ids.end(), id); it != std::sregex_iterator(); ++it) {
    std::erase(enabled, (*it)[1].str());
  }
  doc["enabled_mods"] = enabled;
  write_text(list, doc.dump(4));

  const StartResult next = start("next");
  ASSERT_TRUE(next.game_ran) << next.err;
  EXPECT_NE(next.out.find("Loading mod fine\n"), std::string::npos) << next.out;
  EXPECT_EQ(next.out.find("Loading mod broken"), std::string::npos) << next.out;
}

// A mod list damaged by hand is kept where no later write touches it, with a line; as the
// player's choices cannot be read, no mod is turned on (the damaged list turned one off).
TEST_F(OutsideInputModsStart, ADamagedModListIsKeptAsideAndTurnsOnNothingTheListMayHaveTurnedOff) {
  add_mod("on", {{"mod.json", text(manifest("on", "On"))}});
  add_mod("off", {{"mod.json", text(manifest("off", "Off"))}});
  const std::string damaged = "{\"enabled_mods\": [\"on\"], \"mod_order\": [\"on\", \"off\"]";
  write_text(data() / "mods.json", damaged);

  const StartResult run = start("damaged");
  ASSERT_TRUE(run.game_ran) << run.err;
  EXPECT_NE(run.out.find((data() / "mods.json").string() + " cannot be used (it is not JSON: line 1, column"),
            std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find("it is kept as mods.json.bad, and no mod is enabled until it is mended and put back in its "
                         "place\n"),
            std::string::npos)
      << run.out;
  EXPECT_EQ(run.out.find("Loading mod"), std::string::npos) << run.out;
  EXPECT_EQ(read_text(data() / "mods.json.bad"), damaged);
}

// On a full disk a damaged list and its damaged ".bak" can be neither kept nor replaced: they stay
// as they are, a line says why, and no mod the list may have turned off is enabled; once space is
// back the next start keeps them and writes the list in effect, which enables none either.
TEST_F(OutsideInputModsStart, OnAFullDiskADamagedModListStaysAndTurnsOnNothing) {
  testsupport::FullDisk disk(data(), 32u << 20);
  if (!disk.mounted()) GTEST_SKIP() << "no file system of its own can be mounted here (the test is not root)";
  std::string on_by_default = manifest("goodmod", "Good Mod");
  on_by_default.insert(on_by_default.size() - 1, R"(, "enabled_by_default": true)");
  add_mod("goodmod", {{"mod.json", text(on_by_default)}});
  add_mod("othermod", {{"mod.json", text(manifest("othermod", "Other Mod"))}});
  // The player turned goodmod off.
  const std::string damaged = R"({"enabled_mods": ["othermod"], "mod_order": ["goodmod", "othermod"])";
  const std::string damaged_backup = R"({"enabled_mods": ["othermod"], "mod_order": ["goodmod")";
  write_text(data() / "mods.json", damaged);
  write_text(data() / "mods.json.bak", damaged_backup);
  // A played folder: its settings and the cartridge copy the game starts from are there.
  write_text(data() / "settings.ini", "# a played folder's\n");
  testsupport::write_file(data() / "velkor.n64.us.1.0.z64", {cartridge_.begin(), cartridge_.end()});
  const std::string list = (data() / "mods.json").string();
  ASSERT_TRUE(disk.fill());

  const StartResult full = start("full");
  EXPECT_NE(full.out.find(list + " cannot be used (it is not JSON: line 1, column"), std::string::npos)
      << full.out << full.err;
  EXPECT_NE(full.out.find("it stays in place and is not written over (it cannot be set aside: its copy "
                          "mods.json.aside.tmp could not be written: No space left on device)"),
            std::string::npos)
      << full.out;
  EXPECT_NE(full.out.find(", and no mod is enabled until it is mended\n"), std::string::npos) << full.out;
  EXPECT_EQ(full.out.find("Loading mod"), std::string::npos) << full.out;
  EXPECT_EQ(read_text(data() / "mods.json"), damaged);
  EXPECT_EQ(read_text(data() / "mods.json.bak"), damaged_backup);
  EXPECT_FALSE(fs::exists(data() / "mods.json.bad"));

  disk.free_space();
  const StartResult freed = start("freed");
  EXPECT_NE(freed.out.find(list + " cannot be used (it is not JSON: line 1, column"), std::string::npos) << freed.out;
  EXPECT_NE(freed.out.find("it is kept as mods.json.bad; mods.json.bak cannot be used either"), std::string::npos)
      << freed.out;
  EXPECT_EQ(freed.out.find("Loading mod"), std::string::npos) << freed.out;
  EXPECT_EQ(read_text(data() / "mods.json.bad"), damaged);
  EXPECT_EQ(read_text(data() / "mods.json.bak.bad"), damaged_backup);
  const nlohmann::json written = nlohmann::json::parse(read_text(data() / "mods.json"));
  EXPECT_EQ(written.at("enabled_mods"), nlohmann::json::array());
}

}  // namespace outside_input_mods_test
}  // namespace
