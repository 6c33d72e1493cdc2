#include <gtest/gtest.h>

#include <chrono>
#include <dirent.h>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "renderer/frame/buffer_uploader.h"
#include "tests/renderer/support/lavapipe_fixture.h"

namespace {
namespace buffer_uploader_test {

using namespace Vexel;

TEST(BufferUploaderCapacity, GrowsByHalfInSteps256) {
    const std::pair<uint64_t, uint64_t> cases[] = {{0, 256},     {170, 256},    {171, 256},
                                                   {1000, 1536}, {1001, 1536},  {4096, 6144}};
    for (auto [need, capacity] : cases) {
        EXPECT_EQ(BufferUploader::capacityFor(need), capacity) << "need " << need;
    }
}

// Threads of this process with that name.
int threadsNamed(const std::string &name) {
    int count = 0;
    DIR *tasks = opendir("/proc/self/task");
    while (dirent *entry = readdir(tasks)) {
        if (entry->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
        std::string line;
        std::getline(comm, line);
        count += line == name;
    }
    closedir(tasks);
    return count;
}

TEST(BufferUploaderThread, NamedAndStoppedPromptly) {
    const int before = threadsNamed("Vexel Buffer");
    auto uploader = std::make_unique<BufferUploader>(nullptr);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (threadsNamed("Vexel Buffer") == before && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(threadsNamed("Vexel Buffer"), before + 1);
    uploader->wait(); // nothing submitted: returns at once
    const auto start = std::chrono::steady_clock::now();
    uploader.reset();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    // A joined thread can stay listed for a moment: the join returns once the thread has let go
    // of its memory, before the kernel has released the task itself.
    const auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (threadsNamed("Vexel Buffer") != before && std::chrono::steady_clock::now() < gone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    EXPECT_EQ(threadsNamed("Vexel Buffer"), before);
    // Destroyed at once after construction, before the thread ever waited.
    for (int i = 0; i < 20; ++i) {
        BufferUploader quick(nullptr);
    }
}

class BufferUploaderTest : public vulkantest::LavapipeTest {
protected:
    // One command list through the three recording steps, then the destination copied into the
    // read-back buffer; waits for the uploader, executes and waits for the fence.
    bool run(BufferUploader &uploader, const std::vector<BufferUpload> &list, RenderBuffer *readback) {
        const bool created = uploader.submit(worker(), list);
        RenderCommandList *commands = worker()->commandList();
        commands->begin();
        uploader.commandListBeforeBarriers(worker());
        uploader.commandListCopyResources(worker());
        uploader.commandListAfterBarriers(worker());
        const BufferPair &pair = *list.front().pair;
        if (readback != nullptr && pair.buffer != nullptr) {
            commands->copyBufferRegion({readback, 0}, {pair.buffer.get(), 0}, pair.capacity);
        }
        commands->end();
        uploader.wait();
        worker()->execute();
        worker()->wait();
        return created;
    }

    static BufferUpload upload(const std::vector<float> &data, uint64_t begin, uint64_t end, BufferPair *pair) {
        BufferUpload u;
        u.data = data.data();
        u.begin = begin;
        u.end = end;
        u.stride = sizeof(float);
        u.bufferFlags = RenderBufferFlags::STORAGE | RenderBufferFlags::FORMATTED;
        u.formats = {RenderFormat::R32_FLOAT, RenderFormat::R32_UINT};
        u.pair = pair;
        return u;
    }
};

std::vector<float> sequence(size_t count, float scale) {
    std::vector<float> out(count);
    for (size_t i = 0; i < count; ++i) out[i] = float(i) * scale + 0.25f;
    return out;
}

TEST_F(BufferUploaderTest, RoundTripGrowthAndRanges) {
    BufferUploader uploader(device());
    BufferPair pair;
    std::vector<float> cpu = sequence(1000, 0.5f);
    auto readback = readbackBuffer(16384);

    // 1,000 floats through a new pair.
    ASSERT_TRUE(run(uploader, {upload(cpu, 0, 1000, &pair)}, readback.get()));
    EXPECT_EQ(pair.capacity, 6144u);
    ASSERT_NE(pair.buffer, nullptr);
    EXPECT_EQ(pair.formattedViews.size(), 2u);
    EXPECT_EQ(readBack<float>(readback.get(), 1000), cpu);

    // Only [begin, end) is copied while the pair is large enough.
    const std::vector<float> first = cpu;
    cpu = sequence(1000, 3.0f);
    ASSERT_TRUE(run(uploader, {upload(cpu, 10, 20, &pair)}, readback.get()));
    std::vector<float> expected = first;
    std::copy(cpu.begin() + 10, cpu.begin() + 20, expected.begin() + 10);
    EXPECT_EQ(readBack<float>(readback.get(), 1000), expected);
    EXPECT_EQ(pair.capacity, 6144u);

    // Resubmitting the uploader's own list copies the array again without copying the list.
    cpu[15] = -1.0f;
    const BufferUpload *ownEntries = uploader.uploads.data();
    ASSERT_TRUE(run(uploader, uploader.uploads, readback.get()));
    EXPECT_EQ(uploader.uploads.data(), ownEntries);
    EXPECT_EQ(readBack<float>(readback.get(), 16)[15], -1.0f);

    // Growing past the capacity recreates both buffers and the views and copies from element 0,
    // although a later begin was asked.
    cpu = sequence(2000, 7.0f);
    ASSERT_TRUE(run(uploader, {upload(cpu, 1500, 2000, &pair)}, readback.get()));
    EXPECT_EQ(pair.capacity, 12032u);
    EXPECT_EQ(uploader.uploads[0].begin, 0u);
    EXPECT_EQ(pair.formattedViews.size(), 2u);
    EXPECT_EQ(readBack<float>(readback.get(), 2000), cpu);
}

TEST_F(BufferUploaderTest, NullDataAndEmptyRanges) {
    BufferUploader uploader(device());
    BufferPair pair;
    auto readback = readbackBuffer(4096);

    // Null data and no buffers yet: buffers are made (end x stride decides the size), nothing is copied.
    BufferUpload none;
    none.end = 300;
    none.stride = 4;
    none.bufferFlags = RenderBufferFlags::STORAGE;
    none.pair = &pair;
    ASSERT_TRUE(run(uploader, {none}, nullptr));
    EXPECT_EQ(pair.capacity, 2048u);
    ASSERT_NE(pair.buffer, nullptr);
    ASSERT_NE(pair.uploadBuffer, nullptr);
    EXPECT_FALSE(BufferUploader::isPending(uploader.uploads[0]));

    // Fill it, then neither null data nor an empty range changes buffers or contents.
    std::vector<float> cpu = sequence(300, 1.0f);
    ASSERT_TRUE(run(uploader, {upload(cpu, 0, 300, &pair)}, readback.get()));
    const RenderBuffer *buffer = pair.buffer.get();
    const std::vector<float> stored = cpu;
    cpu = sequence(300, 2.0f);
    BufferUpload nullData = upload(cpu, 0, 1000, &pair); // would grow if it counted
    nullData.data = nullptr;
    BufferUpload emptyRange = upload(cpu, 5, 5, &pair);
    for (const BufferUpload &u : {nullData, emptyRange}) {
        ASSERT_TRUE(run(uploader, {u}, readback.get()));
        EXPECT_EQ(pair.buffer.get(), buffer);
        EXPECT_EQ(pair.capacity, 2048u);
        EXPECT_EQ(readBack<float>(readback.get(), 300), stored);
    }
}

TEST_F(BufferUploaderTest, FailedCreationIsReportedAndSkipped) {
    BufferUploader uploader(device());
    BufferPair pair, good;
    std::vector<float> cpu = sequence(64, 1.0f);
    BufferUpload huge = upload(cpu, 0, 64, &pair);
    huge.stride = uint64_t(1) << 44; // no device holds 64 such elements
    huge.formats.clear();
    auto readback = readbackBuffer(512);
    lines_.take();
    vulkantest::ReportedLines lines;
    lines.install();
    EXPECT_FALSE(run(uploader, {upload(cpu, 0, 64, &good), huge}, readback.get()));
    const std::vector<std::string> reported = lines.take();
    lines_.install();
    EXPECT_EQ(pair.buffer, nullptr);
    EXPECT_EQ(pair.uploadBuffer, nullptr);
    EXPECT_EQ(pair.capacity, 0u);
    EXPECT_EQ(readBack<float>(readback.get(), 64), cpu); // the good entry still arrives
    // The back end reports its own failures first; nothing else (no validation message) comes.
    ASSERT_FALSE(reported.empty());
    for (size_t i = 0; i + 1 < reported.size(); ++i) {
        EXPECT_EQ(reported[i].rfind("vkCreateBuffer failed with error code", 0), 0u) << reported[i];
    }
    EXPECT_EQ(reported.back(), "Buffer uploader could not create buffers of 1688849860263936 bytes (flags 0x14, 0 "
                               "views) for 64 elements of 17592186044416 bytes.");
}

}  // namespace buffer_uploader_test
} // namespace
