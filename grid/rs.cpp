#include "grid/rs.h"

#include "toolkit/core/units.h"
#include <utility>
#include "toolkit/core/sysutils.h"
#include "toolkit/gfx/drawtext.h"
#include "toolkit/ui/comctrls.h"

// ---- The unit's process-wide objects -----------------------------------------------------

TgpScreenTolerances ScaledTolerances(int screen_height) {
  TgpScreenTolerances t;
  t.SizingZone = MulDiv(screen_height, 8, 640);
  t.DropTolerance = MulDiv(screen_height, 8, 640);
  t.DropToleranceSmall = MulDiv(screen_height, 4, 640);
  return t;
}

namespace {

// Freed by the unit's shut-down only, never by static destruction.
using SharedUnit = TUnitObject<TrsShared>;

// The height the tolerances scale with; a screen of 480 lines where none is.
int ToleranceScreenHeight() {
  const int height = ScreenHeight();
  return height > 0 ? height : 480;
}

}  // namespace

TrsShared& rsShared() {
  return SharedUnit::Get("rs", [] {
    auto shared = std::make_unique<TrsShared>();
    shared->EditPainter = std::make_unique<TfvPainter>();
    shared->EditAttrs = std::make_unique<TvpCellAttrs>();
    shared->Tolerances = ScaledTolerances(ToleranceScreenHeight());
    shared->DragList = std::make_unique<TList>();
    return shared;
  });
}

void FreeRsShared() { SharedUnit::Free(); }
