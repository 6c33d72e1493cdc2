#include "runtime/saves.h"

#include <concurrentqueue/blockingconcurrentqueue.h>  // defines what the semaphore header needs
#include <concurrentqueue/lightweightsemaphore.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fstream>
#include <set>
#include <string>
#include <system_error>
#include <thread>

#include "platform/safe_write.h"
#include "platform/thread.h"
#include "runtime/callbacks.h"
#include "runtime/registration.h"
#include "runtime/run_state.h"
#include "runtime/safe_file.h"

namespace quorl {

namespace fs = std::filesystem;

const char* const kSaveWriteFailedText =
    "Failed to write to the save file. Check your file permissions and whether the save folder "
    "has been moved to Dropbox or similar, as this can cause issues.";

namespace {

// A burst ends after this many requests beyond the first, or after 10 ms without one.
constexpr uint32_t kBurstCount = 128;
constexpr int64_t kGatherWaitUsecs = 10'000;

struct SaveState {
  std::mutex mutex;  // save memory
  std::vector<uint8_t> memory;
  std::atomic<int32_t> save_type{0};

  std::mutex path_mutex;
  fs::path path;

  moodycamel::LightweightSemaphore write_requests;
  moodycamel::LightweightSemaphore flush_requests;
  moodycamel::LightweightSemaphore flush_done;
  std::thread writer;
  std::atomic<bool> writer_running{false};
  std::atomic<bool> writer_done{false};

  // Save files (the file or its backup) of another size than the save, or that could not be
  // read, which the next write would replace (or, for the file, copy over its backup and replace
  // at the write after): the writer first sets each aside under a name of its own.
  std::mutex aside_mutex;
  std::set<fs::path> to_set_aside;

  std::mutex stats_mutex;
  uint64_t commits = 0;
  uint64_t failures = 0;
  std::vector<uint32_t> bursts;
};

SaveState& state() {
  static SaveState* s = new SaveState;  // outlives threads at process end
  return *s;
}

// The save files of another size, or unread, among the file at `path` and its backup, which the
// next write replaces.
std::vector<fs::path> files_to_set_aside(const fs::path& path) {
  SaveState& s = state();
  std::lock_guard lock(s.aside_mutex);
  std::vector<fs::path> files;
  for (const fs::path& file : {path, append_path_suffix(path, ".bak")}) {
    if (s.to_set_aside.contains(file)) files.push_back(file);
  }
  return files;
}

// Writes one copy of save memory safely, first setting aside the files it replaces that could
// not be read or used; false (after the report) when it failed, with every file as it was.
bool write_save_file(uint32_t requests) {
  SaveState& s = state();
  std::vector<uint8_t> copy;
  {
    std::lock_guard lock(s.mutex);
    copy = s.memory;
  }
  const fs::path path = get_save_file_path();
  const std::vector<fs::path> refused = files_to_set_aside(path);
  std::string failure;
  const bool ok = write_replacing_refused_files(path, copy, refused, "Save file", "save", failure);
  if (ok) {
    std::lock_guard lock(s.aside_mutex);
    for (const fs::path& file : refused) s.to_set_aside.erase(file);
  }
  // The file and the system's reason, after the text every such failure gives; told before it is
  // counted, so that a failure counted has been told.
  if (!ok) tessim::report_error(std::string(kSaveWriteFailedText) + " (" + failure + ")");
  {
    std::lock_guard lock(s.stats_mutex);
    if (ok) {
      ++s.commits;
      s.bursts.push_back(requests);
    } else {
      ++s.failures;
    }
  }
  return ok;
}

uint32_t take_pending(moodycamel::LightweightSemaphore& sem) {
  uint32_t n = 0;
  while (sem.tryWait()) ++n;
  return n;
}

void writer_main() {
  platform::set_current_thread_name("Save Writer");
  SaveState& s = state();
  for (;;) {
    uint32_t taken = 0;
    while (s.write_requests.wait(kGatherWaitUsecs)) {
      if (taken++ == kBurstCount) break;
    }
    const bool exiting = exit_flag_set();
    if (exiting) taken += take_pending(s.write_requests);
    // A flush covers every request signalled before it, also those not yet taken.
    const bool flush = s.flush_requests.tryWait();
    if (flush) taken += take_pending(s.write_requests);
    if (taken != 0) write_save_file(taken);
    if (flush) s.flush_done.signal();
    if (exiting) break;
  }
  s.writer_done.store(true);
}

// One plain path element: not empty, no separator or NUL, not "." or "..", not absolute.
bool plain_element(const std::string& text) {
  if (text.empty() || text == "." || text == "..") return false;
  if (text.find_first_of(std::string("/\\\0", 3)) != std::string::npos) return false;
  return !utf8_to_path(text).is_absolute() && !utf8_to_path(text).has_root_name();
}

fs::path build_save_path(const std::string& subfolder, const std::string& name) {
  fs::path path = get_app_folder_path() / "saves";
  if (!subfolder.empty()) path /= utf8_to_path(subfolder);
  path /= utf8_to_path(name + ".bin");
  return path;
}

}  // namespace

int32_t get_save_type() { return state().save_type.load(); }
void set_save_type(int32_t type) { state().save_type.store(type); }

size_t save_memory_size(int32_t type) {
  switch (type) {
    case 1: return 512;
    case 2: return 2048;
    case 3: return 0x8000;
    case 4:
    case 5: return 0x20000;
    default: return 0;
  }
}

bool save_type_allows_sram() {
  const int32_t type = get_save_type();
  return type == 3 || type == 5;
}

std::mutex& save_mutex() { return state().mutex; }
std::vector<uint8_t>& save_memory_locked() { return state().memory; }
void signal_save_write() { state().write_requests.signal(); }

void set_save_file_path(const std::string& subfolder, const std::string& name) {
  fs::path path = build_save_path(subfolder, name);
  std::lock_guard lock(state().path_mutex);
  state().path = std::move(path);
}

fs::path get_save_file_path() {
  std::lock_guard lock(state().path_mutex);
  return state().path;
}

namespace {

// Save memory from the file at `path` when it is a regular file; false when there is none to read.
// A file of another size is read as far as both go, said so and kept for the writer to set aside;
// anything but a regular file (a FIFO, a device, a folder) is refused without being opened for
// reading.
bool read_save_into(const fs::path& path, std::vector<uint8_t>& memory) {
  SaveState& s = state();
  std::string bytes;
  uint64_t file_size = 0;
  platform::FileReadDetail detail;
  const platform::FileRead result = platform::read_regular_file_start(path, bytes, memory.size(), file_size, &detail);
  if (result == platform::FileRead::missing) return false;
  if (result == platform::FileRead::failed) {
    // What could not be read may still hold the player's save: it is kept, as a file of another
    // size is.
    std::fprintf(stderr,
                 "%s; the save is not read from it. The file stays untouched until the game writes the save, which "
                 "first sets it aside under a name ending in \".bad\"\n",
                 platform::file_read_text(result, path, detail).c_str());
    std::lock_guard lock(s.aside_mutex);
    s.to_set_aside.insert(path);
    return false;
  }
  if (result != platform::FileRead::read) {
    std::fprintf(stderr, "%s; the save is not read from it\n", platform::file_read_text(result, path, detail).c_str());
    return false;
  }
  if (file_size != memory.size()) {
    std::fprintf(stderr,
                 "Save file %s holds %llu bytes where the save has %zu; only the first %zu are read. The file stays "
                 "untouched until the game writes the save, which first sets it aside under a name ending in "
                 "\".bad\"\n",
                 path.string().c_str(), static_cast<unsigned long long>(file_size), memory.size(), bytes.size());
    std::lock_guard lock(s.aside_mutex);
    s.to_set_aside.insert(path);
  }
  std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(memory.data()));
  return true;
}

}  // namespace

void load_save_file() {
  SaveState& s = state();
  const fs::path path = get_save_file_path();
  fs::create_directories(path.parent_path());
  {
    // What is there now is read anew.
    std::lock_guard lock(s.aside_mutex);
    s.to_set_aside.erase(path);
    s.to_set_aside.erase(append_path_suffix(path, ".bak"));
  }
  std::lock_guard lock(s.mutex);
  if (read_save_into(path, s.memory)) return;
  if (read_save_into(append_path_suffix(path, ".bak"), s.memory)) return;
  std::fill(s.memory.begin(), s.memory.end(), 0);
}

void init_saving(uint8_t* /*rdram*/) {
  SaveState& s = state();
  set_save_file_path("", get_current_game_id());
  {
    std::lock_guard lock(s.mutex);
    s.memory.resize(save_memory_size(get_save_type()), 0);
  }
  load_save_file();
  if (!s.writer_running.exchange(true)) s.writer = std::thread(writer_main);
}

void change_save_file(const std::string& subfolder, const std::string& name) {
  const bool subfolder_ok = subfolder.empty() || plain_element(subfolder);
  bool ok = subfolder_ok && plain_element(name);
  if (ok) {
    const fs::path saves = fs::weakly_canonical(get_app_folder_path() / "saves");
    const fs::path target = fs::weakly_canonical(build_save_path(subfolder, name));
    const auto rel = target.lexically_relative(saves);
    ok = !rel.empty() && *rel.begin() != "..";
  }
  if (!ok) {
    tessim::report_error("Refused to change the save file to \"" + subfolder + "\", \"" + name +
                         "\": the folder and the name must each be a plain name inside the save "
                         "folder.");
    return;
  }
  SaveState& s = state();
  if (s.writer_running.load()) {
    // The writer answers within one gathering wait; once it has ended (at the exit) it has
    // written everything already.
    s.flush_requests.signal();
    while (!s.flush_done.wait(kGatherWaitUsecs)) {
      if (s.writer_done.load()) break;
    }
  }
  set_save_file_path(subfolder, name);
  load_save_file();
}

void join_save_writer() {
  SaveState& s = state();
  if (s.writer.joinable()) s.writer.join();
}

uint64_t save_commit_count() {
  std::lock_guard lock(state().stats_mutex);
  return state().commits;
}
uint64_t save_failure_count() {
  std::lock_guard lock(state().stats_mutex);
  return state().failures;
}
std::vector<uint32_t> save_burst_sizes() {
  std::lock_guard lock(state().stats_mutex);
  return state().bursts;
}

}  // namespace quorl
