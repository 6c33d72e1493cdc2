#pragma once

// The texture cache's record of one GPU texture: one made from texture memory (TMEM), or a
// replacement image of a texture pack.

#include <atomic>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "renderer/shaders/display_records.h"
#include "renderer/rhi/render_interface.h"

namespace Vexel {

// The decoded bytes the images of one texture pack may hold at once. An image takes its bytes
// before it is decoded and gives them back when its record goes; any thread may take and give.
class ImageBudget {
public:
    explicit ImageBudget(uint64_t limit) : limit_(limit) {}
    ImageBudget(const ImageBudget &) = delete;
    ImageBudget &operator=(const ImageBudget &) = delete;

    // Takes the bytes; false, taking nothing, when they would pass the limit.
    bool take(uint64_t bytes) {
        uint64_t used = used_.load();
        do {
            if (bytes > limit_ || used > limit_ - bytes) {
                return false;
            }
        } while (!used_.compare_exchange_weak(used, used + bytes));
        return true;
    }
    void give(uint64_t bytes) { used_.fetch_sub(bytes); }
    uint64_t limit() const { return limit_; }
    uint64_t used() const { return used_.load(); }

private:
    const uint64_t limit_;
    std::atomic<uint64_t> used_{0};
};

// Bytes an image took of a budget, given back when the charge goes.
class ImageCharge {
public:
    ImageCharge() = default;
    ImageCharge(std::shared_ptr<ImageBudget> budget, uint64_t bytes) : budget_(std::move(budget)), bytes_(bytes) {}
    ImageCharge(ImageCharge &&other) noexcept
        : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)) {}
    ImageCharge &operator=(ImageCharge &&other) noexcept {
        if (this != &other) {
            release();
            budget_ = std::move(other.budget_);
            bytes_ = std::exchange(other.bytes_, 0);
        }
        return *this;
    }
    ImageCharge(const ImageCharge &) = delete;
    ImageCharge &operator=(const ImageCharge &) = delete;
    ~ImageCharge() { release(); }

    void release() {
        if (budget_ != nullptr) {
            budget_->give(bytes_);
        }
        budget_.reset();
        bytes_ = 0;
    }

private:
    std::shared_ptr<ImageBudget> budget_;
    uint64_t bytes_ = 0;
};

struct CachedTexture {
    // Of a replacement image's pack; declared first so that the bytes go back once the texture is
    // released.
    ImageCharge charge;
    uint64_t creationFrame = 0; // submission frame of the upload request; 0 for replacements
    // Decoded from the raw bytes (TMEM uploads with decoding), or the replacement image.
    std::unique_ptr<RenderTexture> texture;
    std::unique_ptr<RenderTexture> tmem; // the raw texture-memory bytes (TMEM uploads only)
    RenderFormat format = RenderFormat::UNKNOWN; // of `texture`; R8_UINT while only the raw bytes exist
    uint32_t width = 0;                          // texels of `texture`
    uint32_t height = 0;
    // The texels of a replacement image, from the texture's top-left corner: less than width x
    // height only for a block-compressed image on a device that takes whole blocks alone; 0 when
    // the image fills the texture.
    uint32_t imageWidth = 0;
    uint32_t imageHeight = 0;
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
