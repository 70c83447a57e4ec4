/*
 * Builds the JSON report of a batch as one string and then writes it in one go. WriteReport takes
 * one object per record from FileObject and counts actions and damage in the same pass for the
 * totals that follow. The JSON is put together by hand, so commas and the quoting of strings
 * through JsonString are up to this code.
 */
#include "cli/batch_report.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>

#include "cli/json_text.h"
#include "cli/std_streams.h"

namespace zdx::cli {
namespace {

// Report format version: raised only when a field changes meaning or goes.
constexpr int kReportVersion = 1;

// The order of the totals in the report. An action missing here would still appear in its file's
// object but not in the totals.
constexpr EAction kAllActions[] = {EAction::kConverted, EAction::kCopied, EAction::kCurrent,
                                   EAction::kSkipped,   EAction::kFailed, EAction::kCancelled};

std::string Number(double f) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f", f);
  return text;
}

// Negative stands for unknown; 0 is a real figure and is written as 0.
std::string OrNull(int32_t n) {
  return n < 0 ? std::string("null") : std::to_string(n);
}

std::string OrNull(const std::string& str) {
  return str.empty() ? std::string("null") : JsonString(str);
}

std::string FileObject(const SFileRecord& record, bool bVerify) {
  std::string strOut = "    {\"input\": " + JsonString(record.strInput);
  strOut += ", \"output\": " + JsonString(record.strOutput);
  strOut += ", \"track\": " + (record.nTrack > 0 ? std::to_string(record.nTrack) : "null");
  strOut += ", \"action\": " + JsonString(ActionName(record.action));
  strOut += ", \"result\": " + OrNull(record.strResult);
  strOut += ", \"output_state\": " + OrNull(record.strOutputState);
  strOut += ", \"error_code\": " + std::to_string(record.nErrorCode);
  strOut += ", \"error\": " + OrNull(record.strError);
  strOut += ", \"damaged\": " + std::string(record.bDamaged ? "true" : "false");
  strOut += ", \"damage\": " + OrNull(record.strDamage);
  // Three states: null when verification was not asked for, so that false means it was asked for
  // but this file did not pass through it successfully.
  strOut += ", \"verified\": " + std::string(!bVerify           ? "null"
                                             : record.bVerified ? "true"
                                                                : "false");
  strOut += ", \"input_duration_ms\": " + OrNull(record.nInputMs);
  strOut += ", \"output_duration_ms\": " + OrNull(record.nOutputMs);
  strOut += ", \"input_bitrate_kbps\": " + OrNull(record.nInputKbps);
  strOut += ", \"output_bitrate_kbps\": " + OrNull(record.nOutputKbps);
  strOut += ", \"seconds\": " + Number(record.fSeconds) + "}";
  return strOut;
}

}  // namespace

// These words are both the values of "action" and the keys in the totals, so a change here alters
// the report in two places.
const char* ActionName(EAction action) {
  switch (action) {
    case EAction::kConverted:
      return "converted";
    case EAction::kCopied:
      return "copied";
    case EAction::kCurrent:
      return "current";
    case EAction::kSkipped:
      return "skipped";
    case EAction::kFailed:
      return "failed";
    case EAction::kCancelled:
      return "cancelled";
  }
  return "failed";
}

bool WriteReport(const std::string& strPath, const std::vector<SFileRecord>& records,
                 const SReportTotals& totals, std::string& strError) {
  std::string strOut =
      "{\n  \"report_version\": " + std::to_string(kReportVersion) + ",\n  \"files\": [\n";
  std::map<EAction, size_t> counts;
  size_t nDamaged = 0;
  for (size_t i = 0; i < records.size(); ++i) {
    strOut += FileObject(records[i], totals.bVerify) + (i + 1 < records.size() ? ",\n" : "\n");
    ++counts[records[i].action];
    // Counted besides the action, not instead of it: a damaged file that was converted adds to
    // both figures, so the totals together can exceed the number of files.
    if (records[i].bDamaged) ++nDamaged;
  }
  strOut += "  ],\n  \"totals\": {\"files\": " + std::to_string(records.size());
  // Looking up an action that never occurred creates it with 0, so every key is written: two
  // converted files and one failed still give "copied": 0.
  for (const EAction action : kAllActions)
    strOut += ", " + JsonString(ActionName(action)) + ": " + std::to_string(counts[action]);
  strOut += ", \"damaged\": " + std::to_string(nDamaged);
  strOut += ", \"outside_shard\": " + std::to_string(totals.nOutsideShard);
  strOut += ", \"signal\": " + (totals.nSignal != 0 ? std::to_string(totals.nSignal) : "null");
  strOut += ", \"seconds\": " + Number(totals.fSeconds) + "}\n}\n";

  FILE* pFile = strPath == kStdStream ? stdout : std::fopen(strPath.c_str(), "w");
  if (!pFile) {
    strError = "cannot write the report '" + strPath + "': " + std::strerror(errno);
    return false;
  }
  const bool bWritten = std::fwrite(strOut.data(), 1, strOut.size(), pFile) == strOut.size();
  // Buffered text may only reach the disk here, so a full disk can show up now although fwrite
  // succeeded. Standard output is flushed but left open, as it belongs to the whole process.
  const bool bClosed = pFile == stdout ? std::fflush(stdout) == 0 : std::fclose(pFile) == 0;
  if (!bWritten || !bClosed) {
    strError = "cannot write the report '" + strPath + "': " + std::strerror(errno);
    return false;
  }
  return true;
}

}  // namespace zdx::cli
