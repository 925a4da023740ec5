/*
 * Renders one picture, or every picture of a folder, and words the message when that fails.
 * RenderPicture checks the output's extension, reads, renders in place, encodes in memory and then
 * writes, stopping at the first step that fails. RenderFolder lists the input folder, makes the
 * output folder and lets several threads call RenderPicture, one name at a time. The extensions
 * accepted on both routes come from PictureExtensions, which asks OpenCV what it can write.
 */
#include "tools/render_pictures.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>

#include <dirent.h>
#include <sys/stat.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/file_path.hpp"
#include "base/one_line.hpp"
#include "base/whole_file.hpp"
#include "media/containers.hpp"
#include "media/picture_file.hpp"
#include "media/video_reader.hpp"

namespace plix {

namespace {

// "a, b or c".
std::string Listed(const std::vector<std::string>& items) {
  std::string text;
  for (size_t i = 0; i < items.size(); ++i) {
    // One item stands alone, two give "a or b"; the first test comes first so that a single item
    // gets no "or".
    text += (i == 0 ? "" : i + 1 == items.size() ? " or " : ", ") + items[i];
  }
  return text;
}

bool IsPictureName(const std::string& path) {
  const std::vector<std::string>& known = PictureExtensions();
  return std::find(known.begin(), known.end(), FileExtension(path)) != known.end();
}

bool IsFolder(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link to a folder counts as one.
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// True when path holds a video rather than a picture: no picture decoder
// knows its first bytes, and the video reader opens it.
bool IsVideo(const std::string& path) {
  std::string why;
  // The tests run in this order so that opening the video reader, the last resort, happens only
  // for a regular file OpenCV does not recognise.
  return IsRegularFile(path, &why) && !cv::haveImageReader(path) && VideoReader::Open(path, &why) != nullptr;
}

std::string VideoIntoPicture(const std::string& input, const std::string& output) {
  return "cannot write " + Quoted(output) + ": " + Quoted(input) +
         " is a video, and a video needs a video OUTPUT: " + Listed(VideoExtensions());
}

// Why output's extension chooses no format, and which extensions do.
std::string UnknownFormat(const std::string& output) {
  const std::string extension = FileExtension(output);
  return "cannot write " + Quoted(output) + ": " +
         (extension.empty() ? "no extension to choose a format" : "unknown format " + Quoted(extension)) +
         "; pictures can be " + Listed(PictureExtensions()) + ", videos " + Listed(VideoExtensions());
}

// The finished frame in the format of extension. PGM holds grey levels only
// and PBM black and white (grey from 128 on is white), so they get those.
bool Encode(const std::string& extension, const cv::Mat& frame, std::vector<uchar>* bytes) {
  // This copy shares the frame's pixels; the conversion below allocates a new grey picture, so the
  // caller's frame stays as it was.
  cv::Mat picture = frame;
  if (extension == ".pgm" || extension == ".pbm") {
    cv::cvtColor(frame, picture, cv::COLOR_BGR2GRAY);
    if (extension == ".pbm") cv::threshold(picture, picture, 127, 255, cv::THRESH_BINARY);
  }
  try {
    // imencode can fail by returning false or by throwing; callers see false for both.
    return cv::imencode(extension, picture, *bytes) && !bytes->empty();
  } catch (const cv::Exception&) {
    return false;
  }
}

}  // namespace

// OpenEXR is left out: it takes only floating-point pictures.
const std::vector<std::string>& PictureExtensions() {
  // Built once, on first use; C++ makes this initialisation safe when several workers arrive
  // together.
  static const std::vector<std::string> extensions = [] {
    std::vector<std::string> writable;
    for (const char* extension : {".bmp", ".dib", ".jpg", ".jpeg", ".jpe", ".jp2", ".png", ".webp", ".tif", ".tiff",
                                  ".pbm", ".pgm", ".ppm", ".pnm", ".pam", ".sr", ".ras", ".hdr", ".pic", ".pfm"}) {
      if (cv::haveImageWriter(extension)) writable.push_back(extension);
    }
    return writable;
  }();
  return extensions;
}

bool RenderPicture(const FrameStyle& style, int64_t maxPixels, const std::string& input, const std::string& output,
                   std::string* message) {
  // Tested before reading, so an output name that cannot work costs no decoding.
  if (!IsPictureName(output)) {
    *message = IsVideo(input) ? VideoIntoPicture(input, output) : UnknownFormat(output);
    return false;
  }
  std::string why;
  cv::Mat picture = ReadPicture(input, cv::IMREAD_COLOR, &why, maxPixels);
  if (picture.empty()) {
    *message = IsVideo(input) ? VideoIntoPicture(input, output) : "cannot read " + Quoted(input) + ": " + why;
    return false;
  }
  RenderFrame(picture, style);

  const std::string extension = FileExtension(output);
  std::vector<uchar> bytes;
  if (!Encode(extension, picture, &bytes)) {
    *message = "cannot write " + Quoted(output) + ": encoding as " + EscapeForLine(extension) + " failed";
    return false;
  }
  // The encoding is complete by now, so a failed one never touches the output.
  if (!WriteWhole(output, bytes, &why)) {
    *message = "cannot write " + Quoted(output) + ": " + why;
    return false;
  }
  return true;
}

bool RenderFolder(const FolderRender& folder, const FrameStyle& style, Progress& progress, std::string* message) {
  // Both paths must be non-empty for back(); the command line's parser refuses empty ones. "in"
  // and "in/" both lead to "in/a.png".
  const std::string from = folder.input.back() == '/' ? folder.input : folder.input + "/";
  const std::string to = folder.output.back() == '/' ? folder.output : folder.output + "/";
  std::vector<std::string> entries;
  DIR* dir = opendir(folder.input.c_str());
  if (dir == nullptr) {
    *message = "cannot read " + Quoted(folder.input) + ": " + std::strerror(errno);
    return false;
  }
  while (const dirent* entry = readdir(dir)) {
    // Hidden files are left alone, among them any render's temporary files.
    if (entry->d_name[0] != '.') entries.push_back(entry->d_name);
  }
  closedir(dir);
  // readdir promises no order; sorting makes the pictures start in name order.
  std::sort(entries.begin(), entries.end());
  std::vector<std::string> names;
  for (const std::string& name : entries) {
    std::string why;
    // Entries passed over do not make the run fail; they are mentioned only when verbose.
    if (IsRegularFile(from + name, &why) && IsPictureName(name)) {
      names.push_back(name);
    } else if (folder.verbose) {
      if (why.empty()) why = "not a picture by its extension";
      progress.Say("plix-mirror-render: passed over " + Quoted(from + name) + ": " + why);
    }
  }
  // Makes one level only, so a missing parent is an error. An existing path is accepted here and
  // checked next, since EEXIST is also given for a plain file.
  if (mkdir(folder.output.c_str(), 0777) != 0 && errno != EEXIST) {
    *message = "cannot write " + Quoted(folder.output) + ": " + std::strerror(errno);
    return false;
  }
  if (!IsFolder(folder.output)) {
    *message = "cannot write " + Quoted(folder.output) + ": not a folder";
    return false;
  }

  progress.SetTotal(static_cast<int64_t>(names.size()));
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  auto work = [&] {
    // The atomic increment gives each index to one thread only; a thread stops when its index is
    // past the end.
    for (size_t i; (i = next++) < names.size();) {
      // Hides the outer message on purpose of scope: each thread writes its own text, and the
      // caller's string is not shared.
      std::string message;
      if (!RenderPicture(style, folder.maxPixels, from + names[i], to + names[i], &message)) {
        progress.Say("plix-mirror-render: " + message);
        // A failed picture does not stop the rest; it only turns the final result to false.
        failed = true;
      }
      progress.Add();
    }
  };
  // hardware_concurrency may return 0 when the count is unknown, hence at least one.
  const unsigned jobs = folder.jobs > 0 ? folder.jobs : std::max(1u, std::thread::hardware_concurrency());
  std::vector<std::thread> workers;
  // Counts from 1 because the calling thread works too: 8 jobs and 3 pictures start 2 threads, and
  // an empty folder starts none.
  for (unsigned j = 1; j < std::min<size_t>(jobs, names.size()); ++j) workers.emplace_back(work);
  work();
  // The workers use this function's locals by reference, so all must end before it returns, and
  // before the final count is drawn.
  for (std::thread& t : workers) t.join();
  progress.Finish();
  // The caller's message stays untouched here, which tells main that the failures were already
  // printed.
  return !failed;
}

}  // namespace plix
