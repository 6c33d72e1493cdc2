#include "tests/renderer/support/fake_rhi.h"

#include <algorithm>
#include <cstring>

#include "renderer/rhi/render_format.h"

namespace fakerhi {

namespace {

// Decides by numeric value, both ends included, so the order of the RenderFormat enumerators
// matters: renumbering them would change the size of every row and level computed below.
bool blockCompressed(RenderFormat format) { return uint32_t(format) >= 53 && uint32_t(format) <= 73; }

// Bytes of one row of texels (of blocks for compressed formats) and the number of rows.
uint64_t rowBytes(RenderFormat format, uint32_t width) {
  // Rounds up to whole 4-texel blocks: a width of 5 gives (5 + 3) / 4 = 2 blocks, and a 1-texel
  // mip still takes one. RenderFormatSize must therefore give bytes per block for these formats.
  const uint32_t units = blockCompressed(format) ? (width + 3) / 4 : width;
  return uint64_t(units) * RenderFormatSize(format);
}
// Block rows round up the same way, so a compressed height of 6 gives 9 / 4 = 2 rows.
uint32_t rowCount(RenderFormat format, uint32_t height) { return blockCompressed(format) ? (height + 3) / 4 : height; }

class FakeBufferView : public RenderBufferFormattedView {
 public:
  bool isValid() const override { return true; }
};
class FakeTextureView : public RenderTextureView {
 public:
  bool isValid() const override { return true; }
};
class FakeShader : public RenderShader {
 public:
  bool isValid() const override { return true; }
};
class FakeSampler : public RenderSampler {
 public:
  bool isValid() const override { return true; }
};
class FakeFramebuffer : public RenderFramebuffer {
 public:
  FakeFramebuffer(uint32_t width, uint32_t height) : width_(width), height_(height) {}
  uint32_t getWidth() const override { return width_; }
  uint32_t getHeight() const override { return height_; }
  bool isValid() const override { return true; }

 private:
  uint32_t width_, height_;
};

// Carries out one recorded copy in host memory; false when it leaves either object.
bool performCopy(const Command& command) {
  // Buffer copies have no footprint of their own; copyBufferRegion stores their two offsets in the
  // placedFootprint.offset fields read here.
  if (command.kind == Command::Kind::CopyBufferRegion) {
    // The casts are unchecked: each buffer has to be a FakeBuffer. Constness is dropped because
    // the copy writes into the destination's bytes.
    auto* dst = const_cast<FakeBuffer*>(static_cast<const FakeBuffer*>(command.destination.buffer));
    auto* src = static_cast<const FakeBuffer*>(command.source.buffer);
    const uint64_t dstOffset = command.destination.placedFootprint.offset;
    const uint64_t srcOffset = command.source.placedFootprint.offset;
    // The null tests come first so that bytes is not reached through a null pointer. A range
    // ending exactly at the end of a buffer passes.
    if (dst == nullptr || src == nullptr || dstOffset + command.size > dst->bytes.size() ||
        srcOffset + command.size > src->bytes.size()) {
      return false;
    }
    std::memcpy(dst->bytes.data() + dstOffset, src->bytes.data() + srcOffset, command.size);
    return true;
  }
  // A placed footprint as the source means buffer to texture; anything else is tried as texture to
  // buffer. The type test below then refuses pairs that are not one footprint and one subresource,
  // such as texture to texture.
  const bool upload = command.source.type == RenderTextureCopyType::PLACED_FOOTPRINT;
  const RenderTextureCopyLocation& footprint = upload ? command.source : command.destination;
  const RenderTextureCopyLocation& subresource = upload ? command.destination : command.source;
  auto* buffer = const_cast<FakeBuffer*>(static_cast<const FakeBuffer*>(footprint.buffer));
  auto* texture = const_cast<FakeTexture*>(static_cast<const FakeTexture*>(subresource.texture));
  if (buffer == nullptr || texture == nullptr || footprint.type != RenderTextureCopyType::PLACED_FOOTPRINT ||
      subresource.type != RenderTextureCopyType::SUBRESOURCE) {
    return false;
  }
  const auto& f = footprint.placedFootprint;
  // The subresource index is used directly as the mip number, so a copy starts at the first layer
  // or slice and reaches later ones only through the footprint's depth. An index past the last mip
  // makes level() return null and the copy fail.
  const uint32_t mip = subresource.subresource.index;
  std::vector<uint8_t>* texels = texture->level(mip);
  if (texels == nullptr) return false;
  const RenderTextureDesc& desc = texture->desc;
  // Each mip halves the size but never drops below 1: a width of 10 is 2 at mip 2, and at mip 4
  // the shift gives 0, raised to 1.
  const uint32_t mipWidth = std::max<uint32_t>(desc.width >> mip, 1);
  const uint32_t mipHeight = std::max<uint32_t>(desc.height >> mip, 1);
  // Three different widths: the bytes moved per row, the distance between rows in the buffer, and
  // the distance between rows in the tightly packed mip. With 4-byte texels, a footprint 3 wide
  // and a rowWidth of 64, 12 bytes move per row while the buffer advances 256.
  const uint64_t copyRow = rowBytes(f.format, f.width);
  const uint64_t bufferRow = rowBytes(f.format, f.rowWidth);
  const uint64_t textureRow = rowBytes(desc.format, mipWidth);
  const uint32_t rows = rowCount(f.format, f.height);
  const uint32_t textureRows = rowCount(desc.format, mipHeight);
  // The destination offset, kept in groups by copyTextureRegion, applies to uploads only; a
  // readback starts at the mip's origin. Offsets turn into blocks by the same rounding up, so x =
  // 8 in a compressed format is 11 / 4 = 2 blocks.
  const uint64_t dstX = rowBytes(f.format, upload ? command.groups[0] : 0);
  const uint32_t dstY = upload ? rowCount(f.format, command.groups[1]) : 0;
  // Rows of the footprint may not overlap, nor leave the mip's rows.
  if (copyRow > bufferRow || dstX + copyRow > textureRow || uint64_t(dstY) + rows > textureRows) return false;
  // A depth of 0 counts as one slice. Slices follow each other without a gap, rows apart in the
  // buffer and textureRows apart in the texture.
  for (uint32_t z = 0; z < std::max<uint32_t>(f.depth, 1); z++) {
    for (uint32_t y = 0; y < rows; y++) {
      const uint64_t bufferAt = f.offset + (uint64_t(z) * rows + y) * bufferRow;
      const uint64_t textureAt = ((uint64_t(z) * textureRows) + dstY + y) * textureRow + dstX;
      // The test uses copyRow, not bufferRow, so the last row needs no padding after it: two
      // 12-byte rows spaced 256 apart need 268 bytes of buffer, not 512.
      if (bufferAt + copyRow > buffer->bytes.size() || textureAt + copyRow > texels->size()) {
        return false;
      }
      if (upload) {
        std::memcpy(texels->data() + textureAt, buffer->bytes.data() + bufferAt, copyRow);
        // Feeds wholeLevelWritten(). It must follow the bounds check, because markWritten() does
        // not check its range.
        texture->markWritten(mip, textureAt, copyRow);
      } else {
        std::memcpy(buffer->bytes.data() + bufferAt, texels->data() + textureAt, copyRow);
      }
    }
  }
  return true;
}

}  // namespace

const char* typeName(RenderCommandListType type) {
  switch (type) {
    case RenderCommandListType::DIRECT:
      return "DIRECT";
    case RenderCommandListType::COMPUTE:
      return "COMPUTE";
    case RenderCommandListType::COPY:
      return "COPY";
  }
  // Reached only by a value outside the three enumerators.
  return "?";
}

// Recorder.

std::vector<std::string> Recorder::events() const {
  // Returns a copy made under the lock, so the caller can walk it while other threads keep
  // logging.
  std::lock_guard lock(mutex_);
  return events_;
}

std::vector<Submission> Recorder::submissions() const {
  // The commands in the copy are values, but its queue, list, semaphore and fence pointers own
  // nothing and may outlive their objects. Compare them freely; dereference them only while the
  // objects exist.
  std::lock_guard lock(mutex_);
  return submissions_;
}

// Replaces the previous hook; an empty function removes it, since waited() tests before calling.
void Recorder::setWaitHook(std::function<void()> hook) {
  std::lock_guard lock(mutex_);
  waitHook_ = std::move(hook);
}

bool Recorder::alive(const void* object) const {
  // Looks up the address without dereferencing it, so a pointer to a destroyed object may be
  // passed. If a new buffer or texture reuses that address, the answer is true again.
  std::lock_guard lock(mutex_);
  return alive_.count(object) != 0;
}

size_t Recorder::aliveCount() const {
  std::lock_guard lock(mutex_);
  return alive_.size();
}

void Recorder::log(std::string event) {
  std::lock_guard lock(mutex_);
  events_.push_back(std::move(event));
}

void Recorder::submit(Submission submission) {
  // One lock covers both lists, so their order agrees across threads: the third "execute" event
  // belongs to the third submission. The type has to be read before the submission is moved away.
  std::lock_guard lock(mutex_);
  events_.push_back(std::string("execute ") + typeName(submission.type));
  submissions_.push_back(std::move(submission));
}

void Recorder::born(const void* object) {
  std::lock_guard lock(mutex_);
  alive_.insert(object);
}

void Recorder::died(const void* object) {
  std::lock_guard lock(mutex_);
  alive_.erase(object);
}

void Recorder::waited() {
  std::function<void()> hook;
  {
    // The hook is copied under the lock but called after it is released. The mutex is not
    // recursive, so a hook that called events() or log() with the lock held would deadlock. As
    // "wait" is logged first, the hook already sees it.
    std::lock_guard lock(mutex_);
    events_.push_back("wait");
    hook = waitHook_;
  }
  if (hook) hook();
}

// Objects.

FakeBuffer::FakeBuffer(Recorder& recorder, const RenderBufferDesc& desc)
    : desc(desc), bytes(desc.size), recorder_(recorder) {
  // bytes starts as desc.size zeros. map() hands out its data pointer, which stays valid only as
  // long as the vector is not resized.
  recorder_.born(this);
}

FakeBuffer::~FakeBuffer() { recorder_.died(this); }

std::unique_ptr<RenderBufferFormattedView> FakeBuffer::createBufferFormattedView(RenderFormat) {
  return std::make_unique<FakeBufferView>();
}

FakeTexture::FakeTexture(Recorder& recorder, const RenderTextureDesc& desc) : desc(desc), recorder_(recorder) {
  // Zero mip levels count as one, so mip 0 always has storage.
  const uint32_t levels = std::max<uint32_t>(desc.mipLevels, 1);
  const bool volume = desc.dimension == RenderTextureDimension::TEXTURE_3D;
  for (uint32_t mip = 0; mip < levels; mip++) {
    // A volume loses depth with each mip, an array keeps its layers: 8 slices become 2 at mip 2,
    // while 8 layers stay 8.
    const uint32_t layers = std::max<uint32_t>(volume ? desc.depthOrArraySize >> mip : desc.depthOrArraySize, 1);
    // Mip m lives in mips[m - 1]. The reference from emplace_back() is used only within this pass,
    // because the next one may move the elements.
    std::vector<uint8_t>& bytes = mip == 0 ? texels : mips.emplace_back();
    // With 4-byte texels, an 8 by 8 texture of one layer gets 256, 64 and 16 bytes for its first
    // three mips, all zero.
    bytes.resize(rowBytes(desc.format, std::max<uint32_t>(desc.width >> mip, 1)) *
                 rowCount(desc.format, std::max<uint32_t>(desc.height >> mip, 1)) * layers);
  }
  recorder_.born(this);
}

std::vector<uint8_t>* FakeTexture::level(uint32_t mip) {
  if (mip == 0) return &texels;
  return mip - 1 < mips.size() ? &mips[mip - 1] : nullptr;
}

bool FakeTexture::wholeLevelWritten(uint32_t mip) const {
  // Unlike level(), which returns null, at() throws for a mip past the last.
  const std::vector<uint8_t>& bytes = mip == 0 ? texels : mips.at(mip - 1);
  // The size comparison matters for mips without uploads. Writing only mip 2 grows written to
  // three entries and leaves the first two empty; a search for false in an empty entry finds
  // nothing and would otherwise pass as fully written.
  return mip < written.size() && written[mip].size() == bytes.size() &&
         std::find(written[mip].begin(), written[mip].end(), false) == written[mip].end();
}

void FakeTexture::markWritten(uint32_t mip, uint64_t at, uint64_t count) {
  if (written.size() <= mip) written.resize(mip + 1);
  std::vector<bool>& marks = written[mip];
  // The first call creates one false flag per byte of the mip; later calls leave the size and
  // earlier marks alone, so several partial uploads can add up to a whole level.
  marks.resize((mip == 0 ? texels : mips.at(mip - 1)).size(), false);
  std::fill(marks.begin() + ptrdiff_t(at), marks.begin() + ptrdiff_t(at + count), true);
}

FakeTexture::~FakeTexture() { recorder_.died(this); }

std::unique_ptr<RenderTextureView> FakeTexture::createTextureView(const RenderTextureViewDesc&) {
  return std::make_unique<FakeTextureView>();
}

FakeDescriptorSet::FakeDescriptorSet(const RenderDescriptorSetDesc& desc)
    : ranges(desc.descriptorRanges, desc.descriptorRanges + desc.descriptorRangesCount) {
  // The setters index bindings directly and never grow it, so this total bounds the valid indices.
  // A boundless size is added on top of the last range's own count: ranges of 2 and 1 with a
  // boundless size of 16 give 19 slots.
  uint32_t count = 0;
  for (const RenderDescriptorRange& range : ranges) count += range.count;
  if (desc.lastRangeIsBoundless) count += desc.boundlessRangeSize;
  bindings.resize(count);
}

// Copies the ranges, so the description's array need not outlive the call.
// setComputePushConstants() takes its byte counts from them.
FakePipelineLayout::FakePipelineLayout(const RenderPipelineLayoutDesc& desc)
    : pushConstants(desc.pushConstantRanges, desc.pushConstantRanges + desc.pushConstantRangesCount) {}

// Command lists.

FakeCommandList::~FakeCommandList() { recorder_.log(std::string("release list ") + typeName(type)); }

void FakeCommandList::begin() {
  // Reusing a list does not disturb earlier submissions, which hold their own copies. The layout
  // is cleared too, so each recording must bind one before its push constants can be captured.
  commands.clear();
  computeLayout_ = nullptr;
  open = true;
  recorder_.log(std::string("begin ") + typeName(type));
}

void FakeCommandList::end() {
  // The commands stay in place for execution; only the flag that executeCommandLists() tests
  // changes.
  open = false;
  recorder_.log(std::string("end ") + typeName(type));
}

void FakeCommandList::barriers(RenderBarrierStages stages, const RenderBufferBarrier* bufferBarriers,
                               uint32_t bufferBarriersCount, const RenderTextureBarrier* textureBarriers,
                               uint32_t textureBarriersCount) {
  Command command;
  command.kind = Command::Kind::Barriers;
  command.stages = stages;
  // Copies both arrays, so the caller may pass temporaries; a count of zero leaves the vector
  // empty.
  command.bufferBarriers.assign(bufferBarriers, bufferBarriers + bufferBarriersCount);
  command.textureBarriers.assign(textureBarriers, textureBarriers + textureBarriersCount);
  commands.push_back(std::move(command));
}

void FakeCommandList::dispatch(uint32_t x, uint32_t y, uint32_t z) {
  Command command;
  command.kind = Command::Kind::Dispatch;
  command.groups[0] = x;
  command.groups[1] = y;
  command.groups[2] = z;
  commands.push_back(std::move(command));
}

void FakeCommandList::setPipeline(const RenderPipeline* pipeline) {
  Command command;
  command.kind = Command::Kind::SetPipeline;
  command.object = pipeline;
  commands.push_back(std::move(command));
}

void FakeCommandList::setComputePipelineLayout(const RenderPipelineLayout* layout) {
  // Remembered for later push constants, so the layout must stay alive while they are recorded. It
  // has to be a FakePipelineLayout, as the cast is unchecked.
  computeLayout_ = static_cast<const FakePipelineLayout*>(layout);
  Command command;
  command.kind = Command::Kind::SetComputePipelineLayout;
  command.object = layout;
  commands.push_back(std::move(command));
}

void FakeCommandList::setComputePushConstants(uint32_t rangeIndex, const void* data) {
  Command command;
  command.kind = Command::Kind::SetComputePushConstants;
  command.index = rangeIndex;
  // The call carries no length, so it comes from the bound layout: a range of size 16 copies 16
  // bytes from data. With no layout bound, or an index past its ranges, the command is still
  // recorded but its data stays empty.
  if (computeLayout_ != nullptr && rangeIndex < computeLayout_->pushConstants.size()) {
    const auto* bytes = static_cast<const uint8_t*>(data);
    command.data.assign(bytes, bytes + computeLayout_->pushConstants[rangeIndex].size);
  }
  commands.push_back(std::move(command));
}

void FakeCommandList::setComputeDescriptorSet(RenderDescriptorSet* set, uint32_t setIndex) {
  Command command;
  command.kind = Command::Kind::SetComputeDescriptorSet;
  // Keeps the address of the set, not its bindings, so a test looking through it sees the bindings
  // as they are at that moment.
  command.object = set;
  command.index = setIndex;
  commands.push_back(std::move(command));
}

void FakeCommandList::copyBufferRegion(RenderBufferReference dst, RenderBufferReference src, uint64_t size) {
  Command command;
  command.kind = Command::Kind::CopyBufferRegion;
  // The location types are left unset, which works because performCopy() tests the command's kind
  // before it looks at them.
  command.destination.buffer = dst.ref;
  command.destination.placedFootprint.offset = dst.offset;
  command.source.buffer = src.ref;
  command.source.placedFootprint.offset = src.offset;
  command.size = size;
  commands.push_back(std::move(command));
}

void FakeCommandList::copyTextureRegion(const RenderTextureCopyLocation& dst, const RenderTextureCopyLocation& src,
                                        uint32_t dstX, uint32_t dstY, uint32_t dstZ, const RenderBox* srcBox) {
  Command command;
  command.kind = Command::Kind::CopyTextureRegion;
  command.destination = dst;
  command.source = src;
  command.groups[0] = dstX;
  command.groups[1] = dstY;
  command.groups[2] = dstZ;
  // Only the presence of a source box is noted, not its coordinates.
  if (srcBox != nullptr) command.name = "box";
  commands.push_back(std::move(command));
}

void FakeCommandList::other(const char* name) {
  // kind keeps its default, Other, so the name alone tells these calls apart; their arguments are
  // dropped.
  Command command;
  command.name = name;
  commands.push_back(std::move(command));
}

// Queues.

FakeQueue::~FakeQueue() { recorder_.log(std::string("release queue ") + typeName(type)); }

std::unique_ptr<RenderCommandList> FakeQueue::createCommandList(RenderCommandListType listType) {
  recorder_.log(std::string("create list ") + typeName(listType));
  auto list = std::make_unique<FakeCommandList>(recorder_, listType);
  // A borrowed pointer for tests: the caller owns the list, and the pointer dangles once that list
  // is destroyed.
  createdList = list.get();
  return list;
}

void FakeQueue::executeCommandLists(const RenderCommandList** commandLists, uint32_t commandListCount,
                                    RenderCommandSemaphore** waitSemaphores, uint32_t waitSemaphoreCount,
                                    RenderCommandSemaphore** signalSemaphores, uint32_t signalSemaphoreCount,
                                    RenderCommandFence* signalFence) {
  Submission submission;
  submission.queue = this;
  submission.type = type;
  for (uint32_t i = 0; i < commandListCount; i++) {
    const auto* list = static_cast<const FakeCommandList*>(commandLists[i]);
    submission.lists.push_back(list);
    // Copied by value, because the next begin() on the list clears its commands.
    submission.commands.push_back(list->commands);
    // Logged only; an open list is still submitted and its copies still run.
    if (list->open) recorder_.log("executed an open list");
    for (const Command& command : list->commands) {
      const bool copy = command.kind == Command::Kind::CopyTextureRegion || command.kind == Command::Kind::CopyBufferRegion;
      // Copies run in recorded order, list after list, before submit(), so a failure appears in
      // the events ahead of its "execute" line. Any refused copy is logged this way, including one
      // with a null buffer or mismatched location types.
      if (copy && !performCopy(command)) recorder_.log("copy out of bounds");
    }
  }
  // The semaphores are recorded and nothing blocks on them; with a count of zero the array pointer
  // is not touched.
  if (waitSemaphoreCount > 0) submission.waits.assign(waitSemaphores, waitSemaphores + waitSemaphoreCount);
  if (signalSemaphoreCount > 0) submission.signals.assign(signalSemaphores, signalSemaphores + signalSemaphoreCount);
  submission.fence = signalFence;
  recorder_.submit(std::move(submission));
}

// Which fence is passed makes no difference: the copies were finished during execution, so only
// the event and the hook remain.
void FakeQueue::waitForCommandFence(RenderCommandFence*) { recorder_.waited(); }

// Device.

std::unique_ptr<RenderDescriptorSet> FakeDevice::createDescriptorSet(const RenderDescriptorSetDesc& desc) {
  return std::make_unique<FakeDescriptorSet>(desc);
}

std::unique_ptr<RenderShader> FakeDevice::createShader(const void*, uint64_t, const char*, RenderShaderFormat) {
  // The shader's code and format are ignored, so tests may pass placeholder bytes.
  return std::make_unique<FakeShader>();
}

std::unique_ptr<RenderSampler> FakeDevice::createSampler(const RenderSamplerDesc&) {
  return std::make_unique<FakeSampler>();
}

std::unique_ptr<RenderPipeline> FakeDevice::createComputePipeline(const RenderComputePipelineDesc&) {
  return std::make_unique<FakePipeline>();
}

std::unique_ptr<RenderPipeline> FakeDevice::createGraphicsPipeline(const RenderGraphicsPipelineDesc&) {
  return std::make_unique<FakePipeline>();
}

std::unique_ptr<RenderCommandQueue> FakeDevice::createCommandQueue(RenderCommandListType type) {
  recorder_.log(std::string("create queue ") + typeName(type));
  auto queue = std::make_unique<FakeQueue>(recorder_, type);
  // Not owned, like createdList; it is valid only while the caller keeps the queue.
  createdQueue = queue.get();
  return queue;
}

std::unique_ptr<RenderBuffer> FakeDevice::createBuffer(const RenderBufferDesc& desc) {
  return std::make_unique<FakeBuffer>(recorder_, desc);
}

std::unique_ptr<RenderTexture> FakeDevice::createTexture(const RenderTextureDesc& desc) {
  return std::make_unique<FakeTexture>(recorder_, desc);
}

std::unique_ptr<RenderPool> FakeDevice::createPool(const RenderPoolDesc& desc) {
  recorder_.log("create pool");
  // The description is kept on the device, so tests can check it even after the pool is gone.
  pools.push_back(desc);
  // The pool keeps a reference to this device, which must outlive it.
  return std::make_unique<FakePool>(*this, desc);
}

std::unique_ptr<RenderPipelineLayout> FakeDevice::createPipelineLayout(const RenderPipelineLayoutDesc& desc) {
  return std::make_unique<FakePipelineLayout>(desc);
}

std::unique_ptr<RenderCommandFence> FakeDevice::createCommandFence() {
  recorder_.log("create fence");
  auto fence = std::make_unique<FakeFence>(recorder_);
  createdFence = fence.get();
  return fence;
}

std::unique_ptr<RenderCommandSemaphore> FakeDevice::createCommandSemaphore() {
  recorder_.log("create semaphore");
  // A semaphore has no Recorder, so unlike a fence it logs no event when released.
  return std::make_unique<FakeSemaphore>();
}

std::unique_ptr<RenderFramebuffer> FakeDevice::createFramebuffer(const RenderFramebufferDesc& desc) {
  // The size comes from the first colour attachment, or from the depth attachment when there are
  // no colour ones. If the chosen attachment is null, the framebuffer is 0 by 0.
  const RenderTexture* first = desc.colorAttachmentsCount > 0 ? desc.colorAttachments[0] : desc.depthAttachment;
  const auto* texture = static_cast<const FakeTexture*>(first);
  return std::make_unique<FakeFramebuffer>(texture != nullptr ? texture->desc.width : 0,
                                           texture != nullptr ? texture->desc.height : 0);
}

// Pools.

std::unique_ptr<RenderBuffer> FakePool::createBuffer(const RenderBufferDesc& desc) {
  std::unique_ptr<RenderBuffer> buffer = device_.createBuffer(desc);
  // The cast holds because the device makes every buffer as a FakeBuffer. Buffers created directly
  // on the device keep a null pool, which lets tests tell the two apart.
  static_cast<FakeBuffer*>(buffer.get())->pool = this;
  return buffer;
}

// Textures have no pool field, so one made here looks the same as one made by the device.
std::unique_ptr<RenderTexture> FakePool::createTexture(const RenderTextureDesc& desc) { return device_.createTexture(desc); }

}  // namespace fakerhi
