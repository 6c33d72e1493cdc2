#include "renderer/app/file_system_directory.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"

#include <sys/stat.h>
#include <unistd.h>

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
        // Sized as callers size it, from the file's size.
        const size_t length = c.size != 0 ? size_t(c.size) : 16;
        std::vector<uint8_t> buffer(length, 0xEE);
        std::string reason;
        EXPECT_EQ(fileSystem->load(c.path, buffer.data(), buffer.size(), &reason), c.failure.empty()) << c.path;
        EXPECT_EQ(reason, c.failure) << c.path;
        if (!c.failure.empty()) {
            EXPECT_EQ(buffer, std::vector<uint8_t>(length, 0xEE)) << c.path;
        }
    }
}

TEST_F(DirectoryPack, LoadFillsTheBufferOrSaysTheFileEndedEarly) {
    // A file shorter than the buffer is one that shrank after its size was taken: its end was
    // never read, so it is not taken for read.
    const uint64_t size = fileSystem->getSize("tex/a.png");
    fs::resize_file(root / "tex/a.png", 2);
    std::vector<uint8_t> longer(size, '.');
    std::string reason;
    EXPECT_FALSE(fileSystem->load("tex/a.png", longer.data(), longer.size(), &reason));
    EXPECT_EQ(reason, "it ends after 2 of the 5 bytes its size gave (it changed while it was read)");

    std::vector<uint8_t> shorter(3, '.');
    EXPECT_TRUE(fileSystem->load("tex/deep/b.dds", shorter.data(), shorter.size()));
    EXPECT_EQ(std::string(shorter.begin(), shorter.end()), "bra");
}

// A FIFO (or another special file) put into the pack is refused at once, never waited on, and
// the listing leaves it out.
TEST_F(DirectoryPack, SpecialFilesAreRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo((root / "tex/pipe.png").c_str(), 0600), 0);
    std::vector<uint8_t> buffer(4);
    std::string reason;
    EXPECT_FALSE(fileSystem->load("tex/pipe.png", buffer.data(), buffer.size(), &reason));
    EXPECT_EQ(reason, "it is a FIFO, not a file");
    EXPECT_EQ(listAll(*fileSystem).count("tex/pipe.png"), 0u);
}

// A link that leads to itself, or into a loop, is no file of the pack; the rest of the pack lists
// and resolves as before.
TEST_F(DirectoryPack, ALinkLoopLeavesOutOnlyThatEntry) {
    fs::create_symlink("loop.png", root / "loop.png");
    fs::create_symlink("ping.png", root / "tex/pong.png");
    fs::create_symlink("pong.png", root / "tex/ping.png");
    EXPECT_EQ(listAll(*fileSystem), (std::multiset<std::string>{"tex/a.png", "tex/a.png", "tex/deep/b.dds", "vexel.json"}));
    EXPECT_EQ(fileSystem->makeCanonical("LOOP.PNG"), "");
    EXPECT_EQ(fileSystem->makeCanonical("TEX/A.PNG"), "tex/a.png");
    std::vector<uint8_t> buffer(4);
    EXPECT_FALSE(fileSystem->load("tex/ping.png", buffer.data(), buffer.size()));
}

// A folder of the pack that its player may not read stops the listing, and the error names that
// folder, not the pack's root. The player is not root: a test run as root lists as "nobody".
TEST_F(DirectoryPack, AFolderThatCannotBeReadIsTheOneNamed) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    constexpr uid_t Player = 65534;
    fs::permissions(temp.path(), fs::perms::all, fs::perm_options::add); // reachable for the player
    fs::permissions(root / "tex/deep", fs::perms::none);
    EXPECT_EXIT(
        {
            const bool privileged = ::geteuid() == 0;
            if (privileged && (::setresgid(Player, Player, Player) != 0 || ::setresuid(Player, Player, Player) != 0)) {
                std::_Exit(3);
            }
            std::string named = "no error";
            try {
                fileSystem->begin();
            } catch (const fs::filesystem_error &error) {
                named = error.path1().string() + ": " + error.code().message();
            }
            std::fputs(named.c_str(), stderr);
            std::_Exit(named == (root / "tex/deep").string() + ": Permission denied" ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
    fs::permissions(root / "tex/deep", fs::perms::owner_all);
}

// Resolving names in another letter case reads each folder of the pack once, however many names
// are looked up: the cost of a pack is linear in its size.
TEST(DirectoryPackSize, LetterCaseLookupsReadEachFolderOnce) {
    testsupport::TempDir temp;
    const fs::path root = temp / "pack";
    const char *folders[] = {"ui", "ui/icons", "world"};
    const int perFolder = 40;
    for (const char *folder : folders) {
        for (int i = 0; i < perFolder; ++i) {
            testsupport::write_text(root / folder / ("Tex" + std::to_string(i) + ".png"), "x");
        }
    }
    auto fileSystem = FileSystemDirectory::create(root);
    size_t listed = 0;
    for (auto it = fileSystem->begin(); it != fileSystem->end(); ++it) {
        ++listed;
    }
    ASSERT_EQ(listed, std::size(folders) * perFolder);
    const uint64_t afterListing = fileSystem->folderReads();
    EXPECT_EQ(afterListing, std::size(folders) + 1); // the root and each folder below it
    for (const char *folder : folders) {
        for (int i = 0; i < perFolder; ++i) {
            const std::string name = std::string(folder) + "/tex" + std::to_string(i);
            EXPECT_EQ(fileSystem->makeCanonical(name + ".DDS"), "");
            EXPECT_EQ(fileSystem->makeCanonical(name + ".PNG"), std::string(folder) + "/Tex" + std::to_string(i) + ".png");
        }
    }
    EXPECT_EQ(fileSystem->folderReads(), afterListing);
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
