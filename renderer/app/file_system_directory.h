#pragma once

// A texture pack kept as a folder tree.
//
// Pack paths come from downloaded packs, so they never leave the pack: an absolute path, a path
// with a root name, or one whose target (links resolved) lies outside the root, or is the root
// itself, counts as missing. Listing skips files whose target lies outside, and entries whose
// links cannot be resolved (a link to itself, say), and never descends into linked folders. A
// FIFO, socket or device (or a link to one) is no file of the pack either; specialFileKind says
// what one is, so that a pack naming it is told that rather than that it has no such file.
// makeCanonical also resolves letter case, which the pack's own names rely on; the other queries
// match names exactly.
//
// The tree is read once per listing, each folder once: begin() takes a snapshot of the files and
// of every folder's names, and makeCanonical finds a name written in another letter case in the
// latest snapshot (taking one when there is none yet), so resolving a whole pack costs one read of
// each folder whatever the number of names looked up.

#include <atomic>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "renderer/app/file_system.h"

namespace Vexel {

// One read of a pack's tree.
struct DirectoryListing {
    struct Folder {
        std::unordered_set<std::string> names;                  // every entry, as stored
        std::unordered_map<std::string, std::string> byFolded;  // ASCII-folded name -> the first in byte order
    };
    std::vector<std::string> files; // the listed files' paths, relative to the root, links resolved
    // Paths relative to the root, "/" separators ("" the root):
    std::unordered_map<std::string, std::string> byPath; // each listed file as found -> its entry in files
    std::unordered_map<std::string, Folder> folders;     // each folder read
    std::unordered_set<std::string> linkedFolders;       // links to folders, which are not read
    // Each FIFO, socket or device (or link to one) inside the root -> what it is ("a FIFO").
    std::unordered_map<std::string, std::string> specialFiles;
    std::filesystem::path canonicalRoot;                 // the root, links resolved
};

class FileSystemDirectoryIterator : public FileSystemIteratorImplementation {
public:
    // The end position.
    FileSystemDirectoryIterator() = default;
    // The first file of the listing.
    explicit FileSystemDirectoryIterator(std::shared_ptr<const DirectoryListing> listing);

    const std::string &value() override;
    void increment() override;
    bool equals(const FileSystemIteratorImplementation &other) const override;

private:
    bool atEnd() const { return listing_ == nullptr || position_ >= listing_->files.size(); }

    std::shared_ptr<const DirectoryListing> listing_;
    size_t position_ = 0;
};

class FileSystemDirectory : public FileSystem {
public:
    // Never fails and does not touch the disk: a missing folder shows at begin().
    static std::unique_ptr<FileSystemDirectory> create(const std::filesystem::path &root);

    explicit FileSystemDirectory(const std::filesystem::path &root);

    // Reads the tree. Raises std::filesystem::filesystem_error ("recursive_directory_iterator::...",
    // "directory_entry::status") when it cannot be listed, naming the folder or entry that could
    // not be read.
    FileSystemIterator begin() override;
    FileSystemIterator end() override;
    // Fills the destination from a regular file, opened without blocking (a FIFO or device put
    // in the pack is refused, never waited on); false, saying why, when the file gives fewer bytes
    // than the destination holds (it shrank after its size was taken, say). A longer file gives
    // its first destinationLength bytes.
    bool load(const std::string &path, uint8_t *destination, size_t destinationLength,
              std::string *reason = nullptr) override;
    uint64_t getSize(const std::string &path) override;
    // Raises std::filesystem::filesystem_error ("exists") when the status query fails for another
    // reason than a missing file.
    bool exists(const std::string &path) override;
    std::string makeCanonical(const std::string &path) override;
    // From the latest listing (taking one when there is none yet).
    std::string specialFileKind(const std::string &path) override;

    // How many folders this file system has read (each listing reads each folder once).
    uint64_t folderReads() const { return folderReads_.load(); }

private:
    // The full path of a pack path that stays inside the pack, else nothing.
    std::optional<std::filesystem::path> resolve(const std::string &path);
    // The root with its links resolved, as the latest listing found it (else as it is now).
    std::optional<std::filesystem::path> canonicalRoot();
    // One read of the tree, kept as the latest listing.
    std::shared_ptr<const DirectoryListing> list();
    // The latest listing, or a new one when there is none.
    std::shared_ptr<const DirectoryListing> listing();
    // That listing, with the pack path `path` made relative to the root; null when the path is no
    // pack path or the tree cannot be listed.
    std::shared_ptr<const DirectoryListing> listingFor(const std::string &path, std::filesystem::path &relative);
    // The file or folder the (lexically normal, relative) path names in the listing, taking for
    // each component that is not stored as written the first entry (byte order) equal to it under
    // ASCII case folding; nothing when the listing cannot tell (the path leaves the root or goes
    // through a linked folder), an empty string when the pack has no such entry. `stored` (when
    // given) gets the entry's path as the listing stores it ("/" separators) when every component
    // was found, whatever the entry is.
    std::optional<std::string> lookUp(const DirectoryListing &listing, const std::filesystem::path &relative,
                                      std::string *stored = nullptr) const;

    std::filesystem::path root_;
    std::shared_ptr<FileSystemDirectoryIterator> end_;
    std::mutex listingMutex_;
    std::shared_ptr<const DirectoryListing> listing_; // listingMutex_
    std::atomic<uint64_t> folderReads_{0};
};

} // namespace Vexel
