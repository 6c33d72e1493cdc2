#pragma once
// The immediate-mode context of 3-D debug drawing and gizmos: during an inspector frame primitives
// (triangles, lines, points) and further entries go into per-layer lists; the frame's end turns
// them into draw lists, the primitives that asked for sorting ordered back to front. One context
// serves the process; the inspector frames it.
#include <cstdint>
#include <vector>

namespace Vexel {

class GizmoContext {
 public:
  enum PrimitiveType : uint32_t { Triangles = 0, Lines = 1, Points = 2 };
  static constexpr uint32_t kPrimitiveTypes = 3;
  static constexpr uint32_t kKeys = 5;

  // 20 bytes; the position first, the other two words the drawing operations' own.
  struct Vertex {
    float position[3];
    uint32_t color;
    uint32_t flags;
  };
  struct DrawList {
    uint32_t layerId;
    uint32_t primitiveType;
    const Vertex* vertices;
    uint32_t vertexCount;
  };
  struct ExtraEntry {
    uint32_t values[4];
  };
  struct ExtraDrawList {
    uint32_t layerId;
    const ExtraEntry* entries;
    uint32_t entryCount;
    const uint8_t* buffer;
  };
  struct Plane {
    float values[4];  // the fourth is the distance; +-infinity marks the plane unset
  };
  // What the host hands the context each frame; nothing in this program writes it.
  struct Input {
    bool keysDown[kKeys] = {};
    Plane planes[6];
    float values[6] = {};
    float up[3] = {0.0f, 1.0f, 0.0f};
    float viewOrigin[3] = {};     // sorting measures distances from here
    float viewDirection[3] = {};  // normalised by newFrame
    float values2[2] = {};
    float value3 = 1.0f;
    bool excludeFirstPlane = false;
    float values4[4] = {};
    bool flag = true;
    const void* pointers[2] = {};

    Input();
  };
  // The state block that mode changes reset.
  struct StateBlock {
    uint32_t words[2] = {};
    float distance = 3.4028235e38f;
    uint32_t lastWords[3] = {};
  };

  GizmoContext();

  // Selects the layer of that identifier, creating it (six vertex lists, one extra list) when new.
  void pushLayerId(uint32_t id);
  // Empties the frame's lists, reads the host's keys and planes.
  void newFrame();
  // Builds the frame's draw lists, sorting the sorted set unless that ran already.
  void endFrame();
  // Orders the sorted set back to front and appends its draw lists.
  void sortPrimitives();

  // Test hook: the drawing operations that fill the lists are not part of this program. Adds one
  // primitive (3, 2 or 1 vertices by type) to the current layer's unsorted or sorted list.
  void addPrimitive(PrimitiveType type, bool sorted, const Vertex* vertices);
  // Test hook: one entry of the current layer's extra list.
  void addExtraEntry(const ExtraEntry& entry);

  uint32_t layerCount() const { return uint32_t(layerIds.size()); }

  bool toggleFlag = false;
  int32_t gizmoMode = 0;
  StateBlock state;
  float gizmoSizes[2] = {64.0f, 5.0f};
  std::vector<uint32_t> colorStack;
  std::vector<float> scaleStack;
  std::vector<float> alphaStack;
  std::vector<uint8_t> flagStack;
  std::vector<float> matrixStack;  // 16 floats per entry
  std::vector<uint32_t> idStack;
  std::vector<uint32_t> layerIdStack;
  // Per layer three lists (triangles, lines, points): list index = 3 x layer + type.
  std::vector<std::vector<Vertex>> unsortedLists;
  std::vector<std::vector<Vertex>> sortedLists;
  uint32_t selector = 0;
  std::vector<uint32_t> layerIds;  // by layer index
  uint32_t currentLayer = 0;
  std::vector<DrawList> drawLists;
  bool sortingFinished = false;
  bool endFrameDone = false;
  std::vector<std::vector<ExtraEntry>> extraLists;  // per layer
  std::vector<uint8_t> extraBuffer;
  std::vector<ExtraDrawList> extraDrawLists;
  uint32_t frameValue = 0;
  uint32_t primitiveTypeEnd = 0;
  Input input;
  bool keysNow[kKeys] = {};
  bool keysBefore[kKeys] = {};
  Plane activePlanes[6] = {};
  uint32_t activePlaneCount = 0;

 private:
  struct SortKey {
    float key;
    const Vertex* first;
  };
  void resetState();
  std::vector<SortKey> sortKeys[kPrimitiveTypes];  // scratch, kept from frame to frame
};

// The process-wide context, made at its first use; current() points at it from then on.
GizmoContext& gizmoContext();
GizmoContext* currentGizmoContext();

}  // namespace Vexel
