#pragma once

// A texture pack's database, "vexel.json" at the pack's root: pack-wide defaults, one entry per
// replaced texture, wildcard filters for load operations and shifts, and extra files kept as they
// are. Reading never repairs: unknown names take the first name of their table, missing members
// their defaults.

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace Vexel {

enum class ReplacementOperation : uint32_t { Preload = 0, Stream = 1, Stall = 2, Auto = 3 };
enum class ReplacementShift : uint32_t { None = 0, Half = 1, Auto = 2 };
enum class ReplacementAutoPath : uint32_t { Vexel = 0, Rice = 1 };

// Names as the file stores them ("preload", "none", "vexel", ...). An unknown name gives the first
// value of its table; a value outside the table gives the first name.
const char *toString(ReplacementOperation value);
const char *toString(ReplacementShift value);
const char *toString(ReplacementAutoPath value);
ReplacementOperation replacementOperationFromString(std::string_view name);
ReplacementShift replacementShiftFromString(std::string_view name);
ReplacementAutoPath replacementAutoPathFromString(std::string_view name);

struct ReplacementConfiguration {
    ReplacementAutoPath autoPath = ReplacementAutoPath::Vexel;
    ReplacementOperation defaultOperation = ReplacementOperation::Stream;
    ReplacementShift defaultShift = ReplacementShift::Half;
    uint32_t configurationVersion = 3;
    uint32_t hashVersion = 5;

    bool operator==(const ReplacementConfiguration &) const = default;
};

struct ReplacementHashes {
    std::string primary; // 16 lower-case hexadecimal digits of the texture's hash
    std::string rice;    // the key of "rice" file names

    bool operator==(const ReplacementHashes &) const = default;
};

struct ReplacementTexture {
    // Relative to the pack's root, with or without its extension; empty: found by the pack's
    // auto-path naming.
    std::string path;
    ReplacementHashes hashes;
    ReplacementOperation operation = ReplacementOperation::Auto;
    ReplacementShift shift = ReplacementShift::Auto;

    bool operator==(const ReplacementTexture &) const = default;
};

struct ReplacementOperationFilter {
    std::string wildcard;
    ReplacementOperation operation = ReplacementOperation::Stream;

    bool operator==(const ReplacementOperationFilter &) const = default;
};

struct ReplacementShiftFilter {
    std::string wildcard;
    ReplacementShift shift = ReplacementShift::Half;

    bool operator==(const ReplacementShiftFilter &) const = default;
};

struct ReplacementDatabase {
    ReplacementConfiguration configuration;
    std::vector<ReplacementTexture> textures;             // file order
    std::vector<ReplacementOperationFilter> operationFilters; // later filters take precedence
    std::vector<ReplacementShiftFilter> shiftFilters;
    std::vector<std::string> extraFiles;
    std::unordered_map<uint64_t, size_t> hashIndex; // hash -> position in textures

    // A member of the wrong JSON type raises the JSON library's error.
    static ReplacementDatabase fromJson(const nlohmann::json &root);
    nlohmann::json toJson() const;

    // Replaces the entry of the same primary hash in place, or appends; returns its position.
    size_t addReplacement(const ReplacementTexture &texture);
    // Maps each non-empty primary hash to its entry; of two entries with one hash the later wins.
    void buildHashIndex();
    // A copy of the hash's entry, or a blank one (empty path and hashes, auto operation and shift).
    ReplacementTexture getReplacement(uint64_t hash) const;

    // 16 lower-case hexadecimal digits.
    static std::string hashToString(uint64_t hash);
    // Unsigned hexadecimal after optional blanks and "0x", up to the first other character; 0
    // when nothing parses.
    static uint64_t stringToHash(const std::string &text);
};

// 4-space indentation, keys in ascending order, a final line break. False on a hard stream error,
// or when the JSON library refuses (text that is not UTF-8), which prints
// "JSON writing error: ..." on the error stream.
bool writeReplacementDatabase(const ReplacementDatabase &database, std::ostream &stream);

} // namespace Vexel
