#include "base/whole_file.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <random>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_path.hpp"

namespace plix {

namespace {

// Temporary names the signal handler removes. A slot is free (0), being
// filled (1) or names a pending file (2); the handler reads only the last.
struct Slot {
  std::atomic<int> state{0};
  char path[PATH_MAX];
};
Slot slots[64];

int Claim(const std::string& path) {
  if (path.size() >= PATH_MAX) return -1;
  for (int i = 0; i < static_cast<int>(std::size(slots)); ++i) {
    int free = 0;
    if (!slots[i].state.compare_exchange_strong(free, 1)) continue;
    std::memcpy(slots[i].path, path.c_str(), path.size() + 1);
    slots[i].state.store(2);
    return i;
  }
  return -1;  // more pending files than slots: this one is not removed on a signal
}

void Release(int slot) {
  if (slot >= 0) slots[slot].state.store(0);
}

extern "C" void RemoveAndExit(int signal) {
  for (Slot& slot : slots) {
    if (slot.state.load() == 2) unlink(slot.path);
  }
  _exit(128 + signal);
}

std::string Folder(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// The extension of path's file name with its dot, when it is short enough to
// keep the temporary name short; else "".
std::string ShortExtension(const std::string& path) {
  const std::string name = path.substr(Folder(path).size());
  const std::string extension = FileExtension(name);
  // A name that is all extension (".png") is a hidden file without one.
  if (extension.size() == name.size() || extension.size() > 16) return "";
  return extension;
}

// The file that path names once its symbolic links are followed; it may not exist yet.
bool FollowLinks(std::string path, std::string* target, std::string* error) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = path;
      return true;
    }
    char link[PATH_MAX];
    const ssize_t n = readlink(path.c_str(), link, sizeof link);
    if (n < 0 || n == sizeof link) {
      *error = std::strerror(n < 0 ? errno : ENAMETOOLONG);
      return false;
    }
    const std::string to(link, static_cast<size_t>(n));
    path = to[0] == '/' ? to : Folder(path) + to;
  }
  *error = std::strerror(ELOOP);
  return false;
}

// A hidden name of six random letters and digits, then suffix.
std::string RandomName(const std::string& suffix) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string name = ".";
  for (int i = 0; i < 6; ++i) name += kChars[random() % (sizeof kChars - 1)];
  return name + suffix;
}

}  // namespace

std::unique_ptr<PendingFile> PendingFile::Create(const std::string& path, std::string* error) {
  std::unique_ptr<PendingFile> file(new PendingFile);
  if (!FollowLinks(path, &file->target_, error)) return nullptr;
  struct stat st {};
  const bool exists = stat(file->target_.c_str(), &st) == 0;
  if (exists) {
    if (S_ISDIR(st.st_mode)) {
      *error = std::strerror(EISDIR);
      return nullptr;
    }
    if (!S_ISREG(st.st_mode)) {
      *error = "not a regular file";
      return nullptr;
    }
    // Replacing the file by a rename needs only the folder's permission; the
    // file's own says whether the user may change it.
    if (access(file->target_.c_str(), W_OK) != 0) {
      *error = std::strerror(errno);
      return nullptr;
    }
    file->mode_ = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    *error = std::strerror(errno);
    return nullptr;
  }
  const std::string folder = Folder(file->target_), suffix = ShortExtension(path);
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + RandomName(suffix);
    const int slot = Claim(name);
    // Created with the bits a new file gets under the process's umask.
    const int fd = open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
    if (fd < 0) {
      *error = std::strerror(errno);
      Release(slot);
      if (errno == EEXIST) continue;
      return nullptr;
    }
    if (!exists && fstat(fd, &st) == 0) file->mode_ = st.st_mode & 07777;
    close(fd);
    file->temporary_ = name;
    file->slot_ = slot;
    return file;
  }
  return nullptr;  // *error says the last name was taken
}

PendingFile::~PendingFile() { Discard(); }

void PendingFile::Discard() {
  if (temporary_.empty()) return;
  unlink(temporary_.c_str());
  Release(slot_);
  slot_ = -1;
  temporary_.clear();
}

bool PendingFile::Commit(std::string* error) {
  if (temporary_.empty()) {
    *error = "already committed";
    return false;
  }
  const int fd = open(temporary_.c_str(), O_WRONLY | O_CLOEXEC);
  bool ok = fd >= 0 && fchmod(fd, mode_) == 0 && fsync(fd) == 0;
  if (!ok) *error = std::strerror(errno);
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    *error = std::strerror(errno);
  }
  if (ok && rename(temporary_.c_str(), target_.c_str()) != 0) {
    ok = false;
    *error = std::strerror(errno);
  }
  if (!ok) {
    Discard();
    return false;
  }
  Release(slot_);
  slot_ = -1;
  temporary_.clear();
  return true;
}

bool WriteWhole(const std::string& path, const std::vector<unsigned char>& bytes, std::string* error) {
  const std::unique_ptr<PendingFile> file = PendingFile::Create(path, error);
  if (!file) return false;
  const int fd = open(file->temporary().c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  int why = fd < 0 ? errno : 0;
  if (fd >= 0) WriteFully(fd, bytes.data(), bytes.size(), &why);
  bool ok = why == 0;
  if (!ok) *error = std::strerror(why);
  if (fd >= 0 && close(fd) != 0 && ok) {
    ok = false;
    *error = std::strerror(errno);
  }
  return ok && file->Commit(error);
}

void RemoveTemporariesOnSignal() {
  struct sigaction action {};
  action.sa_handler = RemoveAndExit;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

}  // namespace plix
