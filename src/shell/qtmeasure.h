#pragma once
// Text widths and the screen resolution as Qt reports them.
#include "platform/screeninfo.h"
#include "platform/textmeasure.h"

namespace rq {

class TQtTextMeasurer : public TextMeasurer {
 public:
  // Width by the font metrics of the named font (its substitute when it is missing) and size.
  int Text_Width(const std::string& text, const std::string& fontName, int fontSize) const override;
};

class TQtScreenInfo : public ScreenInfo {
 public:
  // The primary screen's logical resolution; 96 without a screen.
  int Logical_Dpi_X() const override;
};

}  // namespace rq
