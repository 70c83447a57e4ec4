#include "cli/version_text.h"

#include "cli/commit_id.h"  // generated at build time: ZDX_COMMIT
#include "zendrafix/zendrafix.h"

namespace zdx::cli {

std::string VersionText() {
  std::string strText = "zendrafix " ZDX_VERSION " (commit " ZDX_COMMIT ", " ZDX_BUILD_TYPE ")\n";
  strText += std::string("libzendrafix ") + zdx_version() + "\n";
  // Indented under the library that loads them.
  const std::string strCodecs = zdx_codec_versions();
  size_t nStart = 0;
  while (nStart < strCodecs.size()) {
    size_t nEnd = strCodecs.find('\n', nStart);
    if (nEnd == std::string::npos) nEnd = strCodecs.size();
    strText += "  " + strCodecs.substr(nStart, nEnd - nStart) + "\n";
    nStart = nEnd + 1;
  }
  strText.pop_back();  // CLI11 ends the text with its own line break
  return strText;
}

}  // namespace zdx::cli
