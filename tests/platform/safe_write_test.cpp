// The safe write of a whole file: what is at the path afterwards, that no temporary file is left,
// that the folder is synced after the rename, and the backup of the old file.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/safe_write.h"
#include "tests/support/temp_dir.h"

namespace {
namespace safe_write_test {

namespace fs = std::filesystem;
using platform::SafeWrite;

std::vector<fs::path>& synced_folders() {
  static std::vector<fs::path> folders;
  return folders;
}
void record_sync(const fs::path& folder) { synced_folders().push_back(folder); }

struct WriteCase {
  const char* name;
  const char* old_text;      // the file before; null: none
  bool temporary_is_folder;  // a folder in the temporary file's place: it cannot be created
  bool path_is_folder;       // a folder that is not empty at the path: the rename fails
  bool sync_folder;
  SafeWrite result;
  const char* after;  // the text at the path afterwards; null: no file
  bool synced;
};

TEST(SafeWrite, TheFileIsTheOldOneOrTheNewOneAndTheFolderIsSyncedAfterTheRename) {
  const std::vector<WriteCase> cases = {
      {"new file", nullptr, false, false, true, SafeWrite::written, "new", true},
      {"replace", "old", false, false, true, SafeWrite::written, "new", true},
      {"replace without the folder's sync", "old", false, false, false, SafeWrite::written, "new",
       false},
      {"stale temporary file", "old", false, false, true, SafeWrite::written, "new", true},
      {"temporary file cannot be made", "old", true, false, true, SafeWrite::not_written, "old",
       false},
      {"no file and no temporary file", nullptr, true, false, true, SafeWrite::not_written,
       nullptr, false},
      {"rename fails", nullptr, false, true, true, SafeWrite::not_installed, nullptr, false},
  };
  platform::set_folder_sync_observer(record_sync);
  for (const WriteCase& c : cases) {
    testsupport::TempDir dir;
    const fs::path path = dir / "state.txt";
    const fs::path temporary = dir / "state.txt.tmp";
    if (c.old_text != nullptr) testsupport::write_text(path, c.old_text);
    if (std::string(c.name) == "stale temporary file") testsupport::write_text(temporary, "stale");
    if (c.temporary_is_folder) fs::create_directories(temporary / "inside");
    if (c.path_is_folder) fs::create_directories(path / "inside");
    synced_folders().clear();

    EXPECT_EQ(platform::write_file_safely(path, std::string_view("new"), {c.sync_folder}), c.result)
        << c.name;
    if (c.after != nullptr) {
      EXPECT_EQ(testsupport::read_text(path), c.after) << c.name;
      if (c.result == SafeWrite::written) {  // owner-only from its creation
        EXPECT_EQ(fs::status(path).permissions() & fs::perms::all,
                  fs::perms::owner_read | fs::perms::owner_write)
            << c.name;
      }
    } else if (!c.path_is_folder) {
      EXPECT_FALSE(fs::exists(path)) << c.name;
    }
    if (!c.temporary_is_folder) {
      EXPECT_FALSE(fs::exists(temporary)) << c.name;
    }
    if (c.synced) {
      EXPECT_EQ(synced_folders(), std::vector<fs::path>{dir.path().string()}) << c.name;
    } else {
      EXPECT_TRUE(synced_folders().empty()) << c.name;
    }
  }
  platform::set_folder_sync_observer(nullptr);
}

// The old file kept as the backup: only a regular file is read for it, never waited on, and the
// backup is replaced whole, never written through what is at its name; a backup that cannot be
// written leaves the old file, and the failure names the backup.
TEST(SafeWrite, TheOldFileIsKeptAsTheBackupWithoutWritingThroughWhatIsThere) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& path)> make;  // the file and its backup before
    SafeWrite result;
    const char* backup;  // the backup's text afterwards; null: none
    const char* failure;  // what safe_write_failure_text says after the path; null: written
  };
  const Case cases[] = {
      {"the old file becomes the backup", [](const fs::path& p) { testsupport::write_text(p, "old"); },
       SafeWrite::written, "old", nullptr},
      {"no file, no backup", [](const fs::path&) {}, SafeWrite::written, nullptr, nullptr},
      {"a FIFO holds nothing to keep and is not waited on",
       [](const fs::path& p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); }, SafeWrite::written, nullptr, nullptr},
      {"a link at the backup's name is replaced",
       [](const fs::path& p) {
         testsupport::write_text(p, "old");
         testsupport::write_text(fs::path(p) += ".elsewhere", "not yours");
         fs::create_symlink(fs::path(p) += ".elsewhere", fs::path(p) += ".bak");
       },
       SafeWrite::written, "old", nullptr},
      {"a folder at the backup's name",
       [](const fs::path& p) {
         testsupport::write_text(p, "old");
         fs::create_directories(fs::path(p) += ".bak/inside");
       },
       SafeWrite::not_installed, nullptr, ": Is a directory, at state.txt.bak"},
  };
  // The text of a regular file (a FIFO left at the path is never opened by the test either).
  const auto text_of = [](const fs::path& file) {
    return fs::is_regular_file(fs::symlink_status(file)) ? testsupport::read_text(file) : "(not a regular file)";
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testsupport::TempDir dir;
    const fs::path path = dir / "state.txt";
    const fs::path backup = dir / "state.txt.bak";
    c.make(path);
    const SafeWrite result =
        platform::write_file_safely(path, std::string_view("new"),
                                    {.temporary_suffix = ".temp", .backup_suffix = ".bak"});
    const int error = errno;
    EXPECT_EQ(result, c.result);
    EXPECT_EQ(text_of(path), c.result == SafeWrite::written ? "new" : "old");
    if (c.backup != nullptr) {
      EXPECT_EQ(text_of(backup), c.backup);
    } else if (c.failure == nullptr) {
      EXPECT_FALSE(fs::exists(backup));
    }
    if (fs::exists(fs::path(path) += ".elsewhere")) {
      EXPECT_EQ(testsupport::read_text(fs::path(path) += ".elsewhere"), "not yours");
    }
    if (c.failure != nullptr) {
      EXPECT_EQ(platform::safe_write_failure_text(path, error), path.string() + c.failure);
    }
    for (const auto& entry : fs::directory_iterator(dir.path())) {
      EXPECT_EQ(entry.path().string().find(".temp"), std::string::npos) << entry.path() << " is left";
    }
  }
}

// A file written as it goes: a regular file is opened (emptied or appended to, as asked); what
// is no regular file is refused at once with what it is, a FIFO with a reader or without one.
TEST(SafeWrite, AFileWrittenAsItGoesIsOpenedOnlyWhenItIsARegularFile) {
  testsupport::TempDir dir;
  const fs::path fifo = dir / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  fs::create_directories(dir / "folder");
  testsupport::write_text(dir / "old.log", "old\n");
  struct Case {
    fs::path path;
    int flags;
    bool fifo_reader;
    const char* after;  // the file's text after "new\n" is written; null: refused
    std::string reason;
  };
  const Case cases[] = {
      {dir / "new.log", O_TRUNC, false, "new\n", ""},
      {dir / "old.log", O_APPEND, false, "old\nnew\n", ""},
      {dir / "old.log", O_TRUNC, false, "new\n", ""},
      {fifo, O_TRUNC, false, nullptr, "it is a FIFO, not a regular file"},
      {fifo, O_APPEND, true, nullptr, "it is a FIFO, not a regular file"},
      {"/dev/null", O_APPEND, false, nullptr, "it is a device, not a regular file"},
      {dir / "folder", O_APPEND, false, nullptr, std::strerror(EISDIR)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path.string() + (c.fifo_reader ? " with a reader" : ""));
    const int reader = c.fifo_reader ? ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK) : -1;
    std::string reason;
    const int fd = platform::open_regular_output(c.path, c.flags, reason);
    if (reader >= 0) ::close(reader);
    if (c.after == nullptr) {
      EXPECT_EQ(fd, -1);
      EXPECT_EQ(reason, c.reason);
      continue;
    }
    ASSERT_GE(fd, 0) << reason;
    EXPECT_NE(::fcntl(fd, F_GETFD) & FD_CLOEXEC, 0);
    EXPECT_EQ(::write(fd, "new\n", 4), 4);
    ::close(fd);
    EXPECT_EQ(testsupport::read_text(c.path), c.after);
  }
}

}  // namespace safe_write_test
}  // namespace
