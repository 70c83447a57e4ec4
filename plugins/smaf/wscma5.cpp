// wscma5.so: the converter's public entry point. The work is done by CnvMA5SMAF.so from the same
// directory, loaded for each call.
#include <dlfcn.h>

#include <string>

#include "plugins/smaf/smaf_status.h"

namespace {

const int kAnchor = 0;

std::string OwnDirectory() {
  Dl_info info{};
  if (dladdr(&kAnchor, &info) == 0 || !info.dli_fname) return "./";
  const std::string strPath = info.dli_fname;
  const size_t nSlash = strPath.rfind('/');
  return nSlash == std::string::npos ? std::string("./") : strPath.substr(0, nSlash + 1);
}

}  // namespace

extern "C" __attribute__((visibility("default"))) int32_t WscCnv(
    const void* pWave, uint32_t nWaveBytes, const void* pCntInfo, void* pOutput,
    uint32_t nOutputCapacity, void* pStatus, uint32_t ulDllMode) {
  if (!pStatus) return 0;
  // The worker links FFmpeg, whose libraries keep allocations that do not survive being unloaded:
  // once loaded it stays, and later calls reuse it.
  void* hWorker =
      dlopen((OwnDirectory() + "CnvMA5SMAF.so").c_str(), RTLD_NOW | RTLD_LOCAL | RTLD_NODELETE);
  void* pEntry = hWorker ? dlsym(hWorker, "CnvMa5SmafConvert") : nullptr;
  if (!pEntry) {
    if (hWorker) dlclose(hWorker);
    smaf::AddStatus(pStatus, smaf::kWorkerMissing);
    return -1;
  }
  const auto pConvert = reinterpret_cast<smaf::ConvertFunction>(pEntry);
  const int32_t r =
      pConvert(pWave, nWaveBytes, pCntInfo, pOutput, nOutputCapacity, pStatus, ulDllMode);
  dlclose(hWorker);
  return r;
}
