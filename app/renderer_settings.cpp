/*
 * Translates the host's Settings into the renderer's UserConfiguration. configure_renderer fills
 * it for set-up, and reapply_renderer_settings later rewrites just the video part. Both go through
 * the same helpers, so aspect ratio, antialiasing and refresh mode map alike at the start and
 * after a change. Nothing here keeps state: results go into the caller's configuration or the
 * return value.
 */
#include "app/renderer_settings.h"

#include <cstdlib>
#include <cstring>

namespace app {

namespace {

using Config = Vexel::UserConfiguration;

// The two early returns leave both targets as they were; only the fixed ratios set them, and an
// unknown value counts as 16:9. For 21:9 the target is 7/3, about 2.333.
void map_aspect(AspectRatio aspect, Config& c) {
  double target = 16.0 / 9.0;
  switch (aspect) {
    case AspectRatio::original:
      c.aspectRatio = c.extAspectRatio = Config::AspectRatio::Original;
      return;
    case AspectRatio::match_window:
      c.aspectRatio = c.extAspectRatio = Config::AspectRatio::Expand;
      return;
    case AspectRatio::wide_16_10: target = 1.6; break;
    case AspectRatio::wide_21_9: target = 7.0 / 3.0; break;
    case AspectRatio::wide_32_9: target = 32.0 / 9.0; break;
    case AspectRatio::wide_16_9:
    default: break;
  }
  c.aspectRatio = c.extAspectRatio = Config::AspectRatio::Manual;
  c.aspectTarget = c.extAspectTarget = target;
}

Config::Antialiasing map_antialiasing(int32_t samples) {
  switch (samples) {
    case 2: return Config::Antialiasing::MSAA2X;
    case 4: return Config::Antialiasing::MSAA4X;
    case 8: return Config::Antialiasing::MSAA8X;
    default: return Config::Antialiasing::None;
  }
}

Config::RefreshRate map_refresh_rate(int32_t frame_limit) {
  return frame_limit < 1 ? Config::RefreshRate::Original : Config::RefreshRate::Manual;
}

}  // namespace

bool env_switch(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return false;
  // The comparison is exact, so "False" or "no" still switches on.
  for (const char* no : {"0", "false", "FALSE", "off", "OFF"}) {
    if (std::strcmp(value, no) == 0) return false;
  }
  return true;
}

bool renderer_developer_mode(bool flag) {
  return flag || env_switch("VELK_VEXEL_INSPECTOR") || env_switch("VELK_VEXEL_DEVELOPER");
}

void configure_renderer(const Settings& s, bool developer_mode, Config& c) {
  c.graphicsAPI = Config::GraphicsAPI::Vulkan;
  c.resolution = Config::Resolution::Manual;
  c.resolutionMultiplier = s.render_scale;
  map_aspect(s.aspect_ratio, c);
  c.antialiasing = map_antialiasing(s.antialiasing);
  c.refreshRate = map_refresh_rate(s.frame_limit);
  // Without a limit the mode is Original, yet the target still gets a defined value, 60.
  c.refreshRateTarget = s.frame_limit < 1 ? 60 : s.frame_limit;
  c.internalColorFormat = Config::InternalColorFormat::Standard;
  c.displayBuffering = Config::DisplayBuffering::Triple;
  c.developerMode = developer_mode;
}

bool reapply_renderer_settings(const Settings& s, Config& c) {
  // Taken before antialiasing is overwritten; read later, it would equal the final count and hide
  // the change.
  const uint32_t samples = c.msaaSampleCount();
  c.resolution = Config::Resolution::Manual;
  c.resolutionMultiplier = s.render_scale;
  map_aspect(s.aspect_ratio, c);
  c.antialiasing = map_antialiasing(s.antialiasing);
  c.refreshRate = map_refresh_rate(s.frame_limit);
  // Going from 144 to 0 switches the mode to Original and leaves the target at 144.
  if (s.frame_limit > 0) c.refreshRateTarget = s.frame_limit;
  return c.msaaSampleCount() != samples;
}

uint32_t runtime_graphics_api(int32_t resolved_api) {
  switch (resolved_api) {
    case 0: return 1;
    case 1: return 2;
    default: return 0;
  }
}

}  // namespace app
