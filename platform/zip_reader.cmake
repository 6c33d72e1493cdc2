# Reading zip archives (mod packages, texture-pack archives) over libzip.
find_package(PkgConfig REQUIRED)
pkg_check_modules(VELK_ZIP_LIBZIP REQUIRED IMPORTED_TARGET libzip)
velk_library(zip_reader SOURCES zip_reader.cpp DEPS PkgConfig::VELK_ZIP_LIBZIP)
