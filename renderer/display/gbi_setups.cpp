// The built-in set-ups of the microcode families, by family code.
#include "renderer/display/f3d_handlers.h"
#include "renderer/display/gbi.h"
#include "renderer/display/rdp_handlers.h"
#include "renderer/display/s2dex_handlers.h"

namespace Vexel {

// Built once, on the first call, and kept until the process ends, so a manager can hold its
// address. Codes 0 and 1 stay null: familyTable runs family set-ups only from code 2 up, and those
// two tables get their handlers from the RDP set-up alone.
const GBISetupTable& builtinGBISetups() {
  static const GBISetupTable setups = [] {
    GBISetupTable table;
    table.rdpHandlers = setupRDPHandlers;
    table.families[FamilyF3D] = setupF3D;
    table.families[FamilyF3DFamily3] = setupF3DFamily3;
    table.families[FamilyF3DFamily4] = setupF3DFamily4;
    table.families[FamilyF3DFamily5] = setupF3DFamily5;
    table.families[FamilyF3DEX] = setupF3DEX;
    table.families[FamilyF3DEX2] = setupF3DEX2;
    table.families[FamilyF3DZEX2] = setupF3DZEX2;
    table.families[FamilyS2DEX] = setupS2DEX;
    table.families[FamilyS2DEX2] = setupS2DEX2;
    table.families[FamilyL3DEX2] = setupL3DEX2;
    return table;
  }();
  return setups;
}

}  // namespace Vexel
