# The audio microcode as native code: the signal processor's DMEM, DMA and vector unit (with the
# per-lane reference model it is checked against), the command loop and the commands.
target_sources(game_system PRIVATE audio/microcode/dmem.cpp audio/microcode/vector_unit.cpp
  audio/microcode/vector_reference.cpp audio/microcode/aspmain.cpp audio/microcode/buffers.cpp
  audio/microcode/mixing.cpp audio/microcode/adpcm.cpp audio/microcode/resample.cpp
  audio/microcode/envmixer.cpp)
