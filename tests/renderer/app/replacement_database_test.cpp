/*
 * Pins down how the JSON description of a texture pack becomes a database and how it is written
 * back. Text goes through the JSON parser into fromJson, which fills the configuration, textures,
 * filters and extra files and builds an index from numeric hash to texture position. Lookups and
 * additions then go through that index, so the tests check the list and the index together. The
 * writer is checked against a stored file and by reading its output again, and also on input and
 * streams it has to refuse.
 */
#include "renderer/app/replacement_database.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

using Vexel::ReplacementAutoPath;
using Vexel::ReplacementConfiguration;
using Vexel::ReplacementDatabase;
using Vexel::ReplacementOperation;
using Vexel::ReplacementShift;
using Vexel::ReplacementTexture;

namespace {
namespace replacement_database_test {

ReplacementDatabase parse(const std::string &text) { return ReplacementDatabase::fromJson(nlohmann::json::parse(text)); }

// Sets the primary hash and leaves the other one empty. Left out, the operation and shift are
// Auto, which means not stated.
ReplacementTexture entry(const std::string &path, const std::string &hash,
                         ReplacementOperation operation = ReplacementOperation::Auto,
                         ReplacementShift shift = ReplacementShift::Auto) {
    ReplacementTexture texture;
    texture.path = path;
    texture.hashes.primary = hash;
    texture.operation = operation;
    texture.shift = shift;
    return texture;
}

// A missing "configuration" and an empty one are different cases: without it the shift is half and
// the hash version 5, while an empty object gives none and 1. A stated configuration version of 3
// brings the half shift back, but the hash version stays 1.
TEST(ReplacementDatabase, ConfigurationDefaultsDependOnWhatTheFileStates) {
    using Op = ReplacementOperation;
    using Shift = ReplacementShift;
    using Path = ReplacementAutoPath;
    struct Case {
        const char *json;
        ReplacementConfiguration expected;
    };
    // The expected values are the auto path, operation, shift, configuration version and hash
    // version. The configuration version reads back as 3 in each row, whatever the file states, so
    // the version in the file shows just in the defaults it selects. In the last row 1e30 still
    // selects the half shift, and -1 becomes hash version 0.
    const Case cases[] = {
        {R"({})", {Path::Vexel, Op::Stream, Shift::Half, 3, 5}},
        {R"({"configuration": {}})", {Path::Vexel, Op::Stream, Shift::None, 3, 1}},
        {R"({"configuration": {"configurationVersion": 3}})", {Path::Vexel, Op::Stream, Shift::Half, 3, 1}},
        {R"({"configuration": {"configurationVersion": 2, "defaultShift": "half", "hashVersion": 4}})",
         {Path::Vexel, Op::Stream, Shift::Half, 3, 4}},
        {R"({"configuration": {"autoPath": "rice", "defaultOperation": "stall", "hashVersion": 2}})",
         {Path::Rice, Op::Stall, Shift::None, 3, 2}},
        // Unknown names and values that are not strings read as the first name of their table.
        {R"({"configuration": {"autoPath": "Rice", "defaultOperation": "auto!", "defaultShift": "HALF"}})",
         {Path::Vexel, Op::Preload, Shift::None, 3, 1}},
        {R"({"configuration": {"autoPath": 1, "defaultOperation": null, "defaultShift": [], "configurationVersion": 5}})",
         {Path::Vexel, Op::Preload, Shift::None, 3, 1}},
        // Integers are narrowed without overflow.
        {R"({"configuration": {"hashVersion": -1, "configurationVersion": 1e30}})",
         {Path::Vexel, Op::Stream, Shift::Half, 3, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.json);
        const ReplacementDatabase database = parse(c.json);
        EXPECT_EQ(database.configuration, c.expected);
        EXPECT_TRUE(database.textures.empty());
    }
}

TEST(ReplacementDatabase, ReadsEntriesFiltersAndExtraFilesInFileOrder) {
    // In this raw string a double backslash is a JSON escape for a single one, so the first
    // wildcard arrives as ui\* before its slash is changed. The first entry has both "vexel" and
    // "vexelv1"; the former wins and "ffff" is dropped.
    const ReplacementDatabase database = parse(R"({
        "textures": [
            {"path": "ui/a.png", "hashes": {"vexel": "00000000000000a1", "vexelv1": "ffff", "rice": "R#1"},
             "operation": "preload", "shift": "none"},
            {"hashes": {"vexelv1": "00000000000000B2"}, "operation": "fast", "shift": 2},
            {}
        ],
        "operationFilters": [{"wildcard": "ui\\*", "operation": "stall"}, {}],
        "shiftFilters": [{"wildcard": "a\\b\\*", "shift": "none"}, {"shift": "wrong"}],
        "extraFiles": ["notes.txt", "sub\\x.bin"]
    })");
    ASSERT_EQ(database.textures.size(), 3u);
    EXPECT_EQ(database.textures[0], (ReplacementTexture{"ui/a.png", {"00000000000000a1", "R#1"},
                                                        ReplacementOperation::Preload, ReplacementShift::None}));
    // "vexelv1" stands in for a missing "vexel"; unknown names read as the first.
    EXPECT_EQ(database.textures[1], (ReplacementTexture{"", {"00000000000000B2", ""}, ReplacementOperation::Preload,
                                                        ReplacementShift::None}));
    // Absent members leave Auto, to be decided later by filters and defaults. An unreadable value
    // such as "fast" or 2 above counts as stated instead and becomes Preload or None.
    EXPECT_EQ(database.textures[2], ReplacementTexture());

    // Wildcards take "/" for every backslash; absent members are stream and half.
    ASSERT_EQ(database.operationFilters.size(), 2u);
    EXPECT_EQ(database.operationFilters[0].wildcard, "ui/*");
    EXPECT_EQ(database.operationFilters[0].operation, ReplacementOperation::Stall);
    EXPECT_EQ(database.operationFilters[1].wildcard, "");
    EXPECT_EQ(database.operationFilters[1].operation, ReplacementOperation::Stream);
    ASSERT_EQ(database.shiftFilters.size(), 2u);
    EXPECT_EQ(database.shiftFilters[0].wildcard, "a/b/*");
    EXPECT_EQ(database.shiftFilters[0].shift, ReplacementShift::None);
    // The name "wrong" is present but unknown, so it reads as none and not as the half that an
    // absent shift would give.
    EXPECT_EQ(database.shiftFilters[1].shift, ReplacementShift::None);
    // Extra files stay as they are.
    EXPECT_EQ(database.extraFiles, (std::vector<std::string>{"notes.txt", "sub\\x.bin"}));

    // The index parses hashes in either case; the entry without a hash is not indexed.
    EXPECT_EQ(database.hashIndex.size(), 2u);
    // The lookup takes the number, while the entry keeps its hash text as written, upper-case
    // digits included.
    EXPECT_EQ(database.getReplacement(0xa1).path, "ui/a.png");
    EXPECT_EQ(database.getReplacement(0xb2).hashes.primary, "00000000000000B2");
}

// Each text is valid JSON, so the parser accepts it and the error comes from reading the members.
// Operation, shift and auto path names are lenient about their type, as the configuration test
// shows; paths, hashes, versions, wildcards and the containers themselves are not.
TEST(ReplacementDatabase, MembersOfTheWrongTypeRaiseTheLibrarysError) {
    const char *cases[] = {
        R"([])",
        R"({"configuration": "vexel"})",
        R"({"configuration": {"hashVersion": "5"}})",
        R"({"textures": 5})",
        R"({"textures": {}})",
        R"({"textures": [5]})",
        R"({"textures": [{"path": 3}]})",
        R"({"textures": [{"hashes": []}]})",
        R"({"textures": [{"hashes": {"vexel": 12}}]})",
        R"({"operationFilters": [["*", "stream"]]})",
        R"({"shiftFilters": [{"wildcard": null}]})",
        R"({"extraFiles": "a.txt"})",
        R"({"extraFiles": [1]})",
    };
    for (const char *json : cases) {
        SCOPED_TRACE(json);
        EXPECT_THROW(parse(json), nlohmann::json::type_error);
    }
}

TEST(ReplacementDatabase, IndexAndAddReplacementKeepOneEntryPerHash) {
    // The two hashes differ in letter case alone and parse to the same number, 0xc3.
    ReplacementDatabase database = parse(R"({"textures": [
        {"path": "first", "hashes": {"vexel": "00000000000000c3"}},
        {"path": "second", "hashes": {"vexel": "00000000000000C3"}}
    ]})");
    // Both entries stay; the index points at the later.
    ASSERT_EQ(database.textures.size(), 2u);
    EXPECT_EQ(database.getReplacement(0xc3).path, "second");

    // A present hash is replaced in place, all fields.
    const ReplacementTexture replacement =
        entry("third", "00000000000000c3", ReplacementOperation::Stall, ReplacementShift::None);
    // The return value is the position in the texture list. It is 1 because the index pointed at
    // the later duplicate; "first" stays at 0, out of reach of a lookup by hash.
    EXPECT_EQ(database.addReplacement(replacement), 1u);
    EXPECT_EQ(database.textures.size(), 2u);
    EXPECT_EQ(database.textures[1], replacement);
    EXPECT_EQ(database.getReplacement(0xc3), replacement);

    // A new hash is appended and indexed.
    EXPECT_EQ(database.addReplacement(entry("fourth", "00000000000000d4")), 2u);
    EXPECT_EQ(database.getReplacement(0xd4).path, "fourth");

    // An unknown hash gives a blank entry.
    EXPECT_EQ(database.getReplacement(0xe5), ReplacementTexture());
    // The comparison above would hold for whatever a blank entry contains, so the two Auto values
    // are checked by name.
    EXPECT_EQ(database.getReplacement(0xe5).operation, ReplacementOperation::Auto);
    EXPECT_EQ(database.getReplacement(0xe5).shift, ReplacementShift::Auto);
}

TEST(ReplacementDatabase, HashTexts) {
    // Hash texts are padded to 16 lower-case digits.
    EXPECT_EQ(ReplacementDatabase::hashToString(0x1234), "0000000000001234");
    EXPECT_EQ(ReplacementDatabase::hashToString(0xFEDCBA9876543210ull), "fedcba9876543210");
    // Leading blanks and a "0x" are skipped and reading stops at the first character that is not a
    // hex digit, so "12#3#4" gives 0x12. Text without digits gives 0, which a caller can't tell
    // from a real hash of 0.
    const struct {
        const char *text;
        uint64_t hash;
    } cases[] = {
        {"00ab12cd", 0xab12cd},
        {"FEDCBA9876543210", 0xFEDCBA9876543210ull},
        {"  0x1A2b", 0x1a2b},
        {"12#3#4", 0x12},
        {"", 0},
        {"xyz", 0},
        {"0x", 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ReplacementDatabase::stringToHash(c.text), c.hash);
    }
}

TEST(ReplacementDatabase, WritesTheGoldenFileAndReadsItBack) {
    // Read from an older file: "vexelv1" only, an explicit "auto", configuration version 1.
    const ReplacementDatabase database = parse(R"({
        "configuration": {"autoPath": "rice", "configurationVersion": 1, "defaultOperation": "stall",
                          "hashVersion": 4},
        "textures": [
            {"path": "ui/title", "hashes": {"vexelv1": "0123456789abcdef", "rice": "TITLE#1A#2#1"},
             "operation": "auto", "shift": "half"},
            {"path": "fx\\spark.dds", "hashes": {"vexel": "00000000000000ff"}, "operation": "preload"}
        ],
        "operationFilters": [{"wildcard": "fx\\*", "operation": "stream"}],
        "shiftFilters": [{"wildcard": "ui/*", "shift": "none"}],
        "extraFiles": ["credits.txt"]
    })");
    std::ostringstream written;
    ASSERT_TRUE(writeReplacementDatabase(database, written));
    // The whole text is compared, so member order, indentation and the choice of which members are
    // written all count. A change to the output format needs a new stored file.
    EXPECT_EQ(written.str(), testsupport::read_text(VELK_TEXID_DATA "/replacement_database.json"));

    // The written file has to carry what an older one left implicit. A version 3 configuration
    // without a default shift reads as half, for example, so a shift of none must be written out
    // to survive.
    const ReplacementDatabase again = parse(written.str());
    EXPECT_EQ(again.configuration, database.configuration);
    EXPECT_EQ(again.textures, database.textures);
    EXPECT_EQ(again.operationFilters, database.operationFilters);
    EXPECT_EQ(again.shiftFilters, database.shiftFilters);
    EXPECT_EQ(again.extraFiles, database.extraFiles);
    EXPECT_EQ(again.hashIndex, database.hashIndex);
}

TEST(ReplacementDatabase, WritingFailsOnTextThatIsNotUTF8AndOnABrokenStream) {
    ReplacementDatabase database;
    // The byte 0xFF occurs nowhere in UTF-8, and the JSON library refuses to write such a string.
    database.addReplacement(entry("bad\xff", "0000000000000001"));
    std::ostringstream written;
    testing::internal::CaptureStderr();
    EXPECT_FALSE(writeReplacementDatabase(database, written));
    // Searching backwards from position 0 can match at the start alone, so this checks the prefix
    // and leaves the library's own wording open.
    EXPECT_EQ(testing::internal::GetCapturedStderr().rfind("JSON writing error: ", 0), 0u);

    std::ostringstream broken;
    // An empty database holds nothing that can't be written, so the failure comes from the stream.
    broken.setstate(std::ios::badbit);
    EXPECT_FALSE(writeReplacementDatabase(ReplacementDatabase(), broken));
}

}  // namespace replacement_database_test
} // namespace
