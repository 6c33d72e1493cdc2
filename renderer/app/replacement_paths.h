#pragma once

// Ties every entry of a pack's database to a file of the pack, and decides the load operation
// and shift of entries that leave them to the pack's wildcard filters.

#include <atomic>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "renderer/app/replacement_database.h"

namespace Vexel {

class FileSystem;

// One texture hash resolved to a file of one pack.
struct ReplacementResolvedPath {
    uint32_t packIndex = 0;
    uint64_t hash = 0;
    std::string relativePath; // separators "/"
    ReplacementOperation resolvedOperation = ReplacementOperation::Stream; // never auto
    ReplacementOperation operation = ReplacementOperation::Auto;          // as the database states it
    ReplacementShift resolvedShift = ReplacementShift::Half;              // never auto
    ReplacementShift shift = ReplacementShift::Auto;

    bool operator==(const ReplacementResolvedPath &) const = default;
};

// A pack's resolved map: texture hash -> its file.
using ReplacementResolvedMap = std::unordered_map<uint64_t, ReplacementResolvedPath>;

// The image extensions a replacement may have, in the order they are tried.
inline constexpr const char *KnownImageExtensions[] = {".dds", ".png"};

// Adds each database entry whose file the pack has, unless its hash is resolved already (the
// first resolution of a hash stands). An entry with a path finds "<path>.dds" or "<path>.png" as
// the file system stores it; one without is found by the hash in the pack's file names ("vexel":
// the name up to its first dot; "rice": the text between the first "#" and the last "_"). Paths
// whose resolved operation is preload go into preloadPaths when given, and the stated paths (with
// "/" separators) of the entries whose file the pack lacks into missingPaths. Each entry costs a
// few lookups in what the pack's file system has listed, so a pack resolves in time linear in its
// size. Stops between two entries once `stop` is set. Errors of listing the pack reach the caller.
void resolvePaths(const ReplacementDatabase &database, FileSystem &fileSystem, uint32_t packIndex,
                  ReplacementResolvedMap &resolved, std::unordered_set<std::string> *preloadPaths = nullptr,
                  std::vector<std::string> *missingPaths = nullptr, const std::atomic<bool> *stop = nullptr);

// A stated operation (shift) other than auto stands; auto takes the configuration's default,
// replaced by every filter whose wildcard matches the path, so that the last match wins.
ReplacementOperation resolveOperation(const ReplacementDatabase &database, const std::string &path,
                                      ReplacementOperation operation);
ReplacementShift resolveShift(const ReplacementDatabase &database, const std::string &path, ReplacementShift shift);

// Resolve every entry of the map again from its path and stated value.
void resolveOperations(const ReplacementDatabase &database, ReplacementResolvedMap &resolved);
void resolveShifts(const ReplacementDatabase &database, ReplacementResolvedMap &resolved);

// The whole path against the whole pattern: "*" any run of characters (also none), "?" exactly
// one; byte by byte, case-sensitive.
bool matchWildcard(const std::string &pattern, const std::string &path);

// Every backslash becomes "/", in place.
void normalizePathSeparators(std::string &path);
// The path without a known extension it ends with (any letter case); otherwise unchanged.
std::string removeKnownExtension(const std::string &path);
// Each byte through the C library's lower-case mapping.
std::string toLowerCase(const std::string &text);

} // namespace Vexel
