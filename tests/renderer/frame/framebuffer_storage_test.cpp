/*
 * Fills an emulated RDRAM with known pixels, records conversions and copies into the worker's
 * command list, runs it, and compares the resulting bytes, texels, counts or records with values
 * computed on the CPU. Work passes through record(), which returns after the GPU has finished, so
 * texture read-backs and copyNativeToRAM come after it. Change counts and operation lists are
 * produced while the list is still being recorded. A FramebufferPixels keeps the last conversion
 * as the base for the next comparison, so the order of uploads, resets and CPU writes within a
 * test matters.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <random>
#include <unordered_set>
#include <vector>

#include "renderer/display/gbi.h"
#include "renderer/display/rdram_view.h"
#include "renderer/display/workload.h"
#include "renderer/frame/framebuffer_manager.h"
#include "renderer/frame/framebuffer_storage.h"
#include "renderer/frame/render_target.h"
#include "renderer/shaders/shader_library.h"
#include "runtime/quorl.h"
#include "tests/renderer/display/list_fixture.h"
#include "tests/renderer/support/lavapipe_fixture.h"
#include "tests/renderer/support/pixel_reference.h"

// Pixels between RDRAM and the GPU on lavapipe with the real built-in programs: conversions both
// ways, the compare path, buffer growth and reuse across passes, the framebuffer manager's
// operations, and the State's conversion of what the CPU wrote into a drawn image.
namespace {
namespace framebuffer_storage_test {

using namespace Vexel;

// The largest image placed here, 320 x 240 at 4 bytes a pixel, takes 0x4B000 bytes and ends at
// 0x5B000, inside the 0x80000 bytes of ram.
constexpr uint32_t kImage = 0x10000;

class FramebufferStorageTest : public vulkantest::LavapipeTest {
protected:
    // The view is built from ram's pointer and size, so ram must be declared before rdram and must
    // not be resized during a test.
    FramebufferStorageTest() : ram(0x80000, 0), rdram(ram.data(), ram.size()) {}

    // The base fixture goes first because the programs are built with its render interface and
    // device. A failed ASSERT here makes gtest skip the test body.
    void SetUp() override {
        LavapipeTest::SetUp();
        library = std::make_unique<ShaderLibrary>(false, false);
        ASSERT_TRUE(library->setupCommonShaders(renderInterface_, device()));
        ASSERT_TRUE(library->setupMultisamplingShaders(renderInterface_, device(), RenderMultisampling()));
    }
    void TearDown() override {
        // The programs were built on the base fixture's device, so they are released before that
        // fixture takes itself down.
        library.reset();
        LavapipeTest::TearDown();
    }

    // Records f on the worker's list, then runs it to completion.
    template <typename F>
    void record(F f) {
        // An ASSERT inside f returns from f alone: the list is still ended and run, and the test
        // goes on after record(). Results that f leaves in outer variables need their own check
        // afterwards.
        RenderCommandList *list = worker()->commandList();
        list->begin();
        f();
        list->end();
        worker()->execute();
        // Waiting here lets callers read buffers on the CPU straight away, and lets objects local
        // to the caller, such as loadTarget's loader, be destroyed once record() returns.
        worker()->wait();
    }

    // Returns the texels row after row without padding, so texel (x, y) is at y * width + x. Red
    // is in the lowest byte and alpha in the highest, the layout that rgba8Of16 produces.
    std::vector<uint32_t> readColor(RenderTexture *texture, uint32_t width, uint32_t height) {
        auto readback = readbackBuffer(uint64_t(width) * height * 4);
        record([&] {
            copyTextureOut(worker()->commandList(), texture, RenderFormat::R8G8B8A8_UNORM, width, height,
                           readback.get());
        });
        return readBack<uint32_t>(readback.get(), size_t(width) * height);
    }

    // Console-order access to the emulated RDRAM.
    void put16(uint32_t a, uint16_t v) { quorl::write_u16(ram.data(), RDRAMView::console(a), v); }
    uint16_t get16(uint32_t a) const { return quorl::read_u16(ram.data(), RDRAMView::console(a)); }
    void put32(uint32_t a, uint32_t v) { quorl::write_u32(ram.data(), RDRAMView::console(a), v); }
    // Copies the bytes in the order ram stores them, not in console order. That suits comparing
    // whole regions before and after; single pixels go through get16.
    std::vector<uint8_t> bytes(uint32_t a, uint32_t n) const { return {ram.begin() + a, ram.begin() + a + n}; }

    // 16-bit pixels at kImage: a fixed random pattern with mixed alpha bits.
    void fillRGBA16(uint32_t width, uint32_t rows, uint32_t seed = 1) {
        // The same seed gives the same pattern on every run, and a different seed gives another
        // image at the same address.
        std::mt19937 random(seed);
        for (uint32_t i = 0; i < width * rows; ++i) put16(kImage + 2 * i, uint16_t(random()));
    }

    // The colour target pixel (R8G8B8A8) that a 16-bit word decodes to.
    static uint32_t rgba8Of16(uint16_t word) {
        // Widens 5 bits to 8 by repeating the top bits at the bottom, so 0 stays 0 and 31 becomes
        // 248 | 7 = 255. For the word 0xF0C1 red is 30, green 3, blue 0 and alpha 1, which gives
        // 247, 24, 0 and 255, or 0xFF0018F7.
        auto expand = [](uint32_t c) { return (c << 3) | (c >> 2); };
        const uint32_t r = expand((word >> 11) & 31), g = expand((word >> 6) & 31), b = expand((word >> 1) & 31);
        return r | (g << 8) | (b << 16) | ((word & 1) != 0 ? 0xFF000000u : 0u);
    }

    // A framebuffer record whose dominant dither pattern is 3 (no dither), for byte-exact writes.
    static Framebuffer image(uint32_t address, uint8_t siz, uint32_t width, uint32_t height, uint8_t format) {
        Framebuffer fb;
        fb.addressStart = address;
        fb.siz = siz;
        fb.width = width;
        fb.height = height;
        // imageRowBytes is given the width alone, so siz must already be set. A 16-bit image of
        // 320 x 240 has rows of 640 bytes and a length of 153,600.
        fb.addressEnd = address + height * fb.imageRowBytes(width);
        fb.hashLength = height * fb.imageRowBytes(width);
        fb.format = format;
        fb.addDitherPatternCounts({0, 0, 0, 1});
        return fb;
    }

    // Fills a render target from RDRAM through its own pixel storage.
    void loadTarget(RenderTarget &target, const Framebuffer &fb, TexturePool &pool) {
        // A new loader has no earlier conversion to compare with, so its upload reports every
        // pixel as changed and the whole image reaches the target.
        FramebufferPixels loader;
        record([&] {
            // The clear comes before the copy in the list; the other order would wipe the loaded
            // pixels.
            if (target.usage == RenderTarget::UsageDepth) {
                target.clearDepthTarget(worker());
            } else {
                target.clearColorTarget(worker());
            }
            // Format 5 is the depth case in these tests and takes the other kind of pooled
            // texture. The texture has the size of the image in RDRAM even when the target is
            // larger.
            PooledTexture *pooled = pool.get(worker(), fb.format == 5 ? 1 : 0, fb.width, fb.height, false);
            ASSERT_NE(pooled, nullptr);
            EXPECT_EQ(loader.uploadRAMChanges(worker(), fb, *pooled, rdram, 0, fb.height, fb.format, false, *library),
                      fb.width * fb.height);
            target.copyFromChanges(worker(), *pooled, fb.width, fb.height, 0, *library);
        });
    }

    std::vector<uint8_t> ram;
    RDRAMView rdram;
    std::unique_ptr<ShaderLibrary> library;
};

// Each case saves the RDRAM bytes, sends them through a pooled texture into a target, reads the
// target back and compares. Equality shows that the two conversions are exact inverses for these
// pixels, including the alpha bit of 16-bit colour.
TEST_F(FramebufferStorageTest, ImagesGoToATargetAndComeBackByteForByte) {
    struct Case {
        const char *name;
        uint8_t siz, format;
        uint32_t usage;
    };
    const Case cases[] = {
        {"RGBA5551", 2, 0, RenderTarget::UsageColor},
        {"RGBA8888", 3, 0, RenderTarget::UsageColor},
        {"16-bit depth", 2, 5, RenderTarget::UsageDepth},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const uint32_t width = 320, height = 240;
        const Framebuffer fb = image(kImage, c.siz, width, height, c.format);
        std::mt19937 random(7);
        for (uint32_t i = 0; i < width * height; ++i) {
            if (c.format == 5) {
                // The value runs from 0 to 1 inclusive in steps of 1/100000. Passing it through
                // the reference encoder means that each stored word is one the encoding can
                // produce.
                put16(kImage + 2 * i, uint16_t(pixelref::encodeDepth(float(random() % 100001) / 100000.0f)));
            } else if (c.siz == 3) {
                put32(kImage + 4 * i, uint32_t(random()));
            } else {
                put16(kImage + 2 * i, uint16_t(random()));
            }
        }
        const std::vector<uint8_t> original = bytes(kImage, fb.hashLength);

        RenderTarget target(kImage, c.usage, RenderMultisampling(), false);
        ASSERT_TRUE(c.usage == RenderTarget::UsageDepth ? target.setupDepth(worker(), width, height)
                                                        : target.setupColor(worker(), width, height));
        TexturePool pool;
        loadTarget(target, fb, pool);
        FramebufferPixels pixels;
        record([&] { pixels.copyRenderTargetToNative(worker(), target, fb, width, 0, height, c.format, 77, *library); });
        // Overwriting the image first means that a match must come from the write-back and not
        // from bytes left in place.
        std::fill(ram.begin() + kImage, ram.begin() + kImage + fb.hashLength, uint8_t(0xA5));
        pixels.copyNativeToRAM(rdram, fb, width, 0, height);
        EXPECT_TRUE(bytes(kImage, fb.hashLength) == original);
    }
}

// Four uploads of one image through the same FramebufferPixels: the first has no base, the second
// follows 100 edits, the third follows none, and the last is forced.
TEST_F(FramebufferStorageTest, AComparingUploadCountsTheChangedPixels) {
    const Framebuffer fb = image(kImage, 2, 320, 240, 0);
    fillRGBA16(320, 240);
    TexturePool pool;
    FramebufferPixels pixels;
    std::vector<uint32_t> counts;
    record([&] {
        for (int upload = 0; upload < 3; ++upload) {
            PooledTexture *pooled = pool.get(worker(), 0, 320, 240, false);
            ASSERT_NE(pooled, nullptr);
            // The count is returned while the list is still open, so the comparison does not wait
            // for the GPU. The CPU writes made after upload 0 are therefore seen by upload 1 of
            // the same list.
            counts.push_back(pixels.uploadRAMChanges(worker(), fb, *pooled, rdram, 0, 240, 0, false, *library));
            if (upload == 0) {
                // 100 pixels change, spread over the image.
                for (uint32_t i = 0; i < 100; ++i) {
                    // The largest product is 99 * 761 = 75,339, below the 76,800 pixels, so the
                    // remainder never wraps and the 100 pixels are distinct. A pixel visited twice
                    // would be flipped back and not counted.
                    const uint32_t a = kImage + 2 * (i * 761 % (320 * 240));
                    // Flips the highest red bit and the lowest blue bit, so the word differs from
                    // the converted one whatever it held.
                    put16(a, uint16_t(get16(a) ^ 0x8002));
                }
            }
        }
        // forceFull decodes everything again.
        PooledTexture *pooled = pool.get(worker(), 0, 320, 240, false);
        counts.push_back(pixels.uploadRAMChanges(worker(), fb, *pooled, rdram, 0, 240, 0, true, *library));
    });
    EXPECT_EQ(counts, (std::vector<uint32_t>{320 * 240, 100, 0, 320 * 240}));
}

TEST_F(FramebufferStorageTest, AWriteBackOfAPartialWordKeepsTheRestOfTheWord) {
    // 3 pixels of 16 bits: one whole word and half of the next.
    const Framebuffer fb = image(kImage, 2, 3, 1, 0);
    // The third pixel shares its 32-bit word with two bytes that lie outside the image.
    put16(kImage, 0x1235);
    put16(kImage + 2, 0xF0C1);
    put16(kImage + 4, 0x07BF);
    RenderTarget target(kImage, RenderTarget::UsageColor, RenderMultisampling(), false);
    ASSERT_TRUE(target.setupColor(worker(), 3, 1));
    TexturePool pool;
    loadTarget(target, fb, pool);
    FramebufferPixels pixels;
    record([&] { pixels.copyRenderTargetToNative(worker(), target, fb, 3, 0, 1, 0, 5, *library); });
    put32(kImage, 0);
    // The image covers the upper half, 0xDEAD, and must replace it with 0x07BF. The lower half,
    // 0xBEEF, lies past the third pixel and must survive.
    put32(kImage + 4, 0xDEADBEEF);
    pixels.copyNativeToRAM(rdram, fb, 3, 0, 1);
    EXPECT_EQ(get16(kImage), 0x1235);
    EXPECT_EQ(get16(kImage + 2), 0xF0C1);
    EXPECT_EQ(get16(kImage + 4), 0x07BF);
    EXPECT_EQ(get16(kImage + 6), 0xBEEF);
    // A second write-back without a read-back recorded for it writes nothing.
    put16(kImage, 0);
    pixels.copyNativeToRAM(rdram, fb, 3, 0, 1);
    // A repeated copy of the first read-back would have brought 0x1235 back here.
    EXPECT_EQ(get16(kImage), 0);
}

// One pass reads a target back in two parts. The second part does not fit the buffer made for the
// first, so the test checks that the rows already read are carried over.
TEST_F(FramebufferStorageTest, AReadBackThatGrowsTheBufferKeepsTheEarlierRows) {
    const Framebuffer fb = image(kImage, 2, 320, 120, 0);
    fillRGBA16(320, 120, 3);
    const std::vector<uint8_t> original = bytes(kImage, fb.hashLength);
    RenderTarget target(kImage, RenderTarget::UsageColor, RenderMultisampling(), false);
    ASSERT_TRUE(target.setupColor(worker(), 320, 120));
    TexturePool pool;
    loadTarget(target, fb, pool);

    FramebufferPixels pixels;
    record([&] {
        // Starts a pass; both read-backs below belong to it.
        pixels.storage.resetUploadBuffers();
        pixels.copyRenderTargetToNative(worker(), target, fb, 320, 0, 100, 0, 9, *library);
        // Rows 0 to 99 end at byte 64,000 of the image and rows 100 to 119 at byte 76,800. The
        // second read-back therefore needs more room and takes a second buffer set.
        pixels.copyRenderTargetToNative(worker(), target, fb, 320, 100, 120, 0, 10, *library);
    });
    EXPECT_EQ(pixels.storage.uploadSets.size(), 2u);
    EXPECT_EQ(pixels.storage.uploadSetIndex, 2u);
    std::fill(ram.begin() + kImage, ram.begin() + kImage + fb.hashLength, uint8_t(0));
    // The write-backs follow the order and the row ranges of the recorded read-backs.
    pixels.copyNativeToRAM(rdram, fb, 320, 0, 100);
    pixels.copyNativeToRAM(rdram, fb, 320, 100, 120);
    EXPECT_TRUE(bytes(kImage, fb.hashLength) == original);

    // The grown buffer holds the whole image: the next pass compares with it and finds nothing.
    uint32_t changed = ~0u;
    record([&] {
        pixels.storage.resetUploadBuffers();
        PooledTexture *pooled = pool.get(worker(), 0, 320, 120, false);
        ASSERT_NE(pooled, nullptr);
        changed = pixels.uploadRAMChanges(worker(), fb, *pooled, rdram, 0, 120, 0, false, *library);
    });
    // The variable starts at ~0u, so if the lambda is left early at its ASSERT this check fails
    // instead of passing by accident.
    EXPECT_EQ(changed, 0u);
}

TEST_F(FramebufferStorageTest, TwoPassesOfOneImageInOneListReadBackTheirOwnRows) {
    // Each pass reads one row back after the target was drawn with another RDRAM pattern; both
    // passes are recorded before the list runs.
    const Framebuffer fb = image(kImage, 2, 64, 2, 0);
    RenderTarget target(kImage, RenderTarget::UsageColor, RenderMultisampling(), false);
    ASSERT_TRUE(target.setupColor(worker(), 64, 2));
    TexturePool pool;
    FramebufferPixels loader, pixels;
    std::vector<uint8_t> expected;
    record([&] {
        for (uint32_t row = 0; row < 2; ++row) {
            // Seeds 1 and 2 give the two passes different pixels at the same addresses. The second
            // fill happens before the list runs, so the first upload must already have taken its
            // bytes from RDRAM.
            fillRGBA16(64, 2, row + 1);
            // A row is 64 pixels of 2 bytes, so row 1 starts at byte 128. The expected image is
            // row 0 of the first pattern followed by row 1 of the second.
            const std::vector<uint8_t> drawn = bytes(kImage + 128 * row, 128);
            expected.insert(expected.end(), drawn.begin(), drawn.end());
            PooledTexture *pooled = pool.get(worker(), 0, 64, 2, false);
            ASSERT_NE(pooled, nullptr);
            // The forced upload decodes the full pattern, so the target is redrawn completely in
            // each pass.
            loader.uploadRAMChanges(worker(), fb, *pooled, rdram, 0, 2, 0, true, *library);
            target.copyFromChanges(worker(), *pooled, 64, 2, 0, *library);
            // In the second round this runs while the first read-back is recorded but not
            // executed. That read-back has to stay pending, or its row would be missing below.
            pixels.storage.resetUploadBuffers();
            pixels.copyRenderTargetToNative(worker(), target, fb, 64, row, row + 1, 0, 1, *library);
        }
    });
    std::fill(ram.begin() + kImage, ram.begin() + kImage + 256, uint8_t(0));
    // Each call takes the next pending read-back, so row 0 must be written before row 1, as they
    // were recorded.
    pixels.copyNativeToRAM(rdram, fb, 64, 0, 1);
    pixels.copyNativeToRAM(rdram, fb, 64, 1, 2);
    EXPECT_TRUE(bytes(kImage, 256) == expected);
    // Once the list has run, a pass starts over.
    pixels.storage.resetUploadBuffers();
    EXPECT_EQ(pixels.storage.readbackCount, 0u);
}

// Follows the buffers of the upload sets through three resets. A reset swaps the set used last in
// the pass with set 0, where the next comparison finds its base, and sets the index to 1 so that
// the next upload takes set 1.
TEST_F(FramebufferStorageTest, ResetMakesThePassesLastUploadTheBase) {
    const Framebuffer fb = image(kImage, 2, 64, 16, 0);
    fillRGBA16(64, 16);
    TexturePool pool;
    FramebufferPixels pixels;
    // Within a pass each upload takes a set of its own, even when RDRAM has not changed in
    // between.
    auto upload = [&] {
        PooledTexture *pooled = pool.get(worker(), 0, 64, 16, false);
        ASSERT_NE(pooled, nullptr);
        pixels.uploadRAMChanges(worker(), fb, *pooled, rdram, 0, 16, 0, false, *library);
    };
    record([&] {
        upload();
        upload();
        upload();
    });
    FramebufferStorage &s = pixels.storage;
    ASSERT_EQ(s.uploadSets.size(), 3u);
    // The swaps move buffers between positions, so the pointers are kept to tell which buffer
    // ended up where.
    const RenderBuffer *first = s.uploadSets[0].buffer.get(), *second = s.uploadSets[1].buffer.get(),
                       *third = s.uploadSets[2].buffer.get();
    // Set by hand to show that the reset clears the counters even when one of two read-backs is
    // still to be taken; the list has already run here.
    s.readbackCount = 2;
    s.readbackIndex = 1;
    // The pass used sets 0, 1 and 2, so sets 0 and 2 trade places: first, second, third becomes
    // third, second, first.
    s.resetUploadBuffers();
    EXPECT_EQ(s.uploadSetIndex, 1u);
    EXPECT_EQ(s.uploadSets[0].buffer.get(), third);
    EXPECT_EQ(s.uploadSets[1].buffer.get(), second);
    EXPECT_EQ(s.uploadSets[2].buffer.get(), first);
    EXPECT_EQ(s.readbackCount, 0u);
    EXPECT_EQ(s.readbackIndex, 0u);

    // A pass of one upload: only the read-back counters change.
    s.readbackCount = 1;
    s.resetUploadBuffers();
    EXPECT_EQ(s.uploadSetIndex, 1u);
    EXPECT_EQ(s.uploadSets[0].buffer.get(), third);
    EXPECT_EQ(s.uploadSets[2].buffer.get(), first);
    EXPECT_EQ(s.readbackCount, 0u);

    // A pass of two uploads in the longer list: its second upload becomes the base, not the
    // list's last set.
    record([&] { upload(); });
    // The upload took set 1, the second buffer, and moved the index to 2. Sets 0 and 1 now trade
    // places, and set 2 keeps the first buffer because this pass did not reach it.
    s.resetUploadBuffers();
    EXPECT_EQ(s.uploadSets[0].buffer.get(), second);
    EXPECT_EQ(s.uploadSets[1].buffer.get(), third);
    EXPECT_EQ(s.uploadSets[2].buffer.get(), first);
}

TEST_F(FramebufferStorageTest, ImagesPastTheEndOfConsoleMemory) {
    // Two of four rows lie inside the 0x40000-byte view; the memory beyond it is not the console's.
    const uint32_t size = 0x40000, address = size - 2 * 640;
    RDRAMView small(ram.data(), size);
    const Framebuffer fb = image(address, 2, 320, 4, 0);
    std::mt19937 random(5);
    // The memory past the view exists in ram and gets pixels too. Setting the alpha bit makes
    // every one of them decode to something other than 0, so a stray read would show in the
    // colours checked below.
    for (uint32_t i = 0; i < 320 * 4; ++i) put16(address + 2 * i, uint16_t(random() | 1));
    const std::vector<uint8_t> inside = bytes(address, 1280);
    RenderTarget target(address, RenderTarget::UsageColor, RenderMultisampling(), false);
    ASSERT_TRUE(target.setupColor(worker(), 320, 4));
    TexturePool pool;
    FramebufferPixels loader, pixels;
    record([&] {
        // A cleared target holds 0xFF000000, so a texel of 0 later on also proves that the outside
        // rows were really written into it.
        target.clearColorTarget(worker());
        PooledTexture *pooled = pool.get(worker(), 0, 320, 4, false);
        ASSERT_NE(pooled, nullptr);
        loader.uploadRAMChanges(worker(), fb, *pooled, small, 0, 4, 0, false, *library);
        target.copyFromChanges(worker(), *pooled, 320, 4, 0, *library);
        pixels.copyRenderTargetToNative(worker(), target, fb, 320, 0, 4, 0, 1, *library);
    });
    // The rows outside were read as zeros.
    const std::vector<uint32_t> colors = readColor(target.texture.get(), 320, 4);
    // The first texel of row 2 and the last of row 3 mark both ends of the part outside the view.
    EXPECT_EQ(colors[2 * 320], 0u);
    EXPECT_EQ(colors[4 * 320 - 1], 0u);
    EXPECT_EQ(colors[0], rgba8Of16(get16(address)));

    // Fills everything from the image's start to the end of ram. The write-back must then restore
    // exactly the 1,280 bytes inside the view and leave the 0x5A bytes after it alone.
    std::fill(ram.begin() + address, ram.end(), uint8_t(0x5A));
    pixels.copyNativeToRAM(small, fb, 320, 0, 4);
    EXPECT_TRUE(bytes(address, 1280) == inside);
    EXPECT_TRUE(bytes(size, 0x100) == std::vector<uint8_t>(0x100, 0x5A));
}

// ---- The manager's operations ----

class FramebufferOperations : public FramebufferStorageTest {
protected:
    // A drawn 320 x 240 16-bit colour image at kImage, its RDRAM a random pattern.
    Framebuffer &drawnImage() {
        // The reference points at the manager's own record, so it must not be used once the image
        // has been discarded.
        Framebuffer &fb = manager.setupFramebuffer(kImage, 2, 320, 240);
        // No display list runs in these tests, so the fields that uploads, hashing and operations
        // rely on are filled in by hand.
        fb.hashLength = 320 * 240 * 2;
        fb.format = 0;
        fb.drawOrder = manager.incrementCounter();
        fillRGBA16(320, 240);
        return fb;
    }

    FramebufferManager manager;
    RenderTargetManager targets;
    TexturePool workloadPool;
    RDRAMCapture capture;
    // Collects the targets that performOperationList had to enlarge.
    std::unordered_set<RenderTarget *> resized;
};

TEST_F(FramebufferOperations, UploadRAMWritesSmallChangesAndDiscardsLargeOnes) {
    struct Case {
        const char *name;
        uint32_t changedPixels;
        bool discardLarge, discarded;
    };
    // A quarter of the 153,600 hashed bytes is 19,200 pixels.
    const Case cases[] = {
        {"a quarter", 19200, true, true},
        {"one pixel fewer", 19199, true, false},
        {"a quarter without discardLarge", 19200, false, false},
    };
    // The limit is inclusive: 19,200 pixels are 38,400 of 153,600 bytes and reach it, while 19,199
    // pixels are 38,398 bytes and stay below. Without discardLarge the same 19,200 pixels are
    // written as changes.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A manager for each case, so no base or changed-byte count carries over from the case
        // before.
        FramebufferManager fresh;
        Framebuffer &fb = fresh.setupFramebuffer(kImage, 2, 320, 240);
        fb.hashLength = 320 * 240 * 2;
        fillRGBA16(320, 240);
        TexturePool pool;
        std::vector<FramebufferOperation> operations;
        std::vector<uint32_t> discards;
        record([&] {
            // The previous conversion: the base the next one compares with.
            PooledTexture *base = pool.get(worker(), 0, 320, 240, false);
            ASSERT_NE(base, nullptr);
            fresh.pixels(fb).uploadRAMChanges(worker(), fb, *base, rdram, 0, 240, 0, false, *library);
            // Flips the lowest blue bit of consecutive pixels once each, so the number of changed
            // pixels is exactly the one in the table.
            for (uint32_t i = 0; i < c.changedPixels; ++i) put16(kImage + 2 * i, uint16_t(get16(kImage + 2 * i) ^ 2));
            // No framebuffer was set up at 0x70000; that address must add neither an operation nor
            // a discard.
            fresh.uploadRAM(worker(), {kImage, 0x70000}, pool, rdram, c.discardLarge, operations, discards,
                            library.get());
        });
        EXPECT_EQ(fb.changedBytes, int32_t(c.changedPixels * 2));
        // An image to be discarded gets no write operation, since its record is about to go.
        if (c.discarded) {
            EXPECT_EQ(discards, std::vector<uint32_t>{kImage});
            EXPECT_TRUE(operations.empty());
            continue;
        }
        EXPECT_TRUE(discards.empty());
        ASSERT_EQ(operations.size(), 1u);
        EXPECT_EQ(operations[0].type, uint32_t(FramebufferOperation::WriteChanges));
        EXPECT_EQ(operations[0].writeChanges.address, kImage);
        const PooledTexture *changes = pool.find(operations[0].writeChanges.pooledTextureId);
        ASSERT_NE(changes, nullptr);
        // The operation refers to the texture by id alone, so the pool must keep it reserved until
        // the operation has been performed.
        EXPECT_TRUE(changes->inUse);
    }

    // The operation writes the changes into the target the image was last drawn as.
    Framebuffer &fb = drawnImage();
    std::vector<FramebufferOperation> operations;
    std::vector<uint32_t> discards;
    RenderTarget &target = targets.get({kImage, 320, 2, RenderTarget::UsageColor});
    ASSERT_TRUE(target.setupColor(worker(), 320, 240));
    record([&] {
        target.clearColorTarget(worker());
        PooledTexture *base = workloadPool.get(worker(), 0, 320, 240, false);
        manager.pixels(fb).uploadRAMChanges(worker(), fb, *base, rdram, 0, 240, 0, false, *library);
        // A step of 321 pixels goes one row down and one to the right, so the changes lie on the
        // diagonal (0, 0) to (9, 9).
        for (uint32_t i = 0; i < 10; ++i) put16(kImage + 2 * i * 321, uint16_t(get16(kImage + 2 * i * 321) ^ 2));
        manager.uploadRAM(worker(), {kImage}, workloadPool, rdram, true, operations, discards, library.get());
    });
    ASSERT_EQ(operations.size(), 1u);
    // Called twice with the same operations: the first call must leave the pooled texture in place
    // for the second.
    const auto perform = [&] {
        record([&] {
            manager.performOperations(worker(), workloadPool, capture, *library, nullptr, operations, targets,
                                      {1.0f, 1.0f, 0.0f, 0.0f}, 0, 0);
        });
    };
    perform(); // modifiedKind 0: nothing is drawn
    EXPECT_EQ(readColor(target.texture.get(), 320, 240), std::vector<uint32_t>(320 * 240, 0xFF000000u));
    // The kind of the last drawing selects the target that receives the changes, here the colour
    // target.
    fb.modifiedKind = Framebuffer::ModifiedColor;
    perform();
    const std::vector<uint32_t> colors = readColor(target.texture.get(), 320, 240);
    for (uint32_t i = 0; i < 10; ++i) EXPECT_EQ(colors[i * 321], rgba8Of16(get16(kImage + 2 * (i * 321)))) << i;
    // Pixel 1 did not change and keeps the clear colour although RDRAM holds another value there,
    // so the operation writes the changed pixels and not the whole image.
    EXPECT_EQ(colors[1], 0xFF000000u);
    EXPECT_EQ(colors[320 * 240 - 1], 0xFF000000u);
}

TEST_F(FramebufferOperations, TileCopiesAndReinterpretations) {
    Framebuffer &fb = drawnImage();
    const RenderTargetScale scale = {2.0f, 2.0f, 0.0f, 0.0f};
    RenderTarget &target = targets.get({kImage, 320, 2, RenderTarget::UsageColor});
    // The target has twice the image's size in both directions, so each RDRAM pixel covers 2 x 2
    // texels once it is loaded.
    ASSERT_TRUE(target.setupColor(worker(), 640, 480));
    target.resolutionScale = scale;
    TexturePool pool;
    loadTarget(target, fb, pool);

    // A 64 x 32 region at (16, 8): 128 x 64 output pixels from (32, 16).
    const TileRegion region{kImage, 2, 0, 16, 8, 80, 40, 64, 2};
    // Copies are requested in unscaled pixels, 64 x 32, and stored at the scale of the target, 128
    // x 64.
    const uint64_t source = manager.findTileCopyId(64, 32);
    const std::vector<FramebufferOperation> copyList = {manager.makeTileCopyOperation(source, region)};
    record([&] {
        manager.performOperationList(worker(), workloadPool, capture, *library, nullptr, copyList, targets, scale, 0,
                                     0, resized);
    });
    const TileCopy &copy = manager.tileCopies.at(source);
    EXPECT_FALSE(copy.invalid);
    EXPECT_EQ(copy.width, 128u);
    EXPECT_EQ(copy.height, 64u);
    EXPECT_EQ(copy.left, 32u);
    EXPECT_EQ(copy.top, 16u);
    EXPECT_EQ(copy.textureWidth, 128u);
    EXPECT_EQ(copy.textureHeight, 64u);
    EXPECT_EQ(copy.ditherPattern, 2u);
    EXPECT_TRUE(resized.empty()); // the target was large enough
    EXPECT_FALSE(copy.colourTargetResized);
    const std::vector<uint32_t> whole = readColor(target.texture.get(), 640, 480);
    const std::vector<uint32_t> copied = readColor(copy.texture.get(), 128, 64);
    for (uint32_t y = 0; y < 64; ++y) {
        for (uint32_t x = 0; x < 128; ++x) {
            // Texel (0, 0) of the copy is texel (32, 16) of the target, index 16 * 640 + 32 =
            // 10,272.
            ASSERT_EQ(copied[y * 128 + x], whole[(16 + y) * 640 + 32 + x]) << x << "," << y;
        }
    }
    // The same texel traced back to RDRAM: output (32, 16) divided by the scale of 2 is image
    // pixel (16, 8).
    EXPECT_EQ(copied[0], rgba8Of16(get16(kImage + 2 * (8 * 320 + 16))));

    // Read as 8-bit: twice as wide, sampling every source texel twice.
    const uint64_t destination = manager.findTileCopyId(256, 64);
    // One 16-bit texel spans two 8-bit ones, so the width doubles from 128 to 256 while the height
    // stays 64.
    const std::vector<FramebufferOperation> reinterpretList = {
        manager.makeReinterpretTileOperation(source, 2, 0, destination, 1, 4, 1, 1, 0, ~uint64_t{0}, 0, 0)};
    record([&] {
        manager.performOperationList(worker(), workloadPool, capture, *library, nullptr, reinterpretList, targets,
                                     scale, 0, 0, resized);
    });
    const TileCopy &wide = manager.tileCopies.at(destination);
    EXPECT_FALSE(wide.invalid);
    EXPECT_EQ(wide.width, 256u);
    EXPECT_EQ(wide.height, 64u);
    // A destination column is multiplied by this to find its source column: 256 columns times 0.5
    // cover the 128 of the source.
    EXPECT_EQ(wide.sampleScale, 0.5f);
    EXPECT_EQ(wide.ditherOffset, copy.ditherOffset);
    EXPECT_EQ(wide.ditherPattern, 2u);
    EXPECT_EQ(wide.reinterpretFlag, 1);
    EXPECT_EQ(wide.textureWidth, 256u);
    EXPECT_EQ(wide.framebuffer, nullptr);
    EXPECT_NE(manager.reinterpretDummyTLUT, nullptr); // no palette hash: the placeholder is bound
    EXPECT_EQ(manager.reinterpretSetsUsed, 1u);
    const std::vector<uint32_t> reinterpreted = readColor(wide.texture.get(), 256, 64);
    // Steps of 9 check eight rows, from 0 to 63, so both the first and the last are included.
    for (uint32_t y = 0; y < 64; y += 9) {
        for (uint32_t x = 0; x < 256; ++x) {
            // Columns 4 and 5 both read source column 2.
            ASSERT_EQ(reinterpreted[y * 256 + x], copied[y * 128 + x / 2]) << x << "," << y;
        }
    }

    // With its image discarded, the copy is invalid and nothing is drawn into it.
    manager.discard({kImage});
    // The record that fb refers to is gone from here on.
    EXPECT_EQ(manager.get(kImage), nullptr);
    record([&] {
        RenderCommandList *list = worker()->commandList();
        // The copy's texture was last used as a source, so it must change to the colour-write
        // layout before it can be cleared. The red clear is a marker that a new copy would
        // overwrite.
        const RenderTextureBarrier toWrite = {copy.texture.get(), RenderTextureLayout::COLOR_WRITE};
        list->barriers(RenderBarrierStages::GRAPHICS, nullptr, 0, &toWrite, 1);
        list->setFramebuffer(copy.framebuffer.get());
        list->clearColor(0, {1.0f, 0.0f, 0.0f, 1.0f}, nullptr, 0);
        manager.performOperationList(worker(), workloadPool, capture, *library, nullptr, copyList, targets, scale, 0,
                                     0, resized);
    });
    EXPECT_TRUE(copy.invalid);
    EXPECT_EQ(readColor(copy.texture.get(), 128, 64), std::vector<uint32_t>(128 * 64, 0xFF0000FFu));
}

TEST_F(FramebufferOperations, ATileCopyGrowsItsTargetsAndRefillsThemFromTheCapture) {
    Framebuffer &fb = drawnImage();
    // Also drawn as depth last, away from the copied region.
    fb.usedAsDepth = true;
    // The colour and depth uses share one address. The copy wants colour while the latest drawing
    // is depth, so that drawing has to be brought over first.
    fb.modifiedKind = Framebuffer::ModifiedDepth;
    fb.modifiedRect = FixedRect(400, 400, 480, 480);
    // The capture is added under 4, the number also passed to performOperationList below, and
    // supplies the pixels for targets that have no contents yet.
    capture.add(4, kImage, ram.data() + kImage, fb.hashLength);
    const uint64_t id = manager.findTileCopyId(32, 16);
    const std::vector<FramebufferOperation> list = {
        manager.makeTileCopyOperation(id, TileRegion{kImage, 2, 0, 0, 0, 32, 16, 32, 0})};
    // Neither target has been set up at this point. Both must grow to the full 320 x 240 image,
    // not to the 32 x 16 region that is copied.
    record([&] {
        manager.performOperationList(worker(), workloadPool, capture, *library, nullptr, list, targets,
                                     {1.0f, 1.0f, 0.0f, 0.0f}, 4, 0, resized);
    });
    RenderTarget &target = targets.get({kImage, 320, 2, RenderTarget::UsageColor});
    RenderTarget &depth = targets.get({kImage, 320, 2, RenderTarget::UsageDepth});
    EXPECT_EQ(target.width, 320u);
    EXPECT_EQ(target.height, 240u);
    EXPECT_EQ(depth.height, 240u);
    EXPECT_EQ(resized, (std::unordered_set<RenderTarget *>{&target, &depth}));
    const TileCopy &copy = manager.tileCopies.at(id);
    EXPECT_TRUE(copy.colourTargetResized);
    EXPECT_TRUE(copy.depthTargetResized);
    EXPECT_EQ(fb.modifiedKind, Framebuffer::ModifiedNone); // the depth drawing was copied into the colour
    const std::vector<uint32_t> copied = readColor(copy.texture.get(), 32, 16);
    for (uint32_t y = 0; y < 16; ++y) {
        // At scale 1 the copy's texels and the image's pixels correspond directly; the rows differ
        // only in stride, 32 against 320.
        for (uint32_t x = 0; x < 32; ++x) {
            ASSERT_EQ(copied[y * 32 + x], rgba8Of16(get16(kImage + 2 * (y * 320 + x)))) << x << "," << y;
        }
    }
}

// ---- Through the State ----

TEST_F(FramebufferStorageTest, CPUWritesIntoADrawnImageBecomeOperationsAtTheNextList) {
    displaytest::ListFixture f;
    FramebufferManager manager;
    f.state.setFramebufferManager(&manager);
    // The State converts RDRAM itself while it processes a list, so it needs the worker and the
    // programs before the first run.
    f.state.external.worker = worker();
    f.state.external.shaderLibrary = library.get();
    f.use(FamilyF3DEX2);
    // This address belongs to the list fixture's own memory; the ram of the test class ends at
    // 0x80000.
    constexpr uint32_t kColor = 0x80000;
    // Fill the 16-bit 320 x 240 image and end the frame.
    f.run({{0xFF100000u | 319, kColor},
           {0xEF300000u, 0},
           {0xF6000000u | (319u * 4 << 12) | 239 * 4, 0},
           {0xE9000000u, 0}});
    Framebuffer *fb = manager.get(kColor);
    ASSERT_NE(fb, nullptr);
    // The rectangle's corner is given in quarter pixels, 319 * 4 and 239 * 4, and is included in
    // the fill. That makes 240 rows of 640 bytes, 153,600 in all.
    ASSERT_EQ(fb->hashLength, 320u * 240 * 2);
    // What the frame's write-back leaves: the hash of the image and its last conversion.
    const RDRAMView view = f.state.rdramView();
    // The hash and the conversion below must describe the same bytes: the hash tells that the
    // image changed, and the conversion is what the changed pixels are counted against.
    manager.hashFramebufferRAM(view);
    TexturePool pool;
    record([&] {
        PooledTexture *pooled = pool.get(worker(), 0, 320, 240, false);
        ASSERT_NE(pooled, nullptr);
        manager.pixels(*fb).uploadRAMChanges(worker(), *fb, *pooled, view, 0, 240, 0, false, *library);
    });

    // The CPU writes 10 pixels: one write-changes operation waits for the next pair.
    for (uint32_t i = 0; i < 10; ++i) f.put16(kColor + 2 * 321 * i, 0xFFFF);
    // Requests the RDRAM check; it is set again before the second run. An empty list is enough to
    // carry it out.
    f.state.checkFramebufferRAM = 1;
    f.run({});
    ASSERT_EQ(f.state.pendingOperations.size(), 1u);
    EXPECT_EQ(f.state.pendingOperations[0].type, uint32_t(FramebufferOperation::WriteChanges));
    EXPECT_EQ(f.state.pendingOperations[0].writeChanges.address, kColor);
    // The changes go into the pool of the current workload, not into the local pool that served
    // the base conversion.
    EXPECT_NE(f.workload().texturePool.find(f.state.pendingOperations[0].writeChanges.pooledTextureId), nullptr);
    EXPECT_TRUE(f.state.pendingDiscards.empty());
    // Ten pixels of 2 bytes each.
    EXPECT_EQ(fb->changedBytes, 20);

    // A quarter of the image: the framebuffer is dropped.
    for (uint32_t i = 0; i < 320 * 60; ++i) f.put16(kColor + 2 * i, 0x0F0F);
    // 320 * 60 is 19,200 pixels or 38,400 bytes, exactly a quarter of 153,600 and so just enough
    // for a discard.
    f.state.checkFramebufferRAM = 1;
    f.run({});
    EXPECT_EQ(f.state.pendingDiscards, std::vector<uint32_t>{kColor});
    EXPECT_EQ(manager.get(kColor), nullptr);
    // The operation from the first batch of writes is still waiting; the discard neither removes
    // it nor adds another.
    EXPECT_EQ(f.state.pendingOperations.size(), 1u);
    // The manager is declared after f and is therefore destroyed before it, so the State must give
    // up its pointer first.
    f.state.setFramebufferManager(nullptr);
}

}  // namespace framebuffer_storage_test
} // namespace
