#pragma once
// A Context without a renderer whose renderer application is made but never set up, so that its
// interface flag, closing countdown and event filter exist without a device; the settings it
// starts from and its data folder are the test's.
#include <memory>

#include "app/host_context.h"
#include "renderer/app/application.h"
#include "tests/support/temp_dir.h"

namespace overlaytest {

inline std::unique_ptr<app::Context> context_without_renderer(const app::Settings& settings,
                                                              const testsupport::TempDir& folder) {
  app::prepare_context_settings(settings, folder.path(), true, {});
  auto context = std::make_unique<app::Context>(nullptr, tessim::renderer::WindowHandle{}, false);
  Vexel::ApplicationOptions options;
  options.useLocalAppData = false;
  options.useConfigurationFile = false;
  context->application = std::make_unique<Vexel::Application>(Vexel::HostPointers{}, options);
  context->application->userInterfaceActive = true;
  return context;
}

}  // namespace overlaytest
