// The Direct3D 12 build of specialised raster shaders through a recording DXIL compiler and a
// recording fake device: what is compiled and linked, in which order, with which libraries, what
// a compile error does to the compiler thread, and that the Vulkan build does not use it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "renderer/rhi/render_report.h"
#include "renderer/shaders/raster_shader_compiler.h"
#include "renderer/shaders/raster_shader_text.h"
#include "renderer/shaders/shader_library.h"
#include "tests/renderer/support/fake_rhi.h"

namespace {
namespace raster_shader_dxil_test {

using namespace Vexel;

// Converts character by character, which is right only for ASCII. That covers the entry points,
// targets and library names compared below.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

// A DXIL compiler that notes every call, names every blob it hands out and counts the live ones.
class RecordingDxil : public DxilCompiler {
 public:
  struct Call {
    std::string what;          // "wrap", "compile", "link"
    std::string entry, target;  // compile and link
    std::string source;         // compile: the text; wrap: the wrapped bytes
    std::vector<std::string> libraries;  // link: "name=blob label"
  };

  // The label says how a blob was made and is what link() records; the bytes are what the next
  // stage receives. The constructor and destructor move the owner's count, so the compiler object
  // must outlive its blobs.
  class NamedBlob : public Blob {
   public:
    NamedBlob(RecordingDxil& owner, std::string label, std::string bytes)
        : owner(owner), label(std::move(label)), bytes(std::move(bytes)) {
      ++owner.alive;
    }
    ~NamedBlob() override { --owner.alive; }
    const void* data() const override { return bytes.data(); }
    size_t size() const override { return bytes.size(); }
    RecordingDxil& owner;
    std::string label;
    std::string bytes;
  };

  // Reports a usable compiler, so the DXIL path runs without the real one.
  bool available() const override { return true; }
  std::unique_ptr<Blob> wrap(const void* data, size_t size) override {
    // Copies the bytes, so the recorded call stays readable after the source is gone.
    std::string bytes(static_cast<const char*>(data), size);
    note({"wrap", "", "", bytes, {}});
    return std::make_unique<NamedBlob>(*this, "wrapped " + bytes, bytes);
  }
  std::unique_ptr<Blob> compile(const std::string& source, const std::wstring& entry,
                                const std::wstring& target) override {
    // Noted before the failure check, so a compile that throws still counts as a call.
    note({"compile", narrow(entry), narrow(target), source, {}});
    // Thrown on the compiler thread that asked for the compile; what that thread does with it is
    // what the compile error test looks at.
    if (failsOn && failsOn(source)) throw std::runtime_error("Shader compilation error: error X3004: undeclared");
    return std::make_unique<NamedBlob>(*this, "compiled " + narrow(entry), "dxil library " + narrow(entry));
  }
  std::unique_ptr<Blob> link(const std::wstring& entry, const std::wstring& target, const Blob* const* libraries,
                             const wchar_t* const* names, uint32_t count) override {
    Call call{"link", narrow(entry), narrow(target), "", {}};
    for (uint32_t i = 0; i < count; ++i) {
      // The cast holds because every blob this class hands out is a NamedBlob. An entry reads, for
      // example, "RasterVSEntry=compiled VSMain".
      call.libraries.push_back(narrow(names[i]) + "=" + static_cast<const NamedBlob*>(libraries[i])->label);
    }
    note(call);
    return std::make_unique<NamedBlob>(*this, "linked " + narrow(entry), "dxil shader " + narrow(entry));
  }

  // Returns a copy made under the lock, because compiler threads may still be adding calls.
  std::vector<Call> calls() {
    std::lock_guard lock(mutex);
    return calls_;
  }

  // Picks by source text which compile fails. It is read on compiler threads without a lock, so
  // set it before submitting anything.
  std::function<bool(const std::string&)> failsOn;
  // Blobs currently in existence; zero after a build means that nothing was kept or leaked.
  std::atomic<int> alive{0};

 private:
  void note(Call call) {
    std::lock_guard lock(mutex);
    calls_.push_back(std::move(call));
  }
  std::mutex mutex;
  std::vector<Call> calls_;
};

class RecordedShader : public RenderShader {
 public:
  bool isValid() const override { return true; }
};

// The fake device that also notes the shaders it creates and the shaders of every pipeline.
class ShaderDevice : public fakerhi::FakeDevice {
 public:
  struct Created {
    std::string bytes;
    std::string entry;
    RenderShaderFormat format;
    // Not owned and used only to compare identity; the shader may be gone while this record
    // remains.
    const RenderShader* shader;
  };
  ShaderDevice() : fakerhi::FakeDevice(recorder) {}
  std::unique_ptr<RenderShader> createShader(const void* data, uint64_t size, const char* entry,
                                             RenderShaderFormat format) override {
    auto shader = std::make_unique<RecordedShader>();
    std::lock_guard lock(mutex);
    // The bytes are copied because the linked blob is released once the build is done.
    shaders.push_back({std::string(static_cast<const char*>(data), size), entry, format, shader.get()});
    return shader;
  }
  std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc& desc) override {
    std::lock_guard lock(mutex);
    // Notes which vertex and pixel shader belong together, then leaves the creation to the base
    // class.
    pipelines.push_back({desc.vertexShader, desc.pixelShader});
    return fakerhi::FakeDevice::createGraphicsPipeline(desc);
  }
  // Drops what setup created, so a test counts only the objects made for its own descriptions.
  void forget() {
    std::lock_guard lock(mutex);
    shaders.clear();
    pipelines.clear();
  }

  fakerhi::Recorder recorder;
  // Public because tests hold it while they read the two lists directly.
  std::mutex mutex;
  std::vector<Created> shaders;
  std::vector<std::pair<const RenderShader*, const RenderShader*>> pipelines;
};

// The three texts differ, so a recorded wrap call shows which library was chosen.
const std::string kVertexLibrary = "raster vertex library";
const std::string kPixelLibrary = "raster pixel library";
const std::string kPixelLibraryMultisampled = "raster pixel library, multisampled";

// Returns a view, not a copy, so the string must outlive it. The constants above live for the
// whole program.
std::span<const uint8_t> bytesOf(const std::string& text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// Only ccL and flags vary; the other words are fixed, so two calls give different descriptions
// exactly when one of these two differs.
ShaderDescription description(uint32_t ccL, uint32_t flags) {
  ShaderDescription d;
  d.omL = 0x0c184240u;  // one cycle, blending the pixel with memory
  d.omH = 0x00000000u;
  d.ccL = ccL;
  d.ccH = 0xfffff3f8u;
  d.flags = flags;
  return d;
}

// Waits (boundedly) until the description has its shader.
RasterShader* waitForShader(RasterShaderCompiler& compiler, const ShaderDescription& d) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  RasterShader* shader = nullptr;
  // The shader is looked up before the clock is checked in each round, so one that appears at the
  // last moment is still found. After the deadline null is returned and the caller's assertion
  // fails instead of the test hanging.
  while ((shader = compiler.getGPUShader(d)) == nullptr && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return shader;
}

// Waits (boundedly) until every queued request was taken and no compiler thread is busy.
void waitUntilIdle(RasterShaderCompiler& compiler) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (compiler.queuedCount() > 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // An empty queue only shows that the requests were taken; a thread may still be building the
  // last one, and this call has to cover that part of the wait. After a timeout it also discards
  // whatever is left.
  compiler.clearQueue();
}

class RasterShaderDxil : public ::testing::Test {
 protected:
  void SetUp() override {
    // The sink runs on compiler and builder threads, hence the lock. The earlier sink is kept so
    // that TearDown can put it back.
    previousSink_ = setRenderMessageSink([this](const std::string& line) {
      std::lock_guard lock(messagesMutex_);
      messages_.push_back(line);
    });
  }
  void TearDown() override { setRenderMessageSink(previousSink_); }

  // A compiler set up for the format with the recording compiler (unless `realGlue`), the test
  // libraries and a pipeline layout (the ubershader makes none for DXIL).
  std::unique_ptr<RasterShaderCompiler> makeCompiler(RenderShaderFormat format, uint32_t sampleCount,
                                                     bool realGlue = false) {
    // Two compiler threads. A test that needs a fixed order of calls therefore submits one
    // description at a time.
    auto compiler = std::make_unique<RasterShaderCompiler>(2, 1);
    if (!realGlue) {
      auto recording = std::make_unique<RecordingDxil>();
      // The compiler takes ownership, so this pointer is valid only as long as the returned
      // object. With the real glue it is left unchanged, and tests must not use it then.
      dxil_ = recording.get();
      compiler->dxilCompiler = std::move(recording);
    }
    compiler->dxilLibraries = {bytesOf(kVertexLibrary), bytesOf(kPixelLibrary), bytesOf(kPixelLibraryMultisampled)};
    RenderMultisampling multisampling;
    multisampling.sampleCount = sampleCount;
    compiler->setup(&device_, format, library_, multisampling);
    // The builders must be finished before the layout is filled in and the records are dropped; a
    // late pipeline would otherwise show up in the test's own counts.
    compiler->getUbershader()->waitForPipelines();
    if (compiler->getUbershader()->pipelineLayout == nullptr) {
      compiler->getUbershader()->pipelineLayout = device_.createPipelineLayout({});
    }
    // Setup leaves traces of its own: shaders and pipelines for SPIR-V, a message for DXIL. Both
    // records are emptied so the test starts from nothing.
    device_.forget();
    clearMessages();
    return compiler;
  }
  std::vector<std::string> messages() {
    std::lock_guard lock(messagesMutex_);
    return messages_;
  }
  void clearMessages() {
    std::lock_guard lock(messagesMutex_);
    messages_.clear();
  }

  ShaderDevice device_;
  ShaderLibrary library_{false, false};
  RecordingDxil* dxil_ = nullptr;
  RenderMessageSink previousSink_;
  std::mutex messagesMutex_;
  std::vector<std::string> messages_;
};

TEST_F(RasterShaderDxil, ADescriptionIsCompiledAndLinkedWithTheRasterLibrariesIntoTwoShaders) {
  struct Case {
    uint32_t sampleCount;
    uint32_t flags;
    const std::string& pixelLibrary;
  };
  // One sample must pick the plain pixel library and four samples the multisampled one; the vertex
  // library is the same for both.
  const Case cases[] = {
      {1, RenderFlags::smoothShade, kPixelLibrary},
      {4, 0, kPixelLibraryMultisampled},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("samples " + std::to_string(c.sampleCount));
    // A new compiler for each case brings a new recorder, so the call list starts empty.
    auto compiler = makeCompiler(RenderShaderFormat::DXIL, c.sampleCount);
    const ShaderDescription d = description(0x00121824u, c.flags);
    compiler->submit(d);
    RasterShader* shader = waitForShader(*compiler, d);
    ASSERT_NE(shader, nullptr);
    ASSERT_NE(shader->pipeline, nullptr);

    // The text is generated again from the same description and must equal, character for
    // character, what reached the compiler.
    const RasterShaderText text = RasterShaderText::generate(d);
    const std::vector<RecordingDxil::Call> calls = dxil_->calls();
    // Two wraps, two compiles and two links, with the vertex stage first in each pair. Both stages
    // are compiled before either is linked.
    ASSERT_EQ(calls.size(), 6u);
    EXPECT_EQ(calls[0].what, "wrap");
    EXPECT_EQ(calls[0].source, kVertexLibrary);
    EXPECT_EQ(calls[1].what, "wrap");
    EXPECT_EQ(calls[1].source, c.pixelLibrary);
    EXPECT_EQ(calls[2].what + " " + calls[2].entry + " " + calls[2].target, "compile VSMain lib_6_3");
    EXPECT_EQ(calls[2].source, text.vertexText);
    EXPECT_EQ(calls[3].what + " " + calls[3].entry + " " + calls[3].target, "compile PSMain lib_6_3");
    EXPECT_EQ(calls[3].source, text.pixelText);
    EXPECT_EQ(calls[4].what + " " + calls[4].entry + " " + calls[4].target, "link VSMain vs_6_3");
    EXPECT_EQ(calls[4].libraries, (std::vector<std::string>{"RasterVSEntry=compiled VSMain",
                                                            "RasterVSLibrary=wrapped " + kVertexLibrary}));
    EXPECT_EQ(calls[5].what + " " + calls[5].entry + " " + calls[5].target, "link PSMain ps_6_3");
    EXPECT_EQ(calls[5].libraries, (std::vector<std::string>{"RasterPSEntry=compiled PSMain",
                                                            "RasterPSLibrary=wrapped " + c.pixelLibrary}));
    // All six blobs must already be released by the time the finished shader can be looked up.
    EXPECT_EQ(dxil_->alive.load(), 0);

    // The two shaders are made from the linked blobs and become the pipeline's.
    std::lock_guard lock(device_.mutex);
    ASSERT_EQ(device_.shaders.size(), 2u);
    EXPECT_EQ(device_.shaders[0].bytes, "dxil shader VSMain");
    EXPECT_EQ(device_.shaders[0].entry, "VSMain");
    EXPECT_EQ(device_.shaders[0].format, RenderShaderFormat::DXIL);
    EXPECT_EQ(device_.shaders[1].bytes, "dxil shader PSMain");
    EXPECT_EQ(device_.shaders[1].entry, "PSMain");
    EXPECT_EQ(device_.shaders[1].format, RenderShaderFormat::DXIL);
    // One description makes one pipeline, and comparing addresses shows that it uses the two
    // shaders recorded above in the right roles.
    ASSERT_EQ(device_.pipelines.size(), 1u);
    EXPECT_EQ(device_.pipelines[0].first, device_.shaders[0].shader);
    EXPECT_EQ(device_.pipelines[0].second, device_.shaders[1].shader);
    EXPECT_TRUE(messages().empty());
  }
}

TEST_F(RasterShaderDxil, ACompileErrorLeavesItsDescriptionOnTheUbershaderAndTheThreadsRunning) {
  auto compiler = makeCompiler(RenderShaderFormat::DXIL, 1);
  const ShaderDescription bad = description(0x00ff0000u, RenderFlags::smoothShade);
  const ShaderDescription good = description(0x00121824u, RenderFlags::smoothShade);
  // Only the pixel text matches, so the vertex stage compiles first and its blobs exist when the
  // error is thrown. That makes the check for released blobs below meaningful.
  const std::string badPixelText = RasterShaderText::generate(bad).pixelText;
  dxil_->failsOn = [badPixelText](const std::string& source) { return source == badPixelText; };
  compiler->submit(bad);
  // Lets the failure run its course before the next request, so the good description shows that
  // compiling still works after an error.
  waitUntilIdle(*compiler);
  compiler->submit(good);
  EXPECT_NE(waitForShader(*compiler, good), nullptr);
  EXPECT_EQ(compiler->getGPUShader(bad), nullptr);
  EXPECT_EQ(compiler->specializedShaderCount(), 1u);
  EXPECT_EQ(dxil_->alive.load(), 0);  // the blobs made before the error are released too
  // The text of the exception is passed on unchanged, as a single line.
  EXPECT_EQ(messages(), (std::vector<std::string>{"Shader compilation error: error X3004: undeclared"}));

  // Submitted once, it is not tried again until the cache is cleared.
  const size_t callCount = dxil_->calls().size();
  compiler->submit(bad);
  waitUntilIdle(*compiler);
  // An unchanged count shows that the second submission did not reach the compiler at all.
  EXPECT_EQ(dxil_->calls().size(), callCount);
  EXPECT_EQ(messages().size(), 1u);
}

TEST_F(RasterShaderDxil, WithoutACompilerEveryDescriptionStaysOnTheUbershaderWithOneLine) {
  // The program's own glue, which has no compiler here; and a recording compiler without the
  // raster libraries.
  for (bool realGlue : {true, false}) {
    SCOPED_TRACE(realGlue ? "the DXC glue" : "no raster libraries");
    auto compiler = makeCompiler(RenderShaderFormat::DXIL, 1, realGlue);
    // The libraries are removed after setup and the test still expects them to be missed, so they
    // are looked at when a description is built, not during setup.
    if (!realGlue) compiler->dxilLibraries = {};
    for (uint32_t cc : {1u, 2u, 3u}) compiler->submit(description(cc, 0));
    waitUntilIdle(*compiler);
    EXPECT_EQ(compiler->specializedShaderCount(), 0u);
    const std::vector<std::string> lines = messages();
    // Three descriptions give one line: the reason is reported once, not for each description.
    ASSERT_EQ(lines.size(), 1u);
    // Only the common part of the message is compared, so both causes can share this check.
    EXPECT_NE(lines[0].find("stay on the ubershader"), std::string::npos) << lines[0];
    // Without libraries the compiler must not be called at all, not even to wrap or compile.
    if (!realGlue) EXPECT_TRUE(dxil_->calls().empty());
    std::lock_guard lock(device_.mutex);
    EXPECT_TRUE(device_.shaders.empty());
  }
}

TEST_F(RasterShaderDxil, TheVulkanBuildSpecialisesSpirvWithoutTheDxilCompiler) {
  // The recording DXIL compiler is installed here too, so any use of it in the SPIR-V build would
  // show up as a call.
  auto compiler = makeCompiler(RenderShaderFormat::SPIRV, 1);
  const ShaderDescription d = description(0x00121824u, RenderFlags::smoothShade);
  compiler->submit(d);
  ASSERT_NE(waitForShader(*compiler, d), nullptr);
  EXPECT_TRUE(dxil_->calls().empty());
  std::lock_guard lock(device_.mutex);
  // The two shaders must come from the specialised description alone, since those of the
  // ubershader were dropped after setup.
  ASSERT_EQ(device_.shaders.size(), 2u);
  EXPECT_EQ(device_.shaders[0].entry, "VSMain");
  EXPECT_EQ(device_.shaders[0].format, RenderShaderFormat::SPIRV);
  EXPECT_EQ(device_.shaders[1].entry, "PSMain");
  EXPECT_EQ(device_.shaders[1].format, RenderShaderFormat::SPIRV);
  // SPIR-V words with the magic number first.
  ASSERT_GE(device_.shaders[0].bytes.size(), 4u);
  EXPECT_EQ(*reinterpret_cast<const uint32_t*>(device_.shaders[0].bytes.data()), 0x07230203u);
}

}  // namespace raster_shader_dxil_test
}  // namespace
