// The low-mip cache file on the recording fake of the RHI: where each mip is copied from, what
// enters the table, and the records that fail the whole file.
#include "renderer/app/low_mip_cache.h"
#include "renderer/app/block_decode.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/renderer/app/fake_copy.h"
#include "tests/renderer/app/image_files.h"

using namespace Vexel;
using namespace imagefiles;
using fakerhi::Command;
using imagetest::FakeCopy;
using imagetest::fake;

namespace {
namespace low_mip_cache_test {

// A 16 x 16 BC1 image of 3 mips: rows of 4, 2 and 1 blocks at a 256-byte pitch.
LowMipRecord brick(const std::string &path = "walls\\brick.dds") { return lowMipRecord(path, 71, 8, 4, 16, 16, 3); }
// An 8 x 4 R8G8B8A8 image of 2 mips.
LowMipRecord plain(const std::string &path) { return lowMipRecord(path, 28, 4, 1, 8, 4, 2); }

// One read of a file into a table that holds one image from a pack read earlier.
struct Load {
    Load() {
        std::unique_ptr<CachedTexture> texture = imagetest::smallTexture(copy.device);
        known = texture->texture.get();
        lowMips["known.dds"] = {std::move(texture), true};
    }
    bool read(const Bytes &file) {
        return loadLowMipCache(&copy.device, copy.list.get(), file, upload, lowMips, total, &reason);
    }

    FakeCopy copy;
    LowMipTable lowMips;
    const RenderTexture *known;
    std::unique_ptr<RenderBuffer> upload;
    uint64_t total = 0;
    std::string reason;
};

TEST(LowMipCache, MipsAreCopiedFromTheirAlignedOffsetsAfterThePath) {
    std::vector<uint64_t> starts;
    const Bytes file = build({brick()}, &starts);
    // 28 header bytes, 3 sizes and 3 pitches, 15 path bytes: the first mip starts at 512.
    ASSERT_EQ(starts, (std::vector<uint64_t>{512, 1536, 2048}));
    ASSERT_EQ(file.size(), 2048u + 256u); // the record ends at the end of the file
    Load load;
    load.total = 100;
    ASSERT_TRUE(load.read(file)) << load.reason;
    auto &[copy, lowMips, known, upload, total, reason] = load;

    ASSERT_EQ(lowMips.size(), 2u);
    const auto entry = lowMips.find("walls/brick.dds");
    ASSERT_NE(entry, lowMips.end());
    EXPECT_FALSE(entry->second.used);
    const CachedTexture &record = *entry->second.texture;
    EXPECT_EQ((std::vector<uint64_t>{record.width, record.height, record.mipLevels, record.memorySize}),
              (std::vector<uint64_t>{16, 16, 3, 1024 + 512 + 256}));
    EXPECT_EQ(record.format, RenderFormat::BC1_UNORM);
    EXPECT_EQ(total, 100u + 1792u);
    const RenderTextureDesc &desc = fake(record.texture.get())->desc;
    EXPECT_EQ(desc.dimension, RenderTextureDimension::TEXTURE_2D);
    EXPECT_EQ((std::vector<uint32_t>{desc.width, desc.height, desc.depthOrArraySize, desc.mipLevels,
                                     desc.multisampling.sampleCount}),
              (std::vector<uint32_t>{16, 16, 1, 3, 1}));
    EXPECT_EQ(desc.format, RenderFormat::BC1_UNORM);
    ASSERT_NE(upload, nullptr);
    EXPECT_EQ(fake(upload.get())->bytes, file); // the whole file, once

    const std::vector<Command> &commands = copy.commands();
    ASSERT_EQ(commands.size(), 4u);
    EXPECT_EQ(commands[0].stages, RenderBarrierStages::COPY);
    ASSERT_EQ(commands[0].textureBarriers.size(), 1u);
    EXPECT_EQ(commands[0].textureBarriers[0].texture, record.texture.get());
    EXPECT_EQ(commands[0].textureBarriers[0].layout, RenderTextureLayout::COPY_DEST);
    for (uint32_t i = 0; i < 3; i++) {
        SCOPED_TRACE(testing::Message() << "mip " << i);
        const Command &command = commands[1 + i];
        EXPECT_EQ(command.destination.texture, record.texture.get());
        EXPECT_EQ(command.destination.subresource.index, i);
        EXPECT_EQ(command.source.buffer, upload.get());
        const auto &f = command.source.placedFootprint;
        EXPECT_EQ(f.format, RenderFormat::BC1_UNORM);
        // Row width: 4 texels a block times the 32 blocks of a 256-byte pitch.
        EXPECT_EQ((std::vector<uint64_t>{f.offset, f.width, f.height, f.depth, f.rowWidth}),
                  (std::vector<uint64_t>{starts[i], 16u >> i, 16u >> i, 1, 128}));
    }
    ASSERT_TRUE(copy.execute());
    // Each mip holds its rows of blocks, taken at the pitch.
    for (uint32_t i = 0; i < 3; i++) {
        const uint32_t rowBytes = (4u >> i) * 8, rows = 4u >> i;
        Bytes expected;
        for (uint32_t row = 0; row < rows; row++) {
            const auto from = file.begin() + ptrdiff_t(starts[i] + row * 256);
            expected.insert(expected.end(), from, from + rowBytes);
        }
        EXPECT_EQ(*const_cast<fakerhi::FakeTexture *>(fake(record.texture.get()))->level(i), expected) << "mip " << i;
    }
}

// A block-compressed record whose sides are not whole blocks keeps its size either way: where the
// device takes such textures its levels hold the record's blocks; where it takes whole blocks
// alone the record is decoded, and every byte of every level holds the record's texels.
TEST(LowMipCache, ImagesOfPartBlocksKeepTheirSizeAndAreDecodedForDevicesOfWholeBlocks) {
    const LowMipRecord record = lowMipRecord("uneven.dds", 71, 8, 4, 6, 6, 2); // 2 x 2 blocks, then 1
    std::vector<uint64_t> starts;
    const Bytes file = build({record}, &starts);
    Bytes level0(file.begin() + ptrdiff_t(starts[0]), file.begin() + ptrdiff_t(starts[0] + 16));
    level0.insert(level0.end(), file.begin() + ptrdiff_t(starts[0] + 256), file.begin() + ptrdiff_t(starts[0] + 272));
    const Bytes level1(file.begin() + ptrdiff_t(starts[1]), file.begin() + ptrdiff_t(starts[1] + 8));
    for (const bool wholeBlocks : {false, true}) {
        SCOPED_TRACE(wholeBlocks ? "whole blocks only" : "any size");
        Load load;
        load.copy.device.capabilities.unalignedBlockTextures = !wholeBlocks;
        ASSERT_TRUE(load.read(file)) << load.reason;
        const CachedTexture &texture = *load.lowMips.at("uneven.dds").texture;
        const RenderFormat format = wholeBlocks ? RenderFormat::R8G8B8A8_UNORM : RenderFormat::BC1_UNORM;
        EXPECT_EQ((std::vector<uint32_t>{texture.width, texture.height, texture.imageWidth, texture.imageHeight}),
                  (std::vector<uint32_t>{6, 6, 0, 0}));
        EXPECT_EQ(texture.format, format);
        const RenderTextureDesc &desc = fake(texture.texture.get())->desc;
        EXPECT_EQ((std::vector<uint32_t>{desc.width, desc.height, desc.mipLevels}), (std::vector<uint32_t>{6, 6, 2}));
        EXPECT_EQ(desc.format, format);
        const std::vector<Command> &commands = load.copy.commands();
        ASSERT_EQ(commands.size(), 3u);
        for (uint32_t i = 0; i < 2; i++) {
            const auto &f = commands[1 + i].source.placedFootprint;
            EXPECT_EQ(std::make_pair(f.width, f.height), std::make_pair(6u >> i, 6u >> i)) << "mip " << i;
            EXPECT_EQ(f.offset % 512, 0u);
        }
        ASSERT_TRUE(load.copy.execute());
        auto *fakeTexture = const_cast<fakerhi::FakeTexture *>(fake(texture.texture.get()));
        EXPECT_TRUE(fakeTexture->wholeLevelWritten(0));
        EXPECT_TRUE(fakeTexture->wholeLevelWritten(1));
        if (!wholeBlocks) {
            EXPECT_EQ(fakeTexture->texels, level0);
            EXPECT_EQ(fakeTexture->mips.at(0), level1);
            continue;
        }
        Bytes decoded0(6 * 6 * 4), decoded1(3 * 3 * 4);
        decodeBlockLevel(RenderFormat::BC1_UNORM, level0.data(), 16, 6, 6, decoded0.data(), 6 * 4);
        decodeBlockLevel(RenderFormat::BC1_UNORM, level1.data(), 8, 3, 3, decoded1.data(), 3 * 4);
        EXPECT_EQ(fakeTexture->texels, decoded0);
        EXPECT_EQ(fakeTexture->mips.at(0), decoded1);
        EXPECT_EQ(texture.memorySize, 6u * 256 + 3u * 256); // rows of decoded texels at 256-byte pitches
    }
}

TEST(LowMipCache, RecordsFollowEachOtherUnalignedAndTheFirstOfAPathStands) {
    // b.dds ends at byte 2304, where a.png starts without alignment.
    LowMipRecord a = plain("a.png");
    a.version = 0;
    std::vector<uint64_t> starts;
    const Bytes file = build({brick("b.dds"), a, plain("a.png"), brick("known.dds"), lowMipRecord("c.dds", 85, 2, 1, 4, 4, 1)},
                             &starts);
    Load load;
    ASSERT_TRUE(load.read(file)) << load.reason;
    auto &[copy, lowMips, known, upload, total, reason] = load;
    // The repeated "a.png", the path the table had and the format without a RenderFormat are
    // skipped; the table's image stays as it was.
    ASSERT_EQ(lowMips.size(), 3u);
    EXPECT_EQ(lowMips.at("known.dds").texture->texture.get(), known);
    EXPECT_TRUE(lowMips.at("known.dds").used);
    const CachedTexture &imageA = *lowMips.at("a.png").texture;
    const CachedTexture &imageB = *lowMips.at("b.dds").texture;
    EXPECT_EQ(imageA.format, RenderFormat::R8G8B8A8_UNORM);
    EXPECT_EQ(total, imageA.memorySize + imageB.memorySize);
    const std::vector<Command> &commands = copy.commands();
    ASSERT_EQ(commands.size(), 1u + 2u + 3u);
    ASSERT_EQ(commands[0].textureBarriers.size(), 2u);
    std::vector<uint64_t> copied;
    for (size_t i = 1; i < commands.size(); i++) copied.push_back(commands[i].source.placedFootprint.offset);
    EXPECT_EQ(copied, (std::vector<uint64_t>{starts[0], starts[1], starts[2], starts[3], starts[4]}));
    // a.png's rows: 8 texels of 4 bytes in a 256-byte pitch.
    EXPECT_EQ(commands[4].source.placedFootprint.rowWidth, 64u);
    EXPECT_TRUE(copy.execute());
}

// Any bad record fails the whole file: nothing is made, recorded or entered, and the reason
// names the record and its offset.
TEST(LowMipCache, BadRecordsFailTheWholeFile) {
    auto with = [](LowMipRecord record, auto change) {
        change(record);
        return record;
    };
    const LowMipRecord good = plain("good.png");
    const uint32_t tight = 256 * 3 + 32; // pitch x (rows - 1) + row bytes of mip 0
    struct Case {
        const char *name;
        std::vector<LowMipRecord> records;
        size_t cut; // bytes taken off the end of the file
        Bytes tail; // then bytes put after it
        bool loads;
        const char *why;
    };
    const Case cases[] = {
        {"version 4", {with(brick(), [](auto &r) { r.version = 4; })}, 0, {}, false, "record 0 at byte 0: version 4"},
        {"version 3", {with(brick(), [](auto &r) { r.version = 3; })}, 0, {}, true, ""},
        {"no magic", {good, with(brick(), [](auto &r) { r.magic = 0x434D4F4D; })}, 0, {}, false, "record 1 at byte 2048: no LOMC"},
        {"mip count 0", {with(brick(), [](auto &r) { r.mipCount = 0; r.sizes.clear(); r.pitches.clear(); })}, 0, {},
         false, "mip count 0"},
        {"6 mips of a 16 x 16 image", {lowMipRecord("x.dds", 71, 8, 4, 16, 16, 6)}, 0, {}, false, "mip count 6"},
        {"width 0", {with(brick(), [](auto &r) { r.width = 0; })}, 0, {}, false, "size 0 x 16"},
        {"16,385 high", {with(plain("p"), [](auto &r) { r.height = 16385; })}, 0, {}, false, "size 8 x 16385"},
        {"a mip smaller than its pitch times its rows", {with(brick(), [&](auto &r) { r.sizes[0] = tight - 1; })}, 0,
         {}, false, "mip 0 has 799 bytes"},
        {"a mip of exactly its last row's end", {with(brick(), [&](auto &r) { r.sizes[0] = tight; })}, 0, {}, true, ""},
        {"a pitch below the row bytes", {with(brick(), [](auto &r) { r.pitches[1] = 15; })}, 0, {},
         false, "mip 1 has a row pitch of 15"},
        {"one byte short of the last mip", {brick()}, 1, {}, false, "mip 2 ends past the end"},
        {"a path past the end", {with(brick(), [](auto &r) { r.path = std::string(600, 'p'); r.sizes.clear(); r.pitches.clear(); r.mipCount = 3; })},
         1, {}, false, "path end past the end"},
        {"bytes after the last record", {good}, 0, {1, 2, 3, 4, 5}, false, "record 1 at byte 2048: its header is cut short"},
        {"a skipped format is checked too", {good, with(lowMipRecord("c.dds", 85, 2, 1, 4, 4, 1), [](auto &r) { r.sizes[0] = 7; })},
         0, {}, false, "record 1"},
        {"a path the table has is checked too", {with(brick("known.dds"), [](auto &r) { r.pitches[0] = 31; })}, 0, {},
         false, "record 0"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Bytes file = build(c.records);
        file.resize(file.size() - c.cut);
        file.insert(file.end(), c.tail.begin(), c.tail.end());
        Load load;
        load.total = 7;
        const bool loaded = load.read(file);
        auto &[copy, lowMips, known, upload, total, reason] = load;
        EXPECT_EQ(loaded, c.loads) << reason;
        if (c.loads) {
            EXPECT_TRUE(copy.execute());
            continue;
        }
        EXPECT_NE(reason.find(c.why), std::string::npos) << reason;
        EXPECT_EQ(lowMips.size(), 1u);
        EXPECT_EQ(total, 7u);
        EXPECT_EQ(upload, nullptr);
        EXPECT_TRUE(copy.commands().empty());
        EXPECT_EQ(copy.recorder.aliveCount(), 1u); // the table's own image
    }
}

TEST(LowMipCache, AnEmptyFileHasNoImages) {
    Load load;
    EXPECT_TRUE(load.read({}));
    EXPECT_EQ(load.lowMips.size(), 1u);
    EXPECT_EQ(load.upload, nullptr);
    EXPECT_TRUE(load.copy.commands().empty());
}

}  // namespace low_mip_cache_test
} // namespace
