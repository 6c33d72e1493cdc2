// Editing a loaded texture pack and saving its database, on the recording fake of the RHI with
// the real image readers: the database, the pack's resolved map and the bindings the next upload
// pass makes, and the files the saves leave in the pack's folder.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <atomic>
#include <filesystem>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "renderer/app/texture_cache.h"
#include "tests/renderer/app/texture_pack_fixture.h"
#include "tests/support/temp_dir.h"

using namespace Vexel;
using packtest::Bytes;
using packtest::databaseText;
using packtest::png;
using packtest::text;
namespace fs = std::filesystem;

namespace {
namespace texture_pack_editing_test {

std::string hex(uint64_t hash) { return ReplacementDatabase::hashToString(hash); }

class TexturePackEditingTest : public packtest::PackFixture {
protected:
    // The cache's database as the file would hold it.
    nlohmann::json database() {
        std::lock_guard lock(cache->textureMapMutex);
        return cache->textureMap.replacementMap.database.toJson();
    }
    std::vector<ReplacementResolvedMap> resolvedMaps() {
        std::lock_guard lock(cache->textureMapMutex);
        return cache->textureMap.replacementMap.resolvedMaps;
    }
    ReplacementResolvedPath resolved(uint64_t hash) {
        std::optional<ReplacementResolvedPath> found = cache->findReplacement(hash);
        EXPECT_TRUE(found.has_value()) << std::hex << hash;
        return found.value_or(ReplacementResolvedPath{});
    }
    bool halfShift(uint64_t hash) {
        TextureUse use;
        EXPECT_TRUE(cache->useTexture(hash, frame, use));
        EXPECT_TRUE(use.hasReplacement);
        return use.halfShift;
    }
    // Executions of the list the cache records pack loads and added images on.
    size_t copyListExecutions() {
        size_t count = 0;
        for (const fakerhi::Submission &submission : recorder.submissions()) {
            if (!submission.lists.empty() && submission.lists[0] == cache->copyCommandList.get()) count++;
        }
        return count;
    }
    // The folder's files and their contents.
    std::map<std::string, std::string> files(const fs::path &root) {
        std::map<std::string, std::string> found;
        for (const fs::directory_entry &entry : fs::directory_iterator(root)) {
            const std::string name = entry.path().filename().string();
            found[name] = entry.is_directory() ? "<folder>" : testsupport::read_text(entry.path());
        }
        return found;
    }
};

nlohmann::json entry(uint64_t hash, const std::string &path, const char *operation = nullptr, const char *shift = nullptr) {
    nlohmann::json texture = {{"hashes", {{"rice", ""}, {"vexel", hex(hash)}}}, {"path", path}};
    if (operation != nullptr) texture["operation"] = operation;
    if (shift != nullptr) texture["shift"] = shift;
    return texture;
}

// A database with its defaults, filters and entries given.
Bytes databaseFile(const nlohmann::json &textures, const nlohmann::json &operationFilters = nlohmann::json::array()) {
    return text(nlohmann::json({{"configuration", {{"configurationVersion", 3}, {"defaultOperation", "stream"}, {"defaultShift", "half"}}},
                                {"textures", textures},
                                {"operationFilters", operationFilters}})
                    .dump());
}

// With two packs, one archive or nothing loaded, every edit does nothing, adding answers false
// and saving writes nothing; the lookup still finds each hash in the highest pack that has it.
TEST_F(TexturePackEditingTest, EditingNeedsExactlyOneLoadedFolder) {
    const std::string first = databaseText({{0x11, "a"}, {0x12, "a"}}), second = databaseText({{0x12, "b"}});
    const fs::path one = folder("one", {{"vexel.json", text(first)}, {"a.png", png(2, 2, 1)}, {"new.png", png(2, 2, 3)}});
    const fs::path two = folder("two", {{"vexel.json", text(second)}, {"b.png", png(2, 2, 2)}});
    const fs::path zip = archive("pack.vxz", {testzip::stored("vexel.json", text(first)), testzip::stored("a.png", png(2, 2, 1)),
                                              testzip::stored("new.png", png(2, 2, 3))});
    struct Case {
        const char *name;
        std::vector<fs::path> packs;
        std::map<uint64_t, std::string> found; // hash -> "<pack>:<path>"
    };
    const Case cases[] = {
        {"two folders", {one, two}, {{0x11, "0:a.png"}, {0x12, "1:b.png"}}},
        {"one archive", {zip}, {{0x11, "0:a.png"}, {0x12, "0:a.png"}}},
        {"nothing", {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.packs.empty()) {
            cache->unloadReplacements();
        } else {
            ASSERT_TRUE(load(c.packs));
        }
        upload(0x11);
        upload(0x12);
        streamed();
        const std::vector<ReplacementResolvedMap> maps = resolvedMaps();
        const nlohmann::json before = database();
        const std::string shown = bound(0x11);

        EXPECT_FALSE(cache->addReplacement(0x11, "new.png", ReplacementShift::None));
        cache->setReplacementOperation(0x11, ReplacementOperation::Stall);
        cache->setReplacementShift(0x11, ReplacementShift::None);
        cache->setReplacementDefaultOperation(ReplacementOperation::Preload);
        cache->setReplacementDefaultShift(ReplacementShift::None);
        cache->removeUnusedEntriesFromDatabase();
        EXPECT_FALSE(saveReplacementDatabase(*cache));
        streamed();

        EXPECT_EQ(resolvedMaps(), maps);
        EXPECT_EQ(database(), before);
        EXPECT_EQ(bound(0x11), shown);
        EXPECT_FALSE(cache->loadedAsSingleDirectory());
        EXPECT_EQ(cache->loadedDirectory(), fs::path());
        for (uint64_t hash : {0x11, 0x12, 0x13}) {
            const std::optional<ReplacementResolvedPath> found = cache->findReplacement(hash);
            const std::string text = found ? std::to_string(found->packIndex) + ":" + found->relativePath : "";
            EXPECT_EQ(text, c.found.count(hash) ? c.found.at(hash) : "") << std::hex << hash;
        }
    }
    EXPECT_EQ(files(one), (std::map<std::string, std::string>{{"vexel.json", first},
                                                              {"a.png", testsupport::read_text(one / "a.png")},
                                                              {"new.png", testsupport::read_text(one / "new.png")}}));
    EXPECT_EQ(files(temp.path()).count("vexel.json"), 0u);

    ASSERT_TRUE(load({one}));
    EXPECT_TRUE(cache->loadedAsSingleDirectory());
    EXPECT_EQ(cache->loadedDirectory(), one);
    EXPECT_EQ(cache->replacementConfiguration().defaultOperation, ReplacementOperation::Stream);
}

// Adding a replacement enters it in the database and the resolved map at once and binds it in
// the next pass; a file loaded already for another texture is bound without being read into a
// new texture; a file that cannot be read or is no image changes nothing.
TEST_F(TexturePackEditingTest, AddingAReplacementBindsItInTheNextPass) {
    const fs::path pack = folder("pack", {{"vexel.json", databaseFile(nlohmann::json::array({entry(0xA1, "tex/a", "stall")}),
                                                                      {{{"operation", "stall"}, {"wildcard", "*/b.png"}}})},
                                          {"tex/a.png", png(4, 4, 1)},
                                          {"tex/b.png", png(8, 2, 2)},
                                          {"notes.dds", text("no image at all")}});
    testsupport::write_file(temp / "outside.png", png(2, 2, 3));
    ASSERT_TRUE(load({pack}));
    for (uint64_t hash : {0xA1, 0xA2, 0xA3, 0xA4}) upload(hash);
    ASSERT_EQ(bound(0xA1), "0:tex/a.png"); // stalled: read by its pass
    ASSERT_EQ(bound(0xA2), "");

    // A new file: read, uploaded on the copy list, resolved through the filters by its path.
    size_t executions = copyListExecutions();
    ASSERT_TRUE(cache->addReplacement(0xA2, "tex/b.png", ReplacementShift::None));
    EXPECT_EQ(copyListExecutions(), executions + 1);
    EXPECT_EQ(resolved(0xA2), (ReplacementResolvedPath{0, 0xA2, "tex/b.png", ReplacementOperation::Stall,
                                                       ReplacementOperation::Auto, ReplacementShift::None,
                                                       ReplacementShift::None}));
    settle();
    EXPECT_EQ(bound(0xA2), "0:tex/b.png");
    EXPECT_FALSE(halfShift(0xA2));

    // Files loaded already, the second named with a backslash: the same images, nothing uploaded.
    executions = copyListExecutions();
    ASSERT_TRUE(cache->addReplacement(0xA3, "tex/a.png", ReplacementShift::Auto));
    ASSERT_TRUE(cache->addReplacement(0xA4, "tex\\b.png", ReplacementShift::Half));
    EXPECT_EQ(copyListExecutions(), executions);
    settle();
    EXPECT_EQ(bound(0xA3), "0:tex/a.png");
    EXPECT_EQ(bound(0xA4), "0:tex/b.png");
    EXPECT_TRUE(halfShift(0xA3)); // the pack's default
    EXPECT_EQ(resolved(0xA3).resolvedOperation, ReplacementOperation::Stream);
    {
        std::lock_guard lock(cache->textureMapMutex);
        const TextureMap &map = cache->textureMap;
        EXPECT_EQ(map.replacements[map.hashIndex.at(0xA3)], map.replacements[map.hashIndex.at(0xA1)]);
    }

    // Replacing a replaced texture overwrites its entry in place.
    ASSERT_TRUE(cache->addReplacement(0xA1, "tex/b.png", ReplacementShift::Half));
    settle();
    EXPECT_EQ(bound(0xA1), "0:tex/b.png");
    const nlohmann::json expected = nlohmann::json::array({entry(0xA1, "tex/b", nullptr, "half"), entry(0xA2, "tex/b", nullptr, "none"),
                                                           entry(0xA3, "tex/a", nullptr, nullptr),
                                                           entry(0xA4, "tex/b", nullptr, "half")});
    EXPECT_EQ(database()["textures"], expected);

    // Refused: nothing changes, not even the database.
    const std::vector<ReplacementResolvedMap> maps = resolvedMaps();
    executions = copyListExecutions();
    for (const char *path : {"notes.dds", "missing.png", "../outside.png", ""}) {
        SCOPED_TRACE(path);
        EXPECT_FALSE(cache->addReplacement(0xA5, path, ReplacementShift::None));
        EXPECT_EQ(database()["textures"], expected);
        EXPECT_EQ(resolvedMaps(), maps);
    }
    settle();
    EXPECT_EQ(bound(0xA1), "0:tex/b.png");

    // What was added resolves after saving and loading again as it did when it was added.
    ASSERT_TRUE(saveReplacementDatabase(*cache));
    ASSERT_TRUE(load({pack}));
    EXPECT_EQ(resolvedMaps(), maps);
}

// The per-hash setters change the entry and the bindings of its textures; the defaults reach
// only the entries that leave the value to the pack.
TEST_F(TexturePackEditingTest, SettersChangeTheEntriesAndTheirBindings) {
    const nlohmann::json textures = nlohmann::json::array(
        {entry(0xB1, "b1"), entry(0xB2, "b2", "preload", "half"), entry(0xB3, "", nullptr, nullptr)});
    const fs::path pack = folder("pack", {{"vexel.json", databaseFile(textures)},
                                          {"b1.png", png(2, 2, 1)},
                                          {"b2.png", png(2, 2, 2)},
                                          {hex(0xB3) + ".png", png(2, 2, 3)}});
    testing::internal::CaptureStdout();
    ASSERT_TRUE(load({pack}));
    testing::internal::GetCapturedStdout();
    for (uint64_t hash : {0xB1, 0xB2, 0xB3}) upload(hash);
    streamed();
    for (uint64_t hash : {0xB1, 0xB2, 0xB3}) ASSERT_TRUE(halfShift(hash)) << hash;

    cache->setReplacementDefaultOperation(ReplacementOperation::Stall);
    EXPECT_EQ(resolved(0xB1).resolvedOperation, ReplacementOperation::Stall);
    EXPECT_EQ(resolved(0xB2).resolvedOperation, ReplacementOperation::Preload);
    EXPECT_EQ(resolved(0xB3).resolvedOperation, ReplacementOperation::Stall);
    EXPECT_EQ(cache->replacementConfiguration().defaultOperation, ReplacementOperation::Stall);

    cache->setReplacementDefaultShift(ReplacementShift::None);
    settle();
    EXPECT_FALSE(halfShift(0xB1));
    EXPECT_TRUE(halfShift(0xB2));
    EXPECT_FALSE(halfShift(0xB3));

    cache->setReplacementOperation(0xB1, ReplacementOperation::Preload);
    cache->setReplacementShift(0xB1, ReplacementShift::Half);
    cache->setReplacementShift(0xB3, ReplacementShift::Half); // found by its file name
    settle();
    EXPECT_TRUE(halfShift(0xB1));
    EXPECT_TRUE(halfShift(0xB3));
    EXPECT_EQ(resolved(0xB1), (ReplacementResolvedPath{0, 0xB1, "b1.png", ReplacementOperation::Preload,
                                                       ReplacementOperation::Preload, ReplacementShift::Half,
                                                       ReplacementShift::Half}));
    EXPECT_EQ(bound(0xB1), "0:b1.png");

    // A hash the database does not have: nothing, not even an entry.
    const nlohmann::json before = database();
    const std::vector<ReplacementResolvedMap> maps = resolvedMaps();
    cache->setReplacementShift(0xB4, ReplacementShift::None);
    cache->setReplacementOperation(0xB4, ReplacementOperation::Stall);
    EXPECT_EQ(database(), before);
    EXPECT_EQ(resolvedMaps(), maps);
    EXPECT_EQ(before["textures"][0], entry(0xB1, "b1", "preload", "half"));
    EXPECT_EQ(before["textures"][2], entry(0xB3, "", nullptr, "half"));
}

// Entries without a path that no file name of the pack gives are dropped; the others stay in
// order and are found by their hashes; textures keep what they show.
TEST_F(TexturePackEditingTest, RemovingUnusedEntriesKeepsWhatAPathOrAFileNameGives) {
    const nlohmann::json textures = nlohmann::json::array(
        {entry(0xC4, ""), entry(0xC1, "c1"), entry(0xC2, "missing"), entry(0xC5, ""), entry(0xC3, "")});
    const fs::path pack = folder("pack", {{"vexel.json", databaseFile(textures)},
                                          {"c1.png", png(2, 2, 1)},
                                          {hex(0xC3) + ".rgba.png", png(2, 2, 3)}});
    ASSERT_TRUE(load({pack}));
    upload(0xC3);
    streamed();
    ASSERT_EQ(bound(0xC3), "0:" + hex(0xC3) + ".rgba.png");

    cache->removeUnusedEntriesFromDatabase();
    EXPECT_EQ(database()["textures"], nlohmann::json::array({entry(0xC1, "c1"), entry(0xC2, "missing"), entry(0xC3, "")}));
    std::lock_guard lock(cache->textureMapMutex);
    const ReplacementDatabase &database = cache->textureMap.replacementMap.database;
    EXPECT_EQ(database.hashIndex, (std::unordered_map<uint64_t, size_t>{{0xC1, 0}, {0xC2, 1}, {0xC3, 2}}));
    EXPECT_EQ(cache->textureMap.replacements[cache->textureMap.hashIndex.at(0xC3)],
              cache->textureMap.replacementMap.findLoaded(0, hex(0xC3) + ".rgba.png"));
}

// The files of the folder after each save and each provoked failure.
TEST_F(TexturePackEditingTest, SavingSwapsInTheNewDatabaseAndKeepsThePrevious) {
    const std::string original = databaseText({{0xD1, "d"}});
    const fs::path pack = folder("pack", {{"vexel.json", text(original)}, {"d.png", png(2, 2, 1)}});
    const std::string image = testsupport::read_text(pack / "d.png");
    ASSERT_TRUE(load({pack}));
    auto written = [&] {
        std::lock_guard lock(cache->textureMapMutex);
        std::ostringstream stream;
        EXPECT_TRUE(writeReplacementDatabase(cache->textureMap.replacementMap.database, stream));
        return stream.str();
    };

    ASSERT_TRUE(saveReplacementDatabase(*cache));
    const std::string first = written();
    EXPECT_EQ(files(pack), (std::map<std::string, std::string>{{"vexel.json", first}, {"vexel.json.old", original}, {"d.png", image}}));
    cache->setReplacementShift(0xD1, ReplacementShift::None);
    ASSERT_TRUE(saveReplacementDatabase(*cache));
    const std::string second = written();
    ASSERT_NE(second, first);
    EXPECT_EQ(files(pack), (std::map<std::string, std::string>{{"vexel.json", second}, {"vexel.json.old", first}, {"d.png", image}}));
    EXPECT_EQ(ReplacementDatabase::fromJson(nlohmann::json::parse(second)).getReplacement(0xD1).shift, ReplacementShift::None);

    // Failures before the swap leave the database file as it was and no new file.
    cache->setReplacementShift(0xD1, ReplacementShift::Half);
    fs::create_directory(pack / "vexel.json.new");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(saveReplacementDatabase(*cache));
    // Each failure is one line with the file and the system's reason.
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err, "Failed to write " + (pack / "vexel.json").string() + ": Is a directory, at vexel.json.new\n");
    EXPECT_EQ(files(pack), (std::map<std::string, std::string>{
                               {"vexel.json", second}, {"vexel.json.old", first}, {"vexel.json.new", "<folder>"}, {"d.png", image}}));
    fs::remove(pack / "vexel.json.new");
    // A path that is not UTF-8 cannot be written as JSON.
    const std::string latin1 = "caf\xe9.png";
    testsupport::write_file(pack / latin1, png(2, 2, 2));
    ASSERT_TRUE(cache->addReplacement(0xD2, latin1, ReplacementShift::Auto));
    testing::internal::CaptureStderr();
    EXPECT_FALSE(saveReplacementDatabase(*cache));
    EXPECT_NE(testing::internal::GetCapturedStderr().find("JSON writing error: "), std::string::npos);
    fs::remove(pack / latin1);
    EXPECT_EQ(files(pack), (std::map<std::string, std::string>{{"vexel.json", second}, {"vexel.json.old", first}, {"d.png", image}}));

    // A failure within the swap: the database stays the previous one, whole, and what was in
    // the old copy's place is kept as it was; the new file that could not be put in place goes.
    ASSERT_TRUE(load({pack}));
    fs::remove(pack / "vexel.json.old");
    fs::create_directories(pack / "vexel.json.old" / "in the way");
    testing::internal::CaptureStderr();
    EXPECT_FALSE(saveReplacementDatabase(*cache));
    err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(err.rfind("Failed to write " + (pack / "vexel.json").string() + ": ", 0), 0u) << err;
    EXPECT_NE(err.find(", at vexel.json.old\n"), std::string::npos) << err;
    EXPECT_EQ(files(pack), (std::map<std::string, std::string>{
                               {"vexel.json", second}, {"vexel.json.old", "<folder>"}, {"d.png", image}}));

    // A folder without a database gets one.
    const fs::path bare = folder("bare", {{"x.png", png(2, 2, 1)}});
    ASSERT_TRUE(load({bare}));
    ASSERT_TRUE(cache->addReplacement(0xD3, "x.png", ReplacementShift::Auto));
    ASSERT_TRUE(saveReplacementDatabase(*cache));
    EXPECT_EQ(files(bare), (std::map<std::string, std::string>{{"vexel.json", written()}, {"x.png", testsupport::read_text(bare / "x.png")}}));
}

// Edits and saves while another thread uploads, looks up and evicts textures.
TEST_F(TexturePackEditingTest, EditingWhileTexturesComeAndGo) {
    std::map<std::string, Bytes> contents = {{"vexel.json", text(databaseText({{0x200, "t0"}, {0x201, "t1", "stall"}}))}};
    for (int i = 0; i < 4; i++) contents["t" + std::to_string(i) + ".png"] = png(4, 4, uint8_t(i));
    const fs::path pack = folder("stress", contents);
    ASSERT_TRUE(load({pack}));
    cache->setTexturePoolLimit(100);
    whileTexturesComeAndGo(
        0x200, 4,
        [&] {
            for (int round = 0; round < 40; round++) {
                const uint64_t hash = 0x200 + uint64_t(round % 4);
                EXPECT_TRUE(cache->addReplacement(hash, "t" + std::to_string((round + 1) % 4) + ".png", ReplacementShift::Auto));
                cache->setReplacementOperation(hash, round % 2 ? ReplacementOperation::Stall : ReplacementOperation::Stream);
                cache->setReplacementShift(hash, round % 3 ? ReplacementShift::Half : ReplacementShift::None);
                cache->setReplacementDefaultOperation(round % 2 ? ReplacementOperation::Stream : ReplacementOperation::Stall);
                cache->removeUnusedEntriesFromDatabase();
                if (round % 10 == 9) {
                    EXPECT_TRUE(saveReplacementDatabase(*cache));
                }
            }
        },
        "editing while textures come and go");
    for (uint64_t i = 0; i < 4; i++) EXPECT_EQ(bound(0x200 + i), "0:" + resolved(0x200 + i).relativePath) << i;
}

}  // namespace texture_pack_editing_test
} // namespace
