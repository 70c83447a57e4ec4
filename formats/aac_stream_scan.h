// Length of a bare AAC stream (ADTS frames or an ADIF header), found from its headers alone.
#pragma once

#include <cstdint>
#include <cstdio>

namespace zdx {

// The sampling rates of AAC's sampling-frequency indices 0 .. 12, ending in 0 (the reserved ones).
inline constexpr int32_t kAacRates[] = {96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                        22050, 16000, 12000, 11025, 8000,  7350,  0};

// The sampling rate an AAC sampling-frequency index stands for; 0 for the reserved indices.
uint32_t AacSampleRateOfIndex(uint32_t nIndex);

// Size of the ID3v2 tag at the file's start (header included), 0 when there is none.
int64_t AacId3TagSize(FILE* pFile);

// Reads the stream from the file's start (an ID3v2 tag in front is skipped) and stores its length
// in milliseconds: ADIF from the file size and the header's bit rate (0 when that is 0), ADTS as
// the whole seconds that its frames fill. False when the file starts with neither. The file
// position afterwards is unspecified.
bool ScanAacStream(FILE* pFile, int32_t* pLengthMs);

}  // namespace zdx
