#include "platform/zip_reader.h"

#include <zip.h>

#include <cstdio>

namespace platform {

struct ZipReader::Archive {
  zip_t* zip = nullptr;
  ~Archive() {
    if (zip) zip_discard(zip);
  }
};

namespace {
// Names are compared and returned as stored, without any guessing at their encoding.
constexpr zip_flags_t kRawNames = ZIP_FL_ENC_RAW;

bool stat_entry(zip_t* zip, uint64_t index, ZipEntry& entry) {
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(zip, index, kRawNames, &st) != 0) return false;
  if (!(st.valid & ZIP_STAT_NAME) || !(st.valid & ZIP_STAT_SIZE)) return false;
  entry.name = st.name;
  entry.size = st.size;
  entry.compressed_size = (st.valid & ZIP_STAT_COMP_SIZE) ? st.comp_size : 0;
  entry.method = (st.valid & ZIP_STAT_COMP_METHOD) ? static_cast<uint16_t>(st.comp_method) : 0;
  return true;
}
}  // namespace

ZipReader::ZipReader() = default;
ZipReader::~ZipReader() = default;

ZipOpenResult ZipReader::open(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  archive_.reset();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return ZipOpenResult::FileError;
  zip_error_t error;
  zip_error_init(&error);
  // The source owns the file from here on and closes it with the archive.
  zip_source_t* source = zip_source_filep_create(file, 0, -1, &error);
  if (!source) {
    std::fclose(file);
    zip_error_fini(&error);
    return ZipOpenResult::InvalidArchive;
  }
  zip_t* zip = zip_open_from_source(source, ZIP_RDONLY, &error);
  zip_error_fini(&error);
  if (!zip) {
    zip_source_free(source);
    return ZipOpenResult::InvalidArchive;
  }
  archive_ = std::make_unique<Archive>();
  archive_->zip = zip;
  return ZipOpenResult::Ok;
}

void ZipReader::close() {
  std::lock_guard lock(mutex_);
  archive_.reset();
}

bool ZipReader::is_open() const {
  std::lock_guard lock(mutex_);
  return archive_ != nullptr;
}

std::vector<ZipEntry> ZipReader::entries() const {
  std::lock_guard lock(mutex_);
  std::vector<ZipEntry> result;
  if (!archive_) return result;
  const zip_int64_t count = zip_get_num_entries(archive_->zip, 0);
  for (zip_int64_t i = 0; i < count; ++i) {
    ZipEntry entry;
    if (stat_entry(archive_->zip, static_cast<uint64_t>(i), entry)) result.push_back(std::move(entry));
  }
  return result;
}

std::optional<uint64_t> ZipReader::find(const std::string& name) const {
  std::lock_guard lock(mutex_);
  if (!archive_) return std::nullopt;
  const zip_int64_t index = zip_name_locate(archive_->zip, name.c_str(), kRawNames);
  if (index < 0) return std::nullopt;
  return static_cast<uint64_t>(index);
}

std::optional<ZipEntry> ZipReader::entry(uint64_t index) const {
  std::lock_guard lock(mutex_);
  ZipEntry entry;
  if (!archive_ || !stat_entry(archive_->zip, index, entry)) return std::nullopt;
  return entry;
}

bool ZipReader::read(uint64_t index, std::vector<uint8_t>& out, uint64_t max_size) const {
  out.clear();
  std::lock_guard lock(mutex_);
  if (!archive_) return false;
  ZipEntry info;
  if (!stat_entry(archive_->zip, index, info) || info.size > max_size) return false;
  zip_file_t* file = zip_fopen_index(archive_->zip, index, 0);
  if (!file) return false;
  std::vector<uint8_t> bytes(static_cast<size_t>(info.size));
  uint64_t done = 0;
  bool ok = true;
  while (done < info.size) {
    const zip_int64_t got = zip_fread(file, bytes.data() + done, info.size - done);
    if (got <= 0) {
      ok = false;
      break;
    }
    done += static_cast<uint64_t>(got);
  }
  // Reading past the declared end must give nothing more; it is also where the checksum is
  // checked.
  if (ok) {
    uint8_t extra = 0;
    ok = zip_fread(file, &extra, 1) == 0;
  }
  if (zip_fclose(file) != 0) ok = false;
  if (ok) out = std::move(bytes);
  return ok;
}

}  // namespace platform
