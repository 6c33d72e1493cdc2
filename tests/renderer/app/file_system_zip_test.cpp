/*
 * Runs a zip pack reader against archives built entry by entry through testzip or written by
 * libzip itself. Contents become entries, the entries become a file in the fixture's temporary
 * folder, and FileSystemZip::create opens that file, after which the tests ask it through exists,
 * getSize and load. Two kinds of failure are kept apart: create gives null for an archive that
 * cannot serve the pack, while a damaged entry fails its own load and leaves its neighbours
 * readable. The reason strings are compared too, so changing their wording breaks these tests.
 */
#include "renderer/app/file_system_zip.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

#include "tests/renderer/app/zip_writer.h"
#include "tests/support/temp_dir.h"

namespace fs = std::filesystem;
using Vexel::FileSystemZip;
using testzip::Bytes;

namespace {
namespace file_system_zip_test {

// Content that compresses, with some variety per seed.
Bytes sampleContent(uint32_t seed, size_t size) {
    Bytes content(size);
    // Unsigned arithmetic wraps modulo 2^32, so the sequence is the same on each platform; the + 1
    // gives seed 0 a state of 1.
    uint32_t state = seed * 2654435761u + 1;
    for (size_t i = 0; i < size; ++i) {
        state = state * 1103515245u + 12345u;
        // A ramp of 0 to 60 repeats and the noise adds 0 to 3, so each byte lies in 0 to 63. With
        // seed 0 the first state is 1103527590, whose top byte is 65; 65 & 3 is 1, so the first
        // byte is 0 + 1 = 1.
        content[i] = uint8_t((i % 61) + ((state >> 24) & 3));
    }
    return content;
}

// Collecting into a set makes the comparison independent of the order in which the archive lists
// its names; a name that came twice would count once.
std::set<std::string> listAll(Vexel::FileSystem &fileSystem) {
    std::set<std::string> names;
    for (auto it = fileSystem.begin(); it != fileSystem.end(); ++it) {
        names.insert(*it);
    }
    return names;
}

// Gives each test its own temporary folder. writeArchive reuses the name pack.vxz unless told
// otherwise, so a second open() in one test rewrites the file behind the first file system; finish
// with the earlier one before opening the next.
class ZipPack : public testing::Test {
protected:
    fs::path writeArchive(const std::vector<testzip::Entry> &entries, const std::string &name = "pack.vxz") {
        const fs::path path = temp / name;
        testsupport::write_file(path, testzip::build(entries));
        return path;
    }

    // Drops the reason for a refusal. Tests that check or print it call FileSystemZip::create
    // themselves.
    std::unique_ptr<FileSystemZip> open(const std::vector<testzip::Entry> &entries, const std::string &prefix = "") {
        return FileSystemZip::create(writeArchive(entries), prefix);
    }

    testsupport::TempDir temp;
};

TEST_F(ZipPack, IndexesNamesPrefixesMethodsAndDuplicates) {
    const Bytes content = testzip::bytesOf("texture bytes");
    // The entries cover a folder entry, backslashes as separators, a name that merely begins with
    // the prefix's letters ("packed.png") and one name used twice.
    const std::vector<testzip::Entry> entries = {
        testzip::stored("pack/", {}),
        testzip::stored("pack/a.png", content),
        testzip::deflated("pack/sub/b.dds", content),
        testzip::zstd("pack\\win\\c.png", content),
        testzip::stored("other/d.png", content),
        testzip::stored("packed.png", content),
        testzip::stored("pack/dup.txt", testzip::bytesOf("first")),
        testzip::stored("pack/dup.txt", testzip::bytesOf("second!")),
    };

    const auto whole = open(entries);
    ASSERT_NE(whole, nullptr);
    // Eight entries give six names: the folder entry "pack/" is left out, and the two
    // "pack/dup.txt" entries share one name.
    EXPECT_EQ(listAll(*whole), (std::set<std::string>{"pack/a.png", "pack/sub/b.dds", "pack/win/c.png",
                                                      "other/d.png", "packed.png", "pack/dup.txt"}));
    // Backslashes are turned into slashes when the archive is indexed, not when a name is looked
    // up, so the spelling stored in the archive finds nothing. Letter case has to match as well.
    EXPECT_TRUE(whole->exists("pack/win/c.png"));
    EXPECT_FALSE(whole->exists("pack\\win\\c.png"));
    EXPECT_FALSE(whole->exists("PACK/A.PNG"));
    EXPECT_FALSE(whole->exists("pack/"));
    // The name comes back as it was given, although exists() has just refused that spelling: a
    // result from makeCanonical here does not mean that the file exists.
    EXPECT_EQ(whole->makeCanonical("PACK/A.PNG"), "PACK/A.PNG");

    // The prefix is given without its slash and still ends at a folder boundary. Cutting off four
    // letters alone would have let "packed.png" in as "ed.png".
    const auto prefixed = open(entries, "pack");
    ASSERT_NE(prefixed, nullptr);
    EXPECT_EQ(listAll(*prefixed), (std::set<std::string>{"a.png", "sub/b.dds", "win/c.png", "dup.txt"}));
    EXPECT_FALSE(prefixed->exists("pack/a.png"));
    EXPECT_EQ(prefixed->getSize("a.png"), content.size());
    // A missing file has size 0, the same as an empty one, so exists() is needed to tell them
    // apart.
    EXPECT_EQ(prefixed->getSize("missing.png"), 0u);

    // The later of two entries with one name is used.
    EXPECT_EQ(prefixed->getSize("dup.txt"), 7u);
    // "first" has 5 bytes and "second!" has 7, so the size and the bytes both show which entry was
    // taken.
    Bytes buffer(7);
    ASSERT_TRUE(prefixed->load("dup.txt", buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, testzip::bytesOf("second!"));
}

// One content goes through three methods, so a difference between the results can come only from
// how an entry is stored or decoded.
TEST_F(ZipPack, StoredDeflateAndZstandardLoadIdentically) {
    const Bytes content = sampleContent(7, 200'000);
    const auto fileSystem = open({testzip::stored("s.bin", content), testzip::deflated("d.bin", content),
                                  testzip::zstd("z.bin", content), testzip::stored("empty.bin", {}),
                                  testzip::deflated("empty.deflate", {}), testzip::zstd("empty.zst", {})});
    ASSERT_NE(fileSystem, nullptr);
    for (const char *name : {"s.bin", "d.bin", "z.bin"}) {
        // One byte short: false, and nothing written.
        Bytes shortBuffer(content.size() - 1, 0xA5);
        EXPECT_FALSE(fileSystem->load(name, shortBuffer.data(), shortBuffer.size())) << name;
        EXPECT_EQ(shortBuffer, Bytes(content.size() - 1, 0xA5)) << name;

        // The buffer may be larger than the file. Of the three spare bytes, the first is checked
        // to still hold 0xA5, a value the content cannot contain because its bytes stay below 64.
        Bytes buffer(content.size() + 3, 0xA5);
        ASSERT_TRUE(fileSystem->load(name, buffer.data(), buffer.size())) << name;
        EXPECT_TRUE(std::equal(content.begin(), content.end(), buffer.begin())) << name;
        EXPECT_EQ(buffer[content.size()], 0xA5);
    }
    for (const char *name : {"empty.bin", "empty.deflate", "empty.zst"}) {
        // A size of 0 is enough for an empty entry, and the load reports success. The missing name
        // below fails with the same size, so the result separates "empty" from "not there".
        uint8_t byte = 0;
        EXPECT_TRUE(fileSystem->load(name, &byte, 0)) << name;
    }
    EXPECT_FALSE(fileSystem->load("missing.bin", nullptr, 0));
}

// A Zstandard entry is any run of frames: several data frames, and skippable frames before or
// between them, load whole; method 20 (Zstandard's former number) reads as 93 does.
TEST_F(ZipPack, ZstandardEntriesOfSeveralFramesSkippableFramesAndMethod20Load) {
    const Bytes content = sampleContent(3, 668);
    // Each half has 334 of the 668 bytes, so a reader that stopped after the first frame would
    // leave half of the buffer unfilled.
    const Bytes firstHalf(content.begin(), content.begin() + 334), secondHalf(content.begin() + 334, content.end());
    // A skippable frame: magic 0x184D2A5?, its length, then that many bytes nobody reads.
    const Bytes skippable = {0x53, 0x2A, 0x4D, 0x18, 3, 0, 0, 0, 'x', 'y', 'z'};
    const auto join = [](std::initializer_list<Bytes> parts) {
        Bytes all;
        for (const Bytes &part : parts) all.insert(all.end(), part.begin(), part.end());
        return all;
    };
    struct Case {
        const char *name;
        Bytes data;
        uint16_t method = 93;
    };
    const Case cases[] = {
        {"two-frames", join({testzip::zstdFrame(firstHalf), testzip::zstdFrame(secondHalf)})},
        {"skippable-first", join({skippable, testzip::zstdFrame(content)})},
        {"skippable-between", join({testzip::zstdFrame(firstHalf), skippable, testzip::zstdFrame(secondHalf)})},
        {"method-20", testzip::zstdFrame(content), 20},
    };
    std::vector<testzip::Entry> entries;
    for (const Case &c : cases) {
        // The entry is made from the whole content first, so its CRC and uncompressed size
        // describe all 668 bytes. Then the data is swapped, and compressedSize has to follow it or
        // the archive would misstate where the entry ends.
        testzip::Entry entry = testzip::zstd(c.name, content);
        entry.data = c.data;
        entry.compressedSize = c.data.size();
        entry.method = c.method;
        entries.push_back(entry);
    }
    std::string reason;
    const auto fileSystem = FileSystemZip::create(writeArchive(entries), "", &reason);
    ASSERT_NE(fileSystem, nullptr) << reason;
    for (const Case &c : cases) {
        Bytes buffer(content.size());
        std::string why;
        EXPECT_TRUE(fileSystem->load(c.name, buffer.data(), buffer.size(), &why)) << c.name << ": " << why;
        EXPECT_EQ(buffer, content) << c.name;
    }
}

// Every other method the installed libzip decodes loads too (archives libzip writes itself); an
// entry of the pack in a method nothing here decodes, or encrypted (a pack has no password to
// give), refuses the whole archive, with a reason that names the entry and the method or the
// encryption, so that no pack loads with a file silently missing. Entries outside the prefix are
// no part of the pack.
TEST_F(ZipPack, EveryMethodLibzipDecodesLoadsAndAnyOtherRefusesTheArchiveByName) {
    const Bytes content = sampleContent(5, 20'000);
    struct Case {
        uint16_t method;
        const char *name;
    };
    // The names are the ones the refusal prints. A method without a name of its own is called by
    // its number, which gives "compressed with method 77 (method 77)".
    const Case cases[] = {{12, "bzip2"}, {14, "LZMA"}, {95, "xz"}, {9, "Deflate64"}, {98, "PPMd"}, {77, "method 77"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::string reason;
        // Which branch runs depends on how the installed libzip was built: the same method loads
        // on one machine and refuses the archive on another, and both outcomes are checked.
        if (testzip::libzipDecodes(c.method)) {
            if (!testzip::libzipWrites(c.method)) {
                continue; // decodable, but nothing here writes it
            }
            const fs::path path = temp / "libzip.vxz";
            testsupport::write_file(path, testzip::writtenByLibzip({{"pack/tex/a.png", content},
                                                                    {"pack/vexel.json", testzip::bytesOf("{}")}},
                                                                   c.method));
            const auto fileSystem = FileSystemZip::create(path, "pack", &reason);
            ASSERT_NE(fileSystem, nullptr) << reason;
            Bytes buffer(content.size());
            ASSERT_TRUE(fileSystem->load("tex/a.png", buffer.data(), buffer.size()));
            EXPECT_EQ(buffer, content);
            continue;
        }
        // A plain entry goes in beside the undecodable one, which shows that a single bad entry is
        // enough to refuse the archive.
        const testzip::Entry json = testzip::stored("pack/vexel.json", testzip::bytesOf("{}"));
        reason.clear();
        EXPECT_EQ(FileSystemZip::create(writeArchive({json, testzip::undecodable("pack/tex/a.png", c.method, content)}),
                                        "pack", &reason),
                  nullptr);
        EXPECT_EQ(reason, "entry \"pack/tex/a.png\" is compressed with " + std::string(c.name) + " (method " +
                              std::to_string(c.method) + "), which this program cannot decompress");
        reason.clear();
        // The same undecodable data under "other/" lies outside the prefix, so the archive opens
        // with vexel.json alone.
        EXPECT_NE(FileSystemZip::create(writeArchive({json, testzip::undecodable("other/b.png", c.method, content)}),
                                        "pack", &reason),
                  nullptr)
            << reason;
    }

    // Encrypted as the format marks it (flag bit 0; with bit 6 PKWARE's strong encryption; method
    // 99 with the AES field), and as libzip writes it under a password.
    using testzip::Encryption;
    // Describes one way to encrypt an entry. A null entry function means that libzip writes the
    // archive, using libzipEncryption.
    struct Encrypted {
        const char *name;
        std::function<testzip::Entry(const std::string &)> entry;
        uint16_t libzipEncryption; // 0: built by hand
    };
    // The returned function outlives this call, so encryption and strength are copied into it. The
    // content may stay a reference because it belongs to the test body, which lasts longer.
    const auto byHand = [&](Encryption encryption, uint8_t strength = 3) {
        return [=, &content](const std::string &name) { return testzip::encrypted(name, encryption, content, strength); };
    };
    const Encrypted encrypted[] = {
        {"traditional PKWARE", byHand(Encryption::Traditional), 0},
        {"PKWARE strong", byHand(Encryption::Strong), 0},
        {"AES-128", byHand(Encryption::AES, 1), 0},
        {"AES-256", byHand(Encryption::AES, 3), 0},
        {"traditional PKWARE", nullptr, testzip::LibzipTraditional},
        {"AES-256", nullptr, testzip::LibzipAES256},
    };
    for (const Encrypted &c : encrypted) {
        // Two of the names occur both by hand and by libzip, so the trace adds the origin to tell
        // those cases apart.
        SCOPED_TRACE(std::string(c.name) + (c.entry ? " by hand" : " by libzip"));
        const std::string why = "entry \"pack/tex/a.png\" is encrypted (" + std::string(c.name) +
                                " encryption), which this program cannot read";
        // Builds the archive under the given entry name, so the same encrypted entry can be put
        // inside the prefix or outside it. The file is overwritten on each call.
        const auto archive = [&](const std::string &name) {
            const fs::path path = temp / "encrypted.vxz";
            if (c.entry) {
                testsupport::write_file(path, testzip::build({testzip::stored("pack/vexel.json", testzip::bytesOf("{}")),
                                                              c.entry(name)}));
            } else {
                testsupport::write_file(path, testzip::writtenByLibzip({{name, content}}, 8, c.libzipEncryption));
            }
            return path;
        };
        // Skips an encryption that this libzip cannot write; the entries built by hand do not
        // depend on it and run everywhere.
        if (!c.entry && !testzip::libzipEncrypts(c.libzipEncryption)) {
            continue;
        }
        std::string reason;
        EXPECT_EQ(FileSystemZip::create(archive("pack/tex/a.png"), "pack", &reason), nullptr);
        EXPECT_EQ(reason, why);
        reason.clear();
        // Where libzip wrote the archive, "other/b.png" is its one entry, so nothing lies under
        // "pack" and create still gives a file system.
        EXPECT_NE(FileSystemZip::create(archive("other/b.png"), "pack", &reason), nullptr) << reason;
    }
}

// Puts many damaged entries and one good one into a single archive. The archive must open and list
// them all, and each must then fail with its own reason.
TEST_F(ZipPack, CorruptEntriesFailOnlyTheirOwnLoad) {
    const Bytes content = sampleContent(3, 50'000);
    std::vector<testzip::Entry> entries;
    std::vector<std::pair<std::string, std::string>> bad; // name, what the reason begins with
    // The name is copied into bad before the entry is moved into entries; the other way round, it
    // would be read from a moved-from object.
    const auto add = [&](testzip::Entry entry, std::string why) {
        bad.emplace_back(entry.name, std::move(why));
        entries.push_back(std::move(entry));
    };
    {
        testzip::Entry e = testzip::stored("stored-longer-than-data", content);
        // The directory now promises 50010 bytes where 50000 are stored. The next case claims
        // 49990 and so has ten too many.
        e.uncompressedSize += 10;
        add(e, "it cannot be read (Zip archive inconsistent)");
    }
    {
        testzip::Entry e = testzip::stored("stored-shorter-than-data", content);
        e.uncompressedSize -= 10;
        add(e, "it holds more than its 49990 bytes");
    }
    for (size_t cut : {size_t(1), size_t(2), size_t(100)}) {
        testzip::Entry deflate = testzip::deflated("short-deflate-" + std::to_string(cut), content);
        // The compressed size is shortened along with the data, so the archive's own records agree
        // and the cut can be noticed only while decompressing. A cut of one byte tests the very
        // end of the stream.
        deflate.data.resize(deflate.data.size() - cut);
        deflate.compressedSize = deflate.data.size();
        add(deflate, "its deflate data is cut short (");
        testzip::Entry zstd = testzip::zstd("short-zstd-" + std::to_string(cut), content);
        zstd.data.resize(zstd.data.size() - cut);
        zstd.compressedSize = zstd.data.size();
        add(zstd, "its Zstandard data is cut short (");
    }
    {
        testzip::Entry e = testzip::deflated("damaged-deflate", content);
        // Deflate reads its bits from the low end: the first 1 marks a final block and the next
        // two give type 3.
        e.data[0] = 0xFF; // a block of the reserved type
        add(e, "its deflate data is damaged (invalid block type)");
    }
    {
        testzip::Entry e = testzip::zstd("damaged-zstd", content);
        e.data[0] ^= 0xFF; // no frame magic
        add(e, "its Zstandard data is damaged (");
    }
    // The text for a wrong CRC depends on the method: a stored entry reports libzip's own error,
    // the two compressed ones a message about their bytes.
    const struct {
        testzip::Entry (*make)(const std::string &, const Bytes &);
        const char *wrongCrc;
    } methods[] = {{testzip::stored, "it cannot be read (CRC error)"},
                   {testzip::deflated, "its bytes do not match their CRC-32"},
                   {testzip::zstd, "its bytes do not match their CRC-32"}};
    for (const auto &method : methods) {
        // The running count keeps the names unique, since the later of two equal names would hide
        // the earlier. Ten entries exist before the loop, so the names run from wrong-crc-10 to
        // more-than-declared-18.
        testzip::Entry wrongCrc = method.make("wrong-crc-" + std::to_string(entries.size()), content);
        wrongCrc.crc ^= 1;
        add(wrongCrc, method.wrongCrc);
        testzip::Entry badSignature = method.make("bad-signature-" + std::to_string(entries.size()), content);
        // One more than the zip local header signature 0x04034B50. The entry stays listed, so the
        // damage shows when it is loaded.
        badSignature.localSignature = 0x04034B51;
        add(badSignature, "its local header is missing or damaged");
        testzip::Entry moreThanDeclared = method.make("more-than-declared-" + std::to_string(entries.size()), content);
        moreThanDeclared.uncompressedSize -= 1;
        // The CRC is taken over the first 49999 bytes, matching the size declared. Comparing the
        // CRC over those bytes would therefore succeed, and only the extra byte gives the entry
        // away.
        moreThanDeclared.crc = testzip::crc32Of(Bytes(content.begin(), content.end() - 1));
        add(moreThanDeclared, "it holds more than its 49999 bytes");
    }
    // Goes straight into entries and not through add, because it is expected to load.
    entries.push_back(testzip::deflated("good.bin", content));
    {
        // The last entry's data claims to run past the end of the archive.
        testzip::Entry e = testzip::deflated("past-the-end", content);
        e.compressedSize += 1'000'000;
        add(e, "its data runs past the end of the archive");
    }
    const auto fileSystem = open(entries);
    ASSERT_NE(fileSystem, nullptr);
    for (const auto &[name, why] : bad) {
        ASSERT_TRUE(fileSystem->exists(name)) << name;
        // The 16 spare bytes leave room for the entry that claims 50010, so it fails for its
        // damage and not for a buffer that is too small.
        Bytes buffer(content.size() + 16);
        std::string reason;
        EXPECT_FALSE(fileSystem->load(name, buffer.data(), buffer.size(), &reason)) << name;
        // rfind with position 0 tests for a prefix. Some expected texts stop at "(" because the
        // detail that follows is not fixed here.
        EXPECT_EQ(reason.rfind(why, 0), 0u) << name << ": " << reason;
    }
    Bytes buffer(content.size());
    std::string reason;
    ASSERT_TRUE(fileSystem->load("good.bin", buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, content);
    EXPECT_FALSE(fileSystem->load("good.bin", buffer.data(), buffer.size() - 1, &reason));
    EXPECT_EQ(reason, "its 50000 bytes do not fit in 49999");
    // The same string is reused without clearing it, so the exact comparison below also shows that
    // load replaces an old reason and does not append to it.
    EXPECT_FALSE(fileSystem->load("missing.bin", buffer.data(), buffer.size(), &reason));
    EXPECT_EQ(reason, "the archive has no such file");
}

// Nothing is printed: the caller's one line names the archive with the reason given here.
TEST_F(ZipPack, ArchivesThatCannotBeOpenedGiveNoFileSystem) {
    struct Case {
        std::string file;
        Bytes bytes;
        bool write;
        std::string reason; // what the reason begins with
    };
    // Zip readers start from the end record, 22 bytes long when it has no comment. Dropping the
    // last 30 bytes of this archive takes that record away.
    const Bytes whole = testzip::build({testzip::stored("a", testzip::bytesOf("abc"))});
    const Case cases[] = {
        {"empty.vxz", {}, true, "the file is empty"},
        {"missing.vxz", {}, false, "it cannot be opened: No such file or directory"},
        {"text.vxz", testzip::bytesOf("not a zip archive at all"), true,
         "it is not a readable zip archive (Not a zip archive)"},
        {"cut.vxz", Bytes(whole.begin(), whole.end() - 30), true, "it is not a readable zip archive ("},
        {"folder.vxz", {}, false, "it cannot be mapped: "},
        // A FIFO (swapped in after its type was looked at, say) is refused at once, never waited on.
        {"fifo.vxz", {}, false, "it is a FIFO, not a file"},
    };
    fs::create_directories(temp / "folder.vxz");
    // No writer ever opens this FIFO, so an ordinary blocking open for reading would hang the
    // test.
    ASSERT_EQ(::mkfifo((temp / "fifo.vxz").c_str(), 0600), 0);
    for (const Case &c : cases) {
        const fs::path path = temp / c.file;
        if (c.write) {
            testsupport::write_file(path, c.bytes);
        }
        // gtest allows one stderr capture at a time, so GetCapturedStderr has to end this one
        // before the next round begins.
        testing::internal::CaptureStderr();
        std::string reason;
        const auto fileSystem = FileSystemZip::create(path, "", &reason);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "") << c.file;
        EXPECT_EQ(fileSystem, nullptr) << c.file;
        EXPECT_EQ(reason.rfind(c.reason, 0), 0u) << c.file << ": " << reason;
    }
}

// An archive cut short or written over in place while its pack is loaded (a newer version copied
// over it, say) gives failed loads that say so, never a fault at the missing bytes; the entries
// the file still holds whole load as before.
TEST_F(ZipPack, AnArchiveThatShrinksWhileInUseFailsItsLoads) {
    const Bytes content = sampleContent(9, 100'000);
    const Bytes first = testzip::bytesOf("first entry");
    // The 11 bytes of first.bin come first so that they survive the cut to 4096 bytes. s.bin alone
    // is 100000 bytes, so it and the entries after it lose data.
    const fs::path path = writeArchive({testzip::stored("first.bin", first), testzip::stored("s.bin", content),
                                        testzip::deflated("d.bin", content), testzip::zstd("z.bin", content)});
    const auto fileSystem = FileSystemZip::create(path, "");
    ASSERT_NE(fileSystem, nullptr);
    // Shortens the same file in place. Removing it and writing a new one would leave the old bytes
    // reachable through an open descriptor or mapping and would not test this.
    fs::resize_file(path, 4096);
    const uint64_t size = fs::file_size(path);
    for (const char *name : {"s.bin", "d.bin", "z.bin"}) {
        Bytes buffer(content.size());
        std::string reason;
        EXPECT_FALSE(fileSystem->load(name, buffer.data(), buffer.size(), &reason)) << name;
        EXPECT_NE(reason.find("the archive is " + std::to_string(size) + " bytes now"), std::string::npos)
            << name << ": " << reason;
    }
    Bytes buffer(first.size());
    EXPECT_TRUE(fileSystem->load("first.bin", buffer.data(), buffer.size()));
    EXPECT_EQ(buffer, first);
    // The entry that has just loaded now fails, so the file's size is looked at again for a later
    // load and not remembered from an earlier one.
    fs::resize_file(path, 0);
    std::string reason;
    EXPECT_FALSE(fileSystem->load("first.bin", buffer.data(), buffer.size(), &reason));
    EXPECT_NE(reason.find("the archive is 0 bytes now"), std::string::npos) << reason;
}

TEST_F(ZipPack, FourThreadsLoadFromOneArchiveAtOnce) {
    std::vector<testzip::Entry> entries;
    std::vector<Bytes> contents;
    // Sizes run from 4000 to 26931 bytes, with eight entries for each of the three methods, so
    // threads are inside different decoders at the same time.
    for (uint32_t i = 0; i < 24; ++i) {
        contents.push_back(sampleContent(i, 4'000 + i * 997));
        const std::string name = "tex/" + std::to_string(i) + ".bin";
        entries.push_back(i % 3 == 0 ? testzip::stored(name, contents.back())
                          : i % 3 == 1 ? testzip::deflated(name, contents.back())
                                       : testzip::zstd(name, contents.back()));
    }
    const auto fileSystem = open(entries);
    ASSERT_NE(fileSystem, nullptr);
    std::atomic<int> failures{0};
    std::atomic<int> loads{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // t is captured by value because the loop changes it while threads start. The rest is
        // shared by reference and stays alive until the joins below.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 20; ++round) {
                for (size_t k = 0; k < contents.size(); ++k) {
                    // Each thread starts five entries further on, at 0, 5, 10 and 15, and wraps
                    // around: thread 3 at k = 10 reads entry 25 % 24 = 1.
                    const size_t i = (k + size_t(t) * 5) % contents.size();
                    const std::string name = "tex/" + std::to_string(i) + ".bin";
                    Bytes buffer(size_t(fileSystem->getSize(name)));
                    if (!fileSystem->load(name, buffer.data(), buffer.size()) || buffer != contents[i]) {
                        ++failures;
                    }
                    ++loads;
                }
            }
        });
    }
    for (std::thread &thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
    // 1920 loads in all, which shows that each thread finished its rounds and that zero failures
    // does not come from work left undone.
    EXPECT_EQ(loads.load(), 4 * 20 * 24);
}

}  // namespace file_system_zip_test
} // namespace
