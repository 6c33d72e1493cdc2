#pragma once
// A file the player's program cannot read, as one that root left owner-only ("sudo velkor") is.
// The program is not root: while this lives, a test run as root reads as "nobody" (its effective
// user only, which it takes back), the folders from `top` down to the file open to others; a test
// run as another user meets a file without permissions instead.
#include <unistd.h>

#include <filesystem>

namespace modtest {

class UnreadableFile {
 public:
  UnreadableFile(const std::filesystem::path& top, const std::filesystem::path& file) : file_(file) {
    namespace fs = std::filesystem;
    if (::geteuid() != 0) {
      fs::permissions(file, fs::perms::none);
      return;
    }
    for (fs::path at = file.parent_path();; at = at.parent_path()) {
      // The effective group stays root's, so the folders open to the group as well.
      fs::permissions(at, fs::perms::group_exec | fs::perms::others_exec, fs::perm_options::add);
      if (at == top || at == at.parent_path()) break;
    }
    fs::permissions(file, fs::perms::owner_read | fs::perms::owner_write);
    as_player_ = ::seteuid(kPlayerId) == 0;
  }
  ~UnreadableFile() {
    if (as_player_) {
      static_cast<void>(::seteuid(0));
    } else {
      std::filesystem::permissions(file_, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    }
  }
  UnreadableFile(const UnreadableFile&) = delete;
  UnreadableFile& operator=(const UnreadableFile&) = delete;

 private:
  static constexpr uid_t kPlayerId = 65534;  // "nobody"
  std::filesystem::path file_;
  bool as_player_ = false;
};

}  // namespace modtest
