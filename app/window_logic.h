// The main window's arithmetic and texts: the bit rate read from the combo box, sizes and lengths
// as the window shows them, the output names, and the preview duration.
#pragma once

#include <QString>
#include <cstdint>

namespace zdx {

// The number at the start of a bit-rate text: "128 kbit/s" -> 128, " 56.5k" -> 56.5, "abc" -> 0.
double ParseBitrate(const QString& strText);
// "96 kbit/s": how the box lists a rate.
QString BitrateText(int32_t nKbps);

// "950 bytes", "141 kB", "12.3 MB" (1 kB is 1000 bytes).
QString FormatSize(int64_t nBytes);
// "0:07", "3:21", "1:02:03".
QString FormatLength(int32_t nMs);

// Every output is named <folder>/<base>-<rate>k.mp3. A base that already ends in such a suffix of
// ours ("song-56k") has it replaced rather than a second one added.
QString StripRateSuffix(const QString& strBase);
// After an input file was chosen: the input's base name, in the output folder. The input's name
// is kept whole, so the output never takes the name of the input it is made from.
QString OutputNameForInput(const QString& strOutputFolder, const QString& strInputFile,
                           int32_t nKbps);
// After the save dialog: the chosen name less its three-letter extension and any rate suffix.
QString OutputNameFromSaveDialog(const QString& strChosenFile, int32_t nKbps);
// After a new bit rate: the current output's folder and base with the new rate; the input's base
// when the current text names no file.
QString OutputNameForBitrate(const QString& strCurrentOutput, const QString& strInputFile,
                             int32_t nKbps);
// Output name of a further file of a queue: made as for a chosen input, in the folder of the first
// file's output (which the user sees and may have changed), or in strChosenFolder when that text
// names no file.
QString QueueOutputName(const QString& strFirstOutput, const QString& strChosenFolder,
                        const QString& strInputFile, int32_t nKbps);

inline constexpr int kPreviewSecondsMin = 5;
inline constexpr int kPreviewSecondsMax = 15;
// One step up or down, wrapping around at both ends (15 + 1 -> 5, 5 - 1 -> 15).
int StepPreviewDuration(int nSeconds, bool bUp);
QString FormatPreviewDuration(int nSeconds);  // two digits: "05"

}  // namespace zdx
