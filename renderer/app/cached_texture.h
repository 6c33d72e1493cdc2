#pragma once

// The texture cache's record of one GPU texture: one made from texture memory (TMEM), or a
// replacement image of a texture pack.

#include <cstdint>
#include <memory>
#include <vector>

#include "renderer/shaders/display_records.h"
#include "renderer/rhi/render_interface.h"

namespace Vexel {

struct CachedTexture {
    uint64_t creationFrame = 0; // submission frame of the upload request; 0 for replacements
    // Decoded from the raw bytes (TMEM uploads with decoding), or the replacement image.
    std::unique_ptr<RenderTexture> texture;
    std::unique_ptr<RenderTexture> tmem; // the raw texture-memory bytes (TMEM uploads only)
    RenderFormat format = RenderFormat::UNKNOWN; // of `texture`; R8_UINT while only the raw bytes exist
    uint32_t width = 0;                          // texels (whole blocks for block-compressed images)
    uint32_t height = 0;
    int32_t tlut = 0; // palette mode of the upload; 0 without a palette
    TileDescriptor tileDescriptor = {};
    uint32_t mipLevels = 0;  // 0 for TMEM textures
    uint64_t memorySize = 0; // bytes the upload occupied; the unit of the pool statistics
    // The TMEM bytes of the upload, kept for hashing under older hash versions. Declared last so
    // that a record releases them first, then its TMEM texture, then its sampled texture.
    std::vector<uint8_t> bytes;
    bool decodeTMEM = false; // decoded from TMEM (only then can older hash versions be computed)
};

// Textures taken out of use and released once no frame can refer to them any more.
using PendingDeletion = std::vector<std::unique_ptr<CachedTexture>>;

} // namespace Vexel
