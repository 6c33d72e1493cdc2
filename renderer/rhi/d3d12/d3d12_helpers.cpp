/*
 * Translates renderer values into Direct3D 12 codes and does the slot arithmetic behind descriptor
 * heaps and descriptor sets. The translations are pure functions over a table or a range check,
 * with a fallback for unknown input. D3D12DescriptorSlotRanges is the part with lasting state: two
 * maps describe the same free runs, one by offset and one by length, and both change together
 * under one mutex. D3D12DescriptorSetSlots lays a set out once in build(), and slotOf() later adds
 * the base slots reserved for that set.
 */
#include "renderer/rhi/d3d12/d3d12_helpers.h"

#include "renderer/rhi/render_format.h"

#ifdef _WIN32
#include <dxgiformat.h>
#else
#ifndef VKD3D_WIN32_WCHAR
#define VKD3D_WIN32_WCHAR 1
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <vkd3d_windows.h>
#include <vkd3d_dxgiformat.h>
#endif

#include <algorithm>
#include <iterator>

namespace Vexel {

namespace {

#define VELK_FORMAT(name) DXGI_FORMAT_##name,
// In format-code order: code i maps to entry i.
const int32_t kDXGIFormats[] = {
    VELK_FORMAT(UNKNOWN)
    VELK_FORMAT(R32G32B32A32_TYPELESS) VELK_FORMAT(R32G32B32A32_FLOAT) VELK_FORMAT(R32G32B32A32_UINT)
    VELK_FORMAT(R32G32B32A32_SINT) VELK_FORMAT(R32G32B32_TYPELESS) VELK_FORMAT(R32G32B32_FLOAT)
    VELK_FORMAT(R32G32B32_UINT) VELK_FORMAT(R32G32B32_SINT) VELK_FORMAT(R16G16B16A16_TYPELESS)
    VELK_FORMAT(R16G16B16A16_FLOAT) VELK_FORMAT(R16G16B16A16_UNORM) VELK_FORMAT(R16G16B16A16_UINT)
    VELK_FORMAT(R16G16B16A16_SNORM) VELK_FORMAT(R16G16B16A16_SINT) VELK_FORMAT(R32G32_TYPELESS)
    VELK_FORMAT(R32G32_FLOAT) VELK_FORMAT(R32G32_UINT) VELK_FORMAT(R32G32_SINT)
    VELK_FORMAT(R8G8B8A8_TYPELESS) VELK_FORMAT(R8G8B8A8_UNORM) VELK_FORMAT(R8G8B8A8_UINT)
    VELK_FORMAT(R8G8B8A8_SNORM) VELK_FORMAT(R8G8B8A8_SINT) VELK_FORMAT(B8G8R8A8_UNORM)
    VELK_FORMAT(R16G16_TYPELESS) VELK_FORMAT(R16G16_FLOAT) VELK_FORMAT(R16G16_UNORM)
    VELK_FORMAT(R16G16_UINT) VELK_FORMAT(R16G16_SNORM) VELK_FORMAT(R16G16_SINT)
    VELK_FORMAT(R32_TYPELESS) VELK_FORMAT(D32_FLOAT) VELK_FORMAT(R32_FLOAT) VELK_FORMAT(R32_UINT)
    VELK_FORMAT(R32_SINT) VELK_FORMAT(R8G8_TYPELESS) VELK_FORMAT(R8G8_UNORM) VELK_FORMAT(R8G8_UINT)
    VELK_FORMAT(R8G8_SNORM) VELK_FORMAT(R8G8_SINT) VELK_FORMAT(R16_TYPELESS) VELK_FORMAT(R16_FLOAT)
    VELK_FORMAT(D16_UNORM) VELK_FORMAT(R16_UNORM) VELK_FORMAT(R16_UINT) VELK_FORMAT(R16_SNORM)
    VELK_FORMAT(R16_SINT) VELK_FORMAT(R8_TYPELESS) VELK_FORMAT(R8_UNORM) VELK_FORMAT(R8_UINT)
    VELK_FORMAT(R8_SNORM) VELK_FORMAT(R8_SINT) VELK_FORMAT(BC1_TYPELESS) VELK_FORMAT(BC1_UNORM)
    VELK_FORMAT(BC1_UNORM_SRGB) VELK_FORMAT(BC2_TYPELESS) VELK_FORMAT(BC2_UNORM)
    VELK_FORMAT(BC2_UNORM_SRGB) VELK_FORMAT(BC3_TYPELESS) VELK_FORMAT(BC3_UNORM)
    VELK_FORMAT(BC3_UNORM_SRGB) VELK_FORMAT(BC4_TYPELESS) VELK_FORMAT(BC4_UNORM)
    VELK_FORMAT(BC4_SNORM) VELK_FORMAT(BC5_TYPELESS) VELK_FORMAT(BC5_UNORM) VELK_FORMAT(BC5_SNORM)
    VELK_FORMAT(BC6H_TYPELESS) VELK_FORMAT(BC6H_UF16) VELK_FORMAT(BC6H_SF16)
    VELK_FORMAT(BC7_TYPELESS) VELK_FORMAT(BC7_UNORM) VELK_FORMAT(BC7_UNORM_SRGB)
};
#undef VELK_FORMAT
// Catches a missing or surplus entry at compile time, but not two entries that were swapped; the
// order has to be kept by hand.
static_assert(std::size(kDXGIFormats) == RenderFormatLastCode + 1);

uint32_t componentCode(RenderSwizzle swizzle, uint32_t own) {
    switch (swizzle) {
    case RenderSwizzle::R: return 0;
    case RenderSwizzle::G: return 1;
    case RenderSwizzle::B: return 2;
    case RenderSwizzle::A: return 3;
    case RenderSwizzle::ZERO: return 4;
    case RenderSwizzle::ONE: return 5;
    // `own` is the channel's own position, so an identity mapping of blue yields 2.
    default: return own; // IDENTITY and anything unknown
    }
}

bool isBlockCompressed(RenderFormat format) {
    const auto code = uint32_t(format);
    // Code 53 is BC1_TYPELESS in the table above, and everything from there to the last entry is a
    // BC format. A new uncompressed format appended at the end would break this test.
    return code >= 53 && code <= RenderFormatLastCode;
}

} // namespace

int32_t toDXGIFormat(RenderFormat format) {
    const auto code = uint32_t(format);
    // Code 0 gives DXGI_FORMAT_UNKNOWN, which is a valid entry and distinct from the -1 for codes
    // out of range.
    return code <= RenderFormatLastCode ? kDXGIFormats[code] : -1;
}

int32_t toDXGIViewFormat(RenderFormat format) {
    return format == RenderFormat::D32_FLOAT ? int32_t(DXGI_FORMAT_R32_FLOAT) : toDXGIFormat(format);
}

uint32_t toShader4ComponentMapping(const RenderComponentMapping &mapping) {
    // Each channel takes three bits, and bit 12 is the marker Direct3D 12 expects to be set. The
    // identity mapping gives 0 + 8 + 128 + 1536 + 4096 = 0x1688.
    return componentCode(mapping.r, 0) | componentCode(mapping.g, 1) << 3 |
           componentCode(mapping.b, 2) << 6 | componentCode(mapping.a, 3) << 9 | 0x1000u;
}

// Descriptor slot ranges.

D3D12DescriptorSlotRanges::D3D12DescriptorSlotRanges(uint32_t capacity)
    : capacity_(capacity), freeCount_(capacity) {
    if (capacity > 0) insert(0, capacity);
}

// Slots handed out earlier become free at once, so nobody may still use them or free() them
// afterwards.
void D3D12DescriptorSlotRanges::reset(uint32_t capacity) {
    std::lock_guard lock(mutex_);
    byLength_.clear();
    byOffset_.clear();
    capacity_ = capacity;
    freeCount_ = capacity;
    if (capacity > 0) insert(0, capacity);
}

// Records a run in both maps, the length entry holding an iterator to the offset entry. It takes
// no lock: allocate(), free() and reset() already hold the mutex, and the constructor runs before
// the object is shared.
void D3D12DescriptorSlotRanges::insert(uint32_t first, uint32_t length) {
    auto it = byOffset_.emplace(first, length).first;
    byLength_.emplace(length, it); // equal lengths keep their recording order
}

uint32_t D3D12DescriptorSlotRanges::allocate(uint32_t count) {
    std::lock_guard lock(mutex_);
    if (count == 0 || freeCount_ < count) return D3D12NoSlot;
    // The shortest run that fits. Free slots may be plentiful yet scattered, so the count check
    // above does not guarantee a hit here.
    auto best = byLength_.lower_bound(count);
    if (best == byLength_.end()) return D3D12NoSlot;
    const uint32_t first = best->second->first;
    const uint32_t length = best->first;
    // The offset entry goes first because it is reached through `best`, and both numbers were
    // copied out before either erase.
    byOffset_.erase(best->second);
    byLength_.erase(best);
    // The tail stays free: taking 10 slots from a run of 100 at slot 0 returns 0 and leaves 90
    // slots starting at 10.
    if (length > count) insert(first + count, length - count);
    freeCount_ -= count;
    return first;
}

// The range must be one that is currently allocated; this is not checked, and an overlap would
// corrupt the runs and the free count. Adjoining free runs are absorbed, so no two recorded runs
// touch.
void D3D12DescriptorSlotRanges::free(uint32_t first, uint32_t count) {
    if (count == 0 || first == D3D12NoSlot) return;
    std::lock_guard lock(mutex_);
    auto eraseRun = [this](std::map<uint32_t, uint32_t>::iterator run) {
        // Several runs can share a length, so the entry pointing at this very run is searched for.
        // It must go before the offset entry, whose iterator it is compared with.
        auto [lo, hi] = byLength_.equal_range(run->second);
        for (auto it = lo; it != hi; ++it) {
            if (it->second == run) {
                byLength_.erase(it);
                break;
            }
        }
        byOffset_.erase(run);
    };
    freeCount_ += count;
    uint32_t start = first;
    uint32_t length = count;
    // The first run at or after the freed range. Erasing its predecessor leaves this iterator
    // valid, as std::map erases only affect the erased element.
    auto after = byOffset_.lower_bound(first);
    if (after != byOffset_.begin()) {
        auto before = std::prev(after);
        if (before->first + before->second == first) {
            start = before->first;
            length += before->second;
            eraseRun(before);
        }
    }
    // With 0 to 9 free and 20 to 29 free, freeing 10 to 19 joins both neighbours into one run of
    // 30 at slot 0.
    if (after != byOffset_.end() && after->first == first + count) {
        length += after->second;
        eraseRun(after);
    }
    insert(start, length);
}

uint32_t D3D12DescriptorSlotRanges::freeCount() const {
    std::lock_guard lock(mutex_);
    return freeCount_;
}

std::map<uint32_t, uint32_t> D3D12DescriptorSlotRanges::freeRanges() const {
    std::lock_guard lock(mutex_);
    return byOffset_;
}

// Adapter choice.

std::optional<size_t> chooseD3D12Adapter(std::span<const D3D12AdapterCandidate> adapters, bool allowSoftware) {
    std::optional<size_t> chosen;
    for (size_t i = 0; i < adapters.size(); i++) {
        const auto &adapter = adapters[i];
        if (adapter.remote || (adapter.software && !allowSoftware) || !adapter.deviceCreated) continue;
        // `>=` keeps the earlier adapter on a tie, and testing `chosen` first lets an adapter with
        // no dedicated memory win when it is the only one.
        if (chosen && adapters[*chosen].dedicatedVideoMemory >= adapter.dedicatedVideoMemory) continue;
        chosen = i;
    }
    return chosen;
}

// Descriptor-set slots.

D3D12DescriptorSetSlots D3D12DescriptorSetSlots::build(const RenderDescriptorSetDesc &desc) {
    D3D12DescriptorSetSlots slots;
    uint32_t rangeCount = desc.descriptorRangesCount;
    const bool boundless = desc.lastRangeIsBoundless && rangeCount > 0;
    // The boundless range is held back from the loop, since its size comes from boundlessRangeSize
    // and not from its own count.
    if (boundless) rangeCount--;
    for (uint32_t r = 0; r < rangeCount; r++) {
        const auto &range = desc.descriptorRanges[r];
        const bool sampler = range.type == RenderDescriptorRangeType::SAMPLER;
        for (uint32_t i = 0; i < range.count; i++) {
            // An immutable sampler reserves no slot, but still gets an entry so that later
            // descriptor indices line up.
            if (sampler && range.immutableSampler != nullptr)
                slots.entries.push_back({range.type, false, slots.viewCount});
            else if (sampler)
                slots.entries.push_back({range.type, true, slots.samplerCount++});
            else
                slots.entries.push_back({range.type, false, slots.viewCount++});
        }
    }
    if (boundless) {
        const auto &range = desc.descriptorRanges[rangeCount];
        const bool sampler = range.type == RenderDescriptorRangeType::SAMPLER;
        uint32_t &count = sampler ? slots.samplerCount : slots.viewCount;
        // One entry stands for the whole boundless range; slotOf() reaches the rest by counting on
        // from it.
        slots.entries.push_back({range.type, sampler, count});
        count += desc.boundlessRangeSize;
    }
    return slots;
}

uint32_t D3D12DescriptorSetSlots::slotOf(uint32_t index, uint32_t viewBase, uint32_t samplerBase,
                                        bool *sampler) const {
    if (entries.empty()) return D3D12NoSlot;
    // Indices past the last entry count on from it. With two views and then 100 boundless views,
    // index 50 uses entry 2 at offset 2 plus 48, giving viewBase + 50.
    const uint32_t e = std::min<uint32_t>(index, uint32_t(entries.size() - 1));
    const auto &entry = entries[e];
    // The 64-bit sum keeps a huge index from wrapping round into the set's range.
    const uint64_t offset = uint64_t(entry.offset) + (index - e);
    if (offset >= (entry.sampler ? samplerCount : viewCount)) return D3D12NoSlot;
    if (sampler) *sampler = entry.sampler;
    return (entry.sampler ? samplerBase : viewBase) + uint32_t(offset);
}

uint32_t d3d12SamplerFilter(const RenderSamplerDesc &desc) {
    // The anisotropic codes replace the min, mag and mip choice altogether, so those settings are
    // ignored here.
    if (desc.anisotropyEnabled) return desc.comparisonEnabled ? 0xD5u : 0x55u;
    uint32_t filter = 0;
    if (desc.minFilter == RenderFilter::LINEAR) filter |= 0x10;
    if (desc.magFilter == RenderFilter::LINEAR) filter |= 0x4;
    if (desc.mipmapMode == RenderMipmapMode::LINEAR) filter |= 0x1;
    if (desc.comparisonEnabled) filter |= 0x80;
    // Linear in all three places gives 0x10 + 0x4 + 0x1 = 0x15, and 0x95 with comparison; filters
    // other than LINEAR count as point.
    return filter;
}

uint32_t d3d12AddressMode(RenderTextureAddressMode mode) {
    const auto code = uint32_t(mode);
    return code >= 1 && code <= 5 ? code : 1u;
}

uint32_t d3d12ComparisonFunc(RenderComparisonFunction function) {
    const auto code = uint32_t(function);
    return code >= 2 && code <= 8 ? code : 1u;
}

uint64_t d3d12ConstantBufferViewSize(uint64_t size, uint64_t bufferSize) {
    const uint64_t bytes = size != 0 ? size : bufferSize;
    // Direct3D 12 accepts view sizes in multiples of 256 only: 256 stays 256, 257 becomes 512.
    return (bytes + 255) & ~uint64_t(255);
}

D3D12Footprint d3d12Footprint(RenderFormat format, uint32_t width, uint32_t height, uint32_t rowWidth) {
    const uint32_t block = isBlockCompressed(format) ? 4 : 1;
    auto roundUp = [block](uint32_t v) { return (v + block - 1) / block * block; };
    // For a BC format a width of 10 becomes 12, and a row width of 10 counts as 3 blocks. The
    // pitch is not aligned to the 256 bytes that buffer copies need, so rowWidth must already
    // provide for that.
    return {roundUp(width), roundUp(height), (rowWidth + block - 1) / block * RenderFormatSize(format)};
}

} // namespace Vexel
