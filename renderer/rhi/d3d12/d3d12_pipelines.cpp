/*
 * Turns the renderer's own descriptions into Direct3D 12 root signatures and compute or graphics
 * pipeline states. A layout is flattened into root parameters, descriptor ranges and static
 * samplers held in per-thread scratch vectors, then serialized and created, while the layout
 * object keeps the root index of each set's tables. Shaders keep their own copy of the bytecode,
 * and the pipeline constructors combine it with the layout's root signature, so shaders and
 * layouts have to exist before the pipelines that use them. The device's create functions hand
 * back a wrapper object even when the API call inside its constructor failed.
 */
#include "renderer/rhi/d3d12/d3d12_interface.h"

#include "renderer/rhi/raytracing_layout.h"
#include "renderer/rhi/render_report.h"

#include <cstring>

namespace Vexel {

namespace {

// A type without a case of its own becomes a shader resource view, so a new writable type has to
// be listed here or its range would be declared read-only.
D3D12_DESCRIPTOR_RANGE_TYPE toRangeType(RenderDescriptorRangeType type) {
    switch (type) {
    case RenderDescriptorRangeType::CONSTANT_BUFFER: return D3D12_DESCRIPTOR_RANGE_TYPE_CBV;
    case RenderDescriptorRangeType::READ_WRITE_FORMATTED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_TEXTURE:
    case RenderDescriptorRangeType::READ_WRITE_STRUCTURED_BUFFER:
    case RenderDescriptorRangeType::READ_WRITE_BYTE_ADDRESS_BUFFER: return D3D12_DESCRIPTOR_RANGE_TYPE_UAV;
    case RenderDescriptorRangeType::SAMPLER: return D3D12_DESCRIPTOR_RANGE_TYPE_SAMPLER;
    default: return D3D12_DESCRIPTOR_RANGE_TYPE_SRV;
    }
}

D3D12_SHADER_VISIBILITY toVisibility(RenderShaderVisibility visibility) {
    switch (visibility) {
    case RenderShaderVisibility::VERTEX: return D3D12_SHADER_VISIBILITY_VERTEX;
    case RenderShaderVisibility::GEOMETRY: return D3D12_SHADER_VISIBILITY_GEOMETRY;
    case RenderShaderVisibility::PIXEL: return D3D12_SHADER_VISIBILITY_PIXEL;
    default: return D3D12_SHADER_VISIBILITY_ALL;
    }
}

// Relies on the numeric order of both enums. D3D12 leaves 12 and 13 unused between SRC_ALPHA_SAT
// (11) and BLEND_FACTOR (14), so codes up to 11 pass unchanged and 12 to 17 move up by two: 12
// becomes 14, 17 becomes 19. Code 0 and codes above 17 give ZERO. Reordering RenderBlend would
// silently change the factors.
D3D12_BLEND toBlend(RenderBlend blend) {
    const auto code = uint32_t(blend);
    if (code >= 1 && code <= 11) return D3D12_BLEND(code);
    if (code >= 12 && code <= 17) return D3D12_BLEND(code + 2);
    return D3D12_BLEND_ZERO;
}

// Codes 1 to 5 equal the D3D12 values from ADD to MAX, so a cast is enough; 0, which D3D12 does
// not define, and larger codes fall back to ADD.
D3D12_BLEND_OP toBlendOp(RenderBlendOperation op) {
    const auto code = uint32_t(op);
    return code >= 1 && code <= 5 ? D3D12_BLEND_OP(code) : D3D12_BLEND_OP_ADD;
}

// D3D12 counts logic operations from CLEAR = 0, one below the codes used here: 2 becomes SET (1)
// and 16 becomes OR_INVERTED (15). Codes 0, 1 and those above 16 end as CLEAR.
D3D12_LOGIC_OP toLogicOp(RenderLogicOperation op) {
    const auto code = uint32_t(op);
    return code >= 2 && code <= 16 ? D3D12_LOGIC_OP(code - 1) : D3D12_LOGIC_OP_CLEAR;
}

// Working arrays of the layout constructor, kept between layouts so that memory already allocated
// is used again. Nothing in them is needed once the root signature has been serialized into its
// blob.
struct LayoutScratch {
    std::vector<D3D12_ROOT_PARAMETER> parameters;
    std::vector<D3D12_DESCRIPTOR_RANGE> ranges;
    std::vector<D3D12_STATIC_SAMPLER_DESC> samplers;
};

// One scratch per thread lets layouts be built on several threads without a lock. The contents
// hold only until the next layout is built on the same thread.
LayoutScratch &layoutScratch() {
    thread_local LayoutScratch scratch;
    return scratch;
}

} // namespace

// Shaders.

D3D12Shader::D3D12Shader(D3D12Device *device, const void *data, uint64_t size, const char *entryPointName,
                         RenderShaderFormat format)
    : entryPointName(entryPointName != nullptr ? entryPointName : ""), device(device), format(format) {
    // The bytecode is copied, so the caller may free its data after construction. Null data or a
    // zero size leaves the byte array empty.
    if (data != nullptr && size > 0) {
        const auto *bytesIn = static_cast<const uint8_t *>(data);
        bytes.assign(bytesIn, bytesIn + size);
    }
}

std::unique_ptr<RenderShader> D3D12Device::createShader(const void *data, uint64_t size, const char *entryPointName,
                                                        RenderShaderFormat format) {
    return std::make_unique<D3D12Shader>(this, data, size, entryPointName, format);
}

// Pipeline layouts.

D3D12PipelineLayout::D3D12PipelineLayout(D3D12Device *device, const RenderPipelineLayoutDesc &desc) : device(device) {
    // Clearing drops what the previous layout on this thread left behind but keeps the capacity;
    // without it, old parameters would end up in this signature.
    LayoutScratch &scratch = layoutScratch();
    scratch.parameters.clear();
    scratch.ranges.clear();
    scratch.samplers.clear();
    // Root parameters point into the range array: it must not grow while they are made.
    size_t rangeTotal = 0;
    for (uint32_t s = 0; s < desc.descriptorSetDescsCount; s++) rangeTotal += desc.descriptorSetDescs[s].descriptorRangesCount;
    scratch.ranges.reserve(rangeTotal);

    // Push constants take the first root parameters in their given order, so push constant range i
    // has root index i and the descriptor tables follow after them.
    for (uint32_t i = 0; i < desc.pushConstantRangesCount; i++) {
        const RenderPushConstantRange &range = desc.pushConstantRanges[i];
        D3D12_ROOT_PARAMETER parameter = {};
        parameter.ParameterType = D3D12_ROOT_PARAMETER_TYPE_32BIT_CONSTANTS;
        parameter.Constants.ShaderRegister = range.binding;
        parameter.Constants.RegisterSpace = range.set;
        // The size is in bytes and is rounded up to whole 32-bit values: 12 bytes give 3 values,
        // 13 bytes give (13 + 3) / 4 = 4.
        parameter.Constants.Num32BitValues = (range.size + 3) / 4;
        parameter.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
        scratch.parameters.push_back(parameter);
        pushConstantRanges.push_back(range);
    }

    setCount = desc.descriptorSetDescsCount;
    setViewRootIndices.resize(setCount);
    setSamplerRootIndices.resize(setCount);
    for (uint32_t s = 0; s < setCount; s++) {
        const RenderDescriptorSetDesc &set = desc.descriptorSetDescs[s];
        const size_t viewStart = scratch.ranges.size();
        uint32_t viewOffset = 0;
        // The view ranges first, then the sampler ranges, each kind contiguous.
        for (int pass = 0; pass < 2; pass++) {
            // D3D12 does not allow samplers in the same descriptor table as other views, so the
            // set is walked twice and yields up to two tables. The offset restarts at 0 in each
            // pass because it counts descriptors within its own table.
            const bool samplerPass = pass == 1;
            uint32_t offset = 0;
            for (uint32_t r = 0; r < set.descriptorRangesCount; r++) {
                const RenderDescriptorRange &range = set.descriptorRanges[r];
                const bool isSampler = range.type == RenderDescriptorRangeType::SAMPLER;
                if (isSampler != samplerPass) continue;
                // Only the last range of a set can be boundless. That also makes it the last of
                // its kind, as D3D12 demands of an unbounded range: nothing may be appended after
                // it in the table.
                const bool boundless = set.lastRangeIsBoundless && r + 1 == set.descriptorRangesCount;
                // An immutable sampler is baked into the root signature as a static sampler. It
                // occupies no descriptor, so it adds no range and does not advance the offset for
                // the samplers after it.
                if (range.immutableSampler != nullptr && isSampler) {
                    const auto *sampler = static_cast<const D3D12Sampler *>(range.immutableSampler[0]);
                    D3D12_STATIC_SAMPLER_DESC fixed = {};
                    fixed.Filter = sampler->samplerDesc.Filter;
                    fixed.AddressU = sampler->samplerDesc.AddressU;
                    fixed.AddressV = sampler->samplerDesc.AddressV;
                    fixed.AddressW = sampler->samplerDesc.AddressW;
                    fixed.MipLODBias = sampler->samplerDesc.MipLODBias;
                    fixed.MaxAnisotropy = sampler->samplerDesc.MaxAnisotropy;
                    fixed.ComparisonFunc = sampler->samplerDesc.ComparisonFunc;
                    // Static samplers cannot carry a free border colour; D3D12 offers a few fixed
                    // ones, so the sampler's enum value is mapped here instead of copying colour
                    // components.
                    switch (sampler->borderColor) {
                    case RenderBorderColor::OPAQUE_BLACK: fixed.BorderColor = D3D12_STATIC_BORDER_COLOR_OPAQUE_BLACK; break;
                    case RenderBorderColor::OPAQUE_WHITE: fixed.BorderColor = D3D12_STATIC_BORDER_COLOR_OPAQUE_WHITE; break;
                    default: fixed.BorderColor = D3D12_STATIC_BORDER_COLOR_TRANSPARENT_BLACK; break;
                    }
                    fixed.MinLOD = sampler->samplerDesc.MinLOD;
                    fixed.MaxLOD = sampler->samplerDesc.MaxLOD;
                    fixed.ShaderRegister = range.binding;
                    fixed.RegisterSpace = s;
                    fixed.ShaderVisibility = toVisibility(sampler->shaderVisibility);
                    scratch.samplers.push_back(fixed);
                    continue;
                }
                D3D12_DESCRIPTOR_RANGE out = {};
                out.RangeType = toRangeType(range.type);
                // UINT_MAX is D3D12's mark for an unbounded range. Without descriptor indexing the
                // range is declared with the fixed size given by the set.
                if (boundless)
                    out.NumDescriptors = device->capabilities_.descriptorIndexing ? UINT_MAX : set.boundlessRangeSize;
                else
                    out.NumDescriptors = range.count;
                out.BaseShaderRegister = range.binding;
                // The set's position in the description becomes the register space of its ranges,
                // so shaders must declare set 1 as space1. Push constants differ: they take the
                // space from their own range.
                out.RegisterSpace = s;
                out.OffsetInDescriptorsFromTableStart = offset;
                offset += boundless ? set.boundlessRangeSize : range.count;
                scratch.ranges.push_back(out);
            }
            // After the first pass this is the number of view ranges. With three view ranges and
            // one sampler range the set adds four, so viewCount is 3, samplerCount is 4 - 3 = 1,
            // and the sampler table starts three ranges after viewStart.
            if (!samplerPass) viewOffset = uint32_t(scratch.ranges.size() - viewStart);
        }
        const uint32_t viewCount = viewOffset;
        const uint32_t samplerCount = uint32_t(scratch.ranges.size() - viewStart) - viewCount;
        // The index is noted even if no table follows, and then it equals the index of the next
        // parameter made. With one push constant range, set 0 with views and samplers and set 1
        // with views only, the view indices are 1 and 3 and the sampler indices 2 and 4, while
        // rootCount is 4. Users must therefore check that a set has such descriptors before using
        // its index.
        setViewRootIndices[s] = uint32_t(scratch.parameters.size());
        if (viewCount > 0) {
            D3D12_ROOT_PARAMETER table = {};
            table.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
            table.DescriptorTable.NumDescriptorRanges = viewCount;
            table.DescriptorTable.pDescriptorRanges = scratch.ranges.data() + viewStart;
            table.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
            scratch.parameters.push_back(table);
        }
        setSamplerRootIndices[s] = uint32_t(scratch.parameters.size());
        if (samplerCount > 0) {
            D3D12_ROOT_PARAMETER table = {};
            table.ParameterType = D3D12_ROOT_PARAMETER_TYPE_DESCRIPTOR_TABLE;
            table.DescriptorTable.NumDescriptorRanges = samplerCount;
            table.DescriptorTable.pDescriptorRanges = scratch.ranges.data() + viewStart + viewCount;
            table.ShaderVisibility = D3D12_SHADER_VISIBILITY_ALL;
            scratch.parameters.push_back(table);
        }
    }
    rootCount = uint32_t(scratch.parameters.size());

    D3D12_ROOT_SIGNATURE_DESC rootDesc = {};
    rootDesc.NumParameters = rootCount;
    rootDesc.pParameters = scratch.parameters.data();
    rootDesc.NumStaticSamplers = uint32_t(scratch.samplers.size());
    rootDesc.pStaticSamplers = scratch.samplers.data();
#ifdef _WIN32
    if (desc.isLocal) rootDesc.Flags = D3D12_ROOT_SIGNATURE_FLAGS(rootDesc.Flags | D3D12_ROOT_SIGNATURE_FLAG_LOCAL_ROOT_SIGNATURE);
#endif
    if (desc.allowInputLayout)
        rootDesc.Flags = D3D12_ROOT_SIGNATURE_FLAGS(rootDesc.Flags | D3D12_ROOT_SIGNATURE_FLAG_ALLOW_INPUT_ASSEMBLER_INPUT_LAYOUT);
    ID3DBlob *blob = nullptr;
    ID3DBlob *errors = nullptr;
    HRESULT hr = serializeRootSignature(&rootDesc, &blob, &errors);
    if (FAILED(hr)) {
        // The message length is limited by the blob's size as well as by a terminator, so text
        // without a closing zero is not read past its end.
        if (errors != nullptr)
            reportRenderMessage(std::string(static_cast<const char *>(errors->GetBufferPointer()),
                                            strnlen(static_cast<const char *>(errors->GetBufferPointer()),
                                                    errors->GetBufferSize())));
        else
            reportRenderMessage("");
        releaseApi(errors);
        releaseApi(blob);
        return;
    }
    releaseApi(errors);
    // The root signature is created from the serialized blob, which has to stay alive until this
    // call returns; the scratch arrays are no longer read here.
    hr = device->d3d->CreateRootSignature(0, blob->GetBufferPointer(), blob->GetBufferSize(), IID_ID3D12RootSignature,
                                          reinterpret_cast<void **>(&rootSignature));
    releaseApi(blob);
    if (FAILED(hr)) reportRenderMessagef("CreateRootSignature failed with error code 0x%lX.", hresultCode(hr));
}

D3D12PipelineLayout::~D3D12PipelineLayout() { releaseApi(rootSignature); }

// A failed serialization or creation is only reported, not thrown or returned as null, so a
// non-null result does not prove that a root signature exists.
std::unique_ptr<RenderPipelineLayout> D3D12Device::createPipelineLayout(const RenderPipelineLayoutDesc &desc) {
    return std::make_unique<D3D12PipelineLayout>(this, desc);
}

// Pipelines.

namespace {

// A null shader gives empty bytecode, which is how D3D12 is told that an optional stage, such as
// the geometry shader, is absent.
D3D12_SHADER_BYTECODE bytecodeOf(const RenderShader *shader) {
    if (shader == nullptr) return {nullptr, 0};
    return static_cast<const D3D12Shader *>(shader)->bytecode();
}

ID3D12RootSignature *rootSignatureOf(const RenderPipelineLayout *layout) {
    return layout != nullptr ? static_cast<const D3D12PipelineLayout *>(layout)->rootSignature : nullptr;
}

} // namespace

D3D12ComputePipeline::D3D12ComputePipeline(D3D12Device *device, const RenderComputePipelineDesc &desc)
    : D3D12Pipeline(device, Type::Compute) {
    D3D12_COMPUTE_PIPELINE_STATE_DESC stateDesc = {};
    stateDesc.pRootSignature = rootSignatureOf(desc.pipelineLayout);
    stateDesc.CS = bytecodeOf(desc.computeShader);
    device->d3d->CreateComputePipelineState(&stateDesc, IID_ID3D12PipelineState, reinterpret_cast<void **>(&state));
}

D3D12ComputePipeline::~D3D12ComputePipeline() { releaseApi(state); }

D3D12GraphicsPipeline::D3D12GraphicsPipeline(D3D12Device *device, const RenderGraphicsPipelineDesc &desc)
    : D3D12Pipeline(device, Type::Graphics) {
    D3D12_GRAPHICS_PIPELINE_STATE_DESC stateDesc = {};
    stateDesc.pRootSignature = rootSignatureOf(desc.pipelineLayout);
    stateDesc.VS = bytecodeOf(desc.vertexShader);
    stateDesc.GS = bytecodeOf(desc.geometryShader);
    stateDesc.PS = bytecodeOf(desc.pixelShader);
    stateDesc.BlendState.AlphaToCoverageEnable = desc.alphaToCoverageEnabled;
    // The description's blend and format arrays hold eight targets, the D3D12 limit, so a request
    // for ten is cut to eight and neither loop below writes past them.
    const uint32_t targets = std::min<uint32_t>(desc.renderTargetCount, 8);
    for (uint32_t i = 0; i < targets; i++) {
        const RenderBlendDesc &blend = desc.renderTargetBlend[i];
        D3D12_RENDER_TARGET_BLEND_DESC &out = stateDesc.BlendState.RenderTarget[i];
        out.BlendEnable = blend.blendEnabled;
        out.LogicOpEnable = desc.logicOpEnabled;
        out.SrcBlend = toBlend(blend.srcBlend);
        out.DestBlend = toBlend(blend.dstBlend);
        out.BlendOp = toBlendOp(blend.blendOp);
        out.SrcBlendAlpha = toBlend(blend.srcBlendAlpha);
        out.DestBlendAlpha = toBlend(blend.dstBlendAlpha);
        out.BlendOpAlpha = toBlendOp(blend.blendOpAlpha);
        out.LogicOp = toLogicOp(desc.logicOp);
        out.RenderTargetWriteMask = blend.renderTargetWriteMask;
    }
    // The description starts zeroed, and a zero mask would discard every sample, so all bits have
    // to be set.
    stateDesc.SampleMask = 0xFFFFFFFFu;
    stateDesc.RasterizerState.FillMode = D3D12_FILL_MODE_SOLID;
    // FrontCounterClockwise stays zero, so clockwise triangles are the front faces meant by these
    // modes. An unknown mode leaves the constructor before the topology and input slots are set.
    switch (desc.cullMode) {
    case RenderCullMode::NONE: stateDesc.RasterizerState.CullMode = D3D12_CULL_MODE_NONE; break;
    case RenderCullMode::FRONT: stateDesc.RasterizerState.CullMode = D3D12_CULL_MODE_FRONT; break;
    case RenderCullMode::BACK: stateDesc.RasterizerState.CullMode = D3D12_CULL_MODE_BACK; break;
    default: return; // no pipeline for an unknown cull mode
    }
    stateDesc.RasterizerState.DepthClipEnable = desc.depthClipEnabled;
    stateDesc.DepthStencilState.DepthEnable = desc.depthEnabled;
    stateDesc.DepthStencilState.DepthWriteMask =
        desc.depthWriteEnabled ? D3D12_DEPTH_WRITE_MASK_ALL : D3D12_DEPTH_WRITE_MASK_ZERO;
    stateDesc.DepthStencilState.DepthFunc = D3D12_COMPARISON_FUNC(d3d12ComparisonFunc(desc.depthFunction));
    stateDesc.DepthStencilState.StencilEnable = FALSE;

    std::vector<D3D12_INPUT_ELEMENT_DESC> elements(desc.inputElementsCount);
    for (uint32_t i = 0; i < desc.inputElementsCount; i++) {
        const RenderInputElement &in = desc.inputElements[i];
        D3D12_INPUT_ELEMENT_DESC &out = elements[i];
        out.SemanticName = in.semanticName;
        out.SemanticIndex = in.semanticIndex;
        out.Format = DXGI_FORMAT(toDXGIFormat(in.format));
        out.InputSlot = in.slotIndex;
        out.AlignedByteOffset = in.alignedByteOffset;
        out.InputSlotClass = D3D12_INPUT_CLASSIFICATION_PER_VERTEX_DATA;
        out.InstanceDataStepRate = 0;
        // Finds the slot this element reads from to learn how its data advances. The first slot
        // with a matching index decides; without a match the element stays per vertex with step
        // rate 0, the only rate D3D12 accepts for that class. Per-instance data moves on after
        // every instance.
        for (uint32_t s = 0; s < desc.inputSlotsCount; s++) {
            if (desc.inputSlots[s].index != in.slotIndex) continue;
            if (desc.inputSlots[s].classification == RenderInputSlotClassification::PER_INSTANCE_DATA) {
                out.InputSlotClass = D3D12_INPUT_CLASSIFICATION_PER_INSTANCE_DATA;
                out.InstanceDataStepRate = 1;
            }
            break;
        }
    }
    // D3D12 gets a pointer into the local vector, which therefore has to live until the pipeline
    // is created at the end.
    stateDesc.InputLayout.pInputElementDescs = elements.data();
    stateDesc.InputLayout.NumElements = uint32_t(elements.size());
    stateDesc.IBStripCutValue = D3D12_INDEX_BUFFER_STRIP_CUT_VALUE_DISABLED;
    // The pipeline state fixes only the primitive class, which is TRIANGLE for both lists and
    // strips. The exact topology is kept in the member because D3D12 takes it on the command list,
    // not from the state.
    switch (desc.primitiveTopology) {
    case RenderPrimitiveTopology::POINT_LIST:
        stateDesc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_POINT;
        topology = D3D_PRIMITIVE_TOPOLOGY_POINTLIST;
        break;
    case RenderPrimitiveTopology::LINE_LIST:
        stateDesc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_LINE;
        topology = D3D_PRIMITIVE_TOPOLOGY_LINELIST;
        break;
    case RenderPrimitiveTopology::TRIANGLE_LIST:
        stateDesc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
        topology = D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST;
        break;
    case RenderPrimitiveTopology::TRIANGLE_STRIP:
        stateDesc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_TRIANGLE;
        topology = D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP;
        break;
    default:
        stateDesc.PrimitiveTopologyType = D3D12_PRIMITIVE_TOPOLOGY_TYPE_UNDEFINED;
        topology = D3D_PRIMITIVE_TOPOLOGY_UNDEFINED;
        break;
    }
    stateDesc.NumRenderTargets = targets;
    for (uint32_t i = 0; i < targets; i++) stateDesc.RTVFormats[i] = DXGI_FORMAT(toDXGIFormat(desc.renderTargetFormat[i]));
    stateDesc.DSVFormat = DXGI_FORMAT(toDXGIFormat(desc.depthTargetFormat));
    stateDesc.SampleDesc.Count = desc.multisampling.sampleCount;
    stateDesc.SampleDesc.Quality = 0;
    // The slots are copied, so they remain available after the caller's description is gone.
    inputSlots.assign(desc.inputSlots, desc.inputSlots + desc.inputSlotsCount);
    device->d3d->CreateGraphicsPipelineState(&stateDesc, IID_ID3D12PipelineState, reinterpret_cast<void **>(&state));
}

D3D12GraphicsPipeline::~D3D12GraphicsPipeline() { releaseApi(state); }

std::unique_ptr<RenderPipeline> D3D12Device::createComputePipeline(const RenderComputePipelineDesc &desc) {
    return std::make_unique<D3D12ComputePipeline>(this, desc);
}

std::unique_ptr<RenderPipeline> D3D12Device::createGraphicsPipeline(const RenderGraphicsPipelineDesc &desc) {
    return std::make_unique<D3D12GraphicsPipeline>(this, desc);
}

} // namespace Vexel
