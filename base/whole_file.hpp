// Writing files whole or not at all: a reader never sees half a file, and a
// failed or interrupted write leaves whatever was there before.
#pragma once

#include <memory>
#include <string>
#include <vector>

namespace plix {

// A temporary file beside an output that replaces the output only when
// committed. The output may be new or an existing regular file the user may
// write; a symbolic link has its target replaced and stays a link. The
// temporary file is removed when the object goes without a commit, and when
// the process is interrupted once RemoveTemporariesOnSignal() is in place.
class PendingFile {
 public:
  // Checks that path may be written and creates the temporary file. Null,
  // with the reason in *error, when it may not.
  static std::unique_ptr<PendingFile> Create(const std::string& path, std::string* error);
  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Where the content goes: a short hidden name in the target's folder that
  // ends in the output's extension, so writers that go by it choose the same format.
  const std::string& temporary() const { return temporary_; }

  // Gives the temporary file the output's permission bits (those of the file
  // it replaces, else the usual ones for a new file), flushes it to the disk
  // and renames it over the target. False, with the reason, on failure: the
  // temporary file is then gone and the output untouched.
  [[nodiscard]] bool Commit(std::string* error);

 private:
  PendingFile() = default;
  void Discard();

  std::string target_;     // the output with its links followed
  std::string temporary_;  // empty once committed or discarded
  unsigned mode_ = 0;  // permission bits the committed file gets
  int slot_ = -1;      // where the signal handler finds the temporary name
};

// Writes bytes to path whole, through a PendingFile. False, with the reason
// in *error, on failure; path is then untouched.
[[nodiscard]] bool WriteWhole(const std::string& path, const std::vector<unsigned char>& bytes, std::string* error);

// From now on SIGINT and SIGTERM remove every temporary file still pending and
// end the process with status 128 + the signal's number (130, 143).
void RemoveTemporariesOnSignal();

}  // namespace plix
