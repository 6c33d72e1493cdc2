// Stands in for the program a synchronized restart starts: writes its argument vector, its
// environment and its open descriptors to "launch.txt" in the folder of its last argument (the
// cartridge path), one "arg ", "env " or "fd " line each, and moves the file into place whole.
#include <dirent.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

extern char** environ;

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  std::vector<std::string> descriptors;
  DIR* fds = ::opendir("/proc/self/fd");
  if (fds == nullptr) return 3;
  while (const dirent* entry = ::readdir(fds)) {
    const std::string name = entry->d_name;
    if (name == "." || name == ".." || name == std::to_string(::dirfd(fds))) continue;
    descriptors.push_back(name);
  }
  ::closedir(fds);

  const std::filesystem::path folder = std::filesystem::path(argv[argc - 1]).parent_path();
  const std::filesystem::path part = folder / "launch.txt.part";
  std::FILE* out = std::fopen(part.c_str(), "w");
  if (out == nullptr) return 4;
  for (int i = 0; i < argc; ++i) std::fprintf(out, "arg %s\n", argv[i]);
  for (char** e = environ; *e != nullptr; ++e) std::fprintf(out, "env %s\n", *e);
  for (const std::string& fd : descriptors) std::fprintf(out, "fd %s\n", fd.c_str());
  std::fclose(out);
  std::filesystem::rename(part, folder / "launch.txt");
  return 0;
}
