// Seed inputs of the mod file reader fuzz targets, made by the test file builders so that every
// target starts from well-formed files.
#include <string>

#include "tests/mods/bps_writer.h"
#include "tests/mods/fuzz/targets.h"
#include "tests/mods/support/symbol_writer.h"
#include "tests/renderer/app/zip_writer.h"

namespace modfuzz {

using Bytes = std::vector<uint8_t>;

namespace {

Bytes bytesOf(const std::string &text) { return Bytes(text.begin(), text.end()); }

// Multiplying by an odd number modulo 256 repeats no value within 256 bytes, so in the 0x30 bytes
// used below a read from a wrong offset gives different data.
Bytes pattern(size_t size) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; i++) bytes[i] = uint8_t(i * 7 + 1);
    return bytes;
}

// symbolInput puts the binary's size in front as two little-endian bytes, which is how
// fuzzSymbolFile finds where the symbols begin. The last seed has an empty binary, so its size
// bytes are both 0.
std::vector<Bytes> symbolSeeds() {
    modtest::SymbolFile fixed = modtest::sample_symbol_file();
    fixed.sections[1].flags = modtest::kFixedAddress | modtest::kGloballyLoaded;
    return {
        symbolInput(pattern(0x30), modtest::sample_symbol_file().bytes()),
        symbolInput(pattern(0x30), fixed.bytes()),
        symbolInput({}, modtest::SymbolFile().bytes()),
    };
}

std::vector<Bytes> manifestSeeds() {
    // The first text has options of all four types and both kinds of option dependency; "show"
    // depends on "flag", which is declared after it. The second leaves out the dependencies, the
    // libraries and the configuration schema.
    const std::string texts[] = {
        R"({"game_id": "velkor", "id": "speedy", "display_name": "Speedy", "description": "Runs faster",
            "short_description": "Fast", "version": "1.2.3-beta", "authors": ["A", "B"],
            "minimum_quorl_version": "0.1.0", "enabled_by_default": false, "custom_gamemode": true,
            "dependencies": ["helper:1.0.0", "*"], "optional_dependencies": ["extra"],
            "native_libraries": {"speedlib": ["go", "stop"]},
            "config_schema": {"options": [
              {"id": "mode", "name": "Mode", "description": "How", "type": "Enum", "options": ["Off", "On"],
               "default": "on"},
              {"id": "speed", "name": "Speed", "type": "Number", "min": 0, "max": 10, "step": 1, "precision": 2.9,
               "percent": true, "default": 5, "disabled_from": {"id": "mode", "matches": ["off"]}},
              {"id": "title", "name": "Title", "type": "String", "default": "t"},
              {"id": "show", "name": "Show", "type": "Bool", "default": true,
               "hidden_from": {"id": "flag", "matches": true}},
              {"id": "flag", "name": "Flag", "type": "Bool"}]}})",
        R"({"game_id": "velkor", "id": "plain", "display_name": "Plain", "version": "1.0.0", "authors": [],
            "minimum_quorl_version": "1.0.0"})",
    };
    std::vector<Bytes> out;
    for (const std::string &text : texts) out.push_back(bytesOf(text));
    return out;
}

// The second seed has a wrong type in each member and text after the closing brace. The target
// parses the first JSON value in the bytes, so the mutations start from both the accepting and the
// rejecting paths.
std::vector<Bytes> modListSeeds() {
    return {
        bytesOf("{\n    \"enabled_mods\": [\n        \"a\",\n        \"b\"\n    ],\n    \"latest_game_mode\": \"b\",\n"
                "    \"mod_order\": [\n        \"b\",\n        \"a\"\n    ]\n}"),
        bytesOf(R"({"enabled_mods": ["a", 1], "mod_order": "x", "latest_game_mode": 2} trailing)"),
    };
}

// The ids match the schema in settingsSchema, and "fuzzmod" the mod id the target checks for. The
// second seed gives an Enum, a Number and a Bool values of other types and omits two options; the
// target still demands a fitting value for every option.
std::vector<Bytes> modConfigSeeds() {
    return {
        bytesOf(R"({"mod_id": "fuzzmod", "mod_version": "1.0.0", "quorl_version": "0.1.0",
                    "storage": {"mode": "Fast", "speed": 7.5, "title": "hello", "on": false, "enabled": true}})"),
        bytesOf(R"({"mod_id": "fuzzmod", "storage": {"mode": 3, "speed": "x", "on": 1}})"),
    };
}

std::vector<Bytes> bpsSeeds() {
    using testsupport::BpsWriter;
    // fuzzBps applies patches to this same image. A patch made from other bytes would carry a
    // source checksum that doesn't match.
    const Bytes &source = bpsSource();
    Bytes target(source.begin(), source.begin() + 8);
    target.push_back('x');
    target.push_back('y');
    target.insert(target.end(), source.begin() + 20, source.begin() + 24);
    target.insert(target.end(), {'x', 'y', 'x', 'y', 'x'});
    return {
        BpsWriter(source.size(), target.size(), "meta")
            .source_read(8)
            .target_read(bytesOf("xy"))
            .source_copy(4, 20)
            .target_copy(5, 8)
            .finish(source, target),
        BpsWriter(source.size(), source.size()).source_read(source.size()).finish(source, source),
        BpsWriter(source.size(), 0).finish(source, {}),
    };
}

std::vector<Bytes> packagedModSeeds() {
    using namespace testzip;
    // The entry names are among those fuzzPackagedMod looks up, and both storage methods occur.
    // The target compares sizes and checksums without interpreting the contents, so the picture
    // need not be one.
    return {
        testzip::build({deflated("mod.json", bytesOf(R"({"game_id": "velkor", "id": "zipped"})")),
                        stored("mod_syms.bin", modtest::SymbolFile().bytes()), deflated("mod_binary.bin", Bytes(300, 7)),
                        stored("patch.bps", bytesOf("BPS1"))}),
        testzip::build({stored("thumb.png", bytesOf("not a picture"))}),
    };
}

} // namespace

// The names have to agree with those in targets(). An unknown name gives an empty list, not an
// error, so a target added there without a line here starts without seeds.
std::vector<std::vector<uint8_t>> seeds(const std::string &name) {
    if (name == "symbol_file") return symbolSeeds();
    if (name == "manifest") return manifestSeeds();
    if (name == "mod_list") return modListSeeds();
    if (name == "mod_config") return modConfigSeeds();
    if (name == "bps") return bpsSeeds();
    if (name == "packaged_mod") return packagedModSeeds();
    return {};
}

} // namespace modfuzz
