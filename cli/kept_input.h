// What a conversion takes over from its input where the command line is silent: the sample rate,
// the channel count and (lossless inputs) the sample size, each where the output format allows it,
// else the nearest value it takes; and the command's MP3 choices (joint stereo unless asked
// otherwise; an explicit --rate is kept exactly, otherwise LAME chooses as it always does).
#pragma once

#include "cli/options.h"
#include "zendrafix/quillon.h"

namespace zdx::cli {

// The settings with the input's properties in place of the format's defaults for every one the
// options leave open and the format reads.
SOutputSettings KeepInputProperties(const SOutputFormat& format, const ConvertOptions& options,
                                    const SInputInfo& info, const SInputCoding& coding,
                                    SOutputSettings settings);
// The format's rate nearest to nRate (of two as near, the higher); nRate itself when it takes it.
int32_t NearestRate(const SOutputFormat& format, int32_t nRate);
// Sets the control's MP3 stereo mode and exact-rate properties from the options.
void ApplyMp3Choices(CQuillon& quillon, const ConvertOptions& options);
// Everything the options set on a control besides its files: volume, selection, tags (keys checked
// before the start) and the MP3 choices. One file and a batch's every job start from this.
void ApplyJobOptions(CQuillon& quillon, const ConvertOptions& options);

}  // namespace zdx::cli
