// Writing files whole or not at all: a reader never sees half a file, and a
// failed or interrupted write leaves whatever was there before. An output
// either replaces what its path names (the renderer's) or takes a free name
// beside the files already there (snapshots, recordings), never over one.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "base/unique_fd.hpp"

namespace plix {

// What becomes of an output path that is a symbolic link: followed to its
// target (a file the user named), or refused (a file of the program's own,
// where a link is one that someone else put there).
enum class Links { kFollow, kRefuse };

// A file written under no name of its own that gets its name only when
// committed, complete and flushed to the disk. It is removed when the object
// goes without a commit, and when the process is interrupted once
// RemoveTemporariesOnSignal() is in place.
class PendingFile {
 public:
  // A file that replaces path. path may be new or an existing regular file the
  // user may write; a symbolic link has its target replaced and stays a link,
  // or with Links::kRefuse is refused. The content goes to a hidden temporary
  // beside the target. Null, with the reason in *error, when path may not be written.
  static std::unique_ptr<PendingFile> Create(const std::string& path, std::string* error,
                                             Links links = Links::kFollow);

  // A new file named folder/stem + extension, or stem-2, stem-3, … when a name
  // is taken. Until then it has no name at all where the file system allows,
  // else a hidden one. Null, with the reason naming the file, when it cannot be made.
  static std::unique_ptr<PendingFile> CreateNew(const std::string& folder, const std::string& stem,
                                                const std::string& extension, std::string* error);

  ~PendingFile();
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // Where a writer that opens files by their path puts the content: a short
  // hidden name in the target's folder that ends in the output's extension, so
  // writers that go by it choose the same format (for a new file without a
  // name, /proc/self/fd/N).
  const std::string& temporary() const { return temporary_; }

  // Writes bytes as the file's content, for a caller that has them in hand.
  // False, with the reason, when a write fails.
  [[nodiscard]] bool Write(const std::vector<unsigned char>& bytes, std::string* error);

  // The permission bits the file gets instead of those Commit would give it.
  void SetMode(unsigned mode) { mode_ = mode; }

  // Gives the file the output's permission bits (those of the file it
  // replaces, else the usual ones for a new file), flushes it to the disk and
  // only then names it: renamed over the target, or linked under the first
  // free name. A target that has become a special file (or, refused, a
  // symbolic link) since Create is left alone. False, with the reason, on failure: the file is then gone and
  // every name untouched.
  [[nodiscard]] bool Commit(std::string* error);

  // The name the file has once committed.
  const std::string& path() const { return path_; }

 private:
  PendingFile() = default;
  bool OpenHidden(const std::string& folder, const std::string& suffix, std::string* error);
  // why, naming a new file.
  std::string Reason(const std::string& why) const;
  // Sets *error to Reason(why), discards the file and returns false.
  bool Fail(const std::string& why, std::string* error);
  // Removes the file unless it has been named, and whatever still points at it.
  void Discard();

  std::string path_;       // the output with its links followed; for a new file, its name once committed
  std::string folder_, stem_, extension_;  // for a new file: what its name is made of
  std::string named_;      // for a new file, how reasons name it; else empty
  std::string temporary_;  // hidden name, or /proc/self/fd/N for a file without one
  bool hidden_ = false;    // temporary_ is a name in the folder, removed with the file
  UniqueFd fd_;            // open until committed or discarded
  unsigned mode_ = 0;      // permission bits the committed file gets
  Links links_ = Links::kFollow;
  int slot_ = -1;          // where the signal handler finds the hidden name
};

// Writes bytes to path whole, through a PendingFile made with links. False,
// with the reason in *error, on failure; path is then untouched.
[[nodiscard]] bool WriteWhole(const std::string& path, const std::vector<unsigned char>& bytes, std::string* error,
                              Links links = Links::kFollow);

// Writes bytes whole to a new file named as PendingFile::CreateNew names it,
// and returns its path; empty, with the reason naming the file, when it cannot.
std::string WriteNewFile(const std::string& folder, const std::string& stem, const std::string& extension,
                         const std::vector<unsigned char>& bytes, std::string* error);

// Creates an empty file folder/stem + extension, or stem-2, stem-3, … when a
// name is taken, and returns its path, for a writer that fills it as it goes.
// The name is claimed atomically, so two writers never get the same one.
// Empty, with the reason naming the path in *error, when no file can be created there.
std::string CreateNewFile(const std::string& folder, const std::string& stem, const std::string& extension,
                          std::string* error);

// From now on SIGINT and SIGTERM remove every temporary file still pending and
// end the process with status 128 + the signal's number (130, 143).
void RemoveTemporariesOnSignal();

// A file that is read while it grows (a recording): it has its name from the
// start, and is whole up to the end of the last piece marked whole. A crash
// cuts it back there (see CutGrowingFilesOnCrash), a failed write too.
class GrowingFile {
 public:
  // Creates or truncates path for writing. Null, with the reason, when it cannot.
  static std::unique_ptr<GrowingFile> Open(const std::string& path, std::string* error);
  ~GrowingFile();
  GrowingFile(const GrowingFile&) = delete;
  GrowingFile& operator=(const GrowingFile&) = delete;

  int fd() const { return fd_.get(); }
  // The file as it is now ends on a whole piece.
  void MarkWhole();
  // Cuts the file back to the end of the last whole piece, and writes go on from there.
  void CutToWhole();
  // When the file has lost its name (removed, or its folder with it), makes
  // the folder and the file again under the same name with what was written,
  // and writing goes on there. False, with the reason, when it cannot.
  [[nodiscard]] bool KeepNamed(std::string* error);
  // Flushes the file to the disk and closes it; false, with the reason, when either fails.
  [[nodiscard]] bool Close(std::string* error);

 private:
  GrowingFile() = default;
  std::string path_;
  UniqueFd fd_;
  bool named_ = false;  // it had a name when opened (not a file of /proc/self/fd without one)
  int slot_ = -1;       // where the crash handler finds it
};

// From now on a crash (SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT) first cuts
// every open GrowingFile back to its last whole piece and flushes it to the
// disk, then ends the process as the signal would have.
void CutGrowingFilesOnCrash();

}  // namespace plix
