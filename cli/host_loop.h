// The command's event loop: it runs the control's messages on the main thread and notices Ctrl-C
// (SIGINT), SIGTERM and SIGHUP (a closed terminal or ssh session) between them, through a pipe the
// signal handler writes to.
#pragma once

#include <string>

namespace zdx {
class CQuillon;
}

namespace zdx::cli {

class CInterrupts {
 public:
  // Catches SIGINT, SIGTERM and SIGHUP until destruction. After the first one the default action is
  // back, so a second Ctrl-C ends the process at once.
  CInterrupts();
  ~CInterrupts();
  CInterrupts(const CInterrupts&) = delete;
  CInterrupts& operator=(const CInterrupts&) = delete;

  int Fd() const;
  // The signal that arrived (0: none yet).
  int Signal() const;
};

// "SIGINT", "SIGTERM", "SIGHUP", or "signal N".
std::string SignalName(int nSignal);

// Runs the control's messages until bDone turns true (set by an event handler) or a signal
// arrives; false when a signal ended the wait.
bool PumpUntil(CQuillon& quillon, const CInterrupts& interrupts, const bool& bDone);

// Cancels the control's job and runs its messages until it is idle, so that its outcome says what
// the cancel left at the output (a file that was there kept, or the shorter one in place).
void CancelAndWait(CQuillon& quillon);

}  // namespace zdx::cli
