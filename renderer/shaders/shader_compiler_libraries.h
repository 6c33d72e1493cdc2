#pragma once

// The shader compiler's dynamic libraries, loaded once at the start of the application's set-up
// from the folder of the program's own module. Only the Direct3D 12 path on Windows has such
// libraries; elsewhere there is nothing to load and the call succeeds.

#include <span>
#include <string>

namespace Vexel {

struct ShaderCompilerLibrary {
    std::string fileName; // UTF-8
    bool required;
};

// "dxil.dll" first, then "dxcompiler.dll"; both required.
std::span<const ShaderCompilerLibrary> shaderCompilerLibraryTable();

// True when every required library was loaded (always true where the platform has none).
bool loadShaderCompilerLibraries();

} // namespace Vexel
