/*
 * Builds one text from the version strings that the wrapper of each audio library reports, walking
 * a local table of name and version pairs whose order is the order of the lines.
 */
#include "control/versions.h"

#include <utility>

#include "core/rate_converter.h"
#include "decoders/dec_aac.h"
#include "decoders/dec_flac.h"
#include "decoders/dec_mp3_mad.h"
#include "decoders/dec_ogg.h"
#include "decoders/dec_opus.h"
#include "encoders/enc_mp3.h"
#include "encoders/enc_opus.h"
#include "ffmpeg/lazy_libav.h"
#include "playback/alsa_device.h"
#include "tags/tags.h"

namespace zdx {

std::string CodecVersions() {
  // Kept in a local because the table tests it and then uses it: an empty answer means FFmpeg
  // could not be opened and turns into "not found".
  const std::string strFfmpeg = FfmpegVersion();
  const std::pair<const char*, std::string> libraries[] = {
      {"LAME", CEncMp3::LibraryVersion()},
      {"libmad", CDecMp3Mad::LibraryVersion()},
      {"libvorbis", CDecOgg::LibraryVersion()},
      {"FAAD2", CDecAac::LibraryVersion()},
      {"FFmpeg", strFfmpeg.empty() ? std::string("not found") : strFfmpeg},
      {"libFLAC", CDecFlac::LibraryVersion()},
      {"libopus", CDecOpus::LibraryVersion()},
      {"libopusenc", CEncOpus::LibraryVersion()},
      {"TagLib", TagLibVersion()},
      {"libsoxr", CRateConverter::LibraryVersion()},
      {"ALSA", CAlsaDevice::LibraryVersion()},
  };
  std::string strText;
  for (const auto& [pszName, strVersion] : libraries)
    strText += pszName + (" " + strVersion) + "\n";
  return strText;
}

}  // namespace zdx
