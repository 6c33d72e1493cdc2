#pragma once

// The transform passes of an output frame, on the workload thread: the projection pass (views,
// projections and view-projections of the current and the previous output frame, with the
// widescreen correction of flagged projections and the debugger's free camera), the world pass
// (interpolated current, previous and inverse-transpose world matrices) and the tile pass
// (interpolated texture-tile coordinates). Each computes into the Workloads of the current frame
// map and uploads into their draw buffers through its own uploader, whose copies the first command
// list of the frame records and waits for.

#include <memory>
#include <vector>

#include "renderer/frame/buffer_uploader.h"
#include "renderer/frame/frame_map.h"

namespace Vexel {

class RenderWorker;
class WorkloadQueue;

struct TransformPassContext {
    RenderWorker *worker = nullptr;
    WorkloadQueue *queue = nullptr;
    const FrameMap *current = nullptr;
    const FrameMap *previous = nullptr;
    float weightCurrent = 1.0f;
    float weightPrevious = 0.0f;
    float aspectRatioScale = 1.0f; // the projection pass only
};

// Draw-buffer slots the passes upload into.
constexpr uint32_t kRdpTilesSlot = 16;
constexpr uint32_t kWorldTransformsSlot = 22;
constexpr uint32_t kViewProjTransformsSlot = 23;
constexpr uint32_t kPreviousWorldsSlot = 24;
constexpr uint32_t kInverseTransposeWorldsSlot = 25;

// The transformFlags value of a projection that may be widescreen-corrected: the viewport origin
// the game itself uses.
constexpr uint16_t kCorrectableProjection = 2048;

class TransformUploadPass {
public:
    TransformUploadPass() = default;
    TransformUploadPass(const TransformUploadPass &) = delete;
    TransformUploadPass &operator=(const TransformUploadPass &) = delete;

    // Makes the pass's uploader on the worker's device (once).
    void setup(RenderWorker *worker);

    // Each upload rebuilds `uploads` and submits it to the uploader (when there is one); true
    // when something was submitted, which the frame's first command list must then record.
    void computeProjections(const TransformPassContext &ctx);
    bool uploadProjections(const TransformPassContext &ctx);
    void computeWorldTransforms(const TransformPassContext &ctx);
    bool uploadWorldTransforms(const TransformPassContext &ctx);
    void computeTileCoordinates(const TransformPassContext &ctx);
    bool uploadTileCoordinates(const TransformPassContext &ctx);

    // Null until setup.
    std::unique_ptr<BufferUploader> uploader;
    std::vector<BufferUpload> uploads;

private:
    bool submit(const TransformPassContext &ctx);
    void projectProjectionList(const TransformPassContext &ctx, const std::vector<ProjectionRef> &list, uint32_t j,
                               bool perspective);
};

} // namespace Vexel
