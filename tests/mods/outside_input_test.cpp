// Hostile mod files, as a player may download them: each is refused with one line, in a child
// process whose peak memory (getrusage) stays under a bound, that writes nothing outside its data
// folder and never hangs; a code mod that cannot load ends the start with the error box and a
// non-zero status; a BPS patch whose output is not what it declares never becomes the cartridge.
#include <gtest/gtest.h>
#include <zlib.h>

#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "mods/mod_list.h"
#include "mods/runtime_adapter.h"
#include "runtime/callbacks.h"
#include "runtime/registration.h"
#include "runtime/startup.h"
#include "tests/mods/bps_writer.h"
#include "tests/mods/support/mods_folder.h"
#include "tests/mods/support/symbol_writer.h"
#include "tests/renderer/app/zip_writer.h"
#include "tests/support/temp_dir.h"

namespace quorl::mods {
namespace {
namespace outside_input_test {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;
using modtest::file_text;
using modtest::mod_manifest;

// How much more than it started with a child may hold at its peak while it refuses a file.
constexpr long kPeakGrowthBoundKiB = 64 * 1024;

struct ChildResult {
  int status = 0;
  long peak_growth_kib = 0;
  std::string output;
};

long resident_kib() {
  long pages = 0;
  long resident = 0;
  std::ifstream statm("/proc/self/statm");
  statm >> pages >> resident;
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Runs `body` in a child whose working folder is `cwd`, with its output collected. A child that
// hangs is ended by its alarm, so a hang fails the case instead of the run.
ChildResult in_child(const fs::path& cwd, const std::function<int()>& body) {
  int fds[2];
  if (pipe(fds) != 0) return {-1, 0, "no pipe"};
  std::fflush(stdout);
  std::fflush(stderr);
  const long before = resident_kib();
  const pid_t pid = fork();
  if (pid == 0) {
    alarm(60);
    dup2(fds[1], 1);
    dup2(fds[1], 2);
    close(fds[0]);
    close(fds[1]);
    if (chdir(cwd.c_str()) != 0) _exit(90);
    const int code = body();
    std::fflush(stdout);
    std::fflush(stderr);
    _exit(code);
  }
  close(fds[1]);
  ChildResult result;
  char buffer[4096];
  for (;;) {
    const ssize_t n = read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    result.output.append(buffer, static_cast<size_t>(n));
  }
  close(fds[0]);
  struct rusage usage {};
  wait4(pid, &result.status, 0, &usage);
  result.peak_growth_kib = usage.ru_maxrss - before;
  return result;
}

size_t lines_with(const std::string& output, const std::string& text) {
  size_t count = 0;
  for (size_t at = output.find(text); at != std::string::npos; at = output.find(text, at + 1)) ++count;
  return count;
}

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

// Raw deflate of `segment` zero bytes, ended by a full flush so that copies of it follow one
// another as one stream.
Bytes flushed_zeros(size_t segment) {
  z_stream z{};
  deflateInit2(&z, 9, Z_DEFLATED, -15, 9, Z_DEFAULT_STRATEGY);
  const Bytes zeros(segment, 0);
  Bytes out(segment / 100 + 1024);
  z.next_in = const_cast<Bytef*>(zeros.data());
  z.avail_in = static_cast<uInt>(zeros.size());
  z.next_out = out.data();
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FULL_FLUSH);
  out.resize(out.size() - z.avail_out);
  deflateEnd(&z);
  return out;
}

// A code mod's files: one section of `binary_size` bytes with the given functions.
std::map<std::string, std::string> code_mod(const std::string& id, uint32_t binary_size,
                                            std::vector<modtest::SymbolFunction> functions) {
  modtest::SymbolFile symbols;
  symbols.sections.push_back({.vram = 0x80400000, .size = binary_size, .functions = std::move(functions)});
  return {{"mod.json", mod_manifest(id)},
          {"mod_syms.bin", file_text(symbols.bytes())},
          {"mod_binary.bin", std::string(binary_size, '\0')}};
}

// A packaged mod whose "mod_syms.bin" entry is `entry`, with a good manifest and binary.
void add_packaged_mod(modtest::ModsFolder& folder, const std::string& file, testzip::Entry entry) {
  entry.name = "mod_syms.bin";
  const Bytes archive = testzip::build({testzip::stored("mod.json", testzip::bytesOf(mod_manifest("packed"))),
                                        std::move(entry),
                                        testzip::stored("mod_binary.bin", Bytes(16, 0))});
  testsupport::write_file(folder.mods / file, archive);
}

// Loads the folder; the child's status: 0 when the load failed for `mod_id` with `code`.
int expect_load_failure(modtest::ModsFolder& folder, const std::string& mod_id, ModLoadError code) {
  const auto errors = folder.load();
  std::fputs(folder.output.c_str(), stdout);
  return errors.size() == 1 && errors[0].mod_id == mod_id && errors[0].error == code ? 0 : 1;
}

struct Hostile {
  const char* name;
  std::function<int(modtest::ModsFolder&)> refuse;  // the child's status: 0 when refused
  std::string line;                                 // the one line that says so
};

class OutsideInputMods : public ::testing::Test {
 protected:
  // Runs each case in a child over a fresh data folder; `outside` is the child's working folder
  // and must stay empty.
  void run_cases(const std::vector<Hostile>& cases) {
    for (const Hostile& c : cases) {
      SCOPED_TRACE(c.name);
      testsupport::TempDir outside;
      modtest::ModsFolder folder;
      const ChildResult child = in_child(outside.path(), [&] { return c.refuse(folder); });
      EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 0)
          << "status " << child.status << "\n" << child.output;
      EXPECT_EQ(lines_with(child.output, c.line), 1u) << child.output;
      EXPECT_LT(child.peak_growth_kib, kPeakGrowthBoundKiB) << "peak memory growth in KiB";
      std::printf("%s: peak memory growth %ld KiB\n", c.name, child.peak_growth_kib);
      EXPECT_TRUE(fs::is_empty(outside.path())) << "nothing is written outside the data folder";
    }
  }
};

// The archive of a packaged mod whose "mod_syms.bin" inflates to 10 GiB of zeros (in 1 MiB pieces:
// the least deflate can hold them in is about 10 MiB) while the archive claims 1 MiB. Built before
// the child starts, so that only the reading counts in its peak.
Bytes bomb_archive() {
  const Bytes piece = flushed_zeros(1 << 20);
  testzip::Entry entry;
  entry.name = "mod_syms.bin";
  entry.method = 8;
  entry.data.reserve(piece.size() * 10240 + 2);
  for (int i = 0; i < 10240; ++i) entry.data.insert(entry.data.end(), piece.begin(), piece.end());
  entry.data.insert(entry.data.end(), {0x03, 0x00});  // the final, empty block
  entry.compressedSize = entry.data.size();
  entry.uncompressedSize = 1 << 20;
  entry.crc = testzip::crc32Of(Bytes(1 << 20, 0));
  return testzip::build({testzip::stored("mod.json", testzip::bytesOf(mod_manifest("packed"))), std::move(entry),
                         testzip::stored("mod_binary.bin", Bytes(16, 0))});
}

TEST_F(OutsideInputMods, HostileFilesAreRefusedWithOneLineInBoundedMemory) {
  const Bytes bomb = bomb_archive();
  run_cases({
      {"a symbol file whose records each span the whole binary",
       [](modtest::ModsFolder& folder) {
         folder.add_folder("span", code_mod("span", 0x10000, std::vector<modtest::SymbolFunction>(8000, {0, 0x10000})));
         return expect_load_failure(folder, "span", ModLoadError::FailedToLoadCode);
       },
       "The functions' code adds up to 524288000 bytes, more than 2 times the binary's 65536 bytes"},
      {"a 1 KiB packaged mod whose entry declares 4 GiB",
       [](modtest::ModsFolder& folder) {
         testzip::Entry entry = testzip::deflated("", testzip::bytesOf("tiny"));
         entry.uncompressedSize = uint64_t{4} << 30;
         add_packaged_mod(folder, "declares.mfm", entry);
         if (fs::file_size(folder.mods / "declares.mfm") > 1024) return 2;
         return expect_load_failure(folder, "packed", ModLoadError::FailedToLoadCode);
       },
       "declares 4294967296 bytes"},
      {"a mod whose entry inflates to 10 GiB",
       [&bomb](modtest::ModsFolder& folder) {
         testsupport::write_file(folder.mods / "bomb.mfm", bomb);
         return expect_load_failure(folder, "packed", ModLoadError::FailedToLoadCode);
       },
       "declares 1048576 bytes"},
      {"a BPS patch whose target size is 2^40",
       [](modtest::ModsFolder& folder) {
         folder.runtime.image = Bytes(64, 7);
         const Bytes image = folder.runtime.image;
         folder.add_folder("p", {{"mod.json", mod_manifest("p")},
                                 {"patch.bps", text_of(testsupport::BpsWriter(64, uint64_t{1} << 40)
                                                           .source_read(64)
                                                           .finish(image, image))}});
         const int status = expect_load_failure(folder, "p", ModLoadError::FailedToLoadPatch);
         return folder.runtime.image == image ? status : 3;
       },
       "The patch of mod p does not apply: it is malformed"},
      {"a mods.json nested 100,000 levels deep",
       [](modtest::ModsFolder& folder) {
         const fs::path path = folder.dir / "mods.json";
         testsupport::write_text(path, std::string(100000, '[') + std::string(100000, ']'));
         folder.context->set_mods_json_path(path);
         folder.context->latest_game_mode = "kept";
         load_mods_config(*folder.context);
         return folder.context->latest_game_mode == "kept" ? 0 : 1;
       },
       "/mods.json cannot be used (it nests deeper than 64 levels)"},
      {"a 16 MiB mod settings file of small numbers",
       [](modtest::ModsFolder& folder) {
         folder.add_folder("big", {{"mod.json", mod_manifest("big")}});
         fs::create_directories(folder.dir / "mod_config");
         // Written in pieces: only the reading may count in the child's peak.
         std::ofstream file(folder.dir / "mod_config" / "big.json", std::ios::binary);
         file << R"({"mod_id":"big","storage":{},"pad":[0)";
         std::string piece;
         while (piece.size() < (64u << 10)) piece += ",0";
         for (size_t written = 0; written < (16u << 20); written += piece.size()) file << piece;
         file << "]}";
         file.close();
         const bool loaded = folder.load().empty();
         std::fputs(folder.output.c_str(), stdout);
         return loaded ? 0 : 1;
       },
       "big.json cannot be used (it is larger than 1048576 bytes); mod big starts from its defaults"},
      {"a link to /dev/zero as a mod file",
       [](modtest::ModsFolder& folder) {
         folder.add_folder("zero", {{"mod.json", mod_manifest("zero")}, {"mod_binary.bin", std::string(16, '\0')}});
         fs::create_symlink("/dev/zero", folder.mods / "zero" / "mod_syms.bin");
         return expect_load_failure(folder, "zero", ModLoadError::FailedToLoadCode);
       },
       "mod_syms.bin is not a regular file; it is not read"},
      {"a FIFO as a mod file",
       [](modtest::ModsFolder& folder) {
         auto files = code_mod("fifo", 16, {{0, 16}});
         files.erase("mod_binary.bin");
         folder.add_folder("fifo", files);
         if (mkfifo((folder.mods / "fifo" / "mod_binary.bin").c_str(), 0600) != 0) return 2;
         return expect_load_failure(folder, "fifo", ModLoadError::FailedToLoadCode);
       },
       "mod_binary.bin is not a regular file; it is not read"},
  });
}

// The patched image is kept only when it has the declared size and target CRC-32; otherwise the
// game's image stays.
TEST_F(OutsideInputMods, ABpsPatchWithAWrongDeclaredSizeOrChecksumIsNotApplied) {
  const Bytes image(64, 7);
  const Bytes half(image.begin(), image.begin() + 32);
  const std::string short_or_wrong = "its output lacks the size or checksum it declares";
  auto patch_case = [&](const char* name, const Bytes& patch, const std::string& why) {
    return Hostile{name,
                   [&image, patch](modtest::ModsFolder& folder) {
                     folder.runtime.image = image;
                     folder.add_folder("p", {{"mod.json", mod_manifest("p")}, {"patch.bps", text_of(patch)}});
                     const int status = expect_load_failure(folder, "p", ModLoadError::FailedToLoadPatch);
                     return folder.runtime.image == image ? status : 3;
                   },
                   "The patch of mod p does not apply: " + why};
  };
  using testsupport::BpsWriter;
  const Bytes short_one(image.begin(), image.end() - 1);
  run_cases({
      patch_case("declared size one byte more", BpsWriter(64, 64).source_read(63).finish(image, short_one),
                 short_or_wrong),
      patch_case("declared size of an empty output", BpsWriter(64, 0).source_read(32).finish(image, half),
                 "its output would be 0 bytes, and the game runs only on a cartridge image of 64 bytes"),
      patch_case("wrong target checksum", BpsWriter(64, 64).source_read(64).finish(image, Bytes(64, 0)),
                 short_or_wrong),
  });
}

// What the box of a failed start showed, through the host's fatal-error slot, which ends the
// process as the product's host does.
void record_box(const std::string& text) {
  std::printf("BOX[%s]BOX\n", text.c_str());
  std::fflush(stdout);
  _exit(1);
}

// A code mod that cannot load ends the start: the box names the mod, the reason and how to start
// without it, and the process ends with status 1.
TEST_F(OutsideInputMods, ABrokenCodeModEndsTheStartWithTheErrorBox) {
  testsupport::TempDir outside;
  modtest::ModsFolder folder;
  folder.add_folder("broken", {{"mod.json", mod_manifest("broken", {}, "Broken Mod")},
                               {"mod_syms.bin", "not a symbol file"},
                               {"mod_binary.bin", "1234"}});
  const ChildResult child = in_child(outside.path(), [&] {
    tessim::ErrorCallbacks errors;
    errors.show_fatal_error = record_box;
    tessim::set_callbacks({}, {}, {}, {}, {}, errors, {});
    ManagerModServices services(*folder.context);
    runtime::set_mod_services(&services);
    folder.context->set_mods_json_path(folder.dir / "mods.json");
    folder.load();  // opens and enables the mod
    GameEntry game;
    game.mod_game_id = "velkor";
    uint32_t used = 0;
    const auto failures = services.load_mods(game, "", folder.rdram(), kModLoadAddress, used);
    report_mod_load_failure(game, failures);
    return 0;  // not reached: the slot ends the process
  });
  EXPECT_TRUE(WIFEXITED(child.status) && WEXITSTATUS(child.status) == 1) << child.status << "\n" << child.output;
  const size_t start = child.output.find("BOX[");
  const size_t end = child.output.find("]BOX");
  ASSERT_NE(start, std::string::npos) << child.output;
  ASSERT_NE(end, std::string::npos) << child.output;
  const std::string box = child.output.substr(start, end - start);
  EXPECT_NE(box.find("Broken Mod: " + mod_load_error_text(ModLoadError::FailedToLoadCode)), std::string::npos)
      << box;
  EXPECT_NE(box.find(code_mod_load_error_text(CodeModLoadError::FailedToParseSyms)), std::string::npos) << box;
  // The one action it names works: the list it names holds the mod now.
  const std::string list = (folder.dir / "mods.json").string();
  EXPECT_NE(box.find("remove \"broken\" from the list \"enabled_mods\" in " + list + ", then start again."),
            std::string::npos)
      << box;
  EXPECT_NE(testsupport::read_text(list).find("\"broken\""), std::string::npos);
  EXPECT_TRUE(fs::is_empty(outside.path()));
}

}  // namespace outside_input_test
}  // namespace
}  // namespace quorl::mods
