#include "base/whole_file.hpp"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <random>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/file_path.hpp"
#include "base/one_line.hpp"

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

// Open growing files the crash handler cuts back: a slot is free (fd -1) or
// holds a descriptor and the size of its whole part.
struct GrowingSlot {
  std::atomic<int> fd{-1};
  std::atomic<off_t> whole{0};
};
GrowingSlot growing[16];

extern "C" void CutAndCrash(int signal) {
  // Only calls that are safe in a signal handler: the heap or a library's locks may be what broke.
  for (GrowingSlot& slot : growing) {
    const int fd = slot.fd.load();
    if (fd < 0) continue;
    if (ftruncate(fd, slot.whole.load()) == 0) fdatasync(fd);
  }
  // The handler was reset as it ran: the signal now ends the process as it would have.
  raise(signal);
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

// The file that path names once its symbolic links are followed (with
// Links::kRefuse, path itself, unless it is one); it may not exist yet.
bool FollowLinks(std::string path, Links links, std::string* target, std::string* error) {
  for (int hop = 0; hop < 40; ++hop) {
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) {
      *target = path;
      return true;
    }
    if (links == Links::kRefuse) {
      *error = "is a symbolic link";
      return false;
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

// Beyond this many names taken something else is wrong with the folder.
constexpr int kMaxTries = 1000;

// Tries folder/stem + extension, stem-2, … with claim(path), which fails with
// EEXIST for a taken name, until one is claimed.
template <typename Claim>
std::string ClaimFreeName(const std::string& folder, const std::string& stem, const std::string& extension,
                          Claim claim, std::string* error) {
  const std::string base = folder + "/" + stem;
  for (int n = 1; n <= kMaxTries; ++n) {
    const std::string path = base + (n == 1 ? "" : "-" + std::to_string(n)) + extension;
    if (claim(path)) return path;
    if (errno != EEXIST) {
      *error = EscapeForLine(path) + ": " + std::strerror(errno);
      return "";
    }
  }
  *error = EscapeForLine(base + extension) + ": every name up to -" + std::to_string(kMaxTries) + " is taken";
  return "";
}

}  // namespace

std::unique_ptr<PendingFile> PendingFile::Create(const std::string& path, std::string* error, Links links) {
  std::unique_ptr<PendingFile> file(new PendingFile);
  file->links_ = links;
  if (!FollowLinks(path, links, &file->path_, error)) return nullptr;
  struct stat st {};
  const bool exists = stat(file->path_.c_str(), &st) == 0;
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
    if (access(file->path_.c_str(), W_OK) != 0) {
      *error = std::strerror(errno);
      return nullptr;
    }
    file->mode_ = st.st_mode & 07777;
  } else if (errno != ENOENT) {
    *error = std::strerror(errno);
    return nullptr;
  }
  if (!file->OpenHidden(Folder(file->path_), ShortExtension(path), error)) return nullptr;
  if (!exists && fstat(file->fd_.get(), &st) == 0) file->mode_ = st.st_mode & 07777;
  return file;
}

std::unique_ptr<PendingFile> PendingFile::CreateNew(const std::string& folder, const std::string& stem,
                                                    const std::string& extension, std::string* error) {
  std::unique_ptr<PendingFile> file(new PendingFile);
  file->folder_ = folder;
  file->stem_ = stem;
  file->extension_ = extension;
  file->named_ = EscapeForLine(folder + "/" + stem + extension);
  // Created with the bits a new file gets under the process's umask.
  file->fd_.reset(open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
  if (file->fd_) {
    file->temporary_ = "/proc/self/fd/" + std::to_string(file->fd_.get());
  } else if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) {
    *error = file->Reason(std::strerror(errno));
    return nullptr;
  } else if (!file->OpenHidden(folder + "/", extension, error)) {
    return nullptr;
  }
  struct stat st {};
  if (fstat(file->fd_.get(), &st) == 0) file->mode_ = st.st_mode & 07777;
  return file;
}

bool PendingFile::OpenHidden(const std::string& folder, const std::string& suffix, std::string* error) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::string name = folder + RandomName(suffix);
    const int slot = Claim(name);
    // Created with the bits a new file gets under the process's umask.
    fd_.reset(open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
    if (!fd_) {
      *error = Reason(std::strerror(errno));
      Release(slot);
      if (errno == EEXIST) continue;
      return false;
    }
    temporary_ = name;
    hidden_ = true;
    slot_ = slot;
    return true;
  }
  return false;  // *error says the last name was taken
}

PendingFile::~PendingFile() { Discard(); }

std::string PendingFile::Reason(const std::string& why) const { return named_.empty() ? why : named_ + ": " + why; }

void PendingFile::Discard() {
  if (hidden_) unlink(temporary_.c_str());
  hidden_ = false;
  Release(slot_);
  slot_ = -1;
  temporary_.clear();
  fd_.reset();
}

bool PendingFile::Fail(const std::string& why, std::string* error) {
  *error = Reason(why);
  Discard();
  return false;
}

bool PendingFile::Write(const std::vector<unsigned char>& bytes, std::string* error) {
  int why = 0;
  WriteFully(fd_.get(), bytes.data(), bytes.size(), &why);
  if (why != 0) *error = Reason(std::strerror(why));
  return why == 0;
}

bool PendingFile::Commit(std::string* error) {
  if (!fd_) {
    *error = "already committed";
    return false;
  }
  if (fchmod(fd_.get(), mode_) != 0 || fsync(fd_.get()) != 0) return Fail(std::strerror(errno), error);
  // A file with a name of its own is closed before it is named: its last write
  // may fail only at the close. One without keeps its descriptor, which names it.
  if (hidden_ && fd_.Close() != 0) return Fail(std::strerror(errno), error);
  if (named_.empty()) {
    // What the path became meanwhile is looked at once more: a rename would replace a device or a link.
    struct stat st {};
    if (lstat(path_.c_str(), &st) == 0 && !S_ISREG(st.st_mode)) {
      if (!S_ISLNK(st.st_mode)) return Fail("is " + SpecialFileKind(st.st_mode), error);
      if (links_ == Links::kRefuse) return Fail("is a symbolic link", error);
    }
    if (rename(temporary_.c_str(), path_.c_str()) != 0) return Fail(std::strerror(errno), error);
    hidden_ = false;  // the hidden name is now the output's
  } else {
    // Following the link is what lets /proc/self/fd/N name the open file itself.
    path_ = ClaimFreeName(
        folder_, stem_, extension_,
        [this](const std::string& path) {
          return linkat(AT_FDCWD, temporary_.c_str(), AT_FDCWD, path.c_str(), AT_SYMLINK_FOLLOW) == 0;
        },
        error);
    if (path_.empty()) {
      Discard();
      return false;
    }
  }
  if (fd_.Close() != 0) {
    const std::string why = std::strerror(errno);
    unlink(path_.c_str());  // named only just now, and not complete after all
    path_.clear();
    return Fail(why, error);
  }
  Discard();  // what is left of the temporary: a hidden name and the signal's slot
  return true;
}

bool WriteWhole(const std::string& path, const std::vector<unsigned char>& bytes, std::string* error, Links links) {
  const std::unique_ptr<PendingFile> file = PendingFile::Create(path, error, links);
  return file && file->Write(bytes, error) && file->Commit(error);
}

std::string WriteNewFile(const std::string& folder, const std::string& stem, const std::string& extension,
                         const std::vector<unsigned char>& bytes, std::string* error) {
  const std::unique_ptr<PendingFile> file = PendingFile::CreateNew(folder, stem, extension, error);
  return file && file->Write(bytes, error) && file->Commit(error) ? file->path() : "";
}

std::string CreateNewFile(const std::string& folder, const std::string& stem, const std::string& extension,
                          std::string* error) {
  return ClaimFreeName(
      folder, stem, extension,
      [](const std::string& path) {
        return static_cast<bool>(UniqueFd(open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666)));
      },
      error);
}

void RemoveTemporariesOnSignal() {
  struct sigaction action {};
  action.sa_handler = RemoveAndExit;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

std::unique_ptr<GrowingFile> GrowingFile::Open(const std::string& path, std::string* error) {
  std::unique_ptr<GrowingFile> file(new GrowingFile());
  file->path_ = path;
  file->fd_.reset(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
  if (!file->fd_) {
    *error = std::strerror(errno);
    return nullptr;
  }
  struct stat status {};
  file->named_ = fstat(file->fd_.get(), &status) == 0 && status.st_nlink > 0;
  for (int i = 0; i < static_cast<int>(std::size(growing)); ++i) {
    int free = -1;
    if (!growing[i].fd.compare_exchange_strong(free, file->fd_.get())) continue;
    growing[i].whole.store(0);
    file->slot_ = i;
    break;
  }
  return file;
}

GrowingFile::~GrowingFile() {
  if (slot_ >= 0) growing[slot_].fd.store(-1);
}

void GrowingFile::MarkWhole() {
  struct stat status {};
  if (slot_ >= 0 && fstat(fd_.get(), &status) == 0) growing[slot_].whole.store(status.st_size);
}

void GrowingFile::CutToWhole() {
  const off_t whole = slot_ >= 0 ? growing[slot_].whole.load() : 0;
  if (ftruncate(fd_.get(), whole) == 0) lseek(fd_.get(), whole, SEEK_SET);
}

bool GrowingFile::KeepNamed(std::string* error) {
  struct stat status {};
  if (fstat(fd_.get(), &status) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  if (status.st_nlink > 0 || !named_) return true;
  std::error_code failure;
  std::filesystem::create_directories(Folder(path_).empty() ? "." : Folder(path_), failure);
  UniqueFd again(failure ? -1 : open(path_.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666));
  if (!again) {
    *error = "the file was removed and cannot be made again: " +
             (failure ? failure.message() : std::string(std::strerror(errno)));
    return false;
  }
  // What was written so far goes to the new file, which then takes the old one's descriptor and place.
  const off_t at = lseek(fd_.get(), 0, SEEK_CUR);
  char buffer[1 << 16];
  for (off_t from = 0; from < status.st_size;) {
    const ssize_t got = pread(fd_.get(), buffer, sizeof buffer, from);
    int why = 0;
    if (got <= 0 || WriteFully(again.get(), buffer, static_cast<size_t>(got), &why) < static_cast<size_t>(got)) {
      *error = "the file was removed and cannot be made again: " + std::string(std::strerror(got < 0 ? errno : why));
      unlink(path_.c_str());
      return false;
    }
    from += got;
  }
  if (dup3(again.get(), fd_.get(), O_CLOEXEC) < 0 || lseek(fd_.get(), at, SEEK_SET) < 0) {
    *error = "the file was removed and cannot be made again: " + std::string(std::strerror(errno));
    unlink(path_.c_str());
    return false;
  }
  return true;
}

bool GrowingFile::Close(std::string* error) {
  const bool synced = fsync(fd_.get()) == 0;
  const int syncError = errno;
  if (slot_ >= 0) growing[slot_].fd.store(-1);
  slot_ = -1;
  const bool closed = fd_.Close() == 0;
  if (!synced) *error = std::strerror(syncError);
  if (synced && !closed) *error = std::strerror(errno);
  return synced && closed;
}

void CutGrowingFilesOnCrash() {
  struct sigaction action {};
  action.sa_handler = CutAndCrash;
  action.sa_flags = SA_RESETHAND | SA_NODEFER;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT}) sigaction(signal, &action, nullptr);
}

}  // namespace plix
