// The debugger's region: controls, tints, statistics, the frame's lists and its tree; picking and
// the pick popup.
#include "renderer/tools/debugger.h"

#include <SDL_scancode.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "renderer/display/framebuffer_services.h"
#include "renderer/display/rsp.h"
#include "renderer/display/transform_math.h"
#include "renderer/display/vi_registers.h"

namespace Vexel::tools {

namespace {

// The four parts are red, green, blue and alpha as fractions, so 0.5 in the last place is half
// opacity. The tint constants further down are all built through this.
uint32_t colorOf(float r, float g, float b, float a) {
  const float value[4] = {r, g, b, a};
  return float4ToRGBA32(value);
}

// These two are the starting colours of the transform group tints in callTint: a dark blue for
// matrices whose group id is 0xFFFFFFFF and a dark red for groups with another nonzero id. Random
// amounts are added to the colour channels but never to alpha, which stays 0.5.
constexpr float kUnknownGroupBase[4] = {0.0f, 0.0f, 0.25f, 0.5f};
constexpr float kGroupBase[4] = {0.25f, 0.0f, 0.0f, 0.5f};

// pickDrawCalls opens the popup by this name and drawCallIndicesPopup begins it by the same name.
// ImGui hashes the name together with the current ID stack, so both methods have to be called in
// the same window and ID scope, or the opened popup would not be found.
constexpr const char* kPickPopup = "##popupCallindices";

// Tests each level against both the stored count and the vector's size, since either may be the
// smaller one. The order matters: a pair or projection is indexed after its own index has passed.
// Picked calls are kept across frames, so this has to be asked again before they are used on a
// workload.
bool hasCall(const Workload& workload, const CallIndices& c) {
  if (c.framebufferPair >= workload.framebufferPairCount || c.framebufferPair >= workload.framebufferPairs.size()) {
    return false;
  }
  const FramebufferPair& pair = workload.framebufferPairs[c.framebufferPair];
  if (c.projection >= pair.projectionCount || c.projection >= pair.projections.size()) return false;
  const Projection& projection = pair.projections[c.projection];
  return c.call < projection.drawCallCount && c.call < projection.drawCalls.size();
}

// Does no bounds checks of its own. The caller must have had true from hasCall for the same
// indices and the same workload.
DrawCall& callAt(Workload& workload, const CallIndices& c) {
  return workload.framebufferPairs[c.framebufferPair].projections[c.projection].drawCalls[c.call];
}

// Every call of the frame in order (the Workload const or not).
template <typename W, typename Visit>
void forEachCall(W& workload, Visit visit) {
  // At each of the three levels the loop stops at the smaller of the count and the vector's size,
  // so entries beyond the count are not visited and a count beyond the vector is not followed.
  const uint32_t pairs = std::min<uint32_t>(workload.framebufferPairCount, uint32_t(workload.framebufferPairs.size()));
  for (uint32_t p = 0; p < pairs; ++p) {
    auto& pair = workload.framebufferPairs[p];
    const uint32_t projections = std::min<uint32_t>(pair.projectionCount, uint32_t(pair.projections.size()));
    for (uint32_t j = 0; j < projections; ++j) {
      auto& projection = pair.projections[j];
      const uint32_t calls = std::min<uint32_t>(projection.drawCallCount, uint32_t(projection.drawCalls.size()));
      for (uint32_t k = 0; k < calls; ++k) visit(p, j, k, pair, projection, projection.drawCalls[k]);
    }
  }
}

// Cuts the range at the projection's last call, so a count of UINT32_MAX means everything from
// first on. The test is written k - first < count because first + count could wrap around; k
// starts at first, so the subtraction cannot. With first 5 and count 3 it marks calls 5, 6 and 7,
// and with first past the end it marks none.
void highlightRange(Projection& projection, uint32_t first, uint32_t count) {
  const uint32_t calls = std::min<uint32_t>(projection.drawCallCount, uint32_t(projection.drawCalls.size()));
  for (uint32_t k = first; k < calls && k - first < count; ++k) projection.drawCalls[k].highlightColor = highlightColor;
}

// A command that names a pair or projection the workload does not have is ignored. The call range
// needs no check here, as highlightRange limits it.
void highlightCommand(Workload& workload, const DrawCallGroup& command) {
  if (command.pairIndex >= workload.framebufferPairs.size()) return;
  FramebufferPair& pair = workload.framebufferPairs[command.pairIndex];
  if (command.projectionIndex >= pair.projections.size()) return;
  highlightRange(pair.projections[command.projectionIndex], command.firstDrawCall, command.drawCallCount);
}

void showMatrix(const char* label, const Matrix& m) {
  ImGui::Text("%s", label);
  ImGui::Indent();
  for (const auto& row : m.m) ImGui::Text("%f %f %f %f", row[0], row[1], row[2], row[3]);
  ImGui::Unindent();
}

void showImageFormat(const char* label, uint32_t value) {
  ImGui::Text("%s", label);
  ImGui::SameLine();
  ImGui::Text("%s", imageFormatName(value).c_str());
}

void showPixelSize(const char* label, uint32_t value) {
  ImGui::Text("%s", label);
  ImGui::SameLine();
  ImGui::Text("%s", pixelSizeName(value).c_str());
}

// Opens or closes the next header or node while a selection is being revealed.
void revealNext(const Debugger& debugger, bool open) {
  // ImGui applies this to the next header or tree node, so the call must stand directly before
  // that item. Passing false during a reveal closes the headers off the path to the selection;
  // outside a reveal the user's own open and closed state is left alone.
  if (debugger.revealSelection) ImGui::SetNextItemOpen(open);
}

}  // namespace

// colorOf is not constexpr, so these colours may be filled in during dynamic initialisation. A
// static initialiser in another source file must not count on their values.
const uint32_t highlightColor = colorOf(1.0f, 0.0f, 1.0f, 0.5f);
const uint32_t allNativeSamplersColor = colorOf(0.25f, 0.75f, 0.25f, 0.5f);
const uint32_t someNativeSamplersColor = colorOf(0.25f, 0.25f, 0.75f, 0.5f);
const uint32_t noNativeSamplersColor = colorOf(0.75f, 0.25f, 0.25f, 0.5f);
const uint32_t noTilesColor = colorOf(0.25f, 0.25f, 0.25f, 0.5f);
// Has the same value as noTilesColor. The two belong to different views, and callTint answers for
// one view at a time, so they do not get mixed on screen.
const uint32_t noTransformGroupColor = colorOf(0.25f, 0.25f, 0.25f, 0.5f);

// Picks the tint for one call from the view switches; 0 means no tint. The native sampler view is
// tested first and returns in all its cases, so with both switches on the transform group view has
// no effect.
uint32_t callTint(const Debugger& debugger, const Workload& workload, const Projection& projection,
                  const DrawCall& call) {
  if (debugger.viewNativeSamplers) {
    if (call.tileCount == 0) return noTilesColor;
    uint32_t native = 0;
    for (uint32_t t = 0; t < call.tileCount; ++t) {
      // The sum is made in 64 bits so that a large tileIndex cannot wrap back into the valid
      // range. A tile beyond the vector is not counted as native: a call with three tiles, two of
      // them native and one out of range, gets the colour for some native samplers.
      const uint64_t index = uint64_t(call.tileIndex) + t;
      if (index < workload.rdpTiles.size() && workload.rdpTiles[index].nativeSampler != 0) ++native;
    }
    if (native == call.tileCount) return allNativeSamplersColor;
    return native == 0 ? noNativeSamplersColor : someNativeSamplersColor;
  }
  if (debugger.viewTransformGroups && projection.isTriangleProjection()) {
    // A matrix or group the frame does not have gets no tint.
    const uint32_t matrix = call.minTransform;
    // The lookup goes from the call's lowest matrix to its group index, and from there to the
    // group's id. A call that uses several matrices is therefore tinted by the first one alone.
    if (matrix >= workload.worldGroupIndices.size()) return 0;
    const uint32_t group = workload.worldGroupIndices[matrix];
    if (group >= workload.matrixGroups.size()) return 0;
    const uint32_t id = workload.matrixGroups[group].id;
    if (id == 0) return noTransformGroupColor;
    float tint[4];
    if (id == 0xFFFFFFFFu) {
      // Matrices with this id cannot be told apart by it, so the matrix index is the seed instead.
      // The larger share goes to blue: the base 0.25 plus at most 0.75 for a random value up to 1
      // stays within 1.
      uint32_t seed = matrix;
      const float r1 = nextRandomFloat(seed) * 0.75f;
      const float r2 = nextRandomFloat(seed) * 0.25f;
      const float add[4] = {0.0f, r2, r1, 0.0f};
      for (int i = 0; i < 4; ++i) tint[i] = kUnknownGroupBase[i] + add[i];
    } else {
      // Here the group's id is the seed, so matrices of the same group start from the same seed
      // even when their indices differ. The larger share goes to red, which sets these groups
      // apart from the blue ones above.
      uint32_t seed = id;
      const float r1 = nextRandomFloat(seed) * 0.25f;
      const float r2 = nextRandomFloat(seed) * 0.75f;
      const float add[4] = {r2, r1, 0.0f, 0.0f};
      for (int i = 0; i < 4; ++i) tint[i] = kGroupBase[i] + add[i];
    }
    return float4ToRGBA32(tint);
  }
  return 0;
}

// Takes the texture of the first tile of the command's first call to stand for the whole command.
// It returns 0 when the command has no calls, names a call the workload lacks, or its first call
// has no tile; draw treats 0 as nothing to show.
uint64_t commandTextureHash(const Workload& workload, const DrawCallGroup& command) {
  const CallIndices first{command.pairIndex, command.projectionIndex, command.firstDrawCall};
  if (command.drawCallCount == 0 || !hasCall(workload, first)) return 0;
  const DrawCall& call =
      workload.framebufferPairs[first.framebufferPair].projections[first.projection].drawCalls[first.call];
  if (call.tileCount == 0 || call.tileIndex >= workload.drawCallTiles.size()) return 0;
  return workload.drawCallTiles[call.tileIndex].textureHash;
}

// Walks the frame's calls, keeps those that cover the point together with a depth, and returns
// them nearest first. Rectangles have no vertex depth here, so they get one from their place in
// the drawing order; triangles use their interpolated z. Both lie on a scale from 0 to 1 and can
// be sorted together. Calls of equal depth come in no fixed order, as std::sort is not stable.
std::vector<CallIndices> findCallsAt(const Workload& workload, float x, float y) {
  // Rectangles are tested in quarter pixels, so the point is scaled by 4 and rounded: an x of 10.3
  // becomes 41.2 and then 41. The triangle test below uses the unscaled point.
  const int32_t qx = static_cast<int32_t>(std::lround(x * 4.0f));
  const int32_t qy = static_cast<int32_t>(std::lround(y * 4.0f));
  const Vector4 point{x, y, 0.0f, 0.0f};
  const float total = static_cast<float>(workload.drawCallCounter);
  std::vector<PickHit> hits;
  uint32_t counter = 0;
  forEachCall(workload, [&](uint32_t p, uint32_t j, uint32_t k, const FramebufferPair&, const Projection& projection,
                            const DrawCall& call) {
    // The number counts calls over the whole frame and must advance for triangle calls too, or the
    // rectangles' depths would no longer follow the drawing order. With a total of 10, call 0 gets
    // depth 1.0 and call 9 gets 0.1, so a later rectangle sorts in front of an earlier one.
    const uint32_t number = counter++;
    if (projection.type == ProjectionRectangle) {
      if (call.rect.contains(qx, qy)) hits.push_back({{p, j, k}, 1.0f - static_cast<float>(number) / total});
      return;
    }
    const bool triangles = projection.isTriangleProjection();
    for (uint32_t t = 0; t < call.triangleCount; ++t) {
      Vector4 corners[3];
      bool present = true;
      for (uint32_t c = 0; c < 3 && present; ++c) {
        if (triangles) {
          // Triangle projections are indexed: the face index gives the vertex, whose position
          // takes four floats in screenPositions. Other projections store their corners one after
          // another in rdpPositions and need no index. Both sums use 64 bits so that they cannot
          // wrap past the bounds checks.
          const uint64_t face = uint64_t(call.faceIndexStart) + 3ull * t + c;
          if (face >= workload.faceIndices.size()) {
            present = false;
            break;
          }
          const uint64_t v = workload.faceIndices[face];
          if (4 * v + 3 >= workload.screenPositions.size()) {
            present = false;
            break;
          }
          const float* s = &workload.screenPositions[4 * v];
          corners[c] = {s[0], s[1], s[2], 0.0f};
        } else {
          const uint64_t v = uint64_t(call.rectVertexStart) + 3ull * t + c;
          if (4 * v + 3 >= workload.rdpPositions.size()) {
            present = false;
            break;
          }
          const float* s = &workload.rdpPositions[4 * v];
          corners[c] = {s[0], s[1], s[2], 0.0f};
        }
      }
      // A corner outside the buffers ends the search in this call, not just in this triangle. The
      // call then gives no hit, and the walk goes on with the next call.
      if (!present) break;
      const Vector4 uv = barycentricCoordinates2D(point, corners[0], corners[1], corners[2]);
      const float u = uv.x, v = uv.y;
      // Points on an edge count as inside. u weighs the second corner and v the third, and z is
      // blended the same way: with corner depths 0.2, 0.4 and 0.6, u 0.5 and v 0.25, z is 0.2 +
      // 0.1 + 0.1 = 0.4.
      if (u >= 0.0f && v >= 0.0f && u + v <= 1.0f) {
        const float z = corners[0].z + u * (corners[1].z - corners[0].z) + v * (corners[2].z - corners[0].z);
        if (z >= 0.0f && z <= 1.0f) {
          hits.push_back({{p, j, k}, z});
          // One hit is enough for a call, so its depth is that of the first triangle in index
          // order that covers the point, which need not be the nearest one.
          break;
        }
      }
    }
  });
  std::sort(hits.begin(), hits.end(), [](const PickHit& a, const PickHit& b) { return a.depth < b.depth; });
  std::vector<CallIndices> calls;
  std::set<CallIndices> seen;
  for (const PickHit& hit : hits) {
    if (seen.insert(hit.indices).second) calls.push_back(hit.indices);
  }
  return calls;
}

// Stores the calls under the point and opens the popup that lists them. A point that hits nothing
// returns early and leaves the earlier list as it was.
void DebuggerWindow::pickDrawCalls(Debugger& debugger, Workload& workload, float x, float y) {
  std::vector<CallIndices> calls = findCallsAt(workload, x, y);
  if (calls.empty()) return;
  debugger.pickedCalls = std::move(calls);
  ImGui::OpenPopup(kPickPopup);
}

// Lists the picked calls and turns a click into the debugger's selection. The result is true while
// a selection waits to be revealed; draw clears that flag at its end, so the answer can stay true
// over several calls until draw has run.
bool DebuggerWindow::drawCallIndicesPopup(Debugger& debugger, Workload& workload) {
  debugger.hoveredFramebufferPair = 0;
  debugger.hoveredProjection = 0;
  debugger.hoveredCall = 0;
  if (!ImGui::BeginPopup(kPickPopup)) {
    // A popup that is not open, for example after a click outside it, has no more use for its
    // list, so the calls are dropped here.
    debugger.pickedCalls.clear();
    return debugger.revealSelection;
  }
  for (const CallIndices& entry : debugger.pickedCalls) {
    // The list was made from the workload at the time of the pick. The workload passed now may
    // have fewer pairs, projections or calls, and entries it lacks are left out rather than
    // indexed.
    if (!hasCall(workload, entry)) continue;
    const std::string label = framebufferPairLabel(entry.framebufferPair) + " - " +
                              projectionLabel(workload, entry.framebufferPair, entry.projection) + " - Call #" +
                              std::to_string(entry.call);
    const bool chosen = ImGui::Selectable(label.c_str());
    if (ImGui::IsItemHovered()) {
      callAt(workload, entry).highlightColor = highlightColor;
      debugger.hoveredFramebufferPair = entry.framebufferPair;
      debugger.hoveredProjection = entry.projection;
      debugger.hoveredCall = entry.call;
    }
    if (chosen) {
      debugger.selectedFramebufferPair = entry.framebufferPair;
      debugger.selectedProjection = entry.projection;
      debugger.selectedCall = entry.call;
      // Load operation and tile belong to the call selected before, so -1 clears them for the new
      // one.
      debugger.selectedLoadOperation = -1;
      debugger.selectedTile = -1;
      debugger.revealSelection = true;
      ImGui::CloseCurrentPopup();
      // BeginPopup returned true, so EndPopup must be called on this early way out as well as at
      // the end of the function.
      ImGui::EndPopup();
      return true;
    }
  }
  ImGui::EndPopup();
  return debugger.revealSelection;
}

// Draws the whole region in one pass. The controls come first, then the statistics and tints, then
// the lists, and last the tree of pairs, projections and calls. The order carries meaning: hovered
// items paint over the tints, and a warning chosen in the list sets a selection that the tree
// below opens in the same pass.
void DebuggerWindow::draw(Debugger& debugger, const VIRegisters& lastVI, Workload& workload,
                          const std::map<uint64_t, TileCopy>& tileCopies, TextureCache* textureCache,
                          DrawCallKey& key, bool& createMod) {
  // Cleared on entry so that a request lasts for one pass; drawCallContents receives it together
  // with key.
  createMod = false;
  ImGui::BeginChild("##debugger", ImVec2(0.0f, 0.0f));
  if (ImGui::Button(debugger.paused ? "Resume (F4)" : "Pause (F4)") || ImGui::IsKeyPressed(SDL_SCANCODE_F4, true)) {
    debugger.paused = !debugger.paused;
  }

  const uint32_t pairCount = std::min<uint32_t>(workload.framebufferPairCount, uint32_t(workload.framebufferPairs.size()));
  // With no pairs this is -1, which is also the slider's value for no chosen framebuffer.
  const int32_t lastPair = static_cast<int32_t>(pairCount) - 1;
  ImGui::SliderInt("View Framebuffer", &debugger.viewFramebuffer, -1, lastPair, "%d");
  // The value is kept between frames, and the new frame may have fewer pairs than the last. With 3
  // pairs, a kept value of 5 becomes 2.
  debugger.viewFramebuffer = std::min(debugger.viewFramebuffer, lastPair);
  ImGui::SameLine();
  ImGui::BeginDisabled(debugger.viewFramebuffer < 0);
  ImGui::Checkbox("View Depth Buffer", &debugger.viewDepthBuffer);
  ImGui::EndDisabled();

  // The top value is the total: it draws every call.
  const int32_t total = static_cast<int32_t>(workload.drawCallCounter);
  ImGui::SliderInt("View Draw Call", &debugger.viewDrawCall, -1, total, "%d");
  debugger.viewDrawCall = std::min(debugger.viewDrawCall, total);
  ImGui::SliderFloat("Interpolation Weight", &debugger.interpolationWeight, 0.0f, 1.0f, "%.3f");
  ImGui::Checkbox("View Transform Groups", &debugger.viewTransformGroups);
  ImGui::Checkbox("View Native Samplers", &debugger.viewNativeSamplers);
  ImGui::NewLine();

  // Statistics and tints.
  uint32_t synchronizations = 0, drawCalls = 0, triangles = 0;
  for (uint32_t p = 0; p < pairCount; ++p) {
    const FramebufferPair& pair = workload.framebufferPairs[p];
    if (static_cast<int32_t>(p) == debugger.viewFramebuffer) {
      // Written only when the viewed index matches a pair, so with the slider at -1 the earlier
      // address stays in place.
      debugger.viewedImageAddress = debugger.viewDepthBuffer ? pair.depthAddress : pair.colorAddress;
    }
    // The last pair is counted whether or not it asks for a synchronization. Four pairs of which
    // only the second asks for one give 2.
    if (pair.syncRequired != 0 || p + 1 == pairCount) ++synchronizations;
  }
  // This must run before the widgets further down, because their hover handling writes
  // highlightColor over the tint; run after them, it would wipe their highlight. With both views
  // off callTint gives 0, which also removes a highlight left by an earlier pass.
  forEachCall(workload, [&](uint32_t p, uint32_t j, uint32_t k, FramebufferPair&, Projection& projection,
                            DrawCall& call) {
    // The projection's count is added once, at its first call, while triangles are summed call by
    // call.
    if (k == 0) drawCalls += projection.drawCallCount;
    triangles += call.triangleCount;
    if (p == debugger.hoveredFramebufferPair && j == debugger.hoveredProjection && k == debugger.hoveredCall) return;
    call.highlightColor = callTint(debugger, workload, projection, call);
  });
  ImGui::Text("Frame stats");
  ImGui::Text("Draw calls: %u", drawCalls);
  ImGui::Text("Triangles: %u", triangles);
  ImGui::Text("Framebuffer Pairs: %u", pairCount);
  ImGui::Text("RDRAM Synchronizations: %u", synchronizations);
  ImGui::NewLine();

  // The last pair with a perspective projection decides the camera's start.
  if (ImGui::Checkbox("Free Camera Enabled", &debugger.freeCamera.enabled) && debugger.freeCamera.enabled) {
    for (uint32_t p = 0; p < pairCount; ++p) {
      const FramebufferPair& pair = workload.framebufferPairs[p];
      const uint32_t projections = std::min<uint32_t>(pair.projectionCount, uint32_t(pair.projections.size()));
      for (uint32_t j = 0; j < projections; ++j) {
        if (pair.projections[j].type == ProjectionPerspective) {
          debugger.enableFreeCamera(workload, p, j);
          // Leaves only the loop over projections. Each pair thus offers its first perspective
          // projection, and the search continues with the next pair: with such projections at 0/1,
          // 0/2 and 2/0, the camera is set from 0/1 and then from 2/0.
          break;
        }
      }
    }
  }

  if (ImGui::CollapsingHeader("VI")) drawVIRegisters(lastVI);

  if (!workload.messages.empty() && ImGui::CollapsingHeader("Warnings")) {
    for (size_t i = 0; i < workload.messages.size(); ++i) {
      const WorkloadMessage& warning = workload.messages[i];
      // Two warnings may have the same text, and ImGui makes the item's ID from its label, so the
      // index is pushed to keep them apart.
      ImGui::PushID(static_cast<int>(i));
      const bool chosen = ImGui::Selectable(warning.text.c_str());
      ImGui::PopID();
      if (!chosen) continue;
      bool selected = false;
      auto select = [&](uint32_t p, uint32_t j, uint32_t k) {
        debugger.selectedFramebufferPair = p;
        debugger.selectedProjection = j;
        debugger.selectedCall = k;
        selected = true;
      };
      const uint32_t n = warning.values[0];
      switch (warning.kind) {
        case MessageLoadOperation:
          forEachCall(workload, [&](uint32_t p, uint32_t j, uint32_t k, FramebufferPair&, Projection&, DrawCall& c) {
            // The message holds an index into the frame's load operations, and the call sought is
            // one whose range contains it: loadIndex 10 with loadCount 3 covers 10 to 12. The walk
            // does not stop at a match, so the last matching call is the one selected. The end is
            // computed in 64 bits so that it cannot wrap.
            if (n >= c.loadIndex && uint64_t(n) < uint64_t(c.loadIndex) + c.loadCount) select(p, j, k);
          });
          debugger.selectedLoadOperation = static_cast<int32_t>(n);
          break;
        case MessageTextureTile:
          forEachCall(workload, [&](uint32_t p, uint32_t j, uint32_t k, FramebufferPair&, Projection&, DrawCall& c) {
            if (n >= c.tileIndex && uint64_t(n) < uint64_t(c.tileIndex) + c.tileCount) select(p, j, k);
          });
          debugger.selectedTile = static_cast<int32_t>(n);
          break;
        case MessageBlender:
          // This kind of message carries the pair, projection and call directly, so no search is
          // needed.
          select(warning.values[0], warning.values[1], warning.values[2]);
          debugger.selectedLoadOperation = -1;
          debugger.selectedTile = -1;
          break;
        default: break;
      }
      // Set only when a call was selected; otherwise the tree would close and open headers for a
      // selection that did not change.
      if (selected) debugger.revealSelection = true;
    }
  }

  TextureReplacementPanel panel(textureCache, "Replace directory only", "Replace outdated", "Replace error");
  if (!workload.drawCallGroups.empty()) {
    const bool open = ImGui::CollapsingHeader("S2D Commands");
    // The hover state belongs to the last item drawn, so it must be asked before any other widget
    // follows. Hovering the outer header marks the calls of all commands, hovering an inner one
    // marks just its own.
    if (ImGui::IsItemHovered()) {
      for (const DrawCallGroup& command : workload.drawCallGroups) highlightCommand(workload, command);
    }
    if (open) {
      for (size_t i = 0; i < workload.drawCallGroups.size(); ++i) {
        const DrawCallGroup& command = workload.drawCallGroups[i];
        const std::string label = "Command #" + std::to_string(i);
        const bool commandOpen = ImGui::CollapsingHeader(label.c_str());
        if (ImGui::IsItemHovered()) highlightCommand(workload, command);
        if (commandOpen) {
          const uint64_t hash = commandTextureHash(workload, command);
          ImGui::PushID(label.c_str());
          if (hash != 0) panel.draw(hash, 2);
          ImGui::PopID();
        }
      }
    }
  }

  if (!workload.fogs.empty() && ImGui::CollapsingHeader("Fog")) {
    ImGui::Indent();
    for (size_t i = 0; i < workload.fogs.size(); ++i) {
      ImGui::Text("Fog #%zu: Mul %f Offset %f", i, workload.fogs[i].mul, workload.fogs[i].offset);
    }
    ImGui::Unindent();
  }
  if (countLights(workload.lights) > 0 && ImGui::CollapsingHeader("Lights")) {
    ImGui::Indent();
    for (size_t i = 0; i < workload.lights.size(); ++i) {
      const RSPLight& l = workload.lights[i];
      ImGui::Text("Light #%zu: DirPos %f %f %f COL %f %f %f COLC %f %f %f KC %u KL %u KQ %u", i, l.posDir[0],
                  l.posDir[1], l.posDir[2], l.col[0], l.col[1], l.col[2], l.colc[0], l.colc[1], l.colc[2], l.kc, l.kl,
                  l.kq);
    }
    ImGui::Unindent();
  }
  if (!workload.lookAts.empty() && ImGui::CollapsingHeader("LookAt")) {
    ImGui::Indent();
    for (size_t i = 0; i < workload.lookAts.size(); ++i) {
      const RSPLookAt& l = workload.lookAts[i];
      ImGui::Text("LookAt #%zu: X %f %f %f Y %f %f %f", i, l.x[0], l.x[1], l.x[2], l.y[0], l.y[1], l.y[2]);
    }
    ImGui::Unindent();
  }
  // The list holds two words per entry, so a single word left at the end is not shown.
  const size_t modifyCount = workload.modifyPositions.size() / 2;
  if (modifyCount > 0 && ImGui::CollapsingHeader("Modify")) {
    ImGui::Indent();
    for (size_t i = 0; i < modifyCount; ++i) {
      // The lowest bit of the first word chooses between Z and XY, and the remaining bits are the
      // number shown: a raw word of 7 reads as Modify Z, #3.
      const uint32_t raw = workload.modifyPositions[2 * i], value = workload.modifyPositions[2 * i + 1];
      ImGui::Text("%s", (raw & 1) != 0 ? "Modify Z" : "Modify XY");
      ImGui::SameLine();
      ImGui::Text("#%u: %u (Raw value)", raw >> 1, value);
    }
    ImGui::Unindent();
  }

  ImGui::NewLine();
  for (uint32_t p = 0; p < pairCount; ++p) {
    FramebufferPair& pair = workload.framebufferPairs[p];
    const uint32_t projections = std::min<uint32_t>(pair.projectionCount, uint32_t(pair.projections.size()));
    // Labels such as those of the calls repeat from one projection to the next, so pair,
    // projection and call indices are pushed as nested IDs. Each PushID needs its PopID whether or
    // not the header is open, which is why the pops stand outside the open blocks.
    ImGui::PushID(static_cast<int>(p));
    revealNext(debugger, p == debugger.selectedFramebufferPair);
    const bool pairOpen = ImGui::CollapsingHeader(framebufferPairLabel(p).c_str());
    if (ImGui::IsItemHovered()) {
      for (uint32_t j = 0; j < projections; ++j) highlightRange(pair.projections[j], 0, UINT32_MAX);
    }
    if (pairOpen) {
      ImGui::Indent();
      ImGui::Text("Display List Address: 0x%08X", static_cast<uint32_t>(pair.displayListAddress));
      ImGui::Text("Display List Counter: %llu", static_cast<unsigned long long>(pair.displayListCount));
      ImGui::Text("Flush Reason:");
      ImGui::SameLine();
      ImGui::Text("%s", flushReasonText(pair.endReason));
      ImGui::NewLine();
      ImGui::Text("Color:");
      ImGui::Indent();
      ImGui::Text("Address: %u / 0x%X", pair.colorAddress, pair.colorAddress);
      showImageFormat("Color format:", pair.colorFormat);
      showPixelSize("Pixel size:", pair.colorSiz);
      ImGui::Text("Width: %u", static_cast<uint32_t>(pair.colorWidth));
      ImGui::Unindent();
      ImGui::Text("Depth:");
      ImGui::Indent();
      ImGui::Text("Address: %u / 0x%X", pair.depthAddress, pair.depthAddress);
      ImGui::Text("Read: %d", static_cast<int>(pair.usesDepthCompare));
      ImGui::Text("Write: %d", static_cast<int>(pair.usesDepthUpdate));
      ImGui::Unindent();
      ImGui::Text("Draw Color Area: %d %d %d %d", pair.colorDrawn.ulx, pair.colorDrawn.uly, pair.colorDrawn.lrx,
                  pair.colorDrawn.lry);
      ImGui::Text("Draw Depth Area: %d %d %d %d", pair.depthDrawn.ulx, pair.depthDrawn.uly, pair.depthDrawn.lrx,
                  pair.depthDrawn.lry);
      const std::pair<const char*, const std::vector<FramebufferOperation>*> lists[2] = {
          {"Framebuffer Operations(Start)", &pair.operationsBefore}, {"Framebuffer Operations(End)", &pair.operationsAfter}};
      for (const auto& [label, operations] : lists) {
        // ImGui wants TreePop only for a node that returned true, so an empty list or a closed
        // node skips the rest, including the pop.
        if (operations->empty() || !ImGui::TreeNode(label)) continue;
        for (size_t o = 0; o < operations->size(); ++o) {
          const std::string node = "Operation #" + std::to_string(o);
          if (ImGui::TreeNode(node.c_str())) {
            drawFramebufferOperation((*operations)[o]);
            ImGui::TreePop();
          }
        }
        ImGui::TreePop();
      }

      for (uint32_t j = 0; j < projections; ++j) {
        Projection& projection = pair.projections[j];
        ImGui::PushID(static_cast<int>(j));
        revealNext(debugger, p == debugger.selectedFramebufferPair && j == debugger.selectedProjection);
        const bool projectionOpen = ImGui::CollapsingHeader(projectionLabel(workload, p, j).c_str());
        if (ImGui::IsItemHovered()) highlightRange(projection, 0, UINT32_MAX);
        if (projectionOpen) {
          ImGui::Text("Scissor: %d %d %d %d", projection.bounds.ulx, projection.bounds.uly, projection.bounds.lrx,
                      projection.bounds.lry);
          // One index serves the viewport and the three matrix lists. Each is checked on its own,
          // as the lists may differ in length.
          const uint32_t t = projection.transformIndex;
          if (projection.isTriangleProjection()) {
            if (t < workload.viewports.size()) {
              const Viewport& viewport = workload.viewports[t];
              ImGui::Text("Viewport Scale: %f %f %f", viewport.scale[0], viewport.scale[1], viewport.scale[2]);
              ImGui::Text("Viewport Translate: %f %f %f", viewport.translate[0], viewport.translate[1],
                          viewport.translate[2]);
              const FixedRect rect = viewportRect(viewport);
              ImGui::Text("Viewport Rect: %d %d %d %d", rect.ulx, rect.uly, rect.lrx, rect.lry);
            }
            const std::pair<const char*, const std::vector<Matrix>*> matrices[3] = {
                {"View (estimate):", &workload.viewTransforms},
                {"Projection (estimate):", &workload.projTransforms},
                {"Merged projection (RSP):", &workload.viewProjTransforms}};
            for (const auto& [label, list] : matrices) {
              if (t < list->size()) showMatrix(label, (*list)[t]);
              ImGui::NewLine();
            }
          }
          const uint32_t calls = std::min<uint32_t>(projection.drawCallCount, uint32_t(projection.drawCalls.size()));
          for (uint32_t k = 0; k < calls; ++k) {
            const bool selected = p == debugger.selectedFramebufferPair && j == debugger.selectedProjection &&
                                  k == debugger.selectedCall;
            ImGui::PushID(static_cast<int>(k));
            revealNext(debugger, selected);
            const bool callOpen = ImGui::CollapsingHeader(("Call #" + std::to_string(k)).c_str());
            // Scrolls to the spot just below the selected header, so it has to follow the header
            // directly. The headers around it were forced open earlier in this same pass, so the
            // call is reached at once.
            if (debugger.revealSelection && selected) ImGui::SetScrollHereY();
            if (ImGui::IsItemHovered()) projection.drawCalls[k].highlightColor = highlightColor;
            if (callOpen) {
              ImGui::Indent();
              drawCallContents(debugger, workload, p, j, k, tileCopies, panel, textureCache, key, createMod);
              ImGui::Unindent();
            }
            ImGui::PopID();
          }
        }
        ImGui::PopID();
      }
      ImGui::Unindent();
    }
    ImGui::PopID();
  }

  // ImGui requires EndChild after BeginChild whatever BeginChild returned, so nothing above may
  // return early without it.
  ImGui::EndChild();
  // Cleared only now, after the tree has used it. Left set, it would force the headers open or
  // closed in every pass, and the user could no longer fold them.
  debugger.revealSelection = false;
}

}  // namespace Vexel::tools
