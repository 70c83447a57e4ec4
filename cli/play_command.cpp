/*
 * Plays one input on the sound device and returns the process's exit status. The volume and
 * selection values are judged before anything is opened, then standard input is turned into a
 * path, and a given selection is checked against the input's length before playback starts. The
 * event object is connected to the control, and its done flag ends the pump loop, as a caught
 * signal does.
 */
#include <unistd.h>

#include <cstdio>

#include "cli/commands.h"
#include "cli/exit_codes.h"
#include "cli/host_loop.h"
#include "cli/job_outcome.h"
#include "cli/progress.h"
#include "cli/refusals.h"
#include "cli/std_streams.h"
#include "zendrafix/quillon.h"

namespace zdx::cli {
namespace {

class CPlayEvents : public IQuillonEvents {
 public:
  CPlayEvents(bool bShow, int32_t nDurationMs) : m_bShow(bShow), m_nDurationMs(nDurationMs) {}
  void OnPlayPosition(int32_t nTimeMSec) override {
    if (!m_bShow) return;
    char position[32];
    char duration[32];
    FormatTime(position, sizeof position, nTimeMSec);
    FormatTime(duration, sizeof duration, m_nDurationMs);
    // "\r" goes back to the start of the line and "\033[K" clears what follows the text, so a
    // shorter time leaves no remains of a longer one.
    std::fprintf(stderr, "\r%s / %s\033[K", position, duration);
    std::fflush(stderr);
  }
  void OnPlayEnd() override { m_bDone = true; }

  bool m_bDone = false;

 private:
  bool m_bShow;
  int32_t m_nDurationMs;
};

}  // namespace

int RunPlay(const PlayOptions& options) {
  if (const std::string strRefusal =
          SelectionValueRefusal(options.nVolume, options.nBegin, options.nEnd);
      !strRefusal.empty()) {
    PrintError(strRefusal);
    return kExitUsage;
  }
  int nStatus = kExitOk;
  // The position is shown only on a terminal, so a redirected stderr gets no control sequences.
  const bool bShow = isatty(fileno(stderr)) != 0;
  {
    // SIGINT, SIGTERM and SIGHUP stop the playback; caught from here on, also while standard
    // input is read.
    const CInterrupts interrupts;
    CStdinFile stdinFile;
    std::string strPath = options.strInput;
    if (options.strInput == kStdStream) {
      std::string strError;
      if (!stdinFile.Open(&interrupts, strError)) {
        PrintError(strError);
        return kExitFailure;
      }
      // Open also returns true when a signal cut the copying short, and leaves the path empty
      // then, so the signal has to be looked at before the path is used.
      if (interrupts.Signal() != 0) return kExitSignalBase + interrupts.Signal();
      strPath = stdinFile.Path();
    }
    const auto Shown = [&](const std::string& strText) {
      return strPath == options.strInput ? strText
                                         : ShownStreams(strText, strPath, "standard input");
    };
    CQuillon quillon;
    quillon.SetInputFile(strPath);
    quillon.SetVolumePercent(options.nVolume);
    quillon.SetSelectionBegin(options.nBegin);
    quillon.SetSelectionEnd(options.nEnd);
    quillon.SetPlayPosition(options.nPosition);
    quillon.SetPlayLoop(options.bLoop);
    if (SelectionNeedsDuration(options.nBegin, options.nEnd)) {
      const int32_t nDurationMs = quillon.Duration();
      const std::string strRefusal =
          SelectionRefusal(options.strInput, nDurationMs, options.nBegin, options.nEnd);
      if (!strRefusal.empty()) {
        PrintError(strRefusal);
        return kExitUsage;
      }
    }
    // The length only feeds the display, so it is not asked for when nothing is shown.
    CPlayEvents events(bShow, bShow ? quillon.Duration() : 0);
    quillon.Connect(&events);

    if (interrupts.Signal() != 0) return kExitSignalBase + interrupts.Signal();
    if (!quillon.PlayStart()) {
      const std::string strDesc = quillon.LastErrorDesc();
      const size_t nBreak = strDesc.find('\n');
      // One line: the code's own text ("Unable to initialize wave-out system:") says less than
      // the device's reason that follows it.
      if (quillon.LastErrorCode() == EError::kWaveOut && nBreak != std::string::npos)
        PrintError("no sound device: " + strDesc.substr(nBreak + 1));
      else
        PrintError(Shown(ReasonOf(strDesc)));
      return kExitFailure;
    }
    if (!PumpUntil(quillon, interrupts, events.m_bDone)) {
      quillon.PlayStop();
      nStatus = kExitSignalBase + interrupts.Signal();
    }
  }  // waits for the worker: the device is closed before the process ends
  // The position line has no line end of its own; this one keeps the shell's prompt off it.
  if (bShow) std::fputc('\n', stderr);
  return nStatus;
}

}  // namespace zdx::cli
