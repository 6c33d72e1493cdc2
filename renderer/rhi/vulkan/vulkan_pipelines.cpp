/*
 * Builds the Vulkan objects that tell shaders what to run and what to read: descriptor set layouts
 * and sets, pipeline layouts, shader modules, and compute and graphics pipelines with their render
 * passes. Descriptor sets start from a plan computed without Vulkan calls; the plan then sizes the
 * layout, the pool and the allocation, and later maps flat descriptor indices to bindings.
 * Graphics pipelines gather their create info in a state object first, then create a matching
 * render pass, then the pipeline. Constructors report nothing to the caller directly: a null
 * handle afterwards is the sign of failure.
 */
#include "renderer/rhi/vulkan/vulkan_pipelines.h"

#include <algorithm>
#include <cstring>

#include "renderer/rhi/render_report.h"
#include "renderer/rhi/vulkan/vulkan_handle.h"
#include "renderer/rhi/vulkan/vulkan_interface.h"
#include "renderer/rhi/vulkan/vulkan_resources.h"
#include "renderer/rhi/vulkan/vulkan_translate.h"

namespace Vexel {

namespace {

// Marks a binding without immutable samplers. Zero cannot serve, because the first sampler list in
// a plan starts at index 0.
constexpr uint32_t NoSamplers = ~0u;

// The returned pointer is either a literal or the shader's own string, so the shader has to stay
// alive until the pipeline has been created.
const char *entryPointOf(const VulkanShader *shader) {
    // SPIR-V compilers name the entry point "main" unless told otherwise.
    return shader->entryPointName.empty() ? "main" : shader->entryPointName.c_str();
}

} // namespace

// Descriptor-set layouts.

VulkanDescriptorSetLayoutPlan planVulkanDescriptorSetLayout(const RenderDescriptorSetDesc &desc,
                                                            bool descriptorIndexing) {
    // Flat indices number the descriptors of the set one after another, in range order. With
    // ranges of 2 and 1 followed by a boundless range of size 100, the ranges start at 0, 2 and 3,
    // and descriptorCount ends at 103.
    VulkanDescriptorSetLayoutPlan plan;
    const uint32_t rangeCount = desc.descriptorRangesCount;
    // Requiring at least one range also protects the bindingFlags.back() call below, which needs a
    // non-empty vector.
    const bool boundless = desc.lastRangeIsBoundless && rangeCount > 0;
    uint32_t flatIndex = 0;
    for (uint32_t i = 0; i < rangeCount; ++i) {
        const RenderDescriptorRange &range = desc.descriptorRanges[i];
        const VkDescriptorType type = toVk(range.type);
        // held is how many descriptors the set really contains, and drives flat indices and pool
        // sizes. layoutCount is what the layout declares. They differ only for a boundless last
        // range with descriptor indexing.
        uint32_t held = range.count;
        uint32_t layoutCount = range.count;
        if (boundless && i + 1 == rangeCount) {
            // The boundless size replaces the range's own count. A size of 0 becomes 1, so the
            // range still holds a descriptor and variableDescriptorCount stays above 0, which the
            // set constructor uses as its test.
            held = std::max(1u, desc.boundlessRangeSize);
            if (descriptorIndexing) {
                // The range's own count bounds the variable count from above.
                layoutCount = std::max(range.count, held);
                plan.variableDescriptorCount = held;
            } else {
                // Without descriptor indexing the array has a fixed size and cannot be left partly
                // unwritten, so texture ranges ask for placeholders to fill it.
                layoutCount = held;
                plan.fillWithPlaceholders = range.type == RenderDescriptorRangeType::TEXTURE;
            }
        }
        VkDescriptorSetLayoutBinding binding = {};
        binding.binding = range.binding;
        binding.descriptorType = type;
        binding.descriptorCount = layoutCount;
        binding.stageFlags = VK_SHADER_STAGE_ALL;
        plan.bindings.push_back(binding);
        if (range.immutableSampler != nullptr) {
            // Stores a start index and not a pointer, since immutableSamplers may reallocate while
            // later ranges are added. The layout constructor turns the index into a pointer once
            // the vector is complete.
            plan.immutableSamplerStart.push_back(uint32_t(plan.immutableSamplers.size()));
            for (uint32_t s = 0; s < layoutCount; ++s) {
                // Vulkan reads one immutable sampler per declared descriptor, so the last one
                // repeats when the layout is larger than the range. With a count of 2 and a
                // layoutCount of 4, the samplers taken are 0, 1, 1, 1.
                const auto *sampler = static_cast<const VulkanSampler *>(range.immutableSampler[std::min(s, range.count - 1)]);
                plan.immutableSamplers.push_back(sampler->vk);
            }
        } else {
            plan.immutableSamplerStart.push_back(NoSamplers);
        }
        plan.ranges.push_back({flatIndex, held, i});
        // Vulkan rejects pool sizes of zero, so empty ranges add no entry. Ranges that share a
        // type add up in one entry: two sampler ranges of 2 and 3 give a size of 5.
        if (held > 0) {
            plan.poolSizes[type] += held;
        }
        flatIndex += held;
    }
    plan.descriptorCount = flatIndex;
    if (boundless && descriptorIndexing) {
        // Flags are given per binding, so the vector needs one entry for each range, with zero for
        // the ordinary ones. In all other cases it stays empty, which tells the layout constructor
        // to leave out the flags structure.
        plan.bindingFlags.assign(rangeCount, 0);
        // Partially bound lets elements stay unwritten as long as shaders do not access them.
        // Vulkan allows a variable count only on the binding with the highest number, so the
        // boundless range must also have the highest binding number, not just the last place in
        // the array.
        plan.bindingFlags.back() =
            VK_DESCRIPTOR_BINDING_PARTIALLY_BOUND_BIT | VK_DESCRIPTOR_BINDING_VARIABLE_DESCRIPTOR_COUNT_BIT;
    }
    return plan;
}

// Computes the plan first, choosing the boundless strategy by the device's descriptor indexing
// support, and then creates the layout from it. The plan is kept as a member because the
// descriptor set needs it for pool sizes, allocation and index lookup.
VulkanDescriptorSetLayout::VulkanDescriptorSetLayout(VulkanDevice *device, const RenderDescriptorSetDesc &desc)
    : plan(planVulkanDescriptorSetLayout(desc, device->capabilities.descriptorIndexing)), device(device) {
    // The sampler pointers go into a local copy, so the bindings kept in the plan hold no pointers
    // into another vector.
    std::vector<VkDescriptorSetLayoutBinding> bindings = plan.bindings;
    for (size_t i = 0; i < bindings.size(); ++i) {
        if (plan.immutableSamplerStart[i] != NoSamplers) {
            bindings[i].pImmutableSamplers = plan.immutableSamplers.data() + plan.immutableSamplerStart[i];
        }
    }
    VkDescriptorSetLayoutBindingFlagsCreateInfo flagsInfo = {};
    flagsInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_BINDING_FLAGS_CREATE_INFO;
    flagsInfo.bindingCount = uint32_t(plan.bindingFlags.size());
    flagsInfo.pBindingFlags = plan.bindingFlags.data();
    VkDescriptorSetLayoutCreateInfo layoutInfo = {};
    layoutInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    // The flags structure is chained only when there are flags, so devices without descriptor
    // indexing never see it.
    layoutInfo.pNext = plan.bindingFlags.empty() ? nullptr : &flagsInfo;
    layoutInfo.bindingCount = uint32_t(bindings.size());
    layoutInfo.pBindings = bindings.data();
    createVulkanHandle(vkCreateDescriptorSetLayout, "vkCreateDescriptorSetLayout", device->vk, layoutInfo, vk);
}

VulkanDescriptorSetLayout::~VulkanDescriptorSetLayout() {
    destroyVulkanHandle(vkDestroyDescriptorSetLayout, device->vk, vk);
}

// Descriptor sets.

VulkanDescriptorSet::VulkanDescriptorSet(VulkanDevice *device, const RenderDescriptorSetDesc &desc)
    : setLayout(std::make_unique<VulkanDescriptorSetLayout>(device, desc)), device(device) {
    // Without a layout there is nothing to allocate from, so the constructor ends before it
    // creates a pool.
    if (setLayout->vk == VK_NULL_HANDLE) {
        return;
    }
    const VulkanDescriptorSetLayoutPlan &plan = setLayout->plan;
    // A copy, because an empty set needs an extra entry that must not end up in the plan.
    std::map<VkDescriptorType, uint32_t> poolSizes = plan.poolSizes;
    if (poolSizes.empty()) {
        poolSizes[VK_DESCRIPTOR_TYPE_SAMPLER] = 1; // a pool needs one size even for an empty set
    }
    // Each set owns a pool sized for exactly its own descriptors, so destroying the set object
    // releases everything at once.
    descriptorPool = createVulkanDescriptorPool(device, poolSizes);
    if (descriptorPool == VK_NULL_HANDLE) {
        return;
    }
    VkDescriptorSetVariableDescriptorCountAllocateInfo variableInfo = {};
    variableInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_VARIABLE_DESCRIPTOR_COUNT_ALLOCATE_INFO;
    variableInfo.descriptorSetCount = 1;
    // Gives the real length of the boundless array. If the structure were left out, Vulkan would
    // allocate a variable-sized binding with zero descriptors. A layout that declares up to 500
    // with a held size of 100 gets 100 here, the same number that the pool was sized for.
    variableInfo.pDescriptorCounts = &plan.variableDescriptorCount;
    VkDescriptorSetAllocateInfo allocateInfo = {};
    allocateInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_ALLOCATE_INFO;
    allocateInfo.pNext = plan.variableDescriptorCount > 0 ? &variableInfo : nullptr;
    allocateInfo.descriptorPool = descriptorPool;
    allocateInfo.descriptorSetCount = 1;
    allocateInfo.pSetLayouts = &setLayout->vk;
    const VkResult result = vkAllocateDescriptorSets(device->vk, &allocateInfo, &vk);
    if (result != VK_SUCCESS) {
        // Keeps null as the one mark of a failed set, whatever the call left in the handle. The
        // pool stays in place until the destructor.
        vk = VK_NULL_HANDLE;
        reportRenderMessagef("vkAllocateDescriptorSets failed with error code 0x%X.", uint32_t(result));
        return;
    }

    // A fixed placeholder for a boundless texture range starts out valid in every element.
    if (plan.fillWithPlaceholders) {
        const VulkanTexture *placeholder = vulkanPlaceholderTexture(device);
        // The set itself stays allocated here; only the elements of the texture range remain
        // unwritten.
        if (placeholder == nullptr) {
            return;
        }
        // Only the last range can be boundless, so it is the one to fill. In this mode the layout
        // declares exactly range.count descriptors, so a single write from element 0 covers the
        // whole array.
        const VulkanDescriptorSetLayoutPlan::Range &range = plan.ranges.back();
        std::vector<VkDescriptorImageInfo> images(range.count);
        for (VkDescriptorImageInfo &image : images) {
            image.imageView = placeholder->imageView;
            image.imageLayout = VK_IMAGE_LAYOUT_SHADER_READ_ONLY_OPTIMAL;
        }
        VkWriteDescriptorSet write = {};
        write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        write.dstSet = vk;
        write.dstBinding = plan.bindings[range.bindingIndex].binding;
        write.dstArrayElement = 0;
        write.descriptorCount = range.count;
        write.descriptorType = VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        write.pImageInfo = images.data();
        vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
    }
}

VulkanDescriptorSet::~VulkanDescriptorSet() {
    destroyVulkanHandle(vkDestroyDescriptorPool, device->vk, descriptorPool); // frees the set
    setLayout.reset();
}

// Translates a flat index into a binding number, an element and a type by searching the plan's
// ranges. With ranges starting at 0, 2 and 3, index 5 falls in the third range as element 2. On
// failure it reports the index and leaves the outputs untouched.
bool VulkanDescriptorSet::locate(uint32_t descriptorIndex, uint32_t &binding, uint32_t &arrayElement,
                                 VkDescriptorType &type) const {
    const VulkanDescriptorSetLayoutPlan &plan = setLayout->plan;
    for (const VulkanDescriptorSetLayoutPlan::Range &range : plan.ranges) {
        // The first test keeps the unsigned subtraction from wrapping, and subtracting avoids a
        // sum of start and count that could overflow. A range with a count of zero can never
        // match.
        if (descriptorIndex >= range.firstIndex && descriptorIndex - range.firstIndex < range.count) {
            binding = plan.bindings[range.bindingIndex].binding;
            arrayElement = descriptorIndex - range.firstIndex;
            type = plan.bindings[range.bindingIndex].descriptorType;
            return true;
        }
    }
    reportRenderMessagef("Descriptor index %u is outside the set.", descriptorIndex);
    return false;
}

// Writes a single descriptor for the setters. The type comes from the layout and not from the
// caller, and Vulkan reads only the info pointer that belongs to that type, so the others may be
// null or unused.
void VulkanDescriptorSet::write(uint32_t descriptorIndex, const VkDescriptorBufferInfo *bufferInfo,
                                const VkDescriptorImageInfo *imageInfo, const VkBufferView *texelView,
                                const void *next) {
    VkWriteDescriptorSet write = {};
    write.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
    // Some descriptor types, such as acceleration structures, pass their data through this chain
    // and not through the info pointers.
    write.pNext = next;
    write.dstSet = vk;
    // locate fills the write structure's fields directly. An index outside the set ends here,
    // before Vulkan is called.
    if (!locate(descriptorIndex, write.dstBinding, write.dstArrayElement, write.descriptorType)) {
        return;
    }
    write.descriptorCount = 1;
    write.pBufferInfo = bufferInfo;
    write.pImageInfo = imageInfo;
    write.pTexelBufferView = texelView;
    vkUpdateDescriptorSets(device->vk, 1, &write, 0, nullptr);
}

VkDescriptorBufferInfo vulkanDescriptorBufferInfo(const RenderBuffer *buffer, uint64_t bufferSize,
                                                  const RenderBufferStructuredView *structuredView,
                                                  const RenderBufferFormattedView *formattedView) {
    // With a structured view of stride 16 and first element 4, the offset is 64. If bufferSize is
    // 0 and the buffer has 1024 bytes, the range becomes 960.
    const auto *vulkanBuffer = static_cast<const VulkanBuffer *>(buffer);
    VkDescriptorBufferInfo info = {};
    info.buffer = vulkanBuffer->vk;
    // A formatted view takes precedence: when both views are given, the structured one is ignored
    // and the offset stays 0.
    if (formattedView == nullptr && structuredView != nullptr) {
        info.offset = uint32_t(structuredView->structureByteStride * uint32_t(structuredView->firstElement));
    }
    // A non-zero size is passed on unchanged, so the caller must keep offset plus size within the
    // buffer.
    if (bufferSize != 0) {
        info.range = bufferSize;
    } else {
        // The whole buffer from the offset on.
        const uint64_t whole = vulkanBuffer->desc.size;
        info.range = info.offset < whole ? whole - info.offset : whole;
    }
    return info;
}

// Prepares both a buffer range and a texel view, and lets the type that the layout gives for this
// index decide which one Vulkan uses. A null buffer leaves the descriptor as it was.
void VulkanDescriptorSet::setBuffer(uint32_t descriptorIndex, const RenderBuffer *buffer, uint64_t bufferSize,
                                    const RenderBufferStructuredView *bufferStructuredView,
                                    const RenderBufferFormattedView *bufferFormattedView) {
    if (buffer == nullptr) {
        return;
    }
    const VkDescriptorBufferInfo info =
        vulkanDescriptorBufferInfo(buffer, bufferSize, bufferStructuredView, bufferFormattedView);
    VkBufferView texelView = VK_NULL_HANDLE;
    if (bufferFormattedView != nullptr) {
        texelView = static_cast<const VulkanBufferFormattedView *>(bufferFormattedView)->vk;
    }
    write(descriptorIndex, &info, nullptr, &texelView, nullptr);
}

// An explicit view takes the place of the texture's own default view. The layout given must be the
// one the image is in when shaders read it. A null texture returns early even if a view was
// passed, leaving the descriptor unchanged.
void VulkanDescriptorSet::setTexture(uint32_t descriptorIndex, const RenderTexture *texture,
                                     RenderTextureLayout textureLayout, const RenderTextureView *textureView) {
    if (texture == nullptr) {
        return;
    }
    VkDescriptorImageInfo info = {};
    info.imageView = textureView != nullptr ? static_cast<const VulkanTextureView *>(textureView)->vk
                                            : static_cast<const VulkanTexture *>(texture)->imageView;
    info.imageLayout = toVk(textureLayout);
    write(descriptorIndex, nullptr, &info, nullptr, nullptr);
}

void VulkanDescriptorSet::setSampler(uint32_t descriptorIndex, const RenderSampler *sampler) {
    if (sampler == nullptr) {
        return;
    }
    VkDescriptorImageInfo info = {};
    info.sampler = static_cast<const VulkanSampler *>(sampler)->vk;
    // Vulkan ignores the image layout when it writes a pure sampler descriptor.
    info.imageLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    write(descriptorIndex, nullptr, &info, nullptr, nullptr);
}

// setAccelerationStructure is with the ray-tracing support (vulkan_raytracing.cpp).

// Pipeline layouts.

VulkanPipelineLayout::VulkanPipelineLayout(VulkanDevice *device, const RenderPipelineLayoutDesc &desc)
    : device(device) {
    // The converted ranges are kept in a member, so they remain available after the layout has
    // been created.
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; ++i) {
        const RenderPushConstantRange &range = desc.pushConstantRanges[i];
        pushConstantRanges.push_back({toVk(range.stageFlags), range.offset, range.size});
    }
    std::vector<VkDescriptorSetLayout> setLayouts;
    for (uint32_t i = 0; i < desc.descriptorSetDescsCount; ++i) {
        // A description's position in the array becomes its set number in shaders, so the order
        // must match the shaders' set declarations.
        descriptorSetLayouts.push_back(std::make_unique<VulkanDescriptorSetLayout>(device, desc.descriptorSetDescs[i]));
        // A failed set layout stops the work before the pipeline layout is created. The layouts
        // made so far stay owned by this object and are released with it.
        if (descriptorSetLayouts.back()->vk == VK_NULL_HANDLE) {
            return;
        }
        setLayouts.push_back(descriptorSetLayouts.back()->vk);
    }
    VkPipelineLayoutCreateInfo layoutInfo = {};
    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = uint32_t(setLayouts.size());
    layoutInfo.pSetLayouts = setLayouts.data();
    layoutInfo.pushConstantRangeCount = uint32_t(pushConstantRanges.size());
    layoutInfo.pPushConstantRanges = pushConstantRanges.data();
    createVulkanHandle(vkCreatePipelineLayout, "vkCreatePipelineLayout", device->vk, layoutInfo, vk);
}

VulkanPipelineLayout::~VulkanPipelineLayout() {
    // The pipeline layout goes first, then the set layouts it was built from.
    destroyVulkanHandle(vkDestroyPipelineLayout, device->vk, vk);
    descriptorSetLayouts.clear();
}

// Shaders.

VulkanShader::VulkanShader(VulkanDevice *device, const void *data, uint64_t size, const char *entryPointName,
                           RenderShaderFormat format)
    : entryPointName(entryPointName != nullptr ? entryPointName : ""), device(device), format(format) {
    // Shader modules take 32-bit words: copy the bytes into aligned storage.
    std::vector<uint32_t> words((size + 3) / 4, 0);
    // The storage is rounded up to whole words and starts as zeros: 10 bytes take 3 words, the
    // last one padded. With null data the words remain zero.
    if (size > 0 && data != nullptr) {
        std::memcpy(words.data(), data, size);
    }
    VkShaderModuleCreateInfo moduleInfo = {};
    moduleInfo.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    // Vulkan counts the code size in bytes, although the pointer is to 32-bit words.
    moduleInfo.codeSize = size;
    moduleInfo.pCode = words.data();
    createVulkanHandle(vkCreateShaderModule, "vkCreateShaderModule", device->vk, moduleInfo, vk);
}

VulkanShader::~VulkanShader() {
    destroyVulkanHandle(vkDestroyShaderModule, device->vk, vk);
}

// Pipelines.

VulkanPipeline::VulkanPipeline(VulkanDevice *device, Type type) : device(device), type(type) {}

VulkanPipeline::~VulkanPipeline() {
    destroyVulkanHandle(vkDestroyPipeline, device->vk, vk);
}

// Packs the constants into one block of 4-byte values. Constants with ids 7 and 9 get offsets 0
// and 4, and dataSize is 8. The result points into this object, so it lasts only until the next
// build call or the object's end. Without constants it returns null, which Vulkan takes as no
// specialization.
const VkSpecializationInfo *VulkanSpecialization::build(const RenderSpecConstant *constants, uint32_t count) {
    entries.clear();
    data.clear();
    if (constants == nullptr || count == 0) {
        return nullptr;
    }
    for (uint32_t i = 0; i < count; ++i) {
        entries.push_back({constants[i].index, 4 * i, 4});
        data.push_back(constants[i].value);
    }
    // The pointers are taken only after both vectors are filled, because adding elements may move
    // their storage.
    info.mapEntryCount = count;
    info.pMapEntries = entries.data();
    info.dataSize = data.size() * sizeof(uint32_t);
    info.pData = data.data();
    return &info;
}

// Shader and layout are dereferenced without a check, so the description must supply both.
VulkanComputePipeline::VulkanComputePipeline(VulkanDevice *device, const RenderComputePipelineDesc &desc)
    : VulkanPipeline(device, Type::Compute) {
    const auto *shader = static_cast<const VulkanShader *>(desc.computeShader);
    const auto *layout = static_cast<const VulkanPipelineLayout *>(desc.pipelineLayout);
    // Must live until vkCreateComputePipelines returns, since the stage info points into it.
    VulkanSpecialization specialization;
    VkComputePipelineCreateInfo pipelineInfo = {};
    pipelineInfo.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    pipelineInfo.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    pipelineInfo.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    pipelineInfo.stage.module = shader->vk;
    pipelineInfo.stage.pName = entryPointOf(shader);
    pipelineInfo.stage.pSpecializationInfo = specialization.build(desc.specConstants, desc.specConstantsCount);
    pipelineInfo.layout = layout->vk;
    pipelineInfo.basePipelineIndex = -1;
    const VkResult result = vkCreateComputePipelines(device->vk, VK_NULL_HANDLE, 1, &pipelineInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        vk = VK_NULL_HANDLE;
        reportRenderMessagef("vkCreateComputePipelines failed with error code 0x%X.", uint32_t(result));
    }
}

// Yields a default-constructed program whatever name is asked for.
RenderPipelineProgram VulkanComputePipeline::getProgram(const std::string &) const { return {}; }

// Maps the 16 grid steps from -8 to 7 linearly onto the device's coordinate range: -8 gives
// rangeMin and 7 gives rangeMax. For a range of 0 to 0.9375 each step is 1/16, so 0 maps to 8 *
// 0.9375 / 15 = 0.5, the pixel centre.
float vulkanSampleLocationCoordinate(int8_t value, float rangeMin, float rangeMax) {
    return float(value + 8) * (rangeMax - rangeMin) / 15.0f + rangeMin;
}

// Collects all the structures that createInfo points to as members of one object, so they stay
// alive together during pipeline creation. The pointers lead into this very object, and a copy
// would still point at the source. The render pass is left for the caller to fill in, because it
// depends on the formats and sample count gathered here.
VulkanGraphicsPipelineState::VulkanGraphicsPipelineState(const RenderGraphicsPipelineDesc &desc,
                                                         const float sampleLocationRange[2]) {
    // All stages share these constants. An id that a stage does not declare has no effect there.
    const VkSpecializationInfo *specInfo = specialization.build(desc.specConstants, desc.specConstantsCount);
    auto addStage = [&](const RenderShader *shader, VkShaderStageFlagBits stage) {
        // Absent shaders are skipped, so a pipeline without a geometry or pixel shader simply has
        // fewer stages.
        if (shader == nullptr) {
            return;
        }
        const auto *vulkanShader = static_cast<const VulkanShader *>(shader);
        VkPipelineShaderStageCreateInfo stageInfo = {};
        stageInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stageInfo.stage = stage;
        stageInfo.module = vulkanShader->vk;
        stageInfo.pName = entryPointOf(vulkanShader);
        stageInfo.pSpecializationInfo = specInfo;
        stages.push_back(stageInfo);
    };
    addStage(desc.vertexShader, VK_SHADER_STAGE_VERTEX_BIT);
    addStage(desc.geometryShader, VK_SHADER_STAGE_GEOMETRY_BIT);
    addStage(desc.pixelShader, VK_SHADER_STAGE_FRAGMENT_BIT);

    for (uint32_t i = 0; i < desc.inputSlotsCount; ++i) {
        const RenderInputSlot &slot = desc.inputSlots[i];
        vertexBindings.push_back({slot.index, slot.stride, toVk(slot.classification)});
    }
    for (uint32_t i = 0; i < desc.inputElementsCount; ++i) {
        const RenderInputElement &element = desc.inputElements[i];
        // An element refers to its slot by the slot's index value, not by its position in the
        // inputSlots array, so that value must match one of the bindings above.
        vertexAttributes.push_back({element.location, element.slotIndex, toVk(element.format), element.alignedByteOffset});
    }
    vertexInput.sType = VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO;
    vertexInput.vertexBindingDescriptionCount = uint32_t(vertexBindings.size());
    vertexInput.pVertexBindingDescriptions = vertexBindings.data();
    vertexInput.vertexAttributeDescriptionCount = uint32_t(vertexAttributes.size());
    vertexInput.pVertexAttributeDescriptions = vertexAttributes.data();

    inputAssembly.sType = VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO;
    inputAssembly.topology = toVk(desc.primitiveTopology);
    inputAssembly.primitiveRestartEnable = VK_FALSE;

    // One viewport per render target (at most eight); Vulkan wants one even without targets.
    const uint32_t targetCount = std::min<uint32_t>(desc.renderTargetCount, 8);
    viewport.sType = VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO;
    // No targets still gives 1 viewport, 4 targets give 4, and 10 are cut to 8. Only the counts
    // are set here; Vulkan accepts absent rectangles only when viewport and scissor are dynamic
    // state.
    viewport.viewportCount = std::max(1u, targetCount);
    viewport.scissorCount = viewport.viewportCount;

    rasterization.sType = VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO;
    // Vulkan clips against the depth range unless clamping is on, so the clip setting is inverted.
    // Clamping needs the device's depthClamp feature.
    rasterization.depthClampEnable = !desc.depthClipEnabled;
    rasterization.rasterizerDiscardEnable = VK_FALSE;
    rasterization.polygonMode = VK_POLYGON_MODE_FILL;
    rasterization.cullMode = toVk(desc.cullMode);
    rasterization.frontFace = VK_FRONT_FACE_CLOCKWISE;
    rasterization.depthBiasEnable = VK_FALSE;
    rasterization.lineWidth = 1.0f;

    const uint32_t sampleCount = desc.multisampling.sampleCount;
    // The cast works because Vulkan's sample count bits have the value of the count itself, so 4
    // samples is bit value 4. The count must therefore be a power of two that Vulkan defines.
    samples = VkSampleCountFlagBits(sampleCount);
    multisample.sType = VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO;
    multisample.rasterizationSamples = samples;
    multisample.sampleShadingEnable = VK_FALSE;
    multisample.alphaToCoverageEnable = desc.alphaToCoverageEnabled;
    multisample.alphaToOneEnable = VK_FALSE;
    if (desc.multisampling.sampleLocationsEnabled) {
        // With a grid of one pixel, Vulkan expects as many locations as there are samples, which
        // this loop delivers for counts up to 16.
        const uint32_t count = std::min<uint32_t>(sampleCount, 16);
        for (uint32_t i = 0; i < count; ++i) {
            const RenderMultisamplingLocation &location = desc.multisampling.sampleLocations[i];
            sampleLocations.push_back(
                {vulkanSampleLocationCoordinate(location.x, sampleLocationRange[0], sampleLocationRange[1]),
                 vulkanSampleLocationCoordinate(location.y, sampleLocationRange[0], sampleLocationRange[1])});
        }
        sampleLocationsInfo.sType = VK_STRUCTURE_TYPE_SAMPLE_LOCATIONS_INFO_EXT;
        sampleLocationsInfo.sampleLocationsPerPixel = samples;
        sampleLocationsInfo.sampleLocationGridSize = {1, 1};
        sampleLocationsInfo.sampleLocationsCount = uint32_t(sampleLocations.size());
        sampleLocationsInfo.pSampleLocations = sampleLocations.data();
        sampleLocationsState.sType = VK_STRUCTURE_TYPE_PIPELINE_SAMPLE_LOCATIONS_STATE_CREATE_INFO_EXT;
        sampleLocationsState.sampleLocationsEnable = VK_TRUE;
        // This copies the structure by value, so the locations info, including its pointer into
        // sampleLocations, must be complete before this line.
        sampleLocationsState.sampleLocationsInfo = sampleLocationsInfo;
        multisample.pNext = &sampleLocationsState;
    }

    // Each target adds one blend attachment and one colour format. Keeping the two lists equally
    // long matters, because Vulkan requires the blend attachment count to match the render pass
    // built from colorFormats.
    for (uint32_t i = 0; i < targetCount; ++i) {
        const RenderBlendDesc &blend = desc.renderTargetBlend[i];
        VkPipelineColorBlendAttachmentState attachment = {};
        attachment.blendEnable = blend.blendEnabled;
        attachment.srcColorBlendFactor = toVk(blend.srcBlend);
        attachment.dstColorBlendFactor = toVk(blend.dstBlend);
        attachment.colorBlendOp = toVk(blend.blendOp);
        attachment.srcAlphaBlendFactor = toVk(blend.srcBlendAlpha);
        attachment.dstAlphaBlendFactor = toVk(blend.dstBlendAlpha);
        attachment.alphaBlendOp = toVk(blend.blendOpAlpha);
        // The mask is passed through without translation, so its bits must already follow Vulkan's
        // order of red, green, blue and alpha.
        attachment.colorWriteMask = blend.renderTargetWriteMask;
        blendAttachments.push_back(attachment);
        colorFormats.push_back(toVk(desc.renderTargetFormat[i]));
    }
    colorBlend.sType = VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO;
    colorBlend.logicOpEnable = desc.logicOpEnabled;
    colorBlend.logicOp = toVk(desc.logicOp);
    colorBlend.attachmentCount = uint32_t(blendAttachments.size());
    colorBlend.pAttachments = blendAttachments.data();

    depthStencil.sType = VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO;
    depthStencil.depthTestEnable = desc.depthEnabled;
    depthStencil.depthWriteEnable = desc.depthWriteEnabled;
    depthStencil.depthCompareOp = toVk(desc.depthFunction);
    depthStencil.depthBoundsTestEnable = VK_FALSE;
    depthStencil.stencilTestEnable = VK_FALSE;
    depthStencil.minDepthBounds = 0.0f;
    depthStencil.maxDepthBounds = 1.0f;
    // Goes to createVulkanRenderPass together with colorFormats and samples. VK_FORMAT_UNDEFINED
    // there means a pass without a depth attachment.
    depthFormat = toVk(desc.depthTargetFormat);

    dynamic.sType = VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO;
    // Must stay in step with the number of entries in dynamicStates.
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamicStates;

    createInfo.sType = VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO;
    // Taken after the last addStage call, so the count and pointer describe the finished vector.
    createInfo.stageCount = uint32_t(stages.size());
    createInfo.pStages = stages.data();
    createInfo.pVertexInputState = &vertexInput;
    createInfo.pInputAssemblyState = &inputAssembly;
    createInfo.pViewportState = &viewport;
    createInfo.pRasterizationState = &rasterization;
    createInfo.pMultisampleState = &multisample;
    createInfo.pDepthStencilState = &depthStencil;
    createInfo.pColorBlendState = &colorBlend;
    createInfo.pDynamicState = &dynamic;
    createInfo.layout = desc.pipelineLayout != nullptr
                            ? static_cast<const VulkanPipelineLayout *>(desc.pipelineLayout)->vk
                            : VK_NULL_HANDLE;
    createInfo.subpass = 0;
    createInfo.basePipelineIndex = -1;
}

VulkanGraphicsPipeline::VulkanGraphicsPipeline(VulkanDevice *device, const RenderGraphicsPipelineDesc &desc)
    : VulkanPipeline(device, Type::Graphics) {
    // A local is enough, since Vulkan does not keep the create info after the call. It must exist
    // before the render pass, which takes its formats and sample count from it.
    VulkanGraphicsPipelineState state(desc, device->sampleLocationProperties.sampleLocationCoordinateRange);
    renderPass = createVulkanRenderPass(device, state.colorFormats.data(), uint32_t(state.colorFormats.size()),
                                        state.depthFormat, state.samples);
    // Without a render pass no pipeline is attempted, and the failure shows in the null handle.
    if (renderPass == VK_NULL_HANDLE) {
        return;
    }
    // Fills the one field that the state object could not know. The pass remains owned by the
    // pipeline object until its destructor.
    state.createInfo.renderPass = renderPass;
    const VkResult result = vkCreateGraphicsPipelines(device->vk, VK_NULL_HANDLE, 1, &state.createInfo, nullptr, &vk);
    if (result != VK_SUCCESS) {
        vk = VK_NULL_HANDLE;
        reportRenderMessagef("vkCreateGraphicsPipelines failed with error code 0x%X.", uint32_t(result));
    }
}

// The base class destructor runs after this one and destroys the pipeline itself. Vulkan allows
// the render pass to go first.
VulkanGraphicsPipeline::~VulkanGraphicsPipeline() {
    destroyVulkanHandle(vkDestroyRenderPass, device->vk, renderPass);
}

RenderPipelineProgram VulkanGraphicsPipeline::getProgram(const std::string &) const { return {}; }

// Free functions of the renderer's inspector and the pipelines.

VkRenderPass createVulkanRenderPass(VulkanDevice *device, const VkFormat *colorAttachmentFormats,
                                    uint32_t colorAttachmentFormatsCount, VkFormat depthAttachmentFormat,
                                    VkSampleCountFlagBits sampleCount) {
    // Builds a pass with a single subpass, with colour attachments first and depth, if present,
    // after them. Framebuffers used with it must list their views in the same order.
    std::vector<VkAttachmentDescription> attachments;
    std::vector<VkAttachmentReference> colorReferences;
    for (uint32_t i = 0; i < colorAttachmentFormatsCount; ++i) {
        VkAttachmentDescription attachment = {};
        attachment.format = colorAttachmentFormats[i];
        attachment.samples = sampleCount;
        // Loading and storing keeps existing contents across the pass. The pass itself therefore
        // clears nothing, and clearing has to happen separately.
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        // Initial and final layouts are equal, so the pass makes no layout change. Images must
        // already be in this layout when the pass begins, and they are still in it when it ends.
        attachment.initialLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL;
        attachments.push_back(attachment);
        // The loop adds one attachment per round, so i is also the attachment's index in the pass.
        colorReferences.push_back({i, VK_IMAGE_LAYOUT_COLOR_ATTACHMENT_OPTIMAL});
    }
    // Declared outside the branch because the subpass keeps its address until the pass is created.
    VkAttachmentReference depthReference = {};
    if (depthAttachmentFormat != VK_FORMAT_UNDEFINED) {
        VkAttachmentDescription attachment = {};
        attachment.format = depthAttachmentFormat;
        attachment.samples = sampleCount;
        attachment.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        // Unlike the colour attachments, depth keeps its stencil contents too, for formats that
        // have a stencil part.
        attachment.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        attachment.stencilStoreOp = VK_ATTACHMENT_STORE_OP_STORE;
        attachment.initialLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        attachment.finalLayout = VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL;
        // The index is read before the attachment is added, which makes it the depth attachment's
        // own position: after three colour targets it is 3. Swapping these two statements would
        // point one past the end.
        depthReference = {uint32_t(attachments.size()), VK_IMAGE_LAYOUT_DEPTH_STENCIL_ATTACHMENT_OPTIMAL};
        attachments.push_back(attachment);
    }
    VkSubpassDescription subpass = {};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = uint32_t(colorReferences.size());
    subpass.pColorAttachments = colorReferences.empty() ? nullptr : colorReferences.data();
    subpass.pDepthStencilAttachment = depthAttachmentFormat != VK_FORMAT_UNDEFINED ? &depthReference : nullptr;
    VkRenderPassCreateInfo passInfo = {};
    passInfo.sType = VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO;
    passInfo.attachmentCount = uint32_t(attachments.size());
    passInfo.pAttachments = attachments.data();
    passInfo.subpassCount = 1;
    passInfo.pSubpasses = &subpass;
    VkRenderPass renderPass = VK_NULL_HANDLE;
    createVulkanHandle(vkCreateRenderPass, "vkCreateRenderPass", device->vk, passInfo, renderPass);
    // Null when creation failed, which the caller has to check. On success the caller owns the
    // pass and must destroy it.
    return renderPass;
}

// Makes a pool for one descriptor set, with one size entry per descriptor type. The counts must be
// above zero, which the layout plan ensures by leaving out empty ranges. The caller owns the pool
// and gets null on failure.
VkDescriptorPool createVulkanDescriptorPool(VulkanDevice *device,
                                            const std::map<VkDescriptorType, uint32_t> &poolSizes) {
    std::vector<VkDescriptorPoolSize> sizes;
    for (const auto &[type, count] : poolSizes) {
        sizes.push_back({type, count});
    }
    VkDescriptorPoolCreateInfo poolInfo = {};
    poolInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_POOL_CREATE_INFO;
    // No flag for freeing single sets is given, so the set is released only by destroying the
    // pool.
    poolInfo.maxSets = 1;
    poolInfo.poolSizeCount = uint32_t(sizes.size());
    poolInfo.pPoolSizes = sizes.data();
    VkDescriptorPool pool = VK_NULL_HANDLE;
    createVulkanHandle(vkCreateDescriptorPool, "vkCreateDescriptorPool", device->vk, poolInfo, pool);
    return pool;
}

} // namespace Vexel
