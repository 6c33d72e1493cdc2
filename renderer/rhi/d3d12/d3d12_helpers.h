#pragma once

// The parts of the Direct3D 12 back end that need no device: format and component-mapping
// codes, the descriptor heaps' slot ranges, the adapter choice, descriptor-set slot layout and
// the size rules of constant-buffer views and copy footprints. Kept free of the Direct3D 12
// headers so the back end's callers and tests stay light.

#include "renderer/rhi/render_types.h"

#include <cstdint>
#include <map>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace Vexel {

// The DXGI format a format code stands for; -1 for codes above the last one.
int32_t toDXGIFormat(RenderFormat format);
// The DXGI format a texture view of `format` samples as (depth formats read as colour).
int32_t toDXGIViewFormat(RenderFormat format);
// The Shader4ComponentMapping value of a component mapping.
uint32_t toShader4ComponentMapping(const RenderComponentMapping &mapping);

constexpr uint32_t D3D12NoSlot = 0xFFFFFFFFu;

// Slot bookkeeping of one descriptor heap: best fit over the free runs, merged on free.
// Safe to call from any thread.
class D3D12DescriptorSlotRanges {
public:
    explicit D3D12DescriptorSlotRanges(uint32_t capacity);

    // The first slot of `count` free consecutive slots, or D3D12NoSlot.
    uint32_t allocate(uint32_t count);
    void free(uint32_t first, uint32_t count);
    // Forgets every allocation: one free run of `capacity` slots.
    void reset(uint32_t capacity);

    uint32_t capacity() const { return capacity_; }
    uint32_t freeCount() const;
    // The free runs, first slot to length.
    std::map<uint32_t, uint32_t> freeRanges() const;

private:
    void insert(uint32_t first, uint32_t length);

    uint32_t capacity_;
    uint32_t freeCount_;
    std::map<uint32_t, uint32_t> byOffset_;
    std::multimap<uint32_t, std::map<uint32_t, uint32_t>::iterator> byLength_;
    mutable std::mutex mutex_;
};

// What the adapter layer reports of one adapter, and whether a device could be made on it.
struct D3D12AdapterCandidate {
    std::u16string name;
    uint32_t vendorId = 0;
    uint64_t dedicatedVideoMemory = 0;
    bool software = false;
    bool remote = false;
    bool deviceCreated = true;
};

// The index of the adapter to use: software and remote adapters and those without a device are
// skipped, the most dedicated memory wins, the first enumerated among equals; nothing when none
// passes. `allowSoftware` lets software adapters through (tests on software rasterisers).
std::optional<size_t> chooseD3D12Adapter(std::span<const D3D12AdapterCandidate> adapters,
                                         bool allowSoftware = false);

// Prefer HDR only with more than 512 MiB of dedicated video memory.
constexpr bool d3d12PreferHDR(uint64_t dedicatedVideoMemory) {
    return dedicatedVideoMemory > 0x20000000ull;
}

// Where each descriptor of a set lives inside the set's view and sampler slots.
struct D3D12DescriptorSetSlots {
    struct Entry {
        RenderDescriptorRangeType type;
        bool sampler; // in the sampler heap, else the view heap
        uint32_t offset;
    };
    std::vector<Entry> entries;
    uint32_t viewCount = 0;
    uint32_t samplerCount = 0;

    static D3D12DescriptorSetSlots build(const RenderDescriptorSetDesc &desc);

    // The heap slot of descriptor `index` given the set's first view and sampler slots;
    // D3D12NoSlot when the index lies past the slots the set reserved.
    uint32_t slotOf(uint32_t index, uint32_t viewBase, uint32_t samplerBase, bool *sampler = nullptr) const;
};

// The D3D12_FILTER of a sampler: anisotropic (with comparison) when anisotropy is on, else the
// sum of the linear minification, magnification and mipmap bits and the comparison bit.
uint32_t d3d12SamplerFilter(const RenderSamplerDesc &desc);
// D3D12_TEXTURE_ADDRESS_MODE (WRAP for unknown modes) and D3D12_COMPARISON_FUNC (NEVER for
// unknown functions).
uint32_t d3d12AddressMode(RenderTextureAddressMode mode);
uint32_t d3d12ComparisonFunc(RenderComparisonFunction function);

// A constant-buffer view's size: the given size (the buffer's when 0) rounded up to 256.
uint64_t d3d12ConstantBufferViewSize(uint64_t size, uint64_t bufferSize);

// A copy footprint of a buffer: width and height rounded up to whole blocks, row pitch from the
// row width in blocks.
struct D3D12Footprint {
    uint32_t width;
    uint32_t height;
    uint32_t rowPitch;
};
D3D12Footprint d3d12Footprint(RenderFormat format, uint32_t width, uint32_t height, uint32_t rowWidth);

} // namespace Vexel
