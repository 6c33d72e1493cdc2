#include "renderer/app/file_system_directory.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace Vexel {

namespace {

// The non-empty components of a lexically normal path ("a/b/" has a trailing empty one).
std::vector<fs::path> components(const fs::path &path) {
    std::vector<fs::path> result;
    for (const fs::path &part : path) {
        if (!part.empty()) {
            result.push_back(part);
        }
    }
    return result;
}

// Whether the (weakly canonical) path lies strictly below the (weakly canonical) root.
bool isBelow(const fs::path &path, const fs::path &root) {
    const std::vector<fs::path> pathParts = components(path);
    const std::vector<fs::path> rootParts = components(root);
    if (pathParts.size() <= rootParts.size()) {
        return false;
    }
    for (size_t i = 0; i < rootParts.size(); ++i) {
        if (pathParts[i] != rootParts[i]) {
            return false;
        }
    }
    return true;
}

bool isMissing(const std::error_code &error) { return error == std::errc::no_such_file_or_directory; }

char foldAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalFoldingAscii(const std::string &a, const std::string &b) {
    if (a.size() != b.size()) {
        return false;
    }
    for (size_t i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i])) {
            return false;
        }
    }
    return true;
}

// A pack path must be relative to the pack, with no root of its own.
std::optional<fs::path> relativePackPath(const std::string &path) {
    if (path.empty()) {
        return std::nullopt;
    }
    fs::path relative(path);
    if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) {
        return std::nullopt;
    }
    return relative;
}

} // namespace

FileSystemDirectoryIterator::FileSystemDirectoryIterator(const fs::path &root) : root_(root) {
    std::error_code error;
    canonicalRoot_ = fs::weakly_canonical(root_, error);
    if (error) {
        throw fs::filesystem_error("recursive_directory_iterator::recursive_directory_iterator", root_, error);
    }
    // Default options: linked folders are listed as entries but not descended into.
    iterator_ = fs::recursive_directory_iterator(root_, error);
    if (error) {
        throw fs::filesystem_error("recursive_directory_iterator::recursive_directory_iterator", root_, error);
    }
    skipToListedFile();
}

bool FileSystemDirectoryIterator::isListedFile(const fs::directory_entry &entry) const {
    std::error_code error;
    const fs::file_status status = entry.status(error);
    if (error && !isMissing(error)) {
        throw fs::filesystem_error("directory_entry::status", entry.path(), error);
    }
    if (error || !fs::is_regular_file(status)) {
        return false;
    }
    // A file link pointing out of the pack is not part of it.
    const fs::path target = fs::weakly_canonical(entry.path(), error);
    return !error && isBelow(target, canonicalRoot_);
}

void FileSystemDirectoryIterator::skipToListedFile() {
    const fs::recursive_directory_iterator end;
    while (iterator_ != end && !isListedFile(*iterator_)) {
        std::error_code error;
        iterator_.increment(error);
        if (error) {
            throw fs::filesystem_error("recursive_directory_iterator::operator++", root_, error);
        }
    }
}

const std::string &FileSystemDirectoryIterator::value() {
    if (!valueValid_) {
        std::error_code error;
        fs::path target = fs::weakly_canonical(iterator_->path(), error);
        if (error) {
            target = iterator_->path();
        }
        value_ = target.lexically_relative(canonicalRoot_).string();
        valueValid_ = true;
    }
    return value_;
}

void FileSystemDirectoryIterator::increment() {
    valueValid_ = false;
    std::error_code error;
    iterator_.increment(error);
    if (error) {
        throw fs::filesystem_error("recursive_directory_iterator::operator++", root_, error);
    }
    skipToListedFile();
}

bool FileSystemDirectoryIterator::equals(const FileSystemIteratorImplementation &other) const {
    const auto *directory = dynamic_cast<const FileSystemDirectoryIterator *>(&other);
    // Equal when both share one iteration state; all end positions are equal.
    return directory != nullptr && iterator_ == directory->iterator_;
}

std::unique_ptr<FileSystemDirectory> FileSystemDirectory::create(const fs::path &root) {
    return std::make_unique<FileSystemDirectory>(root);
}

FileSystemDirectory::FileSystemDirectory(const fs::path &root)
    : root_(root), end_(std::make_shared<FileSystemDirectoryIterator>()) {}

FileSystemIterator FileSystemDirectory::begin() {
    return FileSystemIterator(std::make_shared<FileSystemDirectoryIterator>(root_));
}

FileSystemIterator FileSystemDirectory::end() { return FileSystemIterator(end_); }

std::optional<fs::path> FileSystemDirectory::resolve(const std::string &path) const {
    const std::optional<fs::path> relative = relativePackPath(path);
    if (!relative) {
        return std::nullopt;
    }
    const fs::path full = root_ / *relative;
    std::error_code error;
    const fs::path canonicalRoot = fs::weakly_canonical(root_, error);
    if (error) {
        return std::nullopt;
    }
    const fs::path target = fs::weakly_canonical(full, error);
    if (error || !isBelow(target, canonicalRoot)) {
        return std::nullopt;
    }
    return full;
}

bool FileSystemDirectory::load(const std::string &path, uint8_t *destination, size_t destinationLength,
                               std::string *reason) {
    const auto failed = [&](std::string why) {
        if (reason != nullptr) {
            *reason = std::move(why);
        }
        return false;
    };
    const std::optional<fs::path> full = resolve(path);
    if (!full) {
        return failed("the path names nothing inside the pack");
    }
    errno = 0;
    std::ifstream file(*full, std::ios::binary);
    if (!file.is_open()) {
        return failed(std::string("it cannot be opened: ") + std::strerror(errno != 0 ? errno : EIO));
    }
    errno = 0;
    file.read(reinterpret_cast<char *>(destination), std::streamsize(destinationLength));
    if (file.bad()) {
        return failed(std::string("it cannot be read: ") + std::strerror(errno != 0 ? errno : EIO));
    }
    return true;
}

uint64_t FileSystemDirectory::getSize(const std::string &path) {
    const std::optional<fs::path> full = resolve(path);
    if (!full) {
        return 0;
    }
    std::error_code error;
    const uintmax_t size = fs::file_size(*full, error);
    return error ? 0 : uint64_t(size);
}

bool FileSystemDirectory::exists(const std::string &path) {
    const std::optional<fs::path> full = resolve(path);
    if (!full) {
        return false;
    }
    std::error_code error;
    const bool found = fs::exists(*full, error);
    if (error) {
        throw fs::filesystem_error("exists", *full, error);
    }
    return found;
}

std::optional<fs::path> FileSystemDirectory::matchLetterCase(const fs::path &relative) const {
    fs::path current = root_;
    for (const fs::path &component : relative) {
        const std::string name = component.string();
        if (name.empty() || name == ".") {
            continue;
        }
        if (name == "..") {
            current /= component;
            continue;
        }
        std::error_code error;
        const fs::path exact = current / component;
        if (fs::exists(fs::symlink_status(exact, error))) {
            current = exact;
            continue;
        }
        fs::directory_iterator entries(current, error);
        if (error) {
            return std::nullopt;
        }
        std::optional<std::string> best;
        for (const fs::directory_iterator end; entries != end; entries.increment(error)) {
            if (error) {
                return std::nullopt;
            }
            const std::string candidate = entries->path().filename().string();
            if (equalFoldingAscii(candidate, name) && (!best || candidate < *best)) {
                best = candidate;
            }
        }
        if (error || !best) {
            return std::nullopt;
        }
        current /= *best;
    }
    return current;
}

std::string FileSystemDirectory::makeCanonical(const std::string &path) {
    const std::optional<fs::path> relative = relativePackPath(path);
    if (!relative) {
        return {};
    }
    std::error_code error;
    fs::path target = fs::canonical(root_ / *relative, error);
    if (error) {
        const std::optional<fs::path> matched = matchLetterCase(*relative);
        if (!matched) {
            return {};
        }
        target = fs::canonical(*matched, error);
        if (error) {
            return {};
        }
    }
    const fs::path canonicalRoot = fs::weakly_canonical(root_, error);
    if (error || !isBelow(target, canonicalRoot)) {
        return {};
    }
    return target.lexically_relative(canonicalRoot).string();
}

} // namespace Vexel
