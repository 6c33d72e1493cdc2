// Every embedded shader module: valid SPIR-V for Vulkan 1.1 with exactly the entry point and
// execution model its stage asks for (VSMain vertex, PSMain fragment, CSMain compute).
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <spirv-tools/libspirv.hpp>
#include <string>
#include <vector>

#include "renderer/shaders/shader_blob.h"

namespace Vexel::shaders {
std::span<const ShaderBlob *const> builtinShaderBlobs();
}

namespace {
namespace shader_modules_test {

using Vexel::ShaderBlob;
using Vexel::ShaderStage;

struct EntryPoint {
    uint32_t executionModel;
    std::string name;
};

// The OpEntryPoint instructions of a module.
std::vector<EntryPoint> entryPoints(const std::vector<uint32_t> &words) {
    std::vector<EntryPoint> out;
    // The header takes five words, so instructions start at word 5. The first word of an
    // instruction holds its length in words in the high half and its opcode in the low half.
    for (size_t at = 5; at < words.size();) {
        const uint32_t count = words[at] >> 16, opcode = words[at] & 0xFFFF;
        // A count of 0 would loop here without end and one past the vector's end would read beyond
        // it; either ends the walk with the entry points found so far.
        if (count == 0 || at + count > words.size()) break;
        if (opcode == 15 && count >= 4) {  // OpEntryPoint model id "name" ...
            const char *name = reinterpret_cast<const char *>(&words[at + 3]);
            // The name starts at the fourth word; strnlen stays within the instruction's own
            // bytes, so a name without a terminator cannot run on.
            out.push_back({words[at + 1], std::string(name, strnlen(name, (count - 3) * 4))});
        }
        at += count;
    }
    return out;
}

TEST(ShaderModules, EveryModuleValidatesAndDeclaresItsEntryPoint) {
    const auto blobs = Vexel::shaders::builtinShaderBlobs();
    ASSERT_FALSE(blobs.empty());
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_1);
    std::string messages;
    tools.SetMessageConsumer([&](spv_message_level_t, const char *, const spv_position_t &, const char *message) {
        messages += message;
        messages += '\n';
    });
    std::set<std::string> names;
    for (const ShaderBlob *blob : blobs) {
        SCOPED_TRACE(blob->name);
        EXPECT_TRUE(names.insert(blob->name).second) << "embedded twice";
        // Fatal, because the vector's size rounds down: 10 bytes give 2 words, and the copy of 10
        // bytes would overrun them.
        ASSERT_EQ(blob->spirvSize % 4, 0u);
        std::vector<uint32_t> words(blob->spirvSize / 4);
        std::memcpy(words.data(), blob->spirv, blob->spirvSize);
        ASSERT_GE(words.size(), 5u);
        EXPECT_EQ(words[0], 0x07230203u);  // the SPIR-V magic
        messages.clear();
        EXPECT_TRUE(tools.Validate(words)) << messages;

        // SPIR-V numbers the execution models 0 Vertex, 4 Fragment and 5 GLCompute; a stage that
        // is neither Vertex nor Pixel is held to compute.
        const uint32_t model = blob->stage == ShaderStage::Vertex ? 0 : blob->stage == ShaderStage::Pixel ? 4 : 5;
        const char *entry = blob->stage == ShaderStage::Vertex ? "VSMain" : blob->stage == ShaderStage::Pixel ? "PSMain"
                                                                                                           : "CSMain";
        EXPECT_STREQ(blob->entryPoint, entry);
        const std::vector<EntryPoint> entries = entryPoints(words);
        ASSERT_EQ(entries.size(), 1u);
        EXPECT_EQ(entries[0].executionModel, model);
        EXPECT_EQ(entries[0].name, entry);
    }
}

}  // namespace shader_modules_test
}  // namespace
