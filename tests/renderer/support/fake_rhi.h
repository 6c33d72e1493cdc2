#pragma once
// A recording fake of the render hardware interface for tests without a GPU. Buffers and textures
// live in host memory; command lists record their calls; executing lists snapshots them into a
// submission, carries out their buffer and texture copies at once (a copy that would read or write
// outside its buffer or the texture's mip is skipped and logged), and completes the fence and
// semaphores; waiting for a fence returns at once (after a hook the test may set). Every device,
// queue and object of one test shares one Recorder, which any thread may use.
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "renderer/rhi/render_interface.h"

namespace fakerhi {

using namespace Vexel;

const char* typeName(RenderCommandListType type);  // "DIRECT", "COMPUTE", "COPY"

// One recorded call of a command list.
struct Command {
  enum class Kind {
    Barriers,
    Dispatch,
    SetPipeline,
    SetComputePipelineLayout,
    SetComputePushConstants,
    SetComputeDescriptorSet,
    CopyTextureRegion,
    CopyBufferRegion,
    Other,  // `name` says which
  };
  Kind kind = Kind::Other;
  std::string name;
  RenderBarrierStages stages = RenderBarrierStages::NONE;
  std::vector<RenderTextureBarrier> textureBarriers;
  std::vector<RenderBufferBarrier> bufferBarriers;
  uint32_t groups[3] = {};
  const void* object = nullptr;  // the pipeline, layout or descriptor set
  uint32_t index = 0;            // the push-constant range or the set index
  std::vector<uint8_t> data;     // push constants: the whole range of the bound compute layout
  RenderTextureCopyLocation destination;
  RenderTextureCopyLocation source;
  uint64_t size = 0;  // copyBufferRegion
};

class FakeCommandList;
class FakeQueue;

struct Submission {
  const FakeQueue* queue = nullptr;
  RenderCommandListType type = RenderCommandListType::DIRECT;
  std::vector<const RenderCommandList*> lists;
  std::vector<std::vector<Command>> commands;  // per list, as recorded since its begin
  std::vector<RenderCommandSemaphore*> waits;
  std::vector<RenderCommandSemaphore*> signals;
  RenderCommandFence* fence = nullptr;
};

class Recorder {
 public:
  // Lines of what happened, in order: "create queue COPY", "create list COPY", "create fence",
  // "create semaphore", "create pool", "begin COPY", "end COPY", "execute COPY", "wait",
  // "release fence", "release list COPY", "release queue COPY".
  std::vector<std::string> events() const;
  std::vector<Submission> submissions() const;
  // Called on the waiting thread each time a fence is waited for, before the wait returns.
  void setWaitHook(std::function<void()> hook);
  // Whether the object still exists.
  bool alive(const void* object) const;
  size_t aliveCount() const;  // textures and buffers

  void log(std::string event);
  void submit(Submission submission);
  void born(const void* object);
  void died(const void* object);
  void waited();

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> events_;
  std::vector<Submission> submissions_;
  std::function<void()> waitHook_;
  std::set<const void*> alive_;
};

class FakeBuffer : public RenderBuffer {
 public:
  FakeBuffer(Recorder& recorder, const RenderBufferDesc& desc);
  ~FakeBuffer() override;
  void* map(uint32_t, const RenderRange*) override { return bytes.data(); }
  void unmap(uint32_t, const RenderRange*) override {}
  std::unique_ptr<RenderBufferFormattedView> createBufferFormattedView(RenderFormat format) override;
  void setName(const std::string& text) override { name = text; }
  bool isValid() const override { return true; }

  RenderBufferDesc desc;
  std::string name;
  std::vector<uint8_t> bytes;
  const RenderPool* pool = nullptr;  // the pool it was made in

 private:
  Recorder& recorder_;
};

class FakeTexture : public RenderTexture {
 public:
  FakeTexture(Recorder& recorder, const RenderTextureDesc& desc);
  ~FakeTexture() override;
  std::unique_ptr<RenderTextureView> createTextureView(const RenderTextureViewDesc& desc) override;
  void setName(const std::string& text) override { name = text; }
  bool isValid() const override { return true; }

  // The texels of one mip (of every layer or slice), or null past the last mip.
  std::vector<uint8_t>* level(uint32_t mip);
  // Whether copies have written every byte of the mip.
  bool wholeLevelWritten(uint32_t mip) const;
  // Marks bytes of the mip as written by a copy.
  void markWritten(uint32_t mip, uint64_t at, uint64_t count);

  RenderTextureDesc desc;
  std::string name;
  std::vector<uint8_t> texels;             // mip 0, rows of width texels (blocks for compressed formats)
  std::vector<std::vector<uint8_t>> mips;  // mips 1 and up, laid out alike
  std::vector<std::vector<bool>> written;  // per mip, the bytes copies have written

 private:
  Recorder& recorder_;
};

class FakeDescriptorSet : public RenderDescriptorSet {
 public:
  explicit FakeDescriptorSet(const RenderDescriptorSetDesc& desc);
  struct Binding {
    const void* object = nullptr;  // buffer, texture, sampler or acceleration structure
    RenderTextureLayout layout = RenderTextureLayout::UNKNOWN;
  };
  void setBuffer(uint32_t index, const RenderBuffer* buffer, uint64_t, const RenderBufferStructuredView*,
                 const RenderBufferFormattedView*) override {
    bindings[index] = {buffer, RenderTextureLayout::UNKNOWN};
  }
  void setTexture(uint32_t index, const RenderTexture* texture, RenderTextureLayout layout,
                  const RenderTextureView*) override {
    bindings[index] = {texture, layout};
  }
  void setSampler(uint32_t index, const RenderSampler* sampler) override {
    bindings[index] = {sampler, RenderTextureLayout::UNKNOWN};
  }
  void setAccelerationStructure(uint32_t index, const RenderAccelerationStructure* structure) override {
    bindings[index] = {structure, RenderTextureLayout::UNKNOWN};
  }
  bool isValid() const override { return true; }

  std::vector<RenderDescriptorRange> ranges;
  std::vector<Binding> bindings;  // one per descriptor of the ranges
};

class FakePipelineLayout : public RenderPipelineLayout {
 public:
  explicit FakePipelineLayout(const RenderPipelineLayoutDesc& desc);
  bool isValid() const override { return true; }
  std::vector<RenderPushConstantRange> pushConstants;
};

class FakePipeline : public RenderPipeline {
 public:
  RenderPipelineProgram getProgram(const std::string&) const override { return {}; }
  bool isValid() const override { return true; }
};

class FakeFence : public RenderCommandFence {
 public:
  explicit FakeFence(Recorder& recorder) : recorder_(recorder) {}
  ~FakeFence() override { recorder_.log("release fence"); }
  bool isValid() const override { return true; }

 private:
  Recorder& recorder_;
};

class FakeSemaphore : public RenderCommandSemaphore {
 public:
  bool isValid() const override { return true; }
};

class FakeCommandList : public RenderCommandList {
 public:
  FakeCommandList(Recorder& recorder, RenderCommandListType type) : type(type), recorder_(recorder) {}
  ~FakeCommandList() override;
  void begin() override;
  void end() override;
  void barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers, uint32_t bufferBarriersCount,
                const RenderTextureBarrier* textureBarriers, uint32_t textureBarriersCount) override;
  void dispatch(uint32_t x, uint32_t y, uint32_t z) override;
  void traceRays(uint32_t, uint32_t, uint32_t, RenderBufferReference, const RenderShaderBindingGroupsInfo&) override {
    other("traceRays");
  }
  void drawInstanced(uint32_t, uint32_t, uint32_t, uint32_t) override { other("drawInstanced"); }
  void drawIndexedInstanced(uint32_t, uint32_t, uint32_t, int32_t, uint32_t) override { other("drawIndexedInstanced"); }
  void setPipeline(const RenderPipeline* pipeline) override;
  void setComputePipelineLayout(const RenderPipelineLayout* layout) override;
  void setComputePushConstants(uint32_t rangeIndex, const void* data) override;
  void setComputeDescriptorSet(RenderDescriptorSet* set, uint32_t setIndex) override;
  void setGraphicsPipelineLayout(const RenderPipelineLayout*) override { other("setGraphicsPipelineLayout"); }
  void setGraphicsPushConstants(uint32_t, const void*) override { other("setGraphicsPushConstants"); }
  void setGraphicsDescriptorSet(RenderDescriptorSet*, uint32_t) override { other("setGraphicsDescriptorSet"); }
  void setRaytracingPipelineLayout(const RenderPipelineLayout*) override { other("setRaytracingPipelineLayout"); }
  void setRaytracingPushConstants(uint32_t, const void*) override { other("setRaytracingPushConstants"); }
  void setRaytracingDescriptorSet(RenderDescriptorSet*, uint32_t) override { other("setRaytracingDescriptorSet"); }
  void setIndexBuffer(const RenderIndexBufferView*) override { other("setIndexBuffer"); }
  void setVertexBuffers(uint32_t, const RenderVertexBufferView*, uint32_t, const RenderInputSlot*) override {
    other("setVertexBuffers");
  }
  void setViewports(const RenderViewport*, uint32_t) override { other("setViewports"); }
  void setScissors(const RenderRect*, uint32_t) override { other("setScissors"); }
  void setFramebuffer(const RenderFramebuffer*) override { other("setFramebuffer"); }
  void clearColor(uint32_t, RenderColor, const RenderRect*, uint32_t) override { other("clearColor"); }
  void clearDepth(bool, float, const RenderRect*, uint32_t) override { other("clearDepth"); }
  void copyBufferRegion(RenderBufferReference dst, RenderBufferReference src, uint64_t size) override;
  void copyTextureRegion(const RenderTextureCopyLocation& dst, const RenderTextureCopyLocation& src, uint32_t dstX,
                         uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) override;
  void copyBuffer(const RenderBuffer*, const RenderBuffer*) override { other("copyBuffer"); }
  void copyTexture(const RenderTexture*, const RenderTexture*) override { other("copyTexture"); }
  void resolveTexture(const RenderTexture*, const RenderTexture*) override { other("resolveTexture"); }
  void resolveTextureRegion(const RenderTexture*, uint32_t, uint32_t, const RenderTexture*, const RenderRect*) override {
    other("resolveTextureRegion");
  }
  void buildBottomLevelAS(const RenderAccelerationStructure*, RenderBufferReference,
                          const RenderBottomLevelASBuildInfo&) override {
    other("buildBottomLevelAS");
  }
  void buildTopLevelAS(const RenderAccelerationStructure*, RenderBufferReference, RenderBufferReference,
                       const RenderTopLevelASBuildInfo&) override {
    other("buildTopLevelAS");
  }
  bool isValid() const override { return true; }

  const RenderCommandListType type;
  std::vector<Command> commands;  // since the last begin
  bool open = false;

 private:
  void other(const char* name);
  Recorder& recorder_;
  const FakePipelineLayout* computeLayout_ = nullptr;
};

class FakeQueue : public RenderCommandQueue {
 public:
  FakeQueue(Recorder& recorder, RenderCommandListType type) : type(type), recorder_(recorder) {}
  ~FakeQueue() override;
  std::unique_ptr<RenderCommandList> createCommandList(RenderCommandListType listType) override;
  std::unique_ptr<RenderSwapChain> createSwapChain(RenderWindow, uint32_t, RenderFormat) override { return nullptr; }
  void executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                           RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount,
                           RenderCommandSemaphore** signalSemaphores, uint32_t signalSemaphoreCount,
                           RenderCommandFence* signalFence) override;
  void waitForCommandFence(RenderCommandFence* fence) override;
  bool isValid() const override { return true; }

  const RenderCommandListType type;
  FakeCommandList* createdList = nullptr;  // the last one

 private:
  Recorder& recorder_;
};

class FakeDevice : public RenderDevice {
 public:
  // Takes block-compressed textures of any size, as the Vulkan back end does.
  explicit FakeDevice(Recorder& recorder) : recorder_(recorder) { capabilities.unalignedBlockTextures = true; }
  std::unique_ptr<RenderDescriptorSet> createDescriptorSet(const RenderDescriptorSetDesc& desc) override;
  std::unique_ptr<RenderShader> createShader(const void*, uint64_t, const char*, RenderShaderFormat) override;
  std::unique_ptr<RenderSampler> createSampler(const RenderSamplerDesc&) override;
  std::unique_ptr<RenderPipeline> createComputePipeline(const RenderComputePipelineDesc&) override;
  std::unique_ptr<RenderPipeline> createGraphicsPipeline(const RenderGraphicsPipelineDesc&) override;
  std::unique_ptr<RenderPipeline> createRaytracingPipeline(const RenderRaytracingPipelineDesc&,
                                                           const RenderPipeline*) override {
    return nullptr;
  }
  std::unique_ptr<RenderCommandQueue> createCommandQueue(RenderCommandListType type) override;
  std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
  std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
  std::unique_ptr<RenderAccelerationStructure> createAccelerationStructure(
      const RenderAccelerationStructureDesc&) override {
    return nullptr;
  }
  std::unique_ptr<RenderPool> createPool(const RenderPoolDesc& desc) override;
  std::unique_ptr<RenderPipelineLayout> createPipelineLayout(const RenderPipelineLayoutDesc& desc) override;
  std::unique_ptr<RenderCommandFence> createCommandFence() override;
  std::unique_ptr<RenderCommandSemaphore> createCommandSemaphore() override;
  std::unique_ptr<RenderFramebuffer> createFramebuffer(const RenderFramebufferDesc& desc) override;
  void setBottomLevelASBuildInfo(RenderBottomLevelASBuildInfo&, const RenderBottomLevelASMesh*, uint32_t, bool,
                                 bool) override {}
  void setTopLevelASBuildInfo(RenderTopLevelASBuildInfo&, const RenderTopLevelASInstance*, uint32_t, bool,
                              bool) override {}
  void setShaderBindingTableInfo(RenderShaderBindingTableInfo&, const RenderShaderBindingGroups&, const RenderPipeline*,
                                 RenderDescriptorSet**, uint32_t) override {}
  const RenderDeviceCapabilities& getCapabilities() const override { return capabilities; }
  const RenderDeviceDescription& getDescription() const override { return description; }
  RenderSampleCounts getSampleCountsSupported(RenderFormat) const override { return RenderSampleCounts::COUNT_1; }
  bool queryReservedA() const override { return false; }
  bool queryReservedB() const override { return false; }
  bool isValid() const override { return true; }

  RenderDeviceCapabilities capabilities;
  RenderDeviceDescription description;
  // The last of each made.
  FakeQueue* createdQueue = nullptr;
  FakeFence* createdFence = nullptr;
  std::vector<RenderPoolDesc> pools;  // every pool made, in order

 private:
  Recorder& recorder_;
};

class FakePool : public RenderPool {
 public:
  FakePool(FakeDevice& device, const RenderPoolDesc& desc) : desc(desc), device_(device) {}
  std::unique_ptr<RenderBuffer> createBuffer(const RenderBufferDesc& desc) override;
  std::unique_ptr<RenderTexture> createTexture(const RenderTextureDesc& desc) override;
  bool isValid() const override { return true; }
  RenderPoolDesc desc;

 private:
  FakeDevice& device_;
};

}  // namespace fakerhi
