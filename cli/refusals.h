// Values the command refuses before it starts anything (exit status 2), each with a message that
// names what is accepted: the output format's own limits, read from its record, the volume's range,
// and a selection that lies outside the input.
#pragma once

#include <cstdint>
#include <string>

#include "cli/options.h"
#include "zendrafix/quillon.h"

namespace zdx::cli {

// The first setting given for the format that lies outside what it accepts ("--bitrate 0: mp3 takes
// 8 to 320 kbit/s"); empty when all are accepted. Settings the format does not read are not looked
// at (they are warned about as ignored).
std::string FormatRefusal(const SOutputFormat& format, const ConvertOptions& options);
// The volume outside 10 to 500 %, or a negative --begin or --end; empty when fine.
std::string SelectionValueRefusal(int32_t nVolume, int32_t nBegin, int32_t nEnd);
// Whether the selection needs the input's length to be judged (a begin or an end was given).
bool SelectionNeedsDuration(int32_t nBegin, int32_t nEnd);
// A selection that ends before it begins, or begins at or after the end of the input (nDurationMs;
// 0 when unknown, and then only the order is judged); empty when fine.
std::string SelectionRefusal(const std::string& strInput, int32_t nDurationMs, int32_t nBegin,
                             int32_t nEnd);

}  // namespace zdx::cli
