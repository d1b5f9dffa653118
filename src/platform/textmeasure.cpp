/*
 * Keeps one swappable text measurer; when none is installed, a fixed-pitch fallback answers, which
 * ignores font and size.
 */
#include "platform/textmeasure.h"

namespace rq {
namespace {

class FixedPitch final : public TextMeasurer {
 public:
  int Text_Width(const std::string& text, const std::string&, int) const override {
    int chars = 0;
    for (unsigned char c : text)
      if ((c & 0xC0) != 0x80) ++chars;  // count UTF-8 characters, not bytes
    // For example, "héllo" is 6 bytes but 5 characters, so it measures 35 pixels.
    return chars * 7;
  }
};

const FixedPitch kFixed;
const TextMeasurer* g_measurer = nullptr;

}  // namespace

const TextMeasurer& Current_Text_Measurer() { return g_measurer ? *g_measurer : kFixed; }

const TextMeasurer* Set_Text_Measurer(const TextMeasurer* m) {
  const TextMeasurer* old = g_measurer;
  g_measurer = m;
  return old;
}

}  // namespace rq
