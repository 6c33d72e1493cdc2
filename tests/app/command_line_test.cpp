// The program's command line as a user meets it: velkor_test_host (the real entry with a
// recording runtime) run as a subprocess in a temporary folder with its own data folder.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <vector>

#include "app/rom_verify.h"
#include "tests/app/fake_runtime.h"
#include "tests/support/temp_dir.h"

// Starts the host program as a child process and checks what its user would see: the exit code,
// both output streams and the files left in the data folder. A test puts files into the fixture's
// temporary folder, sets variables with set_env and calls run, which builds the arguments and
// environment, sends the streams to files, waits and returns a Result. Runs within one test share
// that folder, so settings, the crash log and the picker's record carry over from one run to the
// next, and several tests depend on it.
extern char** environ;

namespace {
namespace command_line_test {

namespace fs = std::filesystem;
using testsupport::read_text;
using testsupport::TempDir;
using testsupport::write_file;
using testsupport::write_text;

// Keeps its defaults when the process could not be started; -1 is a code that run never derives
// from a finished child, so the caller's check of the code fails too.
struct Result {
  // The exit status, or 128 plus the signal number if a signal ended the child: an abort (signal
  // 6) gives 134.
  int code = -1;
  std::string out;
  std::string err;
  double seconds = 0;
};

// GoogleTest builds a new fixture for each test, so the folder and the variables start fresh
// there, but not between two runs inside one test.
class CommandLine : public ::testing::Test {
 protected:
  CommandLine() {
    // PATH holds this one folder, so a picker installed on the machine cannot be found; only a
    // stub written here can be. The data folder is deliberately not created, because tests check
    // whether the program made it.
    fs::create_directories(dir_ / "bin");
    env_["VELK_DATA_DIR"] = data().string();
    env_["PATH"] = (dir_ / "bin").string();
  }

  fs::path data() const { return dir_ / "data"; }
  fs::path path(const std::string& name) const { return dir_ / name; }
  // Holds for every later run of the same test and replaces an inherited variable of that name.
  void set_env(const std::string& name, const std::string& value) { env_[name] = value; }

  void write_synthetic(const std::string& name) {
    auto rom = testsupport::synthetic_rom();
    write_file(path(name), {rom.begin(), rom.end()});
  }

  // A stub picker first on PATH that records its arguments, then prints `answer` and exits with
  // `code`.
  void install_zenity(const std::string& answer, int code) {
    const fs::path stub = dir_ / "bin" / "zenity";
    // The answer goes through printf's %s, so percent signs and backslashes come out unchanged,
    // but it stands in single quotes and must not contain one. An empty answer prints nothing,
    // like a cancelled dialog. Arguments are appended one per line, so a second run adds to the
    // record of the first.
    write_text(stub, "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" +
                         (dir_ / "zenity-args").string() + "\"; done\n" +
                         (answer.empty() ? "" : "printf '%s\\n' '" + answer + "'\n") + "exit " +
                         std::to_string(code) + "\n");
    // Without the execute bit the stub could not be started from PATH.
    fs::permissions(stub, fs::perms::owner_all);
  }
  std::string zenity_args() const { return read_text(dir_ / "zenity-args"); }

  // Runs the host once to its end. Relative names in the arguments are resolved in the temporary
  // folder, and the output files are overwritten by each run.
  Result run(const std::vector<std::string>& args) {
    std::vector<std::string> arg_text{"velkor_test_host"};
    arg_text.insert(arg_text.end(), args.begin(), args.end());
    std::vector<std::string> env_text;
    // Copies the tester's environment except for what could change the result: names the test sets
    // itself (a duplicate would leave it open which value counts), the display variables (a
    // desktop session would enable the picker and the error box) and everything starting with
    // VELK_. A test that wants one of these must use set_env.
    for (char** e = environ; *e != nullptr; e++) {
      const std::string entry = *e;
      // The name ends at the first equals sign: HOME=/x gives HOME. An entry without one is taken
      // whole.
      const std::string name = entry.substr(0, entry.find('='));
      if (env_.count(name) || name == "DISPLAY" || name == "WAYLAND_DISPLAY" ||
          name.rfind("VELK_", 0) == 0) {
        continue;
      }
      env_text.push_back(entry);
    }
    for (const auto& [name, value] : env_) env_text.push_back(name + "=" + value);
    // Both arrays point into the strings of arg_text and env_text, so those vectors must not
    // change until the process has been started. The closing null pointers mark the ends for
    // posix_spawn.
    std::vector<char*> argv, envp;
    for (auto& a : arg_text) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);

    const fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Reading from standard input meets its end at once instead of waiting for a terminal.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // Truncating keeps the output of an earlier, longer run from showing up behind this one.
    posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // The folder is changed in the child before the program is loaded, so VELK_TEST_HOST has to be
    // an absolute path; the test process itself stays where it is.
    posix_spawn_file_actions_addchdir_np(&actions, dir_.c_str());
    // A steady clock is not moved by changes to the system time, which matters to the test that
    // needs more than one second to have passed.
    const auto start = std::chrono::steady_clock::now();
    pid_t pid = 0;
    Result r;
    const int spawned =
        posix_spawn(&pid, VELK_TEST_HOST, &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    // posix_spawn returns the error number itself. There is no child to wait for in this case, so
    // the function leaves before waitpid.
    if (spawned != 0) {
      ADD_FAILURE() << "could not start " << VELK_TEST_HOST;
      return r;
    }
    int status = 0;
    // The output files are read only after the child has ended, when it can add nothing more to
    // them.
    waitpid(pid, &status, 0);
    r.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    r.code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    r.out = read_text(out);
    r.err = read_text(err);
    return r;
  }

  // Must stay declared before dir_, which is initialised from it; members are built in the order
  // of their declaration.
  TempDir tmp_;
  fs::path dir_ = tmp_.path();
  std::map<std::string, std::string> env_;
};

// Compared as the whole of standard error, so any change to the option list has to be repeated
// here. The list does not name --online-resume, although a test below runs it and gets past the
// usage check.
const std::string kUsage =
    "Usage: velkor_test_host [ROM | --choose-rom | --boot ROM | --boot-seconds SECONDS ROM | "
    "--play ROM | --online-host ROM | --online-join LOBBY_ID ROM | --online-headless-host "
    "SECONDS ROM | --online-headless-join SECONDS LOBBY_ID ROM | --dedicated-server ROM | "
    "--dedicated-server-public ROM | --dedicated-join LOBBY_ID ROM | --dedicated-headless "
    "SECONDS LOBBY_ID ROM]\n";

// A line answered with the usage, "--help" among them, writes nothing: not even the data folder.
TEST_F(CommandLine, MalformedCommandLinesPrintTheUsageAndExitTwo) {
  // Each line breaks the form in its own way: an option without its ROM, one ROM too many, an
  // unknown option, and options whose seconds or lobby are there but whose ROM is not.
  const std::vector<std::vector<std::string>> cases = {{"--boot"},
                                                       {"--play", "a.z64", "b.z64"},
                                                       {"--frobnicate"},
                                                       {"--help"},
                                                       {"--boot-seconds", "5"},
                                                       {"--online-join", "lobby"}};
  for (const auto& args : cases) {
    const Result r = run(args);
    EXPECT_EQ(r.code, 2) << args[0];
    EXPECT_EQ(r.err, kUsage) << args[0];
    EXPECT_FALSE(fs::exists(data())) << args[0];
  }
}

TEST_F(CommandLine, HeadlessDurationMustBeOneThroughThirtySixHundred) {
  // Both neighbours of the range, then text a lenient number parser would let through: a sign, a
  // trailing unit, a leading space, nothing at all, and a number too large for 32 bits. No
  // game.z64 exists, so the expected message also shows that the duration is checked before the
  // cartridge.
  for (const std::string seconds : {"0", "3601", "+5", "5s", " 5", "", "99999999999"}) {
    const Result r = run({"--boot-seconds", seconds, "game.z64"});
    EXPECT_EQ(r.code, 2) << seconds;
    EXPECT_EQ(r.err, "headless duration must be an integer from 1 through 3600\n") << seconds;
    EXPECT_FALSE(fs::exists(data())) << seconds;
  }
  // 3600 is accepted: the run goes on to the cartridge.
  const Result r = run({"--boot-seconds", "3600", "game.z64"});
  // Code 1 means that the start failed; code 2 is kept for a command line that was refused.
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("could not open ROM: game.z64"), std::string::npos) << r.err;
}

TEST_F(CommandLine, WithoutACartridgeAndWithoutAPickerItExplainsAndEndsCleanly) {
  const Result r = run({});
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err,
            "No cartridge image chosen: pass the path of the .z64 file on the command line, e.g. "
            "velkor_test_host game.z64\n");
  // The exact list matters: a crash.log here would mean that a missing choice had been treated as
  // a failure.
  std::vector<std::string> written;
  for (const auto& e : fs::directory_iterator(data())) written.push_back(e.path().filename());
  EXPECT_EQ(written, std::vector<std::string>{"settings.ini"});
  // The mask drops bits beyond the nine permission bits; what remains must be 0700, access for the
  // owner alone.
  EXPECT_EQ(fs::status(data()).permissions() & fs::perms::all, fs::perms::owner_all);

  // A picker on PATH without a display is not used either.
  install_zenity("", 1);
  EXPECT_EQ(run({}).code, 0);
  // The stub would have created this file on its first argument, so its absence proves that it was
  // never started.
  EXPECT_FALSE(fs::exists(path("zenity-args")));
}

TEST_F(CommandLine, PickerGetsItsFixedArgumentsAndItsAnswerIsVerified) {
  // The display only has to be named, since the stub picker opens no window.
  set_env("DISPLAY", ":97");
  // No output and exit code 1 act as a cancelled dialog, which ends the run with 0 like having no
  // picker.
  install_zenity("", 1);
  Result r = run({"--choose-rom"});
  EXPECT_EQ(r.code, 0) << r.err;
  EXPECT_EQ(zenity_args(),
            "--file-selection\n--title=Select Velkor (USA Rev 0)\n"
            "--file-filter=Nintendo 64 ROM (*.z64) | *.z64\n--file-filter=All files (*.*) | *\n");

  fs::remove(path("zenity-args"));
  // Spaces in both the folder and the file name show that the answer is taken whole. Nothing
  // exists at that path, so it fails on opening.
  const std::string picked = path("picked dir/game one.z64").string();
  install_zenity(picked, 0);
  r = run({});
  EXPECT_EQ(r.code, 1);
  EXPECT_NE(r.err.find("Velkor could not start: could not open ROM: " + picked + " (No such file or directory)\n"),
            std::string::npos)
      << r.err;
  // With a display the crash guard also shows its box.
  EXPECT_NE(r.out.find("test error box: Velkor could not start\ncould not open ROM: " + picked),
            std::string::npos)
      << r.out;
}

TEST_F(CommandLine, AMissingCartridgeOrAFolderIsReportedWithTheCrashLog) {
  // The folder's name ends in .z64, so it gets past the extension check and is refused for being a
  // folder.
  fs::create_directories(path("dir.z64"));
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"x.z64", "could not open ROM: x.z64 (No such file or directory)"},
      {"dir.z64", "could not open ROM: dir.z64 (it is a folder, not a file)"},
  };
  for (const auto& [name, message] : cases) {
    const Result r = run({name});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err, "Velkor could not start: " + message + "\n\nDiagnostic log:\n" +
                         (data() / "crash.log").string() + "\n");
    EXPECT_EQ(r.out.find("test error box"), std::string::npos) << "no display, no box";
  }
  const std::string log = read_text(data() / "crash.log");
  // Matching the whole log shows that entries are appended in the order of the runs, each with a
  // blank line before it, a number in brackets, the title and the message.
  EXPECT_TRUE(std::regex_match(log, std::regex("\n\\[[0-9]+\\] Velkor runtime failure\ncould not "
                                               "open ROM: x\\.z64 \\(No such file or directory\\)\n\n"
                                               "\\[[0-9]+\\] Velkor runtime failure\ncould not open ROM: "
                                               "dir\\.z64 \\(it is a folder, not a file\\)\n")))
      << log;
}

TEST_F(CommandLine, BadImagesAreRefusedWithTheirReason) {
  auto rom = testsupport::synthetic_rom();
  std::vector<unsigned char> bytes(rom.begin(), rom.end());
  std::vector<unsigned char> longer = bytes;
  // One byte over the limit: 8 x 1024 x 1024 is 8388608, so the message must name 8388609.
  longer.push_back(0);
  write_file(path("long.z64"), longer);
  std::vector<unsigned char> swapped = bytes;
  // Bytes A B C D become B A D C; the size stays right, so the image is refused on its digest and
  // not earlier.
  for (size_t i = 0; i + 1 < swapped.size(); i += 2) std::swap(swapped[i], swapped[i + 1]);
  write_file(path("swapped.z64"), swapped);
  std::vector<unsigned char> reversed = bytes;
  // Each group of four is turned round: A B C D becomes D C B A.
  for (size_t i = 0; i + 3 < reversed.size(); i += 4) {
    std::swap(reversed[i], reversed[i + 3]);
    std::swap(reversed[i + 1], reversed[i + 2]);
  }
  write_file(path("reversed.z64"), reversed);
  // An upper-case extension is checked like any other: this one fails on its size.
  write_file(path("long.Z64"), longer);
  // The content is the good image, so only the name can be the reason for refusing it.
  write_file(path("game.v64"), bytes);
  const auto digest_of = [](const std::vector<unsigned char>& image) {
    return app::digest_hex(app::sha256({reinterpret_cast<const uint8_t*>(image.data()), image.size()}));
  };

  const std::vector<std::pair<std::string, std::string>> cases = {
      {"long.z64", "ROM must be exactly 8 MiB: long.z64 holds 8388609 bytes"},
      {"long.Z64", "ROM must be exactly 8 MiB: long.Z64 holds 8388609 bytes"},
      {"swapped.z64", "unsupported ROM SHA-256: " + digest_of(swapped) +
                          " (swapped.z64 is byte-swapped, as .v64 images are; the supported image is the "
                          "big-endian .z64 one)"},
      {"reversed.z64", "unsupported ROM SHA-256: " + digest_of(reversed) +
                           " (reversed.z64 is in little-endian words, as .n64 images are; the supported image "
                           "is the big-endian .z64 one)"},
      {"game.v64", "ROM must be a big-endian .z64 file: game.v64 does not end in .z64"},
  };
  for (const auto& [name, message] : cases) {
    const Result r = run({"--boot", name});
    EXPECT_EQ(r.code, 1) << name;
    // Only the beginning is compared; the path of the crash log follows it.
    EXPECT_EQ(r.err.rfind("Velkor could not start: " + message + "\n\nDiagnostic log:\n", 0), 0u)
        << r.err;
  }
}

TEST_F(CommandLine, TimedBootRegistersStartsAndEndsAfterItsWindow) {
  write_synthetic("synth.z64");
  const Result r = run({"--boot-seconds", "1", "synth.z64"});
  EXPECT_EQ(r.code, 0) << r.err;
  // Starting and ending the process come on top of the one-second window, so the measured time
  // must exceed it.
  EXPECT_GT(r.seconds, 1.0);
  EXPECT_NE(r.out.find("Registered all translated game code at entrypoint 0x80071000\n"),
            std::string::npos)
      << r.out;
  // The 32-bit address 0x80071000 appears sign-extended to 64 bits, hence the leading ffffffff.
  EXPECT_NE(
      r.out.find("fake runtime: register_game game_id=velkor.n64.us.1.0 internal_name=VELKOR2 "
                 "display_name=Velkor mod_game_id=velkor save_type=5 name_match_flag=1 "
                 "entry_address=0xffffffff80071000"),
      std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("fake runtime: register_code_sections count=1 slots=1 second=0 rom=0x1000 "
                       "vram=0x80071000 size=0x100000"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("fake runtime: select_rom synth.z64 velkor.n64.us.1.0\n"),
            std::string::npos);
  EXPECT_NE(r.out.find("fake runtime: set_app_folder_path " + data().string() + "\n"),
            std::string::npos);
  // Both lines are searched for as one string, so the hooks must be reported directly after
  // start_runtime with no other line between them.
  EXPECT_NE(r.out.find("fake runtime: start_runtime window=1,0 version=0.2.1'' "
                       "retry=1,1,1,0,0,0,1 renderer=headless\n"
                       "fake runtime: native hooks host\n"),
            std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("fake runtime: request_game_start velkor.n64.us.1.0 mode=''\n"),
            std::string::npos);
  // The recording runtime runs no game, so all the counters stay at zero. Comparing the whole
  // stream also rules out any other message.
  EXPECT_EQ(r.err,
            "Headless boot window elapsed: threads=0 vi=0 display_lists=0 screens=0 "
            "rsp_requests=0\n");
  // Boot mode does not remember the cartridge.
  EXPECT_EQ(read_text(data() / "settings.ini").find("synth.z64"), std::string::npos);
}

TEST_F(CommandLine, SynchronizedRestartNeedsCompleteCredentials) {
  write_synthetic("synth.z64");
  set_env("VELK_ONLINE_ROLE", "host");
  set_env("VELK_ONLINE_SESSION", "12");
  set_env("VELK_ONLINE_RELAY_HOST", "relay.example");
  set_env("VELK_ONLINE_TOKEN", "t");
  // The other credentials are filled in, so the port decides: one has text after its digits, the
  // other is one above 65535, the highest port.
  for (const std::string port : {"80x", "65536"}) {
    set_env("VELK_ONLINE_RELAY_PORT", port);
    const Result r = run({"--online-resume", "synth.z64"});
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.err.rfind("Velkor could not start: Invalid or incomplete synchronized restart "
                          "credentials\n",
                          0),
              0u)
        << r.err;
  }
}

}  // namespace command_line_test
}  // namespace

namespace {
namespace command_line_test {

TEST_F(CommandLine, RememberedCartridgeIsRecheckedAndPlayRemembersItsCartridge) {
  write_synthetic("synth.z64");
  set_env("SDL_VIDEODRIVER", "dummy");
  // Play mode records the absolute path before SDL comes up (which cannot give a window here).
  Result r = run({"--play", "synth.z64"});
  EXPECT_EQ(r.code, 1) << r.err;
  const std::string remembered = "rom.last_path=" + fs::canonical(path("synth.z64")).string();
  // Searching with the line end included makes sure the value stops there and is not just the
  // start of a longer path.
  EXPECT_NE(read_text(data() / "settings.ini").find(remembered + "\r\n"), std::string::npos)
      << read_text(data() / "settings.ini");

  // The remembered image has changed since: it is refused and the picker is asked instead.
  std::vector<unsigned char> longer(app::rom_image_size + 1, 0);
  write_file(path("synth.z64"), longer);
  r = run({});
  // There is no display in this run, so asking for another cartridge ends without a choice, which
  // is no failure.
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(r.err.rfind("Remembered ROM is no longer usable: ROM must be exactly 8 MiB: " +
                            fs::canonical(path("synth.z64")).string() + " holds 8388609 bytes\n"
                            "No cartridge image chosen: ",
                        0),
            0u)
      << r.err;
}

}  // namespace command_line_test
}  // namespace
