// The file dialogs' back end on Linux: the desktop's own dialog programs, zenity or (where zenity
// is not installed) kdialog, started with their arguments as separate strings (never through a
// shell) and read from their standard output. A program that answers 0 printed the chosen path
// on its first line; 1 is a cancel; anything else, or no program at all, chooses nothing.
#include "renderer/display/tool_services.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "renderer/rhi/render_report.h"

extern char** environ;

namespace Vexel::FileDialog {

namespace {

enum class Request { Folder, Open, Save };

// The executable called `name` in the first folder of PATH that has one; "" when none has.
std::string findOnPath(const char* name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return {};
  const std::string folders = path;
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) end = folders.size();
    const std::string folder = folders.substr(start, end - start);
    if (!folder.empty()) {
      const std::string candidate = folder + "/" + name;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
    }
    start = end + 1;
  }
  return {};
}

// The extensions of a filter ("dds,png") as glob patterns joined by spaces ("*.dds *.png").
std::string patterns(const NativeFilter& filter) {
  const std::string spec = utf8FromWide(filter.spec != nullptr ? filter.spec : L"");
  std::string out;
  size_t start = 0;
  while (start <= spec.size()) {
    size_t end = spec.find(',', start);
    if (end == std::string::npos) end = spec.size();
    const std::string extension = spec.substr(start, end - start);
    if (!extension.empty()) {
      if (!out.empty()) out += ' ';
      out += "*." + extension;
    }
    start = end + 1;
  }
  return out.empty() ? "*" : out;
}

std::string label(const NativeFilter& filter) { return utf8FromWide(filter.name != nullptr ? filter.name : L""); }

std::string startFolder(const wchar_t* defaultPath) {
  return defaultPath != nullptr && defaultPath[0] != 0 ? utf8FromWide(defaultPath) : std::string(".");
}

// zenity --file-selection [--directory | --save --confirm-overwrite] [--filename=PATH]
// [--file-filter=LABEL | PATTERNS]...
std::vector<std::string> zenityArguments(Request request, const NativeFilter* filters, uint32_t count,
                                         const wchar_t* defaultPath, const wchar_t* defaultName) {
  std::vector<std::string> arguments = {"zenity", "--file-selection"};
  if (request == Request::Folder) arguments.push_back("--directory");
  // A chosen file that exists is only overwritten once the player confirms it (kdialog asks by
  // itself).
  if (request == Request::Save) {
    arguments.push_back("--save");
    arguments.push_back("--confirm-overwrite");
  }
  std::string filename;
  if (defaultPath != nullptr && defaultPath[0] != 0) filename = utf8FromWide(defaultPath) + "/";
  if (defaultName != nullptr && defaultName[0] != 0) filename += utf8FromWide(defaultName);
  if (!filename.empty()) arguments.push_back("--filename=" + filename);
  for (uint32_t i = 0; i < count; ++i) {
    arguments.push_back("--file-filter=" + label(filters[i]) + " | " + patterns(filters[i]));
  }
  return arguments;
}

// kdialog --getexistingdirectory START | --getopenfilename START [FILTER] | --getsavefilename START
// [FILTER], the filters in kdialog's form "PATTERNS|LABEL", one a line.
std::vector<std::string> kdialogArguments(Request request, const NativeFilter* filters, uint32_t count,
                                          const wchar_t* defaultPath, const wchar_t* defaultName) {
  std::string start = startFolder(defaultPath);
  if (request == Request::Save && defaultName != nullptr && defaultName[0] != 0) {
    start += "/" + utf8FromWide(defaultName);
  }
  const char* option = request == Request::Folder ? "--getexistingdirectory"
                       : request == Request::Open ? "--getopenfilename"
                                                  : "--getsavefilename";
  std::vector<std::string> arguments = {"kdialog", option, start};
  if (request != Request::Folder && count > 0) {
    std::string filter;
    for (uint32_t i = 0; i < count; ++i) {
      if (i > 0) filter += '\n';
      filter += patterns(filters[i]) + "|" + label(filters[i]);
    }
    arguments.push_back(filter);
  }
  return arguments;
}

// Runs the program with the arguments (standard input from /dev/null) and collects its standard
// output; false when it could not be started. `status` is its exit code, -1 for a signal.
bool runProgram(const std::string& program, std::vector<std::string> arguments, std::string& output,
                int& status) {
  int pipeEnds[2];
  if (::pipe2(pipeEnds, O_CLOEXEC) != 0) return false;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(&actions, pipeEnds[1], 1);
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = ::posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(pipeEnds[1]);
  if (spawned != 0) {
    ::close(pipeEnds[0]);
    return false;
  }
  char buffer[4096];
  for (;;) {
    const ssize_t n = ::read(pipeEnds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    output.append(buffer, static_cast<size_t>(n));
  }
  ::close(pipeEnds[0]);
  int waitStatus = 0;
  pid_t waited;
  while ((waited = ::waitpid(pid, &waitStatus, 0)) < 0 && errno == EINTR) {
  }
  status = waited == pid && WIFEXITED(waitStatus) ? WEXITSTATUS(waitStatus) : -1;
  return true;
}

wchar_t* copyOut(const std::wstring& text) {
  wchar_t* copy = new wchar_t[text.size() + 1];
  text.copy(copy, text.size());
  copy[text.size()] = 0;
  return copy;
}

std::atomic<bool> missingReported{false};

int32_t ask(Request request, wchar_t** path, const NativeFilter* filters, uint32_t count,
            const wchar_t* defaultPath, const wchar_t* defaultName) {
  std::string program = findOnPath("zenity");
  std::vector<std::string> arguments;
  if (!program.empty()) {
    arguments = zenityArguments(request, filters, count, defaultPath, defaultName);
  } else if (!(program = findOnPath("kdialog")).empty()) {
    arguments = kdialogArguments(request, filters, count, defaultPath, defaultName);
  } else {
    if (!missingReported.exchange(true)) {
      reportRenderMessage("File dialogs need zenity or kdialog, and neither was found on PATH.");
    }
    return 2;
  }
  std::string output;
  int status = -1;
  if (!runProgram(program, std::move(arguments), output, status)) {
    reportRenderMessage("File dialog: " + program + " could not be started.");
    return 2;
  }
  if (status != 0) return 2;
  const std::string line = output.substr(0, output.find('\n'));
  if (line.empty()) return 2;
  *path = copyOut(wideFromUtf8(line));
  return 1;
}

int32_t pickFolder(wchar_t** path, const wchar_t* defaultPath) {
  return ask(Request::Folder, path, nullptr, 0, defaultPath, nullptr);
}
int32_t openDialog(wchar_t** path, const NativeFilter* filters, uint32_t count, const wchar_t* defaultPath) {
  return ask(Request::Open, path, filters, count, defaultPath, nullptr);
}
int32_t saveDialog(wchar_t** path, const NativeFilter* filters, uint32_t count, const wchar_t* defaultPath,
                   const wchar_t* defaultName) {
  return ask(Request::Save, path, filters, count, defaultPath, defaultName);
}
void release(wchar_t* path) { delete[] path; }

}  // namespace

const Backend nativeFileDialogLinux = {pickFolder, openDialog, saveDialog, release};

}  // namespace Vexel::FileDialog
