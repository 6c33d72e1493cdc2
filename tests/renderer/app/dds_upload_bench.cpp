// uploadDDS of a 1024 x 1024 BC1 file with its full mip chain into the fake RHI's host-memory
// buffer, against memcpy of the file's bytes: the upload should run at no less than half the
// throughput of the copy. The same for a 24-bit RGB file, converted to RGBA on its way, which
// writes a third more bytes than it reads. A 1023 x 1023 BC1 and BC7 chain on a device that
// takes block-compressed textures of whole blocks alone is decoded on its way (against the same
// file's upload on a device of any size). Textures live on the GPU, so the device here makes them
// without the fake's host copy of their texels; the upload buffer is the fake's.
#include <benchmark/benchmark.h>

#include <cstring>
#include <map>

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

const imagefiles::Bytes &unevenFile(uint32_t dxgi, size_t blockBytes) {
    static std::map<uint32_t, imagefiles::Bytes> files;
    imagefiles::Bytes &bytes = files[dxgi];
    if (bytes.empty()) {
        bytes = imagefiles::build(imagefiles::ddsDX10(
            dxgi, 1023, 1023, 10, imagefiles::pattern(imagefiles::ddsChainBytes(1023, 1023, 10, blockBytes, 4))));
    }
    return bytes;
}

void uploadFile(benchmark::State &state, const imagefiles::Bytes &bytes, bool wholeBlocks = false) {
    fakerhi::Recorder recorder;
    BufferDevice device(recorder);
    device.capabilities.unalignedBlockTextures = !wholeBlocks;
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

void UploadUnevenBC1(benchmark::State &state) { uploadFile(state, unevenFile(71, 8)); }
BENCHMARK(UploadUnevenBC1);

void UploadUnevenBC1Decoded(benchmark::State &state) { uploadFile(state, unevenFile(71, 8), true); }
BENCHMARK(UploadUnevenBC1Decoded);

void UploadUnevenBC7Decoded(benchmark::State &state) { uploadFile(state, unevenFile(98, 16), true); }
BENCHMARK(UploadUnevenBC7Decoded);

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
