// The output document is written to a temporary file beside its target
// and moved into place with one atomic rename, so that the user's file is
// either the old one or the complete new one, never anything between.
#pragma once

#include <string>

namespace graftdoc {

class OutputFile {
 public:
  OutputFile() = default;
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file for `target`; false when that cannot be done
  // (a missing directory, a target that is a directory, a FIFO or a device,
  // a loop of links...). A target that is a symbolic link stands for the
  // file at the end of its chain, which need not exist yet.
  // `slot` is the one a signal uses to remove it (see signals.h).
  bool create(const std::string& target, int slot = 0);
  int fd() const { return fd_; }
  // Hands the descriptor to a stream that will close it.
  void release_fd() { fd_ = -1; }
  // Renames the temporary file onto the target; false on failure.
  bool commit();
  void discard();

 private:
  std::string target_;
  std::string temp_;
  int fd_ = -1;
  int slot_ = 0;
  bool committed_ = false;
};

}  // namespace graftdoc
