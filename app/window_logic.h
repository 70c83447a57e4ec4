// The main window's arithmetic and texts: the bit rate read from the combo box, the output size
// estimate, the output names of the three ways a name is made, and the preview duration.
#pragma once

#include <QString>
#include <cstdint>
#include <optional>

namespace zdx {

// The number at the start of a bit-rate text: "128 kbit/s" -> 128, " 56.5k" -> 56.5, "abc" -> 0.
double ParseBitrate(const QString& strText);
// Rounded to the nearest integer with halves to even; empty when it does not fit.
std::optional<int32_t> BitrateToInt32(double fBitrate);
std::optional<int16_t> BitrateToInt16(double fBitrate);
// The bit rate as it appears in a file name: plain decimal, no leading blank ("56", "56.5").
QString BitrateToText(double fBitrate);

// "3177kb" for 180000 ms at 128 kbit/s; "0kb" for a rate outside the list. Empty when the estimate
// does not fit a 16-bit count of kilobytes: the label then keeps its previous text.
std::optional<QString> GetEstimatedSize(int32_t nDurationMs, int16_t nBitrate);

// Output name after an input file was chosen: folder/base-<rate>k.mp3.
QString OutputNameForInput(const QString& strOutputFolder, const QString& strInputFile,
                           double fBitrate);
// Output name after the save dialog: the chosen name less its ".xxx" extension, then <rate>k.mp3.
QString OutputNameFromSaveDialog(const QString& strChosenFile, double fBitrate);
// Output name after a new bit rate: folder of the current output/base of the input<rate>k.mp3.
QString OutputNameForBitrate(const QString& strCurrentOutput, const QString& strInputText,
                             double fBitrate);
// Output name of a further file of a queue: made as for a chosen input, in the folder of the first
// file's output (which the user sees and may have changed), or in strChosenFolder when that text
// names no file.
QString QueueOutputName(const QString& strFirstOutput, const QString& strChosenFolder,
                        const QString& strInputFile, double fBitrate);

inline constexpr int kPreviewSecondsMin = 5;
inline constexpr int kPreviewSecondsMax = 15;
// One step up or down, wrapping around at both ends (15 + 1 -> 5, 5 - 1 -> 15).
int StepPreviewDuration(int nSeconds, bool bUp);
QString FormatPreviewDuration(int nSeconds);  // two digits: "05"

}  // namespace zdx
