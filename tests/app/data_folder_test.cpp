// The data folder: every case runs in a child process with an environment of its own.
#include "app/data_folder.h"

#include <pwd.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/user_folders.h"
#include "tests/support/temp_dir.h"

namespace {
namespace data_folder_test {

namespace fs = std::filesystem;
using testsupport::TempDir;
using testsupport::write_text;

// Checks which data folder the program chooses for a given environment and program path. Both the
// environment and the detected portable folder are state of the whole process, so a case runs
// through in_child: a forked copy changes its variables, working folder or user, calls
// detect_portable_folder and then data_folder, and sends the answer back through a pipe as text.
// The checks are made in the parent, since a failure recorded in the child would be lost with it.
// The variables listed here are cleared first, so that the tester's own settings cannot decide a
// case.
const char* const folder_variables[] = {"VELK_DATA_DIR", "LOCALAPPDATA", "APPDATA",
                                        "XDG_DATA_HOME", "HOME"};

// Runs `body` in a child process and returns what it returned, or "error: " and the text of what
// it threw.
std::string in_child(const std::function<std::string()>& body) {
  int pipe_ends[2];
  if (pipe(pipe_ends) != 0) {
    ADD_FAILURE() << "pipe failed";
    return {};
  }
  const pid_t child = fork();
  // The child works on a copy of the process, so whatever body does to variables, folder or user
  // id ends with it.
  if (child == 0) {
    close(pipe_ends[0]);
    std::string result;
    try {
      result = body();
    } catch (const std::exception& error) {
      // The prefix lets the parent tell a thrown message from a returned path.
      result = std::string("error: ") + error.what();
    }
    const char* data = result.data();
    std::size_t left = result.size();
    while (left > 0) {
      // A write may take fewer bytes than it was given, so the loop goes on from where it stopped.
      const ssize_t written = write(pipe_ends[1], data, left);
      // The nonzero status makes the parent's check at the end fail, so a cut-off answer does not
      // go unnoticed.
      if (written <= 0) _exit(3);
      data += written;
      left -= static_cast<std::size_t>(written);
    }
    // Leaves without running exit handlers or flushing output buffers copied from the parent,
    // which would otherwise appear twice.
    _exit(0);
  }
  // As long as the parent held this end open, its read would never meet the end of the data.
  close(pipe_ends[1]);
  std::string result;
  char buffer[512];
  ssize_t got;
  while ((got = read(pipe_ends[0], buffer, sizeof buffer)) > 0) result.append(buffer, got);
  close(pipe_ends[0]);
  int status = 0;
  // Comes after reading to the end: a child with more to say than the pipe holds would block, and
  // waiting for it first would never finish.
  waitpid(child, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return result;
}

// Replaces every marker: with the root /tmp/t, {root}/local becomes /tmp/t/local. The search
// starts again from the front each time, so the root itself must not contain the marker.
std::string replace_root(std::string text, const fs::path& root) {
  const std::string marker = "{root}";
  for (std::size_t at; (at = text.find(marker)) != std::string::npos;) {
    text.replace(at, marker.size(), root.string());
  }
  return text;
}

struct Variable {
  const char* name;
  const char* value;  // "{root}" stands for the test tree
};

// The pointers are not owned; some point into strings of the test, which must outlive the cases.
struct FolderCase {
  const char* name;
  std::vector<Variable> environment;
  // Need not exist as a file: only the folder it would lie in is looked at for the marker.
  const char* program;   // "" for none
  const char* expected;  // the data folder
};

// Reads the password database and not HOME, so the expected value does not depend on the
// environment under test. Empty when the user has no entry.
std::string account_home() {
  const passwd* entry = getpwuid(getuid());
  return entry != nullptr && entry->pw_dir != nullptr ? entry->pw_dir : "";
}

TEST(DataFolder, OrderOfPreference) {
  TempDir tree;
  const fs::path root = tree.path();
  fs::create_directories(root / "portable");
  // An empty marker is enough; only its presence counts.
  write_text(root / "portable" / "portable.txt", "");
  fs::create_directories(root / "folder" / "portable.txt");
  fs::create_directories(root / "linked");
  // The link's own folder is the portable one, so the expected path is linked/userdata and not
  // portable/userdata.
  fs::create_symlink(root / "portable" / "portable.txt", root / "linked" / "portable.txt");
  fs::create_directories(root / "dangling");
  fs::create_symlink(root / "missing", root / "dangling" / "portable.txt");
  fs::create_directories(root / "plain");

  const std::string home = account_home();
  const std::string account_data = home + "/.local/share/Velkor";
  // Each case gives the winning source along with lower ones that must lose: the portable folder
  // beats LOCALAPPDATA, and APPDATA and an absolute XDG_DATA_HOME beat HOME. An empty variable
  // counts as unset. TMPDIR is set in the last two cases to show that it is not preferred to the
  // account's home.
  const FolderCase cases[] = {
      {"data dir wins over everything, taken as given",
       {{"VELK_DATA_DIR", "rel/./dir"}, {"LOCALAPPDATA", "{root}/local"}, {"HOME", "{root}/home"}},
       "{root}/portable/velkor", "rel/./dir"},
      {"empty data dir falls through to the portable folder",
       {{"VELK_DATA_DIR", ""}, {"LOCALAPPDATA", "{root}/local"}},
       "{root}/portable/velkor", "{root}/portable/userdata"},
      {"linked marker file is followed",
       {{"LOCALAPPDATA", "{root}/local"}}, "{root}/linked/velkor", "{root}/linked/userdata"},
      {"marker folder does nothing",
       {{"LOCALAPPDATA", "{root}/local"}}, "{root}/folder/velkor", "{root}/local/Velkor"},
      {"dangling marker link does nothing",
       {{"LOCALAPPDATA", "{root}/local"}}, "{root}/dangling/velkor", "{root}/local/Velkor"},
      {"no program path, no portable folder",
       {{"LOCALAPPDATA", "{root}/local"}}, "", "{root}/local/Velkor"},
      {"roaming folder without a local one",
       {{"LOCALAPPDATA", ""}, {"APPDATA", "{root}/roaming"}, {"HOME", "{root}/home"}},
       "{root}/plain/velkor", "{root}/roaming/Velkor"},
      {"absolute XDG data home",
       {{"XDG_DATA_HOME", "{root}/xdg"}, {"HOME", "{root}/home"}}, "{root}/plain/velkor",
       "{root}/xdg/Velkor"},
      {"relative XDG data home is ignored",
       {{"XDG_DATA_HOME", "xdg"}, {"HOME", "{root}/home"}}, "{root}/plain/velkor",
       "{root}/home/.local/share/Velkor"},
      {"empty XDG data home is ignored",
       {{"XDG_DATA_HOME", ""}, {"HOME", "{root}/home"}}, "", "{root}/home/.local/share/Velkor"},
      {"empty HOME takes the account's home", {{"HOME", ""}, {"TMPDIR", "{root}"}}, "",
       account_data.c_str()},
      {"unset HOME takes the account's home", {{"TMPDIR", "{root}"}}, "", account_data.c_str()},
  };
  // With an empty home the expected path would start at the file system's root and mean nothing.
  ASSERT_FALSE(home.empty());
  for (const FolderCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string result = in_child([&] {
      // Clearing comes first, then the case sets its own, so a variable it does not mention is
      // truly unset.
      for (const char* name : folder_variables) unsetenv(name);
      for (const Variable& v : c.environment) setenv(v.name, replace_root(v.value, root).c_str(), 1);
      // Must come before data_folder, which uses the portable folder found here.
      app::detect_portable_folder(replace_root(c.program, root));
      return app::data_folder().string();
    });
    EXPECT_EQ(result, replace_root(c.expected, root));
  }
}

TEST(DataFolder, RelativeProgramPathIsMadeAbsolute) {
  TempDir tree;
  fs::create_directories(tree / "bin");
  write_text(tree / "bin" / "portable.txt", "portable\n");
  const std::string result = in_child([&] {
    // The relative program path below is resolved from this folder.
    if (chdir(tree.path().c_str()) != 0) return std::string("chdir failed");
    app::detect_portable_folder("bin/velkor");
    std::string first = app::portable_folder().value_or("none").string();
    app::detect_portable_folder(tree / "elsewhere" / "velkor");  // forgets the first one
    // The child can return one string, so both answers are joined with a bar.
    return first + "|" + app::portable_folder().value_or("none").string();
  });
  EXPECT_EQ(result, (tree / "bin" / "userdata").string() + "|none");
}

TEST(DataFolder, NoHomeAtAllAsksForTheDataDirVariable) {
  // Only root may switch to an arbitrary user id.
  if (geteuid() != 0) GTEST_SKIP() << "needs to run as a user without a password entry";
  // Counts upward until an id has no password entry, so no account home can be found for it.
  uid_t stranger = 54321;
  while (getpwuid(stranger) != nullptr) ++stranger;
  TempDir tree;
  const std::string result = in_child([&] {
    for (const char* name : folder_variables) unsetenv(name);
    setenv("TMPDIR", tree.path().c_str(), 1);
    // The group has to change first: once the user id is given up, the process may no longer
    // change its group.
    if (setgid(stranger) != 0 || setuid(stranger) != 0) return std::string("setuid failed");
    app::detect_portable_folder("");
    return app::data_folder().string();
  });
  // An error is required even though TMPDIR names a usable folder, so the program does not quietly
  // settle there.
  EXPECT_EQ(result.rfind("error: ", 0), 0u) << result;
  EXPECT_NE(result.find("VELK_DATA_DIR"), std::string::npos) << result;
}

TEST(DataFolder, ExecutablePathIsTheRunningProgram) {
  // The argument is no real path, so a correct answer can only come from the running process.
  const fs::path own = platform::executable_path("argv0-fallback");
  EXPECT_TRUE(own.is_absolute()) << own;
  EXPECT_EQ(own.filename(), "tests_app");  // the test program of tests/app
  // Compares the files themselves and not the spelling of their paths.
  EXPECT_TRUE(fs::equivalent(own, "/proc/self/exe"));
}

}  // namespace data_folder_test
}  // namespace
