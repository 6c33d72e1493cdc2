#include "platform/zip_reader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <zip.h>

#include <cstdio>

namespace platform {

namespace {

// Names are compared and returned as stored, without any guessing at their encoding.
constexpr zip_flags_t kRawNames = ZIP_FL_ENC_RAW;

// Opens the archive over a source; the source is freed when that fails, and `reason` says why.
zip_t* open_source(zip_source_t* source, std::string& reason) {
  zip_error_t error;
  zip_error_init(&error);
  zip_t* archive = zip_open_from_source(source, ZIP_RDONLY, &error);
  if (archive == nullptr) {
    reason = zip_error_strerror(&error);
    zip_source_free(source);
  }
  zip_error_fini(&error);
  return archive;
}

// A libzip source over the first `size` bytes of a descriptor, read with pread: it keeps its own
// position, so sources over one descriptor do not disturb each other, and bytes the file no
// longer has end the read early.
struct DescriptorSource {
  int fd;
  uint64_t size;
  uint64_t position = 0;
  zip_error_t error;
};

zip_int64_t read_descriptor(void* state, void* data, zip_uint64_t length, zip_source_cmd_t command) {
  DescriptorSource& source = *static_cast<DescriptorSource*>(state);
  switch (command) {
    case ZIP_SOURCE_OPEN:
      source.position = 0;
      return 0;
    case ZIP_SOURCE_READ: {
      const uint64_t wanted = std::min<uint64_t>(length, source.size - std::min(source.position, source.size));
      uint64_t done = 0;
      while (done < wanted) {
        const ssize_t got = ::pread(source.fd, static_cast<uint8_t*>(data) + done, static_cast<size_t>(wanted - done),
                                    static_cast<off_t>(source.position + done));
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) {
          zip_error_set(&source.error, ZIP_ER_READ, errno);
          return -1;
        }
        if (got == 0) break;  // the file is shorter now
        done += static_cast<uint64_t>(got);
      }
      source.position += done;
      return static_cast<zip_int64_t>(done);
    }
    case ZIP_SOURCE_CLOSE:
      return 0;
    case ZIP_SOURCE_STAT: {
      if (length < sizeof(zip_stat_t)) {
        zip_error_set(&source.error, ZIP_ER_INVAL, 0);
        return -1;
      }
      zip_stat_t* stat = static_cast<zip_stat_t*>(data);
      zip_stat_init(stat);
      stat->size = source.size;
      stat->valid |= ZIP_STAT_SIZE;
      return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
      return zip_error_to_data(&source.error, data, length);
    case ZIP_SOURCE_FREE:
      zip_error_fini(&source.error);
      delete &source;
      return 0;
    case ZIP_SOURCE_SEEK: {
      const zip_int64_t at = zip_source_seek_compute_offset(source.position, source.size, data, length, &source.error);
      if (at < 0) return -1;
      source.position = static_cast<uint64_t>(at);
      return 0;
    }
    case ZIP_SOURCE_TELL:
      return static_cast<zip_int64_t>(source.position);
    case ZIP_SOURCE_SUPPORTS:
      return ZIP_SOURCE_SUPPORTS_SEEKABLE;
    default:
      zip_error_set(&source.error, ZIP_ER_OPNOTSUPP, 0);
      return -1;
  }
}

}  // namespace

bool zip_method_decodable(uint16_t method) {
  return zip_compression_method_supported(static_cast<zip_int32_t>(method), 0) != 0;
}

std::string zip_method_name(uint16_t method) {
  // The names the zip format's application note gives the method numbers.
  switch (method) {
    case 0: return "stored";
    case 1: return "Shrink";
    case 2:
    case 3:
    case 4:
    case 5: return "Reduce";
    case 6: return "Implode";
    case 8: return "Deflate";
    case 9: return "Deflate64";
    case 10: return "PKWARE DCL Implode";
    case 12: return "bzip2";
    case 14: return "LZMA";
    case 16: return "IBM z/OS CMPSC";
    case 18: return "IBM TERSE";
    case 19: return "IBM LZ77";
    case 20:
    case 93: return "Zstandard";
    case 94: return "MP3";
    case 95: return "xz";
    case 96: return "JPEG";
    case 97: return "WavPack";
    case 98: return "PPMd";
    case 99: return "AES encryption";
    default: return "method " + std::to_string(method);
  }
}

std::string zip_encryption_name(uint16_t encryption) {
  switch (encryption) {
    case ZIP_EM_TRAD_PKWARE: return "traditional PKWARE";
    case ZIP_EM_AES_128: return "AES-128";
    case ZIP_EM_AES_192: return "AES-192";
    case ZIP_EM_AES_256: return "AES-256";
    default: return "PKWARE strong";
  }
}

// ---- ZipStoredBytes -----------------------------------------------------------------------------

ZipStoredBytes::~ZipStoredBytes() { close(); }

bool ZipStoredBytes::next(const uint8_t*& data, size_t& size) {
  const zip_int64_t count = zip_fread(file_, buffer_, sizeof buffer_);
  if (count < 0) return false;
  data = buffer_;
  size = static_cast<size_t>(count);
  ended_ = count == 0;
  return true;
}

bool ZipStoredBytes::close() {
  if (file_ == nullptr) return true;
  const bool ok = zip_fclose(file_) == 0;
  file_ = nullptr;
  return ok;
}

// ---- ZipArchive ---------------------------------------------------------------------------------

ZipArchive::~ZipArchive() { close(); }

ZipOpenResult ZipArchive::open_file(const std::filesystem::path& path) {
  close();
  open_error_.clear();
  // The descriptor is opened without waiting and its own type is checked: a FIFO or a device at
  // the path (put there even after a look at what was there) is never waited on or read.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) {
    open_error_ = std::error_code(errno, std::generic_category()).message();
    return ZipOpenResult::FileError;
  }
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return ZipOpenResult::NotRegular;
  }
  // The archive reads this descriptor itself, through a stream its source owns: zip_fdopen would
  // read a duplicate of it, which is not closed at exec, and a restarted program would inherit the
  // package.
  std::FILE* stream = ::fdopen(fd, "rb");
  if (stream == nullptr) {
    open_error_ = std::error_code(errno, std::generic_category()).message();
    ::close(fd);
    return ZipOpenResult::FileError;
  }
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_filep_create(stream, 0, -1, &error);
  if (source == nullptr) {
    open_error_ = zip_error_strerror(&error);
    zip_error_fini(&error);
    std::fclose(stream);
    return ZipOpenResult::InvalidArchive;
  }
  zip_error_fini(&error);
  // The source, and with it the stream, is freed when the archive does not open.
  archive_ = open_source(source, open_error_);
  return archive_ ? ZipOpenResult::Ok : ZipOpenResult::InvalidArchive;
}

ZipOpenResult ZipArchive::open_memory(const uint8_t* data, uint64_t size) {
  close();
  open_error_.clear();
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_buffer_create(data, size, 0, &error);
  zip_error_fini(&error);
  if (!source) return ZipOpenResult::InvalidArchive;
  archive_ = open_source(source, open_error_);
  return archive_ ? ZipOpenResult::Ok : ZipOpenResult::InvalidArchive;
}

ZipOpenResult ZipArchive::open_descriptor(int fd, uint64_t size) {
  close();
  open_error_.clear();
  auto* state = new DescriptorSource{fd, size, 0, {}};
  zip_error_init(&state->error);
  zip_error_t error;
  zip_error_init(&error);
  zip_source_t* source = zip_source_function_create(read_descriptor, state, &error);
  zip_error_fini(&error);
  if (!source) {
    zip_error_fini(&state->error);
    delete state;
    return ZipOpenResult::InvalidArchive;
  }
  archive_ = open_source(source, open_error_);
  return archive_ ? ZipOpenResult::Ok : ZipOpenResult::InvalidArchive;
}

void ZipArchive::close() {
  if (archive_) zip_discard(archive_);
  archive_ = nullptr;
}

std::optional<uint64_t> ZipArchive::entry_count() const {
  if (!archive_) return std::nullopt;
  const zip_int64_t count = zip_get_num_entries(archive_, 0);
  if (count < 0) return std::nullopt;
  return static_cast<uint64_t>(count);
}

std::optional<ZipEntry> ZipArchive::entry(uint64_t index) const {
  if (!archive_) return std::nullopt;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_stat_index(archive_, index, kRawNames, &st) != 0) return std::nullopt;
  const bool encrypted = (st.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && st.encryption_method != ZIP_EM_NONE;
  // An AES entry carries no CRC-32 (its data has its own check).
  const zip_uint64_t kNeeded = ZIP_STAT_NAME | ZIP_STAT_INDEX | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE |
                               ZIP_STAT_COMP_METHOD | (encrypted ? 0 : ZIP_STAT_CRC);
  if ((st.valid & kNeeded) != kNeeded) return std::nullopt;
  ZipEntry entry;
  entry.name = st.name;
  entry.index = st.index;
  entry.size = st.size;
  entry.compressed_size = st.comp_size;
  entry.method = static_cast<uint16_t>(st.comp_method);
  entry.crc = (st.valid & ZIP_STAT_CRC) != 0 ? st.crc : 0;
  entry.encryption = encrypted ? st.encryption_method : 0;
  return entry;
}

std::optional<uint64_t> ZipArchive::find(const std::string& name) const {
  if (!archive_) return std::nullopt;
  const zip_int64_t index = zip_name_locate(archive_, name.c_str(), kRawNames);
  if (index < 0) return std::nullopt;
  return static_cast<uint64_t>(index);
}

bool ZipArchive::read_exact(uint64_t index, uint8_t* destination, uint64_t size, std::string* reason) const {
  const auto failed = [&](std::string why) {
    if (reason) *reason = std::move(why);
    return false;
  };
  if (!archive_) return failed("the archive is not open");
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (!file) return failed(std::string("it cannot be read (") + zip_error_strerror(zip_get_error(archive_)) + ")");
  std::string why;
  uint64_t done = 0;
  while (done < size) {
    const zip_int64_t got = zip_fread(file, destination + done, size - done);
    if (got < 0) {
      why = std::string("it cannot be read (") + zip_error_strerror(zip_file_get_error(file)) + ")";
      break;
    }
    if (got == 0) {
      why = "it ends after " + std::to_string(done) + " of its " + std::to_string(size) + " bytes";
      break;
    }
    done += static_cast<uint64_t>(got);
  }
  // Reading past the declared end must give nothing more; it is also where the checksum is
  // checked.
  if (why.empty()) {
    uint8_t extra = 0;
    const zip_int64_t got = zip_fread(file, &extra, 1);
    if (got < 0) {
      why = std::string("it cannot be read (") + zip_error_strerror(zip_file_get_error(file)) + ")";
    } else if (got > 0) {
      why = "it holds more than its " + std::to_string(size) + " bytes";
    }
  }
  const int closed = zip_fclose(file);
  if (why.empty() && closed != 0) {
    zip_error_t error;
    zip_error_init_with_code(&error, closed);
    why = std::string("it cannot be read (") + zip_error_strerror(&error) + ")";
    zip_error_fini(&error);
  }
  return why.empty() || failed(why);
}

bool ZipArchive::read(uint64_t index, std::vector<uint8_t>& out, uint64_t max_size) const {
  out.clear();
  const std::optional<ZipEntry> info = entry(index);
  if (!archive_ || !info || info->size > max_size) return false;
  // libzip checks the CRC-32 only of bytes that come; an empty entry must name the empty one.
  if (info->size == 0 && info->crc != 0) return false;
  zip_file_t* file = zip_fopen_index(archive_, index, 0);
  if (!file) return false;
  // The declared size is only the archive's word: the buffer grows with the bytes that really
  // come out (at most doubling), so a small archive that declares a large entry allocates little.
  constexpr uint64_t kFirstPiece = 64 * 1024;
  std::vector<uint8_t> bytes;
  bool ok = true;
  while (bytes.size() < info->size) {
    const uint64_t room = std::max<uint64_t>(bytes.size(), kFirstPiece);
    const size_t want = static_cast<size_t>(std::min<uint64_t>(info->size - bytes.size(), room));
    const size_t had = bytes.size();
    bytes.resize(had + want);
    const zip_int64_t got = zip_fread(file, bytes.data() + had, want);
    if (got <= 0) {
      ok = false;
      break;
    }
    bytes.resize(had + static_cast<size_t>(got));
  }
  // Reading past the declared end must give nothing more; it is also where the checksum is
  // checked.
  if (ok) {
    uint8_t extra = 0;
    ok = zip_fread(file, &extra, 1) == 0;
  }
  if (zip_fclose(file) != 0) ok = false;
  if (!ok) return false;
  out = std::move(bytes);
  return true;
}

std::unique_ptr<ZipStoredBytes> ZipArchive::open_stored_bytes(uint64_t index) const {
  if (!archive_) return nullptr;
  zip_file_t* file = zip_fopen_index(archive_, index, ZIP_FL_COMPRESSED);
  if (!file) return nullptr;
  return std::make_unique<ZipStoredBytes>(file);
}

// ---- ZipReader ----------------------------------------------------------------------------------

ZipOpenResult ZipReader::open(const std::filesystem::path& path) {
  std::lock_guard lock(mutex_);
  return archive_.open_file(path);
}

std::string ZipReader::open_error() const {
  std::lock_guard lock(mutex_);
  return archive_.open_error();
}

void ZipReader::close() {
  std::lock_guard lock(mutex_);
  archive_.close();
}

bool ZipReader::is_open() const {
  std::lock_guard lock(mutex_);
  return archive_.is_open();
}

std::vector<ZipEntry> ZipReader::entries() const {
  std::lock_guard lock(mutex_);
  std::vector<ZipEntry> result;
  const uint64_t count = archive_.entry_count().value_or(0);
  for (uint64_t i = 0; i < count; ++i) {
    if (std::optional<ZipEntry> entry = archive_.entry(i)) result.push_back(std::move(*entry));
  }
  return result;
}

std::optional<uint64_t> ZipReader::find(const std::string& name) const {
  std::lock_guard lock(mutex_);
  return archive_.find(name);
}

std::optional<ZipEntry> ZipReader::entry(uint64_t index) const {
  std::lock_guard lock(mutex_);
  return archive_.entry(index);
}

bool ZipReader::read(uint64_t index, std::vector<uint8_t>& out, uint64_t max_size) const {
  std::lock_guard lock(mutex_);
  return archive_.read(index, out, max_size);
}

}  // namespace platform
