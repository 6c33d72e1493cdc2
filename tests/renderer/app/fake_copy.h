#pragma once

// One open copy list on the recording fake of the render hardware interface, for the readers
// that record texture uploads; executing it carries the copies out in host memory.

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "renderer/app/cached_texture.h"
#include "tests/renderer/support/fake_rhi.h"

namespace imagetest {

struct FakeCopy {
    fakerhi::Recorder recorder;
    fakerhi::FakeDevice device{recorder};
    std::unique_ptr<Vexel::RenderCommandQueue> queue = device.createCommandQueue(Vexel::RenderCommandListType::COPY);
    std::unique_ptr<Vexel::RenderCommandList> list = queue->createCommandList(Vexel::RenderCommandListType::COPY);

    FakeCopy() { list->begin(); }
    const std::vector<fakerhi::Command> &commands() const {
        return static_cast<fakerhi::FakeCommandList *>(list.get())->commands;
    }
    // Ends the list and runs it; false when a copy would have left its buffer or mip.
    bool execute() {
        list->end();
        const Vexel::RenderCommandList *lists[] = {list.get()};
        queue->executeCommandLists(lists, 1, nullptr, 0, nullptr, 0, nullptr);
        const std::vector<std::string> events = recorder.events();
        return std::find(events.begin(), events.end(), "copy out of bounds") == events.end();
    }
};

// A record of a 4 x 4 BC1 texture of one mip, as a pack read earlier left it.
inline std::unique_ptr<Vexel::CachedTexture> smallTexture(fakerhi::FakeDevice &device) {
    Vexel::RenderTextureDesc desc;
    desc.dimension = Vexel::RenderTextureDimension::TEXTURE_2D;
    desc.width = desc.height = 4;
    desc.mipLevels = 1;
    desc.format = Vexel::RenderFormat::BC1_UNORM;
    auto record = std::make_unique<Vexel::CachedTexture>();
    record->texture = device.createTexture(desc);
    return record;
}

inline const fakerhi::FakeTexture *fake(const Vexel::RenderTexture *texture) {
    return static_cast<const fakerhi::FakeTexture *>(texture);
}
inline fakerhi::FakeBuffer *fake(Vexel::RenderBuffer *buffer) { return static_cast<fakerhi::FakeBuffer *>(buffer); }

} // namespace imagetest
