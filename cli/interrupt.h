// Ctrl-C, SIGTERM and a closed terminal (SIGHUP): every command says that it
// was stopped, and its status is 128 + the signal's number (130 for Ctrl-C):
// the commands that clean up exit with it, the others end by the signal,
// which a shell reports so.
#pragma once

#include <atomic>
#include <string>

namespace kelvora::cli {

// Set once a stop signal arrived, for the commands that stop between two
// pieces of work (extract, test, build) and clean up after themselves.
extern std::atomic<bool> Interrupted;

// The commands that write or check files: a signal only sets Interrupted.
void stop_on_signals();

// The others (info, list, umount, and every command until it starts its
// work, a password prompt included) have nothing to clean up: a signal
// ends them at once, saying so.
void stop_at_once_on_signals();

// After Interrupted: says "kelvora: stopped by Ctrl-C; what" on stderr and
// returns the exit code.
int stopped(const std::string& what);

}  // namespace kelvora::cli
