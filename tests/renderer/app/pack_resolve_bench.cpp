// Resolving a pack of N PNG images (every entry names its file, ".dds" tried first and missed):
// a folder pack against the same images in a ".vxz", from opening the pack to its resolved map.
// Both should grow linearly with N, and the folder stay within a small factor of the archive.
#include <benchmark/benchmark.h>

#include <nlohmann/json.hpp>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "renderer/app/file_system_directory.h"
#include "renderer/app/file_system_zip.h"
#include "renderer/app/replacement_paths.h"
#include "tests/renderer/app/zip_writer.h"
#include "tests/support/temp_dir.h"

namespace {

namespace fs = std::filesystem;

struct Pack {
    fs::path folder;
    fs::path archive;
    Vexel::ReplacementDatabase database;
};

// The image names of a pack of `count`: in folders of 500, as packs group them.
std::string imageName(int i) { return "textures/set" + std::to_string(i / 500) + "/Tex" + std::to_string(i); }

const Pack &pack(int count) {
    static testsupport::TempDir temp;
    static std::map<int, Pack> packs;
    auto found = packs.find(count);
    if (found != packs.end()) return found->second;
    Pack &made = packs[count];
    made.folder = temp / ("folder" + std::to_string(count));
    made.archive = temp / ("pack" + std::to_string(count) + ".vxz");
    nlohmann::json textures = nlohmann::json::array();
    std::vector<testzip::Entry> entries;
    const testzip::Bytes bytes = testzip::bytesOf("not decoded");
    for (int i = 0; i < count; ++i) {
        const std::string name = imageName(i);
        testsupport::write_file(made.folder / (name + ".png"), bytes);
        entries.push_back(testzip::stored(name + ".png", bytes));
        char hash[17];
        std::snprintf(hash, sizeof hash, "%016x", i + 1);
        textures.push_back({{"path", name}, {"hashes", {{"vexel", hash}}}});
    }
    testsupport::write_file(made.archive, testzip::build(entries));
    made.database = Vexel::ReplacementDatabase::fromJson({{"textures", textures}});
    return made;
}

void resolveFolder(benchmark::State &state) {
    const Pack &p = pack(int(state.range(0)));
    for (auto _ : state) {
        auto fileSystem = Vexel::FileSystemDirectory::create(p.folder);
        Vexel::ReplacementResolvedMap resolved;
        Vexel::resolvePaths(p.database, *fileSystem, 0, resolved);
        if (resolved.size() != size_t(state.range(0))) state.SkipWithError("not every image resolved");
        benchmark::DoNotOptimize(resolved);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void resolveArchive(benchmark::State &state) {
    const Pack &p = pack(int(state.range(0)));
    for (auto _ : state) {
        auto fileSystem = Vexel::FileSystemZip::create(p.archive);
        Vexel::ReplacementResolvedMap resolved;
        Vexel::resolvePaths(p.database, *fileSystem, 0, resolved);
        if (resolved.size() != size_t(state.range(0))) state.SkipWithError("not every image resolved");
        benchmark::DoNotOptimize(resolved);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(resolveFolder)->Arg(1000)->Arg(4000)->Arg(20000)->Unit(benchmark::kMillisecond);
BENCHMARK(resolveArchive)->Arg(1000)->Arg(4000)->Arg(20000)->Unit(benchmark::kMillisecond);

} // namespace

BENCHMARK_MAIN();
