#pragma once
// Failure codes of the mod system. 0 is success in each; every failure also carries a free detail
// text naming the key, id or symbol that failed.
#include <cstdint>
#include <string>

namespace quorl::mods {

// Opening a package and reading its manifest.
enum class ModOpenError : int32_t {
  Good = 0,
  DoesNotExist = 1,
  NotAFileOrFolder = 2,
  FileError = 3,
  InvalidZip = 4,
  NoManifest = 5,
  FailedToParseManifest = 6,
  InvalidManifestSchema = 7,
  IncorrectManifestFieldType = 8,
  MissingConfigSchemaField = 9,
  IncorrectConfigSchemaType = 10,
  InvalidConfigSchemaDefault = 11,
  InvalidVersionString = 12,
  InvalidMinimumVersionString = 13,
  InvalidDependencyString = 14,
  MissingManifestField = 15,
  DuplicateMod = 16,
  WrongGame = 17,
  InvalidDisableOptionDependency = 18,
  InvalidHiddenOptionDependency = 19,
  DuplicateEnumStrings = 20,
};

// Loading the enabled mods when a game starts.
enum class ModLoadError : int32_t {
  Good = 0,
  InvalidGame = 1,
  MinimumVersionNotMet = 2,
  MissingDependency = 3,
  WrongDependencyVersion = 4,
  FailedToLoadCode = 5,
  RomPatchConflict = 6,
  FailedToLoadPatch = 7,
};

// The code steps of loading: symbol file, code handles, replacements, hooks and linking.
enum class CodeModLoadError : int32_t {
  Good = 0,
  InternalError = 1,
  HasSymsButNoBinary = 2,
  HasBinaryButNoSyms = 3,
  FailedToParseSyms = 4,
  MissingDependencyInManifest = 5,
  FailedToLoadNativeCode = 6,
  FailedToLoadNativeLibrary = 7,
  FailedToFindNativeExport = 8,
  FailedToRecompile = 9,
  InvalidReferenceSymbol = 10,
  InvalidImport = 11,
  InvalidCallbackEvent = 12,
  InvalidFunctionReplacement = 13,
  HooksUnavailable = 14,
  InvalidHook = 15,
  CannotBeHooked = 16,
  FailedToFindReplacement = 17,
  BaseRecompConflict = 18,
  ModConflict = 19,
  DuplicateExport = 20,
  OfflineModHooked = 21,
  NoSpecifiedApiVersion = 22,
  UnsupportedApiVersion = 23,
};

std::string mod_open_error_text(ModOpenError error);
std::string mod_load_error_text(ModLoadError error);
// Codes outside the table give "Unknown code mod loading error " and the number.
std::string code_mod_load_error_text(CodeModLoadError error);

}  // namespace quorl::mods
