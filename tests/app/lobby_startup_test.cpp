// The host's lobby calls against the loopback HTTP server: the live services record in the test
// process, and the dedicated join of velkor_test_host (the real entry with a recording runtime)
// run as a child process.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "app/host_services.h"
#include "tests/app/fake_runtime.h"
#include "tests/online/lobby_fixtures.h"
#include "tests/online/test_http_server.h"
#include "tests/support/temp_dir.h"

// Checks lobby calls over real HTTP, from the caller down to the bytes the server receives. A test
// scripts the reply before making the call that will use it, then reads the recorded requests. The
// calls come either from this process, through the services record, or from a child started by
// run_host, which gets the server's address in its environment and whose output and files are
// examined after it ends.
extern char** environ;

namespace {
namespace lobby_startup_test {

namespace fs = std::filesystem;
using httptest::Reply;
using httptest::TestHttpServer;
using testsupport::read_text;
using testsupport::TempDir;

class HostLobbyCalls : public ::testing::Test {
 protected:
  void SetUp() override {
    // Checked first, since the URL below is of use only if the server is listening.
    ASSERT_TRUE(server_.ok());
    ::setenv("no_proxy", "*", 1);
    ::setenv("VELK_MASTER_URL", server_.url().c_str(), 1);
  }
  void TearDown() override { ::unsetenv("VELK_MASTER_URL"); }

  TestHttpServer server_;
};

TEST_F(HostLobbyCalls, TheLiveRecordCreatesJoinsAndDeletesThroughTheService) {
  app::HostServices& services = app::host_services();
  // Replies are queued ahead because the call blocks until it has its answer.
  server_.script(Reply::json(201, lobbytest::hosted_answer().dump()));
  const app::LobbyReply hosted = services.create_lobby("Cold Boot Test", 2, "eastus");
  EXPECT_EQ(hosted.lobby_id, "L1");
  EXPECT_EQ(hosted.host_secret, "host-secret-1");
  EXPECT_EQ(hosted.session, 0xDEADBEEFull);
  EXPECT_EQ(hosted.relay_host, "127.0.0.1");
  EXPECT_EQ(hosted.relay_port, 4000);
  EXPECT_EQ(hosted.token, "relay-token-1");

  server_.script(Reply::json(200, lobbytest::joined_answer().dump()));
  // The token passed in is the one sent, and the answer carries its replacement, resume-token-2,
  // for the next join.
  const app::LobbyReply joined = services.join_lobby("L1", "resume-token-1");
  EXPECT_EQ(joined.session, 0x0123456789ABCDEFull);
  EXPECT_EQ(joined.relay_port, 4000);
  EXPECT_EQ(joined.token, "join-token-1");
  EXPECT_EQ(joined.resume_token, "resume-token-2");

  // Deletion never fails, whatever the service answers.
  server_.script(Reply::json(500, "{}"));
  services.delete_lobby("L1", "host-secret-1");

  ASSERT_TRUE(server_.wait_for_requests(3));
  const std::vector<httptest::Request> got = server_.requests();
  ASSERT_EQ(got.size(), 3u);
  EXPECT_EQ(got[0].target, "/lobbies");
  EXPECT_NE(got[0].body.find(R"("build":"pc-port-v2")"), std::string::npos) << got[0].body;
  EXPECT_NE(got[0].body.find(R"("name":"Cold Boot Test")"), std::string::npos) << got[0].body;
  EXPECT_EQ(got[1].target, "/lobbies/L1/join");
  EXPECT_NE(got[1].body.find(R"("resume_token":"resume-token-1")"), std::string::npos);
  EXPECT_EQ(got[2].method, "DELETE");
  // The host secret returned on creation authorizes the deletion and travels in this header.
  EXPECT_EQ(got[2].header("Authorization"), "Bearer host-secret-1");

  // A base URL the environment makes invalid is an error of the call, before any request.
  ::setenv("VELK_MASTER_URL", "http://example.com:8080", 1);
  // The same record worked a moment ago with the old address, so the base URL is read again for
  // the call. The count staying at 3 shows that nothing was sent.
  EXPECT_THROW(services.join_lobby("L1", ""), std::invalid_argument);
  EXPECT_EQ(server_.requests().size(), 3u);
}

// Runs velkor_test_host with `args` and the given environment (over this process's, without its
// "VELK_" variables and display); waits for it at most `limit`, then kills it. The child's
// standard output and error together.
std::string run_host(const std::vector<std::string>& args,
                     const std::vector<std::string>& extra_env, const fs::path& dir,
                     std::chrono::seconds limit) {
  // The first entry is argv[0], the program's own name; the real arguments follow it.
  std::vector<std::string> arg_text{"velkor_test_host"};
  arg_text.insert(arg_text.end(), args.begin(), args.end());
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    // Keeps settings and displays of the shell running the tests from changing what the child
    // does. The caller's own VELK_ entries are added after this filter and so survive it.
    if (entry.rfind("VELK_", 0) == 0 || entry.rfind("DISPLAY=", 0) == 0 ||
        entry.rfind("WAYLAND_DISPLAY=", 0) == 0) {
      continue;
    }
    env_text.push_back(entry);
  }
  env_text.insert(env_text.end(), extra_env.begin(), extra_env.end());
  // These point into the strings above, so neither arg_text nor env_text may change from here
  // until the spawn. Both arrays must end in a null pointer.
  std::vector<char*> argv, envp;
  for (auto& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);

  const fs::path output = dir / "output.txt";
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The actions run in the child in the order added. Standard input is empty, so a read ends at
  // once instead of waiting for a terminal.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  // Must follow the opening of descriptor 1; placed earlier, it would tie the error stream to the
  // parent's output instead of the file.
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  // Lets callers name files relative to `dir`, as the tests do with synth.z64.
  posix_spawn_file_actions_addchdir_np(&actions, dir.c_str());
  pid_t pid = 0;
  // posix_spawn returns the error number itself, and 0 on success.
  const int spawned =
      posix_spawn(&pid, VELK_TEST_HOST, &actions, nullptr, argv.data(), envp.data());
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "could not start " << VELK_TEST_HOST;
    return "";
  }
  const auto deadline = std::chrono::steady_clock::now() + limit;
  int status = 0;
  // With WNOHANG the result is 0 only while the child still runs; its pid, or -1 on an error, ends
  // the loop.
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() >= deadline) {
      ADD_FAILURE() << "velkor_test_host did not end within " << limit.count() << " s";
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      // The killed child has been reaped by now, and what it wrote so far is still returned to
      // help explain the timeout.
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // The exit status is not passed on; callers judge the run by its output, its files and the
  // server's requests.
  return read_text(output);
}

TEST_F(HostLobbyCalls, DedicatedJoinSendsTheStoredCredentialAndKeepsTheNewOne) {
  TempDir dir;
  const std::vector<uint8_t> rom = testsupport::synthetic_rom();
  testsupport::write_file(dir / "synth.z64", {rom.begin(), rom.end()});
  const fs::path credential = dir / "credentials" / "resume";
  fs::create_directories(credential.parent_path());
  // The stored line ends in CR LF, yet the body expected below holds the bare token, so the ending
  // must be stripped before sending.
  testsupport::write_text(credential, "resume-token-1\r\n");
  // Deliberately readable by group and others, so that the owner-only check below proves that the
  // rewrite narrows the permissions.
  fs::permissions(credential, fs::perms::owner_read | fs::perms::owner_write |
                                  fs::perms::group_read | fs::perms::others_read);
  server_.script(Reply::json(200, lobbytest::joined_answer().dump()));

  const std::string output = run_host(
      {"--dedicated-headless", "1", "a b/c", "synth.z64"},
      {"VELK_DATA_DIR=" + (dir / "data").string(), "VELK_MASTER_URL=" + server_.url(),
       "VELK_DEDICATED_RESUME_FILE=" + credential.string(), "no_proxy=*"},
      dir.path(), std::chrono::seconds(60));

  ASSERT_TRUE(server_.wait_for_requests(1)) << output;
  const httptest::Request join = server_.requests().at(0);
  EXPECT_EQ(join.method, "POST");
  // The lobby id "a b/c" has to stay one path segment, so its space and slash are percent-encoded.
  EXPECT_EQ(join.target, "/lobbies/a%20b%2Fc/join");
  EXPECT_EQ(join.body,
            R"({"build":"pc-port-v2","platform":"pc","protocol":1,"resume_token":"resume-token-1"})");

  // The file now holds the token from the answer, ended by a single line feed, and no temporary
  // file may remain beside it.
  EXPECT_EQ(read_text(credential), "resume-token-2\n");
  EXPECT_EQ(fs::status(credential).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  EXPECT_FALSE(fs::exists(credential.string() + ".tmp"));
  // Neither the old and new resume tokens nor the join token may reach the terminal.
  for (const std::string secret : {"resume-token-1", "resume-token-2", "join-token-1"}) {
    EXPECT_EQ(output.find(secret), std::string::npos) << secret << " in:\n" << output;
  }
}

TEST_F(HostLobbyCalls, TheServicesRefusalReachesTheTerminalAndCrashLogEscaped) {
  TempDir dir;
  const std::vector<uint8_t> rom = testsupport::synthetic_rom();
  testsupport::write_file(dir / "synth.z64", {rom.begin(), rom.end()});
  // The line break is there so that, printed raw, the rest would look like a message of the
  // program's own on a new line.
  const std::string hostile = "\x1B[2J\x1B[31mno\r\nVelkor stopped: forged";
  const nlohmann::json refusal = {{"message", hostile + std::string(65000, 'm')}};
  server_.script(Reply::json(403, refusal.dump()));

  const std::string output = run_host(
      {"--dedicated-headless", "1", "L1", "synth.z64"},
      {"VELK_DATA_DIR=" + (dir / "data").string(), "VELK_MASTER_URL=" + server_.url(), "no_proxy=*"},
      dir.path(), std::chrono::seconds(60));
  ASSERT_TRUE(server_.wait_for_requests(1)) << output;

  const std::string escaped = "\\x1b[2J\\x1b[31mno\\r\\nVelkor stopped: forged";
  // The service's words in at most 200 characters, the cut marked.
  const std::string said = "master service returned HTTP 403: " + escaped +
                           std::string(200 - 3 - escaped.size(), 'm') + "...";
  const std::string log = read_text(dir / "data" / "crash.log");
  for (const auto& [where, text] : {std::pair{"terminal", output}, std::pair{"crash.log", log}}) {
    SCOPED_TRACE(where);
    EXPECT_NE(text.find(said + "\n"), std::string::npos) << text;
    EXPECT_EQ(text.find('\x1B'), std::string::npos);
    // The forged words may appear, but only after the escaped break and never at the start of a
    // line.
    EXPECT_EQ(text.find("\nVelkor stopped"), std::string::npos);
  }
  EXPECT_NE(output.find("Velkor could not start: " + said), std::string::npos) << output;
}

}  // namespace lobby_startup_test
}  // namespace
