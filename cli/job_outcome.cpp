#include "cli/job_outcome.h"

#include <cctype>

namespace zdx::cli {

std::string ReasonOf(const std::string& strDesc) {
  const size_t nBreak = strDesc.find('\n');
  if (nBreak == std::string::npos || nBreak == 0 || strDesc[nBreak - 1] != '.') return strDesc;
  // The library's reasons start with a file name or a lower-case verb ("cannot read ..."); a second
  // sentence of the code's own text starts with a capital and belongs to it.
  const std::string strRest = strDesc.substr(nBreak + 1);
  if (strRest.empty() ||
      !(strRest.front() == '\'' || std::islower(static_cast<unsigned char>(strRest.front()))))
    return strDesc;
  return strRest;
}

bool JobFailed(const SOutcome& outcome) {
  return outcome.result == ZDX_RESULT_FAILED;
}

bool JobDamaged(const SOutcome& outcome) {
  return outcome.damaged != 0;
}

std::string DamageWarning(const std::string& strShown, const SOutcome& outcome) {
  if (!JobDamaged(outcome)) return std::string();
  const std::string strText = outcome.damage_text ? outcome.damage_text : "";
  // "'x' ends at ..." reads as a sentence; the other findings need a verb before them.
  if (strText.rfind("ends at ", 0) == 0) return "warning: " + strShown + " " + strText;
  return "warning: " + strShown + " is damaged" + (strText.empty() ? "" : ": " + strText);
}

std::vector<std::string> LeftoverNotes(const SOutcome& outcome) {
  std::vector<std::string> notes;
  const std::string strAll = outcome.leftovers ? outcome.leftovers : "";
  size_t nStart = 0;
  while (nStart < strAll.size()) {
    size_t nEnd = strAll.find('\n', nStart);
    if (nEnd == std::string::npos) nEnd = strAll.size();
    if (nEnd > nStart)
      notes.push_back("removed '" + strAll.substr(nStart, nEnd - nStart) +
                      "', left by an interrupted run");
    nStart = nEnd + 1;
  }
  return notes;
}

}  // namespace zdx::cli
