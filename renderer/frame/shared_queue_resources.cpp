/*
 * Replaces the configuration copies shared between the pipeline's threads, each under the mutex,
 * so that a reader holding it sees a whole configuration.
 */
#include "renderer/frame/shared_queue_resources.h"

namespace Vexel {

void SharedQueueResources::setUserConfig(const UserConfiguration &configuration, bool rebuild) {
    std::lock_guard<std::mutex> lock(mutex);
    userConfig = configuration;
    userConfigChanged = true;
    // A rebuild asked for before and not yet done stays asked for.
    rebuildTargets = rebuildTargets || rebuild;
    // Cleared together with the copy, so no thread sees the new configuration already marked as
    // applied.
    userConfigApplied = false;
    userConfigVersion++;
}

void SharedQueueResources::setEmulatorConfig(const EmulatorConfiguration &configuration) {
    std::lock_guard<std::mutex> lock(mutex);
    emulatorConfig = configuration;
}

void SharedQueueResources::setEnhancementConfig(const EnhancementConfiguration &configuration) {
    std::lock_guard<std::mutex> lock(mutex);
    enhancementConfig = configuration;
}

} // namespace Vexel
