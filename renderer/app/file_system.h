#pragma once

// The file system a texture pack is read through: a folder tree or a single archive. Paths handed
// in and out are UTF-8 byte strings relative to the file system's root.

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <string>
#include <utility>

namespace Vexel {

class FileSystemIteratorImplementation {
public:
    virtual ~FileSystemIteratorImplementation() = default;
    // The current file's path; valid until the next step.
    virtual const std::string &value() = 0;
    virtual void increment() = 0;
    virtual bool equals(const FileSystemIteratorImplementation &other) const = 0;
};

// The value type callers use. Copies share one implementation, so stepping one steps them all.
class FileSystemIterator {
public:
    using iterator_category = std::input_iterator_tag;
    using value_type = std::string;
    using difference_type = std::ptrdiff_t;
    using pointer = const std::string *;
    using reference = const std::string &;

    FileSystemIterator() = default;
    explicit FileSystemIterator(std::shared_ptr<FileSystemIteratorImplementation> implementation)
        : implementation_(std::move(implementation)) {}

    const std::string &operator*() const { return implementation_->value(); }
    const std::string *operator->() const { return &implementation_->value(); }
    FileSystemIterator &operator++() {
        implementation_->increment();
        return *this;
    }
    bool operator==(const FileSystemIterator &other) const {
        return implementation_->equals(*other.implementation_);
    }
    bool operator!=(const FileSystemIterator &other) const { return !(*this == other); }

private:
    std::shared_ptr<FileSystemIteratorImplementation> implementation_;
};

// Every query may be used from several threads at once; an iterator belongs to one thread.
class FileSystem {
public:
    virtual ~FileSystem() = default;
    virtual FileSystemIterator begin() = 0;
    virtual FileSystemIterator end() = 0;
    // Reads the whole file into the destination; false when it is missing or cannot be read, with
    // the reason in words in `reason` when given (the archive's or the operating system's).
    virtual bool load(const std::string &path, uint8_t *destination, size_t destinationLength,
                      std::string *reason = nullptr) = 0;
    // Size in bytes; 0 when unknown.
    virtual uint64_t getSize(const std::string &path) = 0;
    virtual bool exists(const std::string &path) = 0;
    // The path as the file system stores it; empty when it names nothing.
    virtual std::string makeCanonical(const std::string &path) = 0;
    // What the file system holds at the path (letter case resolved as makeCanonical does) when
    // that is neither a file nor a folder, and so no file of the pack: "a FIFO", "a socket", "a
    // character device", "a block device"; empty otherwise.
    virtual std::string specialFileKind(const std::string &path) {
        (void)path;
        return {};
    }
};

} // namespace Vexel
