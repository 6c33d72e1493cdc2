// The Linux dialog back end against stub zenity and kdialog programs: a temporary folder that is
// all of PATH holds shell scripts that note their argument vector and answer as told.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "renderer/display/tool_services.h"
#include "renderer/rhi/render_report.h"
#include "tests/support/temp_dir.h"

namespace {
namespace file_dialog_linux_test {

using namespace Vexel;
namespace fs = std::filesystem;

class LinuxFileDialogs : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* path = std::getenv("PATH");
    savedPath_ = path != nullptr ? path : "";
    ::setenv("PATH", dir_.path().c_str(), 1);
    previous_ = FileDialog::installBackend(FileDialog::nativeFileDialogLinux);
    previousSink_ = setRenderMessageSink([this](const std::string& line) { messages_.push_back(line); });
  }
  void TearDown() override {
    setRenderMessageSink(previousSink_);
    FileDialog::installBackend(previous_);
    ::setenv("PATH", savedPath_.c_str(), 1);
  }

  // A stub `name` that writes its arguments (each ended by a NUL) to "<name>.args", prints the
  // bytes of "answer" and exits with `code`. With `hold` it first creates "started" and waits
  // (boundedly) for "release".
  void installStub(const std::string& name, int code, bool hold = false) {
    const std::string d = dir_.path().string();
    std::string script = "#!/bin/sh\n";
    script += "for a in \"$@\"; do printf '%s\\0' \"$a\"; done > '" + d + "/" + name + ".args'\n";
    if (hold) {
      script += ": > '" + d + "/started'\n";
      script += "i=0\nwhile [ ! -e '" + d + "/release' ] && [ $i -lt 6000 ]; do /bin/sleep 0.01; i=$((i+1)); done\n";
    }
    script += "[ -e '" + d + "/answer' ] && while IFS= read -r line || [ -n \"$line\" ]; do printf '%s\\n' \"$line\"; "
              "done < '" + d + "/answer'\n";
    script += "exit " + std::to_string(code) + "\n";
    const fs::path file = dir_ / name;
    testsupport::write_text(file, script);
    ::chmod(file.c_str(), 0755);
  }
  void answer(const std::string& path) { testsupport::write_text(dir_ / "answer", path + "\n"); }

  // The argument vector the stub received.
  std::vector<std::string> argumentsOf(const std::string& name) const {
    const std::string text = testsupport::read_text(dir_ / (name + ".args"));
    std::vector<std::string> arguments;
    size_t start = 0;
    for (size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1) {
      arguments.push_back(text.substr(start, end - start));
    }
    return arguments;
  }

  testsupport::TempDir dir_;
  std::string savedPath_;
  FileDialog::Backend previous_{};
  RenderMessageSink previousSink_;
  std::vector<std::string> messages_;
};

const FileFilterList kFilters = {FileFilter("VXZ Files", "vxz"), FileFilter("Image Files", "dds,png")};

std::string utf8(const std::wstring& text) { return utf8FromWide(text); }

TEST_F(LinuxFileDialogs, EachDialogStartsItsProgramWithItsArgumentsAndReturnsThePrintedPath) {
  struct Case {
    const char* program;  // the one stub on PATH
    std::wstring (*dialog)();
    std::vector<std::string> arguments;  // after the program's own name
  };
  const Case cases[] = {
      {"zenity", [] { return FileDialog::getDirectoryPath(); }, {"--file-selection", "--directory"}},
      {"zenity",
       [] { return FileDialog::getOpenFilename(kFilters); },
       {"--file-selection", "--file-filter=VXZ Files | *.vxz", "--file-filter=Image Files | *.dds *.png"}},
      {"zenity",
       [] { return FileDialog::getSaveFilename({FileFilter("BIN Files", "bin")}); },
       {"--file-selection", "--save", "--confirm-overwrite", "--file-filter=BIN Files | *.bin"}},
      {"zenity", [] { return FileDialog::getOpenFilename({}); }, {"--file-selection"}},
      {"kdialog", [] { return FileDialog::getDirectoryPath(); }, {"--getexistingdirectory", "."}},
      {"kdialog",
       [] { return FileDialog::getOpenFilename(kFilters); },
       {"--getopenfilename", ".", "*.vxz|VXZ Files\n*.dds *.png|Image Files"}},
      {"kdialog",
       [] { return FileDialog::getSaveFilename({FileFilter("BIN Files", "bin")}); },
       {"--getsavefilename", ".", "*.bin|BIN Files"}},
  };
  // Spaces, both quotes, a shell's special characters and non-ASCII letters come back as they are.
  const std::string chosen = dir_.path().string() + "/My \"Packs\" 'n' $HOME `x` \\ Größe ✓.vxz";
  answer(chosen);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.program) + " " + (c.arguments.empty() ? "" : c.arguments[0]) +
                 (c.arguments.size() > 1 ? " " + c.arguments.back() : ""));
    fs::remove(dir_ / "zenity");
    fs::remove(dir_ / "kdialog");
    fs::remove(dir_ / (std::string(c.program) + ".args"));
    installStub(c.program, 0);
    // kdialog is the fallback only: with both installed zenity is the one started.
    if (std::string(c.program) == "kdialog") {
      EXPECT_EQ(utf8(c.dialog()), chosen);
    } else {
      installStub("kdialog", 0);
      EXPECT_EQ(utf8(c.dialog()), chosen);
      EXPECT_FALSE(fs::exists(dir_ / "kdialog.args"));
    }
    EXPECT_EQ(argumentsOf(c.program), c.arguments);
    EXPECT_FALSE(FileDialog::isOpen());
  }
  EXPECT_TRUE(messages_.empty());
}

TEST_F(LinuxFileDialogs, ACancelAFailureOrNoProgramChoosesNothing) {
  answer("/data/should-not-be-taken.vxz");
  for (const char* program : {"zenity", "kdialog"}) {
    for (int code : {1, 5}) {
      SCOPED_TRACE(std::string(program) + " exits " + std::to_string(code));
      fs::remove(dir_ / "zenity");
      fs::remove(dir_ / "kdialog");
      installStub(program, code);
      EXPECT_EQ(FileDialog::getDirectoryPath(), L"");
      EXPECT_EQ(FileDialog::getOpenFilename(kFilters), L"");
      EXPECT_EQ(FileDialog::getSaveFilename(kFilters), L"");
    }
  }
  // A program that answers 0 without printing a path chose nothing either.
  fs::remove(dir_ / "answer");
  EXPECT_EQ(FileDialog::getOpenFilename(kFilters), L"");
  EXPECT_TRUE(messages_.empty());

  // Neither program exists: nothing is chosen, and the log says why once.
  fs::remove(dir_ / "zenity");
  fs::remove(dir_ / "kdialog");
  EXPECT_EQ(FileDialog::getDirectoryPath(), L"");
  EXPECT_EQ(FileDialog::getOpenFilename(kFilters), L"");
  EXPECT_EQ(FileDialog::getSaveFilename(kFilters), L"");
  EXPECT_FALSE(FileDialog::isOpen());
  ASSERT_EQ(messages_.size(), 1u);
  EXPECT_NE(messages_[0].find("zenity or kdialog"), std::string::npos) << messages_[0];
}

TEST_F(LinuxFileDialogs, TheDialogCountsAsOpenOnlyWhileTheProgramRuns) {
  installStub("zenity", 0, true);
  answer("/data/pack.vxz");
  EXPECT_FALSE(FileDialog::isOpen());
  std::wstring result;
  std::thread caller([&] { result = FileDialog::getOpenFilename(kFilters); });
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!fs::exists(dir_ / "started") && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  EXPECT_TRUE(fs::exists(dir_ / "started"));
  EXPECT_TRUE(FileDialog::isOpen());
  testsupport::write_text(dir_ / "release", "");
  caller.join();
  EXPECT_EQ(result, L"/data/pack.vxz");
  EXPECT_FALSE(FileDialog::isOpen());
}

}  // namespace file_dialog_linux_test
}  // namespace
