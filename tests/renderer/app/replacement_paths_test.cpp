/*
 * Tests how the textures of a database are matched to files in a pack and which operation and
 * shift each one ends up with. A database and a file system go into resolvePaths, which fills a
 * map from hash to the found path, with each stated value kept beside its resolved one. The
 * fixture builds the same set of files as a folder and as an archive, so both kinds of pack must
 * give the same map except where letter case matters. The remaining tests cover folder packs,
 * applying filters again, and the matching and naming helpers on their own.
 */
#include "renderer/app/replacement_paths.h"

#include <gtest/gtest.h>

#include <atomic>

#include <nlohmann/json.hpp>

#include <map>
#include <ostream>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "renderer/app/file_system_directory.h"
#include "renderer/app/file_system_zip.h"
#include "tests/renderer/app/zip_writer.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using Vexel::ReplacementDatabase;
using Vexel::ReplacementOperation;
using Vexel::ReplacementResolvedMap;
using Vexel::ReplacementResolvedPath;
using Vexel::ReplacementShift;

namespace Vexel {

// GoogleTest finds this by argument-dependent lookup, so it has to be in the namespace of the type
// it prints. Stated values follow the resolved ones in parentheses. The stream goes back to
// decimal after the hash, or later numbers would print in hex.
void PrintTo(const ReplacementResolvedPath &p, std::ostream *out) {
    *out << "{pack " << p.packIndex << ", hash " << std::hex << p.hash << std::dec << ", " << p.relativePath << ", "
         << toString(p.resolvedOperation) << " (" << toString(p.operation) << "), " << toString(p.resolvedShift) << " ("
         << toString(p.shift) << ")}";
}

} // namespace Vexel

namespace {
namespace replacement_paths_test {

using Op = ReplacementOperation;
using Shift = ReplacementShift;
using Files = std::map<std::string, std::string>; // pack path -> content

ReplacementDatabase databaseOf(const std::string &json) {
    return ReplacementDatabase::fromJson(nlohmann::json::parse(json));
}

// The pack's own "vexel.json", read through its file system.
ReplacementDatabase readDatabase(Vexel::FileSystem &fileSystem) {
    // The buffer gets its full size first because load writes straight into it.
    std::string text(fileSystem.getSize("vexel.json"), '\0');
    EXPECT_TRUE(fileSystem.load("vexel.json", reinterpret_cast<uint8_t *>(text.data()), text.size()));
    return databaseOf(text);
}

enum class PackKind { Folder, Zip };

// Each TEST_P below runs once for a folder and once for an archive, with the same map of files as
// its source.
class ResolvePack : public testing::TestWithParam<PackKind> {
protected:
    // The returned file system refers to files under temp, so it must not outlive the fixture.
    std::unique_ptr<Vexel::FileSystem> makePack(const Files &files) {
        const fs::path root = temp / "pack";
        if (GetParam() == PackKind::Folder) {
            for (const auto &[path, content] : files) {
                testsupport::write_text(root / path, content);
            }
            return Vexel::FileSystemDirectory::create(root);
        }
        std::vector<testzip::Entry> entries;
        for (const auto &[path, content] : files) {
            entries.push_back(testzip::stored(path, testzip::bytesOf(content)));
        }
        testsupport::write_file(temp / "pack.vxz", testzip::build(entries));
        return Vexel::FileSystemZip::create(temp / "pack.vxz");
    }

    // The pack's database resolved as pack 2.
    ReplacementResolvedMap resolve(const Files &files, std::unordered_set<std::string> *preloads = nullptr) {
        const std::unique_ptr<Vexel::FileSystem> pack = makePack(files);
        // The ASSERT macros can't be used in a function that returns a value, so the failure is
        // recorded here and null is kept away from the dereference below by hand.
        EXPECT_NE(pack, nullptr);
        ReplacementResolvedMap resolved;
        if (pack != nullptr) {
            // The pack index 2 is the first field of each expected path below; a value other than
            // 0 shows that it is really passed through.
            Vexel::resolvePaths(readDatabase(*pack), *pack, 2, resolved, preloads);
        }
        return resolved;
    }

    // Each test gets a new directory, but two calls of resolve in one test share it. For a folder
    // pack the files of the first call are still there during the second, so their names must not
    // match the second call's entries.
    testsupport::TempDir temp;
};

TEST_P(ResolvePack, PathsFindTheFirstExtensionTheStoredCaseAndTheirFilters) {
    const bool folder = GetParam() == PackKind::Folder;
    const Files files = {
        {"vexel.json", R"({
            "configuration": {"configurationVersion": 3, "defaultOperation": "stall"},
            "textures": [
                {"path": "tex/a.png", "hashes": {"vexel": "0000000000000001"}},
                {"path": "TEX/B", "hashes": {"vexel": "0000000000000002"}},
                {"path": "ui\\menu", "hashes": {"vexel": "0000000000000003"}},
                {"path": "tex/a", "hashes": {"vexel": "0000000000000006"}},
                {"path": "ui/menu.dds", "hashes": {"vexel": "0000000000000006"}},
                {"path": "ui/menu.PNG", "hashes": {"vexel": "0000000000000008"}, "operation": "stall", "shift": "none"},
                {"path": "tex/missing", "hashes": {"vexel": "0000000000000009"}}
            ],
            "operationFilters": [{"wildcard": "*", "operation": "stream"}, {"wildcard": "ui/*", "operation": "preload"}],
            "shiftFilters": [{"wildcard": "tex/*", "shift": "none"}]
        })"},
        {"tex/a.dds", "a"},
        {"tex/a.png", "a"},
        {"tex/b.png", "b"},
        {"ui/menu.dds", "m"},
    };
    std::unordered_set<std::string> preloads;
    const ReplacementResolvedMap resolved = resolve(files, &preloads);

    ReplacementResolvedMap expected = {
        // .dds is tried first, whatever extension the entry names.
        {1, {2, 1, "tex/a.dds", Op::Stream, Op::Auto, Shift::None, Shift::Auto}},
        // The folder finds the stored letter case; an archive needs the exact name.
        {2, {2, 2, "tex/b.png", Op::Stream, Op::Auto, Shift::None, Shift::Auto}},
        {3, {2, 3, "ui/menu.dds", Op::Preload, Op::Auto, Shift::Half, Shift::Auto}},
        // Of two entries with one hash the first one's file is used.
        {6, {2, 6, "tex/a.dds", Op::Stream, Op::Auto, Shift::None, Shift::Auto}},
        // Stated values stay.
        {8, {2, 8, "ui/menu.dds", Op::Stall, Op::Stall, Shift::None, Shift::None}},
    };
    if (!folder) {
        expected.erase(2);
    }
    EXPECT_EQ(resolved, expected);
    // Hash 8 uses the same file but is stated as stall, so the path is here on account of hash 3.
    EXPECT_EQ(preloads, (std::unordered_set<std::string>{"ui/menu.dds"}));
}

TEST_P(ResolvePack, EntriesWithoutAPathFindTheirHashInFileNames) {
    // "vexel": the name up to its first dot, lower-cased; the lookup uses the stored text as it is.
    const ReplacementResolvedMap vexel = resolve({
        {"vexel.json", R"({"textures": [
            {"hashes": {"vexel": "00ab12cd"}},
            {"hashes": {"vexel": "00000000000000EF"}},
            {"hashes": {"vexel": "0000000000000077"}},
            {"hashes": {}}
        ]})"},
        {"auto/00ab12cd.rgba.png", "x"},
        {"auto/00ab12cd.txt", "not an image"},
        {"more/00000000000000ef.DDS", "y"},
        {"more/0000000000000077", "no extension"},
        {"more/.png", "a hidden name"},
    });
    // "auto/00ab12cd.rgba.png" gives the key 00ab12cd. The file name with "ef" is lower-cased but
    // its entry's text is not, so "EF" finds nothing. The name without an extension is not an
    // image, and ".png" would give an empty key, which the entry without a hash must not match.
    EXPECT_EQ(vexel, (ReplacementResolvedMap{
                         {0xab12cd, {2, 0xab12cd, "auto/00ab12cd.rgba.png", Op::Stream, Op::Auto, Shift::Half,
                                     Shift::Auto}},
                     }));

    // "rice": the text between the first "#" and the last "_", lower-cased.
    const ReplacementResolvedMap rice = resolve({
        {"vexel.json", R"({"configuration": {"autoPath": "rice", "configurationVersion": 3}, "textures": [
            {"hashes": {"vexel": "00000000000000f1", "rice": "1a2b#3#2"}},
            {"hashes": {"vexel": "00000000000000f2", "rice": "1A2B#3#2"}},
            {"hashes": {"vexel": "00000000000000f3", "rice": "zz"}},
            {"hashes": {"vexel": "00000000000000f4", "rice": "q"}}
        ]})"},
        {"rice/NAME#1A2B#3#2_all.png", "x"},
        {"rice/other#zz.png", "no underscore"},
        {"rice/x_y#q.png", "underscore first"},
    });
    // NAME#1A2B#3#2_all.png gives the key 1a2b#3#2, which f1 matches and the upper-case text of f2
    // does not. The name with "zz" has no underscore to end the key, and in x_y#q.png the last
    // underscore comes before the "#".
    EXPECT_EQ(rice, (ReplacementResolvedMap{
                        {0xf1, {2, 0xf1, "rice/NAME#1A2B#3#2_all.png", Op::Stream, Op::Auto, Shift::Half, Shift::Auto}},
                    }));
}

INSTANTIATE_TEST_SUITE_P(Packs, ResolvePack, testing::Values(PackKind::Folder, PackKind::Zip),
                         [](const testing::TestParamInfo<PackKind> &info) {
                             return info.param == PackKind::Folder ? "Folder" : "Zip";
                         });

TEST(ResolvePaths, FolderPathsStayInsideThePack) {
    testsupport::TempDir temp;
    // This file exists, so leaving the pack would really find it. Joining a folder with an
    // absolute path yields the absolute path alone, which is why that form is tested beside "..".
    testsupport::write_text(temp / "outside.png", "outside");
    testsupport::write_text(temp / "pack/in.png", "inside");
    const std::string absolute = (temp / "outside").string();
    const ReplacementDatabase database = databaseOf(R"({"textures": [
        {"path": "../outside", "hashes": {"vexel": "01"}},
        {"path": ")" + absolute + R"(", "hashes": {"vexel": "02"}},
        {"path": "in", "hashes": {"vexel": "03"}}
    ]})");
    const auto pack = Vexel::FileSystemDirectory::create(temp / "pack");
    ReplacementResolvedMap resolved;
    Vexel::resolvePaths(database, *pack, 0, resolved);
    ASSERT_EQ(resolved.size(), 1u);
    EXPECT_EQ(resolved.at(3).relativePath, "in.png");
}

// A folder pack of PNGs named in other letter case resolves with one read of each of its
// folders, however many images it has (each ".dds" tried first misses), and names the entries
// whose file it lacks; a resolution told to stop resolves nothing more.
TEST(ResolvePaths, AFolderPackResolvesWithOneReadOfEachFolder) {
    testsupport::TempDir temp;
    const char *folders[] = {"ui", "ui/icons", "world"};
    std::string textures;
    for (const char *folder : folders) {
        for (int i = 0; i < 50; ++i) {
            const std::string name = std::string(folder) + "/Tex" + std::to_string(i);
            testsupport::write_text(temp / "pack" / (name + ".png"), "x");
            // The length of the text so far serves as the hash. It grows with each entry, so no
            // two are equal, and its decimal digits can't collide with "ffff" below. The path is
            // lower-cased while the file keeps its capital T, so each lookup depends on ignoring
            // case.
            textures += std::string(textures.empty() ? "" : ",") + R"({"path": ")" + Vexel::toLowerCase(name) +
                        R"(", "hashes": {"vexel": ")" + std::to_string(textures.size() + 1) + R"("}})";
        }
    }
    textures += R"(, {"path": "ui/gone.png", "hashes": {"vexel": "ffff"}})";
    const ReplacementDatabase database = databaseOf(R"({"textures": [)" + textures + "]}");
    const auto pack = Vexel::FileSystemDirectory::create(temp / "pack");
    ReplacementResolvedMap resolved;
    std::vector<std::string> missing;
    Vexel::resolvePaths(database, *pack, 0, resolved, nullptr, &missing);
    EXPECT_EQ(resolved.size(), std::size(folders) * 50);
    // Four reads for 151 entries: the misses on ".dds" are answered from listings already read. A
    // lookup that went back to the disk would raise this count.
    EXPECT_EQ(pack->folderReads(), std::size(folders) + 1); // the root and each folder below it
    EXPECT_EQ(missing, std::vector<std::string>{"ui/gone.png"});

    // The flag is set before the call, so not even the first entry may resolve.
    const std::atomic<bool> stop{true};
    ReplacementResolvedMap stopped;
    Vexel::resolvePaths(database, *pack, 0, stopped, nullptr, nullptr, &stop);
    EXPECT_TRUE(stopped.empty());
}

TEST(ResolvePaths, FiltersDecideAutoValuesAndApplyAgainToAResolvedMap) {
    ReplacementDatabase database = databaseOf(R"({
        "configuration": {"defaultOperation": "stall", "defaultShift": "none"},
        "operationFilters": [{"wildcard": "*", "operation": "stream"}, {"wildcard": "ui/*", "operation": "preload"}],
        "shiftFilters": [{"wildcard": "*.png", "shift": "half"}]
    })");
    EXPECT_EQ(resolveOperation(database, "ui/x", Op::Auto), Op::Preload);
    EXPECT_EQ(resolveOperation(database, "world/ui/x", Op::Auto), Op::Stream);
    EXPECT_EQ(resolveOperation(database, "ui/x", Op::Stall), Op::Stall);
    EXPECT_EQ(resolveShift(database, "a.png", Shift::Auto), Shift::Half);
    // Filters are case-sensitive, so ".PNG" misses "*.png" and the default of none applies.
    EXPECT_EQ(resolveShift(database, "a.PNG", Shift::Auto), Shift::None);
    EXPECT_EQ(resolveShift(database, "a.png", Shift::None), Shift::None);

    ReplacementResolvedMap resolved = {
        {1, {0, 1, "ui/x.png", Op::Preload, Op::Auto, Shift::Half, Shift::Auto}},
        {2, {0, 2, "ui/y.png", Op::Stall, Op::Stall, Shift::None, Shift::None}},
    };
    database.operationFilters.pop_back();
    database.shiftFilters.clear();
    // Applying filters again works because the map keeps the stated value: entry 1 is Auto and is
    // decided afresh, while entry 2 states its values and keeps them.
    Vexel::resolveOperations(database, resolved);
    EXPECT_EQ(resolved.at(1).resolvedOperation, Op::Stream);
    EXPECT_EQ(resolved.at(1).resolvedShift, Shift::Half); // shifts not yet applied again
    Vexel::resolveShifts(database, resolved);
    EXPECT_EQ(resolved.at(1).resolvedShift, Shift::None);
    EXPECT_EQ(resolved.at(2).resolvedOperation, Op::Stall);
    EXPECT_EQ(resolved.at(2).resolvedShift, Shift::None);
}

// "?" takes exactly one byte and "*" a run of bytes that may be empty or contain "/". For "*a*b"
// on "xaxxbyb" the first "b" is not the end of the path, so the matcher has to go back and let "*"
// take more.
TEST(ResolvePaths, WildcardsMatchWholePathsByteByByte) {
    const struct {
        const char *pattern;
        const char *path;
        bool match;
    } cases[] = {
        {"a?c", "abc", true},        {"a?c", "ac", false},          {"a?c", "abbc", false},
        {"*.png", "ui/a.png", true}, {"*.png", "ui/a.PNG", false},  {"*.png", "a.png.dds", false},
        {"ui/*", "ui/", true},       {"ui/*", "ui", false},         {"*a*b", "xaxxbyb", true},
        {"a*b*c", "abbbc", true},    {"a*b*c", "acb", false},       {"", "", true},
        {"**", "", true},            {"*?", "", false},             {"", "a", false},
        {"abc", "ab", false},        {"*", "any/path.dds", true},   {"UI/*", "ui/a", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.pattern) + " / " + c.path);
        EXPECT_EQ(Vexel::matchWildcard(c.pattern, c.path), c.match);
    }
}

TEST(ResolvePaths, KnownExtensionsAndLetterCase) {
    // At most one extension is removed, in either letter case, so "a.dds.png" keeps its ".dds".
    // The dot is required, which leaves "apng" whole.
    const struct {
        const char *path;
        const char *stripped;
    } cases[] = {
        {"tex/a.png", "tex/a"}, {"tex/a.DDS", "tex/a"}, {"a.dds.png", "a.dds"},
        {"a.jpg", "a.jpg"},     {"apng", "apng"},       {".png", ""},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(Vexel::removeKnownExtension(c.path), c.stripped) << c.path;
    }
    EXPECT_EQ(Vexel::toLowerCase("Tex/ABC#1_Z.PNG"), "tex/abc#1_z.png");
    // Lower-casing covers ASCII letters alone. The two bytes of U+00C9 pass through unchanged, so
    // UTF-8 text stays valid.
    EXPECT_EQ(Vexel::toLowerCase("\xC3\x89"), "\xC3\x89");
}

}  // namespace replacement_paths_test
} // namespace
