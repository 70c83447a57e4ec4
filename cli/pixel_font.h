// A 5 x 7 pixel font for the labels of the command's pictures: digits and the few letters that
// axis labels need ("0.5 s", "16.4 kHz", "-60 dB"). Other characters are drawn as a gap.
#pragma once

#include <cstdint>
#include <string>

namespace zdx::cli {

inline constexpr int kGlyphWidth = 5;
inline constexpr int kGlyphHeight = 7;
inline constexpr int kGlyphAdvance = 6;

// Whether the pixel (x 0..4, y 0..6 from the top) of the character is set.
bool GlyphPixel(char c, int x, int y);
// Width in pixels of a text drawn with this font.
int TextWidth(const std::string& strText);

}  // namespace zdx::cli
