// The built-in programs run on small inputs and compared with the CPU references: integer
// outputs bit for bit, float outputs within a few ulp unless the reference quantises them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>

#include "tests/renderer/shaders/builtin_fixture.h"
#include "tests/renderer/support/pixel_reference.h"

namespace {
namespace builtin_shaders_test {

using namespace Vexel;
using pixelref::Color;
using shadertest::BuiltinShaderTest;

// Push constants shared by the colour write, depth write and change programs. The shader reads
// them by offset, so the order and the 32-bit size of each field must stay; that is also why
// usesHDR is a uint32_t and not a bool.
struct FbCommonCB {
    uint32_t offset[2];
    uint32_t resolution[2];
    uint32_t fmt, siz, ditherPattern, ditherRandomSeed, usesHDR;
};
// Nine 32-bit words, 9 * 4 = 36 bytes. The assertion catches a field added or resized on this side
// alone.
static_assert(sizeof(FbCommonCB) == 36);

// Suite for the programs that need only the fixture's helpers, and base of the two suites further
// down. It adds a source of test colours and a wrapper that runs the colour write program.
class BuiltinShaders : public BuiltinShaderTest {
protected:
    // Random colours with a few chosen ones: alpha 0.5 and 1.0 first.
    static std::vector<float> colours(uint32_t count, uint32_t seed) {
        // A fixed seed gives repeatable inputs. The range reaches slightly below 0 and above 1 so
        // that the clamping in the programs and in the references is exercised too.
        std::mt19937 rng(seed);
        std::uniform_real_distribution<float> unit(-0.1f, 1.1f);
        std::vector<float> texels(count * 4);
        for (float &v : texels) v = unit(rng);
        const float chosen[][4] = {{0.2f, 0.4f, 0.6f, 0.5f}, {0.2f, 0.4f, 0.6f, 1.0f}, {1, 1, 1, 0}, {0, 0, 0, 1}};
        // The chosen colours overwrite the first texels after the random fill, so a test can rely
        // on texels 0 and 1 having the same RGB and differing in alpha alone. The second bound
        // keeps a list of fewer than four texels from being overrun.
        for (size_t i = 0; i < 4 && i < count; i++) std::copy(chosen[i], chosen[i] + 4, texels.begin() + i * 4);
        return texels;
    }

    // Runs framebufferWriteColor over a w x h float image; returns the stored words.
    std::vector<uint32_t> writeColor(const std::vector<float> &texels, uint32_t w, uint32_t h, const FbCommonCB &cb) {
        std::unique_ptr<RenderTexture> input = uploadTexture(texels.data(), w, h, RenderFormat::R32G32B32A32_FLOAT);
        // The size code selects the width of the stored element: 3 is 32 bits, 2 is 16 bits and
        // anything else is 8 bits. The view format and the bound byte count below both follow from
        // it.
        const RenderFormat viewFormat = cb.siz == 3 ? RenderFormat::R32_UINT
                                       : cb.siz == 2 ? RenderFormat::R16_UINT
                                                     : RenderFormat::R8_UINT;
        const uint32_t elementSize = RenderFormatSize(viewFormat);
        // Reserves four bytes per pixel whatever the format, so one size fits all of them. A 12 x
        // 6 image gets 288 bytes, of which a 16-bit format binds 144.
        std::unique_ptr<RenderBuffer> output = outputBuffer(size_t(w) * h * 4);
        std::unique_ptr<RenderBufferFormattedView> view = output->createBufferFormattedView(viewFormat);
        FramebufferStorageBufferDescriptorSet outputSet(device());
        outputSet.get()->setBuffer(outputSet.gOutput, output.get(), size_t(w) * h * elementSize, nullptr, view.get());
        FramebufferStorageTextureDescriptorSet inputSet(device());
        inputSet.get()->setTexture(inputSet.gInput, input.get(), RenderTextureLayout::SHADER_READ, nullptr);
        // The program works in groups of 8 x 8 pixels, so the counts are rounded up: 12 x 6 pixels
        // need (12 + 7) / 8 = 2 by (6 + 7) / 8 = 1 groups. Rounding down would leave the right and
        // bottom edges unwritten.
        dispatch(library().framebufferWriteColorPipeline.get(), library().framebufferWriteColorLayout.get(),
                 {outputSet.get(), inputSet.get()}, &cb, (w + 7) / 8, (h + 7) / 8);
        std::vector<uint32_t> words(size_t(w) * h);
        // Words of 32 bits are returned as read. Narrower elements are widened below, which lets
        // the callers compare a single type for every format.
        if (elementSize == 4) return readBuffer<uint32_t>(output.get(), words.size());
        if (elementSize == 2) {
            const std::vector<uint16_t> halves = readBuffer<uint16_t>(output.get(), words.size());
            std::copy(halves.begin(), halves.end(), words.begin());
        } else {
            const std::vector<uint8_t> bytes = readBuffer<uint8_t>(output.get(), words.size());
            std::copy(bytes.begin(), bytes.end(), words.begin());
        }
        return words;
    }
};

// Runs each format and dither case on the GPU and rebuilds every expected word with the CPU
// reference. The comparison is exact, because the outputs are integers. The 12 x 6 size is not a
// multiple of the group size, so partly filled groups are covered as well.
TEST_F(BuiltinShaders, FramebufferWriteColorEncodesEveryFormatWithDither) {
    constexpr uint32_t w = 12, h = 6;
    const std::vector<float> texels = colours(w * h, 7);
    struct Case {
        uint32_t fmt, siz, pattern;
        bool usesHDR;
    };
    // Format 0 at size 2 is tried with dither patterns 0 to 3 and once in HDR. The last two pairs,
    // format 3 at size 2 and format 1 at size 1, match no branch below and must therefore store
    // zero.
    const Case cases[] = {{0, 2, 0, false}, {0, 2, 1, false}, {0, 2, 2, false}, {0, 2, 3, false}, {0, 2, 2, true},
                          {0, 3, 0, false}, {4, 1, 0, false}, {2, 1, 1, false}, {3, 2, 0, false}, {1, 1, 0, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "fmt " << c.fmt << " siz " << c.siz << " pattern " << c.pattern
                                        << (c.usesHDR ? " HDR" : ""));
        const FbCommonCB cb = {{0, 0}, {w, h}, c.fmt, c.siz, c.pattern, 0x1234567u, c.usesHDR ? 1u : 0u};
        const std::vector<uint32_t> words = writeColor(texels, w, h, cb);
        for (uint32_t y = 0; y < h; y++) {
            for (uint32_t x = 0; x < w; x++) {
                const uint32_t index = y * w + x;
                const Color color = {texels[index * 4], texels[index * 4 + 1], texels[index * 4 + 2],
                                     texels[index * 4 + 3]};
                // Stays zero for a format and size pair that none of the branches handles, so the
                // test also pins down what those pairs write.
                uint32_t expected = 0;
                if (c.siz == 3 && c.fmt == 0) {
                    uint32_t bytes[4];
                    // Each channel is clamped and then rounded, not truncated. The first texel
                    // (0.2, 0.4, 0.6, 0.5) gives 51, 102, 153 and 128, packed as 0x33669980 with
                    // red in the top byte before swap32 puts it into the stored order.
                    for (int k = 0; k < 4; k++) bytes[k] = uint32_t(pixelref::nearest(std::clamp(color[k], 0.0f, 1.0f) * 255.0f));
                    expected = pixelref::swap32((bytes[0] << 24) | (bytes[1] << 16) | (bytes[2] << 8) | bytes[3]);
                } else if (c.siz == 2 && c.fmt == 0) {
                    // The seed depends on the pixel's linear index, so each pixel has its own. The
                    // offset in the constants is (0, 0) here, so x and y go into the dither
                    // unshifted.
                    const uint32_t seed = pixelref::initRand(cb.ditherRandomSeed, index);
                    expected = pixelref::swap16(
                        pixelref::encodeRGBA16(color, pixelref::ditherValue(c.pattern, x, y, seed), c.usesHDR));
                } else if (c.siz == 1 && (c.fmt == 4 || c.fmt == 2)) {
                    // An 8-bit pixel takes red in even columns and green in odd ones. In row 0,
                    // column 0 stores red 0.2 as 51 and column 1 stores green 0.4 as 102.
                    expected = uint32_t(pixelref::nearest(std::clamp(color[x & 1 ? 1 : 0], 0.0f, 1.0f) * 255.0f));
                }
                ASSERT_EQ(words[index], expected) << "pixel " << x << ", " << y;
            }
        }
    }
    // The chosen pixels: alpha 0.5 stores bit 0 (nearest(127.5) = 128), alpha 1.0 stores bit 1.
    const FbCommonCB plain = {{0, 0}, {w, h}, 0, 2, 3, 0, 0};
    const std::vector<uint32_t> words = writeColor(texels, w, h, plain);
    EXPECT_EQ(pixelref::swap16(words[0]) & 1, 0u);
    EXPECT_EQ(pixelref::swap16(words[1]) & 1, 1u);
    // Dither pattern 2 adds the TEA seed's low three bits.
    EXPECT_EQ(pixelref::ditherValue(2, 5, 3, 0xABCDEF17u), 7u);
}

// Within n units in the last place.
::testing::AssertionResult nearFloat(float actual, float expected, int ulps = 2) {
    // Equality comes first because +0 and -0 are equal as floats while their bit patterns lie 2^31
    // apart.
    if (actual == expected) return ::testing::AssertionSuccess();
    int32_t a, e;
    // For two floats of the same sign, the distance between their bit patterns is the number of
    // representable steps between them: 1.0f is 0x3F800000 and the next float 0x3F800001, one ulp
    // away. Around an expected zero this leaves almost no room, since only zero and the few
    // smallest subnormals pass.
    std::memcpy(&a, &actual, 4);
    std::memcpy(&e, &expected, 4);
    // Widened to 64 bits because subtracting patterns of opposite sign could overflow an int32_t.
    if (std::abs(int64_t(a) - int64_t(e)) <= ulps) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << actual << " is not within " << ulps << " ulp of " << expected;
}

// Encodes a float depth image into 16-bit words and compares each with the reference, byte-swapped
// into the stored order. The random depths pass both ends of the 0 to 1 range, so out-of-range
// input is tested together with the exact limits.
TEST_F(BuiltinShaders, FramebufferWriteDepthEncodesTheDepthWord) {
    constexpr uint32_t w = 16, h = 4;
    std::vector<float> depths(w * h);
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(-0.05f, 1.05f);
    for (float &d : depths) d = unit(rng);
    // Fixed values at the places most likely to go wrong: both ends of the range, the middle and a
    // value just below 1.
    depths[0] = 1.0f;
    depths[1] = 0.0f;
    depths[2] = 0.5f;
    depths[3] = 0.999f;
    std::unique_ptr<RenderTexture> input = uploadTexture(depths.data(), w, h, RenderFormat::R32_FLOAT);
    std::unique_ptr<RenderBuffer> output = outputBuffer(w * h * 2);
    std::unique_ptr<RenderBufferFormattedView> view = output->createBufferFormattedView(RenderFormat::R16_UINT);
    FramebufferStorageBufferDescriptorSet outputSet(device());
    outputSet.get()->setBuffer(outputSet.gOutput, output.get(), w * h * 2, nullptr, view.get());
    FramebufferStorageTextureDescriptorSet inputSet(device());
    inputSet.get()->setTexture(inputSet.gInput, input.get(), RenderTextureLayout::SHADER_READ, nullptr);
    // Format 5 at size 2 is the depth word, with no dither and no HDR. The 2 x 1 groups in the
    // next statement cover the 16 x 4 image, which fills half the height of a group.
    const FbCommonCB cb = {{0, 0}, {w, h}, 5, 2, 0, 0, 0};
    dispatch(library().framebufferWriteDepthPipeline.get(), library().framebufferWriteDepthLayout.get(),
             {outputSet.get(), inputSet.get()}, &cb, 2, 1);
    const std::vector<uint16_t> words = readBuffer<uint16_t>(output.get(), w * h);
    for (uint32_t i = 0; i < w * h; i++) {
        ASSERT_EQ(words[i], pixelref::swap16(pixelref::encodeDepth(depths[i]))) << "depth " << depths[i];
    }
    // The exponent is the top three bits of the word, so the word is swapped back before the
    // shift. The zero word below needs no swap, as both of its bytes are zero.
    EXPECT_EQ(pixelref::swap16(words[0]) >> 13, 7u);  // 1.0 has exponent 7
    EXPECT_EQ(words[1], 0u);
}

// The three images the change programs write for each pixel: a decoded colour, a decoded depth and
// a flag telling whether the pixel changed. The struct owns them, so it must outlive the run and
// the readback.
struct ChangeImages {
    std::unique_ptr<RenderTexture> color, depth, flag;
};

// Suite for the programs that compare two framebuffer copies in RAM and turn the differences into
// images. The order is images, then run, then readTexture on the images the test is interested in.
class FramebufferChanges : public BuiltinShaders {
protected:
    ChangeImages images(uint32_t w, uint32_t h) {
        ChangeImages out;
        // The programs write these as storage images, so they need both flags and must be in the
        // general layout before the first dispatch. One execution moves all three. Their contents
        // are not initialised, so a test checks only what the program is expected to write.
        const RenderTextureFlags storage = RenderTextureFlags::STORAGE | RenderTextureFlags::UNORDERED_ACCESS;
        out.color = texture(w, h, RenderFormat::R32G32B32A32_FLOAT, storage);
        out.depth = texture(w, h, RenderFormat::R32_FLOAT, storage);
        out.flag = texture(w, h, RenderFormat::R8_UINT, storage);
        RenderWorkerExecution execution(worker());
        const RenderTextureBarrier toGeneral[] = {{out.color.get(), RenderTextureLayout::GENERAL},
                                                  {out.depth.get(), RenderTextureLayout::GENERAL},
                                                  {out.flag.get(), RenderTextureLayout::GENERAL}};
        execution.commandList()->barriers(RenderBarrierStages::COMPUTE, nullptr, 0, toGeneral, 3);
        return out;
    }

    // Runs the compare (or full) program over w x h words of the given size; returns the count.
    uint32_t run(bool compare, const std::vector<uint32_t> &newWords, const std::vector<uint32_t> &curWords,
                 uint32_t w, uint32_t h, uint32_t fmt, uint32_t siz, ChangeImages &out) {
        // The same rule as in writeColor: the size code alone gives the element width, and
        // buffers, views and packing follow it.
        const RenderFormat format = siz == 3 ? RenderFormat::R32_UINT : siz == 2 ? RenderFormat::R16_UINT : RenderFormat::R8_UINT;
        auto pack = [&](const std::vector<uint32_t> &words) {
            std::vector<uint8_t> bytes(words.size() * RenderFormatSize(format));
            // Copies the low bytes of each word, which works because the host is little-endian: at
            // 16 bits, 0x00001234 becomes the bytes 34 12. The higher bytes are dropped, so
            // callers pass words that already fit the size.
            for (size_t i = 0; i < words.size(); i++) std::memcpy(&bytes[i * RenderFormatSize(format)], &words[i], RenderFormatSize(format));
            return bytes;
        };
        std::unique_ptr<RenderBuffer> newBuffer = hostBuffer(pack(newWords)), curBuffer = hostBuffer(pack(curWords));
        std::unique_ptr<RenderBufferFormattedView> newView = newBuffer->createBufferFormattedView(format),
                                                   curView = curBuffer->createBufferFormattedView(format);
        // The counter starts at a non-zero value, so a right count at the end also proves that the
        // clear program ran and wrote it. Starting from zero would hide a clear that does nothing.
        const uint32_t garbage = 0xDEADBEEF;
        std::unique_ptr<RenderBuffer> count = outputBuffer(4, RenderBufferFlags::STORAGE | RenderBufferFlags::UNORDERED_ACCESS);
        {
            std::unique_ptr<RenderBuffer> init = hostBuffer(&garbage, 4, RenderBufferFlags::NONE);
            RenderWorkerExecution execution(worker());
            execution.commandList()->copyBufferRegion(count.get(), init.get(), 4);
        }
        // The clear has to come before the compare, which writes its count to the same buffer;
        // that buffer is bound to both descriptor sets.
        FramebufferClearChangesDescriptorSet clearSet(device());
        clearSet.get()->setBuffer(clearSet.gOutputCount, count.get(), 4, nullptr, nullptr);
        dispatch(library().framebufferClearChangesPipeline.get(), library().framebufferClearChangesLayout.get(),
                 {clearSet.get()}, nullptr, 1);
        FramebufferCompareDescriptorSet inputSet(device());
        inputSet.get()->setBuffer(inputSet.gNewInput, newBuffer.get(), 0, nullptr, newView.get());
        inputSet.get()->setBuffer(inputSet.gCurInput, curBuffer.get(), 0, nullptr, curView.get());
        inputSet.get()->setBuffer(inputSet.gOutputCount, count.get(), 4, nullptr, nullptr);
        FramebufferCompareOutputDescriptorSet outputSet(device());
        outputSet.get()->setTexture(outputSet.gOutputChangeColor, out.color.get(), RenderTextureLayout::GENERAL, nullptr);
        outputSet.get()->setTexture(outputSet.gOutputChangeDepth, out.depth.get(), RenderTextureLayout::GENERAL, nullptr);
        outputSet.get()->setTexture(outputSet.gOutputChangeBoolean, out.flag.get(), RenderTextureLayout::GENERAL, nullptr);
        const FbCommonCB cb = {{0, 0}, {w, h}, fmt, siz, 0, 0, 0};
        // The pipeline and its layout must come from the same program, so both selections test the
        // same flag. Both programs take the same two sets and the same constants.
        RenderPipeline *pipeline = compare ? library().framebufferCompareChangesPipeline.get()
                                           : library().framebufferFullChangesPipeline.get();
        RenderPipelineLayout *layout = compare ? library().framebufferCompareChangesLayout.get()
                                               : library().framebufferFullChangesLayout.get();
        dispatch(pipeline, layout, {inputSet.get(), outputSet.get()}, &cb, (w + 7) / 8, (h + 7) / 8);
        return readBuffer<uint32_t>(count.get(), 1)[0];
    }
};

// Changes 100 known pixels of a 320 x 240 image and expects a count of 100, a flag on those pixels
// alone, and the decoded new colour at each of them.
TEST_F(FramebufferChanges, CompareCountsExactlyTheEditedPixels) {
    constexpr uint32_t w = 320, h = 240;
    std::mt19937 rng(11);
    std::vector<uint32_t> current(w * h);
    for (uint32_t &word : current) word = rng() & 0xFFFF;
    std::vector<uint32_t> edited = current;
    std::vector<uint32_t> positions(w * h);
    for (uint32_t i = 0; i < w * h; i++) positions[i] = i;
    // Shuffling all the indices and keeping the first 100 gives distinct positions. Drawing random
    // indices could repeat one, and then the expected count would be wrong.
    std::shuffle(positions.begin(), positions.end(), rng);
    positions.resize(100);
    // The mask is an even number up to 0xFFFE plus 1, so it is odd and at most 0xFFFF. It is never
    // zero, which guarantees that the word changes, and it never reaches past 16 bits.
    for (uint32_t p : positions) edited[p] ^= 1u + (rng() & 0xFFFE);
    ChangeImages out = images(w, h);
    EXPECT_EQ(run(true, edited, current, w, h, 0, 2, out), 100u);
    const std::vector<uint8_t> flags = readTexture<uint8_t>(out.flag.get(), w, h, RenderFormat::R8_UINT, 1);
    const std::vector<float> colors = readTexture<float>(out.color.get(), w, h, RenderFormat::R32G32B32A32_FLOAT, 4);
    std::vector<bool> changed(w * h, false);
    for (uint32_t p : positions) changed[p] = true;
    for (uint32_t i = 0; i < w * h; i++) {
        ASSERT_EQ(flags[i], changed[i] ? 1 : 0) << "pixel " << i;
        // Only changed pixels have a colour to compare; for the others the flag of 0 is all that
        // is checked.
        if (!changed[i]) continue;
        const Color expected = pixelref::decodeRGBA16(pixelref::swap16(edited[i]));
        for (int k = 0; k < 4; k++) ASSERT_TRUE(nearFloat(colors[i * 4 + k], expected[k])) << "pixel " << i;
    }
}

// Uses the full variant, which is given the same words as new and current and must still decode
// every pixel. The count it returns is ignored.
TEST_F(FramebufferChanges, FullChangesDecodeEveryDepthWordAndEveryColourSize) {
    constexpr uint32_t w = 256, h = 256;
    std::vector<uint32_t> words(w * h);
    // 256 x 256 pixels are exactly the 65536 values of a 16-bit word, one each. Storing them
    // swapped means that pixel i decodes the value i.
    for (uint32_t i = 0; i < w * h; i++) words[i] = pixelref::swap16(i);
    ChangeImages out = images(w, h);
    run(false, words, words, w, h, 5, 2, out);
    const std::vector<float> depths = readTexture<float>(out.depth.get(), w, h, RenderFormat::R32_FLOAT, 1);
    for (uint32_t i = 0; i < w * h; i++) {
        ASSERT_TRUE(nearFloat(depths[i], pixelref::decodeDepth(i))) << "word " << i;
    }
    // Encoding a decoded word gives it back with its dz bits cleared.
    for (uint32_t word = 0; word < 0x10000; word += 4) {
        ASSERT_EQ(pixelref::encodeDepth(pixelref::decodeDepth(word)), word) << word;
    }
    EXPECT_EQ(pixelref::encodeDepth(1.0f) >> 13, 7u);
    EXPECT_EQ(pixelref::encodeDepth(0.0f), 0u);

    // 8-bit intensity and 32-bit RGBA; other 32-bit formats decode to zero.
    constexpr uint32_t sw = 16, sh = 8;
    std::mt19937 rng(5);
    struct Case {
        uint32_t fmt, siz;
    };
    for (const Case c : {Case{4, 1}, Case{0, 3}, Case{3, 3}, Case{3, 2}}) {
        SCOPED_TRACE(testing::Message() << "fmt " << c.fmt << " siz " << c.siz);
        std::vector<uint32_t> raw(sw * sh);
        // The random word is cut to the element width, so the value given to the reference is the
        // same one that pack stores.
        for (uint32_t &word : raw) word = c.siz == 1 ? rng() & 0xFF : c.siz == 2 ? rng() & 0xFFFF : rng();
        // Each case gets new images, so no result is carried over from the case before.
        ChangeImages small = images(sw, sh);
        run(false, raw, raw, sw, sh, c.fmt, c.siz, small);
        const std::vector<float> colors = readTexture<float>(small.color.get(), sw, sh, RenderFormat::R32G32B32A32_FLOAT, 4);
        for (uint32_t i = 0; i < sw * sh; i++) {
            // Zero is the expected colour unless one of the next two lines replaces it, which
            // happens for the first two cases only. An 8-bit value needs no swap, while a 32-bit
            // one is stored swapped.
            Color expected = {0, 0, 0, 0};
            if (c.siz == 1) expected = pixelref::decodeI8(raw[i]);
            if (c.siz == 3 && c.fmt == 0) expected = pixelref::decodeRGBA32(pixelref::swap32(raw[i]));
            for (int k = 0; k < 4; k++) ASSERT_TRUE(nearFloat(colors[i * 4 + k], expected[k])) << "pixel " << i;
        }
    }
}

// Push constants of the texture decoder: eight 32-bit words, 32 bytes. The order must match the
// shader's.
struct TextureDecodeCB {
    uint32_t resolution[2];
    uint32_t fmt, siz, address, stride, tlut, palette;
};
static_assert(sizeof(TextureDecodeCB) == 32);

// Decodes one random 4096-byte memory block with every combination of four palette modes, five
// formats and four sizes, 80 dispatches in all, and compares each texel with the reference. The
// checks at the end pin two rules of the reference itself by hand-made values.
TEST_F(BuiltinShaders, TextureDecodeMatchesTheReferenceForEveryFormatSizeAndPaletteMode) {
    std::array<uint8_t, 4096> tmem;
    std::mt19937 rng(17);
    for (uint8_t &b : tmem) b = uint8_t(rng());
    // Palette entry 255 (at 0x800 + 0x7F8) holds a known RGBA16 word.
    tmem[0x800 + 0x7F8] = 0xF8;
    tmem[0x800 + 0x7F9] = 0x01;
    std::unique_ptr<RenderTexture> tmemTexture = uploadTexture(tmem.data(), 4096, 1, RenderFormat::R8_UINT);
    constexpr uint32_t w = 16, h = 8;
    std::unique_ptr<RenderTexture> output =
        texture(w, h, RenderFormat::R32G32B32A32_FLOAT, RenderTextureFlags::STORAGE | RenderTextureFlags::UNORDERED_ACCESS);
    {
        RenderWorkerExecution execution(worker());
        const RenderTextureBarrier toGeneral = {output.get(), RenderTextureLayout::GENERAL};
        execution.commandList()->barriers(RenderBarrierStages::COMPUTE, nullptr, 0, &toGeneral, 1);
    }
    // One set serves every dispatch, since only the push constants differ between the cases.
    TextureCopyDescriptorSet set(device());
    set.get()->setTexture(set.gInput, tmemTexture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    set.get()->setTexture(set.gOutput, output.get(), RenderTextureLayout::GENERAL, nullptr);
    for (uint32_t tlut : {0u, 0x8000u, 0xC000u, 0x4000u}) {
        for (uint32_t fmt = 0; fmt < 5; fmt++) {
            for (uint32_t siz = 0; siz < 4; siz++) {
                SCOPED_TRACE(testing::Message() << "fmt " << fmt << " siz " << siz << " tlut " << std::hex << tlut);
                // The start address moves with the size, from 0x1A8 at size 0 to 0x1D8 at size 3,
                // so the cases do not all begin at the same bytes. A stride of 24 makes each row
                // three 64-bit units. Palette 5 is passed in every case, so a non-zero palette
                // number is tested.
                const TextureDecodeCB cb = {{w, h}, fmt, siz, 0x1A8u + siz * 0x10, 24, tlut, 5};
                dispatch(library().textureDecodePipeline.get(), library().textureDecodeLayout.get(), {set.get()}, &cb, 2, 1);
                const std::vector<float> texels = readTexture<float>(output.get(), w, h, RenderFormat::R32G32B32A32_FLOAT, 4);
                {
                    // readTexture moved the output out of the general layout. The set names that
                    // layout for the next dispatch, so the image has to be put back on every pass.
                    RenderWorkerExecution execution(worker());
                    const RenderTextureBarrier back = {output.get(), RenderTextureLayout::GENERAL};
                    execution.commandList()->barriers(RenderBarrierStages::COMPUTE, nullptr, 0, &back, 1);
                }
                // The reference gets the address, stride and palette from the same constants the
                // shader received, so the two cannot drift apart when a case is changed.
                const pixelref::TextureDecodeParams params = {fmt, siz, cb.address, cb.stride, tlut, cb.palette};
                for (uint32_t y = 0; y < h; y++) {
                    for (uint32_t x = 0; x < w; x++) {
                        const Color expected = pixelref::decodeTexel(tmem, params, x, y);
                        for (int k = 0; k < 4; k++) {
                            ASSERT_TRUE(nearFloat(texels[(y * w + x) * 4 + k], expected[k])) << "texel " << x << ", " << y;
                        }
                    }
                }
            }
        }
    }
    // An 8-bit palette index of 255 reads the entry at 0x800 + 0x7F8.
    std::array<uint8_t, 4096> indexed = tmem;
    indexed[0] = 0xFF;
    // Format 2 at size 1, address 0, stride 8, tlut 0x8000, palette 0: texel (0, 0) reads byte 0,
    // which is 0xFF, and with it the bytes 0xF8 and 0x01 set at the top.
    const Color entry = pixelref::decodeTexel(indexed, {2, 1, 0, 8, 0x8000, 0}, 0, 0);
    EXPECT_EQ(entry, pixelref::decodeRGBA16(0xF801));
    // Odd rows swap the 32-bit halves of each 64-bit unit: texel (0, 1) of a stride-8 8-bit
    // texture reads byte 12, not byte 8.
    std::array<uint8_t, 4096> rows = {};
    // Row 1 starts at byte 8. Different values at 8 and 12 show which of them is read: with the
    // swap it is 0x99, or 153 / 255 = 0.6.
    rows[8] = 0x11;
    rows[12] = 0x99;
    EXPECT_EQ(pixelref::decodeTexel(rows, {4, 1, 0, 8, 0, 0}, 0, 1)[0], float(0x99) / 255.0f);
}

// The four-byte texels of an R8G8B8A8 target.
std::vector<uint8_t> unorm8(const Color &c) {
    std::vector<uint8_t> out(4);
    // Follows the conversion of an 8-bit UNORM target: clamp, scale, then round to nearest, so 0.5
    // gives 127.5 and is stored as 128. The tests compare the bytes exactly.
    for (int k = 0; k < 4; k++) out[k] = uint8_t(std::lround(std::clamp(c[k], 0.0f, 1.0f) * 255.0f));
    return out;
}

// The two copies reinterpret the 16-bit word instead of converting the value: a depth is encoded
// as a depth word and read as RGBA16, and a colour is encoded as RGBA16 and read as depth. The
// references are chained in the same way.
TEST_F(BuiltinShaders, RenderTargetCopiesBetweenDepthAndColourThroughTheRGBA16Word) {
    constexpr uint32_t w = 8, h = 4;
    std::mt19937 rng(23);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    // Depth to colour, one sample.
    std::vector<float> depths(w * h);
    for (float &d : depths) d = unit(rng);
    // The ends of the range are set by hand because the random values are unlikely to hit them.
    depths[0] = 1.0f;
    depths[1] = 0.0f;
    std::unique_ptr<RenderTexture> depthSource = uploadTexture(depths.data(), w, h, RenderFormat::R32_FLOAT);
    std::unique_ptr<RenderTexture> colorTarget = target(w, h, RenderFormat::R8G8B8A8_UNORM, false);
    RenderTargetCopyDescriptorSet depthSet(device());
    depthSet.get()->setTexture(depthSet.gInput, depthSource.get(), RenderTextureLayout::SHADER_READ, nullptr);
    const uint32_t usesHDR = 0;
    draw(library().renderTargetCopyDepthToColorPipeline.get(), library().renderTargetCopyDepthToColorLayout.get(),
         {depthSet.get()}, &usesHDR, colorTarget.get(), nullptr, w, h);
    const std::vector<uint8_t> colors = readTexture<uint8_t>(colorTarget.get(), w, h, RenderFormat::R8G8B8A8_UNORM, 4);
    for (uint32_t i = 0; i < w * h; i++) {
        // Three steps make the expected bytes: the depth becomes a word, the word is read as a
        // colour, and the colour is rounded to 8 bits as the target stores it.
        const std::vector<uint8_t> expected = unorm8(pixelref::decodeRGBA16(pixelref::encodeDepthUnclamped(depths[i])));
        ASSERT_EQ(std::vector<uint8_t>(colors.begin() + i * 4, colors.begin() + i * 4 + 4), expected) << "texel " << i;
    }

    // Colour to depth, one sample.
    std::vector<float> texels(w * h * 4);
    for (float &v : texels) v = unit(rng);
    std::unique_ptr<RenderTexture> colorSource = uploadTexture(texels.data(), w, h, RenderFormat::R32G32B32A32_FLOAT);
    std::unique_ptr<RenderTexture> depthTarget = target(w, h, RenderFormat::D32_FLOAT, true);
    // draw always binds a colour attachment, so the depth program gets this one. Its contents are
    // not checked.
    std::unique_ptr<RenderTexture> scratchColor = target(w, h, RenderFormat::R8G8B8A8_UNORM, false);
    RenderTargetCopyDescriptorSet colorSet(device());
    colorSet.get()->setTexture(colorSet.gInput, colorSource.get(), RenderTextureLayout::SHADER_READ, nullptr);
    draw(library().renderTargetCopyColorToDepthPipeline.get(), library().renderTargetCopyColorToDepthLayout.get(),
         {colorSet.get()}, &usesHDR, scratchColor.get(), depthTarget.get(), w, h);
    const std::vector<float> written = readTexture<float>(depthTarget.get(), w, h, RenderFormat::D32_FLOAT, 1);
    for (uint32_t i = 0; i < w * h; i++) {
        const Color c = {texels[i * 4], texels[i * 4 + 1], texels[i * 4 + 2], texels[i * 4 + 3]};
        // The dither value 0 and the false for HDR repeat what the shader was given: usesHDR is 0
        // in the push constants. The depth is compared within 2 ulp because it is a float result.
        ASSERT_TRUE(nearFloat(written[i], pixelref::decodeDepth(pixelref::encodeRGBA16(c, 0, false)))) << "texel " << i;
    }
}

// Draws from an 8 x 8 source with three settings: a plain copy, a 4 x 4 window starting at texel
// (2, 1), and the top left quarter enlarged to twice its size. The bytes must be equal, so a blend
// of neighbouring texels would fail.
TEST_F(BuiltinShaders, TextureCopyScrollsAndScales) {
    constexpr uint32_t w = 8, h = 8;
    std::vector<uint8_t> texels(w * h * 4);
    std::mt19937 rng(29);
    for (uint8_t &b : texels) b = uint8_t(rng());
    std::unique_ptr<RenderTexture> source = uploadTexture(texels.data(), w, h, RenderFormat::R8G8B8A8_UNORM);
    RenderTargetCopyDescriptorSet set(device());
    set.get()->setTexture(set.gInput, source.get(), RenderTextureLayout::SHADER_READ, nullptr);
    struct Case {
        float scroll[2], scale[2];
        uint32_t width, height;  // of the target
    };
    for (const Case &c : {Case{{0, 0}, {8, 8}, 8, 8}, Case{{2, 1}, {4, 4}, 4, 4}, Case{{0, 0}, {4, 4}, 8, 8}}) {
        std::unique_ptr<RenderTexture> out = target(c.width, c.height, RenderFormat::R8G8B8A8_UNORM, false);
        // The order is the scroll, then the scale, both in source texels.
        const float cb[4] = {c.scroll[0], c.scroll[1], c.scale[0], c.scale[1]};
        draw(library().textureCopyPipeline.get(), library().textureCopyLayout.get(), {set.get()}, cb, out.get(), nullptr,
             c.width, c.height);
        const std::vector<uint8_t> copied = readTexture<uint8_t>(out.get(), c.width, c.height, RenderFormat::R8G8B8A8_UNORM, 4);
        for (uint32_t y = 0; y < c.height; y++) {
            for (uint32_t x = 0; x < c.width; x++) {
                // texel = integer part of TEXCOORD0 * uvScale + uvScroll at the pixel centre.
                const uint32_t sx = uint32_t((float(x) + 0.5f) / float(c.width) * c.scale[0] + c.scroll[0]);
                const uint32_t sy = uint32_t((float(y) + 0.5f) / float(c.height) * c.scale[1] + c.scroll[1]);
                for (int k = 0; k < 4; k++) {
                    ASSERT_EQ(copied[(y * c.width + x) * 4 + k], texels[(sy * w + sx) * 4 + k]) << x << ", " << y;
                }
            }
        }
    }
}

// Each four-sample draw feeds the next, so every target has to leave its write layout before it is
// sampled. Each pixel has the same value in all four samples, so a resolve or an average must give
// that value back, and the results can be compared byte for byte.
TEST_F(BuiltinShaders, FourSampleVariantsRoundTripThroughTheDepthWord) {
    // A four-sample colour target filled by the change-drawing program, converted to four-sample
    // depth, back to colour, resolved, and the colour source averaged by textureCopyMS.
    constexpr uint32_t w = 8, h = 4;
    std::vector<float> texels(w * h * 4);
    std::mt19937 rng(31);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (float &v : texels) v = unit(rng);
    // A flag of 1 everywhere makes the drawing program cover every pixel, so no part of the target
    // is left undefined.
    std::vector<uint8_t> flags(w * h, 1);
    // Only the colour variant runs here, but the descriptor set also has a depth slot, so a zero
    // image is bound to it.
    std::vector<float> noDepth(w * h, 0.0f);
    std::unique_ptr<RenderTexture> colors = uploadTexture(texels.data(), w, h, RenderFormat::R32G32B32A32_FLOAT);
    std::unique_ptr<RenderTexture> flagTexture = uploadTexture(flags.data(), w, h, RenderFormat::R8_UINT);
    std::unique_ptr<RenderTexture> depthTexture = uploadTexture(noDepth.data(), w, h, RenderFormat::R32_FLOAT);
    FramebufferDrawChangesDescriptorSet changes(device());
    changes.get()->setTexture(changes.gColor, colors.get(), RenderTextureLayout::SHADER_READ, nullptr);
    changes.get()->setTexture(changes.gDepth, depthTexture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    changes.get()->setTexture(changes.gBoolean, flagTexture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    std::unique_ptr<RenderTexture> msColor = target(w, h, RenderFormat::R8G8B8A8_UNORM, false, 4);
    const uint32_t resolution[2] = {w, h};
    draw(library().framebufferDrawChangesColorPipeline.get(), library().framebufferDrawChangesColorLayout.get(),
         {changes.get()}, resolution, msColor.get(), nullptr, w, h);
    {
        // The target was created in its colour write layout. The two draws that read it need it in
        // the layout named in `fromColor`.
        RenderWorkerExecution execution(worker());
        const RenderTextureBarrier toRead = {msColor.get(), RenderTextureLayout::SHADER_READ};
        execution.commandList()->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &toRead, 1);
    }
    std::vector<Color> stored(w * h);  // the UNORM8 values the four-sample target holds
    for (uint32_t i = 0; i < w * h; i++) {
        const std::vector<uint8_t> bytes = unorm8({texels[i * 4], texels[i * 4 + 1], texels[i * 4 + 2], texels[i * 4 + 3]});
        // The later steps read what the target stored, not the original floats, so the expected
        // values start from the rounded ones: 0.501 is stored as 128 and read back as 128 / 255,
        // about 0.50196.
        for (int k = 0; k < 4; k++) stored[i][k] = float(bytes[k]) / 255.0f;
    }

    RenderTargetCopyDescriptorSet fromColor(device());
    fromColor.get()->setTexture(fromColor.gInput, msColor.get(), RenderTextureLayout::SHADER_READ, nullptr);
    std::unique_ptr<RenderTexture> msDepth = target(w, h, RenderFormat::D32_FLOAT, true, 4);
    // Has four samples because all the attachments of a framebuffer here must match the sample
    // count of the multisample pipeline.
    std::unique_ptr<RenderTexture> msScratch = target(w, h, RenderFormat::R8G8B8A8_UNORM, false, 4);
    const uint32_t usesHDR = 0;
    // The multisample pipeline uses the layout of the single-sample one, so the sets and push
    // constants are the same.
    draw(library().renderTargetCopyColorToDepthMSPipeline.get(), library().renderTargetCopyColorToDepthLayout.get(),
         {fromColor.get()}, &usesHDR, msScratch.get(), msDepth.get(), w, h);
    {
        RenderWorkerExecution execution(worker());
        // A depth image is sampled in the depth read layout, and `fromDepth` names that same
        // layout. The two must agree.
        const RenderTextureBarrier toRead = {msDepth.get(), RenderTextureLayout::DEPTH_READ};
        execution.commandList()->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &toRead, 1);
    }
    RenderTargetCopyDescriptorSet fromDepth(device());
    fromDepth.get()->setTexture(fromDepth.gInput, msDepth.get(), RenderTextureLayout::DEPTH_READ, nullptr);
    std::unique_ptr<RenderTexture> msBack = target(w, h, RenderFormat::R8G8B8A8_UNORM, false, 4);
    draw(library().renderTargetCopyDepthToColorMSPipeline.get(), library().renderTargetCopyDepthToColorLayout.get(),
         {fromDepth.get()}, &usesHDR, msBack.get(), nullptr, w, h);
    std::unique_ptr<RenderTexture> resolved = target(w, h, RenderFormat::R8G8B8A8_UNORM, false);
    {
        RenderWorkerExecution execution(worker());
        RenderCommandList *list = execution.commandList();
        // Source and destination both need their resolve layouts before the resolve. `resolved`
        // was created in the colour write layout by target().
        const RenderTextureBarrier barriers[] = {{msBack.get(), RenderTextureLayout::RESOLVE_SOURCE},
                                                 {resolved.get(), RenderTextureLayout::RESOLVE_DEST}};
        list->barriers(RenderBarrierStages::COPY, nullptr, 0, barriers, 2);
        list->resolveTexture(resolved.get(), msBack.get());
    }
    const std::vector<uint8_t> back = readTexture<uint8_t>(resolved.get(), w, h, RenderFormat::R8G8B8A8_UNORM, 4);
    for (uint32_t i = 0; i < w * h; i++) {
        // Repeats the chain on the CPU from the stored colour: colour to word to depth, then depth
        // to word to colour. Starting from the unrounded texels could give other words.
        const float depth = pixelref::decodeDepth(pixelref::encodeRGBA16(stored[i], 0, false));
        const std::vector<uint8_t> expected = unorm8(pixelref::decodeRGBA16(pixelref::encodeDepthUnclamped(depth)));
        ASSERT_EQ(std::vector<uint8_t>(back.begin() + i * 4, back.begin() + i * 4 + 4), expected) << "texel " << i;
    }

    // textureCopyMS: the mean of the four (equal) samples.
    std::unique_ptr<RenderTexture> averaged = target(w, h, RenderFormat::R8G8B8A8_UNORM, false);
    // No scroll, and a scale equal to the image size, so each pixel reads the texel at its own
    // position.
    const float cb[4] = {0, 0, float(w), float(h)};
    // The set from the first conversion can be reused, since `msColor` has stayed in the shader
    // read layout since its barrier.
    draw(library().textureCopyMSPipeline.get(), library().textureCopyMSLayout.get(), {fromColor.get()}, cb,
         averaged.get(), nullptr, w, h);
    const std::vector<uint8_t> mean = readTexture<uint8_t>(averaged.get(), w, h, RenderFormat::R8G8B8A8_UNORM, 4);
    for (uint32_t i = 0; i < w * h; i++) {
        ASSERT_EQ(std::vector<uint8_t>(mean.begin() + i * 4, mean.begin() + i * 4 + 4), unorm8(stored[i])) << i;
    }
}

// Shows a 4 x 4 picture held in the corner of an 8 x 8 texture on an 8 x 8 screen, so everything
// is doubled. First the nearest program is compared exactly, then the linear one within one step.
TEST_F(BuiltinShaders, VideoInterfaceShowsThePictureUpToItsEdges) {
    constexpr uint32_t tw = 8, th = 8, out = 8;
    std::vector<uint8_t> texels(tw * th * 4);
    std::mt19937 rng(37);
    for (uint8_t &b : texels) b = uint8_t(rng());
    // Opaque texels, so the alpha of 255 expected on the screen agrees with the source.
    for (uint32_t i = 0; i < tw * th; i++) texels[i * 4 + 3] = 255;
    std::unique_ptr<RenderTexture> picture = uploadTexture(texels.data(), tw, th, RenderFormat::R8G8B8A8_UNORM);
    const float cb[5] = {4, 4, float(tw), float(th), 1.0f};  // a 4 x 4 picture in an 8 x 8 texture, gamma 1
    // Program A with the nearest sampler: pixel (x, y) shows texel (x / 2, y / 2), the last row and
    // column too; the texels past the picture never show.
    VideoInterfaceDescriptorSet nearestSet(library().nearestSamplers[ShaderLibrary::BorderBorderSampler].get(), device());
    nearestSet.get()->setTexture(nearestSet.gInput, picture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    std::unique_ptr<RenderTexture> screen = target(out, out, RenderFormat::B8G8R8A8_UNORM, false);
    draw(library().videoInterfaceNearestPipeline.get(), library().videoInterfaceNearestLayout.get(), {nearestSet.get()},
         cb, screen.get(), nullptr, out, out);
    const std::vector<uint8_t> pixels = readTexture<uint8_t>(screen.get(), out, out, RenderFormat::B8G8R8A8_UNORM, 4);
    for (uint32_t y = 0; y < out; y++) {
        for (uint32_t x = 0; x < out; x++) {
            // The screen is stored as B, G, R, A and the texture as R, G, B, A, so p[2] is
            // compared with t[0] and p[0] with t[2].
            const uint8_t *p = &pixels[(y * out + x) * 4];  // B, G, R, A
            EXPECT_EQ(p[3], 255) << x << ", " << y;
            // The row step is the texture width of 8, not the picture width of 4. Pixel (5, 3)
            // shows texel (2, 1), which is index 1 * 8 + 2 = 10 and byte offset 40. The last
            // pixel, 7, shows texel 3.
            const uint8_t *t = &texels[((y / 2) * tw + x / 2) * 4];
            EXPECT_EQ(p[2], t[0]) << x << ", " << y;
            EXPECT_EQ(p[1], t[1]) << x << ", " << y;
            EXPECT_EQ(p[0], t[2]) << x << ", " << y;
        }
    }
    // Program B over a flat picture with the linear sampler: the colour inside, black past the limit.
    std::vector<uint8_t> flat(tw * th * 4);
    for (uint32_t i = 0; i < tw * th; i++) {
        flat[i * 4] = 200;
        flat[i * 4 + 1] = 100;
        flat[i * 4 + 2] = 50;
        flat[i * 4 + 3] = 255;
    }
    std::unique_ptr<RenderTexture> flatPicture = uploadTexture(flat.data(), tw, th, RenderFormat::R8G8B8A8_UNORM);
    // The sampler is given when the set is constructed, so the linear program needs a set of its
    // own.
    VideoInterfaceDescriptorSet linearSet(library().linearSamplers[ShaderLibrary::BorderBorderSampler].get(), device());
    linearSet.get()->setTexture(linearSet.gInput, flatPicture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    std::unique_ptr<RenderTexture> screenB = target(out, out, RenderFormat::B8G8R8A8_UNORM, false);
    draw(library().videoInterfaceFloorLinearPipeline.get(), library().videoInterfaceFloorLinearLayout.get(),
         {linearSet.get()}, cb, screenB.get(), nullptr, out, out);
    const std::vector<uint8_t> pixelsB = readTexture<uint8_t>(screenB.get(), out, out, RenderFormat::B8G8R8A8_UNORM, 4);
    // The picture is flat up to its edges: B moves the sample of the pixel at video position 3.25
    // to the texel edge 3.5, which the sample position's clamp keeps on the last texel's centre,
    // and neither the border colour nor the texels past the picture blend in.
    for (uint32_t y = 0; y < out; y++) {
        for (uint32_t x = 0; x < out; x++) {
            const uint8_t *p = &pixelsB[(y * out + x) * 4];
            // One step of tolerance, because linear filtering and the 8-bit rounding after it may
            // land on the neighbouring value.
            EXPECT_NEAR(p[2], 200, 1) << x << ", " << y;
            EXPECT_NEAR(p[1], 100, 1) << x << ", " << y;
            EXPECT_NEAR(p[0], 50, 1) << x << ", " << y;
        }
    }
}

// Fills the buffer with non-zero words first, so that a word the program misses is still visible
// afterwards. The size is 64 words of 4 bytes, 256 bytes.
TEST_F(BuiltinShaders, HistogramClearZeroesAllSixtyFourWords) {
    std::vector<uint32_t> garbage(64);
    for (uint32_t i = 0; i < 64; i++) garbage[i] = 0xA5A50000u + i;
    std::unique_ptr<RenderBuffer> histogram = outputBuffer(256, RenderBufferFlags::STORAGE | RenderBufferFlags::UNORDERED_ACCESS);
    {
        // The initial data is copied through a buffer without usage flags, which serves only as a
        // copy source. It is declared before the execution, so it outlives the copy.
        std::unique_ptr<RenderBuffer> init = hostBuffer(garbage, RenderBufferFlags::NONE);
        RenderWorkerExecution execution(worker());
        execution.commandList()->copyBufferRegion(histogram.get(), init.get(), 256);
    }
    HistogramClearDescriptorSet set(device());
    set.get()->setBuffer(set.LuminanceHistogram, histogram.get(), 256, nullptr, nullptr);
    // One group and no push constants: that single group must clear all 64 words.
    dispatch(library().histogramClearPipeline.get(), library().histogramClearLayout.get(), {set.get()}, nullptr, 1);
    EXPECT_EQ(readBuffer<uint32_t>(histogram.get(), 64), std::vector<uint32_t>(64, 0));
}

// Averages 2 x 2 blocks of a 7 x 5 image into 4 x 3 pixels. Both input sizes are odd and the
// blocks are shifted by one column, so blocks at the right and bottom run past the edge and test
// the clamping.
TEST_F(BuiltinShaders, BoxFilterAveragesTheClampedBlock) {
    constexpr int w = 7, h = 5, scale = 2;
    std::vector<float> texels(w * h * 4);
    std::mt19937 rng(41);
    // Multiples of 1 / 256 below 1 add up without rounding in a float, so the order in which the
    // shader adds the four texels cannot change the sum.
    for (float &v : texels) v = float(rng() % 256) / 256.0f;  // exact in float sums
    std::unique_ptr<RenderTexture> input = uploadTexture(texels.data(), w, h, RenderFormat::R32G32B32A32_FLOAT);
    // The sizes rounded up: 7 / 2 gives 4 and 5 / 2 gives 3.
    constexpr int ow = 4, oh = 3;
    std::unique_ptr<RenderTexture> output = storageImage(ow, oh, RenderFormat::R32G32B32A32_FLOAT);
    TextureCopyDescriptorSet set(device());
    set.get()->setTexture(set.gInput, input.get(), RenderTextureLayout::SHADER_READ, nullptr);
    set.get()->setTexture(set.gOutput, output.get(), RenderTextureLayout::GENERAL, nullptr);
    // The order is the input size, the scale on both axes, then the shift in x and y.
    const int32_t cb[6] = {w, h, scale, scale, 1, 0};  // misaligned by one column
    dispatch(library().boxFilterPipeline.get(), library().boxFilterLayout.get(), {set.get()}, cb, 1, 1);
    const std::vector<float> result = readTexture<float>(output.get(), ow, oh, RenderFormat::R32G32B32A32_FLOAT, 4);
    for (int y = 0; y < oh; y++) {
        for (int x = 0; x < ow; x++) {
            for (int k = 0; k < 4; k++) {
                float sum = 0;
                for (int j = 0; j < scale; j++) {
                    for (int i = 0; i < scale; i++) {
                        // Coordinates past the edge repeat the last texel. Output (3, 2) asks for
                        // columns 7 and 8 and rows 4 and 5, which all clamp to texel (6, 4),
                        // counted four times. The divisor is therefore 4 at the edges too.
                        const int sx = std::clamp(x * scale + i + 1, 0, w - 1), sy = std::clamp(y * scale + j, 0, h - 1);
                        sum += texels[(sy * w + sx) * 4 + k];
                    }
                }
                EXPECT_TRUE(nearFloat(result[(y * ow + x) * 4 + k], sum / 4.0f)) << x << ", " << y;
            }
        }
    }
}

// Push constants of the reinterpret program, in the shader's order. The size comes before the
// format in each pair here, unlike in FbCommonCB, so an initialiser copied from there would swap
// them without an error.
struct FbReinterpretCB {
    uint32_t resolution[2];
    float sampleScale;
    uint32_t srcSiz, srcFmt, dstSiz, dstFmt, tlutFormat, ditherPattern, ditherRandomSeed;
    uint32_t ditherOffset[2];
    uint32_t usesHDR;
};
// Thirteen 32-bit words, 13 * 4 = 52 bytes.
static_assert(sizeof(FbReinterpretCB) == 52);

// Feeds one image through each kind of reinterpretation and rebuilds the expected colour from the
// case's formats. The last case has equal source and destination formats and must return the
// colour as it was.
TEST_F(BuiltinShaders, FramebufferReinterpretCasesOneToFive) {
    constexpr uint32_t w = 8, h = 4;
    std::vector<float> texels(w * h * 4);
    std::mt19937 rng(43);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (float &v : texels) v = unit(rng);
    // Only the RGBA16 to IA16 branch tests whether alpha is above zero. The random values are
    // practically never zero, so without this texel just one side of that test would run.
    texels[3] = 0.0f;  // one texel without alpha for case 4
    std::unique_ptr<RenderTexture> input = uploadTexture(texels.data(), w, h, RenderFormat::R32G32B32A32_FLOAT);
    std::array<uint8_t, 4096> tlut;
    for (uint8_t &b : tlut) b = uint8_t(rng());
    std::unique_ptr<RenderTexture> tlutTexture = uploadTexture(tlut.data(), 4096, 1, RenderFormat::R8_UINT);
    std::unique_ptr<RenderTexture> output = storageImage(w, h, RenderFormat::R32G32B32A32_FLOAT);
    FramebufferReinterpretDescriptorSet set(device());
    set.get()->setTexture(set.gInputColor, input.get(), RenderTextureLayout::SHADER_READ, nullptr);
    set.get()->setTexture(set.gInputTLUT, tlutTexture.get(), RenderTextureLayout::SHADER_READ, nullptr);
    set.get()->setTexture(set.gOutput, output.get(), RenderTextureLayout::GENERAL, nullptr);

    auto source = [&](uint32_t x, uint32_t y) {
        const size_t i = (size_t(y) * w + x) * 4;
        return Color{texels[i], texels[i + 1], texels[i + 2], texels[i + 3]};
    };
    auto tlutWord = [&](uint32_t index) {
        // Entries begin at 0x800 and are 8 bytes apart, with the high byte first. Index 255 reads
        // bytes 0xFF8 and 0xFF9, the last entry of the 4096-byte block. The mask keeps the address
        // inside the array.
        const uint32_t entry = 0x800 + index * 8;
        return (uint32_t(tlut[entry & 0xFFF]) << 8) | tlut[(entry + 1) & 0xFFF];
    };
    struct Case {
        const char *name;
        uint32_t srcFmt, srcSiz, dstFmt, dstSiz, tlutFormat;
    };
    // The last column holds the palette mode plus one, so that 0 can mean no palette: 0x8001 is
    // mode 0x8000, 0xC001 is mode 0xC000, and 0x1 is mode 0, which has no palette type of its own.
    const Case cases[] = {
        {"RGBA16 to CI8 through an RGBA16 palette", 0, 2, 2, 1, 0x8001},
        {"RGBA16 to CI8 through an IA16 palette", 0, 2, 2, 1, 0xC001},
        {"RGBA16 to CI8 with another palette type", 0, 2, 2, 1, 0x1},
        {"I8 to CI8", 4, 1, 2, 1, 0},
        {"I8 to IA8", 4, 1, 3, 1, 0},
        {"RGBA16 to IA16", 0, 2, 3, 2, 0},
        {"anything else unchanged", 0, 3, 0, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The case lists the format first while the constants take the size first, hence the
        // crossed order. The tail sets dither pattern 1, seed 99, a dither offset of (1, 2) and no
        // HDR.
        const FbReinterpretCB cb = {{w, h}, 1.0f, c.srcSiz, c.srcFmt, c.dstSiz, c.dstFmt, c.tlutFormat, 1, 99, {1, 2}, 0};
        dispatch(library().framebufferReinterpretPipeline.get(), library().framebufferReinterpretLayout.get(),
                 {set.get()}, &cb, 1, 1);
        const std::vector<float> result = readTexture<float>(output.get(), w, h, RenderFormat::R32G32B32A32_FLOAT, 4);
        // The readback left the output in another layout; the next case writes to it again through
        // the same set.
        toGeneral(output.get());
        for (uint32_t y = 0; y < h; y++) {
            for (uint32_t x = 0; x < w; x++) {
                const Color s = source(x, y);
                Color expected = s;
                if (c.srcFmt == 0 && c.srcSiz == 2 && c.dstSiz == 1 && c.tlutFormat > 0) {
                    // The offset moves both the dither position and the seed index: texel (0, 0)
                    // uses (1, 2) and the seed for 2 * 8 + 1 = 17. The byte chosen below follows
                    // the unshifted x.
                    const uint32_t dx = x + 1, dy = y + 2;
                    const uint32_t seed = pixelref::initRand(99, dy * w + dx);
                    const uint32_t word = pixelref::encodeRGBA16(s, pixelref::ditherValue(1, dx, dy, seed), false);
                    // The 16-bit word is split over two 8-bit texels: an even column takes the
                    // high byte, an odd one the low byte. That byte is the palette index.
                    const uint32_t index = (x & 1) == 0 ? (word >> 8) & 0xFF : word & 0xFF;
                    const uint32_t entry = tlutWord(index);
                    // The stored value is the mode plus one, so 1 is taken off before the
                    // comparison. A mode that is neither of the two gives opaque black.
                    if (c.tlutFormat - 1 == 0x8000) expected = pixelref::decodeRGBA16(entry);
                    else if (c.tlutFormat - 1 == 0xC000) {
                        // An IA16 entry has intensity in the high byte and alpha in the low byte.
                        const float i = float(entry >> 8) / 255.0f;
                        expected = {i, i, i, float(entry & 0xFF) / 255.0f};
                    } else expected = {0, 0, 0, 1};
                } else if (c.srcSiz == 1 && c.dstSiz == 1 && (c.dstFmt == 2 || c.dstFmt == 4)) {
                    // Format 2 or 4 as the 8-bit destination puts one value into all four
                    // channels. It comes from red in even columns and green in odd ones, rounded
                    // to a multiple of 1 / 255.
                    const float v = pixelref::nearest(std::clamp(s[x & 1 ? 1 : 0], 0.0f, 1.0f) * 255.0f) / 255.0f;
                    expected = {v, v, v, v};
                } else if (c.srcSiz == 1 && c.dstSiz == 1 && c.dstFmt == 3) {
                    const uint32_t byte = uint32_t(pixelref::nearest(std::clamp(s[x & 1 ? 1 : 0], 0.0f, 1.0f) * 255.0f));
                    // The byte is split into two 4-bit halves, and multiplying by 17 spreads 0 to
                    // 15 over 0 to 255. The byte 0xA3 gives intensity 10 * 17 = 170 and alpha 3 *
                    // 17 = 51.
                    const float i = float((byte >> 4) * 17) / 255.0f, a = float((byte & 15) * 17) / 255.0f;
                    expected = {i, i, i, a};
                } else if (c.srcFmt == 0 && c.srcSiz == 2 && c.dstFmt == 3 && c.dstSiz == 2) {
                    uint32_t ch[3];
                    // The cast truncates, unlike the rounding in the other branches: 0.5 becomes
                    // 511.5 and then 511.
                    for (int k = 0; k < 3; k++) ch[k] = uint32_t(std::clamp(s[k] * 1023.0f, 0.0f, 1023.0f));
                    // Three 10-bit channels and two alpha bits fill 32 bits, which are then read
                    // as two 16-bit halves. Colour (1, 0, 0, 1) packs to 0xFFC00003, so the
                    // intensity is 0xFFC0 / 65535 and the alpha 3 / 65535. Any alpha above zero
                    // sets both alpha bits.
                    const uint32_t packed = (ch[0] << 22) | (ch[1] << 12) | (ch[2] << 2) | (s[3] > 0 ? 3u : 0u);
                    const float high = float(packed >> 16) / 65535.0f, low = float(packed & 0xFFFF) / 65535.0f;
                    expected = {high, high, high, low};
                }
                for (int k = 0; k < 4; k++) {
                    ASSERT_TRUE(nearFloat(result[(y * w + x) * 4 + k], expected[k])) << x << ", " << y << " channel " << k;
                }
            }
        }
    }
}

// Suite for the vertex programs. The helpers wrap small host arrays in the three kinds of buffer
// these programs bind: inputs read through a format, structured inputs without a view, and outputs
// they can write.
class RspPasses : public BuiltinShaders {
protected:
    // Keeps a buffer together with its view. Members are destroyed in reverse order, so the view
    // goes before the buffer it was made from.
    struct Formatted {
        std::unique_ptr<RenderBuffer> buffer;
        std::unique_ptr<RenderBufferFormattedView> view;
    };
    template <typename T>
    Formatted formatted(const std::vector<T> &values, RenderFormat format) {
        // The element type must have the size of one element of the format, for example int32_t
        // with R32_SINT, since the data is copied without conversion.
        Formatted out;
        out.buffer = hostBuffer(values);
        out.view = out.buffer->createBufferFormattedView(format);
        return out;
    }
    template <typename T>
    std::unique_ptr<RenderBuffer> structured(const std::vector<T> &values) {
        return hostBuffer(values, RenderBufferFlags::STORAGE);
    }
    std::unique_ptr<RenderBuffer> writable(size_t bytes) {
        return outputBuffer(bytes, RenderBufferFlags::STORAGE | RenderBufferFlags::UNORDERED_ACCESS);
    }
    static std::vector<float> identityPlus(float tx, float ty, float tz) {
        // Sixteen floats for a row vector multiplied by the matrix, so the translation sits in
        // elements 12 to 14.
        return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, tx, ty, tz, 1};  // rows; translation in the last
    }
};

// Push constants of the world and process programs: the range of vertices, then the two frame
// weights, the previous frame's first.
struct VertexCB {
    uint32_t vertexStart, vertexCount;
    float prevFrameWeight, curFrameWeight;
};

// Checks the three outputs of the world program on two vertices. Positions and velocities are
// packed as three integers per vertex, while the normals take four; each output has four floats
// per vertex, hence 32 bytes.
TEST_F(RspPasses, WorldTransformsPositionsNormalsAndVelocities) {
    // Two vertices: one with a normal, one with a zero normal.
    Formatted pos = formatted(std::vector<int32_t>{10, 20, 30, -4, 5, 6}, RenderFormat::R32_SINT);
    Formatted vel = formatted(std::vector<int32_t>{2, 0, 0, 0, 0, 0}, RenderFormat::R32_SINT);
    Formatted norm = formatted(std::vector<int32_t>{0, 127, 0, 0, 0, 0, 0, 0}, RenderFormat::R32_SINT);
    // Both vertices use matrix 0, so one 64-byte matrix per buffer is enough.
    Formatted indices = formatted(std::vector<uint32_t>{0, 0}, RenderFormat::R32_UINT);
    std::unique_ptr<RenderBuffer> world = structured(identityPlus(100, 0, 0));
    std::unique_ptr<RenderBuffer> invT = structured(identityPlus(0, 0, 0));
    // The previous world matrix differs from the current one by 10 in x, so even the vertex
    // without a velocity of its own must report a movement of 10.
    std::unique_ptr<RenderBuffer> prev = structured(identityPlus(90, 0, 0));
    std::unique_ptr<RenderBuffer> dstPos = writable(32), dstNorm = writable(32), dstVel = writable(32);
    RSPWorldDescriptorSet set(device());
    RenderDescriptorSet *d = set.get();
    d->setBuffer(set.srcPos, pos.buffer.get(), 0, nullptr, pos.view.get());
    d->setBuffer(set.srcVel, vel.buffer.get(), 0, nullptr, vel.view.get());
    d->setBuffer(set.srcNorm, norm.buffer.get(), 0, nullptr, norm.view.get());
    d->setBuffer(set.srcIndices, indices.buffer.get(), 0, nullptr, indices.view.get());
    d->setBuffer(set.worldMats, world.get(), 64, nullptr, nullptr);
    d->setBuffer(set.invTWorldMats, invT.get(), 64, nullptr, nullptr);
    d->setBuffer(set.prevWorldMats, prev.get(), 64, nullptr, nullptr);
    d->setBuffer(set.dstPos, dstPos.get(), 32, nullptr, nullptr);
    d->setBuffer(set.dstNorm, dstNorm.get(), 32, nullptr, nullptr);
    d->setBuffer(set.dstVel, dstVel.get(), 32, nullptr, nullptr);
    const VertexCB cb = {0, 2, 0.0f, 0.5f};
    dispatch(library().rspWorldPipeline.get(), library().rspWorldLayout.get(), {d}, &cb, 1);
    const std::vector<float> p = readBuffer<float>(dstPos.get(), 8), n = readBuffer<float>(dstNorm.get(), 8),
                             v = readBuffer<float>(dstVel.get(), 8);
    // current = pos - vel * (1 - 0.5), previous = pos - vel * (1 - 0)
    EXPECT_EQ(p, (std::vector<float>{109, 20, 30, 1, 96, 5, 6, 1}));
    // A component of 127 becomes 1, so the first normal is a unit vector along y.
    EXPECT_EQ(n, (std::vector<float>{0, 1, 0, 1, 0, 0, 0, 1}));  // the zero normal gives (0, 0, 0, 1)
    EXPECT_EQ(v, (std::vector<float>{11, 0, 0, 0, 10, 0, 0, 0}));
}

// Vertex 0 goes through a projection that gives w = 0 and vertex 1 through the identity, so one
// dispatch covers both the replaced divisor and the ordinary divide. Vertex 0 also has no fog and
// vertex 1 has it. All light counts are zero.
TEST_F(RspPasses, ProcessDividesByAMillionthWhenClipWIsZeroAndTakesTheVertexColour) {
    Formatted pos = formatted(std::vector<int32_t>{2, 4, 8, 1, 1, 1}, RenderFormat::R32_SINT);
    Formatted vel = formatted(std::vector<int32_t>(6, 0), RenderFormat::R32_SINT);
    Formatted tc = formatted(std::vector<float>{3.5f, -2.0f, 1.0f, 1.0f}, RenderFormat::R32_FLOAT);
    Formatted col = formatted(std::vector<uint32_t>{255, 0, 51, 102, 0, 0, 0, 0}, RenderFormat::R32_UINT);
    Formatted norm = formatted(std::vector<int32_t>(8, 0), RenderFormat::R32_SINT);
    Formatted zeros = formatted(std::vector<uint32_t>{0, 0}, RenderFormat::R32_UINT);
    // Fog indices count from one, with zero meaning no fog, so this buffer cannot share `zeros`.
    Formatted ones = formatted(std::vector<uint32_t>{0, 1}, RenderFormat::R32_UINT);  // vertex 1 uses fog record 0
    // View-projection 0 keeps x, y, z and gives w = 0; 1 is the identity.
    std::vector<float> viewProj = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    const std::vector<float> identity = identityPlus(0, 0, 0);
    viewProj.insert(viewProj.end(), identity.begin(), identity.end());
    std::unique_ptr<RenderBuffer> viewProjBuffer = structured(viewProj), worldBuffer = structured(identity);
    // Two records of six floats, scale and then translation. Only the first one moves the point,
    // so vertex 1 shows whether the second was used: with the first record its x would be 1 * 2 +
    // 10 = 12 instead of 1.
    std::unique_ptr<RenderBuffer> viewports = structured(std::vector<float>{2, 2, 1, 10, 20, 0, 1, 1, 1, 0, 0, 0});
    std::unique_ptr<RenderBuffer> fogs = structured(std::vector<float>{255.0f, 0.0f});
    // With light counts of zero these contents play no part in the expected colours, but the set
    // has slots for the lights and the look-at vectors, so buffers are bound to them.
    std::unique_ptr<RenderBuffer> lights = structured(std::vector<float>(12, 0.0f));
    std::unique_ptr<RenderBuffer> lookAts = structured(std::vector<float>(6, 0.0f));
    std::unique_ptr<RenderBuffer> dstPos = writable(32), dstTc = writable(16), dstCol = writable(32);
    Formatted viewProjIndices = formatted(std::vector<uint32_t>{0, 1}, RenderFormat::R32_UINT);
    RSPProcessDescriptorSet set(device());
    RenderDescriptorSet *d = set.get();
    d->setBuffer(set.srcPos, pos.buffer.get(), 0, nullptr, pos.view.get());
    d->setBuffer(set.srcVel, vel.buffer.get(), 0, nullptr, vel.view.get());
    d->setBuffer(set.srcTc, tc.buffer.get(), 0, nullptr, tc.view.get());
    d->setBuffer(set.srcCol, col.buffer.get(), 0, nullptr, col.view.get());
    d->setBuffer(set.srcNorm, norm.buffer.get(), 0, nullptr, norm.view.get());
    d->setBuffer(set.srcViewProjIndices, viewProjIndices.buffer.get(), 0, nullptr, viewProjIndices.view.get());
    d->setBuffer(set.srcWorldIndices, zeros.buffer.get(), 0, nullptr, zeros.view.get());
    d->setBuffer(set.srcFogIndices, ones.buffer.get(), 0, nullptr, ones.view.get());
    d->setBuffer(set.srcLightIndices, zeros.buffer.get(), 0, nullptr, zeros.view.get());
    d->setBuffer(set.srcLightCounts, zeros.buffer.get(), 0, nullptr, zeros.view.get());
    d->setBuffer(set.srcLookAtIndices, zeros.buffer.get(), 0, nullptr, zeros.view.get());
    d->setBuffer(set.rspViewportVector, viewports.get(), 48, nullptr, nullptr);
    d->setBuffer(set.rspFogVector, fogs.get(), 8, nullptr, nullptr);
    d->setBuffer(set.rspLightVector, lights.get(), 48, nullptr, nullptr);
    d->setBuffer(set.rspLookAtVector, lookAts.get(), 24, nullptr, nullptr);
    d->setBuffer(set.viewProjTransforms, viewProjBuffer.get(), 128, nullptr, nullptr);
    d->setBuffer(set.worldTransforms, worldBuffer.get(), 64, nullptr, nullptr);
    d->setBuffer(set.dstPos, dstPos.get(), 32, nullptr, nullptr);
    d->setBuffer(set.dstTc, dstTc.get(), 16, nullptr, nullptr);
    d->setBuffer(set.dstCol, dstCol.get(), 32, nullptr, nullptr);
    const VertexCB cb = {0, 2, 0.0f, 1.0f};
    dispatch(library().rspProcessPipeline.get(), library().rspProcessLayout.get(), {d}, &cb, 1);
    const std::vector<float> p = readBuffer<float>(dstPos.get(), 8), t = readBuffer<float>(dstTc.get(), 4),
                             c = readBuffer<float>(dstCol.get(), 8);
    // Vertex 0: clip (2, 4, 8, 0); w becomes 0.000001; screen = (x / w, y / -w, z / w) * scale + translate.
    const float w = 0.000001f;
    // The divisor of a millionth gives large values: x is about 2,000,000 * 2 + 10 = 4,000,010.
    // The divide, multiply and add each may round, hence the wider limit of 4 ulp.
    EXPECT_TRUE(nearFloat(p[0], 2.0f / w * 2.0f + 10.0f, 4));
    EXPECT_TRUE(nearFloat(p[1], 4.0f / -w * 2.0f + 20.0f, 4));
    EXPECT_TRUE(nearFloat(p[2], 8.0f / w, 4));
    EXPECT_EQ(p[3], w);
    EXPECT_EQ(t[0], 3.5f);
    EXPECT_EQ(t[1], -2.0f);
    // No lights: the vertex colour; fog index 0: the vertex alpha.
    EXPECT_TRUE(nearFloat(c[0], 1.0f));
    EXPECT_TRUE(nearFloat(c[1], 0.0f));
    EXPECT_TRUE(nearFloat(c[2], 51.0f / 255.0f));
    EXPECT_TRUE(nearFloat(c[3], 102.0f / 255.0f));
    // Vertex 1: the identity, w = 1; fog record 0 gives clamp((z / w * 255 + 0) / 255, 0, 1) = 1.
    EXPECT_EQ(std::vector<float>(p.begin() + 4, p.end()), (std::vector<float>{1, -1, 1, 1}));
    // The input alpha of vertex 1 is 0, so an alpha of 1 here can only come from the fog.
    EXPECT_TRUE(nearFloat(c[7], 1.0f));
}

// Tests one vertex against the background depth and copies a range of indices, either as they are
// or as zeros. Zeros make every corner of a triangle the same vertex, so it covers no pixels.
TEST_F(RspPasses, VertexTestZCollapsesTrianglesBehindTheBackground) {
    // The position (1.5, 1.5) lies in texel (1, 1) and its depth is 0.5. The background there is
    // 0.25 in the first pass, nearer than the vertex, and 1.0 in the second.
    std::unique_ptr<RenderBuffer> screen = structured(std::vector<float>{1.5f, 1.5f, 0.5f, 1.0f});
    std::unique_ptr<RenderBuffer> faces = structured(std::vector<uint32_t>{7, 8, 9, 10, 11, 12});
    std::vector<float> background(16, 1.0f);
    background[1 * 4 + 1] = 0.25f;  // nearer than the vertex at texel (1, 1)
    std::unique_ptr<RenderTexture> depth = uploadTexture(background.data(), 4, 4, RenderFormat::R32_FLOAT);
    std::vector<float> far(16, 1.0f);
    std::unique_ptr<RenderTexture> farDepth = uploadTexture(far.data(), 4, 4, RenderFormat::R32_FLOAT);
    std::vector<uint8_t> black(64, 0);
    std::unique_ptr<RenderTexture> color = uploadTexture(black.data(), 4, 4, RenderFormat::R8G8B8A8_UNORM);
    // The raster set also has slots for the frame parameters and the background colour, so
    // zero-filled ones are bound.
    std::unique_ptr<RenderBuffer> constants = hostBuffer(std::vector<uint8_t>(256, 0), RenderBufferFlags::CONSTANT);
    struct VertexTestZCB {
        float resolutionScale[2];
        uint32_t vertexIndex, srcIndexStart, dstIndexStart, indexCount;
    };
    for (bool nearer : {true, false}) {
        SCOPED_TRACE(nearer ? "background nearer" : "background farther");
        std::unique_ptr<RenderBuffer> out = writable(32);
        RSPVertexTestZDescriptorSet set(device());
        set.get()->setBuffer(set.screenPos, screen.get(), 16, nullptr, nullptr);
        set.get()->setBuffer(set.srcFaceIndices, faces.get(), 24, nullptr, nullptr);
        set.get()->setBuffer(set.dstFaceIndices, out.get(), 32, nullptr, nullptr);
        RasterConstantsDescriptorSet raster(device());
        raster.get()->setBuffer(raster.FbParams, constants.get(), 256, nullptr, nullptr);
        raster.get()->setTexture(raster.gBackgroundColor, color.get(), RenderTextureLayout::SHADER_READ, nullptr);
        raster.get()->setTexture(raster.gBackgroundDepth, nearer ? depth.get() : farDepth.get(),
                                 RenderTextureLayout::SHADER_READ, nullptr);
        // Vertex 0, with four indices read from position 1 and written from position 2. Different
        // start positions would expose a program that mixes them up: faces[1] to faces[4] are 8,
        // 9, 10 and 11.
        const VertexTestZCB cb = {{1.0f, 1.0f}, 0, 1, 2, 4};
        dispatch(library().rspVertexTestZPipeline.get(), library().rspVertexTestZLayout.get(), {set.get(), raster.get()},
                 &cb, 1);
        const std::vector<uint32_t> written = readBuffer<uint32_t>(out.get(), 6);
        // The first two words lie before the destination start and are never initialised, so they
        // are left out of the comparison.
        const std::vector<uint32_t> tail(written.begin() + 2, written.end());
        EXPECT_EQ(tail, nearer ? std::vector<uint32_t>(4, 0) : (std::vector<uint32_t>{8, 9, 10, 11}));
    }
}

// Applies two modifications to a buffer of four vertices filled with 7, so that any component
// written by mistake stands out.
TEST_F(RspPasses, ModifyWritesScreenXYOrZ) {
    std::unique_ptr<RenderBuffer> screen = writable(64);
    {
        std::unique_ptr<RenderBuffer> init = hostBuffer(std::vector<float>(16, 7.0f), RenderBufferFlags::NONE);
        RenderWorkerExecution execution(worker());
        execution.commandList()->copyBufferRegion(screen.get(), init.get(), 64);
    }
    // Vertex 2: x = -3 * 0.25, y = 10 * 0.25; vertex 3: z = 0x18000 / 65536.
    Formatted mods = formatted(std::vector<uint32_t>{2 << 1, 0xFFFD000Au, (3 << 1) | 1, 0x18000u}, RenderFormat::R32_UINT);
    RSPModifyDescriptorSet set(device());
    set.get()->setBuffer(set.srcModifyPos, mods.buffer.get(), 0, nullptr, mods.view.get());
    set.get()->setBuffer(set.screenPos, screen.get(), 64, nullptr, nullptr);
    // Counts modifications, that is pairs of words, not single words.
    const uint32_t count = 2;
    dispatch(library().rspModifyPipeline.get(), library().rspModifyLayout.get(), {set.get()}, &count, 1);
    const std::vector<float> result = readBuffer<float>(screen.get(), 16);
    // Element 8 is where vertex 2 begins. Its z and w keep the 7, and so do the x, y and w of
    // vertex 3.
    EXPECT_EQ(std::vector<float>(result.begin() + 8, result.end()),
              (std::vector<float>{-0.75f, 2.5f, 7, 7, 7, 7, 1.5f, 7}));
    EXPECT_EQ(result[0], 7.0f);
}

}  // namespace builtin_shaders_test
}  // namespace
