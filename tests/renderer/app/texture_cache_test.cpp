/*
 * Runs the texture cache against a fake render device that records submissions, events and object
 * lifetimes, and compares that record and the cache's own maps with what each scenario should
 * leave. A request travels from the queue to the upload thread, which submits a copy list and a
 * graphics list, waits for the fence and only then publishes the texture in the map. Replacement
 * images are read by stream workers and reach the map through the same upload thread. Timing is
 * fixed by holding a thread at a known point, Gate at a fence wait and BlockingPack at a file
 * read. Map and queue state is read under the cache's mutexes.
 */
#include "renderer/app/texture_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "tests/renderer/app/image_files.h"
#include "tests/renderer/app/texture_cache_fixture.h"
#include "tests/renderer/support/fake_rhi.h"

using namespace Vexel;
using fakerhi::Command;
using fakerhi::FakeTexture;
using fakerhi::Submission;

namespace {
namespace texture_cache_test {

using cachetest::Bound;
using cachetest::finishes;
using namespace std::chrono_literals;

// Holds the next fence wait (the end of an upload pass) until it is opened.
class Gate {
public:
    // The installed hook captures this gate, and the fixture's cache outlives a gate local to a
    // test, so the hook has to go before the gate's members do.
    ~Gate() {
        if (recorder_ != nullptr) recorder_->setWaitHook({});
    }
    // Must be called before the request whose pass is to be held is queued; otherwise that pass
    // may reach its fence wait with no hook in place.
    void arm(fakerhi::Recorder &recorder) {
        armed_ = true;
        recorder_ = &recorder;
        recorder.setWaitHook([this] { pass(); });
    }
    // Returns false when no wait was entered within Bound. After true, the held thread stays
    // inside pass() until open() is called or its own bounded wait runs out.
    bool waitEntered() {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, Bound, [this] { return entered_; });
    }
    // The flag stays set, so opening before the held thread arrives is fine too: its wait then
    // finds the condition already true.
    void open() {
        std::lock_guard lock(mutex_);
        opened_ = true;
        condition_.notify_all();
    }

private:
    // Runs on the thread that waits for the fence. Clearing armed_ first means that just one wait
    // is held and later ones return at once. The condition wait gives up the mutex, which is what
    // lets waitEntered() and open() take it meanwhile. After Bound the test fails but the thread
    // goes on, so the cache can still be destroyed.
    void pass() {
        std::unique_lock lock(mutex_);
        if (!armed_) return;
        armed_ = false;
        entered_ = true;
        condition_.notify_all();
        if (!condition_.wait_for(lock, Bound, [this] { return opened_; })) ADD_FAILURE() << "the gate was never opened";
    }
    fakerhi::Recorder *recorder_ = nullptr;
    std::mutex mutex_;
    std::condition_variable condition_;
    bool armed_ = false, entered_ = false, opened_ = false;
};

// A pack whose reads block until released, counting what is read.
class BlockingPack : public FileSystem {
public:
    FileSystemIterator begin() override { return {}; }
    FileSystemIterator end() override { return {}; }
    // The path is noted before the read blocks, so the list holds reads that have begun, in the
    // order they began, finished or not. After the release the whole destination is filled with
    // one byte value and the read reports success.
    bool load(const std::string &path, uint8_t *destination, size_t length, std::string * = nullptr) override {
        std::unique_lock lock(mutex_);
        started.push_back(path);
        condition_.notify_all();
        if (!condition_.wait_for(lock, Bound, [this] { return released_; })) ADD_FAILURE() << "reads never released";
        std::memset(destination, 0x5A, length);
        return true;
    }
    // One path reports size zero and therefore does not exist either; any other path is a file of
    // 64 bytes. This gives a test a read that fails before load() is reached.
    uint64_t getSize(const std::string &path) override { return path == "missing.png" ? 0 : 64; }
    bool exists(const std::string &path) override { return getSize(path) != 0; }
    std::string makeCanonical(const std::string &path) override { return path; }

    // Accepts more reads than asked for and returns false once Bound has passed.
    bool waitStarted(size_t count) {
        std::unique_lock lock(mutex_);
        return condition_.wait_for(lock, Bound, [&] { return started.size() >= count; });
    }
    // Lasting: reads that begin after this call do not block.
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        condition_.notify_all();
    }
    std::vector<std::string> startedPaths() {
        std::lock_guard lock(mutex_);
        return started;
    }

private:
    std::mutex mutex_;
    std::condition_variable condition_;
    std::vector<std::string> started;
    bool released_ = false;
};

// What the cache owns in place of a test's pack, which outlives the cache.
class PackView : public FileSystem {
public:
    // Keeps a reference only, so destroying the view along with the cache leaves the pack and its
    // list of reads for the test to inspect.
    explicit PackView(FileSystem &pack) : pack_(pack) {}
    FileSystemIterator begin() override { return pack_.begin(); }
    FileSystemIterator end() override { return pack_.end(); }
    bool load(const std::string &path, uint8_t *destination, size_t length, std::string *reason = nullptr) override {
        return pack_.load(path, destination, length, reason);
    }
    uint64_t getSize(const std::string &path) override { return pack_.getSize(path); }
    bool exists(const std::string &path) override { return pack_.exists(path); }
    std::string makeCanonical(const std::string &path) override { return pack_.makeCanonical(path); }

private:
    FileSystem &pack_;
};

// A pack of files held in memory.
class MemoryPack : public FileSystem {
public:
    FileSystemIterator begin() override { return {}; }
    FileSystemIterator end() override { return {}; }
    // Fails for an unknown path and for a destination shorter than the file. A longer destination
    // is accepted, and the bytes past the end of the file are left as they were.
    bool load(const std::string &path, uint8_t *destination, size_t length, std::string * = nullptr) override {
        const auto file = files.find(path);
        if (file == files.end() || length < file->second.size()) return false;
        std::copy(file->second.begin(), file->second.end(), destination);
        return true;
    }
    // Looks the path up before indexing, because operator[] on the map would add an empty file for
    // an unknown path and exists() would then report it.
    uint64_t getSize(const std::string &path) override { return files.count(path) != 0 ? files[path].size() : 0; }
    bool exists(const std::string &path) override { return files.count(path) != 0; }
    std::string makeCanonical(const std::string &path) override { return path; }

    std::map<std::string, std::vector<uint8_t>> files;
};

// Fields not named here stay zero from the value initialisation. Line and tmem count 64-bit words,
// as the decode constants checked below show.
TileDescriptor tileOf(uint8_t fmt, uint8_t siz, uint16_t line, uint16_t tmem, uint8_t palette = 0) {
    TileDescriptor tile{};
    std::tie(tile.fmt, tile.siz, tile.line, tile.tmem, tile.palette) = std::tie(fmt, siz, line, tmem, palette);
    return tile;
}

// The last term keeps one 256-byte block from equalling the next, since i * 7 alone repeats every
// 256 bytes. With seed 3, byte 0 is 3 and byte 256 is 3 + 1792 + 1, which is 4 modulo 256, so a
// copy from a wrong offset shows up.
std::vector<uint8_t> pattern(size_t size, uint8_t seed) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; i++) bytes[i] = uint8_t(seed + i * 7 + (i >> 8));
    return bytes;
}

// The cast is unchecked, so the texture has to come from the fake device; a null pointer stays
// null.
const FakeTexture *fake(const std::unique_ptr<RenderTexture> &texture) {
    return static_cast<const FakeTexture *>(texture.get());
}

// Lists the names of this process's threads from Linux's /proc, where each thread has a directory
// with its name in the file comm. A thread that ends between the listing and the read gives an
// empty name, and the list is empty if the directory cannot be opened.
std::vector<std::string> threadNames() {
    std::vector<std::string> names;
    DIR *tasks = opendir("/proc/self/task");
    while (dirent *entry = tasks != nullptr ? readdir(tasks) : nullptr) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string name;
        std::getline(comm, name);
        names.push_back(name);
    }
    if (tasks != nullptr) closedir(tasks);
    return names;
}

class TextureCacheTest : public cachetest::TextureCacheFixture {
protected:
    // Sends no bytes and leaves decoding off, which is enough for a record of the given size. On
    // return the pass has ended and the hash can be looked up.
    void upload(uint64_t hash, uint64_t frame, uint32_t width = 4, uint32_t height = 4) {
        cache->queueGPUUploadTMEM(hash, frame, nullptr, 0, width, height, 0, tileOf(0, 2, 1, 0), false);
        cache->waitForGPUUploads();
    }

    // Reads the index directly rather than through a lookup, so asking for a slot does not count
    // as a use. A hash that is not in the map throws from at().
    uint32_t slotOf(uint64_t hash) {
        std::lock_guard lock(cache->textureMapMutex);
        return cache->textureMap.hashIndex.at(hash);
    }

    // The use order, most recent first, as hashes.
    std::vector<uint64_t> useOrder() {
        std::lock_guard lock(cache->textureMapMutex);
        std::vector<uint64_t> order;
        // A node of the use list holds just its slot; the hash comes from the array indexed by
        // slot.
        for (const TextureMap::UseNode &node : cache->textureMap.lru) order.push_back(cache->textureMap.hashes[node.slot]);
        return order;
    }

};

// Frame scripts of additions, lookups, evictions and locks, checked against the evicted hashes,
// the use order, the slots and what waits for deletion.
TEST_F(TextureCacheTest, MapScriptsEvictByAgeAndLifetimeAndReleaseOnlyWhenUnlocked) {
    // Alive and Released ask the recorder about the texture object, while the other steps call the
    // cache. Miss is a lookup that has to fail.
    enum Op { Add, Use, Miss, Evict, Lock, Unlock, Alive, Released };
    struct Step {
        Op op;
        uint64_t hash = 0;  // Alive/Released: the texture once added under this hash
        uint64_t frame = 0;
        std::vector<uint64_t> evicted = {};
    };
    struct Case {
        const char *name;
        std::vector<Step> steps;
        std::vector<uint64_t> order;           // the use order at the end, most recent first
        std::map<uint64_t, uint32_t> slots;    // hash -> slot at the end
        std::vector<uint32_t> freeSlots;       // bottom of the stack first
        // Evicted textures leave the map at once but are kept here until no lock is held and a
        // lock period ends.
        size_t pending;                        // waiting for deletion at the end
    };
    // The age counts from the last use, and the limit depends on how long the texture was in use.
    // In the first case the age is 7 at frame 107 and 8 at frame 108, where it goes. In the second
    // it was last used at 500, so 627 gives 127 and keeps it, and 628 gives 128 and evicts it. In
    // the slot case, evicting hashes 1 and 2 pushes slots 0 and 1, so hash 4 pops slot 1 and hash
    // 5 gets slot 0.
    const Case cases[] = {
        {"used only at its first frame: kept 8 frames",
         {{Add, 1, 100}, {Evict, 0, 107, {}}, {Evict, 0, 108, {1}}}, {}, {}, {0}, 1},
        {"used for 500 frames: kept 128",
         {{Add, 1, 0}, {Use, 1, 500}, {Evict, 0, 627, {}}, {Evict, 0, 628, {1}}}, {}, {}, {0}, 1},
        // A request of frame 10 published after a use at frame 300 sits in front of it; the pass
        // stops at the texture used in its frame and does not reach it.
        {"the pass stops at the first texture of its frame",
         {{Add, 1, 0}, {Use, 1, 300}, {Add, 2, 10}, {Evict, 0, 300, {}}, {Evict, 0, 301, {2}}}, {1}, {{1, 0}}, {1}, 1},
        {"a missing hash answers slot 0 and leaves the order alone",
         {{Add, 1, 0}, {Add, 2, 1}, {Miss, 3, 5}}, {2, 1}, {{1, 0}, {2, 1}}, {}, 0},
        {"the most recently freed slot is reused first",
         {{Add, 1, 0}, {Add, 2, 0}, {Add, 3, 0}, {Use, 3, 20}, {Evict, 0, 20, {1, 2}}, {Add, 4, 20}, {Add, 5, 20}},
         {5, 4, 3}, {{3, 2}, {4, 1}, {5, 0}}, {}, 2},
        {"evicted while locked twice: released at the second unlock",
         {{Lock}, {Lock}, {Add, 1, 0}, {Evict, 0, 8, {1}}, {Unlock}, {Alive, 1}, {Unlock}, {Released, 1}}, {}, {}, {0}, 0},
        {"evicted unlocked: released at the end of the next lock",
         {{Add, 1, 0}, {Evict, 0, 8, {1}}, {Alive, 1}, {Lock}, {Unlock}, {Released, 1}}, {}, {}, {0}, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        make();
        // These pointers may outlive their textures, so they serve only as keys for the recorder
        // and are not dereferenced.
        std::map<uint64_t, const RenderTexture *> added;
        for (const Step &step : c.steps) {
            // Starts with a hash that no script uses, so the comparison also shows that evict()
            // replaces the old contents, even when it evicts nothing.
            std::vector<uint64_t> evicted = {99};
            TextureUse use;
            switch (step.op) {
            case Add:
                upload(step.hash, step.frame);
                added[step.hash] = cache->getTexture(slotOf(step.hash));
                break;
            case Use:
                ASSERT_TRUE(cache->useTexture(step.hash, step.frame, use));
                EXPECT_EQ(use.slot, slotOf(step.hash));
                break;
            case Miss:
                // Fills the result with values a fresh one would not hold, to see which fields a
                // failed lookup writes: the slot is set to 0 and the others are left alone.
                use.slot = 7;
                use.info[0] = 5.0f;
                use.hasReplacement = true;
                EXPECT_FALSE(cache->useTexture(step.hash, step.frame, use));
                EXPECT_EQ(use.slot, 0u);
                EXPECT_EQ(use.info[0], 5.0f);
                EXPECT_TRUE(use.hasReplacement);
                break;
            case Evict:
                // The return value has to agree with the list: true exactly when something was
                // evicted.
                EXPECT_EQ(cache->evict(step.frame, evicted), !step.evicted.empty()) << "frame " << step.frame;
                EXPECT_EQ(evicted, step.evicted) << "frame " << step.frame;
                break;
            case Lock: cache->incrementLock(); break;
            case Unlock: cache->decrementLock(); break;
            case Alive: EXPECT_TRUE(recorder.alive(added.at(step.hash))); break;
            case Released: EXPECT_FALSE(recorder.alive(added.at(step.hash))); break;
            }
        }
        EXPECT_EQ(useOrder(), c.order);
        {
            // The scope ends before cache.reset(), because a mutex must not be destroyed while it
            // is held.
            std::lock_guard lock(cache->textureMapMutex);
            const TextureMap &map = cache->textureMap;
            const std::map<uint64_t, uint32_t> slots(map.hashIndex.begin(), map.hashIndex.end());
            EXPECT_EQ(slots, c.slots);
            EXPECT_EQ(map.freeSlots, c.freeSlots);
            EXPECT_EQ(map.pendingDeletion.size(), c.pending);
            // A freed slot stays in the arrays with its entries cleared and its list position set
            // to the end, so the arrays never shrink and other slots keep their numbers.
            for (uint32_t slot : c.freeSlots) {
                EXPECT_EQ(map.textures[slot], nullptr);
                EXPECT_EQ(map.hashes[slot], 0u);
                EXPECT_EQ(map.creationFrames[slot], 0u);
                EXPECT_EQ(map.lruPositions[slot], map.lru.end());
            }
            for (auto [hash, slot] : c.slots) EXPECT_EQ(map.hashes[slot], hash);
        }
        cache.reset();
        // Every texture and buffer of the cache goes with it, pending deletions included.
        EXPECT_EQ(recorder.aliveCount(), 0u);
    }
}

// Follows one batch of four requests through a pass: visibility, submissions, records, then the
// commands of both lists. The requests differ in whether they carry bytes and ask for decoding, as
// each combination takes a different route through the pass.
TEST_F(TextureCacheTest, OnePassUploadsEveryRequestWithOneCopyAndOneGraphicsSubmission) {
    make();
    // The first pass is held at its wait while the batch is queued, so the batch is one pass.
    Gate gate;
    gate.arm(recorder);
    cache->queueGPUUploadTMEM(0x100, 1, nullptr, 0, 1, 1, 0, {}, false);
    ASSERT_TRUE(gate.waitEntered());
    // The held pass has already submitted both of its lists when it waits for the fence, so they
    // are counted here and the batch's submissions start at this index.
    const size_t before = recorder.submissions().size();
    struct Request {
        uint64_t hash;
        std::vector<uint8_t> bytes;
        uint32_t byteCount;
        uint32_t width, height;
        int32_t tlut;
        TileDescriptor tile;
        bool decode;
    };
    const std::vector<uint8_t> tmem = pattern(5000, 3);
    const Request requests[] = {
        {0xA, tmem, 4096, 32, 16, 0, tileOf(0, 2, 8, 0x20), true},        // RGBA16, decoded
        {0xB, tmem, 4096, 16, 16, 0, tileOf(4, 1, 2, 0), false},          // a TMEM range
        {0xC, {}, 0, 8, 8, 0, tileOf(0, 2, 2, 0), true},                  // no bytes yet
        {0xD, tmem, 5000, 20, 9, 0x8000, tileOf(2, 0, 1, 0x10, 5), true}, // cut to texture memory
    };
    for (const Request &r : requests) {
        cache->queueGPUUploadTMEM(r.hash, 7, r.bytes.empty() ? nullptr : r.bytes.data(), r.byteCount, r.width,
                                  r.height, r.tlut, r.tile, r.decode);
    }
    // At the pass's wait nothing of it is in the map yet.
    std::vector<bool> visibleAtWait;
    // Takes the place of the gate's hook before the gate opens, so the next fence wait, the one of
    // the batch, runs it. Exactly four entries at the end also show that the batch waited once.
    recorder.setWaitHook([&] {
        for (const Request &r : requests) {
            uint32_t slot = 0;
            visibleAtWait.push_back(cache->useTextureIndex(r.hash, 7, slot));
        }
    });
    gate.open();
    cache->waitForGPUUploads();
    // The hook refers to locals of this test and must not run after they are gone.
    recorder.setWaitHook({});
    EXPECT_EQ(visibleAtWait, std::vector<bool>(4, false));

    const std::vector<Submission> submissions = recorder.submissions();
    ASSERT_EQ(submissions.size(), before + 2);
    // The two submissions form a chain: the copy list signals the semaphore, the graphics list
    // waits for it, and only the graphics list signals a fence. One wait on the CPU therefore
    // covers both, and no decode starts before its bytes have been copied.
    const Submission &copySubmission = submissions[before];
    const Submission &directSubmission = submissions[before + 1];
    EXPECT_EQ(copySubmission.queue, copy.commandQueue());
    EXPECT_EQ(copySubmission.lists, std::vector<const RenderCommandList *>{copy.commandList()});
    EXPECT_TRUE(copySubmission.waits.empty());
    ASSERT_EQ(copySubmission.signals.size(), 1u);
    EXPECT_EQ(copySubmission.signals[0], cache->copySemaphore.get());
    EXPECT_EQ(copySubmission.fence, nullptr);
    EXPECT_EQ(directSubmission.queue, direct.commandQueue());
    EXPECT_EQ(directSubmission.waits, copySubmission.signals);
    EXPECT_TRUE(directSubmission.signals.empty());
    EXPECT_EQ(directSubmission.fence, direct.commandFence());
    const std::vector<std::string> events = recorder.events();
    // The last seven events are those of the batch. The graphics list is begun only after the copy
    // list has been executed, and the fence wait comes last.
    EXPECT_EQ(std::vector<std::string>(events.end() - 7, events.end()),
              (std::vector<std::string>{"begin COPY", "end COPY", "execute COPY", "begin DIRECT", "end DIRECT",
                                        "execute DIRECT", "wait"}));

    CachedTexture *records[4];
    for (int i = 0; i < 4; i++) {
        records[i] = cache->getCachedTexture(slotOf(requests[i].hash));
        ASSERT_NE(records[i], nullptr);
        EXPECT_EQ(records[i]->creationFrame, 7u);
        EXPECT_EQ(records[i]->width, requests[i].width);
        EXPECT_EQ(records[i]->height, requests[i].height);
        EXPECT_EQ(records[i]->tlut, requests[i].tlut);
        EXPECT_EQ(records[i]->decodeTMEM, requests[i].decode);
        // A request keeps at most 4096 bytes: 0xD asks for 5000 and keeps the first 4096, while
        // 0xC gives no pointer and keeps none.
        EXPECT_EQ(records[i]->bytes, std::vector<uint8_t>(tmem.begin(), tmem.begin() + std::min(requests[i].byteCount, 4096u)));
        const RenderTextureDesc &desc = fake(records[i]->tmem)->desc;
        EXPECT_EQ(desc.dimension, RenderTextureDimension::TEXTURE_2D);
        // A texture cannot have zero width, so the request without bytes still gets one a single
        // texel wide.
        EXPECT_EQ(desc.width, std::max<uint32_t>(1, uint32_t(records[i]->bytes.size())));
        EXPECT_EQ(desc.height, 1u);
        EXPECT_EQ(desc.format, RenderFormat::R8_UINT);
        EXPECT_EQ(desc.flags, RenderTextureFlags::NONE);
    }
    // The copies carried the bytes into the TMEM textures; 5,000 bytes were cut to 4,096.
    EXPECT_EQ(fake(records[0]->tmem)->texels, records[0]->bytes);
    EXPECT_EQ(fake(records[3]->tmem)->texels, std::vector<uint8_t>(tmem.begin(), tmem.begin() + 4096));
    // Decoding off, and decoding without bytes, leave the raw bytes only.
    for (int i : {1, 2}) {
        EXPECT_EQ(records[i]->texture, nullptr);
        EXPECT_EQ(records[i]->format, RenderFormat::R8_UINT);
    }
    for (int i : {0, 3}) {
        ASSERT_NE(records[i]->texture, nullptr);
        EXPECT_EQ(records[i]->format, RenderFormat::R8G8B8A8_UNORM);
        const RenderTextureDesc &desc = fake(records[i]->texture)->desc;
        EXPECT_EQ(desc.dimension, RenderTextureDimension::TEXTURE_2D);
        EXPECT_EQ(desc.width, requests[i].width);
        EXPECT_EQ(desc.height, requests[i].height);
        EXPECT_EQ(desc.mipLevels, 1u);
        EXPECT_EQ(desc.format, RenderFormat::R8G8B8A8_UNORM);
        EXPECT_EQ(desc.flags, RenderTextureFlags::STORAGE | RenderTextureFlags::UNORDERED_ACCESS);
    }
    // Names count on from one texture to the next.
    auto number = [](const std::unique_ptr<RenderTexture> &texture, const std::string &prefix) {
        // Checks the prefix and reads the rest of the name as a number; stoull throws if no digit
        // follows the prefix.
        const std::string &name = fake(texture)->name;
        EXPECT_EQ(name.compare(0, prefix.size(), prefix), 0) << name;
        return std::stoull(name.substr(prefix.size()));
    };
    const uint64_t firstTMEM = number(records[0]->tmem, "Texture Cache TMEM #");
    for (int i = 1; i < 4; i++) EXPECT_EQ(number(records[i]->tmem, "Texture Cache TMEM #"), firstTMEM + i);
    // Only the first and the fourth request are decoded, so their numbers are neighbours although
    // two requests lie between them.
    EXPECT_EQ(number(records[3]->texture, "Texture Cache RGBA32 #"), number(records[0]->texture, "Texture Cache RGBA32 #") + 1);

    // The copy list: every TMEM texture to the copy destination, then the copies of those with bytes.
    RenderTexture *tmemOf[4], *rgbaOf[4];
    // For the two requests that are not decoded the second pointer is null; the expected lists
    // below do not use it.
    for (int i = 0; i < 4; i++) {
        tmemOf[i] = records[i]->tmem.get();
        rgbaOf[i] = records[i]->texture.get();
    }
    using L = RenderTextureLayout;
    auto barriers = [](std::initializer_list<std::pair<RenderTexture *, L>> list) {
        std::vector<std::pair<RenderTexture *, L>> out(list);
        return out;
    };
    // Reduces each barrier to its texture and target layout, so a whole list compares in order
    // with a single check.
    auto barriersOf = [](const Command &command) {
        std::vector<std::pair<RenderTexture *, L>> out;
        for (const RenderTextureBarrier &b : command.textureBarriers) out.emplace_back(b.texture, b.layout);
        return out;
    };
    ASSERT_EQ(copySubmission.commands.size(), 1u);
    const std::vector<Command> &copyCommands = copySubmission.commands[0];
    // One barrier command and three copies, because request 0xC has nothing to copy.
    ASSERT_EQ(copyCommands.size(), 4u);
    EXPECT_EQ(copyCommands[0].kind, Command::Kind::Barriers);
    EXPECT_EQ(copyCommands[0].stages, RenderBarrierStages::COPY);
    EXPECT_EQ(barriersOf(copyCommands[0]), barriers({{tmemOf[0], L::COPY_DEST}, {tmemOf[1], L::COPY_DEST},
                                                     {tmemOf[2], L::COPY_DEST}, {tmemOf[3], L::COPY_DEST}}));
    // Positions in the batch, not a running count of copies. The third copy belongs to request 3
    // and reads from upload buffer 3, and buffer 2 goes unused in this pass.
    const int copied[] = {0, 1, 3};
    for (int k = 0; k < 3; k++) {
        const Command &c = copyCommands[1 + k];
        const int i = copied[k];
        ASSERT_EQ(c.kind, Command::Kind::CopyTextureRegion);
        EXPECT_EQ(c.destination.texture, tmemOf[i]);
        EXPECT_EQ(c.destination.subresource.index, 0u);
        const auto &f = c.source.placedFootprint;
        const auto *buffer = static_cast<const fakerhi::FakeBuffer *>(c.source.buffer);
        EXPECT_EQ(buffer, cache->uploadBuffers[size_t(i)].get()); // one per position in the pass
        EXPECT_EQ(buffer->desc.size, 4096u);
        EXPECT_EQ(buffer->desc.heapType, RenderHeapType::UPLOAD);
        EXPECT_EQ(buffer->pool, cache->uploadPool.get());
        // The bytes travel as a single row of one-byte texels, so width and row width both equal
        // the byte count and no row padding comes in.
        EXPECT_EQ(std::tie(f.format, f.width, f.height, f.depth, f.rowWidth, f.offset),
                  std::make_tuple(RenderFormat::R8_UINT, uint32_t(records[i]->bytes.size()), 1u, 1u,
                                  uint32_t(records[i]->bytes.size()), uint64_t(0)));
    }
    // Both arrays have an entry for each position in the batch, including requests that copy or
    // decode nothing, so one index serves for request, buffer and descriptor set.
    EXPECT_EQ(cache->uploadBuffers.size(), 4u);
    EXPECT_EQ(cache->decodeDescriptorSets.size(), 4u);

    // The graphics list: to shader read and general, two decodes, then the decoded textures to shader read.
    ASSERT_EQ(directSubmission.commands.size(), 1u);
    const std::vector<Command> &directCommands = directSubmission.commands[0];
    // One barrier command, two decodes of five commands each, and one closing barrier command.
    ASSERT_EQ(directCommands.size(), 12u);
    EXPECT_EQ(directCommands[0].stages, RenderBarrierStages::GRAPHICS_AND_COMPUTE);
    EXPECT_EQ(barriersOf(directCommands[0]),
              barriers({{tmemOf[0], L::SHADER_READ}, {rgbaOf[0], L::GENERAL}, {tmemOf[1], L::SHADER_READ},
                        {tmemOf[2], L::SHADER_READ}, {tmemOf[3], L::SHADER_READ}, {rgbaOf[3], L::GENERAL}}));
    // Address and line are turned from 64-bit words into bytes: for 0xA, 0x20 * 8 is 0x100 and 8 *
    // 8 is 64; for 0xD, 0x10 * 8 is 0x80 and 1 * 8 is 8.
    const TextureDecodeCB expected[] = {{{32, 16}, 0, 2, 0x100, 64, 0, 0}, {{20, 9}, 2, 0, 0x80, 8, 0x8000, 5}};
    // A group covers 8 by 8 texels and the counts round up: 32 by 16 needs 4 by 2 groups, while 20
    // by 9 needs 3 by 2, where rounding down would leave the right and bottom edges undecoded.
    const uint32_t groups[][3] = {{4, 2, 1}, {3, 2, 1}};
    const int decoded[] = {0, 3};
    for (int k = 0; k < 2; k++) {
        // The decodes start at commands 1 and 6, right behind the opening barriers.
        const Command *c = &directCommands[1 + 5 * k];
        EXPECT_EQ(c[0].kind, Command::Kind::SetPipeline);
        EXPECT_EQ(c[0].object, library.textureDecodePipeline.get());
        EXPECT_EQ(c[1].kind, Command::Kind::SetComputePipelineLayout);
        EXPECT_EQ(c[1].object, library.textureDecodeLayout.get());
        ASSERT_EQ(c[2].kind, Command::Kind::SetComputePushConstants);
        EXPECT_EQ(c[2].index, 0u);
        ASSERT_EQ(c[2].data.size(), sizeof(TextureDecodeCB));
        EXPECT_EQ(std::memcmp(c[2].data.data(), &expected[k], sizeof(TextureDecodeCB)), 0) << "decode " << k;
        EXPECT_EQ(c[3].kind, Command::Kind::SetComputeDescriptorSet);
        EXPECT_EQ(c[3].index, 0u);
        const auto *set = static_cast<const fakerhi::FakeDescriptorSet *>(c[3].object);
        EXPECT_EQ(set, cache->decodeDescriptorSets[size_t(decoded[k])]->get());
        ASSERT_EQ(set->bindings.size(), 2u);
        EXPECT_EQ(set->bindings[0].object, tmemOf[decoded[k]]);
        // The layouts in the descriptor set have to match those the opening barriers moved the
        // textures to, since the dispatch runs with the textures in that state.
        EXPECT_EQ(set->bindings[0].layout, L::SHADER_READ);
        EXPECT_EQ(set->bindings[1].object, rgbaOf[decoded[k]]);
        EXPECT_EQ(set->bindings[1].layout, L::GENERAL);
        EXPECT_EQ(c[4].kind, Command::Kind::Dispatch);
        EXPECT_EQ(std::vector<uint32_t>(c[4].groups, c[4].groups + 3), std::vector<uint32_t>(groups[k], groups[k] + 3));
    }
    // The TMEM textures are in shader read already, so only the decoded ones need this last move
    // out of the general layout.
    EXPECT_EQ(barriersOf(directCommands[11]), barriers({{rgbaOf[0], L::SHADER_READ}, {rgbaOf[3], L::SHADER_READ}}));
}

TEST_F(TextureCacheTest, RequestsQueuedDuringAPassGoToTheNextAndTheWaitCoversThem) {
    make();
    Gate gate;
    gate.arm(recorder);
    const std::vector<uint8_t> bytes = pattern(4096, 9);
    cache->queueGPUUploadTMEM(1, 0, bytes.data(), 4096, 8, 8, 0, tileOf(0, 2, 2, 0), true);
    // Once the wait is entered, request 1 has been taken into a pass, so what is queued from here
    // on cannot join it.
    ASSERT_TRUE(gate.waitEntered());
    cache->queueGPUUploadTMEM(2, 0, bytes.data(), 4096, 8, 8, 0, tileOf(0, 2, 2, 0), true);
    cache->queueGPUUploadTMEM(3, 0, nullptr, 0, 8, 8, 0, {}, false);
    // Atomic because the waiting thread writes it while this one reads it.
    std::atomic<bool> waited{false};
    std::thread waiter([&] {
        cache->waitForGPUUploads();
        waited = true;
    });
    // The wait cannot end while the held pass has not even published its own request.
    EXPECT_FALSE(waited.load());
    gate.open();
    // The join is bounded, so a wait that never ends stops the program with a message instead of
    // hanging the test run.
    finishes([&] { waiter.join(); }, "waitForGPUUploads");
    uint32_t slot = 0;
    for (uint64_t hash : {1, 2, 3}) EXPECT_TRUE(cache->useTextureIndex(hash, 0, slot)) << hash;
    // Two passes: the held one with its request, the next with the two queued meanwhile.
    const std::vector<Submission> submissions = recorder.submissions();
    ASSERT_EQ(submissions.size(), 4u);
    // The first command of a copy list has one barrier for each request of its pass, which tells
    // the passes apart: one request in the first, two in the second.
    EXPECT_EQ(submissions[0].commands[0][0].textureBarriers.size(), 1u);
    EXPECT_EQ(submissions[2].commands[0][0].textureBarriers.size(), 2u);
    EXPECT_EQ(submissions[3].type, RenderCommandListType::DIRECT);
}

TEST_F(TextureCacheTest, TextureNamesCountOnAcrossCaches) {
    // With one texture in the map, the last entry of the slot array is the one just uploaded.
    auto tmemNumber = [&] {
        std::string name;
        {
            std::lock_guard lock(cache->textureMapMutex);
            name = static_cast<const FakeTexture *>(cache->textureMap.textures.back()->tmem.get())->name;
        }
        return std::stoull(name.substr(std::string("Texture Cache TMEM #").size()));
    };
    make();
    upload(1, 0);
    const uint64_t first = tmemNumber();
    cache.reset();
    make();
    upload(1, 0);
    // The count outlives the cache: a second cache carries on from the first one's last number
    // instead of starting again.
    EXPECT_EQ(tmemNumber(), first + 1);
}

// A streamed image shared by two slots: used while either counts it, evictable after both are
// evicted, trimmed only while the cached bytes exceed the limit.
TEST_F(TextureCacheTest, StreamResultsBindWaitingChecksAndAreTrimmedOnlyOverTheLimit) {
    make();
    // Equal to the size given to the image below, so the cache is first exactly at its limit.
    cache->setTexturePoolLimit(1000);
    upload(1, 0, 16, 16);
    upload(2, 0, 32, 8);
    auto image = std::make_unique<CachedTexture>();
    image->width = 64;
    image->height = 32;
    image->mipLevels = 1;
    image->memorySize = 1000;
    image->format = RenderFormat::R8G8B8A8_UNORM;
    RenderTextureDesc desc;
    desc.dimension = RenderTextureDimension::TEXTURE_2D;
    desc.width = 64;
    desc.height = 32;
    desc.format = RenderFormat::R8G8B8A8_UNORM;
    image->texture = device.createTexture(desc);
    // Both raw pointers are taken before the image is moved into the queue; later they identify
    // the record and its texture.
    const CachedTexture *streamed = image.get();
    const RenderTexture *streamedTexture = image->texture.get();
    {
        std::lock_guard lock(cache->textureMapMutex);
        ReplacementMap &map = cache->textureMap.replacementMap;
        // Sets up by hand the state of two textures waiting for the same file: the path is marked
        // as already streaming, and one check for each hash is filed under it.
        map.streamedPaths.resize(1);
        map.streamedPaths[0].insert("wall.dds");
        map.pendingChecks.resize(1);
        for (uint64_t hash : {1, 2}) {
            ReplacementResolvedPath check;
            check.hash = hash;
            check.relativePath = "wall.dds";
            check.resolvedOperation = ReplacementOperation::Stream;
            // The two checks differ in their shift, so the uses below show that each texture keeps
            // its own setting although the image is shared.
            check.resolvedShift = hash == 1 ? ReplacementShift::Half : ReplacementShift::None;
            map.pendingChecks[0].emplace("wall.dds", check);
        }
    }
    // A pass with only the stream result runs both lists, to move the image to shader read.
    const size_t before = recorder.submissions().size();
    Gate gate;
    gate.arm(recorder);
    cache->queueStreamResult({std::move(image), 0, "wall.dds", false});
    ASSERT_TRUE(gate.waitEntered());
    const std::vector<Submission> submissions = recorder.submissions();
    ASSERT_EQ(submissions.size(), before + 2);
    EXPECT_EQ(submissions[before].type, RenderCommandListType::COPY);
    // The streamed image brings its own texture, so the copy list has nothing to do, yet it is
    // still submitted ahead of the graphics list.
    EXPECT_TRUE(submissions[before].commands[0].empty());
    ASSERT_EQ(submissions[before + 1].commands[0].size(), 1u);
    const Command &final = submissions[before + 1].commands[0][0];
    ASSERT_EQ(final.textureBarriers.size(), 1u);
    EXPECT_EQ(final.textureBarriers[0].texture, streamedTexture);
    EXPECT_EQ(final.textureBarriers[0].layout, RenderTextureLayout::SHADER_READ);
    gate.open();
    // The held pass still has to publish its result after the gate opens; a throwaway request and
    // a wait for it make sure that has happened.
    settle();

    TextureUse use;
    ASSERT_TRUE(cache->useTexture(1, 0, use));
    EXPECT_TRUE(use.hasReplacement);
    EXPECT_TRUE(use.halfShift);
    // The scale is the image's size over the texture's: 64 / 16 is 4 and 32 / 16 is 2 here, and
    // for the 32 by 8 texture below 64 / 32 is 2 and 32 / 8 is 4.
    EXPECT_EQ(use.scale[0], 4.0f);
    EXPECT_EQ(use.scale[1], 2.0f);
    ASSERT_TRUE(cache->useTexture(2, 0, use));
    EXPECT_FALSE(use.halfShift);
    EXPECT_EQ(use.scale[0], 2.0f);
    EXPECT_EQ(use.scale[1], 4.0f);
    auto statistics = [&] {
        const TexturePoolStatistics s = cache->getMemoryStatistics();
        return std::vector<uint64_t>{s.used, s.cached, s.limit};
    };
    auto evictable = [&] {
        std::lock_guard lock(cache->textureMapMutex);
        return cache->textureMap.replacementMap.evictable.size();
    };
    EXPECT_EQ(statistics(), (std::vector<uint64_t>{1000, 1000, 1000}));
    {
        std::lock_guard lock(cache->textureMapMutex);
        EXPECT_TRUE(cache->textureMap.replacementMap.pendingChecks[0].empty());
    }

    std::vector<uint64_t> evicted;
    // Held until the image has been trimmed, so that leaving the cache's books and releasing the
    // texture can be told apart.
    cache->incrementLock();
    // Renews the second texture only, so the eviction at frame 100 takes the first, last used at
    // frame 0, and leaves one user of the image.
    ASSERT_TRUE(cache->useTexture(2, 100, use));
    ASSERT_TRUE(cache->evict(100, evicted));
    // Counts one hash rather than comparing the list, because the throwaway textures of settle()
    // are evicted in these calls as well.
    EXPECT_EQ(std::count(evicted.begin(), evicted.end(), 1u), 1);
    EXPECT_EQ(statistics(), (std::vector<uint64_t>{1000, 1000, 1000}));
    EXPECT_EQ(evictable(), 0u);
    ASSERT_TRUE(cache->evict(200, evicted));
    EXPECT_EQ(std::count(evicted.begin(), evicted.end(), 2u), 1);
    // With its last user gone the image no longer counts as used, but it stays cached and becomes
    // a candidate for trimming.
    EXPECT_EQ(statistics(), (std::vector<uint64_t>{0, 1000, 1000}));
    EXPECT_EQ(evictable(), 1u);
    settle(); // at the limit, not over it
    EXPECT_EQ(statistics(), (std::vector<uint64_t>{0, 1000, 1000}));
    // One byte under the image's 1000, which puts the cache over its limit; after another pass the
    // image is gone from both counts.
    cache->setTexturePoolLimit(999);
    settle();
    EXPECT_EQ(statistics(), (std::vector<uint64_t>{0, 0, 999}));
    {
        std::lock_guard lock(cache->textureMapMutex);
        const ReplacementMap &map = cache->textureMap.replacementMap;
        EXPECT_EQ(map.findLoaded(0, "wall.dds"), nullptr);
        EXPECT_TRUE(map.streamedPaths[0].empty()); // streams again when next needed
        // The trimmed record is handed to the deletion list, as an evicted texture is, so the lock
        // taken above still protects it.
        EXPECT_EQ(cache->textureMap.pendingDeletion.back().get(), streamed);
    }
    EXPECT_TRUE(recorder.alive(streamedTexture));
    cache->decrementLock();
    EXPECT_FALSE(recorder.alive(streamedTexture));

    // A preloaded image is pinned: it counts as used and cached and is never trimmed.
    auto preloaded = std::make_unique<CachedTexture>();
    // A record with nothing but a size is enough here, since only the accounting is checked.
    preloaded->memorySize = 500;
    cache->queueStreamResult({std::move(preloaded), 0, "sky.dds", true});
    settle();
    EXPECT_EQ(statistics(), (std::vector<uint64_t>{500, 500, 999}));
    // Even a limit of zero leaves the 500 bytes in place: the cache stays over its limit rather
    // than drop a pinned image.
    cache->setTexturePoolLimit(0);
    settle();
    EXPECT_EQ(statistics(), (std::vector<uint64_t>{500, 500, 0}));
}

TEST_F(TextureCacheTest, LifetimeWithSleepingAndBusyThreads) {
    for (uint32_t workers : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << workers << " stream workers");
        const size_t first = recorder.events().size();
        make(workers);
        const std::vector<std::string> events = recorder.events();
        // The cache creates its own list, fence, semaphore and pool first, then a queue, a list
        // and a fence for each stream worker.
        std::vector<std::string> expected = {"create list COPY", "create fence", "create semaphore", "create pool"};
        for (uint32_t i = 0; i < workers; i++) {
            expected.insert(expected.end(), {"create queue COPY", "create list COPY", "create fence"});
        }
        EXPECT_EQ(std::vector<std::string>(events.begin() + ptrdiff_t(first), events.end()), expected);
        const RenderPoolDesc &pool = device.pools.back();
        EXPECT_EQ(pool.heapType, RenderHeapType::UPLOAD);
        EXPECT_EQ(std::tie(pool.minBlockCount, pool.maxBlockCount, pool.useLinearAlgorithm, pool.allowOnlyBuffers),
                  std::make_tuple(0u, 0u, true, true));

        // Every worker reaches its wait, the upload thread has run a pass; the threads carry their names.
        finishes([&] { cache->waitForStreamWorkers(false); }, "waitForStreamWorkers");
        settle();
        // (A thread of an earlier cache, already joined, can stay listed for a moment.)
        std::vector<std::string> names;
        // Threads name themselves and vanish from the listing at their own pace, so the listing is
        // repeated for up to five seconds. When the time runs out the checks below report the last
        // names seen.
        for (const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);;) {
            names = threadNames();
            const bool settled = std::count(names.begin(), names.end(), "Vexel Texture") == 1 &&
                                 std::count(names.begin(), names.end(), "Vexel Stream") == workers;
            if (settled || std::chrono::steady_clock::now() > until) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        EXPECT_EQ(std::count(names.begin(), names.end(), "Vexel Texture"), 1);
        EXPECT_EQ(std::count(names.begin(), names.end(), "Vexel Stream"), workers);

        // Destroyed while every thread sleeps: no GPU work, every object released.
        const size_t submissions = recorder.submissions().size();
        const size_t released = recorder.events().size();
        finishes([&] { cache.reset(); }, "destruction of a sleeping cache");
        EXPECT_EQ(recorder.submissions().size(), submissions);
        std::vector<std::string> releases;
        // Stream workers go before the cache's own list and fence, and within each group the
        // objects are released in the reverse of their creation order.
        for (uint32_t i = 0; i < workers; i++) {
            releases.insert(releases.end(), {"release fence", "release list COPY", "release queue COPY"});
        }
        releases.insert(releases.end(), {"release fence", "release list COPY"});
        const std::vector<std::string> after = recorder.events();
        EXPECT_EQ(std::vector<std::string>(after.begin() + ptrdiff_t(released), after.end()), releases);
        EXPECT_EQ(recorder.aliveCount(), 0u);

        // Destroyed while the upload thread is in a pass: the pass is finished first.
        make(workers);
        Gate gate;
        gate.arm(recorder);
        cache->queueGPUUploadTMEM(1, 0, nullptr, 0, 1, 1, 0, {}, false);
        ASSERT_TRUE(gate.waitEntered());
        // Destruction needs its own thread: it cannot finish while the pass is held, and this
        // thread still has to open the gate.
        std::thread destroyer([&] { cache.reset(); });
        gate.open();
        finishes([&] { destroyer.join(); }, "destruction during a pass");
        // A list released as the very last event means that no work of the pass was recorded after
        // the teardown.
        EXPECT_EQ(recorder.events().back(), "release list COPY");
        EXPECT_EQ(recorder.aliveCount(), 0u);
        recorder.setWaitHook({});
    }
}

// Requests queued at destruction are dropped; the busy workers finish the file they read.
TEST_F(TextureCacheTest, DestructionDiscardsQueuedStreamsAndWaitsForBusyWorkers) {
    for (uint32_t workers : {1u, 3u}) {
        SCOPED_TRACE(testing::Message() << workers << " stream workers");
        make(workers);
        BlockingPack pack;
        BlockingPack *reads = &pack;
        {
            // The pack becomes file system 0, the index that the stream requests below carry.
            std::lock_guard lock(cache->textureMapMutex);
            cache->textureMap.replacementMap.fileSystems.push_back(std::make_unique<PackView>(pack));
        }
        // All at once, so that the workers take the newest first.
        {
            std::lock_guard lock(cache->streamMutex);
            // Pushed under one lock, so no worker can take an early request before the later ones
            // are there. With one worker the queue is t0, t1, t2 and t2 is taken; with three it
            // runs to t4, and t4, t3 and t2 are taken. In both runs t0 and t1 are left to be
            // dropped.
            for (uint32_t i = 0; i < workers + 2; i++) cache->streamQueue.push_back({0, "t" + std::to_string(i) + ".png", false});
        }
        // The queue was filled directly, so the sleeping workers have to be woken here.
        cache->streamCondition.notify_all();
        ASSERT_TRUE(reads->waitStarted(workers));
        // The cache stays whole until its destructor has waited for the reads.
        GPUTextureCache *dying = cache.release();
        std::atomic<bool> destroyed{false};
        std::thread destroyer([&] {
            delete dying;
            destroyed = true;
        });
        // Release the reads only once the queue has been emptied.
        EXPECT_TRUE(cachetest::streamQueueEmptied(*dying));
        EXPECT_FALSE(destroyed.load()); // the workers are still reading
        reads->release();
        finishes([&] { destroyer.join(); }, "destruction with busy stream workers");
        std::vector<std::string> started = reads->startedPaths();
        // Several workers reach load() in no fixed order, so the paths are sorted and only the set
        // of files is compared.
        std::sort(started.begin(), started.end());
        std::vector<std::string> newest;
        for (uint32_t i = 2; i < workers + 2; i++) newest.push_back("t" + std::to_string(i) + ".png");
        EXPECT_EQ(started, newest);
    }
}

TEST_F(TextureCacheTest, StreamWorkersServeTheNewestRequestFirstAndTimeEveryRead) {
    make(1);
    BlockingPack pack;
    BlockingPack *reads = &pack;
    {
        std::lock_guard lock(cache->textureMapMutex);
        cache->textureMap.replacementMap.fileSystems.push_back(std::make_unique<PackView>(pack));
    }
    cache->queueStreamRequest({0, "a.png", false});
    // The only worker is now busy with the first file, so the order in which it takes the next
    // four depends on the queue alone.
    ASSERT_TRUE(reads->waitStarted(1));
    // Queued while the worker reads the first.
    cache->queueStreamRequest({0, "b.png", false});
    cache->queueStreamRequest({0, "missing.png", false});
    cache->queueStreamRequest({0, "c.png", false});
    // No file system has index 7, so this request fails without reaching a pack.
    cache->queueStreamRequest({7, "no pack.png", false});
    reads->release();
    finishes([&] { cache->waitForStreamWorkers(false); }, "waitForStreamWorkers");
    // The worker takes the rest from the newest back: the one without a pack, c.png, missing.png,
    // b.png. Two of them fail before load(), which leaves three paths.
    EXPECT_EQ(reads->startedPaths(), (std::vector<std::string>{"a.png", "c.png", "b.png"}));
    {
        std::lock_guard lock(cache->statsMutex);
        EXPECT_EQ(cache->streamLoadCount, 5u); // failed reads are timed too
        // Known values in place of measured times: 11 over 4 is 2.75, and the average is cut to 2.
        cache->streamLoadTimeSum = 11;
        cache->streamLoadCount = 4;
    }
    EXPECT_EQ(cache->getAverageStreamLoadTime(), 2u);
    {
        std::lock_guard lock(cache->statsMutex);
        cache->streamLoadTimeSum = 0;
    }
    EXPECT_EQ(cache->getAverageStreamLoadTime(), 0u);
    cache.reset(); // before the pack it reads
}

// A file a worker reads becomes a texture on the worker's own copy queue, complete before it is
// handed to the upload thread; a file that is no image is dropped.
TEST_F(TextureCacheTest, StreamWorkersUploadTheImagesTheyRead) {
    make(1);
    // Three by two texels of four bytes each, 24 bytes in all.
    const std::vector<uint8_t> pixels = imagefiles::pattern(3 * 2 * 4, 4);
    auto pack = std::make_unique<MemoryPack>();
    pack->files["wall.png"] = imagefiles::encodePNG(pixels, 3, 2, 4);
    pack->files["note.txt"] = {'n', 'o', 't', 'e'};
    {
        std::lock_guard lock(cache->textureMapMutex);
        cache->textureMap.replacementMap.fileSystems.push_back(std::move(pack));
    }
    cache->queueStreamRequest({0, "note.txt", false});
    cache->queueStreamRequest({0, "wall.png", true});
    // Two waits in this order: first the workers finish reading and queue their results, then
    // settle() sees the upload thread publish them. The other way round the pass could run before
    // the image is queued.
    finishes([&] { cache->waitForStreamWorkers(false); }, "waitForStreamWorkers");
    settle();
    {
        std::lock_guard lock(cache->textureMapMutex);
        const ReplacementMap &map = cache->textureMap.replacementMap;
        EXPECT_EQ(map.findLoaded(0, "note.txt"), nullptr);
        const CachedTexture *wall = map.findLoaded(0, "wall.png");
        ASSERT_NE(wall, nullptr);
        EXPECT_EQ((std::vector<uint32_t>{wall->width, wall->height, wall->mipLevels}), (std::vector<uint32_t>{3, 2, 1}));
        // The texels come back exactly as they were before encoding, so reading, decoding and
        // copying changed nothing.
        EXPECT_EQ(fake(wall->texture)->texels, pixels);
        EXPECT_EQ(map.usedBytes, wall->memorySize); // preloaded: pinned
    }
    std::vector<Submission> uploads;
    for (const Submission &submission : recorder.submissions()) {
        // The upload thread submits its copies on the fixture's copy queue, so a copy submission
        // on another queue comes from a stream worker.
        if (submission.type == RenderCommandListType::COPY && submission.queue != copy.commandQueue()) {
            uploads.push_back(submission);
        }
    }
    // Two files were read but just one upload was made: the text file was given up before any GPU
    // work.
    ASSERT_EQ(uploads.size(), 1u);
    ASSERT_EQ(uploads[0].commands[0].size(), 2u);
    EXPECT_EQ(uploads[0].commands[0][1].kind, Command::Kind::CopyTextureRegion);
    // The worker's submission has a fence of its own, which it can wait on before passing the
    // image on.
    EXPECT_NE(uploads[0].fence, nullptr);
    const std::vector<std::string> events = recorder.events();
    // The fake reports a copy that runs outside its buffer or texture as an event, so the count
    // shows that the upload's footprint fits.
    EXPECT_EQ(std::count(events.begin(), events.end(), "copy out of bounds"), 0);
}

}  // namespace texture_cache_test
} // namespace
