/*
 * Holds the installed screen information in a global pointer, falling back to a fixed 96 pixels
 * per inch while none is installed.
 */
#include "platform/screeninfo.h"

namespace rq {
namespace {

class Standard final : public ScreenInfo {
 public:
  int Logical_Dpi_X() const override { return 96; }
};

const Standard kStandard;
const ScreenInfo* g_screen = nullptr;

}  // namespace

const ScreenInfo& Current_Screen_Info() { return g_screen ? *g_screen : kStandard; }

const ScreenInfo* Set_Screen_Info(const ScreenInfo* s) {
  const ScreenInfo* old = g_screen;
  g_screen = s;
  return old;
}

}  // namespace rq
