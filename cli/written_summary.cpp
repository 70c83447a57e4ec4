/*
 * Opens a finished audio file through a CQuillon made for the call and turns what it reads into
 * text for the user. One entry point describes the file, the other reports where its encoder
 * strayed from the settings asked. Both need the input info and the coding; when either is
 * refused, the first falls back to name and size and the second returns an empty text. The
 * formatters below them keep no state between calls.
 */
#include "cli/written_summary.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "zendrafix/quillon.h"

namespace zdx::cli {
namespace {

std::string ChannelsText(const SInputInfo& info, const SInputCoding& coding) {
  if (info.channels == 1) return "mono";
  std::string strText = info.channels == 2 ? "stereo" : std::to_string(info.channels) + " channels";
  // Any other stereo mode adds nothing, so the text stays at the bare channel wording.
  if (coding.stereo_mode == ZDX_MP3_STEREO_JOINT) strText += " (joint)";
  if (coding.stereo_mode == ZDX_MP3_STEREO_PLAIN) strText += " (plain)";
  return strText;
}

// MP3 tells constant from variable by its frames; other lossy formats give an average.
std::string BitrateText(const SInputInfo& info, const SInputCoding& coding) {
  // PCM's rate follows from the rest of the line.
  if (info.bitrate_kbps <= 0 || coding.pcm) return std::string();
  std::string strText = std::to_string(info.bitrate_kbps) + " kbit/s";
  // vbr has three outcomes: 0 is constant, 1 is variable, and anything else falls through to the
  // lines below as not known.
  if (coding.vbr == 0) return strText + " CBR";
  if (coding.vbr == 1) return strText + " VBR average";
  // A coding with a bit depth gets the bare figure; only one without it is called an average.
  if (coding.bits_per_sample > 0) return strText;
  return strText + " average";
}

}  // namespace

std::string EncoderChangeNote(const std::string& strPath, const SOutputSettings& asked,
                              bool bBitrateAsked) {
  CQuillon quillon;
  quillon.SetInputFile(strPath);
  SInputInfo info{};
  SInputCoding coding{};
  if (!quillon.GetInputInfo(info) || !quillon.GetInputCoding(coding)) return std::string();
  // A requested rate of 0 or less means none was asked for, so it can never count as a difference.
  const bool bRate = asked.samples_per_sec > 0 && info.samples_per_sec != asked.samples_per_sec;
  const int32_t nAsked = asked.bitrate_kbps;
  const int32_t nWrote = info.bitrate_kbps;
  bool bBitrate = false;
  if (bBitrateAsked && nAsked > 0 && nWrote > 0 && !asked.vbr && !coding.pcm) {
    // A constant rate must match exactly. An unknown one is compared in whole numbers: with 128
    // asked, 96 gives 32 * 4 = 128 and passes, while 95 gives 33 * 4 = 132 and is noted. A file
    // marked variable (vbr 1) meets neither branch, so its rate is not reported.
    if (coding.vbr == 0)
      bBitrate = nWrote != nAsked;
    else if (coding.vbr < 0)
      bBitrate = std::abs(nWrote - nAsked) * 4 > nAsked;
  }
  if (!bRate && !bBitrate) return std::string();
  // "96 kbit/s at 32000 Hz", "64 kbit/s" or "32000 Hz".
  const auto Text = [&](int32_t nKbps, int32_t nRate) {
    // Both halves of the note go through the same two flags, so what was written and what was
    // asked always name the same quantities.
    const std::string strKbps = bBitrate ? std::to_string(nKbps) + " kbit/s" : std::string();
    const std::string strRate = bRate ? std::to_string(nRate) + " Hz" : std::string();
    return strKbps + (bBitrate && bRate ? " at " : "") + strRate;
  };
  return "note: the encoder wrote " + Text(nWrote, info.samples_per_sec) + " where " +
         Text(nAsked, asked.samples_per_sec) + " was asked";
}

std::string DurationText(int64_t nMs) {
  if (nMs < 0) nMs = 0;
  const int64_t nHours = nMs / 3600000;
  // Division runs before the remainder: 201750 ms gives 201750 / 60000 % 60 = 3 minutes, 201 % 60
  // = 21 seconds and 750 ms, shown as 3:21.750.
  const int64_t nMinutes = nMs / 60000 % 60;
  const int64_t nSeconds = nMs / 1000 % 60;
  char text[40];
  if (nHours > 0)
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(nHours),
                  static_cast<long long>(nMinutes), static_cast<long long>(nSeconds),
                  static_cast<long long>(nMs % 1000));
  else
    std::snprintf(text, sizeof text, "%lld:%02lld.%03lld", static_cast<long long>(nMinutes),
                  static_cast<long long>(nSeconds), static_cast<long long>(nMs % 1000));
  return text;
}

std::string SizeText(uint64_t nBytes) {
  char text[40];
  const double f = static_cast<double>(nBytes);
  // The unit is chosen on the exact byte count, before rounding: 999 stays in bytes and 1000
  // becomes 1.0 kB.
  if (nBytes < 1000)
    std::snprintf(text, sizeof text, "%llu bytes", static_cast<unsigned long long>(nBytes));
  else if (nBytes < 1000000)
    std::snprintf(text, sizeof text, "%.1f kB", f / 1e3);
  else if (nBytes < 1000000000)
    std::snprintf(text, sizeof text, "%.1f MB", f / 1e6);
  else
    std::snprintf(text, sizeof text, "%.2f GB", f / 1e9);
  return text;
}

std::string WrittenSummary(const std::string& strPath, const std::string& strShown) {
  std::error_code error;
  // With an error code passed in, a missing file does not throw; the returned number means nothing
  // then, so error is tested before it is used.
  const uintmax_t nBytes = std::filesystem::file_size(strPath, error);
  const std::string strSize = error ? std::string("size unknown") : SizeText(nBytes);

  CQuillon quillon;
  quillon.SetInputFile(strPath);
  SInputInfo info{};
  SInputCoding coding{};
  // An output the library cannot read back (SMAF) is told by its size alone.
  if (!quillon.GetInputInfo(info) || !quillon.GetInputCoding(coding))
    return "wrote " + strShown + " (" + strSize + ")";

  std::string strLine = "wrote " + strShown + ": " +
                        std::string(info.kind ? info.kind : info.format) + ", " +
                        std::to_string(info.samples_per_sec) + " Hz, " + ChannelsText(info, coding);
  if (coding.bits_per_sample > 0) strLine += ", " + std::to_string(coding.bits_per_sample) + "-bit";
  // An empty text leaves out the field together with its comma.
  if (const std::string strRate = BitrateText(info, coding); !strRate.empty())
    strLine += ", " + strRate;
  return strLine + ", " + DurationText(info.duration_ms) + ", " + strSize;
}

}  // namespace zdx::cli
