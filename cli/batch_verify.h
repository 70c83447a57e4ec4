// --verify: every output is decoded again after it was written, into a scratch file of a lossless
// format, and the length that comes out is held against the length that was asked for. A decoder
// that meets damage or an end before its header's promise fails the output as well.
#pragma once

#include <cstdint>
#include <string>

#include "zendrafix/quillon.h"

namespace zdx::cli {

// The format the output is decoded into: the first lossless format the library lists that writes
// front to back (its length is then read from its header, exact to the millisecond).
const SOutputFormat* VerifyFormat();
// A scratch file for job nId, in the system's temporary folder.
std::string VerifyScratchPath(size_t nId);
// How far a decoded length may stray from the asked one: one frame of the longest-framed codec
// (Opus may code 60 ms; Vorbis 2048 samples, which at a low rate is more).
int32_t VerifyToleranceMs(int32_t nRate);
// Why the decoded output fails the check; empty when it passes. nDecodedMs: the scratch file's
// length; outcome: how decoding the output went.
std::string VerifyFailure(int32_t nExpectedMs, int32_t nDecodedMs, int32_t nRate,
                          const SOutcome& outcome);

}  // namespace zdx::cli
