// Signals that end a run (Ctrl-C, kill, a closed terminal, Ctrl-\) take
// the unfinished output with them: the temporary file is removed, then the
// process ends by the same signal, so callers see the usual status.
#pragma once

#include <string>

namespace graftdoc {

// Installs the handlers and ignores SIGPIPE (a reader gone from standard
// output must not end the run: the console never decides the outcome) and
// SIGXFSZ (a file size limit is a full disk: the write fails, and the run
// ends as on a full disk, its temporary file removed).
void install_signal_handlers();

// Holds the four signals off while the file that a signal would remove is
// created, renamed or removed, so that the handler never sees a half-done
// step.
class SignalsHeld {
 public:
  SignalsHeld();
  ~SignalsHeld();
  SignalsHeld(const SignalsHeld&) = delete;
  SignalsHeld& operator=(const SignalsHeld&) = delete;
};

// The files a signal removes, one per slot (the output and the make rule),
// each named in a folder held open (so it goes wherever the folder has
// gone); call with signals held. An empty name: none.
inline constexpr int kRemoveSlots = 2;
void set_file_to_remove_on_signal(int slot, int folder_fd, const std::string& name);

// Any of standard input, output and error that is closed is opened on
// /dev/null, so that no document or output can take its number.
void open_closed_standard_streams();

}  // namespace graftdoc
