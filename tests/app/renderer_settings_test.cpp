// The settings onto the renderer's configuration: the mapping at construction, its later
// re-application (what it keeps), the yes/no environment switches, the developer mode and the
// runtime's numbering of the API in use.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <functional>
#include <optional>

#include "app/renderer_settings.h"

namespace {
namespace renderer_settings_test {

using Config = Vexel::UserConfiguration;
using app::AspectRatio;
using app::Settings;

// The value equals none of the ratios the cases expect (1.6, about 1.78, 2.33 and 3.56), so a
// target that was written can't be mistaken for one that was left alone.
constexpr double kUntouched = 1.25;  // a target the host never sets

// A configuration as the renderer would hold it before the host fills it in.
Config fresh() {
  Config c;
  c.aspectTarget = c.extAspectTarget = kUntouched;
  // 75 differs from both 60 and 144, so the tests can tell a target that construction wrote from
  // one it skipped.
  c.refreshRateTarget = 75;
  return c;
}

// Each case changes one setting from the defaults, runs the mapping on a fresh configuration and
// compares field by field with an expectation built from the same starting point.
TEST(HostRendererSettings, ConstructionMapsEverySetting) {
  struct Case {
    const char* what;
    std::function<void(Settings&)> change;
    // Edits only the fields that differ from the defaults' result. An empty function therefore
    // states that the setting falls back to the default, as 3 samples and a frame limit of -5 do.
    std::function<void(Config&)> expect;  // on top of the defaults' result
  };
  const Case cases[] = {
      {"defaults", [](Settings&) {}, [](Config&) {}},
      {"16:9", [](Settings& s) { s.aspect_ratio = AspectRatio::wide_16_9; },
       [](Config& c) {
         c.aspectRatio = c.extAspectRatio = Config::AspectRatio::Manual;
         // The comparison is exact, so the host has to compute the ratio in double precision; a
         // quotient rounded to float would not match.
         c.aspectTarget = c.extAspectTarget = 16.0 / 9.0;
       }},
      {"16:10", [](Settings& s) { s.aspect_ratio = AspectRatio::wide_16_10; },
       [](Config& c) {
         c.aspectRatio = c.extAspectRatio = Config::AspectRatio::Manual;
         c.aspectTarget = c.extAspectTarget = 1.6;
       }},
      {"21:9", [](Settings& s) { s.aspect_ratio = AspectRatio::wide_21_9; },
       [](Config& c) {
         c.aspectRatio = c.extAspectRatio = Config::AspectRatio::Manual;
         // 21:9 reduces to 7:3, about 2.333. Dividing 21.0 by 9.0 rounds to the same double, so
         // either form passes.
         c.aspectTarget = c.extAspectTarget = 7.0 / 3.0;
       }},
      {"32:9", [](Settings& s) { s.aspect_ratio = AspectRatio::wide_32_9; },
       [](Config& c) {
         c.aspectRatio = c.extAspectRatio = Config::AspectRatio::Manual;
         c.aspectTarget = c.extAspectTarget = 32.0 / 9.0;
       }},
      {"an aspect value out of range is 16:9", [](Settings& s) { s.aspect_ratio = AspectRatio(17); },
       [](Config& c) {
         // An unknown value lands on 16:9 in manual mode, not on the original ratio that the
         // default settings give.
         c.aspectRatio = c.extAspectRatio = Config::AspectRatio::Manual;
         c.aspectTarget = c.extAspectTarget = 16.0 / 9.0;
       }},
      {"match window keeps the targets", [](Settings& s) { s.aspect_ratio = AspectRatio::match_window; },
       [](Config& c) { c.aspectRatio = c.extAspectRatio = Config::AspectRatio::Expand; }},
      {"2 samples", [](Settings& s) { s.antialiasing = 2; },
       [](Config& c) { c.antialiasing = Config::Antialiasing::MSAA2X; }},
      {"4 samples", [](Settings& s) { s.antialiasing = 4; },
       [](Config& c) { c.antialiasing = Config::Antialiasing::MSAA4X; }},
      {"8 samples", [](Settings& s) { s.antialiasing = 8; },
       [](Config& c) { c.antialiasing = Config::Antialiasing::MSAA8X; }},
      {"3 samples is none", [](Settings& s) { s.antialiasing = 3; }, [](Config&) {}},
      {"frame limit 144", [](Settings& s) { s.frame_limit = 144; },
       [](Config& c) {
         c.refreshRate = Config::RefreshRate::Manual;
         c.refreshRateTarget = 144;
       }},
      {"negative frame limit", [](Settings& s) { s.frame_limit = -5; }, [](Config&) {}},
      {"render scale", [](Settings& s) { s.render_scale = 2.5f; },
       [](Config& c) { c.resolutionMultiplier = 2.5; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Settings are rebuilt for every case, so one case's change can't leak into the next.
    Settings settings = app::default_settings();
    c.change(settings);
    Config got = fresh();
    app::configure_renderer(settings, false, got);

    // Starting from the same values as the result keeps unwritten fields equal on both sides: with
    // the window-matching ratio, both targets must still be 1.25.
    Config want = fresh();
    want.graphicsAPI = Config::GraphicsAPI::Vulkan;
    want.resolution = Config::Resolution::Manual;
    want.resolutionMultiplier = 1.0;
    want.aspectRatio = want.extAspectRatio = Config::AspectRatio::Original;
    want.antialiasing = Config::Antialiasing::None;
    want.refreshRate = Config::RefreshRate::Original;
    // Construction writes 60 even when no limit applies, replacing the 75 from the fresh
    // configuration.
    want.refreshRateTarget = 60;
    want.internalColorFormat = Config::InternalColorFormat::Standard;
    want.displayBuffering = Config::DisplayBuffering::Triple;
    want.developerMode = false;
    // Has to come after the default assignments above, since it overrides some of them.
    c.expect(want);

    EXPECT_EQ(got.graphicsAPI, want.graphicsAPI);
    EXPECT_EQ(got.resolution, want.resolution);
    // 2.5 is exact in float, so widening the setting to double keeps it equal; a scale such as
    // 1.1f would not equal 1.1 here.
    EXPECT_EQ(got.resolutionMultiplier, want.resolutionMultiplier);
    EXPECT_EQ(got.aspectRatio, want.aspectRatio);
    EXPECT_EQ(got.extAspectRatio, want.extAspectRatio);
    EXPECT_EQ(got.aspectTarget, want.aspectTarget);
    EXPECT_EQ(got.extAspectTarget, want.extAspectTarget);
    EXPECT_EQ(got.antialiasing, want.antialiasing);
    EXPECT_EQ(got.refreshRate, want.refreshRate);
    EXPECT_EQ(got.refreshRateTarget, want.refreshRateTarget);
    EXPECT_EQ(got.internalColorFormat, want.internalColorFormat);
    EXPECT_EQ(got.displayBuffering, want.displayBuffering);
    EXPECT_EQ(got.developerMode, want.developerMode);
  }
}

// The steps share one settings object and one configuration, so their order matters: several of
// them check values that an earlier step left behind.
TEST(HostRendererSettings, ReapplicationKeepsWhatItDoesNotSet) {
  // Each step changes the settings, re-applies them and checks the configuration after it.
  struct Step {
    const char* what;
    std::function<void(Settings&)> change;
    // The expected return value of the re-application: true only when the sample count differs
    // from the one already in the configuration. Going to 4 gives true, 4 again gives false, and 8
    // gives true; ratio, limit and scale changes give false.
    bool samples_changed;
    std::function<void(const Config&)> check;
  };
  const Step steps[] = {
      {"frame limit 144", [](Settings& s) { s.frame_limit = 144; }, false,
       [](const Config& c) {
         EXPECT_EQ(c.refreshRate, Config::RefreshRate::Manual);
         EXPECT_EQ(c.refreshRateTarget, 144);
       }},
      {"frame limit 0 keeps the target", [](Settings& s) { s.frame_limit = 0; }, false,
       [](const Config& c) {
         EXPECT_EQ(c.refreshRate, Config::RefreshRate::Original);
         // The 144 comes from the step before. Construction differs here: without a limit it
         // writes 60.
         EXPECT_EQ(c.refreshRateTarget, 144);
       }},
      {"21:9", [](Settings& s) { s.aspect_ratio = AspectRatio::wide_21_9; }, false,
       [](const Config& c) {
         EXPECT_EQ(c.aspectRatio, Config::AspectRatio::Manual);
         EXPECT_EQ(c.extAspectRatio, Config::AspectRatio::Manual);
         EXPECT_EQ(c.aspectTarget, 7.0 / 3.0);
         EXPECT_EQ(c.extAspectTarget, 7.0 / 3.0);
       }},
      {"match window keeps 7/3", [](Settings& s) { s.aspect_ratio = AspectRatio::match_window; }, false,
       [](const Config& c) {
         EXPECT_EQ(c.aspectRatio, Config::AspectRatio::Expand);
         EXPECT_EQ(c.extAspectRatio, Config::AspectRatio::Expand);
         // Left by the 21:9 step. If this step ran before that one, the target would still be
         // 1.25.
         EXPECT_EQ(c.aspectTarget, 7.0 / 3.0);
         EXPECT_EQ(c.extAspectTarget, 7.0 / 3.0);
       }},
      {"original keeps 7/3", [](Settings& s) { s.aspect_ratio = AspectRatio::original; }, false,
       [](const Config& c) {
         EXPECT_EQ(c.aspectRatio, Config::AspectRatio::Original);
         EXPECT_EQ(c.aspectTarget, 7.0 / 3.0);
       }},
      {"4 samples", [](Settings& s) { s.antialiasing = 4; }, true,
       [](const Config& c) { EXPECT_EQ(c.antialiasing, Config::Antialiasing::MSAA4X); }},
      {"4 samples again", [](Settings&) {}, false,
       [](const Config& c) { EXPECT_EQ(c.antialiasing, Config::Antialiasing::MSAA4X); }},
      {"8 samples", [](Settings& s) { s.antialiasing = 8; }, true,
       [](const Config& c) { EXPECT_EQ(c.antialiasing, Config::Antialiasing::MSAA8X); }},
      {"render scale 3", [](Settings& s) { s.render_scale = 3.0f; }, false,
       [](const Config& c) {
         EXPECT_EQ(c.resolution, Config::Resolution::Manual);
         EXPECT_EQ(c.resolutionMultiplier, 3.0);
       }},
  };
  Settings settings = app::default_settings();
  Config config = fresh();
  // Developer mode is switched on here because the re-application takes no argument for it; the
  // check after each step shows that it survives.
  app::configure_renderer(settings, true, config);
  // What only construction sets: the re-application leaves another value alone.
  config.graphicsAPI = Config::GraphicsAPI::Automatic;
  // This value and the next differ from what construction writes (triple buffering, standard
  // format), so a re-application that wrote them again would fail the checks below.
  config.displayBuffering = Config::DisplayBuffering::Double;
  config.internalColorFormat = Config::InternalColorFormat::High;
  for (const Step& step : steps) {
    SCOPED_TRACE(step.what);
    step.change(settings);
    // Must run before the step's own check, because this call is what updates the configuration.
    EXPECT_EQ(app::reapply_renderer_settings(settings, config), step.samples_changed);
    step.check(config);
    EXPECT_EQ(config.graphicsAPI, Config::GraphicsAPI::Automatic);
    EXPECT_EQ(config.displayBuffering, Config::DisplayBuffering::Double);
    EXPECT_EQ(config.internalColorFormat, Config::InternalColorFormat::High);
    EXPECT_TRUE(config.developerMode);
  }
}

// Sets or removes an environment variable for one scope.
class ScopedEnv {
 public:
  // The old value is copied into a string before the variable changes, since the pointer from
  // getenv may not stay valid after setenv or unsetenv. A null value removes the variable.
  ScopedEnv(const char* name, const char* value) : name_(name) {
    if (const char* old = getenv(name)) old_ = old;
    if (value != nullptr) {
      setenv(name, value, 1);
    } else {
      unsetenv(name);
    }
  }
  ~ScopedEnv() {
    // An empty optional means the variable did not exist, which is distinct from one that existed
    // with an empty value, so both states are restored exactly.
    if (old_) {
      setenv(name_, old_->c_str(), 1);
    } else {
      unsetenv(name_);
    }
  }

 private:
  // Only the pointer is kept, so the name must outlive the guard; the callers here pass string
  // literals.
  const char* name_;
  std::optional<std::string> old_;
};

TEST(HostRendererSettings, EnvironmentSwitchesAndDeveloperMode) {
  constexpr const char* kName = "VELK_TEST_SWITCH";
  struct Case {
    const char* value;  // null: unset
    // Matching is by exact spelling: unset, empty, "0", "false", "FALSE", "off" and "OFF" are off.
    // Anything else is on, including the mixed-case "Off" and "False", and "00".
    bool on;
  };
  const Case cases[] = {{nullptr, false}, {"", false},    {"0", false},   {"false", false},
                        {"FALSE", false}, {"off", false}, {"OFF", false}, {"1", true},
                        {"yes", true},    {"Off", true},  {"False", true}, {"00", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    // The guard ends with each iteration, so the next case starts from the original environment.
    ScopedEnv env(kName, c.value);
    EXPECT_EQ(app::env_switch(kName), c.on);
  }

  // Removed first so that a value in the environment of the test run can't decide the inspector
  // checks below.
  ScopedEnv developer("VELK_VEXEL_DEVELOPER", nullptr);
  {
    ScopedEnv inspector("VELK_VEXEL_INSPECTOR", "OFF");
    EXPECT_FALSE(app::renderer_developer_mode(false));
    // The argument alone is enough, even with both variables off.
    EXPECT_TRUE(app::renderer_developer_mode(true));
  }
  {
    ScopedEnv inspector("VELK_VEXEL_INSPECTOR", "1");
    EXPECT_TRUE(app::renderer_developer_mode(false));
  }
  // With the inspector variable gone, the last check rests on the developer variable alone.
  ScopedEnv inspector("VELK_VEXEL_INSPECTOR", nullptr);
  // A second guard on the same variable. Destruction runs in reverse, so this one returns it to
  // unset and the earlier guard then restores the original value.
  ScopedEnv on("VELK_VEXEL_DEVELOPER", "word");
  EXPECT_TRUE(app::renderer_developer_mode(false));
}

TEST(HostRendererSettings, RuntimeNumbersTheResolvedAPI) {
  // Pairs of resolved value and expected runtime number. 0 gives 1 and 1 gives 2, but 2, 3 and -1
  // all give 0, so simply adding one would fail: 2 would become 3.
  const std::pair<int32_t, uint32_t> cases[] = {{0, 1}, {1, 2}, {2, 0}, {3, 0}, {-1, 0}};
  for (const auto& [resolved, runtime] : cases) {
    EXPECT_EQ(app::runtime_graphics_api(resolved), runtime) << "resolved " << resolved;
  }
}

}  // namespace renderer_settings_test
}  // namespace
