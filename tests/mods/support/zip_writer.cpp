/*
 * Writes a map of names and contents as a zip archive with libzip, replacing an existing file.
 */
#include "tests/mods/support/zip_writer.h"

#include <gtest/gtest.h>
#include <zip.h>

#include <cstdlib>
#include <cstring>

namespace modtest {

void write_zip(const std::filesystem::path& path, const std::map<std::string, std::string>& files, bool stored) {
  int error = 0;
  zip_t* zip = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  ASSERT_NE(zip, nullptr);
  for (const auto& [name, text] : files) {
    // libzip reads the buffer only at zip_close and then frees it (the final 1), so it must be a
    // malloc copy. The extra byte keeps the allocation non-empty for an empty file.
    char* copy = static_cast<char*>(std::malloc(text.size() + 1));
    std::memcpy(copy, text.data(), text.size());
    zip_source_t* source = zip_source_buffer(zip, copy, text.size(), 1);
    const zip_int64_t index = zip_file_add(zip, name.c_str(), source, ZIP_FL_ENC_UTF_8);
    ASSERT_GE(index, 0);
    if (stored) zip_set_file_compression(zip, index, ZIP_CM_STORE, 0);
  }
  ASSERT_EQ(zip_close(zip), 0);
}

}  // namespace modtest
