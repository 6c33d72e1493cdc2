// "--dedicated-server" through the program's start-up: velkor_test_host (the real entry with a
// recording runtime, whose main loop runs the per-iteration callback) as a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/fake_runtime.h"
#include "tests/online/authority_fixtures.h"
#include "tests/support/temp_dir.h"

extern char** environ;

namespace {

using namespace authoritytest;

TEST(DedicatedStartUp, TheServerModeBindsTheRelayAsHostAndPumpsEveryIteration) {
  std::unique_ptr<relaytest::TestRelay> relay = make_relay();
  ASSERT_TRUE(relay->ok());
  testsupport::TempDir dir;
  const std::vector<std::uint8_t> rom = testsupport::synthetic_rom();
  testsupport::write_file(dir / "synth.z64", {rom.begin(), rom.end()});

  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    if (entry.rfind("VELK_", 0) != 0 && entry.rfind("DISPLAY=", 0) != 0 && entry.rfind("TMPDIR=", 0) != 0) {
      env_text.push_back(entry);
    }
  }
  for (const std::string& v :
       {"VELK_DATA_DIR=" + (dir / "data").string(), "TMPDIR=" + dir.path().string(),
        "VELK_DEDICATED_SESSION=" + std::to_string(kSession), std::string("VELK_DEDICATED_RELAY_HOST=127.0.0.1"),
        "VELK_DEDICATED_RELAY_PORT=" + std::to_string(relay->port()), "VELK_DEDICATED_TOKEN=" + kHostToken}) {
    env_text.push_back(v);
  }
  std::vector<std::string> arg_text = {"velkor_test_host", "--dedicated-server", "synth.z64"};
  std::vector<char*> argv, envp;
  for (auto& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  const std::filesystem::path output = dir / "output.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addchdir_np(&actions, dir.path().c_str());
  pid_t pid = 0;
  ASSERT_EQ(posix_spawn(&pid, VELK_TEST_HOST, &actions, nullptr, argv.data(), envp.data()), 0);
  posix_spawn_file_actions_destroy(&actions);

  // It runs until it is ended: wait for the pump's line, then end it.
  const bool pumping = authoritytest::wait_for(
      [&] {
        return testsupport::read_text(output).find("VELK_AUTHORITY network pump active\n") != std::string::npos;
      },
      std::chrono::milliseconds(30'000));
  int status = 0;
  const bool ended_early = ::waitpid(pid, &status, WNOHANG) == pid;
  if (!ended_early) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  }
  const std::string text = testsupport::read_text(output);
  EXPECT_TRUE(pumping) << text;
  EXPECT_FALSE(ended_early) << text;
  EXPECT_TRUE(relay->has_seat(kSession, 0)) << "registered as the session's host";
  EXPECT_NE(text.find("Registered all translated game code"), std::string::npos) << text;
  EXPECT_EQ(text.find(kHostToken), std::string::npos) << text;
}

}  // namespace
