// What a conversion takes over from its input where the command line is silent: the sample rate,
// the channel count and (lossless inputs) the sample size, each where the output format allows it,
// else the nearest value it takes. (The command's MP3 choices travel in the settings: SettingsFor.)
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
// Everything the options set on a control besides its files and settings: volume, selection and
// tags (keys checked before the start). One file and a batch's every job start from this.
void ApplyJobOptions(CQuillon& quillon, const ConvertOptions& options);

}  // namespace zdx::cli
