# The mod manager: manifests, configuration schema and storage, error texts and the manager itself.
find_package(nlohmann_json 3 REQUIRED)

velk_library(mods
  SOURCES errors.cpp config.cpp manifest.cpp json_input.cpp json_file.cpp mod_list_reader.cpp config_storage.cpp config_files.cpp runtime_services.cpp
          manager.cpp config_saver.cpp runtime_adapter.cpp
  DEPS nlohmann_json::nlohmann_json platform
  PUBLIC_DEPS runtime)
