#pragma once

// A texture pack kept as a folder tree.
//
// Pack paths come from downloaded packs, so they never leave the pack: an absolute path, a path
// with a root name, or one whose target (links resolved) lies outside the root, or is the root
// itself, counts as missing. Listing skips files whose target lies outside and never descends
// into linked folders. makeCanonical also resolves letter case, which the pack's own names rely
// on; the other queries match names exactly.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "renderer/app/file_system.h"

namespace Vexel {

class FileSystemDirectoryIterator : public FileSystemIteratorImplementation {
public:
    // The end position.
    FileSystemDirectoryIterator() = default;
    // The first regular file below the root. Raises std::filesystem::filesystem_error when the
    // folder cannot be listed.
    explicit FileSystemDirectoryIterator(const std::filesystem::path &root);

    const std::string &value() override;
    void increment() override;
    bool equals(const FileSystemIteratorImplementation &other) const override;

private:
    bool isListedFile(const std::filesystem::directory_entry &entry) const;
    void skipToListedFile();

    std::filesystem::recursive_directory_iterator iterator_;
    std::filesystem::path root_;          // as given
    std::filesystem::path canonicalRoot_; // weakly canonical
    std::string value_;
    bool valueValid_ = false;
};

class FileSystemDirectory : public FileSystem {
public:
    // Never fails and does not touch the disk: a missing folder shows at begin().
    static std::unique_ptr<FileSystemDirectory> create(const std::filesystem::path &root);

    explicit FileSystemDirectory(const std::filesystem::path &root);

    // Raises std::filesystem::filesystem_error ("recursive_directory_iterator::...",
    // "directory_entry::status") when the tree cannot be listed; so does stepping the iterator.
    FileSystemIterator begin() override;
    FileSystemIterator end() override;
    // Reads up to destinationLength bytes; a shorter file still succeeds.
    bool load(const std::string &path, uint8_t *destination, size_t destinationLength,
              std::string *reason = nullptr) override;
    uint64_t getSize(const std::string &path) override;
    // Raises std::filesystem::filesystem_error ("exists") when the status query fails for another
    // reason than a missing file.
    bool exists(const std::string &path) override;
    std::string makeCanonical(const std::string &path) override;

private:
    // The full path of a pack path that stays inside the pack, else nothing.
    std::optional<std::filesystem::path> resolve(const std::string &path) const;
    // Walks the path from the root, taking for each missing component the first entry (byte
    // order) equal to it under ASCII case folding.
    std::optional<std::filesystem::path> matchLetterCase(const std::filesystem::path &relative) const;

    std::filesystem::path root_;
    std::shared_ptr<FileSystemDirectoryIterator> end_;
};

} // namespace Vexel
