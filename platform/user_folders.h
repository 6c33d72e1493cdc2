#pragma once
// Where the running program and the user's own files live.
#include <filesystem>
#include <optional>

namespace platform {

// The running program's own file (Linux: the target of /proc/self/exe). When that cannot be
// read, `fallback` (the program's first argument) is returned as it is.
std::filesystem::path executable_path(const std::filesystem::path& fallback);

// The user's home folder: $HOME when set and not empty, otherwise the home of the user's entry in
// the password database. Empty when there is neither.
std::optional<std::filesystem::path> home_folder();

// The folder under which per-user application data goes: $XDG_DATA_HOME when it is an absolute
// path (a relative one is ignored), otherwise ".local/share" in the home folder. Empty when no
// home can be found; never a folder shared by every user.
std::optional<std::filesystem::path> user_data_home();

}  // namespace platform
