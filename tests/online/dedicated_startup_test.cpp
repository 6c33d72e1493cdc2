// "--dedicated-server" through the program's start-up: velkor_test_host (the real entry with a
// recording runtime, whose main loop runs the per-iteration callback) as a child process.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/fake_runtime.h"
#include "tests/online/authority_fixtures.h"
#include "tests/online/child_process.h"
#include "tests/support/temp_dir.h"

namespace {
namespace dedicated_startup_test {

using namespace authoritytest;

TEST(DedicatedStartUp, TheServerModeBindsTheRelayAsHostAndPumpsEveryIteration) {
  std::unique_ptr<relaytest::TestRelay> relay = make_relay();
  ASSERT_TRUE(relay->ok());
  testsupport::TempDir dir;
  const std::vector<std::uint8_t> rom = testsupport::synthetic_rom();
  testsupport::write_file(dir / "synth.z64", {rom.begin(), rom.end()});

  const std::filesystem::path output = dir / "output.txt";
  const pid_t pid = onlinetest::spawn_child(
      {VELK_TEST_HOST,
       {"velkor_test_host", "--dedicated-server", "synth.z64"},
       {"VELK_", "DISPLAY=", "TMPDIR="},
       {"VELK_DATA_DIR=" + (dir / "data").string(), "TMPDIR=" + dir.path().string(),
        "VELK_DEDICATED_SESSION=" + std::to_string(kSession), "VELK_DEDICATED_RELAY_HOST=127.0.0.1",
        "VELK_DEDICATED_RELAY_PORT=" + std::to_string(relay->port()), "VELK_DEDICATED_TOKEN=" + kHostToken},
       output,
       dir.path()});
  ASSERT_GT(pid, 0);

  // It runs until it is ended: wait for the pump's line, then end it.
  const bool pumping = authoritytest::wait_for(
      [&] {
        return testsupport::read_text(output).find("VELK_AUTHORITY network pump active\n") != std::string::npos;
      },
      std::chrono::milliseconds(30'000));
  const bool ended_early = onlinetest::end_running_child(pid);
  const std::string text = testsupport::read_text(output);
  EXPECT_TRUE(pumping) << text;
  EXPECT_FALSE(ended_early) << text;
  EXPECT_TRUE(relay->has_seat(kSession, 0)) << "registered as the session's host";
  EXPECT_NE(text.find("Registered all translated game code"), std::string::npos) << text;
  EXPECT_EQ(text.find(kHostToken), std::string::npos) << text;
}

}  // namespace dedicated_startup_test
}  // namespace
