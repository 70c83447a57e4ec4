#include "cli/misnamed_input.h"

#include "cli/commands.h"

namespace zdx::cli {

void WarnIfMisnamed(const std::string& strInput, const SInputInfo& info) {
  if (!info.named_as || !info.display_name) return;
  // "Ogg Vorbis (libvorbis)": the format without the library that decodes it.
  std::string strFormat = info.display_name;
  const size_t nParen = strFormat.find(" (");
  if (nParen != std::string::npos) strFormat.resize(nParen);
  if (!strFormat.ends_with("Audio")) strFormat += " audio";
  PrintError("warning: '" + strInput + "' holds " + strFormat + "; reading it as such");
}

}  // namespace zdx::cli
