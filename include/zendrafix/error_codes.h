/* The codes the library leaves in its last error. The numbers are stable: hosts store and compare
 * them. Each code has one English text (zdx_quillon_get_last_error_desc, CQuillon::LastErrorDesc).
 * Usable from C99 (ZDX_ERROR_* constants) and C++17 or later (zdx::EError). Codes marked reserved
 * are never set by this library; they keep their numbers so that no other code takes them. */
#ifndef ZENDRAFIX_ERROR_CODES_H
#define ZENDRAFIX_ERROR_CODES_H

/* X(C++ name, C name, number) */
#define ZDX_ERROR_CODES(X)                                                                     \
  X(kOk, ZDX_ERROR_OK, 0)                                                                      \
  X(kInputFile, ZDX_ERROR_INPUT_FILE, 1)         /* cannot read the input */                   \
  X(kOutputFile, ZDX_ERROR_OUTPUT_FILE, 2)       /* cannot write the output */                 \
  X(kInvalidHeader, ZDX_ERROR_INVALID_HEADER, 3) /* the input is not audio */                  \
  X(kBusy, ZDX_ERROR_BUSY, 4)                    /* a job runs on this control */              \
  X(kNoDecoder, ZDX_ERROR_NO_DECODER, 5)                                                       \
  X(kNoEncoder, ZDX_ERROR_NO_ENCODER, 6)                                                       \
  X(kDecoderNotAssigned, ZDX_ERROR_DECODER_NOT_ASSIGNED, 7) /* reserved */                     \
  X(kSourceFormat, ZDX_ERROR_SOURCE_FORMAT, 8)              /* the format refuses the audio */ \
  X(kWrite, ZDX_ERROR_WRITE, 9)                             /* a write failed (disk full) */   \
  X(kEncodingParameters, ZDX_ERROR_ENCODING_PARAMETERS, 10)                                    \
  X(kInputNotSet, ZDX_ERROR_INPUT_NOT_SET, 11)   /* reserved */                                \
  X(kOutputNotSet, ZDX_ERROR_OUTPUT_NOT_SET, 12) /* reserved */                                \
  X(kAcmInit, ZDX_ERROR_ACM_INIT, 13)            /* reserved */                                \
  X(kConversionImpossible, ZDX_ERROR_CONVERSION_IMPOSSIBLE, 14)                                \
  X(kWmaInit, ZDX_ERROR_WMA_INIT, 15)                                                          \
  X(kAacInit, ZDX_ERROR_AAC_INIT, 16)                                                          \
  X(kMp3Init, ZDX_ERROR_MP3_INIT, 17)                                                          \
  X(kSmafLibraryMissing, ZDX_ERROR_SMAF_LIBRARY_MISSING, 18)                                   \
  X(kSmafConverterMissing, ZDX_ERROR_SMAF_CONVERTER_MISSING, 19)                               \
  X(kSmafLibraryCorrupt, ZDX_ERROR_SMAF_LIBRARY_CORRUPT, 20)                                   \
  X(kUndetermined, ZDX_ERROR_UNDETERMINED, 21)                                                 \
  X(kPlaybackFormat, ZDX_ERROR_PLAYBACK_FORMAT, 22)                                            \
  X(kWaveOut, ZDX_ERROR_WAVE_OUT, 23) /* the sound device; reason follows */                   \
  X(kInputChannels, ZDX_ERROR_INPUT_CHANNELS, 24)                                              \
  X(kOutputChannels, ZDX_ERROR_OUTPUT_CHANNELS, 25)                                            \
  X(kUnrecognized, ZDX_ERROR_UNRECOGNIZED, 26)                                                 \
  X(kConverterProgram, ZDX_ERROR_CONVERTER_PROGRAM, 27) /* reserved */                         \
  X(kMmfDecoderInit, ZDX_ERROR_MMF_DECODER_INIT, 28)    /* reserved */                         \
  X(kAmrInit, ZDX_ERROR_AMR_INIT, 29)                                                          \
  X(kDamagedInput, ZDX_ERROR_DAMAGED_INPUT, 30) /* refused: the input is damaged */            \
  X(kCueSheet, ZDX_ERROR_CUE_SHEET, 31)         /* an album image's sheet is unusable */

/* The C names, in both languages. */
#define ZDX_ERROR_ITEM(name, c_name, number) c_name = number,
enum zdx_error { ZDX_ERROR_CODES(ZDX_ERROR_ITEM) };
#undef ZDX_ERROR_ITEM

#ifdef __cplusplus
#if __cplusplus < 201703L
#error "zendrafix/error_codes.h needs C++17 or later"
#endif
#include <cstdint>

namespace zdx {

#define ZDX_ERROR_ITEM(name, c_name, number) name = number,
enum class EError : int32_t { ZDX_ERROR_CODES(ZDX_ERROR_ITEM) };
#undef ZDX_ERROR_ITEM

#define ZDX_ERROR_ITEM(name, c_name, number) +1
inline constexpr int kErrorCodeCount = 0 ZDX_ERROR_CODES(ZDX_ERROR_ITEM);
#undef ZDX_ERROR_ITEM

}  // namespace zdx
#endif

#endif /* ZENDRAFIX_ERROR_CODES_H */
