#include "driver/signals.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace graftdoc {

namespace {

constexpr int kEndingSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Read by the handler: only changed while the signals are held.
char* volatile files_to_remove[kRemoveSlots] = {};
volatile int folders_of_files[kRemoveSlots] = {};

void on_ending_signal(int sig) {
  int saved = errno;
  for (int slot = 0; slot < kRemoveSlots; ++slot)
    if (char* name = files_to_remove[slot]) unlinkat(folders_of_files[slot], name, 0);
  errno = saved;
  // The handler was reset to the default on entry and the signal is not
  // blocked: raising it again ends the process by it.
  raise(sig);
}

sigset_t ending_set() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kEndingSignals) sigaddset(&set, sig);
  return set;
}

}  // namespace

void install_signal_handlers() {
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigaction(SIGPIPE, &ignore, nullptr);
  sigaction(SIGXFSZ, &ignore, nullptr);
  for (int sig : kEndingSignals) {
    struct sigaction old {};
    sigaction(sig, nullptr, &old);
    // A signal the caller ignores (nohup, a shell's background job) stays ignored.
    if (old.sa_handler == SIG_IGN) continue;
    struct sigaction act {};
    act.sa_handler = on_ending_signal;
    act.sa_flags = SA_RESETHAND | SA_NODEFER;
    sigemptyset(&act.sa_mask);
    sigaction(sig, &act, nullptr);
  }
}

SignalsHeld::SignalsHeld() {
  sigset_t set = ending_set();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

SignalsHeld::~SignalsHeld() {
  sigset_t set = ending_set();
  sigprocmask(SIG_UNBLOCK, &set, nullptr);
}

void set_file_to_remove_on_signal(int slot, int folder_fd, const std::string& name) {
  char* old = files_to_remove[slot];
  char* next = nullptr;
  if (!name.empty()) {
    next = new char[name.size() + 1];
    std::memcpy(next, name.c_str(), name.size() + 1);
  }
  folders_of_files[slot] = folder_fd;
  files_to_remove[slot] = next;
  delete[] old;
}

void open_closed_standard_streams() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
    // The lowest free number is the one closed: open takes it.
    int got = open("/dev/null", O_RDWR);
    if (got >= 0 && got != fd) close(got);
  }
}

}  // namespace graftdoc
