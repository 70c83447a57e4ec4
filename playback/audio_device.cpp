/*
 * Picks the back-end for a device name and returns it unopened; without an explicit name, the
 * environment supplies one.
 */
#include "playback/audio_device.h"

#include <cstdlib>

#include "playback/alsa_device.h"
#include "playback/null_device.h"

namespace zdx {

std::unique_ptr<CAudioDevice> CreateAudioDevice(const std::string& strName) {
  if (strName == "null") return std::make_unique<CNullDevice>();
  return std::make_unique<CAlsaDevice>(strName.empty() ? "default" : strName);
}

std::unique_ptr<CAudioDevice> CreateAudioDevice() {
  const char* pszName = std::getenv("ZENDRAFIX_AUDIO_DEVICE");
  // An unset variable gives null, from which no std::string may be built.
  return CreateAudioDevice(pszName ? pszName : "");
}

}  // namespace zdx
