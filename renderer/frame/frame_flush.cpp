// The frame flush of a full sync: the frame's records are closed and checked, every draw call gets
// its RenderParams, the draw data goes to the GPU, the frame's TMEM loads are replayed to find or
// request every texture, the frame is optionally rendered into RDRAM, materials and lights are
// applied, and the Workload is handed over before the next one begins.
#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "renderer/display/draw_call.h"
#include "renderer/display/interpreter.h"
#include "renderer/display/rdp.h"
#include "renderer/display/rsp.h"
#include "renderer/display/texture_cache.h"
#include "renderer/display/tool_services.h"
#include "renderer/frame/buffer_uploader.h"
#include "renderer/frame/present_queue.h"
#include "renderer/frame/state_gpu.h"
#include "renderer/frame/workload_queue.h"
#include "renderer/shaders/raster_shader_compiler.h"
#include "renderer/shaders/render_params.h"
#include "renderer/shaders/shader_library.h"

namespace Vexel {

namespace {

void warn(Workload &workload, uint32_t kind, std::string text, uint32_t a, uint32_t b = 0, uint32_t c = 0) {
    WorkloadMessage &message = workload.messages.emplace_back();
    message.kind = kind;
    message.text = std::move(text);
    message.values[0] = a;
    message.values[1] = b;
    message.values[2] = c;
}

// The texels a tile really samples along one axis, from its sampled coordinate bounds.
struct TexelSpan {
    int64_t low;
    int64_t high;
};

TexelSpan sampledSpan(int32_t minimum, int32_t maximum, float shiftScale, uint16_t ul, uint16_t lr, uint8_t cm,
                      uint8_t mask) {
    TexelSpan span;
    if (maximum < minimum) {
        span = {INT_MIN, INT_MAX};
    } else {
        const int64_t origin = ul / 4;
        span.low = int64_t(std::trunc(double(minimum) * shiftScale)) - origin;
        span.high = int64_t(std::ceil(double(maximum) * shiftScale)) - origin;
    }
    if ((cm & 2) != 0 || mask == 0) {
        span.high = std::min<int64_t>(span.high, (int64_t(lr) - int64_t(ul) + 3) >> 2);
        span.low = std::max<int64_t>(span.low, 0);
    }
    if (mask != 0) {
        const int64_t extent = int64_t{1} << std::min<uint32_t>(mask, 15);
        span.high = span.low < 0 ? extent : std::min(span.high, extent);
    }
    return span;
}

uint16_t texelCount(int64_t high) { return uint16_t(std::clamp<int64_t>(high, 0, 0xffff)); }

// One valid tile at the flush: the clamp warnings, the sampled span of framebuffer and oversized
// tiles, and the choice between a tile copy and TMEM.
void checkTile(Workload &w, uint32_t index, bool developerMode) {
    DrawCallTile &tile = w.drawCallTiles[index];
    if (developerMode) {
        if (((tile.cms & 2) != 0 || tile.masks == 0) && tile.uls > tile.lrs) {
            warn(w, MessageTextureTile,
                 formatString("Texture tile #%u: The tile uses horizontal clamp, but the left coordinate is a higher "
                              "value than the right coordinate. Only one column of pixels can be used.",
                              index),
                 index);
        }
        if (((tile.cmt & 2) != 0 || tile.maskt == 0) && tile.ult > tile.lrt) {
            warn(w, MessageTextureTile,
                 formatString("Texture tile #%u: The tile uses vertical clamp, but the top coordinate is a higher "
                              "value than the bottom coordinate. Only one row of pixels can be used.",
                              index),
                 index);
        }
    }
    if (tile.fromFramebuffer != 0 || tile.exceedsTMEM != 0) {
        const RDPTile &gpu = w.rdpTiles[index];
        const TexelSpan s = sampledSpan(tile.minS, tile.maxS, gpu.shifts, tile.uls, tile.lrs, tile.cms, tile.masks);
        const TexelSpan t = sampledSpan(tile.minT, tile.maxT, gpu.shiftt, tile.ult, tile.lrt, tile.cmt, tile.maskt);
        if (tile.fromFramebuffer != 0) {
            if (tile.tileCopyWidth >= s.high && tile.tileCopyHeight >= t.high) {
                tile.exceedsTMEM = 0;
            } else {
                // Read from TMEM after all: its texture is the TMEM's, found by the load replay.
                tile.fromFramebuffer = 0;
                tile.reinterpret = 0;
                tile.textureHash = 0;
            }
        }
        if (tile.exceedsTMEM != 0 && (tile.width > 4096 || tile.height > 4096)) {
            tile.width = texelCount(s.high);
            tile.height = texelCount(t.high);
            tile.exceedsTMEM = tileExceedsTMEM(tile, tile.width, tile.height) ? 1 : 0;
        }
    }
    if (developerMode && tile.exceedsTMEM != 0) {
        warn(w, MessageTextureTile,
             formatString("Texture tile #%u: The tile can sample more bytes than what TMEM can hold due to using a big "
                          "mask or big clamp coordinates. Unable to provide a fast path for texture sampling.",
                          index),
             index);
    }
}

struct FlagInputs {
    bool threePointFiltering;
    uint32_t upscale2D;
    bool scaleLOD;
    bool usesHDR;
    uint32_t sampleCountLog2;
};

// The RenderFlags of a draw call apart from its tiles' bits.
uint32_t drawCallFlags(const DrawCall &call, uint32_t projectionType, const FlagInputs &in,
                       const BlenderInfo &blender) {
    using namespace RenderFlags;
    const uint32_t omH = uint32_t(call.otherMode >> 32);
    const bool rectangle = projectionType == ProjectionRectangle;
    const bool triangles = projectionType == ProjectionPerspective || projectionType == ProjectionOrthographic;
    const bool lod = (omH & (1u << 16)) != 0;
    uint32_t flags = blender.fastPathMode << blenderApproximationShift;
    if (rectangle) flags |= rect;
    const uint32_t filterMode = call.extendedFlags & 6;
    if (!in.threePointFiltering || filterMode == 4 || (filterMode == 2 && (omH & 0x3000) == 0x2000)) {
        flags |= linearFiltering;
    }
    const bool oneCycle = call.cycleType() == 0;
    if (combinerUsesTexture(call.combine, call.otherMode, 0, oneCycle)) flags |= usesTexture0;
    if (combinerUsesTexture(call.combine, call.otherMode, 1, oneCycle)) flags |= usesTexture1;
    if (in.usesHDR) flags |= usesHDR;
    flags |= (in.sampleCountLog2 & 3) << sampleCountLog2Shift;
    if (lod && (in.scaleLOD || (call.extendedFlags & 8) != 0)) flags |= upscaleLOD;
    if (!rectangle || in.upscale2D == 2 || (call.extendedFlags & 1) != 0 ||
        (in.upscale2D == 1 && !call.hasUnitTexelStep())) {
        flags |= upscale;
    }
    if (triangles) {
        if (call.noNearClipping != 0) flags |= noN;
        if ((call.geometryMode & call.cullBothBits) != 0) flags |= culling;
        if ((call.geometryMode & call.shadeSmoothBits) != 0) flags |= smoothShade;
    } else {
        flags |= noN | smoothShade;
    }
    return flags;
}

// The tiles' bits of a draw call: clamp and mirror modes and host samplers of the first two tiles, or
// the dynamic-tiles bit when a LOD chain mixes modes or formats.
uint32_t tileFlags(const DrawCall &call, const Workload &w) {
    using namespace RenderFlags;
    const uint32_t count = call.tileCount;
    if (count == 0 || size_t(call.tileIndex) + count > w.rdpTiles.size()) return 0;
    const bool lod = (uint32_t(call.otherMode >> 32) & (1u << 16)) != 0;
    const RDPTile &first = w.rdpTiles[call.tileIndex];
    if (lod && count > 1) {
        for (uint32_t k = 1; k < count; ++k) {
            const RDPTile &other = w.rdpTiles[call.tileIndex + k];
            if (other.cms != first.cms || other.cmt != first.cmt || other.fmt != first.fmt || other.siz != first.siz) {
                return dynamicTiles;
            }
        }
    }
    const RDPTile &second = count >= 2 && !lod ? w.rdpTiles[call.tileIndex + 1] : first;
    return ((first.cms & 3) << tile0CmsShift) | ((first.cmt & 3) << tile0CmtShift) |
           ((second.cms & 3) << tile1CmsShift) | ((second.cmt & 3) << tile1CmtShift) |
           ((first.nativeSampler & 15) << tile0NativeSamplerShift) |
           ((second.nativeSampler & 15) << tile1NativeSamplerShift);
}

// f(pair index, pair, projection index, projection) for every projection of the frame, in order.
template <typename F>
void forEachProjection(Workload &w, F &&f) {
    for (uint32_t p = 0; p < w.framebufferPairCount; ++p) {
        FramebufferPair &pair = w.framebufferPairs[p];
        for (uint32_t j = 0; j < pair.projectionCount; ++j) f(p, pair, j, pair.projections[j]);
    }
}

// The last few RenderParams asked for in this flush: the compiler de-duplicates too, but only
// after hashing and under its lock.
struct RecentParams {
    RenderParams entries[16] = {};
    uint32_t count = 0;

    // False when the parameters are among them.
    bool add(const RenderParams &params) {
        for (uint32_t i = 0; i < std::min<uint32_t>(count, 16); ++i) {
            if (std::memcmp(&entries[i], &params, sizeof(RenderParams)) == 0) return false;
        }
        entries[count++ % 16] = params;
        return true;
    }
};

// Present early: the VI snapshot that showed the colour image of the frame's last pair drawing to
// it, for the last such pair that one recent snapshot matches (snapshots in storage order).
bool presentEarlySnapshot(const Workload &w, const VIHistory &history, VIRegisters &snapshot) {
    std::vector<uint32_t> seen;
    for (uint32_t p = w.framebufferPairCount; p-- > 0;) {
        const FramebufferPair &pair = w.framebufferPairs[p];
        if (std::find(seen.begin(), seen.end(), pair.colorAddress) != seen.end()) continue;
        seen.push_back(pair.colorAddress);
        if (!pair.checkMemoryAlphaBlending()) continue;
        for (const VIHistoryEntry &entry : history.entries) {
            if (entry.registers.fbAddress() == pair.colorAddress && entry.width == pair.colorWidth &&
                entry.registers.fbPixelSize() == pair.colorSiz) {
                snapshot = entry.registers;
                return true;
            }
        }
    }
    return false;
}

DrawCallMaterial defaultMaterial() {
    DrawCallMaterial m = {};
    m.uvDetailScale = 1.0f;
    m.reflectionFresnelFactor = 1.0f;
    m.specularColor[0] = m.specularColor[1] = m.specularColor[2] = 0.5f;
    m.specularExponent = 5.0f;
    m.solidAlphaMultiplier = 1.0f;
    m.shadowAlphaMultiplier = 1.0f;
    m.shadowRayBias = 1.0f;
    m.lightGroupMaskBits = 0xffffffffu;
    return m;
}

// The attributes of a material preset whose bits are set (bit 12 selects nothing).
void storeAttributes(const MaterialAttributes &a, DrawCallMaterial &m) {
    const uint32_t bits = a.enabledAttributes;
    auto on = [bits](uint32_t bit) { return (bits & (1u << bit)) != 0; };
    if (on(0)) m.ignoreNormalFactor = a.ignoreNormalFactor;
    if (on(1)) m.uvDetailScale = a.uvDetailScale;
    if (on(2)) m.reflectionFactor = a.reflectionFactor;
    if (on(3)) m.reflectionFresnelFactor = a.reflectionFresnelFactor;
    if (on(4)) m.roughnessFactor = a.roughnessFactor;
    if (on(5)) m.refractionFactor = a.refractionFactor;
    if (on(6)) m.shadowCatcherFactor = a.shadowCatcherFactor;
    if (on(7)) std::copy(a.specularColor, a.specularColor + 3, m.specularColor);
    if (on(8)) m.specularExponent = a.specularExponent;
    if (on(9)) m.solidAlphaMultiplier = a.solidAlphaMultiplier;
    if (on(10)) m.shadowAlphaMultiplier = a.shadowAlphaMultiplier;
    if (on(11)) m.depthOrderBias = a.depthOrderBias;
    if (on(13)) m.shadowRayBias = a.shadowRayBias;
    if (on(14)) std::copy(a.selfLight, a.selfLight + 3, m.selfLight);
    if (on(15)) m.lightGroupMaskBits = a.lightGroupMaskBits;
    if (on(16)) std::copy(a.diffuseColorMix, a.diffuseColorMix + 4, m.diffuseColorMix);
    if (on(17)) m.rspLightDiffuseMix = a.rspLightDiffuseMix;
    if (on(18)) m.depthDecalBias = a.depthDecalBias;
}

// A light of a material's light preset placed at the draw call: offset and range scaled, moved to
// the translation of the call's last world transform, tinted and attenuated by its colours.
ProjectionLight placedLight(const PresetMaterial &preset, const Workload &w, const DrawCall &call,
                            ProjectionLight light) {
    const float scale = preset.lightScale;
    float origin[3] = {0.0f, 0.0f, 0.0f};
    if (call.maxTransform < w.worldTransforms.size()) {
        const Matrix &world = w.worldTransforms[call.maxTransform];
        for (int i = 0; i < 3; ++i) origin[i] = world.m[3][i];
    }
    for (int i = 0; i < 3; ++i) light.position[i] = light.position[i] * scale + origin[i];
    light.values[0] *= scale;
    auto tint = [&light](const float *color, float amount) {
        if (!(amount > 0.0f)) return;
        for (int i = 0; i < 3; ++i) {
            const float factor = 1.0f + (color[i] - 1.0f) * amount;
            light.diffuseColor[i] *= factor;
            light.secondColor[i] *= factor;
        }
    };
    auto attenuate = [&light](float alpha, float amount) {
        if (amount > 0.0f) light.values[0] *= 1.0f + (alpha - 1.0f) * amount;
    };
    tint(call.rdpParams.primColor, preset.lightPrimColorTint);
    attenuate(call.rdpParams.primColor[3], preset.lightPrimAlphaAttenuation);
    tint(call.rdpParams.envColor, preset.lightEnvColorTint);
    attenuate(call.rdpParams.envColor[3], preset.lightEnvAlphaAttenuation);
    return light;
}

// The material presets the library finds for the draw call, in order: their enabled attributes,
// their interpolation flag and the enabled lights of their light preset.
void applyPresetsToCall(State &state, Workload &w, DrawCall &call) {
    const DrawCallKey key(call, w.drawCallTiles);
    for (const uint32_t index : state.presetLibrary.findDrawCallPreset(key, state.materialPresets)) {
        const PresetMaterial &preset = state.presetLibrary.materials[index];
        storeAttributes(preset.description, call.material);
        call.interpolationEnabled = preset.interpolationEnabled ? 1 : 0;
        if (preset.lightPresetName.empty()) continue;
        const auto lights = state.lightPresets.find(preset.lightPresetName);
        if (lights == state.lightPresets.end()) continue;
        for (const auto &[name, entry] : lights->second.lights) {
            if (entry.enabled) w.sceneLights.push_back(placedLight(preset, w, call, entry.light));
        }
    }
}

} // namespace

const UserConfiguration &userConfigurationOf(const State &state) {
    static const UserConfiguration defaults;
    return state.external.userConfiguration != nullptr ? *state.external.userConfiguration : defaults;
}
const EmulatorConfiguration &emulatorConfigurationOf(const State &state) {
    static const EmulatorConfiguration defaults;
    return state.external.emulatorConfiguration != nullptr ? *state.external.emulatorConfiguration : defaults;
}
const EnhancementConfiguration &enhancementConfigurationOf(const State &state) {
    static const EnhancementConfiguration defaults;
    return state.external.enhancementConfiguration != nullptr ? *state.external.enhancementConfiguration : defaults;
}

void State::finishDrawCalls() {
    // Close what is open.
    closeDrawCall();
    endFramebufferPair(EndFullSync);
    Workload &w = workload();

    // Operations waiting for a pair.
    if (!pendingOperations.empty() || !pendingDiscards.empty()) {
        if (w.framebufferPairCount == 0) {
            const RDP::ColorImage &image = rdp->colorImage;
            w.addFramebufferPair(image.address, image.format, image.size, image.width, rdp->depthImage);
        }
        movePendingOperations(w.framebufferPairs[w.framebufferPairCount - 1]);
    }

    w.extendedScale = extendedScale;
    const UserConfiguration &user = userConfigurationOf(*this);
    const bool developerMode = user.developerMode;

    // Tiles: what they really sample, and the warnings of developer mode.
    for (uint32_t i = 0; i < w.drawCallTiles.size() && i < w.rdpTiles.size(); ++i) {
        if (w.drawCallTiles[i].valid != 0) checkTile(w, i, developerMode);
    }

    // Render parameters, with the first face index or rectangle vertex of each draw call.
    const FlagInputs inputs = {user.threePointFiltering, uint32_t(user.upscale2D),
                               enhancementConfigurationOf(*this).scaleLOD != 0,
                               external.shaderLibrary != nullptr && external.shaderLibrary->usesHDR, sampleCountLog2};
    RasterShaderCompiler *compiler = external.rasterShaderCompiler;
    RecentParams recent;
    uint64_t triangleStart = w.uploadRanges[StreamFaceIndices].begin;
    uint64_t rectStart = w.uploadRanges[StreamRdpPositions].begin / 4;
    forEachProjection(w, [&](uint32_t p, FramebufferPair &pair, uint32_t j, Projection &projection) {
        for (uint32_t d = 0; d < projection.drawCallCount; ++d) {
            DrawCall &call = projection.drawCalls[d];
            call.interpolationEnabled = 1;
            call.highlightColor = 0;
            if (projection.isTriangleProjection()) {
                call.faceIndexStart = uint32_t(triangleStart);
                triangleStart += 3 * uint64_t{call.triangleCount};
            } else {
                call.rectVertexStart = uint32_t(rectStart);
                rectStart += 3 * uint64_t{call.triangleCount};
            }
            const BlenderInfo blender(call.otherMode);
            if (developerMode && !blender.standard && blender.fastPathMode == 0) {
                warn(w, MessageBlender,
                     "Unable to provide a fast rendering path for blender with non-standard behavior. The render "
                     "mode might not be intentional.",
                     p, j, d);
            }
            RenderParams &params = call.renderParams;
            params = {uint32_t(call.combine), uint32_t(call.combine >> 32), uint32_t(call.otherMode),
                      uint32_t(call.otherMode >> 32), drawCallFlags(call, projection.type, inputs, blender)};
            const uint32_t tileEnd = std::min<uint32_t>(call.tileIndex + call.tileCount,
                                                        uint32_t(w.drawCallTiles.size()));
            for (uint32_t t = call.tileIndex; t < tileEnd; ++t) {
                const DrawCallTile &tile = w.drawCallTiles[t];
                if (tile.exceedsTMEM != 0) params.flags |= RenderFlags::exceedsTMEM;
                if (tile.framebufferFound != 0 && tile.fromFramebuffer == 0) pair.syncRequired = 1;
            }
            params.flags |= tileFlags(call, w);
            if (compiler != nullptr && call.cycleType() != 3 && recent.add(params)) {
                compiler->submit(ShaderDescription(params));
            }
            w.rdpParams.push_back(call.rdpParams);
            w.renderParams.push_back(params);
        }
    });

    w.gpuTiles.resize(w.drawCallTiles.size(), GPUTile{});
}

void State::replayLoads(Workload &w, FramebufferPair &pair, uint32_t &loadCursor, uint32_t &tileCursor) {
    TextureCache *cache = external.textureCache;
    FramebufferManagerInterface &manager = framebufferManager();
    const EnhancementConfiguration &enhancement = enhancementConfigurationOf(*this);
    for (uint32_t j = 0; j < pair.projectionCount; ++j) {
        Projection &projection = pair.projections[j];
        for (uint32_t d = 0; d < projection.drawCallCount; ++d) {
            const DrawCall &call = projection.drawCalls[d];
            // TMEM as it was when the draw call was made.
            const uint32_t loadEnd = std::min<uint32_t>(call.loadIndex + call.loadCount, uint32_t(w.loadOperations.size()));
            for (; loadCursor < loadEnd; ++loadCursor) {
                const LoadOperation &load = w.loadOperations[loadCursor];
                rdp->loadTable[load.tile.tmem & 511] = load;
                switch (load.type) {
                case 0: rdp->runLoadTile(load.tile, load.textureImage, false); break;
                case 1: rdp->runLoadBlock(load.tile, load.textureImage, false); break;
                case 2: rdp->runLoadTLUT(load.tile, load.textureImage, false); break;
                default: break;
                }
            }
            const uint32_t tileEnd = std::min<uint32_t>(call.tileIndex + call.tileCount, uint32_t(w.drawCallTiles.size()));
            for (; tileCursor < tileEnd; ++tileCursor) {
                DrawCallTile &tile = w.drawCallTiles[tileCursor];
                if (tile.valid == 0) continue;
                if (tile.fromFramebuffer == 0) {
                    if (textureManager == nullptr) continue;
                    if (tile.textureHash != 0) {
                        textureManager->requestTexture(cache, w.id, tile.width, tile.height, tile.textureHash);
                    } else if (tile.exceedsTMEM != 0) {
                        tile.textureHash = textureManager->uploadTMEMRange(*this, tile, cache, w.id, 0, 4096, tile.width,
                                                                           tile.height, tile.tlutMode);
                    } else {
                        tile.textureHash =
                            textureManager->uploadTMEMTile(*this, tile, cache, w.id, tile.width, tile.height, tile.tlutMode);
                    }
                    continue;
                }
                if (tile.reinterpret == 0) continue;
                // The tile copy read as this tile's pixel size and format. A texture rectangle that
                // steps over whole copy texels (a power of two) samples every p-th one from its
                // start.
                uint64_t offset = 0;
                uint64_t step = ~uint64_t{0};
                uint8_t fixULS = 1;
                const uint32_t tileSiz = tile.siz & 3;
                const int32_t dsdx = call.texrectDsdx;
                const uint32_t p = dsdx > 0 && (dsdx & 1023) == 0 ? uint32_t(dsdx) >> 10 : 0;
                if (tile.sourceSiz > tileSiz && p >= 2 && (p & (p - 1)) == 0 && (tile.uls & 3) == 0) {
                    const uint32_t texel = tile.uls / 4u;
                    step = uint64_t(-int64_t(p));
                    offset = texel % p;
                    if (enhancement.reinterpretationFixULS != 0) {
                        fixULS = texel > (1u << (tile.sourceSiz - tileSiz)) ? 1 : 0;
                    }
                }
                // The palette is a range of TMEM of no size of its own: it is never dumped as a texture.
                uint64_t paletteHash = 0;
                if (tile.tlutMode != 0 && textureManager != nullptr) {
                    const TileDescriptor noTile{};
                    paletteHash = tileSiz == 0
                                      ? textureManager->uploadTMEMRange(*this, noTile, cache, w.id,
                                                                        uint16_t(0x800 + tile.palette * 128), 256, 0, 0, 0)
                                      : textureManager->uploadTMEMRange(*this, noTile, cache, w.id, 0x800, 2048, 0, 0, 0);
                }
                const uint64_t id = manager.findTileCopyId(tile.tileCopyWidth, tile.tileCopyHeight);
                pair.operationsBefore.push_back(manager.makeReinterpretTileOperation(
                    tile.textureHash, tile.sourceSiz, tile.sourceFormat, id, tile.siz, tile.fmt, fixULS, 1, offset, step,
                    paletteHash, tile.tlutMode));
                tile.textureHash = id;
            }
        }
    }
}

void State::assignMaterials(Workload &w) {
    // Scene lights of the enabled light presets.
    for (const auto &[name, preset] : lightPresets) {
        if (!preset.enabled) continue;
        for (const auto &[lightName, entry] : preset.lights) {
            if (entry.enabled) w.sceneLights.push_back(entry.light);
        }
    }
    // The default materials.
    forEachProjection(w, [&](uint32_t, FramebufferPair &, uint32_t, Projection &projection) {
        for (uint32_t d = 0; d < projection.drawCallCount; ++d) {
            DrawCall &call = projection.drawCalls[d];
            DrawCallMaterial &material = call.material;
            material = defaultMaterial();
            material.rspLightDiffuseMix = useRspLightDiffuseMix != 0 ? rspLightDiffuseMix : 0.0f;
            const uint32_t omL = uint32_t(call.otherMode);
            if (((omL >> 10) & 3) == 3) {
                material.depthOrderBias = material.depthDecalBias = 0.02f;
            } else if ((omL & 0x30) == 0) {
                material.selfLight[0] = material.selfLight[1] = material.selfLight[2] = 1.0f;
                material.lightGroupMaskBits = 0;
            }
            w.materials.push_back(material);
        }
        if (projection.type == ProjectionPerspective && estimateLights != 0) {
            projection.addLight(estimateDirectionalLight(projection.lightAccumulator.samples,
                                                         lightEstimateIntensity, lightEstimateDistance));
        }
    });
}

void State::applyMaterialPresets(Workload &w) {
    // Without a draw-call preset and a material preset there is nothing to find: no key is made.
    if (!presetLibrary.refresh(materialPresets)) return;
    size_t index = 0;
    forEachProjection(w, [&](uint32_t, FramebufferPair &, uint32_t, Projection &projection) {
        for (uint32_t d = 0; d < projection.drawCallCount; ++d, ++index) {
            DrawCall &call = projection.drawCalls[d];
            applyPresetsToCall(*this, w, call);
            if (index < w.materials.size()) w.materials[index] = call.material;
        }
    });
}

void State::flush() {
    StateGPUMembers &members = *stateGPU(*this);
    finishDrawCalls();
    Workload &w = workload();
    RenderWorker *worker = external.worker;
    TextureCache *cache = external.textureCache;
    BufferUploader *drawData = external.drawDataUploader;
    BufferUploader *transforms = external.transformUploader;
    const bool renderToRAM =
        renderToRAMOverride < 0xff ? renderToRAMOverride != 0 : emulatorConfigurationOf(*this).renderToRAM != 0;

    // The draw data and transforms to the GPU.
    if (drawData != nullptr && transforms != nullptr) {
        uploadDrawData(worker, w, *drawData, *transforms);
    } else {
        w.computeUploadRanges();
    }
    // The vertex passes of a frame rendered here read the streams just uploaded.
    if (renderToRAM) members.descriptorSets->update(w, 1.0f, 1.0f);
    // The replay starts at the first load and tile not uploaded before.
    uint32_t loadCursor = uint32_t(w.uploadRanges[StreamLoadOperations].begin);
    uint32_t tileCursor = uint32_t(w.uploadRanges[StreamRdpTiles].begin);
    w.markUploaded();
    // The first flush waits until the generic pipelines exist.
    RasterShaderCompiler *compiler = external.rasterShaderCompiler;
    if (compiler != nullptr && compiler->getUbershader() != nullptr) compiler->getUbershader()->waitForPipelines();

    if (renderToRAM) {
        members.renderToRAM(*this, w, loadCursor, tileCursor);
    } else {
        // The textures of every pair, then the uploads.
        for (uint32_t p = 0; p < w.framebufferPairCount; ++p) replayLoads(w, w.framebufferPairs[p], loadCursor, tileCursor);
        if (drawData != nullptr && transforms != nullptr) {
            BufferUploader *uploaders[2] = {drawData, transforms};
            worker->commandList()->begin();
            for (BufferUploader *uploader : uploaders) uploader->commandListBeforeBarriers(worker);
            for (BufferUploader *uploader : uploaders) uploader->commandListCopyResources(worker);
            for (BufferUploader *uploader : uploaders) uploader->commandListAfterBarriers(worker);
            worker->commandList()->end();
            for (BufferUploader *uploader : uploaders) uploader->wait();
            worker->execute();
            worker->wait();
        }
        if (cache != nullptr) cache->waitForGPUUploads();
    }

    // Textures unused for long enough go; they are requested again when drawn again.
    if (cache != nullptr && cache->evict(frameCounter, evictedTextures) && textureManager != nullptr) {
        textureManager->removeTextures(evictedTextures);
    }
    // What the frame wrote into RDRAM is not a CPU change at the next task.
    if (renderToRAM) {
        if (cache != nullptr) cache->decrementLock();
        framebufferManager().hashFramebufferRAM(rdramView());
        members.framebufferRenderer->incrementCount();
        checkFramebufferRAM = 1;
    }
    w.gameFrameRate = frameRateOverride != 0xffff ? frameRateOverride : viHistory.rate();
    displayListTimer.end();
    displayListTimer.log();
    updateScreenTimer.log();
    updateScreenTimer.clear();
    WorkloadQueue *queue = external.workloadQueue;
    currentWorkloadIndex = queue != nullptr ? uint32_t(queue->writeIndex) : ownWorkloadIndex;
    if (wantsGameEditor()) drawGameEditor();

    assignMaterials(w);
    applyMaterialPresets(w);

    // Presenting early picks its snapshot before the hand-over, after which the workload thread
    // owns the slot.
    PresentQueue *present = external.presentQueue;
    VIRegisters earlySnapshot;
    const bool presentEarly = present != nullptr && present->viewRDRAM.load() == 0 &&
                              enhancementConfigurationOf(*this).presentationMode == 2 &&
                              presentEarlySnapshot(w, viHistory, earlySnapshot);

    // The hand-over: the workload thread takes the slot from here on. Without a workload queue
    // nothing is published: the State fills its other Workload next, and this one stays as it is
    // until the next flush.
    fillWorkloadInfo(w, false);
    if (queue != nullptr) {
        queue->advanceToNextWorkload();
        takeNextWorkload(&queue->workloads[queue->writeIndex]);
    } else {
        takeNextWorkload(nullptr);
    }
    displayListTimer.clear();
    displayListTimer.start();
    if (presentEarly) updateScreen(earlySnapshot, true);

    // The next frame.
    workload().begin(frameCounter);
    frameCounter++;
    framebufferManager().resetTexturePool();
    framebufferManager().resetFrameState();
    setExtendedOpcode(0);
    frameRateOverride = 0xffff;
    renderToRAMOverride = 0xff;
    faceIndexMode = 0;
    extendedScale = 1.0f;
    extendedAddressing = 0;
    rsp->resetFrameState();
    rdp->resetAlignment();
    // The pending draw call's tiles and loads were the old Workload's: the next primitive takes
    // every attribute again.
    changeMask = kAllDrawAttributes;
}

} // namespace Vexel
