/*
 * Joins a pack's database to the files the pack really holds and settles how each found file is
 * loaded and shifted. resolvePaths first lists the pack into an index from key to path, then walks
 * the entries, looking each file up by stated path or by hash text. The filters are tried against
 * the path that was found, so the file comes before its operation and shift. The caller's map
 * keeps stated and resolved values side by side, which lets resolveOperations and resolveShifts
 * run again without touching the pack.
 */
#include "renderer/app/replacement_paths.h"

#include <algorithm>
#include <cctype>
#include <optional>
#include <string_view>

#include "renderer/app/file_system.h"

namespace Vexel {

namespace {

// The comparison is exact, so the extension has to come lower-cased and with its dot, as
// extensionOf returns it; an empty one matches nothing.
bool isKnownExtension(std::string_view extension) {
    for (const char *known : KnownImageExtensions) {
        if (extension == known) {
            return true;
        }
    }
    return false;
}

// The lower-cased extension of a file name, ignoring anything from a colon on; empty for a name
// whose only dot is its first character and for a name of dots only.
std::string extensionOf(std::string_view name) {
    name = name.substr(0, name.find(':'));
    const size_t dot = name.rfind('.');
    if (dot == std::string_view::npos || dot == 0 || name.find_first_not_of('.') == std::string_view::npos) {
        return {};
    }
    return toLowerCase(std::string(name.substr(dot)));
}

// The key a file name gives under the pack's auto-path naming, if any.
std::optional<std::string> autoPathKey(ReplacementAutoPath autoPath, std::string_view name) {
    if (autoPath == ReplacementAutoPath::Rice) {
        const size_t hash = name.find('#');
        const size_t underscore = name.rfind('_');
        // Example: "GAME#1A2B#0_all.png" gives "1a2b#0". A first "#" behind the last "_" is
        // refused, as the length below would wrap around.
        if (hash == std::string_view::npos || underscore == std::string_view::npos || hash > underscore) {
            return std::nullopt;
        }
        return toLowerCase(std::string(name.substr(hash + 1, underscore - hash - 1)));
    }
    return toLowerCase(std::string(name.substr(0, name.find('.'))));
}

// Lower-case key -> relative path of every image file of the pack; a later file of one key wins.
std::unordered_map<std::string, std::string> buildAutoPathIndex(ReplacementAutoPath autoPath, FileSystem &fileSystem) {
    std::unordered_map<std::string, std::string> index;
    for (auto it = fileSystem.begin(), end = fileSystem.end(); it != end; ++it) {
        std::string path = *it;
        normalizePathSeparators(path);
        const size_t slash = path.rfind('/');
        const std::string_view name =
            std::string_view(path).substr(slash == std::string::npos ? 0 : slash + 1);
        if (!isKnownExtension(extensionOf(name))) {
            continue;
        }
        if (std::optional<std::string> key = autoPathKey(autoPath, name)) {
            // The listing order alone decides between "x.dds" and "x.png" here; the order of
            // KnownImageExtensions plays no part.
            index[*key] = path;
        }
    }
    return index;
}

// The pack file a path names under the first known extension that exists, as the pack stores it.
std::string findImageFile(FileSystem &fileSystem, std::string path) {
    normalizePathSeparators(path);
    // With the extension taken off, a stated "ui/a.png" is served by "ui/a.dds" when the pack has
    // both, since ".dds" is tried first.
    path = removeKnownExtension(path);
    for (const char *extension : KnownImageExtensions) {
        std::string canonical = fileSystem.makeCanonical(path + extension);
        if (!canonical.empty() && fileSystem.exists(canonical)) {
            normalizePathSeparators(canonical);
            return canonical;
        }
    }
    return {};
}

template <typename Value, typename Filter>
Value resolveByFilters(const std::string &path, Value stated, Value automatic, Value fallback,
                       const std::vector<Filter> &filters, Value Filter::*member) {
    if (stated != automatic) {
        return stated;
    }
    Value result = fallback;
    for (const Filter &filter : filters) {
        if (matchWildcard(filter.wildcard, path)) {
            result = filter.*member;
        }
    }
    return result;
}

} // namespace

void resolvePaths(const ReplacementDatabase &database, FileSystem &fileSystem, uint32_t packIndex,
                  ReplacementResolvedMap &resolved, std::unordered_set<std::string> *preloadPaths,
                  std::vector<std::string> *missingPaths, const std::atomic<bool> *stop) {
    const ReplacementAutoPath autoPath = database.configuration.autoPath;
    const std::unordered_map<std::string, std::string> autoPathIndex = buildAutoPathIndex(autoPath, fileSystem);
    for (const ReplacementTexture &texture : database.textures) {
        // A stop leaves the entries resolved so far in the map, so the caller must expect a
        // partial result.
        if (stop != nullptr && stop->load(std::memory_order_relaxed)) {
            return;
        }
        const uint64_t hash = ReplacementDatabase::stringToHash(texture.hashes.primary);
        std::string relativePath;
        if (!texture.path.empty()) {
            relativePath = findImageFile(fileSystem, texture.path);
            // Comes before the duplicate test below, so a stated path without a file is listed
            // even when its hash is resolved already.
            if (relativePath.empty() && missingPaths != nullptr) {
                std::string stated = texture.path;
                normalizePathSeparators(stated);
                missingPaths->push_back(std::move(stated));
            }
        } else {
            // The stored hash text as it is: the index keys are lower case.
            const std::string &key = autoPath == ReplacementAutoPath::Rice ? texture.hashes.rice : texture.hashes.primary;
            const auto indexed = autoPathIndex.find(key);
            if (indexed != autoPathIndex.end()) {
                relativePath = indexed->second;
            }
        }
        // An entry without a file claims nothing, so a later entry of the same hash can still fill
        // the place.
        if (relativePath.empty() || resolved.count(hash) != 0) {
            continue;
        }
        ReplacementResolvedPath entry;
        entry.packIndex = packIndex;
        entry.hash = hash;
        entry.relativePath = relativePath;
        entry.operation = texture.operation;
        // The filters see the found path with its real extension, so a pattern such as "*.dds" can
        // match an entry that states none.
        entry.resolvedOperation = resolveOperation(database, relativePath, texture.operation);
        entry.shift = texture.shift;
        entry.resolvedShift = resolveShift(database, relativePath, texture.shift);
        if (entry.resolvedOperation == ReplacementOperation::Preload && preloadPaths != nullptr) {
            preloadPaths->insert(relativePath);
        }
        resolved.emplace(hash, std::move(entry));
    }
}

ReplacementOperation resolveOperation(const ReplacementDatabase &database, const std::string &path,
                                      ReplacementOperation operation) {
    return resolveByFilters(path, operation, ReplacementOperation::Auto, database.configuration.defaultOperation,
                            database.operationFilters, &ReplacementOperationFilter::operation);
}

ReplacementShift resolveShift(const ReplacementDatabase &database, const std::string &path, ReplacementShift shift) {
    return resolveByFilters(path, shift, ReplacementShift::Auto, database.configuration.defaultShift,
                            database.shiftFilters, &ReplacementShiftFilter::shift);
}

// Starts from the stated operation, not the last resolved one, so repeated runs after a change of
// default or filters do not build on each other.
void resolveOperations(const ReplacementDatabase &database, ReplacementResolvedMap &resolved) {
    for (auto &[hash, entry] : resolved) {
        entry.resolvedOperation = resolveOperation(database, entry.relativePath, entry.operation);
    }
}

void resolveShifts(const ReplacementDatabase &database, ReplacementResolvedMap &resolved) {
    for (auto &[hash, entry] : resolved) {
        entry.resolvedShift = resolveShift(database, entry.relativePath, entry.shift);
    }
}

// Walks both strings once and, on a mismatch, returns to the last asterisk and lets it absorb one
// more byte. Example: "*ab" against "aab" matches "a" at path position 0, fails on "b" at 1,
// restarts at 1 and succeeds. Remembering only the last asterisk is enough, since it can absorb
// whatever an earlier one would have taken in addition.
bool matchWildcard(const std::string &pattern, const std::string &path) {
    constexpr size_t None = std::string::npos;
    size_t p = 0;
    size_t s = 0;
    size_t star = None;  // the pattern position of the last asterisk passed
    size_t starPath = 0; // the path position it absorbs from
    while (s < path.size()) {
        if (p < pattern.size() && (pattern[p] == path[s] || pattern[p] == '?')) {
            ++p;
            ++s;
        } else if (p < pattern.size() && pattern[p] == '*') {
            star = p++;
            starPath = s;
        } else if (star != None) {
            p = star + 1;
            s = ++starPath;
        } else {
            return false;
        }
    }
    // The path is used up: asterisks left over match nothing and are skipped, while any other
    // pattern byte left makes the match fail.
    while (p < pattern.size() && pattern[p] == '*') {
        ++p;
    }
    return p == pattern.size();
}

void normalizePathSeparators(std::string &path) { std::replace(path.begin(), path.end(), '\\', '/'); }

std::string removeKnownExtension(const std::string &path) {
    const std::string lower = toLowerCase(path);
    for (const std::string_view extension : KnownImageExtensions) {
        if (lower.size() >= extension.size() && lower.compare(lower.size() - extension.size(), extension.size(),
                                                              extension) == 0) {
            // The cut falls on the original text, so the rest keeps its letter case: "Ui/Logo.PNG"
            // gives "Ui/Logo". Lower-casing works byte for byte, so both strings have the same
            // length.
            return path.substr(0, path.size() - extension.size());
        }
    }
    return path;
}

std::string toLowerCase(const std::string &text) {
    std::string lower = text;
    for (char &c : lower) {
        // The cast matters where char is signed: a byte above 127 would reach std::tolower as a
        // negative number, which is undefined behaviour.
        c = char(std::tolower(static_cast<unsigned char>(c)));
    }
    return lower;
}

} // namespace Vexel
