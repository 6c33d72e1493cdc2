// Child processes of the online tests: a program (often this test program re-run on one of its
// disabled tests) with a chosen environment, its standard output and error in one file (or each in
// its own).
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace onlinetest {

struct ChildSpec {
  std::string program = "/proc/self/exe";
  std::vector<std::string> args;        // argv[0] first
  std::vector<std::string> drop;        // prefixes of this process's variables the child does not get
  std::vector<std::string> variables;   // NAME=value, added
  std::filesystem::path output;         // standard output and error
  std::filesystem::path folder{};       // working folder; empty: this one
  std::filesystem::path errors{};       // standard error apart from the output; empty: with it
};

// The child's id, or -1 when it could not be started. Its standard input is /dev/null.
inline pid_t spawn_child(const ChildSpec& spec) {
  std::vector<std::string> env_text;
  for (char** e = environ; *e != nullptr; ++e) {
    const std::string entry = *e;
    bool dropped = false;
    for (const std::string& prefix : spec.drop) dropped = dropped || entry.rfind(prefix, 0) == 0;
    if (!dropped) env_text.push_back(entry);
  }
  env_text.insert(env_text.end(), spec.variables.begin(), spec.variables.end());
  std::vector<std::string> arg_text = spec.args;
  std::vector<char*> argv, envp;
  for (auto& a : arg_text) argv.push_back(a.data());
  argv.push_back(nullptr);
  for (auto& e : env_text) envp.push_back(e.data());
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, spec.output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (spec.errors.empty()) {
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, spec.errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  if (!spec.folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, spec.folder.c_str());
  pid_t pid = -1;
  if (posix_spawn(&pid, spec.program.c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// Ends a child that runs until it is ended (SIGKILL) and reaps it; true when it had ended already.
inline bool end_running_child(pid_t pid) {
  int status = 0;
  if (::waitpid(pid, &status, WNOHANG) == pid) return true;
  ::kill(pid, SIGKILL);
  ::waitpid(pid, &status, 0);
  return false;
}

struct Child {
  pid_t pid = -1;
  std::filesystem::path output;
};

// Kills the child; false when it had already ended by itself (or never started).
inline bool kill_child(Child& child) {
  if (child.pid <= 0) return false;
  int status = 0;
  const bool running = ::waitpid(child.pid, &status, WNOHANG) == 0;
  if (running) ::kill(child.pid, SIGKILL);
  ::waitpid(child.pid, &status, 0);
  child.pid = -1;
  return running;
}

// The child has ended by itself (it is reaped).
inline bool child_ended(const Child& child) {
  int status = 0;
  return child.pid > 0 && ::waitpid(child.pid, &status, WNOHANG) == child.pid;
}

// In a child: ends the process with exit code 4 after `limit`, so that a child whose parent
// failed does not run on.
inline void limit_child_lifetime(std::chrono::seconds limit, const char* line) {
  std::thread([limit, line] {
    std::this_thread::sleep_for(limit);
    std::fputs(line, stderr);
    std::_Exit(4);
  }).detach();
}

}  // namespace onlinetest
