#pragma once
// Measures text as the screen would show it, so layout logic stays free of widgets. The shell
// installs a font-metrics measurer; without one, every character counts 7 pixels.
#include <string>

namespace rq {

class TextMeasurer {
 public:
  virtual ~TextMeasurer() = default;
  // Width in pixels of text in the named font and point size.
  virtual int Text_Width(const std::string& text, const std::string& fontName, int fontSize) const = 0;
};

const TextMeasurer& Current_Text_Measurer();
// Installs m (not owned) and answers the previous one; nullptr restores the default.
const TextMeasurer* Set_Text_Measurer(const TextMeasurer* m);

}  // namespace rq
