/*
 * Judges option values and builds the message for the first one that is not accepted; an empty
 * string means acceptance, so callers test for emptiness. The format's limits come from its
 * record, either as a list or as a range. The selection is judged in two steps: first the bare
 * values, then, once the input's length is known, its order and place in the input.
 */
#include "cli/refusals.h"

#include <algorithm>
#include <optional>

#include "cli/progress.h"

namespace zdx::cli {
namespace {

// The volume's range, as the control keeps it (it clamps what a host sets).
constexpr int32_t kMinVolume = 10;
constexpr int32_t kMaxVolume = 500;

// "a, b or c" of a list ending in 0.
std::string ListText(const int32_t* pValues) {
  std::string strText;
  for (const int32_t* p = pValues; *p; ++p) {
    // p[1] looks ahead for the closing 0, which makes this value the last: 8, 16, 24, 0 becomes
    // "8, 16 or 24".
    if (p != pValues) strText += p[1] ? ", " : " or ";
    strText += std::to_string(*p);
  }
  return strText;
}

// The 0 that ends the list is not compared, so a given 0 is refused by any list.
bool InList(const int32_t* pValues, int32_t nValue) {
  for (const int32_t* p = pValues; *p; ++p)
    if (*p == nValue) return true;
  return false;
}

// The refusal of one value: against the list when there is one, else against the range.
std::string Check(const char* pszOption, const std::optional<int32_t>& value,
                  const SOutputFormat& format, const int32_t* pList, const zdx_range& range,
                  const char* pszBefore, const char* pszUnit) {
  // An option that was not given has nothing to refuse.
  if (!value) return {};
  const int32_t n = *value;
  // A list takes precedence over the range, whose two ends are both accepted.
  const bool bAccepted = pList ? InList(pList, n) : n >= range.min && n <= range.max;
  if (bAccepted) return {};
  const std::string strAccepted =
      pList ? ListText(pList) : std::to_string(range.min) + " to " + std::to_string(range.max);
  return std::string(pszOption) + " " + std::to_string(n) + ": " + format.name + " takes " +
         pszBefore + strAccepted + pszUnit;
}

std::string Duration(int32_t nMs) {
  char text[32];
  FormatTime(text, sizeof text, nMs);
  return std::string(text) + " (" + std::to_string(nMs) + " ms)";
}

}  // namespace

std::string FormatRefusal(const SOutputFormat& format, const ConvertOptions& options) {
  struct SCheck {
    unsigned nSetting;
    const char* pszOption;
    // A reference to the caller's option, which is enough because the table does not outlive the
    // call.
    const std::optional<int32_t>& value;
    const int32_t* pList;
    zdx_range range;
    const char* pszBefore;
    const char* pszUnit;
  };
  // The order of the rows decides which refusal is told when several values are out of bounds.
  const SCheck checks[] = {
      {ZDX_SETTING_RATE, "--rate", options.nRate, format.rates, format.rate_range, "", " Hz"},
      {ZDX_SETTING_BITRATE, "--bitrate", options.nBitrate, format.bitrates, format.bitrate_range,
       "", " kbit/s"},
      {ZDX_SETTING_QUALITY, "--quality", options.nQuality, nullptr, format.quality_range,
       "quality ", ""},
      {ZDX_SETTING_MODE, "--mode", options.nMode, nullptr, format.mode_range, "mode ", ""},
      {ZDX_SETTING_BITS, "--bits", options.nBits, format.sample_sizes, {}, "", " bits per sample"},
  };
  for (const SCheck& check : checks) {
    // Each setting is one bit in the format's mask of the settings it reads.
    if (!(format.reads & check.nSetting)) continue;
    std::string strRefusal = Check(check.pszOption, check.value, format, check.pList, check.range,
                                   check.pszBefore, check.pszUnit);
    if (!strRefusal.empty()) return strRefusal;
  }
  return {};
}

std::string SelectionValueRefusal(int32_t nVolume, int32_t nBegin, int32_t nEnd) {
  if (nVolume < kMinVolume || nVolume > kMaxVolume)
    return "--volume " + std::to_string(nVolume) + ": the volume goes from " +
           std::to_string(kMinVolume) + " to " + std::to_string(kMaxVolume) + " %";
  if (nBegin < 0)
    return "--begin " + std::to_string(nBegin) + ": a time from the start in ms, 0 or more";
  if (nEnd < 0)
    return "--end " + std::to_string(nEnd) +
           ": a time from the start in ms, 0 (to the end) or more";
  return {};
}

// With both at 0 the whole input is selected, and the caller can skip finding out its length.
bool SelectionNeedsDuration(int32_t nBegin, int32_t nEnd) {
  return nBegin > 0 || nEnd > 0;
}

std::string SelectionRefusal(const std::string& strInput, int32_t nDurationMs, int32_t nBegin,
                             int32_t nEnd) {
  // The length is added to the message only when it is known.
  const std::string strLength =
      nDurationMs > 0 ? "; '" + strInput + "' lasts " + Duration(nDurationMs) : std::string();
  // An end of 0 means "to the end"; any other end must come after the begin.
  if (nEnd != 0 && nEnd <= nBegin)
    return "--end " + std::to_string(nEnd) + " is not after --begin " + std::to_string(nBegin) +
           strLength;
  // An end past the input's length is not refused here; only the begin has to lie inside. With a
  // length of 60000, a begin of 60000 is refused and 59999 passes.
  if (nDurationMs > 0 && nBegin >= nDurationMs)
    return "--begin " + std::to_string(nBegin) + " is not before the end of the input" + strLength;
  return {};
}

}  // namespace zdx::cli
