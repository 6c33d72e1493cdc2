/*
 * Compiles HLSL and links shader libraries through the DirectX shader compiler's COM interfaces on
 * Windows; elsewhere the same methods are stubs that yield nothing. ShaderCompilerDxc does the
 * calls and hands out raw blobs, and DxcDxilCompiler wraps these in owning objects for DXIL.
 * Compile and link both end in takeResult, which releases the COM objects and then throws if the
 * compiler reported a failure. Failures in setting up a call are only reported and leave the
 * output unwritten, which the wrapper turns into null.
 */
#include "renderer/shaders/shader_compiler_dxc.h"

#include <cstring>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>

#include <dxcapi.h>

#include "renderer/rhi/render_report.h"
#endif

namespace Vexel {

// Chooses the switches by format and by a substring of the target. For SPIR-V, "ps_6_0" gets the
// three common ones, "vs_6_0" also the Y inversion, and "lib_6_3" the ray tracing environment and
// extension. Any other format gives no list at all, which compile takes as nothing to do.
std::optional<std::vector<std::wstring>> dxcCompileArguments(RenderShaderFormat format, const std::wstring &target) {
    std::vector<std::wstring> arguments = {L"-Qstrip_debug"};
    switch (format) {
    case RenderShaderFormat::DXIL: arguments.push_back(L"-Qstrip_reflect"); break;
    case RenderShaderFormat::SPIRV:
        arguments.push_back(L"-spirv");
        // Keeps buffer layouts by the DirectX packing rules, so the same data fits both the DXIL
        // and the SPIR-V shader.
        arguments.push_back(L"-fvk-use-dx-layout");
        if (target.find(L"vs") != std::wstring::npos) {
            // Vulkan's clip space has Y pointing the other way from Direct3D's, so vertex shaders
            // negate the Y of their position.
            arguments.push_back(L"-fvk-invert-y");
        } else if (target.find(L"lib") != std::wstring::npos) {
            arguments.push_back(L"-fspv-target-env=vulkan1.1spirv1.4");
            arguments.push_back(L"-fspv-extension=SPV_KHR_ray_tracing");
        }
        break;
    default: return std::nullopt;
    }
    return arguments;
}

// Returns quietly on success and throws otherwise. Null errors mean that no error text could be
// had, which gets its own message. The text need not end in a zero: reading stops at the first
// zero byte or at errorsSize.
void checkShaderCompilerResult(bool succeeded, const void *errors, size_t errorsSize) {
    if (succeeded) return;
    if (errors == nullptr) throw std::runtime_error("Failed to get shader compiler error");
    const char *text = static_cast<const char *>(errors);
    throw std::runtime_error("Shader compilation error: " + std::string(text, strnlen(text, errorsSize)));
}

#ifdef _WIN32

namespace {

using CreateInstance = HRESULT(WINAPI *)(REFCLSID, REFIID, LPVOID *);

// DxcCreateInstance of the compiler library the application loaded.
HRESULT createInstance(REFCLSID id, REFIID interfaceId, void **object) {
    // Only looks up a module that is already in the process and neither loads it nor holds a
    // reference. A missing library and a missing export give the same error code.
    HMODULE module = GetModuleHandleA("dxcompiler.dll");
    const auto create = module != nullptr ? reinterpret_cast<CreateInstance>(GetProcAddress(module, "DxcCreateInstance"))
                                          : nullptr;
    if (create == nullptr) return HRESULT_FROM_WIN32(ERROR_MOD_NOT_FOUND);
    return create(id, interfaceId, object);
}

// Checks the result of a compile or link (null when the call itself failed): throws for a
// failure, otherwise its blob goes to output. The result and the call's own object (its source
// blob or linker) are released either way.
void takeResult(HRESULT call, IDxcOperationResult *result, IUnknown *owner, IDxcBlob **output) {
    // Starting from failure means that a failed call or a null result needs no branch of its own;
    // only GetStatus can turn this into success.
    HRESULT status = E_FAIL;
    if (SUCCEEDED(call) && result != nullptr) result->GetStatus(&status);
    std::string text;
    bool hasErrors = false;
    if (FAILED(status) && result != nullptr) {
        IDxcBlobEncoding *errors = nullptr;
        hasErrors = SUCCEEDED(result->GetErrorBuffer(&errors)) && errors != nullptr;
        if (hasErrors) {
            // The text is copied because its buffer goes away with the release below.
            text.assign(static_cast<const char *>(errors->GetBufferPointer()), errors->GetBufferSize());
            errors->Release();
        }
    } else if (SUCCEEDED(status)) {
        result->GetResult(output);
    }
    if (result != nullptr) result->Release();
    owner->Release();
    // Comes after both releases, since it may throw. The flag, not the length, decides on null, so
    // an empty error text still counts as one.
    checkShaderCompilerResult(SUCCEEDED(status), hasErrors ? text.data() : nullptr, text.size());
}

} // namespace

// Either object may end up missing, and a failed compiler skips the attempt at the utilities.
// Construction does not throw for this; available tells whether both exist.
ShaderCompilerDxc::ShaderCompilerDxc() {
    HRESULT hr = createInstance(CLSID_DxcCompiler, IID_PPV_ARGS(&compiler));
    if (FAILED(hr)) {
        compiler = nullptr;
        reportRenderMessagef("DxcCreateInstance(DxcCompiler) failed with error code 0x%lX.", hr);
        return;
    }
    hr = createInstance(CLSID_DxcUtils, IID_PPV_ARGS(&utils));
    if (FAILED(hr)) {
        utils = nullptr;
        reportRenderMessagef("DxcCreateInstance(DxcUtils) failed with error code 0x%lX.", hr);
    }
}

ShaderCompilerDxc::~ShaderCompilerDxc() {
    if (compiler != nullptr) compiler->Release();
    if (utils != nullptr) utils->Release();
}

// Needs both COM objects, which it does not check. Compiler errors arrive as an exception from
// takeResult; the early returns leave output as the caller set it.
void ShaderCompilerDxc::compile(const std::string &source, const std::wstring &entryName, const std::wstring &target,
                                RenderShaderFormat shaderFormat, IDxcBlob **output) {
    IDxcBlobEncoding *sourceBlob = nullptr;
    // The blob points at the source string without copying it. That holds because the blob is
    // released before this method ends.
    HRESULT hr = utils->CreateBlobFromPinned(source.data(), UINT32(source.size()), 0, &sourceBlob);
    if (FAILED(hr)) {
        reportRenderMessagef("CreateBlobFromPinned failed with error code 0x%lX.", hr);
        return;
    }
    const std::optional<std::vector<std::wstring>> arguments = dxcCompileArguments(shaderFormat, target);
    if (!arguments) {
        // takeResult is not reached on this path, so the source blob must be released here.
        sourceBlob->Release();
        return;
    }
    std::vector<LPCWSTR> pointers;
    // These pointers borrow the strings in arguments, which must stay unchanged until Compile
    // returns.
    for (const std::wstring &argument : *arguments) pointers.push_back(argument.c_str());
    IDxcOperationResult *result = nullptr;
    hr = compiler->Compile(sourceBlob, L"", entryName.c_str(), target.c_str(), pointers.data(), UINT32(pointers.size()),
                           nullptr, 0, nullptr, &result);
    takeResult(hr, result, sourceBlob, output);
}

// Makes a linker for this one call. The entry and target describe the linked shader, and the two
// arrays run in parallel with count entries each.
void ShaderCompilerDxc::link(const std::wstring &entryName, const std::wstring &target, IDxcBlob **libraries,
                             const wchar_t **libraryNames, uint32_t count, IDxcBlob **output) {
    IDxcLinker *linker = nullptr;
    HRESULT hr = createInstance(CLSID_DxcLinker, IID_PPV_ARGS(&linker));
    if (FAILED(hr)) {
        reportRenderMessagef("DxcCreateInstance(DxcLinker) failed with error code 0x%lX.", hr);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Link finds the libraries by these names, so the same array is passed to both calls.
        hr = linker->RegisterLibrary(libraryNames[i], libraries[i]);
        if (FAILED(hr)) {
            reportRenderMessagef("RegisterLibrary failed with error code 0x%lX.", hr);
            linker->Release();
            return;
        }
    }
    IDxcOperationResult *result = nullptr;
    hr = linker->Link(entryName.c_str(), target.c_str(), libraryNames, count, nullptr, 0, &result);
    takeResult(hr, result, linker, output);
}

namespace {

// A compiler blob, released with it.
class DxcBlob : public DxilCompiler::Blob {
public:
    // Takes over the caller's reference without adding one, so the blob must not be null or be
    // released elsewhere.
    explicit DxcBlob(IDxcBlob *blob) : blob(blob) {}
    ~DxcBlob() override { blob->Release(); }
    const void *data() const override { return blob->GetBufferPointer(); }
    size_t size() const override { return blob->GetBufferSize(); }
    IDxcBlob *blob;
};

// Null passes through as null, which is how a call that left its output unwritten reaches the
// user.
std::unique_ptr<DxilCompiler::Blob> adopt(IDxcBlob *blob) {
    return blob != nullptr ? std::make_unique<DxcBlob>(blob) : nullptr;
}

} // namespace

bool DxcDxilCompiler::available() const { return dxc.compiler != nullptr && dxc.utils != nullptr; }

// The bytes are not copied: data must stay alive and unchanged as long as the returned blob. The
// size is passed on as 32 bits, so it has to be below 4 GiB.
std::unique_ptr<DxilCompiler::Blob> DxcDxilCompiler::wrap(const void *data, size_t size) {
    if (dxc.utils == nullptr) return nullptr;
    IDxcBlobEncoding *blob = nullptr;
    const HRESULT hr = dxc.utils->CreateBlobFromPinned(data, UINT32(size), 0, &blob);
    if (FAILED(hr)) {
        reportRenderMessagef("CreateBlobFromPinned failed with error code 0x%lX.", hr);
        return nullptr;
    }
    return adopt(blob);
}

std::unique_ptr<DxilCompiler::Blob> DxcDxilCompiler::compile(const std::string &source, const std::wstring &entryName,
                                                             const std::wstring &target) {
    // Must start as null, as compile does not write it on its early returns.
    IDxcBlob *output = nullptr;
    dxc.compile(source, entryName, target, RenderShaderFormat::DXIL, &output);
    return adopt(output);
}

std::unique_ptr<DxilCompiler::Blob> DxcDxilCompiler::link(const std::wstring &entryName, const std::wstring &target,
                                                          const Blob *const *libraries,
                                                          const wchar_t *const *libraryNames, uint32_t count) {
    std::vector<IDxcBlob *> blobs;
    // The cast is unchecked, so each library has to be a non-null blob made by this class. The
    // pointers are borrowed; the callers' blobs keep their references.
    for (uint32_t i = 0; i < count; ++i) blobs.push_back(static_cast<const DxcBlob *>(libraries[i])->blob);
    std::vector<const wchar_t *> names(libraryNames, libraryNames + count);
    IDxcBlob *output = nullptr;
    dxc.link(entryName, target, blobs.data(), names.data(), count, &output);
    return adopt(output);
}

#else

ShaderCompilerDxc::ShaderCompilerDxc() = default;
ShaderCompilerDxc::~ShaderCompilerDxc() = default;

// The output is not touched, so a caller that set it to null beforehand still reads null.
void ShaderCompilerDxc::compile(const std::string &, const std::wstring &, const std::wstring &, RenderShaderFormat,
                                IDxcBlob **) {}

void ShaderCompilerDxc::link(const std::wstring &, const std::wstring &, IDxcBlob **, const wchar_t **, uint32_t,
                             IDxcBlob **) {}

// Without the compiler's COM interfaces nothing can be wrapped, compiled or linked.
bool DxcDxilCompiler::available() const { return dxc.compiler != nullptr && dxc.utils != nullptr; }
std::unique_ptr<DxilCompiler::Blob> DxcDxilCompiler::wrap(const void *, size_t) { return nullptr; }
std::unique_ptr<DxilCompiler::Blob> DxcDxilCompiler::compile(const std::string &, const std::wstring &,
                                                             const std::wstring &) {
    return nullptr;
}
std::unique_ptr<DxilCompiler::Blob> DxcDxilCompiler::link(const std::wstring &, const std::wstring &,
                                                          const Blob *const *, const wchar_t *const *, uint32_t) {
    return nullptr;
}

#endif

} // namespace Vexel
