#pragma once
// A plain model of the vector unit of vector_unit.h, one lane at a time on the state in element
// order: each lane's accumulator is taken as one 48-bit integer, every product and sum is formed in
// 64 bits and the flags are booleans. It is written for clarity, not speed; the vector unit is
// checked against it.
#include <cstdint>

#include "game/audio/microcode/dmem.h"
#include "game/audio/microcode/vector_unit.h"

namespace game::audio::rsp::reference {

enum class Op { kVmulf, kVmacf, kVmudh, kVmadh, kVmudm, kVmudn, kVmadn, kVmudl, kVadd, kVaddc, kVsub,
                kVand, kVxor, kVlt, kVge };

// vd = vs op (vt through selector e), with the accumulator and flags as the operation leaves them.
void apply(VectorSnapshot& s, Op op, int vd, int vs, int vt, int e);

enum class Transfer { kLdv, kLqv, kLrv, kLsv, kSdv, kSqv, kSsv };

// The transfer at base + scale * off (scale 8, 16 or 2 by kind); e is the element of LDV, LSV, SDV and SSV.
void transfer(VectorSnapshot& s, Dmem dmem, Transfer kind, int vt, int e, uint32_t base, int32_t off);

}  // namespace game::audio::rsp::reference
