/*
 * Checks the renderer's small helpers against real Linux thread state and against a fake device
 * that records what reaches it. Thread names and nice values belong to one thread, so tests that
 * set them do it on a short-lived thread and carry the observed value back for comparison. The
 * text and timestamp tests compare plain return values. The worker test looks at one recorder from
 * two sides: the submissions, with their lists and fence, and the flat order of events from
 * creation to release.
 */
#include "renderer/rhi/render_utilities.h"

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/thread.h"
#include "renderer/rhi/text_conversion.h"
#include "tests/renderer/support/fake_rhi.h"

using namespace Vexel;

namespace {
namespace render_utilities_test {

// The result is default-constructed and then assigned, so the callable must return a type that
// allows both. The join comes before the read, which makes the other thread's write visible here.
// An exception that left the callable would end the process, so callables that may throw catch
// inside themselves.
template <typename F> auto onFreshThread(F function) {
    decltype(function()) result{};
    std::thread thread([&] { result = function(); });
    thread.join();
    return result;
}

// Linux keeps a nice value for each thread, and PRIO_PROCESS with a kernel thread id reads that
// one thread's value.
int currentNice() {
    errno = 0;
    return getpriority(PRIO_PROCESS, id_t(syscall(SYS_gettid)));
}

TEST(RenderUtilities, Utf8ConversionTexts) {
    try {
        // 0xC3 opens a two-byte character, but 0x28 is "(" and not a continuation byte.
        utf8ToUtf16("\xC3\x28");
        FAIL() << "no exception";
    } catch (const win32::Utf8ConversionException &error) {
        EXPECT_STREQ(error.what(), "Invalid UTF-8 sequence found in input string.");
        EXPECT_EQ(error.errorCode(), 1113u);
    }
    // Overlong, truncated, surrogate and beyond U+10FFFF: the same text and code.
    for (const char *bad : {"\xC0\xAF", "ab\xE2\x82", "\xED\xA0\x80", "\xF4\x90\x80\x80", "\x80"}) {
        try {
            utf8ToUtf16(bad);
            ADD_FAILURE() << "accepted";
        } catch (const win32::Utf8ConversionException &error) {
            EXPECT_STREQ(error.what(), "Invalid UTF-8 sequence found in input string.");
            EXPECT_EQ(error.errorCode(), 1113u);
        }
    }
    EXPECT_EQ(utf8ToUtf16(""), u"");
    // Six ASCII units, one unit for U+00E9 and a surrogate pair for U+1F600: nine UTF-16 units
    // from twelve bytes.
    EXPECT_EQ(utf8ToUtf16("Vexel \xC3\xA9\xF0\x9F\x98\x80"), u"Vexel \u00E9\U0001F600");
}

TEST(RenderUtilities, ThreadNamesAreValidatedAndCutAtACharacterBoundary) {
    struct Case {
        std::string name;
        std::string kept;
    };
    // Linux keeps 15 bytes of a thread name. "Vexel Stream Wo" is exactly 15, and of six
    // three-byte characters five fit, again 15.
    const Case cases[] = {
        {"Vexel Stream", "Vexel Stream"},
        {"Vexel Stream Worker", "Vexel Stream Wo"},
        // 14 ASCII bytes and a two-byte character: the character does not fit.
        {"Vexel Texture \xC3\xA9", "Vexel Texture "},
        {"\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"},
    };
    for (const Case &c : cases) {
        const std::string shown = onFreshThread([&] {
            setCurrentThreadName(c.name);
            return platform::current_thread_name();
        });
        EXPECT_EQ(shown, c.kept);
    }
    // The exception is caught on the thread that raised it, and the outcome travels back as a
    // bool.
    const bool threw = onFreshThread([] {
        try {
            setCurrentThreadName("bad \xC3\x28");
        } catch (const win32::Utf8ConversionException &) {
            return true;
        }
        return false;
    });
    EXPECT_TRUE(threw);
}

TEST(RenderUtilities, PriorityCodesSetTheThreadsNiceValue) {
    struct Case {
        int32_t code;
        int nice;
    };
    // Codes outside 0 to 5 get nice 0, the same as code 3.
    const Case cases[] = {{0, 19}, {1, 10}, {2, 5}, {3, 0}, {4, -5}, {5, -10}, {6, 0}, {-1, 0}};
    const bool privileged = geteuid() == 0;
    for (const Case &c : cases) {
        EXPECT_EQ(threadNiceValue(c.code), c.nice);
        // A new thread inherits the nice value of its creator, so this is also what the fresh
        // thread keeps when the change is refused.
        const int before = currentNice();
        const int after = onFreshThread([&] {
            setCurrentThreadPriority(c.code);
            return currentNice();
        });
        // A higher nice value means a lower priority, which a thread may always choose. Starting
        // from 0 without rights, code 1 gives 10, while code 4 asks for -5 and stays at 0.
        if (c.nice >= before || privileged) {
            EXPECT_EQ(after, c.nice) << "code " << c.code;
        } else {
            EXPECT_EQ(after, before) << "code " << c.code; // raising needs rights; the failure is ignored
        }
        // The calling thread is untouched.
        EXPECT_EQ(currentNice(), before);
    }
}

TEST(RenderUtilities, TimestampElapsedTruncatesTowardZero) {
    const Timestamp::TimePoint start{std::chrono::nanoseconds(5'000'000)};
    using std::chrono::nanoseconds;
    EXPECT_EQ(Timestamp::elapsedMicroseconds(start, start + nanoseconds(2'999)), 2);
    EXPECT_EQ(Timestamp::elapsedMicroseconds(start, start + nanoseconds(1'000'000)), 1000);
    // Rounding down would give -3 here; truncation makes the result symmetric around zero.
    EXPECT_EQ(Timestamp::elapsedMicroseconds(start, start - nanoseconds(2'999)), -2);
    const Timestamp::TimePoint now = Timestamp::now();
    EXPECT_GE(Timestamp::elapsedMicroseconds(now), 0);
    EXPECT_LE(now, Timestamp::now());
}

TEST(RenderUtilities, WorkerExecutionSubmitsOneListAndWaitsOnItsFence) {
    for (RenderCommandListType type : {RenderCommandListType::DIRECT, RenderCommandListType::COPY}) {
        fakerhi::Recorder recorder;
        fakerhi::FakeDevice device(recorder);
        const std::string name = fakerhi::typeName(type);
        {
            // The worker lives in its own scope so that its releases are recorded before the
            // events are compared. The recorder and the device are declared outside it and outlive
            // it.
            RenderWorker worker(&device, "Texture Copy", type);
            EXPECT_EQ(worker.name(), "Texture Copy");
            fakerhi::FakeQueue *queue = device.createdQueue;
            ASSERT_NE(queue, nullptr);
            EXPECT_EQ(queue->type, type);
            ASSERT_NE(queue->createdList, nullptr);
            EXPECT_EQ(queue->createdList->type, type);
            EXPECT_EQ(worker.commandList(), queue->createdList);
            EXPECT_EQ(worker.commandFence(), device.createdFence);
            {
                // The end of this scope closes the list, submits it and waits, so the dispatch has
                // to be recorded before it.
                RenderWorkerExecution execution(&worker);
                execution.commandList()->dispatch(1, 1, 1);
            }
            // A scope that records nothing still submits its empty list and waits for it.
            { RenderWorkerExecution empty(&worker); }
            const std::vector<fakerhi::Submission> submissions = recorder.submissions();
            ASSERT_EQ(submissions.size(), 2u);
            for (const fakerhi::Submission &submission : submissions) {
                EXPECT_EQ(submission.queue, queue);
                EXPECT_EQ(submission.lists, std::vector<const RenderCommandList *>{queue->createdList});
                EXPECT_TRUE(submission.waits.empty());
                EXPECT_TRUE(submission.signals.empty());
                EXPECT_EQ(submission.fence, device.createdFence);
            }
            ASSERT_EQ(submissions[0].commands[0].size(), 1u);
            EXPECT_EQ(submissions[0].commands[0][0].kind, fakerhi::Command::Kind::Dispatch);
            EXPECT_TRUE(submissions[1].commands[0].empty());
        }
        // Queue, list and fence are created once and used by both executions; each begin follows
        // the previous wait, and the release runs in reverse order of creation.
        const std::vector<std::string> expected = {
            "create queue " + name, "create list " + name, "create fence", "begin " + name, "end " + name,
            "execute " + name, "wait", "begin " + name, "end " + name, "execute " + name, "wait",
            "release fence", "release list " + name, "release queue " + name};
        EXPECT_EQ(recorder.events(), expected);
    }
}

}  // namespace render_utilities_test
} // namespace
