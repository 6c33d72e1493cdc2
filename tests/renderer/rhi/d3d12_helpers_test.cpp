/*
 * Pins down the lookups and arithmetic that the Direct3D 12 back end does without a device: format
 * codes, component mappings, descriptor slots, adapter choice, view sizes, copy footprints and
 * sampler codes. Most tests walk a table of inputs with the expected result beside them. The tests
 * share no state. Within the slot range test the order of calls matters, because each allocation
 * or release changes the free runs that the next request sees.
 */
#include "renderer/rhi/d3d12/d3d12_helpers.h"
#include "renderer/rhi/text_conversion.h"

#include <gtest/gtest.h>

#define NOMINMAX
#include <vkd3d_windows.h>
#include <vkd3d_dxgiformat.h>

#include <stdexcept>

using namespace Vexel;

// Codes beyond the table, 74 and 1000, give -1 and not DXGI_FORMAT_UNKNOWN, so a caller can tell a
// bad code from code 0. The loop compares each code with its successor, which catches a row
// entered twice in a row.
TEST(D3D12Formats, CodesMapToTheFormatOfTheirName) {
    struct Case { uint32_t code; int32_t dxgi; } cases[] = {
        {0, DXGI_FORMAT_UNKNOWN},          {1, DXGI_FORMAT_R32G32B32A32_TYPELESS},
        {19, 27},                          {24, 87},
        {32, 40},                          {33, DXGI_FORMAT_R32_FLOAT},
        {43, DXGI_FORMAT_D16_UNORM},       {53, DXGI_FORMAT_BC1_TYPELESS},
        {69, DXGI_FORMAT_BC6H_UF16},       {73, DXGI_FORMAT_BC7_UNORM_SRGB},
        {74, -1},                          {1000, -1},
    };
    for (const auto &c : cases) EXPECT_EQ(toDXGIFormat(RenderFormat(c.code)), c.dxgi) << c.code;
    // The table is in DXGI order within each group, so it never maps two codes to one format.
    for (uint32_t code = 1; code < RenderFormatLastCode; code++)
        EXPECT_NE(toDXGIFormat(RenderFormat(code)), toDXGIFormat(RenderFormat(code + 1))) << code;

    // A depth format cannot be viewed as such by a shader, so its view takes the colour format of
    // the same width; colour formats pass through unchanged.
    EXPECT_EQ(toDXGIViewFormat(RenderFormat::D32_FLOAT), DXGI_FORMAT_R32_FLOAT);
    EXPECT_EQ(toDXGIViewFormat(RenderFormat::R8G8B8A8_UNORM), DXGI_FORMAT_R8G8B8A8_UNORM);
}

// Three bits per channel from bit 0, plus 0x1000. The default is 0 | 1 << 3 | 2 << 6 | 3 << 9 =
// 0x688, which gives 0x1688. IDENTITY and values outside the enumeration fall back to the
// channel's own index: S(7) in red gives 0 and S(200) in green gives 1.
TEST(D3D12Formats, ComponentMapping) {
    using S = RenderSwizzle;
    struct Case { RenderComponentMapping mapping; uint32_t code; } cases[] = {
        {{}, 0x1688},
        {{S::R, S::G, S::B, S::A}, 0x1688},
        {{S::A, S::B, S::G, S::R}, 0x1000 | 3 | 2 << 3 | 1 << 6 | 0 << 9},
        {{S::ZERO, S::ONE, S::IDENTITY, S::ONE}, 0x1000 | 4 | 5 << 3 | 2 << 6 | 5 << 9},
        {{S(7), S(200), S::R, S::IDENTITY}, 0x1000 | 0 | 1 << 3 | 0 << 6 | 3 << 9},
    };
    for (const auto &c : cases) EXPECT_EQ(toShader4ComponentMapping(c.mapping), c.code);
}

TEST(D3D12DescriptorSlots, BestFitAndMerging) {
    D3D12DescriptorSlotRanges ranges(100);
    EXPECT_EQ(ranges.allocate(101), D3D12NoSlot); // more than the free count
    EXPECT_EQ(ranges.freeCount(), 100u);

    // The five runs take 43 slots, which leaves a free run of 57 at the end.
    const uint32_t a = ranges.allocate(10); // 0..9
    const uint32_t b = ranges.allocate(5);  // 10..14
    const uint32_t c = ranges.allocate(20); // 15..34
    const uint32_t d = ranges.allocate(5);  // 35..39
    const uint32_t e = ranges.allocate(3);  // 40..42
    EXPECT_EQ(a, 0u);
    EXPECT_EQ(e, 40u);
    // b and c stay allocated between the two released runs, so these cannot merge with each other.
    ranges.free(a, 10); // free run of 10 at 0
    ranges.free(d, 5);  // free run of 5 at 35
    // Free: {0:10, 35:5, 43:57}. A request of 4 takes the shortest run that fits.
    EXPECT_EQ(ranges.allocate(4), 35u);
    // Equal lengths: the run recorded first wins.
    D3D12DescriptorSlotRanges equal(30);
    const uint32_t x = equal.allocate(10), y = equal.allocate(10), z = equal.allocate(10);
    // z goes back before x although its address is higher, so getting z again shows that the order
    // of release breaks the tie, not the address.
    equal.free(z, 10);
    equal.free(x, 10);
    EXPECT_EQ(equal.allocate(10), z);
    (void)y;

    // Freeing neighbouring runs leaves one range.
    D3D12DescriptorSlotRanges merge(16);
    // The three runs fill the range, so the map after each release shows just the merged result: 4
    // + 4 = 8, then 8 + 8 = 16.
    const uint32_t m0 = merge.allocate(4), m1 = merge.allocate(4), m2 = merge.allocate(8);
    merge.free(m0, 4);
    merge.free(m1, 4);
    EXPECT_EQ(merge.freeRanges(), (std::map<uint32_t, uint32_t>{{0, 8}}));
    merge.free(m2, 8);
    EXPECT_EQ(merge.freeRanges(), (std::map<uint32_t, uint32_t>{{0, 16}}));
    EXPECT_EQ(merge.freeCount(), 16u);
    (void)b;
    (void)c;

    // Enough free slots in total but no run long enough.
    D3D12DescriptorSlotRanges split(8);
    // Slots 2 and 3 stay in use, leaving runs of 2 and 4. The sum is 6, yet a request for 5 fails.
    const uint32_t s0 = split.allocate(2);
    split.allocate(2);
    split.free(s0, 2);
    EXPECT_EQ(split.freeCount(), 6u);
    EXPECT_EQ(split.allocate(5), D3D12NoSlot);
}

// The adapter with the most memory wins and the first one wins a tie. Remote adapters are passed
// over even when software is allowed, and a software adapter competes by memory once allowed: 1
// GiB beats 512 MiB in the last case.
TEST(D3D12Adapters, Choice) {
    using A = D3D12AdapterCandidate;
    const A gpu512{u"Big", 0x10de, 512ull << 20};
    const A gpu256{u"Small", 0x1002, 256ull << 20};
    const A soft{u"llvmpipe", 0x10005, 1ull << 30, true};
    const A remote{u"Remote", 1, 2ull << 30, false, true};
    // Has the most memory of all candidates, so choosing gpu256 over it proves that its last flag
    // rules it out.
    const A noDevice{u"Old", 2, 4ull << 30, false, false, false};
    const A gpu512b{u"Twin", 0x8086, 512ull << 20};
    struct Case { std::vector<A> adapters; bool allowSoftware; std::optional<size_t> chosen; } cases[] = {
        {{}, false, std::nullopt},
        {{soft, remote}, false, std::nullopt},
        {{soft}, true, 0},
        {{remote}, true, std::nullopt},
        {{gpu256, gpu512, soft}, false, 1},
        {{gpu512, gpu512b}, false, 0},
        {{noDevice, gpu256}, false, 1},
        {{gpu256, soft, gpu512}, true, 1},
    };
    for (const auto &c : cases) EXPECT_EQ(chooseD3D12Adapter(c.adapters, c.allowSoftware), c.chosen);

    // The limit itself does not count; the value must exceed it.
    EXPECT_FALSE(d3d12PreferHDR(0x20000000));
    EXPECT_TRUE(d3d12PreferHDR(0x20000001));

    // The adapter's name conversion refuses a lone surrogate.
    const std::u16string lone = {u'G', char16_t(0xD800), u'X'};
    // FAIL leaves the test by returning, so the handler sees the exception of the conversion and
    // not the failure.
    try {
        utf16ToUtf8(lone);
        FAIL() << "a lone surrogate converted";
    } catch (const std::exception &error) {
        EXPECT_STREQ(error.what(), "Invalid UTF-16 sequence found in input string.");
    }
}

TEST(D3D12DescriptorSlots, SetLayoutAndIndexToSlot) {
    using T = RenderDescriptorRangeType;
    const RenderSampler *immutable[1] = {nullptr};
    const RenderDescriptorRange ranges[] = {
        {T::CONSTANT_BUFFER, 2, 0},
        {T::SAMPLER, 2, 0},
        {T::SAMPLER, 1, 2, immutable},
        {T::TEXTURE, 3, 0},
        {T::TEXTURE, 8, 3}, // boundless: entry 7
    };
    const RenderDescriptorSetDesc desc{ranges, 5, true, 16};
    // Plain ranges give one entry per descriptor and the boundless range a single one: 2 + 2 + 1 +
    // 3 + 1 = 9. The boundless range takes its 16 views from the set description, not the 8 in its
    // own range, and the immutable sampler takes no sampler slot.
    const auto slots = D3D12DescriptorSetSlots::build(desc);
    ASSERT_EQ(slots.entries.size(), 9u);
    EXPECT_EQ(slots.viewCount, 5u + 16u);
    EXPECT_EQ(slots.samplerCount, 2u);
    EXPECT_EQ(slots.entries[8].offset, 5u); // the boundless range follows views 0..4
    EXPECT_EQ(slots.entries[8].type, T::TEXTURE);

    // Views count from 1000 and samplers from 500. Index 23 is the last of the boundless range,
    // 1005 + 15 = 1020, and 24 is past it. The largest index checks that the sum does not wrap
    // into a valid slot.
    struct Case { uint32_t index; uint32_t slot; bool sampler; } cases[] = {
        {0, 1000, false}, {1, 1001, false}, {2, 500, true}, {3, 501, true},
        {4, 1002, false}, // the immutable sampler shares the next view offset
        {5, 1002, false}, {7, 1004, false},
        {8, 1005, false}, {10, 1005 + 2, false}, {23, 1020, false},
        {24, D3D12NoSlot, false}, {0xFFFFFFFF, D3D12NoSlot, false},
    };
    for (const auto &c : cases) {
        bool sampler = false;
        EXPECT_EQ(slots.slotOf(c.index, 1000, 500, &sampler), c.slot) << c.index;
        // The flag has no required value when there is no slot.
        if (c.slot != D3D12NoSlot) {
            EXPECT_EQ(sampler, c.sampler) << c.index;
        }
    }

    // The case named by the boundless range: index 10 with the boundless range at entry 7.
    const RenderDescriptorRange seven[] = {{T::TEXTURE, 7, 0}, {T::TEXTURE, 1, 7}};
    const auto s7 = D3D12DescriptorSetSlots::build({seven, 2, true, 8});
    EXPECT_EQ(s7.slotOf(10, 0, 0), s7.entries[7].offset + 3);

    // Immutable samplers only: no slots at all.
    const RenderDescriptorRange onlyImmutable[] = {{T::SAMPLER, 1, 0, immutable}};
    const auto none = D3D12DescriptorSetSlots::build({onlyImmutable, 1, false, 0});
    EXPECT_EQ(none.viewCount, 0u);
    EXPECT_EQ(none.samplerCount, 0u);
    EXPECT_EQ(none.slotOf(0, 0, 0), D3D12NoSlot);
}

TEST(D3D12Sizes, ConstantBufferViewsAndFootprints) {
    // Sizes round up to 256, so 257 becomes 512. A size of 0 stands for the whole buffer: 300
    // bytes become 512, and an empty buffer stays 0.
    struct Cb { uint64_t size, bufferSize, expected; } cbs[] = {
        {1, 4096, 256}, {256, 4096, 256}, {257, 4096, 512}, {0, 300, 512}, {0, 0, 0}};
    for (const auto &c : cbs) EXPECT_EQ(d3d12ConstantBufferViewSize(c.size, c.bufferSize), c.expected);

    // Block formats round the extent up to whole blocks, 10 by 6 to 12 by 8. A BC1 row of 128
    // texels is 32 blocks of 8 bytes, 256 in all; a BC7 row of 5 needs 2 blocks of 16. The pitch
    // is not aligned further, as the 6 bytes of the last case show.
    struct Fp { RenderFormat format; uint32_t w, h, row; D3D12Footprint expected; } fps[] = {
        {RenderFormat::BC1_UNORM, 10, 6, 128, {12, 8, 256}},
        {RenderFormat::BC7_UNORM, 4, 4, 5, {4, 4, 32}},
        {RenderFormat::R8G8B8A8_UNORM, 64, 48, 64, {64, 48, 256}},
        {RenderFormat::R16_FLOAT, 3, 1, 3, {3, 1, 6}},
    };
    for (const auto &c : fps) {
        const auto fp = d3d12Footprint(c.format, c.w, c.h, c.row);
        EXPECT_EQ(fp.width, c.expected.width);
        EXPECT_EQ(fp.height, c.expected.height);
        EXPECT_EQ(fp.rowPitch, c.expected.rowPitch);
    }
}

TEST(D3D12Samplers, FilterAddressAndComparisonCodes) {
    // Linear mip adds 0x01, linear mag 0x04 and linear min 0x10. Anisotropy replaces the three
    // with 0x55, and comparison adds 0x80, so 0x15 becomes 0x95.
    struct Case {
        RenderFilter min, mag;
        RenderMipmapMode mip;
        bool anisotropy, comparison;
        uint32_t filter;
    } cases[] = {
        {RenderFilter::NEAREST, RenderFilter::NEAREST, RenderMipmapMode::NEAREST, false, false, 0x00},
        {RenderFilter::LINEAR, RenderFilter::NEAREST, RenderMipmapMode::NEAREST, false, false, 0x10},
        {RenderFilter::NEAREST, RenderFilter::LINEAR, RenderMipmapMode::LINEAR, false, false, 0x05},
        {RenderFilter::LINEAR, RenderFilter::LINEAR, RenderMipmapMode::LINEAR, false, true, 0x95},
        {RenderFilter::NEAREST, RenderFilter::NEAREST, RenderMipmapMode::NEAREST, true, false, 0x55},
        {RenderFilter::LINEAR, RenderFilter::LINEAR, RenderMipmapMode::LINEAR, true, true, 0xD5},
    };
    for (const auto &c : cases) {
        RenderSamplerDesc desc;
        desc.minFilter = c.min;
        desc.magFilter = c.mag;
        desc.mipmapMode = c.mip;
        desc.anisotropyEnabled = c.anisotropy;
        desc.comparisonEnabled = c.comparison;
        EXPECT_EQ(d3d12SamplerFilter(desc), c.filter) << std::hex << c.filter;
    }
    EXPECT_EQ(d3d12AddressMode(RenderTextureAddressMode::WRAP), 1u);
    EXPECT_EQ(d3d12AddressMode(RenderTextureAddressMode::MIRROR_ONCE), 5u);
    // Unknown modes and values outside the enumeration fall back to the code of WRAP.
    EXPECT_EQ(d3d12AddressMode(RenderTextureAddressMode::UNKNOWN), 1u);
    EXPECT_EQ(d3d12AddressMode(RenderTextureAddressMode(9)), 1u);
    EXPECT_EQ(d3d12ComparisonFunc(RenderComparisonFunction::LESS), 2u);
    EXPECT_EQ(d3d12ComparisonFunc(RenderComparisonFunction::ALWAYS), 8u);
    EXPECT_EQ(d3d12ComparisonFunc(RenderComparisonFunction::NEVER), 1u);
    // An unknown comparison gets the code of NEVER.
    EXPECT_EQ(d3d12ComparisonFunc(RenderComparisonFunction::UNKNOWN), 1u);
}
