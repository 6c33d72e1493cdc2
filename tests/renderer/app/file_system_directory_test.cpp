#include "renderer/app/file_system_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using Vexel::FileSystemDirectory;

namespace {
namespace file_system_directory_test {

std::multiset<std::string> listAll(Vexel::FileSystem &fileSystem) {
    std::multiset<std::string> names;
    for (Vexel::FileSystemIterator it = fileSystem.begin(); it != fileSystem.end(); ++it) {
        names.insert(*it);
    }
    return names;
}

// A pack folder "pack" beside a folder "outside" that links point into.
class DirectoryPack : public testing::Test {
protected:
    void SetUp() override {
        root = temp / "pack";
        testsupport::write_text(root / "tex/a.png", "alpha");
        testsupport::write_text(root / "tex/deep/b.dds", "bravo!");
        testsupport::write_text(root / "vexel.json", "{}");
        fs::create_directories(root / "sub");
        fs::create_directories(root / "empty");
        testsupport::write_text(temp / "outside/secret.txt", "secret");
        fs::create_symlink(temp / "outside/secret.txt", root / "leak.txt");
        fs::create_symlink(temp / "outside", root / "linked");
        fs::create_symlink(root / "tex/a.png", root / "alias.png");
        fs::create_symlink(root / "missing-target", root / "dangling.png");
        fileSystem = FileSystemDirectory::create(root);
    }

    testsupport::TempDir temp;
    fs::path root;
    std::unique_ptr<FileSystemDirectory> fileSystem;
};

TEST_F(DirectoryPack, ListsNestedFilesOnlyAndNothingOutside) {
    // Folders are not listed; the folder link is not followed; the file link out of the pack and
    // the dangling link are skipped; a link to a pack file lists that file's own path again.
    const std::multiset<std::string> names = listAll(*fileSystem);
    EXPECT_EQ(names, (std::multiset<std::string>{"tex/a.png", "tex/a.png", "tex/deep/b.dds", "vexel.json"}));

    // Copies of an iterator share its position.
    Vexel::FileSystemIterator first = fileSystem->begin();
    Vexel::FileSystemIterator copy = first;
    ++first;
    EXPECT_TRUE(first == copy);
    EXPECT_FALSE(fileSystem->begin() == first);
}

TEST_F(DirectoryPack, EmptyAndMissingRoots) {
    auto empty = FileSystemDirectory::create(root / "empty");
    EXPECT_TRUE(empty->begin() == empty->end());

    auto missing = FileSystemDirectory::create(root / "nowhere");
    try {
        missing->begin();
        FAIL() << "no error";
    } catch (const fs::filesystem_error &error) {
        EXPECT_NE(std::string(error.what()).find("recursive_directory_iterator::recursive_directory_iterator"),
                  std::string::npos);
    }
}

TEST_F(DirectoryPack, QueriesMatchExactNamesInsideThePack) {
    struct Case {
        std::string path;
        bool exists;
        uint64_t size;
        std::string failure; // why it does not load; empty when it loads
    };
    const std::string outside = "the path names nothing inside the pack";
    const std::string missing = "it cannot be opened: No such file or directory";
    const Case cases[] = {
        {"tex/a.png", true, 5, ""},
        {"tex/deep/b.dds", true, 6, ""},
        {"tex/../tex/a.png", true, 5, ""},
        {"alias.png", true, 5, ""},
        {"tex", true, 0, "it cannot be read: Is a directory"},
        {"TEX/A.PNG", false, 0, missing},
        {"tex/missing.png", false, 0, missing},
        {"", false, 0, outside},
        {".", false, 0, outside},
        {"../outside/secret.txt", false, 0, outside},
        {"tex/../../outside/secret.txt", false, 0, outside},
        {(temp / "outside/secret.txt").string(), false, 0, outside},
        {(root / "tex/a.png").string(), false, 0, outside},
        {"leak.txt", false, 0, outside},
        {"linked/secret.txt", false, 0, outside},
        {"dangling.png", false, 0, missing},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fileSystem->exists(c.path), c.exists) << c.path;
        EXPECT_EQ(fileSystem->getSize(c.path), c.size) << c.path;
        std::vector<uint8_t> buffer(16, 0xEE);
        std::string reason;
        EXPECT_EQ(fileSystem->load(c.path, buffer.data(), buffer.size(), &reason), c.failure.empty()) << c.path;
        EXPECT_EQ(reason, c.failure) << c.path;
        if (!c.failure.empty()) {
            EXPECT_EQ(buffer, std::vector<uint8_t>(16, 0xEE)) << c.path;
        }
    }
}

TEST_F(DirectoryPack, LoadReadsUpToTheBufferLength) {
    std::vector<uint8_t> longer(8, '.');
    EXPECT_TRUE(fileSystem->load("tex/a.png", longer.data(), longer.size()));
    EXPECT_EQ(std::string(longer.begin(), longer.end()), "alpha...");

    std::vector<uint8_t> shorter(3, '.');
    EXPECT_TRUE(fileSystem->load("tex/deep/b.dds", shorter.data(), shorter.size()));
    EXPECT_EQ(std::string(shorter.begin(), shorter.end()), "bra");
}

TEST_F(DirectoryPack, MakeCanonicalGivesTheStoredSpelling) {
    testsupport::write_text(root / "Case/One.png", "1");
    testsupport::write_text(root / "case/one.png", "2");
    struct Case {
        std::string path;
        std::string canonical;
    };
    const Case cases[] = {
        {"tex/a.png", "tex/a.png"},
        {"Sub/../TEX/A.PNG", "tex/a.png"},
        {"./tex/./deep/B.DDS", "tex/deep/b.dds"},
        {"alias.png", "tex/a.png"},
        // Exact components win; otherwise the first entry in byte order ("Case" before "case").
        {"case/one.png", "case/one.png"},
        {"CASE/ONE.PNG", "Case/One.png"},
        {"cASE/one.png", "Case/One.png"},
        {"tex/missing.png", ""},
        {"TEX/MISSING.PNG", ""},
        {"", ""},
        {"../pack/tex/a.png", "tex/a.png"},
        {"../outside/secret.txt", ""},
        {"../OUTSIDE/SECRET.TXT", ""},
        {"LEAK.TXT", ""},
        {"linked/secret.txt", ""},
        {(root / "tex/a.png").string(), ""},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(fileSystem->makeCanonical(c.path), c.canonical) << c.path;
    }
}

}  // namespace file_system_directory_test
} // namespace
