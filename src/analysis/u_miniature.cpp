/*
 * Maps entropy values to spectrum colours and fills the rows of a miniature picture. Value_To_RGB
 * spreads 0..1 over 380..700 nm. WavelengthToRGB builds piecewise-linear red, green and blue ramps
 * with an intensity factor that fades at both ends, and Component applies the 0.8 power and
 * rounding. Fill_Miniature_Row samples sectors Delta apart and colours each readable one; the
 * other functions size the picture and word its log lines.
 */
#include "analysis/u_miniature.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "analysis/process.h"
#include "foundation/format.h"

namespace rq {

namespace {

uint8_t Component(double c, double f) {
  if (c == 0) return 0;
  const double v = std::nearbyint(255.0 * std::pow(c * f, 0.8));  // the default mode: half to even
  return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

}  // namespace

TRgb WavelengthToRGB(double Lambda) {
  const double l = Lambda;
  // The truncated wavelength picks the band, while the fractional value drives the ramp.
  // Non-finite input becomes -1 and so gives black.
  const int64_t w = std::isfinite(l) ? static_cast<int64_t>(l) : -1;
  double r = 0, g = 0, b = 0;
  // At 465 nm, green ramps to (465 - 440) / 50 = 0.5 and blue is 1 at full intensity, giving G =
  // 255 × 0.5^0.8 ≈ 146 and B = 255.
  if (w >= 380 && w <= 439) {
    r = (440 - l) / 60;
    b = 1;
  } else if (w >= 440 && w <= 489) {
    g = (l - 440) / 50;
    b = 1;
  } else if (w >= 490 && w <= 509) {
    g = 1;
    b = (510 - l) / 20;
  } else if (w >= 510 && w <= 579) {
    r = (l - 510) / 70;
    g = 1;
  } else if (w >= 580 && w <= 644) {
    r = 1;
    g = (645 - l) / 65;
  } else if (w >= 645 && w <= 780) {
    r = 1;
  }
  double f = 0;
  if (w >= 380 && w <= 419) f = 0.3 + 0.7 * (l - 380) / 40;
  else if (w >= 420 && w <= 700) f = 1;
  else if (w >= 701 && w <= 780) f = 0.3 + 0.7 * (780 - l) / 80;
  return {Component(r, f), Component(g, f), Component(b, f)};
}

TRgb Value_To_RGB(double v) {
  // v = 1 gives 700 nm, which is pure red (255, 0, 0). v = 0 gives 380 nm, where equal red and
  // blue are dimmed by the factor 0.3.
  double l = 380.0 + 320.0 * v;
  l = std::isnan(l) ? 380.0 : std::clamp(l, 380.0, 700.0);
  return WavelengthToRGB(l);
}

uint32_t Spectrum_Color(double v) {
  const TRgb c = Value_To_RGB(v);
  return static_cast<uint32_t>(c.R) | static_cast<uint32_t>(c.G) << 8 | static_cast<uint32_t>(c.B) << 16;
}

int32_t Clamp_Miniature_Side(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 1, kMiniatureMaxSide)); }

int64_t Miniature_Delta(int64_t N, int64_t P) {
  if (N <= 0 || P <= 0) return 1;
  // Rounding up ensures P pixels cover N sectors: N = 1,000,000 over P = 4096 gives 999,999 / 4096
  // + 1 = 245, and 245 × 4096 ≥ N.
  return (N - 1) / P + 1;
}

int64_t Miniature_Common_Size() {
  const int64_t min = Min_Member_Sectors();
  if (min == INT64_MAX) return 0;  // no member present
  if (CurRaidStart > 0 && min > INT64_MAX - CurRaidStart) return INT64_MAX;
  return std::max<int64_t>(0, min + CurRaidStart);
}

std::string Miniature_Pixels_Text(int64_t P, int32_t H, int32_t W, int64_t Delta) {
  return Format("Minature has %d (%dx%d) pixels, \xCE\x94 is %d", P, H, W, Delta);
}

std::string Miniature_Sectors_Text(int64_t P, int64_t Delta) {
  return Format("Pixels represent sectors 0, %d, ..., %d", Delta, (P - 1) * Delta);
}

std::string Miniature_Line_Text(int32_t j, int32_t W, int64_t Delta) {
  // With j = 2, W = 100 and Delta 10, the line covers pixels 200-299 and sectors 2000, 2010, ...,
  // 2990.
  const int64_t row = static_cast<int64_t>(j) * Delta * W;
  return Format("Line %d, pixels %d-%d, sectors %d, %d, ..., %d", j, static_cast<int64_t>(j) * W,
                static_cast<int64_t>(j + 1) * W - 1, row, row + Delta, row + Delta * W - Delta);
}

void Fill_Miniature_Row(const TEnts& Ents, int32_t i, int32_t j, int32_t W, int64_t Delta, std::vector<TRgb>& Row) {
  // Pixels start in the error colour, so any sector whose read fails stays white.
  Row.assign(static_cast<size_t>(std::max(0, W)), kMiniatureErrorColor);
  for (int32_t k = 0; k < W; ++k) {
    const int64_t s = (static_cast<int64_t>(j) * W + k) * Delta;
    double e = 0;
    if (Drive_Sector_Entropy(Ents, i, s, e, false)) Row[static_cast<size_t>(k)] = Value_To_RGB(e);
  }
}

}  // namespace rq
