#pragma once

// The renderer's thin wrapper of the DirectX Shader Compiler: HLSL text compiled from memory to
// DXIL or SPIR-V with fixed argument lists, and DXIL libraries linked into a finished shader.
// Compile and link errors are thrown as std::runtime_error carrying the compiler's own message
// after "Shader compilation error: ".
//
// The compiler's COM interfaces exist on Windows only: elsewhere the wrapper creates no instance
// and prints nothing, and compile and link leave their output untouched. The rules that decide
// what it does (the argument lists, the result check) are the platform-free functions below.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "renderer/rhi/render_types.h"

struct IDxcBlob;
struct IDxcCompiler;
struct IDxcUtils;

namespace Vexel {

// The arguments compile hands to the compiler for a shader format and target: "-Qstrip_debug",
// then for DXIL "-Qstrip_reflect"; for SPIR-V "-spirv" and "-fvk-use-dx-layout", then
// "-fvk-invert-y" for a vertex target ("vs" in it), otherwise the Vulkan 1.1 / SPIR-V 1.4
// target environment and the ray-tracing extension for a library target ("lib" in it). Nothing
// (no compilation) for any other format.
std::optional<std::vector<std::wstring>> dxcCompileArguments(RenderShaderFormat format, const std::wstring &target);

// The result check of compile and link: returns when the status succeeded; otherwise throws
// "Shader compilation error: " followed by the error text (up to its first NUL), or "Failed to
// get shader compiler error" when no error buffer could be had (errors null).
void checkShaderCompilerResult(bool succeeded, const void *errors, size_t errorsSize);

class ShaderCompilerDxc {
public:
    ShaderCompilerDxc();
    ShaderCompilerDxc(const ShaderCompilerDxc &) = delete;
    ShaderCompilerDxc &operator=(const ShaderCompilerDxc &) = delete;
    ~ShaderCompilerDxc();

    // Compiles the source with the entry point and target; output receives the result blob.
    void compile(const std::string &source, const std::wstring &entryName, const std::wstring &target,
                 RenderShaderFormat shaderFormat, IDxcBlob **output);
    // Links the named libraries into the entry point's shader for the target.
    void link(const std::wstring &entryName, const std::wstring &target, IDxcBlob **libraries,
              const wchar_t **libraryNames, uint32_t count, IDxcBlob **output);

    IDxcCompiler *compiler = nullptr;
    IDxcUtils *utils = nullptr;
};

// What the raster shader compiler needs to build a Direct3D 12 specialised shader: HLSL text
// compiled into DXIL libraries and libraries linked into a shader. The program uses the DXC glue
// (DxcDxilCompiler); tests put a recording compiler in its place.
class DxilCompiler {
public:
    // A blob the compiler made or wrapped; released when destroyed.
    class Blob {
    public:
        virtual ~Blob() = default;
        virtual const void *data() const = 0;
        virtual size_t size() const = 0;
    };

    virtual ~DxilCompiler() = default;
    // Whether compile and link can work at all.
    virtual bool available() const = 0;
    // A blob over bytes the caller keeps alive (the embedded raster libraries); null on failure.
    virtual std::unique_ptr<Blob> wrap(const void *data, size_t size) = 0;
    // The text compiled into a DXIL library; null when it could not be (reported). Compile
    // errors throw "Shader compilation error: ...".
    virtual std::unique_ptr<Blob> compile(const std::string &source, const std::wstring &entryName,
                                          const std::wstring &target) = 0;
    // The libraries (blobs of this compiler) registered under the names and linked into the entry
    // point's shader; null when it could not be (reported). Link errors throw.
    virtual std::unique_ptr<Blob> link(const std::wstring &entryName, const std::wstring &target,
                                       const Blob *const *libraries, const wchar_t *const *libraryNames,
                                       uint32_t count) = 0;
};

// The DXC glue as a DxilCompiler. Available when the glue has its compiler and utils instances,
// which only Windows gives it.
class DxcDxilCompiler : public DxilCompiler {
public:
    explicit DxcDxilCompiler(ShaderCompilerDxc &dxc) : dxc(dxc) {}
    bool available() const override;
    std::unique_ptr<Blob> wrap(const void *data, size_t size) override;
    std::unique_ptr<Blob> compile(const std::string &source, const std::wstring &entryName,
                                  const std::wstring &target) override;
    std::unique_ptr<Blob> link(const std::wstring &entryName, const std::wstring &target, const Blob *const *libraries,
                               const wchar_t *const *libraryNames, uint32_t count) override;

    ShaderCompilerDxc &dxc;
};

} // namespace Vexel
