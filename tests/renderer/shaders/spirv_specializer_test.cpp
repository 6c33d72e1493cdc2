// The SPIR-V specialiser: parsing and its errors, patching, folding, branch, switch and phi
// resolution, removal of blocks and values, compaction, several threads on one parsed module,
// and every embedded specialisable raster module. Each specialised module is validated.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <spirv-tools/libspirv.hpp>
#include <string>
#include <thread>
#include <vector>

#include "renderer/shaders/raster_modules.h"
#include "renderer/shaders/render_params.h"
#include "renderer/shaders/shader_blob.h"
#include "renderer/shaders/spirv_specializer.h"
#include "tests/renderer/rhi/vulkan_test_support.h"
#include "tests/renderer/support/raster_words.h"

namespace {
namespace spirv_specializer_test {

using namespace Vexel;
using Words = std::vector<uint32_t>;

// A missing file reads as no bytes, which fails the test without stopping it and returns an empty
// module. Dividing by 4 drops a trailing partial word.
Words loadModule(const std::string &name) {
    std::ifstream file(std::string(VELK_SPIRV_TEST_MODULES) + "/" + name + ".spv", std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    Words words(bytes.size() / 4);
    std::memcpy(words.data(), bytes.data(), words.size() * 4);
    EXPECT_FALSE(words.empty()) << name;
    return words;
}

Words blobWords(const ShaderBlob &blob) {
    Words words(blob.spirvSize / 4);
    std::memcpy(words.data(), blob.spirv, blob.spirvSize);
    return words;
}

// The reported lines while alive.
struct Messages : vulkantest::ReportedLines {
    Messages() { install(); }
    // Tests call take() to compare the lines, so for them it runs a second time here; for a test
    // that left early through an ASSERT this is the first.
    ~Messages() { take(); }
};

// Positions in words count from the instruction's first word, so words[1] is the first operand;
// for a value with a type, words[1] is the type and words[2] the result id.
struct Instruction {
    uint32_t opcode;
    std::vector<uint32_t> words;  // the whole instruction
};

std::vector<Instruction> instructionsOf(const Words &module) {
    std::vector<Instruction> out;
    for (size_t at = 5; at < module.size();) {
        const uint32_t count = module[at] >> 16;
        // A bad length fails the running test, so a broken output cannot pass as a module with
        // fewer instructions. The instructions before it are still returned.
        if (count == 0 || at + count > module.size()) {
            ADD_FAILURE() << "malformed instruction at word " << at;
            break;
        }
        out.push_back({module[at] & 0xFFFFu, Words(module.begin() + long(at), module.begin() + long(at + count))});
        at += count;
    }
    return out;
}

size_t countOf(const Words &module, uint32_t opcode) {
    size_t n = 0;
    for (const Instruction &in : instructionsOf(module)) n += in.opcode == opcode;
    return n;
}

// The ids of the module's OpName strings.
std::map<std::string, uint32_t> namesOf(const Words &module) {
    std::map<std::string, uint32_t> names;
    for (const Instruction &in : instructionsOf(module)) {
        // The string starts after the target id, at words[2]. When two ids share a name, the later
        // OpName wins.
        if (in.opcode == 5) names[reinterpret_cast<const char *>(&in.words[2])] = in.words[1];
    }
    return names;
}

bool hasLabel(const Words &module, uint32_t id) {
    for (const Instruction &in : instructionsOf(module)) {
        // 248 is OpLabel, whose only operand is the block's id.
        if (in.opcode == 248 && in.words[1] == id) return true;
    }
    return false;
}

// The values (OpConstant literals) that the module's OpStore instructions store.
std::set<uint32_t> storedConstants(const Words &module) {
    std::map<uint32_t, uint32_t> constants;
    std::set<uint32_t> stored;
    for (const Instruction &in : instructionsOf(module)) {
        // 43 is OpConstant: type, result id, value. Four words means a one-word value, so 64-bit
        // constants are left out, as are specialisation constants, which have other opcodes until
        // they are patched.
        if (in.opcode == 43 && in.words.size() == 4) constants[in.words[2]] = in.words[3];
    }
    for (const Instruction &in : instructionsOf(module)) {
        // 62 is OpStore, with the stored object in words[2]. An object that is not in the map,
        // such as a computed one, is passed over, and a value stored twice appears once in the
        // set.
        if (in.opcode == 62 && constants.count(in.words[2])) stored.insert(constants[in.words[2]]);
    }
    return stored;
}

std::string validationErrors(const Words &module) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_1);
    std::string messages;
    tools.SetMessageConsumer([&](spv_message_level_t, const char *, const spv_position_t &, const char *message) {
        messages += message;
        messages += '\n';
    });
    // The suffix makes sure that a rejection without any message still differs from the empty
    // string that means valid.
    return tools.Validate(module) ? std::string() : messages + "(invalid)";
}

SpecConstant constant(uint32_t specId, std::vector<uint32_t> values) { return SpecConstant{specId, std::move(values)}; }

// Parses and specialises; the output, or empty after a failure.
Words specialized(const Words &module, const std::vector<SpecConstant> &constants, bool optimize = true) {
    SpirvSpecializer specializer;
    // Sizes go to parse in bytes. After a failed parse specialize fails too, so the caller gets an
    // empty module.
    EXPECT_TRUE(specializer.parse(module.data(), module.size() * 4));
    Words output;
    if (!SpirvSpecializer::specialize(specializer, constants.data(), uint32_t(constants.size()), output, optimize)) {
        output.clear();
    }
    return output;
}

// Each case must fail in parse with its own message, leave the object unparsed, and make a later
// specialize fail with a second message instead of working on half-read data.
TEST(SpirvSpecializer, ParseRejectsMalformedModules) {
    const uint32_t magic = 0x07230203u, version = 0x10300u;
    Words truncated = loadModule("selection");
    // Taken before the extra word goes in, so it is that word's index. Both broken modules extend
    // the same file, so one index serves both messages.
    const uint32_t lastWord = uint32_t(truncated.size());
    truncated.push_back((4u << 16) | 17);  // an OpCapability of four words, one present
    Words zeroCount = loadModule("selection");
    zeroCount.push_back(0);
    struct Case {
        const char *name;
        Words module;
        std::string message;
    };
    // Apart from the first, the hand-built modules have the five header words (magic, version,
    // generator, id bound, schema) and at most one instruction. With a bound of 5, result 7 is out
    // of range; with a bound of 10, ids 2 and 9 are in range but nothing defines them.
    const Case cases[] = {
        {"four words", {magic, version, 0, 1}, "Not enough words in SPIR-V."},
        {"magic", {0x03022307u, version, 0, 1, 0}, "Invalid SPIR-V Magic Number on header."},
        {"version", {magic, 0x10700u, 0, 1, 0},
         "SPIR-V Version is too new for the library. Max version for the library is 0x10600."},
        {"truncated last instruction", truncated,
         "SPIR-V Parsing error. Instruction at word " + std::to_string(lastWord) + " runs past the end of the module."},
        {"word count 0", zeroCount,
         "SPIR-V Parsing error. Instruction at word " + std::to_string(lastWord) + " has a word count of 0."},
        {"result beyond the bound", {magic, version, 0, 5, 0, (2u << 16) | 19, 7},  // OpTypeVoid %7
         "SPIR-V Parsing error. Invalid Result ID: 7."},
        {"undefined operand", {magic, version, 0, 10, 0, (4u << 16) | 32, 2, 6, 9},  // OpTypePointer %2 Private %9
         "SPIR-V Parsing error. Result 9 is not valid."},
        {"undefined result type", {magic, version, 0, 10, 0, (4u << 16) | 43, 8, 2, 1},  // OpConstant %8 %2 1
         "SPIR-V Parsing error. Result 8 is not valid."},
        {"specialization-constant operation", loadModule("modes"), "OpSpecConstantOp is not supported yet."},
        {"switch without an integer constant", loadModule("switch_without_constant"),
         "Unable to find an OpConstantInt to use as replacement for switches. Adding this instruction automatically "
         "is not supported yet."},
        {"loop", loadModule("loop"),
         "Sorting shader failed, possibly due to a cyclic dependency in the instruction graph (possibly from loop "
         "operations)."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Messages messages;
        // The module alone, so that the sanitizer sees any read beyond it.
        std::unique_ptr<uint32_t[]> exact(new uint32_t[c.module.size()]);
        std::memcpy(exact.get(), c.module.data(), c.module.size() * 4);
        SpirvSpecializer specializer;
        EXPECT_FALSE(specializer.parse(exact.get(), c.module.size() * 4));
        EXPECT_FALSE(specializer.isParsed());
        Words output;
        EXPECT_FALSE(SpirvSpecializer::specialize(specializer, nullptr, 0, output, true));
        // Order and number both count: the parse error first, then the refusal from specialize,
        // and nothing else.
        EXPECT_EQ(messages.take(), (std::vector<std::string>{c.message, "Optimization error. The module was not parsed."}));
    }
}

TEST(SpirvSpecializer, FoldsEveryListedOperation) {
    // a = -10, b = 3; the boolean constants flip their defaults. Only the two divisions that
    // must not fold keep their blocks.
    const Words module = loadModule("fold");
    Messages messages;
    // 0xFFFFFFF6 is -10 as a 32-bit word. SpecIds 2 and 3 are the booleans, given as 0 and 1.
    const Words output = specialized(module, {constant(0, {0xFFFFFFF6u}), constant(1, {3}), constant(2, {0}),
                                              constant(3, {1})});
    ASSERT_FALSE(output.empty());
    EXPECT_EQ(validationErrors(output), "");
    // The input stores 35 different values; 200 and 201 are what is left once the blocks behind
    // folded conditions go.
    EXPECT_EQ(storedConstants(module).size(), 35u);
    EXPECT_EQ(storedConstants(output), (std::set<uint32_t>{200, 201}));
    // A division by zero and INT_MIN / -1 have no defined result, as 2147483648 does not fit a
    // signed word, so folding either would invent a value.
    EXPECT_EQ(countOf(output, 134), 1u);  // OpUDiv by the folded zero
    EXPECT_EQ(countOf(output, 135), 1u);  // OpSDiv of INT_MIN by -1
    EXPECT_EQ(countOf(output, 250), 2u);  // their conditional branches
    // 48, 49 and 50 are OpSpecConstantTrue, OpSpecConstantFalse and OpSpecConstant; patching turns
    // them into plain constants.
    for (uint32_t op : {48u, 49u, 50u}) EXPECT_EQ(countOf(output, op), 0u) << op;
    EXPECT_LT(output.size(), module.size());
    EXPECT_EQ(messages.take(), std::vector<std::string>());
}

TEST(SpirvSpecializer, BranchesAndPhisOnFoldedConditions) {
    const Words module = loadModule("selection");
    // Read from the input, since the output has no names left. The ids still fit because removal
    // does not renumber what stays.
    std::map<std::string, uint32_t> id = namesOf(module);
    struct Case {
        bool c1, c2;
        std::set<uint32_t> stored;
    };
    // c1 picks then1 or else1, and then2 (which goes on to else2) or else2 alone; c2 picks the
    // phi's value, 11 from a3 or 21 from b3, and block 5 runs unless it is 21.
    const Case cases[] = {{true, true, {1, 3, 4, 5}}, {true, false, {1, 3, 4}}, {false, true, {2, 4, 5}},
                          {false, false, {2, 4}}};
    // Traced for true, false: then1 stores 1, then2 stores 3 and goes on to else2, which stores 4;
    // the phi gives 21, so block 5 is skipped and the set is 1, 3, 4.
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.c1) + std::to_string(c.c2));
        const Words output = specialized(module, {constant(0, {c.c1}), constant(1, {c.c2})});
        ASSERT_FALSE(output.empty());
        EXPECT_EQ(validationErrors(output), "");
        EXPECT_EQ(storedConstants(output), c.stored);
        EXPECT_EQ(countOf(output, 245), 0u);  // the phi folded and went with its users
        // 250 is OpBranchConditional: with both constants known no condition is left open.
        EXPECT_EQ(countOf(output, 250), 0u);
        EXPECT_EQ(countOf(output, 5), 0u);  // names go
        EXPECT_EQ(hasLabel(output, id["else1"]), !c.c1);
        EXPECT_EQ(hasLabel(output, id["then1"]), c.c1);
        EXPECT_TRUE(hasLabel(output, id["else2"]));  // also reached from then2
        EXPECT_EQ(hasLabel(output, id["a3"]), c.c2);
        // The entry block is its label and one 2-word branch: the selection merge went too.
        const std::vector<Instruction> list = instructionsOf(output);
        size_t entry = 0;
        while (entry < list.size() && list[entry].opcode != 248) ++entry;
        ASSERT_LT(entry + 1, list.size());
        EXPECT_EQ(list[entry].words[1], id["entry"]);
        // 0x000200F9 is two words of opcode 249, OpBranch. The merge had to go with the condition,
        // as OpSelectionMerge may stand only right before a conditional branch or a switch.
        EXPECT_EQ(list[entry + 1].words, (Words{0x000200F9u, c.c1 ? id["then1"] : id["else1"]}));
        EXPECT_EQ(output[3], module[3]);  // the id bound stays
    }

    // Constants the module does not use are skipped: nothing folds, nothing goes but names.
    const Words untouched = specialized(module, {constant(7, {1})});
    ASSERT_FALSE(untouched.empty());
    EXPECT_EQ(validationErrors(untouched), "");
    EXPECT_EQ(storedConstants(untouched), (std::set<uint32_t>{1, 2, 3, 4, 5}));
    // Both boolean constants default to true, so both are still OpSpecConstantTrue.
    EXPECT_EQ(countOf(untouched, 48), 2u);
}

// An OpSelectionMerge names its merge block, so the label has to exist as long as that instruction
// stays, even if no branch goes there. Such a block is emptied, not removed.
TEST(SpirvSpecializer, AMergeNoBranchReachesIsKeptUnreachable) {
    const Words module = loadModule("unreachable_merge");
    const uint32_t merge = namesOf(module)["M"];
    for (uint32_t c : {0u, 1u}) {
        SCOPED_TRACE(c);
        const Words output = specialized(module, {constant(0, {c})});
        ASSERT_FALSE(output.empty());
        EXPECT_EQ(validationErrors(output), "");
        const std::vector<Instruction> list = instructionsOf(output);
        size_t at = 0;
        while (at < list.size() && !(list[at].opcode == 248 && list[at].words[1] == merge)) ++at;
        ASSERT_LT(at + 1, list.size());
        // Given true the merge keeps its store; given false it is its label and OpUnreachable.
        EXPECT_EQ(list[at + 1].opcode, c != 0 ? 128u : 255u);
        EXPECT_EQ(countOf(output, 62), c);
    }
}

TEST(SpirvSpecializer, SwitchKeepsTheMatchingCase) {
    const Words module = loadModule("switch");
    std::map<std::string, uint32_t> id = namesOf(module);
    SpirvSpecializer specializer;
    ASSERT_TRUE(specializer.parse(module.data(), module.size() * 4));
    // The first 32-bit integer constant, %u1, replaces the selector.
    const uint32_t selector = specializer.switchSelectorId;
    ASSERT_NE(selector, SpirvSpecializer::None);
    // results gives the position of the instruction that defines an id, counted in instructions
    // and not in words.
    const Words definition = instructionsOf(module)[specializer.results[selector]].words;
    EXPECT_EQ(definition[0], (4u << 16) | 43);
    EXPECT_EQ(definition[3], 1u);
    struct Case {
        uint32_t value;
        const char *kept;
        uint32_t stored;
    };
    // 2 and 5 share one case, and 7 matches none, so it falls to the default.
    const Case cases[] = {{1, "case1", 1}, {2, "case2", 2}, {5, "case2", 2}, {7, "default", 3}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        const SpecConstant value = constant(0, {c.value});
        Words output;
        // One parsed object serves all four values, so a run must not leave changes in it.
        ASSERT_TRUE(SpirvSpecializer::specialize(specializer, &value, 1, output, true));
        EXPECT_EQ(validationErrors(output), "");
        EXPECT_EQ(storedConstants(output), std::set<uint32_t>{c.stored});
        bool found = false;
        for (const Instruction &in : instructionsOf(output)) {
            if (in.opcode != 251) continue;
            found = true;
            // 0x000300FB is three words of opcode 251, OpSwitch: a selector and a default target
            // but no case pairs. Whatever the selector holds, control goes to the kept block, so
            // any integer constant will do.
            EXPECT_EQ(in.words, (Words{0x000300FBu, selector, id[c.kept]}));
        }
        EXPECT_TRUE(found);
        EXPECT_EQ(countOf(output, 247), 1u);  // a switch keeps its selection merge
    }
}

TEST(SpirvSpecializer, PatchingChecksTheConstants) {
    const Words module = loadModule("patch_errors");
    SpirvSpecializer specializer;
    ASSERT_TRUE(specializer.parse(module.data(), module.size() * 4));
    // Only the SpecIds that occur are kept, the largest one included.
    std::vector<uint32_t> specIds;
    for (const SpirvSpecializer::SpecConstantEntry &entry : specializer.specConstants) specIds.push_back(entry.specId);
    EXPECT_EQ(specIds, (std::vector<uint32_t>{5, 6, 0xFFFFFFFFu}));

    struct Case {
        const char *name;
        std::vector<SpecConstant> constants;
        std::string message;  // empty: specialised
    };
    // SpecId 5 has a value of two words, so a single one is refused. SpecId 6 sits on opcode 43,
    // an OpConstant, which cannot be specialised; 77 occurs nowhere and is ignored.
    const Case cases[] = {
        {"one value for two words", {constant(5, {1})},
         "Optimization error. Value count for specialization constant 5 differs from the expected size."},
        {"two values for two words", {constant(5, {1, 2})}, ""},
        {"a plain constant", {constant(6, {1})}, "Optimization error. Can't patch opCode 43."},
        {"the largest SpecId, and one not used", {constant(0xFFFFFFFFu, {9}), constant(77, {1})}, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Messages messages;
        Words output;
        // With optimising off the result depends on the patching alone.
        const bool done = SpirvSpecializer::specialize(specializer, c.constants.data(), uint32_t(c.constants.size()),
                                                       output, false);
        EXPECT_EQ(done, c.message.empty());
        EXPECT_EQ(messages.take(), c.message.empty() ? std::vector<std::string>() : std::vector<std::string>{c.message});
    }

    Words output;
    const SpecConstant wide = constant(5, {1, 2}), largest = constant(0xFFFFFFFFu, {9});
    ASSERT_TRUE(SpirvSpecializer::specialize(specializer, &wide, 1, output, false));
    // Writes into the vector that holds the previous result. Only one SpecId is missing
    // afterwards, so the call starts again from the parsed module and replaces the contents.
    ASSERT_TRUE(SpirvSpecializer::specialize(specializer, &largest, 1, output, false));
    // 9 appears only because patching made its constant an OpConstant, the one form
    // storedConstants reads.
    EXPECT_EQ(storedConstants(output), (std::set<uint32_t>{7, 9}));
    EXPECT_EQ(countOf(output, 71), 2u);  // the SpecId decoration of the patched constant went
}

TEST(SpirvSpecializer, OptimizeOffOnlyPatches) {
    // glslang's own output: names, a source line, the mode copied through a variable.
    const Words module = loadModule("modes_copied");
    const Words patched = specialized(module, {constant(0, {2})}, false);
    ASSERT_FALSE(patched.empty());
    EXPECT_EQ(validationErrors(patched), "");
    // OpDecorate with a SpecId takes four words: the opcode word, the target, the decoration and
    // the number. The constant itself keeps its length, as only its opcode and value change.
    EXPECT_EQ(patched.size(), module.size() - 4);  // the SpecId decoration
    EXPECT_EQ(countOf(patched, 5), countOf(module, 5));
    EXPECT_EQ(countOf(patched, 3), 1u);
    EXPECT_EQ(countOf(patched, 50), 0u);
    // The patched OpSpecConstant is now an OpConstant, hence one more of 43 and none of 50.
    EXPECT_EQ(countOf(patched, 43), countOf(module, 43) + 1);

    const Words optimized = specialized(module, {constant(0, {2})}, true);
    ASSERT_FALSE(optimized.empty());
    EXPECT_EQ(validationErrors(optimized), "");
    // 5 is OpName and 3 OpSource: debug information changes nothing a shader computes, and
    // optimising drops it.
    EXPECT_EQ(countOf(optimized, 5) + countOf(optimized, 3), 0u);
    EXPECT_LT(optimized.size(), patched.size());
}

using namespace rasterwords;

// Descriptions across cycle types, shading, texturing, blending and coverage.
std::vector<ShaderDescription> rasterDescriptions() {
    std::vector<ShaderDescription> out;
    // Fields not set here stay zero. The order of the calls gives the description numbers that the
    // tests below print.
    auto add = [&](const Cycle &c0, const Cycle &c1, uint32_t omL, uint32_t omH, uint32_t flags) {
        RenderParams p{};
        setCombiner(p, c0, c1);
        p.omL = omL;
        p.omH = omH;
        p.flags = flags;
        out.push_back(p);
    };
    const Cycle texelShade = {Texel0, BZero, Shade, DZero, Texel0, AlphaZero, Shade, AlphaZero};
    const Cycle twoTexels = {Texel0, Texel1, Env, Texel1, Texel0, Texel1, Prim, Texel1};
    const Cycle combined = {Combined, BZero, Shade, Prim, Combined, AlphaZero, Shade, Env};
    const uint32_t smooth = RenderFlags::smoothShade, tex0 = RenderFlags::usesTexture0, tex1 = RenderFlags::usesTexture1;
    add(ShadeOnly, ShadeOnly, 0, 0, smooth);
    add(ShadeOnly, ShadeOnly, ZCompare | ZUpdate | blender(0, 0, 1, 0) | ForceBlend, 0, 0);
    add(texelShade, texelShade, ZCompare | (1u << 8) | 1, 0, smooth | tex0 | RenderFlags::culling);
    add(twoTexels, combined, blender(0, 2, 1, 0, 0, 0, 1, 0) | ForceBlend | Decal, TwoCycles, smooth | tex0 | tex1);
    add(twoTexels, combined, blender(0, 0, 1, 0, 0, 0, 1, 0) | ForceBlend | 3 | (2u << 8), TwoCycles | (1u << 16),
        tex0 | tex1 | (1u << RenderFlags::blenderApproximationShift) | RenderFlags::dynamicTiles);
    add(ShadeOnly, ShadeOnly, 0, FillMode, smooth | RenderFlags::rect | RenderFlags::noN);
    add(ShadeOnly, ShadeOnly, 0, CopyMode, smooth | tex0 | RenderFlags::rect | RenderFlags::upscale);
    add(texelShade, texelShade, ZSourcePrim | ZUpdate | (3u << 8) | (1u << 12), (1u << 16) | (1u << 18) | (2u << 12),
        tex0 | RenderFlags::linearFiltering | (2u << RenderFlags::sampleCountLog2Shift) | RenderFlags::usesHDR);
    return out;
}

// SpecIds 0 to 4 follow the order omL, omH, ccL, ccH, flags and have to agree with the shaders. A
// number the module does not use is skipped without an error, so a mismatch here would show only
// as constants left unpatched.
std::vector<SpecConstant> rasterConstants(const ShaderDescription &d) {
    return {constant(0, {d.omL}), constant(1, {d.omH}), constant(2, {d.ccL}), constant(3, {d.ccH}),
            constant(4, {d.flags})};
}

bool declaresEntryPoint(const Words &module, const char *name) {
    for (const Instruction &in : instructionsOf(module)) {
        if (in.opcode == 15 && std::strcmp(reinterpret_cast<const char *>(&in.words[3]), name) == 0) return true;
    }
    return false;
}

TEST(SpirvSpecializer, EveryEmbeddedRasterModuleSpecializes) {
    const ShaderBlob *blobs[] = {&shaders::RasterVS, &shaders::RasterFlatVS, &shaders::RasterPS,
                                 &shaders::RasterMSPS, &shaders::RasterFlatPS, &shaders::RasterFlatMSPS};
    const std::vector<ShaderDescription> descriptions = rasterDescriptions();
    Messages messages;
    for (const ShaderBlob *blob : blobs) {
        SCOPED_TRACE(blob->name);
        SpirvSpecializer specializer;
        ASSERT_TRUE(specializer.parse(reinterpret_cast<const uint32_t *>(blob->spirv), blob->spirvSize));
        const Words input = blobWords(*blob);
        for (size_t k = 0; k < descriptions.size(); ++k) {
            SCOPED_TRACE("description " + std::to_string(k));
            const std::vector<SpecConstant> constants = rasterConstants(descriptions[k]);
            Words output;
            ASSERT_TRUE(SpirvSpecializer::specialize(specializer, constants.data(), uint32_t(constants.size()), output,
                                                     true));
            EXPECT_EQ(validationErrors(output), "");
            EXPECT_TRUE(declaresEntryPoint(output, blob->entryPoint));
            for (uint32_t op : {48u, 49u, 50u}) EXPECT_EQ(countOf(output, op), 0u) << op;
            for (const Instruction &in : instructionsOf(output)) {
                // 71 is OpDecorate and decoration 1 is SpecId, which may decorate only a
                // specialisation constant, so it has to go once its constant is patched.
                EXPECT_FALSE(in.opcode == 71 && in.words[2] == 1) << "SpecId decoration left";
            }
            EXPECT_LT(output.size(), input.size());
        }
    }
    EXPECT_EQ(messages.take(), std::vector<std::string>());
}

TEST(SpirvSpecializer, ThreadsShareOneParsedModule) {
    SpirvSpecializer specializer;
    ASSERT_TRUE(specializer.parse(reinterpret_cast<const uint32_t *>(shaders::RasterPS.spirv), shaders::RasterPS.spirvSize));
    const std::vector<ShaderDescription> descriptions = rasterDescriptions();
    // Made on one thread before the others start, as the reference.
    std::vector<Words> expected(descriptions.size());
    for (size_t k = 0; k < descriptions.size(); ++k) {
        const std::vector<SpecConstant> constants = rasterConstants(descriptions[k]);
        ASSERT_TRUE(SpirvSpecializer::specialize(specializer, constants.data(), uint32_t(constants.size()), expected[k],
                                                 true));
    }
    // Four threads, each through every description from its own starting point, twice.
    constexpr size_t Threads = 4;
    std::vector<std::vector<Words>> produced(Threads, std::vector<Words>(descriptions.size()));
    std::vector<std::thread> threads;
    for (size_t t = 0; t < Threads; ++t) {
        threads.emplace_back([&, t] {
            Words output;
            for (size_t round = 0; round < 2 * descriptions.size(); ++round) {
                // With 8 descriptions thread 3 goes through 3 to 7, then 0 to 2, and the same
                // again, so threads in the same round work on different descriptions.
                const size_t k = (t + round) % descriptions.size();
                const std::vector<SpecConstant> constants = rasterConstants(descriptions[k]);
                if (!SpirvSpecializer::specialize(specializer, constants.data(), uint32_t(constants.size()), output,
                                                  true)) {
                    // Empty output marks a failure: the references are not empty, so the
                    // comparison after the joins reports it.
                    output.clear();
                }
                if (round < descriptions.size()) {
                    // Needs no lock: thread t writes only to produced[t], and the vectors were
                    // sized beforehand.
                    produced[t][k] = output;
                } else if (output != produced[t][k]) {
                    // A second pass that differs from the first spoils the entry, so a result that
                    // changes between passes fails too.
                    produced[t][k].clear();
                }
            }
        });
    }
    for (std::thread &thread : threads) thread.join();
    for (size_t t = 0; t < Threads; ++t) {
        for (size_t k = 0; k < descriptions.size(); ++k) {
            EXPECT_TRUE(produced[t][k] == expected[k]) << "thread " << t << ", description " << k;
        }
    }
}

}  // namespace spirv_specializer_test
}  // namespace
