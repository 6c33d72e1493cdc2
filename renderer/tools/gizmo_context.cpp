/*
 * Gathers debug primitives and extra entries per layer between newFrame and endFrame, then
 * describes them as draw lists. pushLayerId picks the layer that addPrimitive and addExtraEntry
 * write to, and one layer index ties layerIds, the vertex lists and the extra lists together. Draw
 * lists hold pointers into those vectors, so they must be consumed before more is added or the
 * next newFrame clears the lists. newFrame also turns the host's input into key presses, which
 * change the mode, and into a compact set of planes.
 */
#include "renderer/tools/gizmo_context.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Vexel {

// Three floats and two 32-bit words, 12 + 8 bytes. A new field or padding stops the build here
// instead of changing the stride for readers of the draw lists.
static_assert(sizeof(GizmoContext::Vertex) == 20);

namespace {

constexpr uint32_t kFnvOffsetBasis = 0x811C9DC5u;
// Indexed by PrimitiveType, so the order must stay triangles, lines, points.
constexpr uint32_t kVerticesPerPrimitive[GizmoContext::kPrimitiveTypes] = {3, 2, 1};

// Growable arrays take 8 entries first, then grow by half their capacity when full.
template <typename T>
void makeRoom(std::vector<T>& array, size_t extra) {
  if (array.size() + extra <= array.capacity()) return;
  // Starting at 8 or more keeps capacity / 2 above zero, so the loop ends. A full array of 8 grows
  // to 12 for one more entry, and a full 12 to 18.
  size_t capacity = std::max<size_t>(array.capacity(), 8);
  while (capacity < array.size() + extra) capacity += capacity / 2;
  // Moves the elements when it grows, so pointers into the array taken earlier no longer hold.
  array.reserve(capacity);
}

template <typename T>
void append(std::vector<T>& array, const T& value) {
  // `value` must not refer to an element of `array`: growing could move that element before it is
  // copied.
  makeRoom(array, 1);
  array.push_back(value);
}

}  // namespace

// With infinity in the distance, newFrame skips a plane until the host fills it in.
GizmoContext::Input::Input() {
  const float unset = std::numeric_limits<float>::infinity();
  for (Plane& plane : planes) std::fill(std::begin(plane.values), std::end(plane.values), unset);
}

// Gives each stack a bottom entry. The closing pushLayerId creates layer 0, so currentLayer is
// valid before a primitive arrives.
GizmoContext::GizmoContext() {
  append(colorStack, 0xFFFFFFFFu);
  append(scaleStack, 1.0f);
  append(alphaStack, 1.0f);
  append(flagStack, uint8_t(0));
  static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  makeRoom(matrixStack, 16);
  matrixStack.insert(matrixStack.end(), std::begin(kIdentity), std::end(kIdentity));
  append(idStack, kFnvOffsetBasis);
  pushLayerId(0);
}

void GizmoContext::pushLayerId(uint32_t id) {
  const auto found = std::find(layerIds.begin(), layerIds.end(), id);
  // A known layer is only selected again; its lists keep what the frame has put there.
  if (found != layerIds.end()) {
    append(layerIdStack, id);
    currentLayer = uint32_t(found - layerIds.begin());
    return;
  }
  // The containers must grow together, since the layer's position in layerIds indexes them all.
  // The second layer, index 1, owns vertex lists 3, 4 and 5.
  append(layerIds, id);
  for (uint32_t type = 0; type < kPrimitiveTypes; ++type) {
    append(unsortedLists, std::vector<Vertex>());
    append(sortedLists, std::vector<Vertex>());
  }
  append(extraLists, std::vector<ExtraEntry>());
  append(layerIdStack, id);
  currentLayer = uint32_t(layerIds.size() - 1);
}

void GizmoContext::resetState() {
  state.words[0] = state.words[1] = 0;
  // The largest finite float, so a smaller distance found later can replace it.
  state.distance = 3.4028235e38f;
  // The third 32-bit value of the block (the first after the float) is kept.
  state.lastWords[1] = state.lastWords[2] = 0;
}

void GizmoContext::newFrame() {
  frameValue = 0;
  primitiveTypeEnd = kPrimitiveTypes;
  // clear() keeps the capacity, so later frames reuse the storage. The layers themselves also
  // outlive the frame.
  for (std::vector<Vertex>& list : unsortedLists) list.clear();
  for (std::vector<Vertex>& list : sortedLists) list.clear();
  drawLists.clear();
  for (std::vector<ExtraEntry>& list : extraLists) list.clear();
  extraBuffer.clear();
  extraDrawLists.clear();
  sortingFinished = false;
  endFrameDone = false;

  // A zero direction has no length to divide by: it stays zero.
  float* direction = input.viewDirection;
  const float length = std::sqrt(direction[0] * direction[0] + direction[1] * direction[1] + direction[2] * direction[2]);
  if (length > 0.0f) {
    for (int i = 0; i < 3; ++i) direction[i] /= length;
  }

  // The old state must be saved before the new one is read; in the other order both arrays would
  // match and no press would be seen.
  std::copy(std::begin(keysNow), std::end(keysNow), keysBefore);
  std::copy(std::begin(input.keysDown), std::end(input.keysDown), keysNow);

  activePlaneCount = 0;
  for (uint32_t i = input.excludeFirstPlane ? 1 : 0; i < 6; ++i) {
    // isinf accepts both signs. Planes that are set move together at the front: with only 1 and 3
    // set, they become entries 0 and 1.
    if (std::isinf(input.planes[i].values[3])) continue;
    activePlanes[activePlaneCount++] = input.planes[i];
  }

  // True only in the frame a key goes down, so holding it does not repeat the action.
  auto pressed = [this](uint32_t key) { return keysNow[key] && !keysBefore[key]; };
  int32_t mode = -1;
  // When several of these keys go down in one frame, 4 wins over 2 and 2 over 3. Pressing the key
  // of the current mode still resets the state.
  if (pressed(4)) {
    mode = 0;
  } else if (pressed(2)) {
    mode = 1;
  } else if (pressed(3)) {
    mode = 2;
  }
  if (mode >= 0) {
    gizmoMode = mode;
    resetState();
  }
  if (pressed(1)) {
    toggleFlag = !toggleFlag;
    resetState();
  }
}

void GizmoContext::endFrame() {
  endFrameDone = true;
  for (size_t i = 0; i < unsortedLists.size(); ++i) {
    const std::vector<Vertex>& list = unsortedLists[i];
    if (list.empty()) continue;
    // Undoes the index 3 x layer + type: list 5 belongs to layer 1 and holds points.
    append(drawLists, DrawList{layerIds[i / kPrimitiveTypes], uint32_t(i % kPrimitiveTypes), list.data(),
                               uint32_t(list.size())});
  }
  // Sorted draw lists normally follow the unsorted ones; if sortPrimitives was called earlier in
  // the frame, they come first.
  if (!sortingFinished) sortPrimitives();
  for (size_t layer = 0; layer < extraLists.size(); ++layer) {
    const std::vector<ExtraEntry>& list = extraLists[layer];
    if (list.empty()) continue;
    append(extraDrawLists, ExtraDrawList{layerIds[layer], list.data(), uint32_t(list.size()), extraBuffer.data()});
  }
}

void GizmoContext::sortPrimitives() {
  for (size_t layer = 0; layer < layerIds.size(); ++layer) {
    for (uint32_t type = 0; type < kPrimitiveTypes; ++type) {
      const uint32_t k = kVerticesPerPrimitive[type];
      std::vector<Vertex>& list = sortedLists[layer * kPrimitiveTypes + type];
      std::vector<SortKey>& keys = sortKeys[type];
      keys.clear();
      const size_t primitives = list.size() / k;
      makeRoom(keys, primitives);
      for (size_t p = 0; p < primitives; ++p) {
        float sum = 0.0f;
        for (uint32_t v = 0; v < k; ++v) {
          const float* position = list[p * k + v].position;
          float squared = 0.0f;
          for (int i = 0; i < 3; ++i) {
            const float d = position[i] - input.viewOrigin[i];
            squared += d * d;
          }
          sum += squared;
        }
        // The key is the mean squared distance of the vertices from the view origin: a line with
        // ends 1 and 3 units away gets (1 + 9) / 2 = 5. Positions must not be NaN, as std::sort
        // needs a consistent order.
        keys.push_back({sum / float(k), &list[p * k]});
      }
      std::sort(keys.begin(), keys.end(), [](const SortKey& a, const SortKey& b) { return a.key > b.key; });
      // The primitives in that order, in new storage; the keys then point into it.
      std::vector<Vertex> rebuilt;
      // Reserving the old capacity keeps the swap from shrinking the list.
      rebuilt.reserve(std::max<size_t>({list.capacity(), size_t(8)}));
      for (const SortKey& entry : keys) rebuilt.insert(rebuilt.end(), entry.first, entry.first + k);
      // The keys still point into the old storage, which dies with `rebuilt` at the end of this
      // pass, so they are redirected right after.
      list.swap(rebuilt);
      for (size_t p = 0; p < keys.size(); ++p) keys[p].first = list.data() + p * k;
    }

    // Farthest first across the three types; on equal keys the list met first in a circle from
    // the one used last wins.
    size_t heads[kPrimitiveTypes] = {};
    // Merges the three sorted lists. Starting the search at the type used last, with a strict
    // comparison, keeps equal keys in one draw list.
    uint32_t lastUsed = 0;
    bool first = true;
    for (;;) {
      int32_t best = -1;
      for (uint32_t step = 0; step < kPrimitiveTypes; ++step) {
        const uint32_t type = (lastUsed + step) % kPrimitiveTypes;
        if (heads[type] >= sortKeys[type].size()) continue;
        if (best < 0 || sortKeys[type][heads[type]].key > sortKeys[best][heads[best]].key) best = int32_t(type);
      }
      if (best < 0) break;
      const SortKey& entry = sortKeys[best][heads[best]];
      // Triangles with keys 9 and 4 and a line with 6 give three draw lists: triangle, line,
      // triangle. `first` stops a layer from extending a list made before it, whose vertices lie
      // in another array.
      if (first || drawLists.empty() || drawLists.back().primitiveType != uint32_t(best) ||
          drawLists.back().layerId != layerIds[layer]) {
        append(drawLists, DrawList{layerIds[layer], uint32_t(best), entry.first, 0});
      }
      // Extending by count alone works because the rebuilt list holds consecutive primitives of a
      // type side by side.
      drawLists.back().vertexCount += kVerticesPerPrimitive[best];
      ++heads[best];
      lastUsed = uint32_t(best);
      first = false;
    }
  }
  sortingFinished = true;
}

// `vertices` must hold 3, 2 or 1 entries by type and must not point into the list being grown.
void GizmoContext::addPrimitive(PrimitiveType type, bool sorted, const Vertex* vertices) {
  std::vector<Vertex>& list = (sorted ? sortedLists : unsortedLists)[currentLayer * kPrimitiveTypes + type];
  const uint32_t k = kVerticesPerPrimitive[type];
  makeRoom(list, k);
  list.insert(list.end(), vertices, vertices + k);
}

void GizmoContext::addExtraEntry(const ExtraEntry& entry) { append(extraLists[currentLayer], entry); }

GizmoContext& gizmoContext() {
  static GizmoContext context;
  return context;
}

GizmoContext* currentGizmoContext() { return &gizmoContext(); }

}  // namespace Vexel
