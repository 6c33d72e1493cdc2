/*
 * Serves a pack's files straight from a folder on disk and answers questions about names from an
 * in-memory snapshot of its tree. Each begin() reads the tree anew and publishes the snapshot
 * under a mutex; iterators keep the one they were made with, while makeCanonical and
 * specialFileKind search the latest. load, getSize and exists match no names in the snapshot: they
 * check that the path stays below the resolved root, then ask the operating system, so they see
 * the disk as it is now. A published snapshot is not modified again, so threads read it without
 * the lock.
 */
#include "renderer/app/file_system_directory.h"

#include <cerrno>
#include <cstring>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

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
    // Strictly below needs at least one component more than the root, so the root itself fails
    // here.
    if (pathParts.size() <= rootParts.size()) {
        return false;
    }
    // Whole components are compared, not characters: with the root /packs/a, /packs/a/x is below
    // it, but /packs/ab/x is not, though its text begins the same.
    for (size_t i = 0; i < rootParts.size(); ++i) {
        if (pathParts[i] != rootParts[i]) {
            return false;
        }
    }
    return true;
}

// Errors of an entry whose link leads nowhere: the entry is no file of the pack, and the others are.
bool isUnresolvable(const std::error_code &error) {
    return error == std::errc::no_such_file_or_directory || error == std::errc::too_many_symbolic_link_levels ||
           error == std::errc::not_a_directory;
}

// Folds only the 26 ASCII capitals: "Stone.PNG" becomes "stone.png". The bytes of multi-byte UTF-8
// characters pass unchanged, so accented letters still differ by case.
std::string foldAscii(std::string text) {
    for (char &c : text) {
        if (c >= 'A' && c <= 'Z') {
            c = char(c - 'A' + 'a');
        }
    }
    return text;
}

// A pack path must be relative to the pack, with no root of its own.
std::optional<fs::path> relativePackPath(const std::string &path) {
    if (path.empty()) {
        return std::nullopt;
    }
    fs::path relative(path);
    // Joining a path that has a root of its own to root_ would drop root_ altogether, so such a
    // path is refused before any join.
    if (relative.is_absolute() || relative.has_root_name() || relative.has_root_directory()) {
        return std::nullopt;
    }
    return relative;
}

// An error number of 0 would read as success in a failure message, so it is reported as a general
// input/output error.
std::string errnoText(int error) { return std::strerror(error != 0 ? error : EIO); }

// What a special file is, for the reason it is not read.
const char *kindOf(mode_t mode) {
    if (S_ISFIFO(mode)) return "a FIFO";
    if (S_ISSOCK(mode)) return "a socket";
    if (S_ISCHR(mode)) return "a character device";
    if (S_ISBLK(mode)) return "a block device";
    return "not a regular file";
}

// The same for a listed entry; empty for a file, a folder or a link.
std::string kindOf(fs::file_type type) {
    switch (type) {
    case fs::file_type::fifo: return "a FIFO";
    case fs::file_type::socket: return "a socket";
    case fs::file_type::character: return "a character device";
    case fs::file_type::block: return "a block device";
    default: return {};
    }
}

} // namespace

FileSystemDirectoryIterator::FileSystemDirectoryIterator(std::shared_ptr<const DirectoryListing> listing)
    : listing_(std::move(listing)) {}

// There is no range check: the iterator must not be at the end. The reference points into the
// snapshot, which the iterator keeps alive.
const std::string &FileSystemDirectoryIterator::value() { return listing_->files[position_]; }

void FileSystemDirectoryIterator::increment() { ++position_; }

bool FileSystemDirectoryIterator::equals(const FileSystemIteratorImplementation &other) const {
    const auto *directory = dynamic_cast<const FileSystemDirectoryIterator *>(&other);
    if (directory == nullptr) {
        return false;
    }
    // All end positions are equal.
    if (atEnd() || directory->atEnd()) {
        return atEnd() && directory->atEnd();
    }
    // Positions match only within the same snapshot. Two begin() calls take two snapshots, so
    // their iterators differ even on the same file, unless both are at the end.
    return listing_ == directory->listing_ && position_ == directory->position_;
}

std::unique_ptr<FileSystemDirectory> FileSystemDirectory::create(const fs::path &root) {
    return std::make_unique<FileSystemDirectory>(root);
}

// One end iterator serves every end() call. It has no listing, so atEnd() holds for it whatever
// its position.
FileSystemDirectory::FileSystemDirectory(const fs::path &root)
    : root_(root), end_(std::make_shared<FileSystemDirectoryIterator>()) {}

// Builds the listing privately and publishes it only when the walk has finished, so a walk that
// throws leaves the previous listing in place.
std::shared_ptr<const DirectoryListing> FileSystemDirectory::list() {
    std::error_code error;
    const fs::path canonicalRoot = fs::weakly_canonical(root_, error);
    if (error) {
        throw fs::filesystem_error("recursive_directory_iterator::recursive_directory_iterator", root_, error);
    }
    // Default options: linked folders are listed as entries but not descended into.
    fs::recursive_directory_iterator iterator(root_, error);
    if (error) {
        throw fs::filesystem_error("recursive_directory_iterator::recursive_directory_iterator", root_, error);
    }
    folderReads_++;
    auto listing = std::make_shared<DirectoryListing>();
    listing->canonicalRoot = canonicalRoot;
    // Creates the root's folder record, under the empty key, even when the root has no entries.
    listing->folders[std::string()];
    // The folder the walk reads next, which a failure to read is named by: the folder an entry
    // was found in, or the folder the entry is when the walk descends into it.
    fs::path reading = root_;
    for (const fs::recursive_directory_iterator end; iterator != end; iterator.increment(error)) {
        if (error) {
            break;
        }
        const fs::directory_entry &entry = *iterator;
        reading = entry.path().parent_path();
        // Taken from the text alone, so a link keeps the name it was found under. With the root
        // "pack", "pack/a/b.png" gives "a/b.png": the name "b.png" is filed under the folder "a",
        // and a top-level entry under the empty key.
        const fs::path relative = entry.path().lexically_relative(root_);
        const std::string name = relative.filename().string();
        DirectoryListing::Folder &folder = listing->folders[relative.parent_path().generic_string()];
        // Names are recorded before the entry's type is known, so links that lead nowhere and
        // special files are in here too. lookUp relies on this to find a special file's stored
        // path.
        folder.names.insert(name);
        auto [folded, added] = folder.byFolded.emplace(foldAscii(name), name);
        // The walk's order is unspecified, so the smallest name wins whichever comes first: of
        // "stone.png" and "Stone.png", both folded to "stone.png", the second is kept, since 'S'
        // (0x53) sorts before 's' (0x73).
        if (!added && name < folded->second) {
            folded->second = name;
        }

        // The entry's own status, links not followed, so a linked folder is not mistaken for one
        // the walk descends into.
        const fs::file_status own = entry.symlink_status(error);
        if (error) {
            if (isUnresolvable(error)) {
                error.clear();
                continue;
            }
            throw fs::filesystem_error("directory_entry::status", entry.path(), error);
        }
        if (fs::is_directory(own)) {
            folderReads_++; // the walk descends into it next
            reading = entry.path();
            // An empty folder has no entry that would create its record later, and lookUp would
            // then take the folder for missing.
            listing->folders[relative.generic_string()];
            continue;
        }
        if (fs::is_regular_file(own)) {
            listing->byPath.emplace(relative.generic_string(), relative.string());
            listing->files.push_back(relative.string());
            continue;
        }
        if (!fs::is_symlink(own)) {
            if (std::string kind = kindOf(own.type()); !kind.empty()) {
                listing->specialFiles.emplace(relative.generic_string(), std::move(kind));
            }
            continue;
        }
        // A link is a file of the pack when it leads to a regular file inside it.
        const fs::file_status target = entry.status(error);
        if (error) {
            if (isUnresolvable(error)) {
                error.clear();
                continue;
            }
            throw fs::filesystem_error("directory_entry::status", entry.path(), error);
        }
        if (fs::is_directory(target)) {
            // Kept apart from the folders read, because the snapshot knows nothing of what lies
            // behind the link; lookUp gives up on such paths instead of calling them missing.
            listing->linkedFolders.insert(relative.generic_string());
            continue;
        }
        if (!fs::is_regular_file(target)) {
            if (std::string kind = kindOf(target.type()); !kind.empty()) {
                listing->specialFiles.emplace(relative.generic_string(), std::move(kind));
            }
            continue;
        }
        const fs::path resolved = fs::weakly_canonical(entry.path(), error);
        if (error) {
            error.clear();
            continue;
        }
        // A link is listed by its target: if "a/x.png" leads to "b/y.png", byPath maps the first
        // to the second and files receives "b/y.png", which can therefore occur more than once. A
        // link out of the pack stays only among its folder's names.
        if (isBelow(resolved, canonicalRoot)) {
            listing->byPath.emplace(relative.generic_string(), resolved.lexically_relative(canonicalRoot).string());
            listing->files.push_back(resolved.lexically_relative(canonicalRoot).string());
        }
    }
    // A failed increment turns the iterator into the end iterator, so the loop can finish with an
    // error pending; without this test a partial tree would pass for a whole one.
    if (error) {
        throw fs::filesystem_error("recursive_directory_iterator::operator++", reading, error);
    }
    // The lock covers only the swap, not the disk reads, so other threads go on using the previous
    // listing during a walk.
    std::lock_guard lock(listingMutex_);
    listing_ = listing;
    return listing;
}

// The lock must be released before list() is called, which takes the same non-recursive mutex.
// Threads that find no listing at the same moment each read the tree, and the last to finish
// leaves its listing as the latest.
std::shared_ptr<const DirectoryListing> FileSystemDirectory::listing() {
    {
        std::lock_guard lock(listingMutex_);
        if (listing_ != nullptr) {
            return listing_;
        }
    }
    return list();
}

FileSystemIterator FileSystemDirectory::begin() {
    return FileSystemIterator(std::make_shared<FileSystemDirectoryIterator>(list()));
}

FileSystemIterator FileSystemDirectory::end() { return FileSystemIterator(end_); }

std::optional<fs::path> FileSystemDirectory::canonicalRoot() {
    {
        std::lock_guard lock(listingMutex_);
        if (listing_ != nullptr) {
            return listing_->canonicalRoot;
        }
    }
    std::error_code error;
    fs::path canonical = fs::weakly_canonical(root_, error);
    if (error) {
        return std::nullopt;
    }
    return canonical;
}

// Resolves links and ".." to judge where the path leads, but returns the joined path as written.
// With the root /p, "a/../../q.png" leads to /q.png, which is not below /p, and "." leads to the
// root itself: both give nothing. A missing file still passes, since weakly_canonical accepts a
// tail that does not exist, and fails when it is used.
std::optional<fs::path> FileSystemDirectory::resolve(const std::string &path) {
    const std::optional<fs::path> relative = relativePackPath(path);
    if (!relative) {
        return std::nullopt;
    }
    const fs::path full = root_ / *relative;
    const std::optional<fs::path> root = canonicalRoot();
    if (!root) {
        return std::nullopt;
    }
    std::error_code error;
    const fs::path target = fs::weakly_canonical(full, error);
    if (error || !isBelow(target, *root)) {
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
    // Without blocking: opening a FIFO for reading would wait for a writer.
    const int file = ::open(full->c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (file < 0) {
        return failed("it cannot be opened: " + errnoText(errno));
    }
    // Closes the descriptor on every return below.
    struct Closer {
        int file;
        ~Closer() { ::close(file); }
    } closer{file};
    struct stat status {};
    // Asks the open descriptor, not the path, so the type tested is that of the very file that is
    // read.
    if (::fstat(file, &status) != 0) {
        return failed("it cannot be examined: " + errnoText(errno));
    }
    // Opening a folder read-only succeeds, so it has to be turned away here.
    if (S_ISDIR(status.st_mode)) {
        return failed("it cannot be read: " + errnoText(EISDIR));
    }
    if (!S_ISREG(status.st_mode)) {
        return failed(std::string("it is ") + kindOf(status.st_mode) + ", not a file");
    }
    size_t done = 0;
    // One read may give fewer bytes than asked: for 100 bytes, 60 may come first and 40 next. A
    // zero-length destination reads nothing and succeeds for any regular file.
    while (done < destinationLength) {
        const ssize_t got = ::read(file, destination + done, destinationLength - done);
        if (got < 0) {
            if (errno == EINTR) {
                continue;
            }
            return failed("it cannot be read: " + errnoText(errno));
        }
        if (got == 0) {
            return failed("it ends after " + std::to_string(done) + " of the " + std::to_string(destinationLength) +
                          " bytes its size gave (it changed while it was read)");
        }
        done += size_t(got);
    }
    return true;
}

// An empty file also gives 0, so the size alone does not tell it from a missing one.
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
    // fs::exists reports a missing file as plain false with no error, so an error here means that
    // the question could not be answered.
    if (error) {
        throw fs::filesystem_error("exists", *full, error);
    }
    return found;
}

// Walks down one component at a time, with `stored` as the folder reached so far. For
// "Textures/STONE.png" in a pack holding "textures/stone.png", the root's folded names turn
// "Textures" into "textures", and that folder's turn "STONE.png" into "stone.png"; byPath then
// gives the result.
std::optional<std::string> FileSystemDirectory::lookUp(const DirectoryListing &listing, const fs::path &relative,
                                                       std::string *storedPath) const {
    std::string stored; // relative to the root, "/" separators
    for (const fs::path &component : relative) {
        const std::string name = component.string();
        if (name.empty() || name == ".") {
            continue;
        }
        // In a normal relative path ".." remains only at the front, where it leaves the root.
        if (name == ".." || listing.linkedFolders.count(stored) != 0) {
            return std::nullopt;
        }
        const auto folder = listing.folders.find(stored);
        if (folder == listing.folders.end()) {
            return std::string(); // below a file, or a folder that is not there
        }
        std::string entry = name;
        // The exact name goes first: with "Stone.png" and "stone.png" both stored, "stone.png"
        // finds itself, while "STONE.png" falls back to "Stone.png".
        if (folder->second.names.count(name) == 0) {
            const auto folded = folder->second.byFolded.find(foldAscii(name));
            if (folded == folder->second.byFolded.end()) {
                return std::string();
            }
            entry = folded->second;
        }
        stored = stored.empty() ? entry : stored + "/" + entry;
    }
    // The loop tests a folder only before looking inside it, so a path that ends at a linked
    // folder is caught here.
    if (listing.linkedFolders.count(stored) != 0) {
        return std::nullopt;
    }
    // Set before the entry's type is considered, because specialFileKind needs the path of entries
    // for which the result is an empty string.
    if (storedPath != nullptr) {
        *storedPath = stored;
    }
    if (const auto file = listing.byPath.find(stored); file != listing.byPath.end()) {
        return file->second;
    }
    // A folder is itself; anything else the listing holds (a link out of the pack, a special
    // file) is no entry of the pack.
    return listing.folders.count(stored) != 0 && !stored.empty() ? fs::path(stored).string() : std::string();
}

std::shared_ptr<const DirectoryListing> FileSystemDirectory::listingFor(const std::string &path,
                                                                        fs::path &relative) {
    const std::optional<fs::path> given = relativePackPath(path);
    if (!given) {
        return nullptr;
    }
    relative = *given;
    // A tree that cannot be listed becomes null, so makeCanonical and specialFileKind answer with
    // an empty string where begin() would throw.
    try {
        return listing();
    } catch (const fs::filesystem_error &) {
        return nullptr;
    }
}

std::string FileSystemDirectory::makeCanonical(const std::string &path) {
    fs::path relative;
    const std::shared_ptr<const DirectoryListing> tree = listingFor(path, relative);
    if (tree == nullptr) {
        return {};
    }
    // An empty string is a final answer, "no such entry", and is returned as it is; only a missing
    // value goes on to the operating system.
    if (std::optional<std::string> found = lookUp(*tree, relative.lexically_normal())) {
        return *found;
    }
    // Through a linked folder, or out of the root and back: the operating system resolves it.
    std::error_code error;
    // Uses the path as given, not the normalized one, so ".." after a link is taken from the
    // link's target. Every component must exist, and no letter case is folded here.
    const fs::path target = fs::canonical(root_ / relative, error);
    if (error) {
        return {};
    }
    if (!isBelow(target, tree->canonicalRoot)) {
        return {};
    }
    return target.lexically_relative(tree->canonicalRoot).string();
}

std::string FileSystemDirectory::specialFileKind(const std::string &path) {
    fs::path relative;
    const std::shared_ptr<const DirectoryListing> tree = listingFor(path, relative);
    if (tree == nullptr) {
        return {};
    }
    std::string stored;
    // `stored` stays empty when a component was not found or the path names the root, and neither
    // can be a special file.
    if (!lookUp(*tree, relative.lexically_normal(), &stored) || stored.empty()) {
        return {};
    }
    const auto special = tree->specialFiles.find(stored);
    return special != tree->specialFiles.end() ? special->second : std::string();
}

} // namespace Vexel
