// This platform has no shader compiler libraries: the call succeeds, loads nothing and prints
// nothing; the table still names both libraries in load order.
#include <gtest/gtest.h>

#include "renderer/shaders/shader_compiler_libraries.h"

namespace {
namespace shader_compiler_libraries_test {

TEST(ShaderCompilerLibraries, NothingToLoadHereAndNothingPrinted) {
    const auto table = Vexel::shaderCompilerLibraryTable();
    ASSERT_EQ(table.size(), 2u);
    EXPECT_EQ(table[0].fileName, "dxil.dll");
    EXPECT_EQ(table[1].fileName, "dxcompiler.dll");
    EXPECT_TRUE(table[0].required && table[1].required);
    testing::internal::CaptureStderr();
    testing::internal::CaptureStdout();
    EXPECT_TRUE(Vexel::loadShaderCompilerLibraries());
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

}  // namespace shader_compiler_libraries_test
}  // namespace
