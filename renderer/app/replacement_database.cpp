/*
 * Turns a pack's JSON document into a ReplacementDatabase and back. Small helpers give an absent
 * member its default but raise the JSON library's type error for one of the wrong type, so
 * fromJson either returns a complete database or throws. Entries live in one vector, and an index
 * from hash to position spares lookups and in-place replacement a scan; code that changes the
 * vector directly has to rebuild that index. Writing uses the current format, whatever version was
 * read.
 */
#include "renderer/app/replacement_database.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <ostream>
#include <utility>

#include "renderer/rhi/json_members.h"

namespace Vexel {

namespace {

using Json = nlohmann::json;
using namespace json_members;

// The first row also serves any name the table lacks, so a misspelt operation reads as preload;
// reordering the rows would change that.
constexpr NamedValue<ReplacementOperation> OperationNames[] = {
    {ReplacementOperation::Preload, "preload"},
    {ReplacementOperation::Stream, "stream"},
    {ReplacementOperation::Stall, "stall"},
    {ReplacementOperation::Auto, "auto"},
};
constexpr NamedValue<ReplacementShift> ShiftNames[] = {
    {ReplacementShift::None, "none"},
    {ReplacementShift::Half, "half"},
    {ReplacementShift::Auto, "auto"},
};
constexpr NamedValue<ReplacementAutoPath> AutoPathNames[] = {
    {ReplacementAutoPath::Vexel, "vexel"},
    {ReplacementAutoPath::Rice, "rice"},
};

// The library's own type error, for a member it would otherwise read leniently (iterating a
// number as one element, finding nothing in a string).
const Json &expect(const Json &value, Json::value_t type, const char *typeName) {
    // The comparison is exact: a null member is present but is neither array nor object, so it
    // throws here instead of counting as absent.
    if (value.type() != type) {
        throw Json::type_error::create(302, std::string("type must be ") + typeName + ", but is " + value.type_name(),
                                       &value);
    }
    return value;
}

// The pointer refers into the object and must not outlive it. On a value that is not an object,
// find yields the end and the member would merely seem absent, which is why callers check the type
// first.
const Json *findMember(const Json &object, const char *key) {
    const auto member = object.find(key);
    return member == object.end() ? nullptr : &*member;
}

// Each element of an optional array member.
template <typename Visit> void forEachElement(const Json &object, const char *key, Visit visit) {
    const Json *member = findMember(object, key);
    if (member == nullptr) {
        return;
    }
    for (const Json &element : expect(*member, Json::value_t::array, "array")) {
        visit(element);
    }
}

std::string readString(const Json &object, const char *key) {
    const Json *member = findMember(object, key);
    // Only an absent member gives the empty string; a null or a number makes get throw.
    return member == nullptr ? std::string() : member->get<std::string>();
}

std::string readWildcard(const Json &filter) {
    std::string wildcard = readString(filter, "wildcard");
    std::replace(wildcard.begin(), wildcard.end(), '\\', '/');
    return wildcard;
}

ReplacementConfiguration readConfiguration(const Json &root) {
    const Json *member = findMember(root, "configuration");
    // No configuration at all takes the struct's defaults (hash version 5, half shift), while an
    // empty object takes the ones below: version 1, hence no shift, and hash version 1.
    if (member == nullptr) {
        return ReplacementConfiguration();
    }
    const Json &c = expect(*member, Json::value_t::object, "object");
    ReplacementConfiguration configuration;
    configuration.autoPath = readEnum(c, "autoPath", ReplacementAutoPath::Vexel, AutoPathNames);
    // Read before defaultShift, whose default depends on it.
    configuration.configurationVersion = readInteger<uint32_t>(c, "configurationVersion", 1);
    configuration.defaultOperation = readEnum(c, "defaultOperation", ReplacementOperation::Stream, OperationNames);
    // Packs from before version 3 drew their replacements unshifted.
    const ReplacementShift shiftDefault =
        configuration.configurationVersion >= 3 ? ReplacementShift::Half : ReplacementShift::None;
    configuration.defaultShift = readEnum(c, "defaultShift", shiftDefault, ShiftNames);
    configuration.hashVersion = readInteger<uint32_t>(c, "hashVersion", 1);
    return configuration;
}

ReplacementTexture readTexture(const Json &element) {
    const Json &t = expect(element, Json::value_t::object, "object");
    ReplacementTexture texture;
    texture.path = readString(t, "path");
    if (const Json *member = findMember(t, "hashes")) {
        // A present "vexel" member wins even when it is empty; "vexelv1" is read only when "vexel"
        // is absent.
        const Json &hashes = expect(*member, Json::value_t::object, "object");
        // "vexelv1" is the older name of the primary hash.
        texture.hashes.primary =
            findMember(hashes, "vexel") != nullptr ? readString(hashes, "vexel") : readString(hashes, "vexelv1");
        texture.hashes.rice = readString(hashes, "rice");
    }
    // Auto stands for an entry that names no operation of its own. toJson leaves it out again, so
    // an absent member stays absent across a read and a write.
    texture.operation = readEnum(t, "operation", ReplacementOperation::Auto, OperationNames);
    texture.shift = readEnum(t, "shift", ReplacementShift::Auto, ShiftNames);
    return texture;
}

} // namespace

const char *toString(ReplacementOperation value) { return toName(OperationNames, value); }
const char *toString(ReplacementShift value) { return toName(ShiftNames, value); }
const char *toString(ReplacementAutoPath value) { return toName(AutoPathNames, value); }
ReplacementOperation replacementOperationFromString(std::string_view name) { return fromName(OperationNames, name); }
ReplacementShift replacementShiftFromString(std::string_view name) { return fromName(ShiftNames, name); }
ReplacementAutoPath replacementAutoPathFromString(std::string_view name) { return fromName(AutoPathNames, name); }

ReplacementDatabase ReplacementDatabase::fromJson(const Json &root) {
    // Without this check an array or a number as the root would read as an empty database with
    // default settings.
    expect(root, Json::value_t::object, "object");
    ReplacementDatabase database;
    database.configuration = readConfiguration(root);
    forEachElement(root, "textures", [&](const Json &element) { database.textures.push_back(readTexture(element)); });
    forEachElement(root, "operationFilters", [&](const Json &element) {
        const Json &filter = expect(element, Json::value_t::object, "object");
        // A filter that names no operation streams, but one with an unknown name takes the table's
        // first, preload.
        database.operationFilters.push_back(
            {readWildcard(filter), readEnum(filter, "operation", ReplacementOperation::Stream, OperationNames)});
    });
    forEachElement(root, "shiftFilters", [&](const Json &element) {
        const Json &filter = expect(element, Json::value_t::object, "object");
        database.shiftFilters.push_back(
            {readWildcard(filter), readEnum(filter, "shift", ReplacementShift::Half, ShiftNames)});
    });
    forEachElement(root, "extraFiles", [&](const Json &element) { database.extraFiles.push_back(element.get<std::string>()); });
    database.buildHashIndex();
    // Set last, since readConfiguration needs the file's own version to pick the shift default. A
    // version 2 file without defaultShift is held as none by now, and toJson writes that out
    // beside version 3, so reading it back does not turn it into half.
    database.configuration.configurationVersion = 3;
    return database;
}

Json ReplacementDatabase::toJson() const {
    Json root = Json::object();
    root["configuration"] = {
        {"autoPath", toString(configuration.autoPath)},
        {"configurationVersion", 3},
        {"defaultOperation", toString(configuration.defaultOperation)},
        {"defaultShift", toString(configuration.defaultShift)},
        {"hashVersion", configuration.hashVersion},
    };
    // Starts as an array so that a database without textures writes [] instead of null.
    Json jsonTextures = Json::array();
    for (const ReplacementTexture &texture : textures) {
        Json t = Json::object();
        t["path"] = texture.path;
        // The primary hash is written under its newer name alone, so an entry read through
        // "vexelv1" is saved as "vexel".
        t["hashes"] = {{"rice", texture.hashes.rice}, {"vexel", texture.hashes.primary}};
        if (texture.operation != ReplacementOperation::Auto) {
            t["operation"] = toString(texture.operation);
        }
        if (texture.shift != ReplacementShift::Auto) {
            t["shift"] = toString(texture.shift);
        }
        jsonTextures.push_back(std::move(t));
    }
    root["textures"] = std::move(jsonTextures);
    Json jsonOperationFilters = Json::array();
    for (const ReplacementOperationFilter &filter : operationFilters) {
        // Both inner pairs start with a string, which makes the library build an object from the
        // list, not an array of arrays.
        jsonOperationFilters.push_back({{"operation", toString(filter.operation)}, {"wildcard", filter.wildcard}});
    }
    root["operationFilters"] = std::move(jsonOperationFilters);
    Json jsonShiftFilters = Json::array();
    for (const ReplacementShiftFilter &filter : shiftFilters) {
        jsonShiftFilters.push_back({{"shift", toString(filter.shift)}, {"wildcard", filter.wildcard}});
    }
    root["shiftFilters"] = std::move(jsonShiftFilters);
    root["extraFiles"] = extraFiles;
    return root;
}

size_t ReplacementDatabase::addReplacement(const ReplacementTexture &texture) {
    // Entries match by parsed value, so upper-case digits or missing leading zeros still find the
    // same entry.
    const uint64_t hash = stringToHash(texture.hashes.primary);
    const auto indexed = hashIndex.find(hash);
    if (indexed != hashIndex.end()) {
        // The whole entry is overwritten, path and operation included; nothing is merged. Its
        // position stays the same, so the index needs no update.
        textures[indexed->second] = texture;
        return indexed->second;
    }
    textures.push_back(texture);
    // The index holds positions, not pointers, because push_back may move the vector's elements.
    const size_t position = textures.size() - 1;
    hashIndex[hash] = position;
    return position;
}

void ReplacementDatabase::buildHashIndex() {
    hashIndex.clear();
    for (size_t i = 0; i < textures.size(); ++i) {
        // An empty hash would parse as 0, and entries known by their rice hash alone would all
        // share that key.
        if (!textures[i].hashes.primary.empty()) {
            hashIndex[stringToHash(textures[i].hashes.primary)] = i;
        }
    }
}

ReplacementTexture ReplacementDatabase::getReplacement(uint64_t hash) const {
    const auto indexed = hashIndex.find(hash);
    return indexed == hashIndex.end() ? ReplacementTexture() : textures[indexed->second];
}

std::string ReplacementDatabase::hashToString(uint64_t hash) {
    // Sixteen digits and the terminator; 0x1f becomes 000000000000001f.
    char text[17];
    std::snprintf(text, sizeof(text), "%016" PRIx64, hash);
    return text;
}

uint64_t ReplacementDatabase::stringToHash(const std::string &text) {
    // "1f" and "0x1F" both give 31; a value beyond 64 bits saturates at the maximum instead of
    // wrapping.
    return std::strtoull(text.c_str(), nullptr, 16);
}

bool writeReplacementDatabase(const ReplacementDatabase &database, std::ostream &stream) {
    try {
        // toJson and dump finish before the first insertion, so a refusal by the library leaves
        // the stream untouched.
        stream << database.toJson().dump(4) << '\n';
    } catch (const Json::exception &error) {
        std::fprintf(stderr, "JSON writing error: %s\n", error.what());
        return false;
    }
    // The flush pushes buffered bytes out first, so a failed write has set the bad bit by the time
    // it is tested.
    stream.flush();
    return !stream.bad();
}

} // namespace Vexel
