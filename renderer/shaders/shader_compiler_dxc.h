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

} // namespace Vexel
