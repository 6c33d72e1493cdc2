/*
 * Holds the live settings and, beside them, one pending record with its own mutex, so a writer can
 * leave new settings without taking the live record's lock.
 */
#include "app/live_settings.h"

namespace app {

namespace {

struct PendingSettings {
  std::mutex mutex;
  bool pending = false;
  Settings record;
};

PendingSettings& pending_settings() {
  static PendingSettings pending;
  return pending;
}

}  // namespace

std::mutex& settings_mutex() {
  static std::mutex mutex;
  return mutex;
}

Settings& live_settings() {
  static Settings settings = default_settings();
  return settings;
}

void set_pending_settings(const Settings& settings) {
  PendingSettings& p = pending_settings();
  std::lock_guard lock(p.mutex);
  p.record = settings;
  p.pending = true;
}

bool take_pending_settings(Settings& live) {
  PendingSettings& p = pending_settings();
  std::lock_guard lock(p.mutex);
  if (!p.pending) return false;
  live = std::move(p.record);
  // A moved-from record has unspecified contents, so it is reset to a plain `Settings{}`.
  p.record = Settings{};
  p.pending = false;
  return true;
}

}  // namespace app
