#include "tests/mods/fuzz/targets.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_set>

#include <nlohmann/json.hpp>

#include "mods/bps.h"
#include "mods/config_storage.h"
#include "mods/json_input.h"
#include "mods/manifest.h"
#include "mods/mod_list_reader.h"
#include "mods/package_limits.h"
#include "mods/translator/symbol_file.h"
#include "platform/zip_reader.h"

namespace modfuzz {

using Bytes = std::vector<uint8_t>;

namespace {

uint32_t crc32Of(const uint8_t *data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; i++) {
        crc ^= data[i];
        for (int bit = 0; bit < 8; bit++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

// Sections of the base game that relocations may name.
const Mipsforge::SectionIndexMap &gameSections() {
    static const Mipsforge::SectionIndexMap sections = {{0x1000, 0}, {0x20000, 1}};
    return sections;
}

// A read symbol file: every function's words lie in the binary and together hold at most twice
// it, every index kept in the context names an entry; a refused one leaves a fresh context.
bool fuzzSymbolFile(const uint8_t *data, size_t size) {
    if (size < 2) return true;
    const size_t binarySize = std::min<size_t>(size - 2, data[0] | size_t(data[1]) << 8);
    const std::span<const uint8_t> binary(data + 2, binarySize);
    const std::span<const uint8_t> symbols(data + 2 + binarySize, size - 2 - binarySize);
    Mipsforge::Context context;
    const auto result = Mipsforge::SymbolFileReader(symbols).read(binary, gameSections(), context);
    if (result != Mipsforge::SymbolFileResult::Read) {
        return context.sections.empty() && context.functions.empty() && context.import_symbols.empty() &&
               context.event_symbols.empty() && context.callbacks.empty() && context.hooks.empty();
    }
    uint64_t words = 0;
    for (const Mipsforge::Function &function : context.functions) {
        if (uint64_t(function.rom) + 4 * function.words.size() > binary.size()) return false;
        if (function.section_index >= context.sections.size()) return false;
        words += function.words.size();
    }
    if (4 * words > 2 * uint64_t(binary.size())) return false;
    for (const Mipsforge::Section &section : context.sections) {
        for (const Mipsforge::Reloc &reloc : section.relocs) {
            if (reloc.target_section == Mipsforge::kImportSection) {
                if (reloc.symbol_index >= context.import_symbols.size()) return false;
            } else if (reloc.target_section == Mipsforge::kEventSection) {
                if (reloc.symbol_index >= context.event_symbols.size()) return false;
            } else if (!reloc.reference_symbol && reloc.target_section >= context.sections.size()) {
                return false;
            }
        }
    }
    for (const auto &import : context.import_symbols) {
        if (import.dependency_index >= context.dependency_names.size()) return false;
    }
    for (const auto &callback : context.callbacks) {
        if (callback.dependency_event_index >= context.dependency_events.size()) return false;
        if (callback.function_index >= context.functions.size()) return false;
    }
    for (uint32_t index : context.exported_functions) {
        if (index >= context.functions.size()) return false;
    }
    for (const auto &patch : context.replacements) {
        if (patch.func_index >= context.functions.size()) return false;
    }
    for (const auto &patch : context.hooks) {
        if (patch.func_index >= context.functions.size()) return false;
    }
    return true;
}

// Every option holds a value of its own type (an option whose id a later one took over, that
// one's); an Enum value names one of its choices.
bool valuesFitTheSchema(const quorl::config::Config &config) {
    using quorl::config::ConfigOptionType;
    for (const auto &[id, position] : config.schema.options_by_id) {
        if (position >= config.schema.options.size() || config.schema.options[position].id != id) return false;
    }
    for (size_t position = 0; position < config.schema.options.size(); position++) {
        // An option whose id a later option took over shares that option's value.
        const auto &option = config.schema.options[position];
        if (config.schema.options_by_id.at(option.id) != position) continue;
        auto value = config.values.find(option.id);
        if (value == config.values.end()) return false;
        if (quorl::config::value_type(value->second) != option.type) return false;
        if (option.type == ConfigOptionType::Enum) {
            const auto &choices = std::get<quorl::config::ConfigOptionEnum>(option.type_data).options;
            const uint32_t chosen = std::get<1>(value->second);
            if (!choices.empty() && chosen >= choices.size()) return false;
        }
    }
    const auto size = config.schema.options.size();
    for (const auto *dependencies : {&config.schema.disable_dependencies, &config.schema.hidden_dependencies}) {
        for (const auto &[controller, dependents] : dependencies->dependents_by_controller) {
            if (controller >= size) return false;
            for (size_t dependent : dependents) {
                if (dependent >= size) return false;
            }
        }
        for (const auto &[dependent, matches] : dependencies->matches_by_dependent) {
            if (dependent >= size || matches.empty()) return false;
        }
    }
    for (size_t position : config.disabled_options) {
        if (position >= size) return false;
    }
    for (size_t position : config.hidden_options) {
        if (position >= size) return false;
    }
    return true;
}

// "mod.json" with its configuration schema: no exception, and an accepted manifest is whole.
bool fuzzManifest(const uint8_t *data, size_t size) {
    quorl::mods::ModManifest manifest;
    quorl::config::Config config;
    std::string detail;
    const auto result = quorl::mods::parse_mod_manifest(std::span<const uint8_t>(data, size), manifest, detail, config);
    if (result != quorl::mods::ModOpenError::Good) return true;
    if (manifest.game_ids.size() != 1) return false;
    for (const auto &[id, position] : manifest.dependencies_by_id) {
        if (position >= manifest.dependencies.size() || manifest.dependencies[position].mod_id != id) return false;
    }
    return valuesFitTheSchema(config);
}

// "mods.json" as the program reads it: the first JSON value of the file's bytes, used only when it
// is an object, its members taken only as their types allow; what it does not give leaves the
// outputs untouched.
bool fuzzModList(const uint8_t *data, size_t size) {
    const nlohmann::json doc = quorl::mods::parse_first_json_value(std::span<const uint8_t>(data, size));
    std::string mode = "before";
    std::unordered_set<std::string> enabled = {"before"};
    std::vector<std::string> order = {"before"};
    quorl::mods::ModListMembers members;
    quorl::mods::apply_mods_list(doc, mode, enabled, order, &members);
    const bool untouched = mode == "before" && enabled == std::unordered_set<std::string>{"before"} &&
                           order == std::vector<std::string>{"before"};
    if (!doc.is_object()) return untouched;
    if (!members.enabled_given && enabled != std::unordered_set<std::string>{"before"}) return false;
    if (members.enabled_given && !enabled.contains("before")) return false;
    if (!members.order_given && order != std::vector<std::string>{"before"}) return false;
    return doc.contains("latest_game_mode") || mode == "before";
}

// A schema with an option of every type and an option dependency of each kind.
const quorl::config::Config &settingsSchema() {
    static const quorl::config::Config config = [] {
        const std::string text = R"({"game_id": "velkor", "id": "fuzzmod", "display_name": "Fuzz", "version": "1.0.0",
            "authors": [], "minimum_quorl_version": "0.1.0", "config_schema": {"options": [
              {"id": "mode", "name": "Mode", "type": "Enum", "options": ["Off", "Slow", "Fast"], "default": "slow"},
              {"id": "speed", "name": "Speed", "type": "Number", "min": 0, "max": 10, "step": 0.5, "precision": 1,
               "default": 2, "disabled_from": {"id": "mode", "matches": ["off"]}},
              {"id": "title", "name": "Title", "type": "String", "default": "x"},
              {"id": "on", "name": "On", "type": "Bool", "default": true, "hidden_from": {"id": "enabled", "matches": false}},
              {"id": "enabled", "name": "Enabled", "type": "Bool"}]}})";
        quorl::mods::ModManifest manifest;
        quorl::config::Config schema;
        std::string detail;
        const Bytes bytes(text.begin(), text.end());
        if (quorl::mods::parse_mod_manifest(bytes, manifest, detail, schema) != quorl::mods::ModOpenError::Good) {
            std::abort();
        }
        quorl::config::set_config_mod_id(schema, "fuzzmod");
        return schema;
    }();
    return config;
}

// A mod's settings file as the program reads it (the first JSON value of the file's bytes): every
// option ends with a value of its type.
bool fuzzModConfig(const uint8_t *data, size_t size) {
    quorl::config::Config config = settingsSchema();
    const nlohmann::json doc = quorl::mods::parse_first_json_value(std::span<const uint8_t>(data, size));
    quorl::config::apply_mod_config_document(config, doc, quorl::config::mod_config_check("fuzzmod"));
    return valuesFitTheSchema(config);
}

// Patches that declare a larger target are only checked up to their header: producing one
// takes seconds under the sanitizers (the applier's bounds on them have tests of their own).
constexpr uint64_t MaxFuzzedTarget = 16u << 20;

// The declared target size (the second header number), or UINT64_MAX when the header is cut.
uint64_t declaredTarget(const uint8_t *data, size_t size) {
    size_t at = 4;
    uint64_t value = 0;
    for (int n = 0; n < 2; n++) {
        value = 0;
        uint64_t shift = 1;
        for (;;) {
            if (at >= size || shift > (uint64_t(1) << 56)) return UINT64_MAX;
            const uint8_t byte = data[at++];
            value += (byte & 0x7F) * shift;
            if (byte & 0x80) break;
            shift <<= 7;
            value += shift;
        }
    }
    return value;
}

// A BPS patch of a fixed image: an applied patch gave the output whose CRC-32 its footer names;
// a refused one left the output untouched.
bool fuzzBps(const uint8_t *data, size_t size) {
    if (size >= 4 && declaredTarget(data, size) > MaxFuzzedTarget && declaredTarget(data, size) != UINT64_MAX &&
        declaredTarget(data, size) <= quorl::mods::kBpsMaxOutputSize) {
        return true;
    }
    Bytes output = {9, 9};
    const int32_t result = quorl::mods::apply_bps_patch(bpsSource(), std::span<const uint8_t>(data, size), output);
    if (result != quorl::mods::kBpsApplied) return output == Bytes{9, 9};
    if (size < 12 || output.size() > quorl::mods::kBpsMaxOutputSize) return false;
    const uint8_t *crc = data + size - 8;
    const uint32_t target = uint32_t(crc[0]) | uint32_t(crc[1]) << 8 | uint32_t(crc[2]) << 16 | uint32_t(crc[3]) << 24;
    return crc32Of(output.data(), output.size()) == target;
}

// The input as a file: a memory file, named by its path under /proc, so that the archive is opened
// by path as the program opens a package. Closed when it goes.
class MemoryFile {
public:
    MemoryFile(const uint8_t *data, size_t size) : fd_(memfd_create("packaged_mod", MFD_CLOEXEC)) {
        for (size_t done = 0; fd_ >= 0 && done < size;) {
            const ssize_t n = ::write(fd_, data + done, size - done);
            if (n <= 0) std::abort();
            done += size_t(n);
        }
    }
    ~MemoryFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    MemoryFile(const MemoryFile &) = delete;
    MemoryFile &operator=(const MemoryFile &) = delete;
    std::filesystem::path path() const { return "/proc/self/fd/" + std::to_string(fd_); }
    bool ok() const { return fd_ >= 0; }

private:
    int fd_;
};

// A packaged mod's entries, opened and read as the mod's file source opens and reads them (the
// archive by path, each entry within the package limit): an entry comes out whole, exactly its
// declared size with its CRC-32, or not at all.
bool fuzzPackagedMod(const uint8_t *data, size_t size) {
    const MemoryFile file(data, size);
    if (!file.ok()) std::abort();
    platform::ZipReader archive;
    if (archive.open(file.path()) != platform::ZipOpenResult::Ok) return !archive.is_open();
    std::vector<uint64_t> indices;
    for (const char *name : {"mod.json", "mod_syms.bin", "mod_binary.bin", "patch.bps", "thumb.dds", "thumb.png"}) {
        if (auto index = archive.find(name)) indices.push_back(*index);
    }
    const std::vector<platform::ZipEntry> entries = archive.entries();
    for (size_t i = 0; i < std::min<size_t>(entries.size(), 16); i++) indices.push_back(entries[i].index);
    for (uint64_t index : indices) {
        Bytes bytes = {9};
        const bool read = archive.read(index, bytes, quorl::mods::kMaxPackageFileSize);
        const auto entry = archive.entry(index);
        if (!read) {
            if (!bytes.empty()) return false;
            continue;
        }
        if (!entry || bytes.size() != entry->size || crc32Of(bytes.data(), bytes.size()) != entry->crc) return false;
    }
    return true;
}

} // namespace

Bytes symbolInput(const Bytes &binary, const Bytes &symbols) {
    Bytes input = {uint8_t(binary.size()), uint8_t(binary.size() >> 8)};
    input.insert(input.end(), binary.begin(), binary.end());
    input.insert(input.end(), symbols.begin(), symbols.end());
    return input;
}

const Bytes &bpsSource() {
    static const Bytes source = [] {
        Bytes bytes(64);
        for (size_t i = 0; i < bytes.size(); i++) bytes[i] = uint8_t(i * 7 + 1);
        return bytes;
    }();
    return source;
}

const std::vector<NamedTarget> &targets() {
    static const std::vector<NamedTarget> all = {
        {"symbol_file", fuzzSymbolFile}, {"manifest", fuzzManifest}, {"mod_list", fuzzModList},
        {"mod_config", fuzzModConfig},   {"bps", fuzzBps},           {"packaged_mod", fuzzPackagedMod},
    };
    return all;
}

Target findTarget(const std::string &name) {
    for (const NamedTarget &t : targets()) {
        if (name == t.name) return t.run;
    }
    return nullptr;
}

} // namespace modfuzz
