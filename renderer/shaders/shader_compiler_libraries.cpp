/*
 * Loads the shader compiler's DLLs by full path from the folder of the module that contains this
 * code, going through a fixed table in order and stopping at the first required one that fails.
 * Outside Windows the call does nothing and reports success.
 */
#include "renderer/shaders/shader_compiler_libraries.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdio>

#include "renderer/rhi/text_conversion.h"
#endif

namespace Vexel {

std::span<const ShaderCompilerLibrary> shaderCompilerLibraryTable() {
    static const ShaderCompilerLibrary table[] = {{"dxil.dll", true}, {"dxcompiler.dll", true}};
    return table;
}

#ifdef _WIN32

bool loadShaderCompilerLibraries() {
    HMODULE module = nullptr;
    // The function's own address identifies the module, so the folder is right even when this code
    // sits in a DLL. No reference is added, so there is no handle to free.
    if (!GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                            reinterpret_cast<LPCWSTR>(&loadShaderCompilerLibraries), &module)) {
        std::fprintf(stderr, "GetModuleHandleExW failed with error code 0x%lX\n", GetLastError());
        return false;
    }
    wchar_t path[520];
    const DWORD length = GetModuleFileNameW(module, path, 520);
    // A result equal to the buffer size means a truncated path.
    if (length == 0 || length == 520) {
        std::fprintf(stderr, "GetModuleFileNameW failed with error code 0x%lX\n", GetLastError());
        return false;
    }
    std::wstring folder(path, length);
    const size_t separator = folder.find_last_of(L"\\/");
    // The trailing separator stays, so the file name can be appended directly.
    folder = separator == std::wstring::npos ? std::wstring() : folder.substr(0, separator + 1);
    for (const ShaderCompilerLibrary &library : shaderCompilerLibraryTable()) {
        const std::u16string name = utf8ToUtf16(library.fileName);
        const std::wstring full = folder + std::wstring(name.begin(), name.end());
        if (LoadLibraryW(full.c_str()) == nullptr && library.required) {
            std::fprintf(stderr, "LoadLibraryW with path %ls failed with error code 0x%lX\n", full.c_str(),
                         GetLastError());
            return false;
        }
    }
    return true;
}

#else

bool loadShaderCompilerLibraries() { return true; }

#endif

} // namespace Vexel
