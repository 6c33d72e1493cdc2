#pragma once
// What the Vulkan test programs share: compiled test shaders, the reported-line collector and
// the loader pinned to Mesa's software driver, which stays loaded.
#include <dlfcn.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include "renderer/rhi/render_report.h"

namespace vulkantest {

#ifdef VELK_RHI_TEST_SHADERS
// A shader compiled at build time into VELK_RHI_TEST_SHADERS.
inline std::vector<uint8_t> readShader(const std::string &name) {
    std::ifstream file(std::string(VELK_RHI_TEST_SHADERS) + "/" + name + ".spv", std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(file), {});
}
#endif

// Collects every reported line; a test names the lines it expects, and any other line fails it
// (validation messages included).
class ReportedLines {
public:
    void install() {
        Vexel::setRenderMessageSink([this](const std::string &line) {
            std::lock_guard lock(mutex_);
            lines_.push_back(line);
        });
    }
    std::vector<std::string> take() {
        Vexel::setRenderMessageSink({});
        std::lock_guard lock(mutex_);
        return std::move(lines_);
    }

private:
    std::mutex mutex_;
    std::vector<std::string> lines_;
};

// Points the Vulkan loader at lavapipe, with the validation layer on or off, and keeps the driver
// loaded for the rest of the program. The loader unloads a driver when the last instance goes;
// lavapipe keeps the heap of the code it generates (allocated at its first use, never freed)
// in its own statics, which an unload leaves unreachable: the leak checker reports it at exit,
// and every later instance would allocate another one.
inline void pinLavapipe(bool validation) {
    static constexpr const char *kDriver = "/usr/lib/x86_64-linux-gnu/libvulkan_lvp.so";
    static void *const driver = dlopen(kDriver, RTLD_NOW | RTLD_NODELETE);
    (void)driver;  // none: the instance's creation fails and says why
    setenv("VK_ICD_FILENAMES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    setenv("VK_DRIVER_FILES", "/usr/share/vulkan/icd.d/lvp_icd.x86_64.json", 1);
    setenv("VELK_VULKAN_VALIDATION", validation ? "1" : "0", 1);
}

}  // namespace vulkantest
