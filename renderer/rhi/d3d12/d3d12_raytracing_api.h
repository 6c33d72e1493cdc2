#pragma once

// The raytracing part of Direct3D 12 as the back end sees it. On Windows these are the SDK's own
// types (ID3D12Device5 and up, ID3D12GraphicsCommandList4). vkd3d has none of them, so off
// Windows this header declares its own: the records and the few interface methods the back end
// calls, with the same names and field meanings. No vkd3d object ever implements them (the
// identities below are this layer's own, so a QueryInterface to vkd3d can never answer with
// one); tests implement them to watch what the back end hands to the API.
//
// Where the interfaces of a device come from is a D3D12RaytracingApi: the platform's adapter
// layer makes one for a device that reports a raytracing tier.

#include "renderer/rhi/d3d12/d3d12_api.h"

#include <cstdint>
#include <memory>
#include <string>

namespace Vexel {

#ifdef _WIN32

static_assert(sizeof(wchar_t) == sizeof(char16_t), "Windows names are UTF-16");
using D3D12ExportName = LPCWSTR;
inline D3D12ExportName exportName(const std::u16string &text) {
    return reinterpret_cast<LPCWSTR>(text.c_str());
}
inline constexpr D3D12_RAYTRACING_TIER D3D12RaytracingTier_1_1 = D3D12_RAYTRACING_TIER_1_1;
inline constexpr uint32_t D3D12ShaderIdentifierBytes = D3D12_SHADER_IDENTIFIER_SIZE_IN_BYTES;

#else

// Names are UTF-16 texts, as on Windows.
using D3D12ExportName = const char16_t *;
inline D3D12ExportName exportName(const std::u16string &text) { return text.c_str(); }
inline constexpr D3D12_RAYTRACING_TIER D3D12RaytracingTier_1_1 = D3D12_RAYTRACING_TIER(0xb);
inline constexpr uint32_t D3D12ShaderIdentifierBytes = 32;

enum D3D12_STATE_SUBOBJECT_TYPE : uint32_t {
    D3D12_STATE_SUBOBJECT_TYPE_STATE_OBJECT_CONFIG = 0,
    D3D12_STATE_SUBOBJECT_TYPE_GLOBAL_ROOT_SIGNATURE = 1,
    D3D12_STATE_SUBOBJECT_TYPE_LOCAL_ROOT_SIGNATURE = 2,
    D3D12_STATE_SUBOBJECT_TYPE_NODE_MASK = 3,
    D3D12_STATE_SUBOBJECT_TYPE_DXIL_LIBRARY = 5,
    D3D12_STATE_SUBOBJECT_TYPE_EXISTING_COLLECTION = 6,
    D3D12_STATE_SUBOBJECT_TYPE_SUBOBJECT_TO_EXPORTS_ASSOCIATION = 7,
    D3D12_STATE_SUBOBJECT_TYPE_DXIL_SUBOBJECT_TO_EXPORTS_ASSOCIATION = 8,
    D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_SHADER_CONFIG = 9,
    D3D12_STATE_SUBOBJECT_TYPE_RAYTRACING_PIPELINE_CONFIG = 10,
    D3D12_STATE_SUBOBJECT_TYPE_HIT_GROUP = 11,
};

struct D3D12_STATE_SUBOBJECT {
    D3D12_STATE_SUBOBJECT_TYPE Type;
    const void *pDesc;
};

enum D3D12_STATE_OBJECT_TYPE : uint32_t {
    D3D12_STATE_OBJECT_TYPE_COLLECTION = 0,
    D3D12_STATE_OBJECT_TYPE_RAYTRACING_PIPELINE = 3,
};

struct D3D12_STATE_OBJECT_DESC {
    D3D12_STATE_OBJECT_TYPE Type;
    UINT NumSubobjects;
    const D3D12_STATE_SUBOBJECT *pSubobjects;
};

enum D3D12_STATE_OBJECT_FLAGS : uint32_t {
    D3D12_STATE_OBJECT_FLAG_NONE = 0,
    D3D12_STATE_OBJECT_FLAG_ALLOW_LOCAL_DEPENDENCIES_ON_EXTERNAL_DEFINITIONS = 0x1,
    D3D12_STATE_OBJECT_FLAG_ALLOW_EXTERNAL_DEPENDENCIES_ON_LOCAL_DEFINITIONS = 0x2,
    D3D12_STATE_OBJECT_FLAG_ALLOW_STATE_OBJECT_ADDITIONS = 0x4,
};

struct D3D12_STATE_OBJECT_CONFIG {
    D3D12_STATE_OBJECT_FLAGS Flags;
};

struct D3D12_GLOBAL_ROOT_SIGNATURE {
    ID3D12RootSignature *pGlobalRootSignature;
};

struct D3D12_LOCAL_ROOT_SIGNATURE {
    ID3D12RootSignature *pLocalRootSignature;
};

enum D3D12_EXPORT_FLAGS : uint32_t { D3D12_EXPORT_FLAG_NONE = 0 };

struct D3D12_EXPORT_DESC {
    D3D12ExportName Name;
    D3D12ExportName ExportToRename;
    D3D12_EXPORT_FLAGS Flags;
};

struct D3D12_DXIL_LIBRARY_DESC {
    D3D12_SHADER_BYTECODE DXILLibrary;
    UINT NumExports;
    D3D12_EXPORT_DESC *pExports;
};

struct D3D12_SUBOBJECT_TO_EXPORTS_ASSOCIATION {
    const D3D12_STATE_SUBOBJECT *pSubobjectToAssociate;
    UINT NumExports;
    D3D12ExportName *pExports;
};

enum D3D12_HIT_GROUP_TYPE : uint32_t {
    D3D12_HIT_GROUP_TYPE_TRIANGLES = 0,
    D3D12_HIT_GROUP_TYPE_PROCEDURAL_PRIMITIVE = 1,
};

struct D3D12_HIT_GROUP_DESC {
    D3D12ExportName HitGroupExport;
    D3D12_HIT_GROUP_TYPE Type;
    D3D12ExportName AnyHitShaderImport;
    D3D12ExportName ClosestHitShaderImport;
    D3D12ExportName IntersectionShaderImport;
};

struct D3D12_RAYTRACING_SHADER_CONFIG {
    UINT MaxPayloadSizeInBytes;
    UINT MaxAttributeSizeInBytes;
};

struct D3D12_RAYTRACING_PIPELINE_CONFIG {
    UINT MaxTraceRecursionDepth;
};

enum D3D12_RAYTRACING_GEOMETRY_TYPE : uint32_t {
    D3D12_RAYTRACING_GEOMETRY_TYPE_TRIANGLES = 0,
    D3D12_RAYTRACING_GEOMETRY_TYPE_PROCEDURAL_PRIMITIVE_AABBS = 1,
};

enum D3D12_RAYTRACING_GEOMETRY_FLAGS : uint32_t {
    D3D12_RAYTRACING_GEOMETRY_FLAG_NONE = 0,
    D3D12_RAYTRACING_GEOMETRY_FLAG_OPAQUE = 0x1,
    D3D12_RAYTRACING_GEOMETRY_FLAG_NO_DUPLICATE_ANYHIT_INVOCATION = 0x2,
};

struct D3D12_GPU_VIRTUAL_ADDRESS_AND_STRIDE {
    D3D12_GPU_VIRTUAL_ADDRESS StartAddress;
    UINT64 StrideInBytes;
};

struct D3D12_GPU_VIRTUAL_ADDRESS_RANGE {
    D3D12_GPU_VIRTUAL_ADDRESS StartAddress;
    UINT64 SizeInBytes;
};

struct D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE {
    D3D12_GPU_VIRTUAL_ADDRESS StartAddress;
    UINT64 SizeInBytes;
    UINT64 StrideInBytes;
};

struct D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC {
    D3D12_GPU_VIRTUAL_ADDRESS Transform3x4;
    DXGI_FORMAT IndexFormat;
    DXGI_FORMAT VertexFormat;
    UINT IndexCount;
    UINT VertexCount;
    D3D12_GPU_VIRTUAL_ADDRESS IndexBuffer;
    D3D12_GPU_VIRTUAL_ADDRESS_AND_STRIDE VertexBuffer;
};

struct D3D12_RAYTRACING_AABB {
    FLOAT MinX, MinY, MinZ, MaxX, MaxY, MaxZ;
};

struct D3D12_RAYTRACING_GEOMETRY_AABBS_DESC {
    UINT64 AABBCount;
    D3D12_GPU_VIRTUAL_ADDRESS_AND_STRIDE AABBs;
};

struct D3D12_RAYTRACING_GEOMETRY_DESC {
    D3D12_RAYTRACING_GEOMETRY_TYPE Type;
    D3D12_RAYTRACING_GEOMETRY_FLAGS Flags;
    union {
        D3D12_RAYTRACING_GEOMETRY_TRIANGLES_DESC Triangles;
        D3D12_RAYTRACING_GEOMETRY_AABBS_DESC AABBs;
    };
};

enum D3D12_RAYTRACING_INSTANCE_FLAGS : uint32_t {
    D3D12_RAYTRACING_INSTANCE_FLAG_NONE = 0,
    D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_CULL_DISABLE = 0x1,
    D3D12_RAYTRACING_INSTANCE_FLAG_TRIANGLE_FRONT_COUNTERCLOCKWISE = 0x2,
    D3D12_RAYTRACING_INSTANCE_FLAG_FORCE_OPAQUE = 0x4,
    D3D12_RAYTRACING_INSTANCE_FLAG_FORCE_NON_OPAQUE = 0x8,
};

struct D3D12_RAYTRACING_INSTANCE_DESC {
    FLOAT Transform[3][4];
    UINT InstanceID : 24;
    UINT InstanceMask : 8;
    UINT InstanceContributionToHitGroupIndex : 24;
    UINT Flags : 8;
    D3D12_GPU_VIRTUAL_ADDRESS AccelerationStructure;
};

enum D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS : uint32_t {
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_NONE = 0,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_UPDATE = 0x1,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_ALLOW_COMPACTION = 0x2,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_TRACE = 0x4,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PREFER_FAST_BUILD = 0x8,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_MINIMIZE_MEMORY = 0x10,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAG_PERFORM_UPDATE = 0x20,
};

enum D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE : uint32_t {
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_TOP_LEVEL = 0,
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE_BOTTOM_LEVEL = 1,
};

enum D3D12_ELEMENTS_LAYOUT : uint32_t {
    D3D12_ELEMENTS_LAYOUT_ARRAY = 0,
    D3D12_ELEMENTS_LAYOUT_ARRAY_OF_POINTERS = 1,
};

struct D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS {
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_TYPE Type;
    D3D12_RAYTRACING_ACCELERATION_STRUCTURE_BUILD_FLAGS Flags;
    UINT NumDescs;
    D3D12_ELEMENTS_LAYOUT DescsLayout;
    union {
        D3D12_GPU_VIRTUAL_ADDRESS InstanceDescs;
        const D3D12_RAYTRACING_GEOMETRY_DESC *pGeometryDescs;
        const D3D12_RAYTRACING_GEOMETRY_DESC *const *ppGeometryDescs;
    };
};

struct D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO {
    UINT64 ResultDataMaxSizeInBytes;
    UINT64 ScratchDataSizeInBytes;
    UINT64 UpdateScratchDataSizeInBytes;
};

struct D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC {
    D3D12_GPU_VIRTUAL_ADDRESS DestAccelerationStructureData;
    D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS Inputs;
    D3D12_GPU_VIRTUAL_ADDRESS SourceAccelerationStructureData;
    D3D12_GPU_VIRTUAL_ADDRESS ScratchAccelerationStructureData;
};

// Post-build information is never asked for; the record is only named.
struct D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC;

struct D3D12_DISPATCH_RAYS_DESC {
    D3D12_GPU_VIRTUAL_ADDRESS_RANGE RayGenerationShaderRecord;
    D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE MissShaderTable;
    D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE HitGroupTable;
    D3D12_GPU_VIRTUAL_ADDRESS_RANGE_AND_STRIDE CallableShaderTable;
    UINT Width;
    UINT Height;
    UINT Depth;
};

// The interfaces, each with the methods the back end calls.

struct ID3D12StateObject : public IUnknown {};

struct ID3D12StateObjectProperties : public IUnknown {
    // The 32-byte identifier of an export, owned by the state object; null for an unknown name.
    virtual void *STDMETHODCALLTYPE GetShaderIdentifier(D3D12ExportName exportName) = 0;
};

struct ID3D12Device5 : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateStateObject(const D3D12_STATE_OBJECT_DESC *desc, REFIID riid,
                                                        void **stateObject) = 0;
    virtual void STDMETHODCALLTYPE GetRaytracingAccelerationStructurePrebuildInfo(
        const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_INPUTS *desc,
        D3D12_RAYTRACING_ACCELERATION_STRUCTURE_PREBUILD_INFO *info) = 0;
};

struct ID3D12Device7 : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE AddToStateObject(const D3D12_STATE_OBJECT_DESC *addition,
                                                       ID3D12StateObject *stateObjectToGrowFrom, REFIID riid,
                                                       void **newStateObject) = 0;
};

struct ID3D12GraphicsCommandList4 : public IUnknown {
    virtual void STDMETHODCALLTYPE SetPipelineState1(ID3D12StateObject *stateObject) = 0;
    virtual void STDMETHODCALLTYPE BuildRaytracingAccelerationStructure(
        const D3D12_BUILD_RAYTRACING_ACCELERATION_STRUCTURE_DESC *desc, UINT numPostbuildInfoDescs,
        const D3D12_RAYTRACING_ACCELERATION_STRUCTURE_POSTBUILD_INFO_DESC *postbuildInfoDescs) = 0;
    virtual void STDMETHODCALLTYPE DispatchRays(const D3D12_DISPATCH_RAYS_DESC *desc) = 0;
};

// This layer's own identities (not the SDK's).
inline constexpr GUID IID_ID3D12StateObject = {
    0x7e1f5a30, 0x9d4b, 0x4c61, {0xa8, 0x0e, 0x56, 0x4b, 0x2f, 0xc1, 0x93, 0x01}};
inline constexpr GUID IID_ID3D12StateObjectProperties = {
    0x7e1f5a30, 0x9d4b, 0x4c61, {0xa8, 0x0e, 0x56, 0x4b, 0x2f, 0xc1, 0x93, 0x02}};

#endif

static_assert(sizeof(D3D12_RAYTRACING_INSTANCE_DESC) == 64, "the instance description is 64 bytes");

// The raytracing interfaces of one device. None of the pointers is owned by the caller; they
// live as long as this object, which lives no longer than the device it was made for.
class D3D12RaytracingApi {
public:
    virtual ~D3D12RaytracingApi() = default;
    // OPTIONS5's raytracing tier of the device (D3D12_RAYTRACING_TIER_NOT_SUPPORTED when the
    // query fails).
    virtual D3D12_RAYTRACING_TIER tier() = 0;
    virtual ID3D12Device5 *device() = 0;
    // The device's state-object additions, or null when it has none.
    virtual ID3D12Device7 *additions() = 0;
    // The raytracing commands of a command list made by the device, or null.
    virtual ID3D12GraphicsCommandList4 *commands(D3D12ListApi *list) = 0;
};

#ifdef _WIN32
// The interfaces of a Windows device, which implements all of them itself.
std::unique_ptr<D3D12RaytracingApi> createD3D12DeviceRaytracingApi(D3D12DeviceApi *device);
#endif

} // namespace Vexel
