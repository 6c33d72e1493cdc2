# The translator's front end: decoder, function analysis and instruction translation.
if(VELK_HAVE_MIPS_TOOLCHAIN)
  find_program(VELK_MIPS_OBJCOPY mips-linux-gnu-objcopy REQUIRED)
  find_library(VELK_CAPSTONE capstone REQUIRED)
  # The decoder's instruction list, assembled for the console's processor.
  set(words_dir ${VELK_MIPS_FIXTURE_ROOT}/decoder_words)
  file(MAKE_DIRECTORY ${words_dir})
  set(words_source ${CMAKE_CURRENT_LIST_DIR}/mips/decoder_words.S)
  add_custom_command(OUTPUT ${words_dir}/decoder_words.bin
    COMMAND ${VELK_MIPS_GCC} -march=vr4300 -mabi=o64 -mno-abicalls -fno-pic -c ${words_source}
            -o ${words_dir}/decoder_words.o
    COMMAND ${VELK_MIPS_OBJCOPY} -O binary -j .text ${words_dir}/decoder_words.o ${words_dir}/decoder_words.bin
    DEPENDS ${words_source}
    COMMENT "MIPS fixture: the decoder's instruction list"
    VERBATIM)
  add_custom_target(mips_decoder_words DEPENDS ${words_dir}/decoder_words.bin)

  # capstone is the oracle of this test only.
  velk_test(mips_decoder
    SOURCES translator/decoder_test.cpp
    DEPS mipsforge test_support ${VELK_CAPSTONE}
  DEPENDS mips_decoder_words
  DEFINES VELK_DECODER_WORDS="${words_dir}/decoder_words.bin"
                                                  VELK_DECODER_SOURCE="${words_source}")
endif()

velk_mips_fixture(translate_mix SOURCES mips/translate_mix.c SIDE mips/translate_mix.side)
velk_mips_fixture(translate_mix_o64 SOURCES mips/translate_mix.c SIDE mips/translate_mix.side ABI o64)

set(_velk_analysis_fixtures)
if(VELK_HAVE_MIPS_TOOLCHAIN)
  set(_velk_analysis_fixtures
    DEPENDS mips_fixture_switch_table mips_fixture_translate_mix mips_fixture_translate_mix_o64
    DEFINES VELK_MIPS_FIXTURES="${VELK_MIPS_FIXTURE_ROOT}")
endif()
velk_test(mips_analysis
  SOURCES translator/analysis_test.cpp
  DEPS mipsforge mod_test_support test_support
  SANITIZE ${_velk_analysis_fixtures})

find_package(fmt REQUIRED)
set(_velk_translate_fixtures)
if(VELK_HAVE_MIPS_TOOLCHAIN)
  set(_velk_translate_fixtures
    DEPENDS mips_fixture_switch_table mips_fixture_wide_registers mips_fixture_translate_mix
            mips_fixture_translate_mix_o64
    DEFINES VELK_MIPS_FIXTURES="${VELK_MIPS_FIXTURE_ROOT}")
endif()
velk_test(mips_translate
  SOURCES translator/translate_test.cpp
  DEPS mipsforge mod_test_support test_support fmt::fmt
  SANITIZE ${_velk_translate_fixtures})

# The live generator: requests built into native code and run on console memory.
velk_test(live_generator
  SOURCES translator/live_generator_test.cpp
  DEPS mipsforge_live runtime test_support
  SANITIZE)
