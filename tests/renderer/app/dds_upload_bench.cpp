// uploadDDS of a 1024 x 1024 BC1 file with its full mip chain into the fake RHI's host-memory
// buffer, against memcpy of the file's bytes: the upload should run at no less than half the
// throughput of the copy. The same for a 24-bit RGB file, converted to RGBA on its way, which
// writes a third more bytes than it reads. Textures live on the GPU, so the device here makes them
// without the fake's host copy of their texels; the upload buffer is the fake's.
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

const imagefiles::Bytes &rgb24File() {
    static const imagefiles::Bytes bytes = [] {
        imagefiles::DDSFile dds =
            imagefiles::ddsWithCode(0, 1024, 1024, 11, imagefiles::pattern(imagefiles::chainBytes(3, 1024, 1024, 11)));
        dds.pixelFormat = {0x40, 0, 24, {0xFF0000, 0xFF00, 0xFF, 0}};
        return imagefiles::build(dds);
    }();
    return bytes;
}

void uploadFile(benchmark::State &state, const imagefiles::Bytes &bytes) {
    fakerhi::Recorder recorder;
    BufferDevice device(recorder);
    fakerhi::FakeCommandList list(recorder, RenderCommandListType::COPY);
    for (auto _ : state) {
        CachedTexture record;
        std::unique_ptr<RenderBuffer> upload;
        const bool uploaded = uploadDDS(record, &device, &list, bytes, upload);
        benchmark::DoNotOptimize(uploaded);
        list.commands.clear();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void UploadDDS(benchmark::State &state) { uploadFile(state, file()); }
BENCHMARK(UploadDDS);

void UploadRGB24DDS(benchmark::State &state) { uploadFile(state, rgb24File()); }
BENCHMARK(UploadRGB24DDS);

void memcpyFile(benchmark::State &state, const imagefiles::Bytes &bytes) {
    imagefiles::Bytes destination(bytes.size());
    for (auto _ : state) {
        std::memcpy(destination.data(), bytes.data(), bytes.size());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(bytes.size()));
}

void MemcpyFile(benchmark::State &state) { memcpyFile(state, file()); }
BENCHMARK(MemcpyFile);

void MemcpyRGB24File(benchmark::State &state) { memcpyFile(state, rgb24File()); }
BENCHMARK(MemcpyRGB24File);

} // namespace

BENCHMARK_MAIN();
