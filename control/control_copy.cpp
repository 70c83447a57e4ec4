// What a host keeping a library in step needs beside conversions: copying an input that already
// is what a conversion would make, the tracks of an album image, and outputs dated as their
// inputs.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "control/control.h"
#include "decoders/decoder.h"
#include "jobs/input_formats.h"
#include "jobs/input_tracks.h"
#include "jobs/output_formats.h"

namespace zdx {
namespace {

// Copies every byte of fdIn into pOut; the errno of the first failure, else 0.
int CopyBytes(int fdIn, FILE* pOut, bool& bReadFailed) {
  char buffer[1 << 16];
  for (;;) {
    const ssize_t nRead = read(fdIn, buffer, sizeof buffer);
    if (nRead < 0) {
      if (errno == EINTR) continue;
      bReadFailed = true;
      return errno;
    }
    if (nRead == 0) return 0;
    if (std::fwrite(buffer, 1, static_cast<size_t>(nRead), pOut) != static_cast<size_t>(nRead))
      return errno != 0 ? errno : EIO;
  }
}

}  // namespace

bool CControl::CopyInput() {
  const CErrorScope errors(&m_ownError);
  if (!CheckIdle()) return false;
  ReapWorkers(false);
  m_strTagWarning.clear();
  m_outcome = SJobOutcome{};
  const auto Failed = [this](int32_t nOutput) {
    m_outcome.nResult = ZDX_RESULT_FAILED;
    m_outcome.nOutput = nOutput;
    m_outcome.error = m_ownError;
    return false;
  };
  // The same checks as a conversion's start: an input the library reads, an output that is not it.
  if (!ProbeInput()) return Failed(ZDX_OUTPUT_NONE);
  if (m_strOutputFile.empty()) {
    SetLastErrorCode(EError::kOutputNotSet);
    return Failed(ZDX_OUTPUT_NONE);
  }
  std::error_code sameError;
  if (std::filesystem::equivalent(m_strInputFile, m_strOutputFile, sameError) && !sameError) {
    SetLastErrorCode(EError::kOutputFile,
                     "\n'" + m_strOutputFile + "' is the input file; choose another output");
    return Failed(ZDX_OUTPUT_KEPT);
  }
  const int fdIn = open(m_strInputFile.c_str(), O_RDONLY | O_CLOEXEC);
  if (fdIn < 0) {
    SetLastErrorCode(EError::kInputFile, "\n" + FileFailure("read", m_strInputFile, errno));
    return Failed(ZDX_OUTPUT_NONE);
  }
  COutputFile output;
  FILE* pOut = output.Create(m_strOutputFile, true);
  m_outcome.leftovers = output.RemovedLeftovers();
  for (const std::string& strPath : m_outcome.leftovers)
    m_outcome.strLeftovers += (m_outcome.strLeftovers.empty() ? "" : "\n") + strPath;
  const int32_t nUntouched = output.TargetExisted() ? ZDX_OUTPUT_KEPT : ZDX_OUTPUT_NONE;
  if (!pOut) {
    close(fdIn);
    SetLastErrorCode(EError::kOutputFile, "\n" + output.Reason());
    return Failed(nUntouched);
  }
  bool bReadFailed = false;
  const int nErrno = CopyBytes(fdIn, pOut, bReadFailed);
  close(fdIn);
  const bool bClosed = std::fclose(pOut) == 0;
  if (nErrno != 0 || !bClosed) {
    if (bReadFailed)
      SetLastErrorCode(EError::kInputFile, "\n" + FileFailure("read", m_strInputFile, nErrno));
    else
      SetLastErrorCode(EError::kWrite,
                       "\n" + FileFailure("write", m_strOutputFile, nErrno != 0 ? nErrno : errno));
    output.Discard();
    return Failed(nUntouched);
  }
  if (!output.TempPath().empty()) {
    m_tagJob = STagJob{m_strInputFile, m_probe.pFormat->pszName, m_nVolumePercent,
                       m_probe.pFormat->tags, m_probe.pFormat->tags};
    // Without changes the copy keeps the input's own tags byte for byte.
    if (!m_bCopyTags || !m_tagOverrides.empty()) WriteOutputTags(output.TempPath(), !m_bCopyTags);
    KeepInputDates(output.TempPath());
  }
  if (!output.Commit()) {
    SetLastErrorCode(EError::kOutputFile, "\n" + output.Reason());
    return Failed(nUntouched);
  }
  m_outcome.nResult = ZDX_RESULT_COMPLETED;
  m_outcome.nOutput = ZDX_OUTPUT_WRITTEN;
  SetLastErrorCode(EError::kOk);
  return true;
}

bool CControl::InputFitsAsIs(const std::string& strFormat, const SOutputSettings& settings) const {
  const CErrorScope errors(&m_ownError);
  const SOutputRow* pRow = FindOutputRow(strFormat.c_str());
  CDecoder* pDecoder = ProbeInput();
  if (!pRow || !pDecoder) return false;
  // Only a lossy format asked for by its bit rate can be judged by the numbers: a lossless one
  // gains nothing from a copy's shortcut, and a quality scale says nothing comparable.
  if (std::string(pRow->format.name) != m_probe.pFormat->pszName ||
      m_probe.pFormat->coding != kLossy || (pRow->format.reads & ZDX_SETTING_BITRATE) == 0)
    return false;
  // Anything that changes the audio needs the encoder.
  if (m_nVolumePercent != 100 || m_nSelectionBeginFrame >= 0 || m_nSelectionBegin > 0 ||
      m_nSelectionEnd > m_nSelectionBegin)
    return false;
  if (settings.samples_per_sec != static_cast<int32_t>(pDecoder->m_wfx.nSamplesPerSec) ||
      settings.channels != static_cast<int16_t>(pDecoder->m_wfx.nChannels))
    return false;
  // A copy decodes nothing, so it would pass damage on untold.
  if (!pDecoder->LooksWhole()) return false;
  SInputCoding coding{};
  DescribeCoding(*m_probe.pFormat, *pDecoder, coding);
  const int32_t nKbps = coding.bitrate_kbps > 0 ? coding.bitrate_kbps : pDecoder->GetBitrate();
  return nKbps > 0 && nKbps <= settings.bitrate_kbps;
}

bool CControl::GetInputTracks(SInputTracks& found) const {
  const CErrorScope errors(&m_ownError);
  found = SInputTracks{};
  if (!MayHaveTracks(m_strInputFile)) return true;  // most files: no need to open them
  CDecoder* pDecoder = ProbeInput();
  if (!pDecoder) return false;
  STags tags;
  ReadTags(m_strInputFile, m_probe.pFormat->tags, tags, nullptr);  // a sheet may stand alone
  SImageFacts image;
  image.strPath = m_strInputFile;
  image.bFlac = std::string(m_probe.pFormat->pszName) == inname::kFlac;
  image.nRate = static_cast<int32_t>(pDecoder->m_wfx.nSamplesPerSec);
  image.nTotalFrames = static_cast<int64_t>(pDecoder->GetDuration()) * image.nRate / 1000;
  image.pTags = &tags;
  std::string strError;
  if (!FindInputTracks(image, found, strError)) {
    SetLastErrorCode(EError::kCueSheet, "\n" + strError);
    return false;
  }
  return true;
}

void CControl::KeepInputDates(const std::string& strPath) {
  if (!m_bKeepDates) return;
  struct stat input {};
  const std::string& strInput = m_tagJob.strInputFile;
  int nErrno = 0;
  if (stat(strInput.c_str(), &input) != 0) {
    nErrno = errno;
  } else {
    const timespec times[2] = {input.st_atim, input.st_mtim};
    if (utimensat(AT_FDCWD, strPath.c_str(), times, 0) != 0) nErrno = errno;
  }
  if (nErrno == 0) return;
  m_strTagWarning += (m_strTagWarning.empty() ? "" : "; ") +
                     std::string("the input's date was not kept (") +
                     std::error_code(nErrno, std::generic_category()).message() + ")";
}

}  // namespace zdx
