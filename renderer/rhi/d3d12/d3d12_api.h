#pragma once

// The Direct3D 12 headers as the back end sees them: Windows' own, or vkd3d's off Windows. Only
// the back end's sources (and its tests) include this header.

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <d3d12.h>
#include <dxgi1_6.h>
#else
#ifndef VKD3D_WIN32_WCHAR
#define VKD3D_WIN32_WCHAR 1
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
// vkd3d returns aggregates (descriptor handles, descriptions) through a hidden result pointer,
// as on Windows; without this the C++ calls read garbage.
#ifndef WIDL_EXPLICIT_AGGREGATE_RETURNS
#define WIDL_EXPLICIT_AGGREGATE_RETURNS
#endif
#include <vkd3d.h>
#endif

#include <cstdint>

namespace Vexel {

// The interface levels the back end holds: the newest ones on Windows, the ones vkd3d offers
// elsewhere.
#ifdef _WIN32
using D3D12DeviceApi = ID3D12Device8;
using D3D12ListApi = ID3D12GraphicsCommandList4;
#define VELK_IID_DEVICE IID_ID3D12Device8
#define VELK_IID_LIST IID_ID3D12GraphicsCommandList4
#else
using D3D12DeviceApi = ID3D12Device;
using D3D12ListApi = ID3D12GraphicsCommandList1;
#define VELK_IID_DEVICE IID_ID3D12Device
#define VELK_IID_LIST IID_ID3D12GraphicsCommandList1
#endif

// Never use the headers' compound operators (|=, &=, ^=) on their flag enumerations off Windows:
// vkd3d's write through an int reference, which the optimiser may drop. Write `a = a | b`.

// The value a "0x%lX" of an HRESULT prints.
inline unsigned long hresultCode(HRESULT hr) { return (unsigned long)(uint32_t)hr; }

inline HRESULT serializeRootSignature(const D3D12_ROOT_SIGNATURE_DESC *desc, ID3DBlob **blob, ID3DBlob **errorBlob) {
#ifdef _WIN32
    return D3D12SerializeRootSignature(desc, D3D_ROOT_SIGNATURE_VERSION_1, blob, errorBlob);
#else
    return vkd3d_serialize_root_signature(desc, D3D_ROOT_SIGNATURE_VERSION_1, blob, errorBlob);
#endif
}

template <typename T> void releaseApi(T *&object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

} // namespace Vexel
