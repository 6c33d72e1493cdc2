#pragma once
// A program run as a subprocess for the tests of the program as a player meets it: its own
// environment, its standard output and error in files of a folder, and waits bounded by a limit.
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "tests/online/child_process.h"
#include "tests/support/temp_dir.h"

namespace playtest {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// A child with its own environment (this process's, without its VELK_ variables, display and
// path unless given) and its standard output and error in files.
class Program {
 public:
  Program(const fs::path& folder, const std::string& name, const std::map<std::string, std::string>& env)
      : folder_(folder), name_(name) {
    spec_.drop = {"VELK_", "DISPLAY=", "WAYLAND_DISPLAY=", "PATH="};
    for (const auto& [variable, value] : env) {
      spec_.drop.push_back(variable + "=");
      spec_.variables.push_back(variable + "=" + value);
    }
    spec_.output = out_path();
    spec_.errors = err_path();
    spec_.folder = folder;
  }
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;
  ~Program() {
    if (pid_ > 0) onlinetest::end_running_child(pid_);
  }

  // Starts `program` with `args` (argv[0] first) in the folder.
  bool start(const std::string& program, std::vector<std::string> args) {
    spec_.program = program;
    spec_.args = std::move(args);
    pid_ = onlinetest::spawn_child(spec_);
    started_ = Clock::now();
    return pid_ > 0;
  }

  // Waits, at most `limit`, until the error stream holds `text`; false when the program ended or
  // the time ran out first.
  bool wait_for_error_text(const std::string& text, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (err().find(text) == std::string::npos) {
      if (exited() || Clock::now() > deadline) return err().find(text) != std::string::npos;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

  // Waits, at most `limit`, until `ready` holds; false when the program ended or the time ran out.
  template <typename Ready>
  bool wait_until(Ready ready, std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!ready()) {
      if (exited() || Clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return true;
  }

  void signal(int number) {
    if (pid_ > 0) ::kill(pid_, number);
  }
  // The running program's process id (-1 once it ended).
  pid_t pid() const { return pid_; }

  // The exit code (128 + signal for a killed program) once the program ended within `limit`; none
  // when it is still running then (it is killed when the object goes).
  std::optional<int> wait_exit(std::chrono::seconds limit) {
    const auto deadline = Clock::now() + limit;
    while (!exited()) {
      if (Clock::now() > deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return code_;
  }

  double seconds_run() const { return std::chrono::duration<double>(ended_ - started_).count(); }
  std::string out() const { return testsupport::read_text(out_path()); }
  std::string err() const { return testsupport::read_text(err_path()); }

 private:
  fs::path out_path() const { return folder_ / (name_ + ".out"); }
  fs::path err_path() const { return folder_ / (name_ + ".err"); }
  bool exited() {
    if (pid_ <= 0) return code_.has_value();
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) != pid_) return false;
    ended_ = Clock::now();
    code_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    pid_ = -1;
    return true;
  }

  fs::path folder_;
  std::string name_;
  onlinetest::ChildSpec spec_;
  pid_t pid_ = -1;
  std::optional<int> code_;
  Clock::time_point started_{}, ended_{};
};

// The X server's window tree as xwininfo prints it, or empty.
inline std::string window_tree(const fs::path& folder) {
  std::map<std::string, std::string> env;
  if (const char* display = std::getenv("DISPLAY")) env["DISPLAY"] = display;
  Program xwininfo(folder, "xwininfo", env);
  if (!xwininfo.start("/usr/bin/xwininfo", {"xwininfo", "-root", "-tree"})) return {};
  return xwininfo.wait_exit(std::chrono::seconds(30)) == 0 ? xwininfo.out() : std::string();
}

}  // namespace playtest
