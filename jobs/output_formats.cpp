/*
 * Holds the table of output formats and the functions that look a row up and turn it into an
 * encoder. Each row pairs the description callers see (settings read, defaults, ranges) with a
 * function that builds the encoder, a function that opens it and the container its tags go in. A
 * caller finds a row by name, by path or by index, builds the encoder from it, then opens that
 * same encoder with the row's own opener, which copies the general settings into the encoder's own
 * structure. The table is constant, so the row references and pointers handed out stay valid for
 * the whole run and no lookup needs a lock.
 */
#include "jobs/output_formats.h"

#include <strings.h>

#include <cstring>
#include <memory>
#include <string_view>

#include "encoders/enc_aac.h"
#include "encoders/enc_amr.h"
#include "encoders/enc_flac.h"
#include "encoders/enc_mmf.h"
#include "encoders/enc_mp3.h"
#include "encoders/enc_ogg.h"
#include "encoders/enc_opus.h"
#include "encoders/enc_wav.h"
#include "encoders/enc_wma.h"
#include "formats/aac_stream_scan.h"
#include "formats/amr_frames.h"

namespace zdx {
namespace {

// Serves the encoders that need nothing but a path. The result is a raw pointer that the caller
// must delete, and the path may be null, as CanEncode passes it when it only wants to ask the
// encoder a question.
template <class T>
CEncoder* Make(const char* pszPath, const SEncoderContext& /*context*/) {
  return new T(pszPath);
}

// The AAC and MP4 rows share one encoder class. The flag given here at construction tells them
// apart, so both rows can use OpenAac afterwards.
CEncoder* MakeAac(const char* pszPath, const SEncoderContext& /*context*/) {
  return new CEncAac(pszPath, false);
}

CEncoder* MakeMp4(const char* pszPath, const SEncoderContext& /*context*/) {
  return new CEncAac(pszPath, true);
}

// The encoder sits in a unique_ptr until it is set up, because copying the folder string or the
// callback may throw and would otherwise leak it. An empty plug-in folder leaves the encoder's own
// converter folder in place instead of blanking it.
CEncoder* MakeMmf(const char* pszPath, const SEncoderContext& context) {
  auto pEncoder = std::make_unique<CEncMmf>(pszPath);
  if (!context.strPluginDir.empty()) pEncoder->m_strConverterDir = context.strPluginDir;
  pEncoder->m_onConverterMessage = context.onConverterMessage;
  return pEncoder.release();
}

// Reduces a setting to exactly 0 or 1, so that 5 or -1 from a caller counts as plain 1.
int16_t Flag(int16_t nValue) {
  return nValue != 0 ? 1 : 0;
}

// The cast here, as in every opener below, is unchecked: the encoder must come from the pMake of
// the same row, or the behaviour is undefined. When a row is added or changed, its two functions
// must name the same class.
bool OpenWav(CEncoder& encoder, const zdx_output_settings& s, const SEncoderContext&) {
  WavSettings settings{s.samples_per_sec, s.channels, s.bits_per_sample};
  return static_cast<CEncWav&>(encoder).Open(settings);
}

bool OpenMp3(CEncoder& encoder, const zdx_output_settings& s, const SEncoderContext&) {
  Mp3Settings settings{s.samples_per_sec, s.channels, s.bitrate_kbps,
                       s.vbr != 0 ? uint8_t{1} : uint8_t{0}};
  // Only the joint value is carried over; with any other stereo mode the field keeps the default
  // that Mp3Settings gives it.
  if (s.stereo_mode == ZDX_MP3_STEREO_JOINT) settings.stereo = EMp3Stereo::kJoint;
  settings.bExactRate = s.exact_rate != 0 ? 1 : 0;
  return static_cast<CEncMp3&>(encoder).Open(settings);
}

bool OpenOgg(CEncoder& encoder, const zdx_output_settings& s, const SEncoderContext&) {
  OggSettings settings{s.samples_per_sec, s.channels, s.quality};
  return static_cast<CEncOgg&>(encoder).Open(settings);
}

// The compression level travels in the quality setting.
bool OpenFlac(CEncoder& encoder, const zdx_output_settings& s, const SEncoderContext&) {
  FlacSettings settings{s.samples_per_sec, s.channels, s.bits_per_sample, s.quality};
  return static_cast<CEncFlac&>(encoder).Open(settings);
}

// No sample rate is passed on, which is why the Opus row leaves ZDX_SETTING_RATE out of the
// settings it reads.
bool OpenOpus(CEncoder& encoder, const zdx_output_settings& s, const SEncoderContext&) {
  OpusSettings settings{s.channels, s.bitrate_kbps, s.vbr != 0 ? uint8_t{1} : uint8_t{0}};
  return static_cast<CEncOpus&>(encoder).Open(settings);
}

// Opens both the raw AAC and the MP4 encoder; nothing here depends on the container, which was
// fixed when the encoder was made.
bool OpenAac(CEncoder& encoder, const zdx_output_settings& s, const SEncoderContext&) {
  AacSettings settings{s.samples_per_sec, s.channels, s.quality};
  return static_cast<CEncAac&>(encoder).Open(settings);
}

bool OpenWma(CEncoder& encoder, const zdx_output_settings& s, const SEncoderContext&) {
  WmaSettings settings{s.samples_per_sec, s.channels, s.bitrate_kbps, s.vbr};
  return static_cast<CEncWma&>(encoder).Open(settings);
}

// Rate and channels in the settings are ignored; the row offers only kAmrRates and one channel,
// and reads just the mode and DTX.
bool OpenAmr(CEncoder& encoder, const zdx_output_settings& s, const SEncoderContext&) {
  AmrSettings settings{s.mode, s.dtx != 0 ? uint8_t{1} : uint8_t{0}};
  return static_cast<CEncAmr&>(encoder).Open(settings);
}

bool OpenMmf(CEncoder& encoder, const zdx_output_settings& s, const SEncoderContext&) {
  MmfSettings settings{s.samples_per_sec, s.channels, Flag(s.adpcm)};
  return static_cast<CEncMmf&>(encoder).Open(settings);
}

// Every setting a format does not read stays 0 in its defaults.
constexpr zdx_output_settings Defaults(int32_t nRate, int16_t nChannels,
                                       zdx_output_settings settings = {}) {
  // The size, rate and channels are written last, so they replace whatever the caller's
  // initialiser held for them; a row names only its further settings there.
  settings.size = sizeof(zdx_output_settings);
  settings.samples_per_sec = nRate;
  settings.channels = nChannels;
  return settings;
}

constexpr unsigned kRateAndChannels = ZDX_SETTING_RATE | ZDX_SETTING_CHANNELS;

// In the order the command lists them. One row per format: a new output format is its encoder's
// file pair and one row here.
constexpr SOutputRow kOutputs[] = {
    {{.name = outname::kWav,
      .extensions = ".wav",
      .display_name = "PCM WAV",
      .reads = kRateAndChannels | ZDX_SETTING_BITS,
      .defaults = Defaults(44100, 2, {.bits_per_sample = 16}),
      .rate_range = {1000, 384000},
      .max_channels = 2,
      .sample_sizes = kWavSampleSizes,
      .streams = 1},
     &Make<CEncWav>,
     &OpenWav,
     ETagContainer::kWav},
    {{.name = outname::kMp3,
      .extensions = ".mp3",
      .display_name = "MPEG-1/2 Layer III (LAME)",
      .reads = kRateAndChannels | ZDX_SETTING_BITRATE | ZDX_SETTING_VBR | ZDX_SETTING_STEREO_MODE |
               ZDX_SETTING_EXACT_RATE,
      .defaults = Defaults(44100, 2, {.bitrate_kbps = 128}),
      .rates = kMp3Rates,
      .max_channels = 2,
      .bitrate_range = {kMp3MinBitrate, kMp3MaxBitrate},
      .note = "with --vbr the bit rate is the highest a frame may use",
      .streams = 1,
      .auto_bitrate = 1},
     &Make<CEncMp3>,
     &OpenMp3,
     ETagContainer::kMpeg},
    {{.name = outname::kOgg,
      .extensions = ".ogg",
      .display_name = "Ogg Vorbis (libvorbis)",
      .reads = kRateAndChannels | ZDX_SETTING_QUALITY,
      .defaults = Defaults(44100, 2, {.quality = 50}),
      .rate_range = {8000, 192000},
      .max_channels = 2,
      .quality_range = {kOggMinQuality, kOggMaxQuality},
      .streams = 1},
     &Make<CEncOgg>,
     &OpenOgg,
     ETagContainer::kOgg},
    {{.name = outname::kAac,
      .extensions = ".aac",
      .display_name = "AAC-LC in ADTS frames (FFmpeg)",
      .reads = kRateAndChannels | ZDX_SETTING_QUALITY,
      .defaults = Defaults(44100, 2, {.quality = 100}),
      .rates = kAacRates,
      .max_channels = 2,
      .quality_range = {CEncAac::kMinQuality, CEncAac::kMaxQuality},
      .streams = 1},
     &MakeAac,
     &OpenAac,
     ETagContainer::kMpeg},
    {{.name = outname::kMp4,
      .extensions = ".m4a .mp4",
      .display_name = "AAC-LC in MP4 (FFmpeg)",
      .reads = kRateAndChannels | ZDX_SETTING_QUALITY,
      .defaults = Defaults(44100, 2, {.quality = 100}),
      .rates = kAacRates,
      .max_channels = 2,
      .quality_range = {CEncAac::kMinQuality, CEncAac::kMaxQuality}},
     &MakeMp4,
     &OpenAac,
     ETagContainer::kMp4},
    {{.name = outname::kWma,
      .extensions = ".wma",
      .display_name = "Windows Media Audio 2 (FFmpeg)",
      .reads = kRateAndChannels | ZDX_SETTING_BITRATE | ZDX_SETTING_VBR,
      .defaults = Defaults(44100, 2, {.bitrate_kbps = 128}),
      .rates = kWmaRates,
      .max_channels = 2,
      .bitrates = kWmaBitrates,
      .note = "constant bit rate only"},
     &Make<CEncWma>,
     &OpenWma,
     ETagContainer::kAsf},
    {{.name = outname::kAmr,
      .extensions = ".amr",
      .display_name = "AMR-NB (opencore-amr)",
      .reads = ZDX_SETTING_MODE | ZDX_SETTING_DTX,
      .defaults = Defaults(kAmrRate, 1, {.mode = kAmrMaxMode}),
      .rates = kAmrRates,
      .max_channels = 1,
      .mode_range = {0, kAmrMaxMode},
      .note = "modes 0 to 7 are 4.75, 5.15, 5.90, 6.70, 7.40, 7.95, 10.2 and 12.2 kbit/s",
      .streams = 1},
     &Make<CEncAmr>,
     &OpenAmr,
     ETagContainer::kNone},
    {{.name = outname::kFlac,
      .extensions = ".flac",
      .display_name = "FLAC (libFLAC)",
      .reads = kRateAndChannels | ZDX_SETTING_BITS | ZDX_SETTING_QUALITY,
      .defaults = Defaults(44100, 2, {.bits_per_sample = 16, .quality = kFlacDefaultLevel}),
      .rate_range = {kFlacMinRate, kFlacMaxRate},
      .max_channels = 2,
      .quality_range = {kFlacMinLevel, kFlacMaxLevel},
      .sample_sizes = kFlacSampleSizes,
      .note = "the quality is the compression level: 0 fastest, 8 smallest; lossless at each",
      .streams = 1},
     &Make<CEncFlac>,
     &OpenFlac,
     ETagContainer::kFlac},
    {{.name = outname::kOpus,
      .extensions = ".opus",
      .display_name = "Ogg Opus (libopusenc)",
      .reads = ZDX_SETTING_CHANNELS | ZDX_SETTING_BITRATE | ZDX_SETTING_VBR,
      .defaults = Defaults(kOpusRate, 2, {.bitrate_kbps = kOpusDefaultBitrate, .vbr = 1}),
      .rates = kOpusRates,
      .max_channels = 2,
      .bitrate_range = {kOpusMinBitrate, kOpusMaxBitrate},
      .note = "variable bit rate around the given rate by default; other rates are resampled",
      .streams = 1},
     &Make<CEncOpus>,
     &OpenOpus,
     ETagContainer::kOpus},
    // SMAF's ring-tone layout by default, one of the rates the bundled converter writes.
    {{.name = outname::kMmf,
      .extensions = ".mmf",
      .display_name = "SMAF (outside converter)",
      .reads = kRateAndChannels | ZDX_SETTING_ADPCM,
      .defaults = Defaults(8000, 1, {.adpcm = 1}),
      .rate_range = {kMmfMinRate, kMmfMaxRate},
      .max_channels = 2,
      .note = "SMAF ADPCM takes 4000 to 24000 Hz mono or up to 12000 Hz stereo (PCM: half); the "
              "bundled converter writes ADPCM at 4000, 8000, 11025 or 22050 Hz",
      .fixed_layout = 1},
     &MakeMmf,
     &OpenMmf,
     ETagContainer::kNone},
};

// Whether the space-separated list holds the word, letter case ignored.
bool ListHolds(const char* pszList, std::string_view word) {
  // Compares whole words: the length test keeps ".mp" from matching ".mp3". For ".MP4" in ".m4a
  // .mp4", the first word spans 0 to 4 and differs, the search resumes at 5, finds no further
  // space, takes 9 as the end and matches.
  const std::string_view list(pszList);
  for (size_t nStart = 0; nStart < list.size();) {
    size_t nEnd = list.find(' ', nStart);
    if (nEnd == std::string_view::npos) nEnd = list.size();
    if (nEnd - nStart == word.size() &&
        strncasecmp(list.data() + nStart, word.data(), word.size()) == 0)
      return true;
    // Steps over the space; after the last word this lands past the end of the list, which ends
    // the loop.
    nStart = nEnd + 1;
  }
  return false;
}

}  // namespace

int OutputRowCount() {
  return static_cast<int>(std::size(kOutputs));
}

// The index is not checked: it must be from 0 to OutputRowCount() - 1.
const SOutputRow& OutputRowAt(int nIndex) {
  return kOutputs[nIndex];
}

const SOutputRow* FindOutputRow(const char* pszName) {
  if (!pszName || !*pszName) return nullptr;
  // Names are tried over the whole table before any extension, so a row's name wins over another
  // row's extension whatever their order.
  for (const SOutputRow& row : kOutputs)
    if (strcasecmp(row.format.name, pszName) == 0) return &row;
  // The lists store extensions with their dot, so "m4a" becomes ".m4a" and finds the MP4 row.
  const std::string strExtension = std::string(".") + pszName;
  for (const SOutputRow& row : kOutputs)
    if (ListHolds(row.format.extensions, strExtension)) return &row;
  return nullptr;
}

const SOutputRow* OutputRowForPath(const char* pszPath) {
  if (!pszPath) return nullptr;
  const char* pszDot = std::strrchr(pszPath, '.');
  // A slash after the last dot means the dot belongs to a folder: "music.d/song" gives ".d/song"
  // and so has no extension. The dot stays in the word, as the lists expect it.
  if (!pszDot || std::strchr(pszDot, '/')) return nullptr;
  for (const SOutputRow& row : kOutputs)
    if (ListHolds(row.format.extensions, pszDot)) return &row;
  return nullptr;
}

const SOutputRow& DefaultOutputRow() {
  // Dereferenced without a test, so the table must keep a row named outname::kMp3.
  return *FindOutputRow(outname::kMp3);
}

bool CanEncode(const SOutputRow& row, const SEncoderContext& context) {
  // Builds an encoder that is never opened, only to ask it, and destroys it on return. The context
  // goes along because the MMF encoder takes its converter folder from it, so the answer can
  // differ between contexts.
  const std::unique_ptr<CEncoder> pEncoder(row.pMake(nullptr, context));
  return pEncoder->IsAvailable();
}

}  // namespace zdx
