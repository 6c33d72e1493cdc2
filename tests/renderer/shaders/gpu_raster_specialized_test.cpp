// Specialised raster shaders on lavapipe (validation on): the pipelines the compiler threads
// build write the pixels the ubershader writes, submissions are queued once and compiled once,
// the queue and cache clear as the application needs, and a failing or throwing build leaves
// the description on the ubershader while the thread goes on.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <algorithm>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <random>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "renderer/shaders/raster_shader_compiler.h"
#include "renderer/shaders/raster_modules.h"
#include "renderer/shaders/raster_ubershader.h"
#include "renderer/shaders/render_params.h"
#include "renderer/shaders/shader_blob.h"
#include "tests/renderer/support/raster_fixture.h"
#include "tests/renderer/support/raster_words.h"

namespace {
namespace gpu_raster_specialized_test {

using namespace Vexel;
using namespace rasterwords;
using rastertest::Color;
using rastertest::RasterFrame;
using rastertest::RasterImage;
using rastertest::RasterPrimitive;
using Clock = std::chrono::steady_clock;

// One step of an 8-bit channel, the unit of the random colours and of the allowed difference.
constexpr float Unit = 1.0f / 255.0f;
// Bounds of the waits for compiler threads (they run at idle priority on a busy machine).
constexpr auto CompileBound = std::chrono::seconds(120);

// Opens when told to; every wait is bounded.
class Gate {
public:
    // The flag changes under the lock, so a thread between its check and its wait cannot miss the
    // opening. The gate has no way to close again: builds that arrive later pass straight through.
    void open() {
        {
            std::lock_guard lock(mutex_);
            open_ = true;
        }
        condition_.notify_all();
    }
    // Called by the compiler threads: counts the arrival, then waits for the gate.
    void pass() {
        // Arrivals and the opening share one condition variable, so both sides notify everyone and
        // each waiter rechecks its own predicate. The result of the wait is ignored on purpose: if
        // a test gives up without opening the gate, the compiler thread still goes on once the
        // bound has passed.
        std::unique_lock lock(mutex_);
        ++arrivals_;
        condition_.notify_all();
        condition_.wait_for(lock, CompileBound, [this] { return open_; });
    }
    // Returns false when the bound passes first, so a test can stop with an assertion instead of
    // hanging.
    bool waitForArrivals(int count) {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, CompileBound, [&] { return arrivals_ >= count; });
    }
    int arrivals() {
        std::lock_guard lock(mutex_);
        return arrivals_;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    bool open_ = false;
    int arrivals_ = 0;
};

class RasterSpecialized : public rastertest::RasterTest {
protected:
    // The compiler is shared by the tests, so each one has to leave it empty. The order matters:
    // clearQueue returns after the running builds are done, so no thread is inside the hook when
    // it is removed and no late build can add a shader after clearCache.
    void TearDown() override {
        compiler_->clearQueue();
        compiler_->beforeBuild = nullptr;
        compiler_->clearCache();
        rastertest::RasterTest::TearDown();
    }

    // The description's compiled shader, waited for; null when none came within the bound.
    static RasterShader *waitForShader(const ShaderDescription &description) {
        // Polls, because a failed build leaves no shader and the lookup then stays null. Waiting
        // for such a description takes the whole bound, so call this only for descriptions that
        // have been submitted and are expected to compile.
        const Clock::time_point deadline = Clock::now() + CompileBound;
        while (Clock::now() < deadline) {
            if (RasterShader *shader = compiler_->getGPUShader(description)) return shader;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return nullptr;
    }
};

void setColor(float (&target)[4], const Color &color) {
    for (int k = 0; k < 4; k++) target[k] = color[k];
}

// The three words go unchanged into the draw parameters, and the description that is compiled is
// made from those same parameters, so one row drives both the ubershader and the specialised draw.
struct Case {
    const char *name;
    Cycle c0, c1;
    uint32_t omL, omH, flags;
};

// Draw calls across cycle types, blenders and their approximations, alpha compare, coverage,
// decal, texture use and shading.
std::vector<Case> namedCases() {
    const uint32_t smooth = RenderFlags::smoothShade, tex0 = RenderFlags::usesTexture0,
                   tex1 = RenderFlags::usesTexture1, rect = RenderFlags::rect | RenderFlags::noN | smooth;
    // Colour is (primitive - environment) x shade + environment and alpha is primitive x shade +
    // environment. It depends on three inputs at once, so a wrongly folded constant or a lost
    // shade shows up in the pixel.
    const Cycle primShadeEnv = {Prim, Env, Shade, Env, Prim, AlphaZero, Shade, Env};
    const Cycle texelShade = {Texel0, BZero, Shade, DZero, Texel0, AlphaZero, Shade, AlphaZero};
    const Cycle texels = {Texel0, Texel1, 13, Texel1, Texel0, Texel1, 0, Texel1};  // LOD fraction
    // Combined appears as A and C of the colour and as A and D of the alpha, so one case passes
    // through several wrap ranges of the second pass.
    const Cycle combinedWrap = {Combined, Prim, Combined, Env, Combined, Env, Prim, Combined};
    const Cycle keyed = {7, 6, 6, Shade, Shade, Prim, Env, Prim};  // noise, key centre and scale
    const Cycle converted = {Prim, 7, 15, Env, Prim, Env, Shade, Env};  // K4 and K5
    const uint32_t standard = blender(0, 0, 1, 0);  // combined x alpha + memory x (1 - alpha)
    const uint32_t cvgAlpha = 1u << 12;
    // Each row turns on a feature the specialised shader may resolve when it is built, while the
    // ubershader decides it at draw time. The rows must differ from each other in their words,
    // because the test counts one compiled shader per row.
    return {
        {"one cycle, no blending", primShadeEnv, primShadeEnv, 0, 0, smooth},
        {"flat shade", ShadeOnly, ShadeOnly, 0, 0, 0},
        {"standard blender", primShadeEnv, primShadeEnv, ForceBlend | standard, 0, smooth},
        {"custom blender: fog x shade alpha + blend colour", primShadeEnv, primShadeEnv, ForceBlend | blender(3, 2, 2, 0),
         0, 0},
        {"memory kept without force blend", ShadeOnly, ShadeOnly, blender(1, 0, 0, 0), 0, smooth},
        {"alpha compare with the blend colour", primShadeEnv, primShadeEnv, 1, 0, smooth},
        {"dithered alpha compare", primShadeEnv, primShadeEnv, 3 | standard | ForceBlend, 0, smooth},
        {"coverage clamp x alpha", primShadeEnv, primShadeEnv, (0u << 8) | cvgAlpha, 0, smooth},
        {"coverage wrap", primShadeEnv, primShadeEnv, (1u << 8) | cvgAlpha, 0, smooth},
        {"coverage zap", ShadeOnly, ShadeOnly, 2u << 8, 0, smooth},
        {"coverage save", ShadeOnly, ShadeOnly, 3u << 8, 0, smooth},
        {"decal", ShadeOnly, ShadeOnly, ZCompare | Decal, 0, smooth},
        {"primitive depth", ShadeOnly, ShadeOnly, ZCompare | ZUpdate | ZSourcePrim, 0, smooth},
        {"culled", ShadeOnly, ShadeOnly, 0, 0, smooth | RenderFlags::culling},
        {"texel 0 x shade", texelShade, texelShade, ZCompare | ZUpdate, 0, smooth | tex0},
        {"two texels by LOD fraction", texels, texels, 0, TwoCycles | (1u << 16) | (1u << 17), smooth | tex0 | tex1},
        {"two cycles, combined wraps", primShadeEnv, combinedWrap, 0, TwoCycles, smooth},
        {"two cycles, noise and key", keyed, converted, 0, TwoCycles, 0},
        {"two cycles: fog blend, then standard", primShadeEnv, primShadeEnv,
         ForceBlend | blender(3, 0, 0, 0, 0, 0, 1, 0), TwoCycles, smooth},
        {"two cycles, memory in cycle 1 without force blend", primShadeEnv, primShadeEnv, blender(0, 0, 0, 0, 1, 0, 0, 0),
         TwoCycles, smooth},
        {"blender approximation 1", primShadeEnv, primShadeEnv, ForceBlend | blender(0, 0, 1, 0, 0, 0, 1, 0), TwoCycles,
         smooth | (1u << RenderFlags::blenderApproximationShift)},
        {"blender approximation 2", primShadeEnv, primShadeEnv, ForceBlend | blender(2, 1, 1, 0, 0, 2, 1, 0), TwoCycles,
         smooth | (2u << RenderFlags::blenderApproximationShift)},
        {"copy with alpha compare", texelShade, texelShade, 1, CopyMode, rect | tex0},
        {"fill", primShadeEnv, primShadeEnv, ForceBlend | standard, FillMode, rect},
    };
}

// The named cases and seeded ones: random combiner and blender words, cycle types, coverage and
// alpha compare (not decal).
std::vector<Case> allCases() {
    std::vector<Case> cases = namedCases();
    std::mt19937 rng(77);
    auto bits = [&](uint32_t count) { return uint32_t(rng()) & ((1u << count) - 1); };
    auto cycle = [&] {
        return Cycle{uint32_t(rng() % 9), uint32_t(rng() % 9), uint32_t(rng() % 17), uint32_t(rng() % 8),
                     bits(3),            bits(3),            bits(3),             bits(3)};
    };
    for (int i = 0; i < 24; ++i) {
        // Weights by repetition: two in six are one-cycle, three are two-cycle and one is copy.
        const uint32_t types[] = {0, 0, 1, 1, 1, 2};
        const uint32_t alphaCompare = rng() % 4 == 0 ? 1 + 2 * bits(1) : 0;
        // Bits 10 and 11, the depth mode, stay 0, which is what keeps decal out. The other fields
        // are the blender inputs, force blend, coverage times alpha, the coverage destination and
        // alpha compare.
        const uint32_t omL = (bits(16) << 16) | (bits(1) << 14) | (bits(1) << 12) | (bits(2) << 8) | alphaCompare;
        const uint32_t approximation = rng() % 6 == 0 ? 1 + bits(1) : 0;
        const uint32_t flags = (bits(1) ? RenderFlags::smoothShade : 0) | (bits(1) ? RenderFlags::usesTexture0 : 0) |
                               (approximation << RenderFlags::blenderApproximationShift);
        cases.push_back({"seeded", cycle(), cycle(), omL, types[rng() % 6] << 20, flags});
    }
    return cases;
}

TEST_F(RasterSpecialized, SpecializedPipelinesWriteTheUbershadersPixels) {
    constexpr uint32_t Columns = 8, Cell = 4;
    const std::vector<Case> cases = allCases();
    // Rounds up to whole rows: the 24 named and 24 seeded cases give (48 + 7) / 8 = 6, and one
    // more case would start a seventh row.
    const uint32_t rows = uint32_t(cases.size() + Columns - 1) / Columns;
    std::mt19937 rng(5);
    auto unit = [&] { return float(rng() % 256) * Unit; };
    auto colour = [&] { return Color{unit(), unit(), unit(), unit()}; };
    std::vector<RasterPrimitive> primitives;
    for (uint32_t i = 0; i < cases.size(); ++i) {
        const Case &c = cases[i];
        RasterPrimitive primitive;
        setCombiner(primitive.params, c.c0, c.c1);
        primitive.params.omL = c.omL;
        primitive.params.omH = c.omH;
        primitive.params.flags = c.flags;
        RDPParams &q = primitive.rdp;
        setColor(q.primColor, colour());
        setColor(q.envColor, colour());
        setColor(q.fogColor, colour());
        // The alpha of 0.5 is the threshold for the rows that compare with the blend colour, so
        // varied combiner alphas can fall on either side of it.
        setColor(q.blendColor, {0, 0, 0, 0.5f});
        q.primLOD[0] = unit();
        q.primLOD[1] = unit();
        // Differs from the 0.5 of both the vertices and the fill, so the depth left in the cell
        // shows which source was used.
        q.primDepth[0] = 0.25f;
        for (int k = 0; k < 3; k++) q.keyCenter[k] = unit(), q.keyScale[k] = unit();
        q.convertK[4] = int32_t(rng() % 384) - 128;
        q.convertK[5] = int32_t(rng() % 384) - 128;
        const float x0 = float((i % Columns) * Cell), y0 = float((i / Columns) * Cell);
        // Vertex colours differ, so smooth and flat shading differ; depth 0.5 matches the fill.
        primitive.vertices = rastertest::pixelRectangle(x0, y0, x0 + 3, y0 + 3, 0.5f, colour());
        // Replaces the single colour given to the helper with a random one per vertex.
        for (size_t v = 0; v < primitive.vertices.size(); ++v) {
            for (int k = 0; k < 4; k++) primitive.vertices[v].color[k] = unit();
        }
        // Rectangles are given in clip space, so their vertices are built anew with the frame
        // size. This drops the colours set above, and a rectangle has one colour throughout.
        if ((c.flags & RenderFlags::rect) != 0) {
            primitive.vertices = rastertest::clipRectangle(x0, y0, x0 + 3, y0 + 3, 0.5f, colour(), Columns * Cell,
                                                           rows * Cell);
        }
        primitive.fill = RasterPrimitive::Fill{
            {int32_t(x0), int32_t(y0), int32_t(x0) + int32_t(Cell), int32_t(y0) + int32_t(Cell)}, colour(), 0.5f};
        // Every fifth case is drawn with a highlight. It is not part of the parameters the
        // description is made from, so the compiled shader has to apply it at draw time.
        if (i % 5 == 0) primitive.highlightColor = 0x20406080u;
        primitives.push_back(primitive);
        // Submitted while the primitives are still being built, so the compiler threads work in
        // parallel with the ubershader draw below.
        compiler_->submit(ShaderDescription(primitive.params));
    }
    RasterFrame frame;
    frame.width = Columns * Cell;
    frame.height = rows * Cell;
    frame.frameParams = {3, 0, 1.0f};
    // Must come before the loop that sets the pipelines: a primitive without one is drawn by the
    // ubershader, and this image is the reference.
    const RasterImage ubershader = harness().draw(frame, primitives);
    for (size_t i = 0; i < primitives.size(); ++i) {
        RasterShader *shader = waitForShader(ShaderDescription(primitives[i].params));
        ASSERT_NE(shader, nullptr) << cases[i].name << " " << i;
        ASSERT_NE(shader->pipeline, nullptr);
        // A borrowed pointer: the shader in the compiler's cache owns the pipeline, so the cache
        // must not be cleared before the second draw is finished.
        primitives[i].pipeline = shader->pipeline.get();
    }
    // Holds only while the descriptions all differ. A duplicate would be compiled once and make
    // the count fall short.
    EXPECT_EQ(compiler_->specializedShaderCount(), uint32_t(cases.size()));
    const RasterImage specialized = harness().draw(frame, primitives);
    uint32_t drawn = 0;
    for (uint32_t i = 0; i < cases.size(); ++i) {
        const uint32_t x0 = (i % Columns) * Cell, y0 = (i / Columns) * Cell;
        for (uint32_t y = y0; y < y0 + Cell; ++y) {
            for (uint32_t x = x0; x < x0 + Cell; ++x) {
                const Color &a = ubershader.pixel(x, y), &b = specialized.pixel(x, y);
                for (int k = 0; k < 4; k++) {
                    // One step of rounding difference is allowed; the extra hundredth absorbs the
                    // float error of the subtraction. Depth, below, has to match exactly.
                    EXPECT_NEAR(b[k], a[k], Unit * 1.01f)
                        << cases[i].name << " (case " << i << ") at " << x << ", " << y << ", channel " << k;
                }
                EXPECT_EQ(specialized.depthAt(x, y), ubershader.depthAt(x, y)) << cases[i].name << " at " << x << ", " << y;
                drawn += a != primitives[i].fill->memory;
            }
        }
    }
    // Guards against two images that agree because neither shows a draw. A cell has 3 x 3 covered
    // pixels, and the average has to exceed four changed ones: more than 192 over 48 cases.
    EXPECT_GT(drawn, cases.size() * 4);  // most cases change their cell
}

TEST_F(RasterSpecialized, SubmissionsQueueOnceAndCompileOnce) {
    Gate gate;
    std::mutex mutex;
    std::map<uint64_t, int> builds;
    // Runs on the compiler threads, so the map is locked. The lock is released before the gate: a
    // thread waiting there with it held would keep the second one from arriving.
    compiler_->beforeBuild = [&](const ShaderDescription &description) {
        {
            std::lock_guard lock(mutex);
            ++builds[description.hash()];
        }
        gate.pass();
    };
    ShaderDescription a, b, c;
    setCombiner(a, ShadeOnly, ShadeOnly);
    a.flags = RenderFlags::smoothShade;
    // The three descriptions share a combiner; b differs from a in omL and c in its flags, which
    // is enough to give each its own hash.
    b = a;
    b.omL = ZCompare | ZUpdate;
    c = a;
    c.flags = 0;
    compiler_->submit(a);
    compiler_->submit(a);
    compiler_->submit(b);
    compiler_->submit(c);
    // Both threads hold a build at the gate; the third description waits in the queue.
    ASSERT_TRUE(gate.waitForArrivals(2));
    // Four submissions, but three requests: two were taken by the threads and one waits. A second
    // request for a would make this 2.
    EXPECT_EQ(compiler_->queuedCount(), 1u);
    // A description whose build is under way still looks up as null, so its draws stay on the
    // ubershader.
    EXPECT_EQ(compiler_->getGPUShader(a), nullptr);

    // clearQueue drops the waiting request at once but returns only when both builds are done.
    std::future<void> cleared = std::async(std::launch::async, [] { compiler_->clearQueue(); });
    const Clock::time_point start = Clock::now();
    while (compiler_->queuedCount() != 0 && Clock::now() - start < CompileBound) std::this_thread::yield();
    EXPECT_EQ(compiler_->queuedCount(), 0u);
    // The queue is already empty, so the call can only be waiting for the two builds held at the
    // gate.
    EXPECT_EQ(cleared.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
    gate.open();
    ASSERT_EQ(cleared.wait_for(CompileBound), std::future_status::ready);
    // The two taken first are compiled, once each; the dropped one never is.
    EXPECT_EQ(compiler_->specializedShaderCount(), 2u);
    EXPECT_EQ(gate.arrivals(), 2);
    {
        std::lock_guard lock(mutex);
        // Comparing the whole map also proves that c has no entry: its request was dropped before
        // a thread took it.
        EXPECT_EQ(builds, (std::map<uint64_t, int>{{a.hash(), 1}, {b.hash(), 1}}));
    }
    RasterShader *shader = compiler_->getGPUShader(a);
    ASSERT_NE(shader, nullptr);
    EXPECT_NE(compiler_->getGPUShader(b), nullptr);
    EXPECT_EQ(compiler_->getGPUShader(c), nullptr);
    // A repeated lookup returns the same object, so a caller sees one shader per description while
    // the cache stands.
    EXPECT_EQ(compiler_->getGPUShader(a), shader);
    EXPECT_EQ(shader->description.hash(), a.hash());

    // Submitted hashes stay until the cache is cleared, compiled or not.
    for (const ShaderDescription *d : {&a, &b, &c}) compiler_->submit(*d);
    // Even c, which was dropped before it was built, is remembered as submitted and is not queued
    // again.
    EXPECT_EQ(compiler_->queuedCount(), 0u);
    compiler_->clearCache();
    EXPECT_EQ(compiler_->specializedShaderCount(), 0u);
    EXPECT_EQ(compiler_->getGPUShader(a), nullptr);
    // With the cache cleared c counts as new. The gate is still open, so this build goes straight
    // through.
    compiler_->submit(c);
    RasterShader *again = waitForShader(c);
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(compiler_->getGPUShader(c), again);
    std::lock_guard lock(mutex);
    // Exactly one build in the whole test: the first submission was dropped, the second was
    // ignored and the third was compiled.
    EXPECT_EQ(builds[c.hash()], 1);
}

TEST_F(RasterSpecialized, AFailedBuildLeavesTheDescriptionOnTheUbershader) {
    // The flat pixel module replaced, for this test, by one whose SpecId 4 cannot be patched.
    struct Replaced {
        std::vector<uint32_t> words;
        // The usual module is put back in a destructor, so it returns even when an assertion
        // leaves the test early; the compiler is shared with the other tests. Members are
        // destroyed after this body, so the replacement words are still alive while the usual ones
        // are parsed.
        ~Replaced() {
            const ShaderBlob &blob = shaders::RasterFlatPS;
            EXPECT_TRUE(compiler_->specializers[RasterPixelFlatSlot].parse(
                reinterpret_cast<const uint32_t *>(blob.spirv), blob.spirvSize));
        }
    } replaced;
    std::ifstream file(std::string(VELK_SPIRV_TEST_MODULES) + "/unpatchable.spv", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    // SPIR-V is a stream of 32-bit words. The bytes are copied into a word vector, which gives
    // them the alignment the parser's pointer type needs.
    replaced.words.resize(bytes.size() / 4);
    std::memcpy(replaced.words.data(), bytes.data(), replaced.words.size() * 4);
    ASSERT_TRUE(compiler_->specializers[RasterPixelFlatSlot].parse(replaced.words.data(), replaced.words.size() * 4));

    ShaderDescription flat, throwing, prefixed, good;
    // Its flags stay 0, so it is the one description without smooth shading and the one that uses
    // the replaced flat module. The other three set smoothShade and are not affected by it.
    setCombiner(flat, ShadeOnly, ShadeOnly);
    throwing = flat;
    throwing.flags = RenderFlags::smoothShade;
    prefixed = throwing;
    prefixed.omL = ZCompare;
    good = throwing;
    good.omL = ZUpdate;
    compiler_->beforeBuild = [&](const ShaderDescription &description) {
        // One message comes without the compiler's prefix and one already has it. The report must
        // add it to the first and not repeat it in the second.
        if (description.hash() == throwing.hash()) throw std::runtime_error("the build went wrong");
        if (description.hash() == prefixed.hash()) throw std::runtime_error("Shader compilation error: line 1: oops");
    };
    // The good description goes in last, behind three that fail. If a failure ended its thread,
    // the two threads would be gone before reaching it and the wait below would return null.
    for (const ShaderDescription *d : {&flat, &throwing, &prefixed, &good}) compiler_->submit(*d);
    ASSERT_NE(waitForShader(good), nullptr);
    // The good shader may be ready while another thread is still in a failing build. This waits
    // for that build, so the lookups and the reported lines below are final.
    compiler_->clearQueue();
    EXPECT_EQ(compiler_->getGPUShader(flat), nullptr);
    EXPECT_EQ(compiler_->getGPUShader(throwing), nullptr);
    EXPECT_EQ(compiler_->getGPUShader(prefixed), nullptr);
    EXPECT_EQ(compiler_->specializedShaderCount(), 1u);
    // Still submitted: their draws stay on the ubershader until the cache is cleared.
    compiler_->submit(flat);
    compiler_->submit(throwing);
    EXPECT_EQ(compiler_->queuedCount(), 0u);
    std::vector<std::string> reported = lines_.take();
    lines_.install();
    // Two threads report in no fixed order, so the lines are sorted before the comparison; the
    // expected list is in sorted order as well.
    std::sort(reported.begin(), reported.end());
    EXPECT_EQ(reported, (std::vector<std::string>{"Optimization error. Can't patch opCode 43.",
                                                   "Shader compilation error: line 1: oops",
                                                   "Shader compilation error: the build went wrong"}));
}

}  // namespace gpu_raster_specialized_test
}  // namespace
