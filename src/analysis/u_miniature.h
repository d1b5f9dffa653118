#pragma once
// Drive miniatures: a small picture per member in which each pixel is the entropy of one sampled
// member sector, coloured along the visible spectrum (violet 0 .. red 1). Widget-free: the colour
// mapping, the sampling and the pixels of one picture row; the window is shell/u_miniature_form.
#include <cstdint>
#include <string>
#include <vector>

#include "analysis/process_entropy.h"

namespace rq {

struct TRgb {
  uint8_t R = 0, G = 0, B = 0;
  bool operator==(const TRgb&) const = default;
};

// The colour of light of wavelength Lambda nm (380..780 visible; black elsewhere), gamma 0.8,
// each component rounded half to even.
TRgb WavelengthToRGB(double Lambda);
// WavelengthToRGB(380 + 320 v), the wavelength clamped to 380..700.
TRgb Value_To_RGB(double v);
// Value_To_RGB as a colour value with red in the low byte: 0x00BBGGRR.
uint32_t Spectrum_Color(double v);

// The colour of a pixel whose sector cannot be read (the legend's "error" swatch).
inline constexpr TRgb kMiniatureErrorColor{255, 255, 255};
// The colour of a picture before its first run (and of its "?").
inline constexpr TRgb kMiniatureUnusedColor{128, 128, 128};

// Picture sides accepted: a number is clamped into 1..4096 (no text gives 1).
inline constexpr int32_t kMiniatureMaxSide = 4096;
int32_t Clamp_Miniature_Side(int64_t v);

// Sectors per pixel for N sectors over P pixels: (N - 1) div P + 1, at least 1 (also for N <= 0).
int64_t Miniature_Delta(int64_t N, int64_t P);

// The size of the smallest present member in sectors (Min_Member_Sectors + CurRaidStart), or 0
// with no member present.
int64_t Miniature_Common_Size();

// The log texts of a run.
std::string Miniature_Pixels_Text(int64_t P, int32_t H, int32_t W, int64_t Delta);
std::string Miniature_Sectors_Text(int64_t P, int64_t Delta);
std::string Miniature_Line_Text(int32_t j, int32_t W, int64_t Delta);

// Row j of member index i (0-based) in a picture W wide: pixel k is sector (j W + k) Delta, read
// directly (not through the cached pointer) or from Ents; Row gets W colours.
void Fill_Miniature_Row(const TEnts& Ents, int32_t i, int32_t j, int32_t W, int64_t Delta, std::vector<TRgb>& Row);

}  // namespace rq
