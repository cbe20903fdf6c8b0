#include "cli/interrupt.h"

#include <csignal>
#include <cstdlib>
#include <cstring>

#include "cli/output.h"

#if defined(_WIN32)
#include <io.h>
#else
#include <signal.h>
#include <unistd.h>
#endif

namespace kelvora::cli {

std::atomic<bool> Interrupted{false};

namespace {

std::atomic<int> StopSignal{0};

constexpr int STOP_SIGNALS[] = {
    SIGINT,
    SIGTERM,
#if defined(SIGHUP)
    SIGHUP,
#endif
};

const char* signal_text(int signal) {
  if (signal == SIGINT) return "stopped by Ctrl-C (SIGINT)";
  if (signal == SIGTERM) return "stopped by SIGTERM";
#if defined(SIGHUP)
  if (signal == SIGHUP) return "stopped: the terminal was closed (SIGHUP)";
#endif
  return "stopped by a signal";
}

extern "C" void on_stop_signal(int signal) {
  StopSignal = signal;
  Interrupted = true;
}

// Only what a signal handler may call: write, signal, raise and _exit.
extern "C" void on_stop_signal_at_once(int signal) {
  const char* head = "\nkelvora: ";
  const char* text = signal_text(signal);
#if defined(_WIN32)
  _write(2, head, static_cast<unsigned>(std::strlen(head)));
  _write(2, text, static_cast<unsigned>(std::strlen(text)));
  _write(2, "\n", 1);
#else
  (void)!write(2, head, std::strlen(head));
  (void)!write(2, text, std::strlen(text));
  (void)!write(2, "\n", 1);
  // Ended by the signal itself, as without a handler: the shell then
  // restores the terminal (echo stays off after a password prompt
  // otherwise) and a script that ran the tool stops too.
  // The signal is blocked while its handler runs.
  sigset_t unblock;
  sigemptyset(&unblock);
  sigaddset(&unblock, signal);
  std::signal(signal, SIG_DFL);
  sigprocmask(SIG_UNBLOCK, &unblock, nullptr);
  std::raise(signal);
#endif
  std::_Exit(128 + signal);
}

}  // namespace

void stop_on_signals() {
  for (int signal : STOP_SIGNALS) std::signal(signal, on_stop_signal);
}

void stop_at_once_on_signals() {
  for (int signal : STOP_SIGNALS) std::signal(signal, on_stop_signal_at_once);
}

int stopped(const std::string& what) {
  const int signal = StopSignal ? StopSignal.load() : SIGINT;
  return fail(128 + signal, std::string(signal_text(signal)) + "; " + what);
}

}  // namespace kelvora::cli
