#include "cli/host_loop.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <csignal>
#include <stdexcept>

#include "zendrafix/quillon.h"

namespace zdx::cli {
namespace {

int g_pipe[2] = {-1, -1};
std::atomic<int> g_nSignal{0};
struct sigaction g_oldInt;
struct sigaction g_oldTerm;

extern "C" void OnSignal(int nSignal) {
  const int nSaved = errno;
  g_nSignal.store(nSignal);
  std::signal(nSignal, SIG_DFL);
  const char c = 1;
  [[maybe_unused]] const ssize_t n = write(g_pipe[1], &c, 1);
  errno = nSaved;
}

}  // namespace

CInterrupts::CInterrupts() {
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) throw std::runtime_error("pipe");
  struct sigaction action = {};
  action.sa_handler = OnSignal;
  sigemptyset(&action.sa_mask);
  // Restarted calls: a signal during a progress write must not lose the line.
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, &g_oldInt);
  sigaction(SIGTERM, &action, &g_oldTerm);
}

CInterrupts::~CInterrupts() {
  sigaction(SIGINT, &g_oldInt, nullptr);
  sigaction(SIGTERM, &g_oldTerm, nullptr);
  close(g_pipe[0]);
  close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}

int CInterrupts::Fd() const {
  return g_pipe[0];
}

int CInterrupts::Signal() const {
  return g_nSignal.load();
}

std::string SignalName(int nSignal) {
  switch (nSignal) {
    case SIGINT:
      return "SIGINT";
    case SIGTERM:
      return "SIGTERM";
    default:
      return "signal " + std::to_string(nSignal);
  }
}

bool PumpUntil(CQuillon& quillon, const CInterrupts& interrupts, const bool& bDone) {
  pollfd fds[2] = {{interrupts.Fd(), POLLIN, 0}, {quillon.NotifyFd(), POLLIN, 0}};
  while (!bDone) {
    // A signal is looked at before the next message, so a cancel lands before the job moves on.
    if (interrupts.Signal() != 0) return false;
    if (poll(fds, 2, -1) < 0 && errno != EINTR) return false;
    if (interrupts.Signal() != 0) return false;
    quillon.ProcessMessages();
  }
  return true;
}

}  // namespace zdx::cli
