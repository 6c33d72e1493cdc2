// The safe write of a whole file: what is at the path afterwards, that no temporary file is left,
// and that the folder is synced after the rename.
#include <gtest/gtest.h>

#include <filesystem>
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

}  // namespace safe_write_test
}  // namespace
