// uploadDDS of a 1024 x 1024 BC1 file with its full mip chain into the fake RHI's host-memory
// buffer, against memcpy of the file's bytes: the upload should run at no less than half the
// throughput of the copy. Textures live on the GPU, so the device here makes them without the
// fake's host copy of their texels; the upload buffer is the fake's.
#include <benchmark/benchmark.h>

#include <cstring>

#include "renderer/app/texture_images.h"
#include "tests/renderer/app/image_files.h"
#include "tests/renderer/support/fake_rhi.h"

namespace {

using namespace Vexel;

class BufferDevice : public fakerhi::FakeDevice {
public:
    using fakerhi::FakeDevice::FakeDevice;
    std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc &) override {
        return std::make_unique<Texture>();
    }

private:
    struct Texture : RenderTexture {
        std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc &) override { return nullptr; }
        void setName(const std::string &) override {}
        bool isValid() const override { return true; }
    };
};

const imagefiles::Bytes &file() {
    static const imagefiles::Bytes bytes = imagefiles::build(
        imagefiles::ddsDX10(71, 1024, 1024, 11, imagefiles::pattern(imagefiles::chainBytes(8, 256, 256, 11))));
    return bytes;
}

void UploadDDS(benchmark::State &state) {
    fakerhi::Recorder recorder;
    BufferDevice device(recorder);
    fakerhi::FakeCommandList list(recorder, RenderCommandListType::COPY);
    const imagefiles::Bytes &bytes = file();
    for (auto _ : state) {
        CachedTexture record;
        std::unique_ptr<RenderBuffer> upload;
        const bool uploaded = uploadDDS(record, &device, &list, bytes, upload);
        benchmark::DoNotOptimize(uploaded);
        list.commands.clear();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(UploadDDS);

void MemcpyFile(benchmark::State &state) {
    const imagefiles::Bytes &bytes = file();
    imagefiles::Bytes destination(bytes.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}
BENCHMARK(MemcpyFile);

} // namespace

BENCHMARK_MAIN();
