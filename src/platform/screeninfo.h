#pragma once
// The screen's logical resolution, behind a seam so that font choices are testable.
namespace rq {

class ScreenInfo {
 public:
  virtual ~ScreenInfo() = default;
  // Logical pixels per inch across the screen.
  virtual int Logical_Dpi_X() const = 0;
};

// The installed screen information (96 pixels per inch unless the shell installed its own).
const ScreenInfo& Current_Screen_Info();
// Installs s (not owned) and answers the previous one; nullptr restores the default.
const ScreenInfo* Set_Screen_Info(const ScreenInfo* s);

}  // namespace rq
