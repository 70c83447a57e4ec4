/*
 * Holds the parts of the output check that need no decoding themselves: the scratch format and
 * path, the allowed deviation, and the verdict on a finished decode. VerifyFailure looks at the
 * decode's result first, then at damage, and at the length last.
 */
#include "cli/batch_verify.h"

#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cli/written_summary.h"

namespace zdx::cli {
namespace {

constexpr int32_t kLongestFrameMs = 60;
constexpr int32_t kLongestFrameSamples = 2048;

}  // namespace

const SOutputFormat* VerifyFormat() {
  for (int i = 0; i < OutputFormatCount(); ++i) {
    const SOutputFormat* pFormat = OutputFormatAt(i);
    if ((pFormat->reads & ZDX_SETTING_BITS) && pFormat->streams && !pFormat->fixed_layout)
      return pFormat;
  }
  return nullptr;
}

std::string VerifyScratchPath(size_t nId) {
  std::error_code error;
  std::filesystem::path folder = std::filesystem::temp_directory_path(error);
  if (error) folder = "/tmp";
  const SOutputFormat* pFormat = VerifyFormat();
  std::string strExt = pFormat ? pFormat->extensions : "";
  // The extensions are separated by spaces and the first is used; with a single one, find gives
  // npos and substr keeps it whole.
  strExt = strExt.substr(0, strExt.find(' '));
  return (folder /
          ("zendrafix-verify-" + std::to_string(getpid()) + "-" + std::to_string(nId) + strExt))
      .string();
}

int32_t VerifyToleranceMs(int32_t nRate) {
  // The + 1 makes up for the integer division. At 44100 Hz this gives 47 ms, so the 60 ms win; at
  // 8000 Hz it gives 257 ms.
  const int32_t nSampleMs = nRate > 0 ? kLongestFrameSamples * 1000 / nRate + 1 : 0;
  return std::max(kLongestFrameMs, nSampleMs);
}

std::string VerifyFailure(int32_t nExpectedMs, int32_t nDecodedMs, int32_t nRate,
                          const SOutcome& outcome) {
  if (outcome.result != ZDX_RESULT_COMPLETED)
    return std::string("verify: the output cannot be decoded") +
           (outcome.error_text && *outcome.error_text ? std::string(" (") + outcome.error_text + ")"
                                                      : std::string());
  if (outcome.damaged)
    return std::string("verify: the output is damaged: ") +
           (outcome.damage_text ? outcome.damage_text : "");
  // An expected length of 0 or less skips this test. At 44100 Hz, 9940 ms passes for 10000 ms
  // asked and 9939 ms fails.
  if (nExpectedMs > 0 && std::abs(nDecodedMs - nExpectedMs) > VerifyToleranceMs(nRate))
    return "verify: the output decodes to " + DurationText(nDecodedMs) + ", not the " +
           DurationText(nExpectedMs) + " asked for";
  return std::string();
}

}  // namespace zdx::cli
