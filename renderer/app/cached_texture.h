#pragma once

// The texture cache's record of one GPU texture: one made from texture memory (TMEM), or a
// replacement image of a texture pack.

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "renderer/shaders/display_records.h"
#include "renderer/rhi/render_interface.h"

namespace Vexel {

// The memory the replacement images of the loaded texture packs may take at once: their
// textures, and while one loads, its upload buffer and what its decoding holds. An image takes
// all of it before anything is decoded or made; the part for the upload goes back once the copies
// have executed, the rest when its record goes. Any thread may take and give.
class ImageBudget {
public:
    // `description` says where the limit comes from, for the lines that refuse an image.
    explicit ImageBudget(uint64_t limit, std::string description = std::string())
        : limit_(limit), description_(std::move(description)) {}
    ImageBudget(const ImageBudget &) = delete;
    ImageBudget &operator=(const ImageBudget &) = delete;

    // Takes `bytes`, of which `upload` only for the upload under way; false, taking nothing, when
    // they would pass the limit. With `wait`, while they would fit once the uploads under way
    // have given back their part, it waits for that instead (the caller holds no upload part).
    bool take(uint64_t bytes, uint64_t upload = 0, bool wait = false) {
        std::unique_lock lock(mutex_);
        for (;;) {
            if (bytes <= limit_ && used_ <= limit_ - bytes) {
                used_ += bytes;
                uploads_ += upload;
                return true;
            }
            if (!wait || uploads_ == 0 || bytes > limit_ || used_ - uploads_ > limit_ - bytes) {
                return false;
            }
            given_.wait(lock);
        }
    }
    void give(uint64_t bytes, bool upload = false) {
        {
            std::lock_guard lock(mutex_);
            used_ -= bytes;
            if (upload) {
                uploads_ -= bytes;
            }
        }
        given_.notify_all();
    }
    uint64_t limit() const { return limit_; }
    const std::string &description() const { return description_; }
    uint64_t used() const {
        std::lock_guard lock(mutex_);
        return used_;
    }

private:
    const uint64_t limit_;
    const std::string description_;
    mutable std::mutex mutex_;
    std::condition_variable given_;
    uint64_t used_ = 0;
    uint64_t uploads_ = 0; // of used_, held for uploads under way
};

// Bytes an image took of a budget, given back when the charge goes.
class ImageCharge {
public:
    ImageCharge() = default;
    ImageCharge(std::shared_ptr<ImageBudget> budget, uint64_t bytes, bool upload = false)
        : budget_(std::move(budget)), bytes_(bytes), upload_(upload) {}
    ImageCharge(ImageCharge &&other) noexcept
        : budget_(std::move(other.budget_)), bytes_(std::exchange(other.bytes_, 0)), upload_(other.upload_) {}
    ImageCharge &operator=(ImageCharge &&other) noexcept {
        if (this != &other) {
            release();
            budget_ = std::move(other.budget_);
            bytes_ = std::exchange(other.bytes_, 0);
            upload_ = other.upload_;
        }
        return *this;
    }
    ImageCharge(const ImageCharge &) = delete;
    ImageCharge &operator=(const ImageCharge &) = delete;
    ~ImageCharge() { release(); }

    // Moves `bytes` of this charge (at most what it holds) into a charge of their own.
    ImageCharge split(uint64_t bytes) {
        bytes = std::min(bytes, bytes_);
        bytes_ -= bytes;
        return ImageCharge(budget_, bytes, upload_);
    }
    void release() {
        if (budget_ != nullptr && bytes_ != 0) {
            budget_->give(bytes_, upload_);
        }
        budget_.reset();
        bytes_ = 0;
    }
    uint64_t bytes() const { return bytes_; }

private:
    std::shared_ptr<ImageBudget> budget_;
    uint64_t bytes_ = 0;
    bool upload_ = false;
};

struct CachedTexture {
    // What a replacement image holds of the image budget: `charge` for its texture, `uploadCharge`
    // for its upload buffer, which the caller gives back (release) once the copies have executed.
    // Declared first, so that the bytes go back once the texture is released.
    ImageCharge charge;
    ImageCharge uploadCharge;
    uint64_t creationFrame = 0; // submission frame of the upload request; 0 for replacements
    // Decoded from the raw bytes (TMEM uploads with decoding), or the replacement image.
    std::unique_ptr<RenderTexture> texture;
    std::unique_ptr<RenderTexture> tmem; // the raw texture-memory bytes (TMEM uploads only)
    RenderFormat format = RenderFormat::UNKNOWN; // of `texture`; R8_UINT while only the raw bytes exist
    uint32_t width = 0;                          // texels of `texture`
    uint32_t height = 0;
    // The texels of a replacement image, from the texture's top-left corner: less than width x
    // height only for a low-mip image of a typeless block-compressed format whose size is not
    // whole blocks, on a device that takes whole blocks alone; 0 when the image fills the texture.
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
