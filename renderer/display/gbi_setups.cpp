// The built-in set-ups of the microcode families, by family code.
#include "renderer/display/gbi.h"
#include "renderer/display/rdp_handlers.h"

namespace Vexel {

const GBISetupTable& builtinGBISetups() {
  // Families whose command tables are not built yet have no set-up: they get the RDP handlers only.
  static const GBISetupTable setups = [] {
    GBISetupTable table;
    table.rdpHandlers = setupRDPHandlers;
    return table;
  }();
  return setups;
}

}  // namespace Vexel
