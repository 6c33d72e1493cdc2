// What the debugger's tree shows of one draw call and of one framebuffer operation, with the
// call's actions: a draw-call preset from it, its tiles' TMEM bytes and its shader texts to files.
#include <imgui.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>

#include "renderer/display/draw_call.h"
#include "renderer/display/framebuffer_services.h"
#include "renderer/display/texture_cache.h"
#include "renderer/display/workload_helpers.h"
#include "renderer/shaders/raster_shader_text.h"
#include "renderer/tools/debugger.h"
#include "platform/safe_write.h"

namespace Vexel::tools {

namespace {

// Returns 0 or 1, so the result can be printed as a flag or tested directly; bit(0x4000, 14) is 1.
// n must stay below 32, because a wider shift of a 32-bit value is undefined.
uint32_t bit(uint32_t value, uint32_t n) { return (value >> n) & 1u; }

// Label and value are two text items joined on one line. The name goes through "%s", so a percent
// sign in it is printed and not read as a format.
void nameLine(const char* label, const std::string& name) {
  ImGui::Text("%s", label);
  ImGui::SameLine();
  ImGui::Text("%s", name.c_str());
}

// Prints the matrix row by row as it is stored, without transposing it.
void showModelMatrix(const char* label, const Matrix& m) {
  ImGui::Text("%s", label);
  ImGui::Indent();
  for (const auto& row : m.m) ImGui::Text("%f %f %f %f", row[0], row[1], row[2], row[3]);
  ImGui::Unindent();
}

// The corners are in quarter texels, so each is shown raw and then multiplied by 0.25: a uls of 6
// reads "6 (1.50)".
void cornerLines(uint32_t uls, uint32_t ult, uint32_t lrs, uint32_t lrt) {
  ImGui::Text("Upper left S %u (%0.2f)", uls, uls * 0.25f);
  ImGui::Text("Upper left T %u (%0.2f)", ult, ult * 0.25f);
  ImGui::Text("Lower right S %u (%0.2f)", lrs, lrs * 0.25f);
  ImGui::Text("Lower right T %u (%0.2f)", lrt, lrt * 0.25f);
}

// Shared by the load operations and the texture tiles of drawCallContents, so a line added here
// appears under both. The small fields are widened to uint32_t to match %u in a variadic call.
void tileLines(const TileDescriptor& tile) {
  nameLine("Addressing S", addressingName(tile.cms));
  nameLine("Addressing T", addressingName(tile.cmt));
  ImGui::Text("Mask S %u", uint32_t(tile.masks));
  ImGui::Text("Mask T %u", uint32_t(tile.maskt));
  ImGui::Text("Shift S %u", uint32_t(tile.shifts));
  ImGui::Text("Shift T %u", uint32_t(tile.shiftt));
  cornerLines(tile.uls, tile.ult, tile.lrs, tile.lrt);
  nameLine("Color format:", imageFormatName(tile.fmt));
  nameLine("Pixel size:", pixelSizeName(tile.siz));
  ImGui::Text("Line %u", uint32_t(tile.line));
  ImGui::Text("TMEM %u", uint32_t(tile.tmem));
  ImGui::Text("Palette %u", uint32_t(tile.palette));
}

// Writes the bytes to a path the user chose; a file that cannot be opened is skipped, and one
// that is no regular file (a FIFO) is never waited on or written.
void writeFile(const std::wstring& path, const void* data, size_t size) {
  std::string refused;
  platform::write_regular_output(std::filesystem::path(utf8FromWide(path)),
                                 {static_cast<const uint8_t*>(data), size}, refused);
}

// Finds the group in two steps: the matrix index gives an entry of worldGroupIndices, and that
// entry is the index into matrixGroups. When either step falls outside its list, the label stands
// with nothing under it.
void groupLine(const Workload& workload, uint32_t matrix, const char* label) {
  ImGui::Text("%s", label);
  ImGui::Indent();
  // The first test has to come first, since it guards the read of worldGroupIndices in the second.
  if (matrix < workload.worldGroupIndices.size() && workload.worldGroupIndices[matrix] < workload.matrixGroups.size()) {
    const MatrixGroup& g = workload.matrixGroups[workload.worldGroupIndices[matrix]];
    ImGui::Text("%u (POS %u ROT %u SCA %u ORDER %u)", g.id, uint32_t(g.settings[1]), uint32_t(g.settings[2]),
                uint32_t(g.settings[3]), uint32_t(g.settings[9]));
  }
  ImGui::Unindent();
}

// The flag chooses only the wording; the matrix index chooses the data. The address, group and
// transform lists are all read at that same index but checked separately, so a short list costs
// only its own line: a missing address prints as 0 and a missing transform is left out.
void matrixBlock(const Workload& workload, uint32_t matrix, bool minimum) {
  // Both texts of the conditional must keep exactly one %08X, because they share the single
  // argument that follows.
  ImGui::Text(minimum ? "Min matrix segmented address: 0x%08X" : "Max matrix segmented address: 0x%08X",
              matrix < workload.worldSegmentedAddresses.size() ? workload.worldSegmentedAddresses[matrix] : 0u);
  ImGui::Text(minimum ? "Min matrix physical address: 0x%08X" : "Max matrix physical address: 0x%08X",
              matrix < workload.worldAddresses.size() ? workload.worldAddresses[matrix] : 0u);
  groupLine(workload, matrix, minimum ? "Min matrix group:" : "Max matrix group:");
  if (matrix < workload.worldTransforms.size()) {
    showModelMatrix(minimum ? "Min matrix:" : "Max matrix:", workload.worldTransforms[matrix]);
  }
}

}  // namespace

DrawCallKey drawCallModKey(const Workload& workload, const DrawCall& call) {
  DrawCallKey key;
  // The limit of 8 keeps l inside the tile hashes of the key; further tiles of the call do not
  // take part in it.
  for (uint32_t l = 0; l < std::min<uint32_t>(call.tileCount, 8); ++l) {
    // The sum is made in 64 bits so that a large tileIndex cannot wrap round to a small number and
    // pass the check below: 0xFFFFFFFF + 1 stays 0x100000000 and is rejected.
    const uint64_t index = uint64_t(call.tileIndex) + l;
    // Slot l always belongs to tile l. A tile outside the list leaves its slot as DrawCallKey
    // initialised it and does not move the later ones up.
    if (index < workload.drawCallTiles.size()) key.tmemHashes[l] = workload.drawCallTiles[index].textureHash;
  }
  // Both 64-bit modes are split the same way, low word into L and high word into H, matching how
  // drawCallContents splits them for display.
  key.combineL = static_cast<uint32_t>(call.combine);
  key.combineH = static_cast<uint32_t>(call.combine >> 32);
  key.otherModeL = static_cast<uint32_t>(call.otherMode);
  key.otherModeH = static_cast<uint32_t>(call.otherMode >> 32);
  key.geometryMode = call.geometryMode;
  return key;
}

int32_t tileShiftMode(const DrawCall& call) {
  const uint32_t omH = static_cast<uint32_t>(call.otherMode >> 32);
  // The filter is the two-bit field at bits 12 and 13 of the high word: 0x2000 gives 2, so outside
  // copy mode the result is 2, while 0x0000 gives 0 and the result is 0.
  const uint32_t filter = (omH >> 12) & 3;
  // The whole && expression is the condition of the ?:, so copy mode (cycle type 2) gives 0
  // whatever the filter field holds.
  return call.cycleType() != 2 && filter != 0 ? 2 : 0;
}

void drawFramebufferOperation(const FramebufferOperation& operation) {
  ImGui::Indent();
  // The type says which member of the operation describes it, so each case reads its own member
  // only. A new type needs a case here, or it shows as "Unknown".
  switch (operation.type) {
    case FramebufferOperation::WriteChanges:
      ImGui::Text("WriteChanges");
      ImGui::Text("Address: 0x%08X", operation.writeChanges.address);
      ImGui::Text("Tile ID: %llu", static_cast<unsigned long long>(operation.writeChanges.pooledTextureId));
      break;
    case FramebufferOperation::CreateTileCopy: {
      const auto& c = operation.tileCopy;
      ImGui::Text("CreateTileCopy");
      ImGui::Text("Address (Operation): 0x%08X", c.address);
      ImGui::Text("Tile ID: %llu", static_cast<unsigned long long>(c.id));
      ImGui::Text("Address (Tile): 0x%08X", c.region.address);
      ImGui::Text("Left: %u", c.region.left);
      ImGui::Text("Top: %u", c.region.top);
      ImGui::Text("Right: %u", c.region.right);
      ImGui::Text("Bottom: %u", c.region.bottom);
      nameLine("Pixel Size:", pixelSizeName(c.region.siz));
      nameLine("Pixel Format:", imageFormatName(c.region.fmt));
      break;
    }
    case FramebufferOperation::ReinterpretTile: {
      const auto& r = operation.reinterpretTile;
      ImGui::Text("ReinterpretTile");
      ImGui::Text("Source Tile ID: %llu", static_cast<unsigned long long>(r.sourceId));
      nameLine("Source Pixel Size:", pixelSizeName(r.sourceSiz));
      nameLine("Source Pixel Format:", imageFormatName(r.sourceFormat));
      ImGui::Text("Destination Tile ID: %llu", static_cast<unsigned long long>(r.destinationId));
      nameLine("Destination Pixel Size:", pixelSizeName(r.destinationSiz));
      nameLine("Destination Pixel Format:", imageFormatName(r.destinationFormat));
      ImGui::Text("UL Scale S: %d", int(r.fixULS));
      ImGui::Text("UL Scale T: %d", int(r.flag));
      // Offset and step each pack two 32-bit values, printed low half first: an offset of
      // 0x0000000200000001 reads "1 2".
      ImGui::Text("Texel Shift: %u %u", uint32_t(r.offset), uint32_t(r.offset >> 32));
      ImGui::Text("Texel Mask: 0x%X 0x%X", uint32_t(r.step), uint32_t(r.step >> 32));
      ImGui::Text("TLUT Hash: 0x%016llx", static_cast<unsigned long long>(r.paletteHash));
      break;
    }
    default: ImGui::Text("Unknown"); break;
  }
  ImGui::Unindent();
}

void drawCallContents(Debugger& debugger, Workload& workload, uint32_t p, uint32_t j, uint32_t k,
                      const std::map<uint64_t, TileCopy>& tileCopies, TextureReplacementPanel& panel,
                      TextureCache* textureCache, DrawCallKey& key, bool& createMod) {
  // The three indices are used without a range check, so the caller must pass a pair, projection
  // and call that exist in this workload.
  const FramebufferPair& pair = workload.framebufferPairs[p];
  const Projection& projection = pair.projections[j];
  const DrawCall& call = projection.drawCalls[k];

  // The button is true only in the frame of the click. key and createMod are left untouched
  // otherwise, so the caller must initialise createMod itself.
  if (ImGui::Button("Create draw call mod")) {
    key = drawCallModKey(workload, call);
    createMod = true;
  }
  if (call.changedAttributes != 0) {
    ImGui::Text("Draw Attributes Changed");
    ImGui::Indent();
    // Bits 0 to 27 are the ones looked up by name; a higher bit that is set would bring up the
    // heading without a line of its own.
    for (uint32_t b = 0; b <= 27; ++b) {
      if (bit(call.changedAttributes, b)) ImGui::Text("%s", drawAttributeName(b));
    }
    ImGui::Unindent();
  }
  if (projection.type == ProjectionRectangle) {
    ImGui::NewLine();
    // The rectangle is in 10.2 fixed point: a ulx of 40 is shown as 40 and as 10.00 pixels.
    const FixedRect& r = call.rect;
    ImGui::Text("Rect: %d %d %d %d (%0.2f %0.2f %0.2f %0.2f)", r.ulx, r.uly, r.lrx, r.lry, r.ulx * 0.25f,
                r.uly * 0.25f, r.lrx * 0.25f, r.lry * 0.25f);
    // The steps have 10 fraction bits, so 1024 is one texel per pixel. The raw number is
    // sign-extended and then printed unsigned: -1024 reads "4294966272 (-1.000000)".
    ImGui::Text("Dsdx: %u (%0.6f)", static_cast<uint32_t>(int32_t(call.texrectDsdx)), call.texrectDsdx / 1024.0f);
    ImGui::Text("Dtdy: %u (%0.6f)", static_cast<uint32_t>(int32_t(call.texrectDtdy)), call.texrectDtdy / 1024.0f);
  }
  ImGui::NewLine();
  ImGui::Text("Triangle count: %u", call.triangleCount);

  // The two branches read different vertex data. Triangle projections go through faceIndices to
  // vertices that faces can share; the others find three consecutive vertices per triangle
  // directly in the rdp lists.
  if (projection.isTriangleProjection()) {
    ImGui::Text("Face Indices Start: %u", call.faceIndexStart);
    if (ImGui::TreeNode("Vertex contents")) {
      // Three indices per triangle, counted in 64 bits so the end cannot wrap: a start of 30 with
      // 2 triangles covers 30 to 35.
      for (uint64_t l = call.faceIndexStart; l < uint64_t(call.faceIndexStart) + 3ull * call.triangleCount; ++l) {
        if (l >= workload.faceIndices.size()) break;
        const uint32_t v = workload.faceIndices[l];
        // Gives zero for an index past the end, since the per-vertex lists are not assumed to be
        // equally long. The type in decltype is never evaluated, so an empty list is not read.
        // Adding 0 promotes small integers to int, which is why the unsigned columns below are
        // cast back to uint32_t.
        auto at = [](const auto& list, uint64_t i) { return i < list.size() ? list[i] : decltype(list[0] + 0){}; };
        // Each list has its own stride per vertex: 3 for positions, 2 for texcoords, 4 for colors,
        // clip and screen positions, 1 for the index lists. Vertex 5 thus reads positions 15 to 17
        // and colors 20 to 23. Arguments must stay in the order of the format.
        ImGui::Text(
            "#%u: INDEX %u POS %d %d %d TC %0.2f %0.2f NORM/COL %u %u %u %u VIEWPROJ %u WORLD %u FOG %u LIGHT %u/%u "
            "LOOKAT %u POS_TF %0.2f %0.2f %0.2f %0.2f POS_SCR %0.2f %0.2f %0.4f",
            uint32_t(l), v, at(workload.positions, 3ull * v), at(workload.positions, 3ull * v + 1),
            at(workload.positions, 3ull * v + 2), at(workload.texcoords, 2ull * v), at(workload.texcoords, 2ull * v + 1),
            uint32_t(at(workload.colors, 4ull * v)), uint32_t(at(workload.colors, 4ull * v + 1)),
            uint32_t(at(workload.colors, 4ull * v + 2)), uint32_t(at(workload.colors, 4ull * v + 3)),
            uint32_t(at(workload.viewProjIndices, v)), uint32_t(at(workload.worldIndices, v)),
            uint32_t(at(workload.fogIndices, v)), uint32_t(at(workload.lightIndices, v)),
            uint32_t(at(workload.lightCounts, v)), uint32_t(at(workload.lookAtIndices, v)),
            at(workload.clipPositions, 4ull * v), at(workload.clipPositions, 4ull * v + 1),
            at(workload.clipPositions, 4ull * v + 2), at(workload.clipPositions, 4ull * v + 3),
            at(workload.screenPositions, 4ull * v), at(workload.screenPositions, 4ull * v + 1),
            at(workload.screenPositions, 4ull * v + 2));
      }
      ImGui::TreePop();
    }
    const std::string matrices = formatString("Min/Max model matrix: %u/%u", uint32_t(call.minTransform),
                                              uint32_t(call.maxTransform));
    // The first argument is a fixed ID and only the label carries the numbers, so the node does
    // not lose its open state when the matrix indices change.
    if (ImGui::TreeNode("Min/Max model matrix", "%s", matrices.c_str())) {
      matrixBlock(workload, call.minTransform, true);
      matrixBlock(workload, call.maxTransform, false);
      ImGui::TreePop();
    }
    ImGui::NewLine();
  } else if (ImGui::TreeNode("Triangle contents")) {
    for (uint64_t l = call.rectVertexStart; l < uint64_t(call.rectVertexStart) + 3ull * call.triangleCount; ++l) {
      // Tests the last element that vertex l needs in each list, so the three pointers below can
      // be read in full. Vertex 2 needs elements 8 to 11, hence at least 12 positions.
      if (4 * l + 3 >= workload.rdpPositions.size() || 2 * l + 1 >= workload.rdpTexcoords.size() ||
          4 * l + 3 >= workload.rdpColors.size()) {
        break;
      }
      const float* pos = &workload.rdpPositions[4 * l];
      const float* tc = &workload.rdpTexcoords[2 * l];
      const float* col = &workload.rdpColors[4 * l];
      ImGui::Text("#%u: POS %0.3f %0.3f %0.3f %0.3f TC %0.3f %0.3f COL %0.3f %0.3f %0.3f %0.3f", uint32_t(l), pos[0],
                  pos[1], pos[2], pos[3], tc[0], tc[1], col[0], col[1], col[2], col[3]);
    }
    ImGui::TreePop();
  }

  for (uint32_t l = 0; l < call.loadCount; ++l) {
    const uint64_t index = uint64_t(call.loadIndex) + l;
    if (index >= workload.loadOperations.size()) break;
    const LoadOperation& load = workload.loadOperations[index];
    // The nodes below all use the ID "##load", so the loop number is pushed to tell them apart; it
    // must be popped whether or not the node is open.
    ImGui::PushID(static_cast<int>(l));
    // The selection is an index into the workload's whole list, not the number within the call
    // that the label shows. Comparing as signed lets a negative selection match nothing.
    const bool selected = int64_t(index) == debugger.selectedLoadOperation;
    // While a selection is being revealed, the selected node is forced open and its siblings
    // closed. This must precede TreeNode, as it applies to the next item.
    if (debugger.revealSelection) ImGui::SetNextItemOpen(selected);
    const bool open = ImGui::TreeNode("##load", "Load operation #%d:", static_cast<int>(l));
    // Scrolls to the last item submitted, so it stands right after the node's header and before
    // its contents.
    if (debugger.revealSelection && selected) ImGui::SetScrollHereY();
    if (open) {
      ImGui::Indent();
      ImGui::Text("Texture");
      ImGui::Indent();
      ImGui::Text("Address: 0x%08X", load.textureImage.address);
      nameLine("Color format:", imageFormatName(load.textureImage.format));
      nameLine("Pixel size:", pixelSizeName(load.textureImage.size));
      ImGui::Text("Width: %u", uint32_t(load.textureImage.width));
      ImGui::Unindent();
      ImGui::Text("Tile");
      ImGui::Indent();
      tileLines(load.tile);
      ImGui::Unindent();
      ImGui::Text("Operation");
      ImGui::Indent();
      static const char* const types[] = {"Tile", "Block", "TLUT"};
      ImGui::Text("Type:");
      ImGui::SameLine();
      // A type outside the table prints as empty text, and the branches below then show no
      // operands for it.
      ImGui::Text("%s", load.type < 3 ? types[load.type] : "");
      // In a block load the lrt field carries DXT and not a coordinate, so it is printed raw and
      // cornerLines cannot be used.
      if (load.type == 1) {
        ImGui::Text("Tile #%u", uint32_t(load.tileIndex));
        ImGui::Text("Upper left S %u (%0.2f)", uint32_t(load.uls), load.uls * 0.25f);
        ImGui::Text("Upper left T %u (%0.2f)", uint32_t(load.ult), load.ult * 0.25f);
        ImGui::Text("Lower right S %u (%0.2f)", uint32_t(load.lrs), load.lrs * 0.25f);
        ImGui::Text("DXT %u", uint32_t(load.lrt));
      } else if (load.type == 0 || load.type == 2) {
        ImGui::Text("Tile #%u", uint32_t(load.tileIndex));
        cornerLines(load.uls, load.ult, load.lrs, load.lrt);
      }
      ImGui::Unindent();
      ImGui::Unindent();
      ImGui::TreePop();
    }
    ImGui::PopID();
  }

  for (uint32_t l = 0; l < call.tileCount; ++l) {
    const uint64_t index = uint64_t(call.tileIndex) + l;
    if (index >= workload.drawCallTiles.size()) break;
    const DrawCallTile& tile = workload.drawCallTiles[index];
    ImGui::PushID(static_cast<int>(l));
    const bool selected = int64_t(index) == debugger.selectedTile;
    if (debugger.revealSelection) ImGui::SetNextItemOpen(selected);
    const bool open = ImGui::TreeNode("##tile", "Texture tile #%d:", static_cast<int>(l));
    if (debugger.revealSelection && selected) ImGui::SetScrollHereY();
    if (open) {
      ImGui::Indent();
      tileLines(tile);
      ImGui::Text("Sample Width %u", uint32_t(tile.width));
      ImGui::Text("Sample Height %u", uint32_t(tile.height));
      // A range whose minimum exceeds its maximum holds no coordinates, so it is not shown.
      if (tile.maxS >= tile.minS && tile.maxT >= tile.minT) {
        ImGui::Text("Min Texcoord: %d %d", tile.minS, tile.minT);
        ImGui::Text("Max Texcoord: %d %d", tile.maxS, tile.maxT);
      }
      // For a tile taken from a framebuffer, textureHash holds the ID of a tile copy and is looked
      // up as such. The replacement panel is offered only in the other case, where the value is a
      // real texture hash.
      if (tile.fromFramebuffer != 0) {
        const auto found = tileCopies.find(tile.textureHash);
        if (found != tileCopies.end() &&
            ImGui::TreeNode("##tileCopy", "Tile Copy ID %llu", static_cast<unsigned long long>(found->first))) {
          const TileCopy& copy = found->second;
          ImGui::Text("Address %u / 0x%X", copy.sourceAddress, copy.sourceAddress);
          ImGui::Text("Left %u", copy.left);
          ImGui::Text("Top %u", copy.top);
          ImGui::Text("Width %u", copy.width);
          ImGui::Text("Height %u", copy.height);
          ImGui::TreePop();
        }
      } else {
        panel.draw(tile.textureHash, tileShiftMode(call));
      }
      // The button is evaluated before the null test so that it is drawn even when there is no
      // texture cache.
      if (ImGui::Button("Dump TMEM") && textureCache != nullptr) {
        uint32_t textureIndex = 0;
        std::vector<uint8_t> bytes;
        // The hash is first resolved to a cache index and the bytes are fetched by that index. The
        // file dialog opens only when both succeed, and an empty path from it writes nothing.
        if (textureCache->useTextureIndex(tile.textureHash, workload.workloadId, textureIndex) &&
            textureCache->textureTMEMBytes(textureIndex, bytes)) {
          const std::wstring path = FileDialog::getSaveFilename({FileFilter("BIN Files", "bin")});
          if (!path.empty()) writeFile(path, bytes.data(), bytes.size());
        }
      }
      ImGui::Unindent();
      ImGui::TreePop();
    }
    ImGui::PopID();
  }

  const uint32_t ccL = static_cast<uint32_t>(call.combine), ccH = static_cast<uint32_t>(call.combine >> 32);
  if (ImGui::TreeNode("Combine", "Combine: %u %u", ccL, ccH)) {
    // Both cycles are listed whatever the cycle type, so the second is shown for one-cycle calls
    // too.
    for (uint32_t c = 0; c < 2; ++c) {
      ImGui::Text("Cycle #%u:", c);
      ImGui::Indent();
      ImGui::Text("Color: %s", colorCombinerText(call.combine, c).c_str());
      ImGui::Text("Alpha: %s", alphaCombinerText(call.combine, c).c_str());
      ImGui::Unindent();
    }
    ImGui::TreePop();
  }

  const uint32_t omL = static_cast<uint32_t>(call.otherMode), omH = static_cast<uint32_t>(call.otherMode >> 32);
  if (ImGui::TreeNode("Other mode low", "Other mode low: %u", omL)) {
    for (const std::string& line : otherModeLowLines(omL)) ImGui::Text("%s", line.c_str());
    const bool forceBlender = bit(omL, 14) != 0;
    ImGui::Text("Force blender: %d", int(forceBlender));
    const uint32_t cycleType = (omH >> 20) & 3;
    const BlenderInfo blender(call.otherMode);
    // Cycle type 0 is one-cycle and 1 is two-cycle; copy and fill (2 and 3) bypass the blender and
    // give 0. This count comes from the mode bits alone, while the computed count on the next line
    // is what BlenderInfo derived.
    ImGui::Text("Blender cycles used: %d", cycleType == 0 ? 1 : cycleType == 1 ? 2 : 0);
    ImGui::Text("Blender cycles computed: %d", int(blender.cycleCount));
    ImGui::Text("Blender simple emulation: %d", int(blender.standard));
    if (!blender.standard) ImGui::Text("Blender approximation: %d", int(blender.fastPathMode));
    for (uint32_t c = 0; c < 2; ++c) {
      // The selectors of cycle 1 sit two bits below those of cycle 0: P, A, M and B start at bits
      // 30, 26, 22 and 18 for cycle 0, and at 28, 24, 20 and 16 for cycle 1.
      const uint32_t shift = c == 0 ? 0 : 2;
      // The shifted word is passed without masking, so higher fields are still in it: at shift 18,
      // 14 bits remain. The fields are read in bit order, P A M B, but printed as P M A B.
      const char* P = blenderPMName(omL >> (30 - shift));
      const char* A = blenderAName(omL >> (26 - shift));
      const char* M = blenderPMName(omL >> (22 - shift));
      const char* B = blenderBName(omL >> (18 - shift));
      ImGui::Text("Cycle #%d:", int(c));
      ImGui::Indent();
      ImGui::Text("P: %s", P);
      ImGui::Text("M: %s", M);
      ImGui::Text("A: %s", A);
      ImGui::Text("B: %s", B);
      ImGui::Text("Color = (%s * %s + %s * %s)", P, A, M, B);
      // The division belongs to the last computed cycle only: with a count of 2 it is added at c =
      // 1. The test for 0 comes first because there is then no last cycle to compare with.
      if (blender.cycleCount > 0 && c == blender.cycleCount - 1) {
        ImGui::SameLine();
        ImGui::Text(" / (%s + %s)", A, B);
        if (!blender.standard) {
          ImGui::Text("Passthrough: %d", int(blender.cycles[c].singleTerm));
          ImGui::Text("Numerator can overflow: %d", int(blender.cycles[c].customWeight));
          ImGui::Text("Uses framebuffer color: %d", int(blender.cycles[c].readsMemory));
        }
      }
      ImGui::Unindent();
    }
    ImGui::TreePop();
  }
  if (ImGui::TreeNode("Other mode high", "Other mode high: %u", omH)) {
    for (const std::string& line : otherModeHighLines(omH)) ImGui::Text("%s", line.c_str());
    ImGui::TreePop();
  }
  const uint32_t g = call.geometryMode;
  if (ImGui::TreeNode("Geometry mode", "Geometry mode: %u", g)) {
    ImGui::Text("Lighting: %d", int(bit(g, 17)));
    ImGui::Text("Point lighting: %d", int(bit(g, 22)));
    ImGui::Text("Texture gen: %d", int(bit(g, 18)));
    ImGui::Text("Texture gen linear: %d", int(bit(g, 19)));
    ImGui::Text("Fog: %d", int(bit(g, 16)));
    // Culling and smooth shading use masks stored with the call, because these bits sit at
    // different places in different microcodes. The cull value is masked but not shifted: with a
    // mask of 0x600 and only 0x400 set, it prints 1024.
    ImGui::Text("Cull flags: %u", g & call.cullBothBits);
    ImGui::Text("Shading: %u", bit(g, 2));
    ImGui::Text("Shading smooth: %u", (g & call.shadeSmoothBits) != 0 ? 1u : 0u);
    ImGui::TreePop();
  }

  const RDPParams& r = call.rdpParams;
  ImGui::Text("Prim color: %f %f %f %f", r.primColor[0], r.primColor[1], r.primColor[2], r.primColor[3]);
  ImGui::Text("Prim LOD (Frac/Min): %f %f", r.primLOD[0], r.primLOD[1]);
  ImGui::Text("Prim depth (Z/DZ): %f %f", r.primDepth[0], r.primDepth[1]);
  ImGui::Text("Env color: %f %f %f %f", r.envColor[0], r.envColor[1], r.envColor[2], r.envColor[3]);
  ImGui::Text("Fog color: %f %f %f %f", r.fogColor[0], r.fogColor[1], r.fogColor[2], r.fogColor[3]);
  float fill[4];
  // The fill register is read by the pixel size of the pair's color image: size 3 is one 32-bit
  // color, otherwise the low 16 bits are taken as a 16-bit color. 0xF801F801 is thus decoded from
  // 0xF801.
  if (pair.colorSiz == 3) {
    rgba32ToFloat4(call.fillColor, fill);
  } else {
    rgba16ToFloat4(static_cast<uint16_t>(call.fillColor), fill);
  }
  ImGui::Text("Fill color: %f %f %f %f", fill[0], fill[1], fill[2], fill[3]);
  ImGui::Text("Blend color: %f %f %f %f", r.blendColor[0], r.blendColor[1], r.blendColor[2], r.blendColor[3]);
  ImGui::Text("Convert K: %d %d %d %d %d %d", r.convertK[0], r.convertK[1], r.convertK[2], r.convertK[3],
              r.convertK[4], r.convertK[5]);
  ImGui::Text("Key center: %f %f %f", r.keyCenter[0], r.keyCenter[1], r.keyCenter[2]);
  ImGui::Text("Key scale: %f %f %f", r.keyScale[0], r.keyScale[1], r.keyScale[2]);
  // Unlike the rectangle above, the scissor is printed only as its raw stored integers.
  ImGui::Text("Scissor: %d %d %d %d", call.scissor.ulx, call.scissor.uly, call.scissor.lrx, call.scissor.lry);
  ImGui::Text("Scissor Mode: %u", uint32_t(call.scissorMode));

  // Both results are stored before they are tested, so both buttons are drawn in every frame;
  // putting the calls into one || would skip the second on a click of the first.
  const bool pixel = ImGui::Button("Dump Pixel Shader");
  ImGui::SameLine();
  const bool vertex = ImGui::Button("Dump Vertex Shader");
  if (pixel || vertex) {
    // The shader text is generated only on a click, from the render parameters of this call. One
    // generation yields both texts, and the button pressed decides which is written.
    const RasterShaderText text = RasterShaderText::generate(ShaderDescription(call.renderParams));
    const std::wstring path = FileDialog::getSaveFilename({FileFilter("HLSL", "hlsl")});
    if (!path.empty()) {
      const std::string& chosen = pixel ? text.pixelText : text.vertexText;
      writeFile(path, chosen.data(), chosen.size());
    }
  }
}

}  // namespace Vexel::tools
