// The output document is written to a temporary file beside its target
// and moved into place with one atomic rename, so that the user's file is
// either the old one or the complete new one, never anything between.
// Where the file system allows, the temporary file has no name until it is
// complete (O_TMPFILE): a run that fails leaves nothing at all, even in a
// folder made read-only meanwhile; elsewhere it is a hidden named file.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace graftdoc {

// Which file a name stands for: its device and inode.
struct FileId {
  dev_t device = 0;
  ino_t inode = 0;
  bool operator==(const FileId& o) const { return device == o.device && inode == o.inode; }
  bool operator!=(const FileId& o) const { return !(*this == o); }
};

class OutputFile {
 public:
  enum class Commit { kDone, kTargetChanged, kCannotRename };

  OutputFile() = default;
  ~OutputFile();  // removes the temporary file unless committed
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  // Creates the temporary file for `target`; false when that cannot be done
  // (a missing directory, a target that is a directory, a FIFO or a device,
  // a name whose last part is empty, a loop of links...). A target that is
  // a symbolic link stands for the file at the end of its chain, which need
  // not exist yet. That file's folder is held from here on: the temporary
  // file is made, renamed and removed in it, wherever it goes.
  // `slot` is the one a signal uses to remove it (see signals.h).
  bool create(const std::string& target, int slot = 0);
  int fd() const { return fd_; }
  // Hands the descriptor to a stream that will close it.
  void release_fd() { fd_ = -1; }
  // The file at the end of the target's chain when the temporary was
  // made; none when there was none.
  const std::optional<FileId>& target_at_start() const { return target_at_start_; }
  // Whether the target is still that file, or still absent: nobody has
  // written or renamed a file onto it since.
  bool target_unchanged() const;
  // Whether both stand for one file: the same file, or the same name in the
  // same folder.
  bool same_target(const OutputFile& other) const;
  // Renames the temporary file onto the target: kTargetChanged when the
  // target is no longer the file it was (or one has appeared), and
  // kCannotRename when the rename fails or the folder held is no longer the
  // one the target's path names (moved, or another put in its place).
  Commit commit();
  void discard();

 private:
  Commit link_in();  // the unnamed file's commit

  std::string folder_path_;  // the folder of the file at the end of the chain
  std::string base_;         // that file's name in it
  int folder_fd_ = -1;
  FileId folder_id_;
  std::optional<FileId> target_at_start_;
  std::string temp_;  // the temporary file's name in the folder, if it has one
  int fd_ = -1;
  int spare_fd_ = -1;  // the temporary file's too, to empty it where it cannot be removed
  int slot_ = 0;
  bool unnamed_ = false;  // O_TMPFILE: temp_ is empty until the commit links it
  bool committed_ = false;
};

}  // namespace graftdoc
