#include "tests/support/test_support.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <tuple>

#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "base/unique_fd.hpp"
#include "base/whole_file.hpp"
#include "detect/face_marker.hpp"
#include "effects/catalogue.hpp"
#include "live/sources.hpp"
#include "live/virtual_camera.hpp"

namespace plix {
// GoogleTest finds this by argument-dependent lookup, so it has to sit in the namespace of Effect.
void PrintTo(const Effect& effect, std::ostream* out) { *out << effect.name; }
}  // namespace plix

namespace plix::test {

namespace {
constexpr uchar kSentinel = 0xA5;
}

cv::Mat StructuredPicture(int width, int height, unsigned seed) {
  cv::Mat picture(height, width, CV_8UC3);
  cv::RNG rng(seed);
  for (int y = 0; y < height; ++y) {
    uchar* row = picture.ptr<uchar>(y);
    for (int x = 0; x < width; ++x) {
      uchar* p = row + 3 * x;
      // Runs from 0 at the left edge to 255 at the right: with width 5, x = 2 gives 510 / 4 = 127.
      // The max keeps a picture one pixel wide from dividing by zero.
      p[0] = static_cast<uchar>((x * 255) / std::max(1, width - 1));
      p[1] = static_cast<uchar>((y * 255) / std::max(1, height - 1));
      // Cells are 7 wide and 5 high: (x 7, y 0) sums to 1 and gives 255, (x 7, y 5) sums to 2 and
      // gives 0.
      p[2] = static_cast<uchar>(((x / 7 + y / 5) % 2) ? 255 : 0);  // sharp checker edges
      if ((x + 2 * y) % 13 == 0) {  // scattered saturated and random pixels
        p[0] = 255;
        p[1] = 0;
        p[2] = static_cast<uchar>(rng.uniform(0, 256));
      }
      // Comes after the saturated pixels and may overwrite their green, as at (0, 0), where both
      // conditions hold. The order of the draws from rng is part of the picture.
      if ((3 * x + y) % 17 == 0) p[1] = static_cast<uchar>(rng.uniform(0, 256));
    }
  }
  return picture;
}

cv::Mat CoordinatePicture(int width, int height) {
  cv::Mat picture(height, width, CV_8UC3);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      // The row takes the upper 12 bits and the column the lower 12, which together fill the three
      // bytes. Row 300, column 5 gives 1228805, stored as (5, 192, 18).
      const int v = (y << 12) | x;
      picture.at<cv::Vec3b>(y, x) = cv::Vec3b(v & 255, (v >> 8) & 255, v >> 16);
    }
  }
  return picture;
}

cv::Point SourceOf(const cv::Mat& frame, int row, int col) {
  const cv::Vec3b p = frame.at<cv::Vec3b>(row, col);
  // Undoes CoordinatePicture: (5, 192, 18) gives 1228805 again, so column 5 and row 300. This
  // holds for pixels copied whole; a blended colour decodes to an unrelated place.
  const int v = p[0] | (p[1] << 8) | (p[2] << 16);
  return cv::Point(v & 4095, v >> 12);
}

std::ostream& operator<<(std::ostream& os, const Pos& p) { return os << "(" << p.row << ", " << p.col << ")"; }

Pos SourceAt(const cv::Mat& frame, int row, int col) {
  const cv::Point source = SourceOf(frame, row, col);
  return {source.y, source.x};
}

std::vector<cv::Size> SmallSizesAndSquares() {
  std::vector<cv::Size> sizes;
  for (int h = 1; h <= 40; ++h) {
    for (int w = 1; w <= 40; ++w) sizes.emplace_back(w, h);
  }
  // An even and an odd square, and one size a column narrower than it is high.
  for (cv::Size s : {cv::Size(1000, 1000), cv::Size(1001, 1001), cv::Size(999, 1000)}) sizes.push_back(s);
  return sizes;
}

PaddedFrame::PaddedFrame(const cv::Mat& picture, int pad) {
  // The buffer has one channel, so its width is counted in bytes: 10 BGR pixels and a pad of 3
  // make rows of 33.
  const int rowBytes = picture.cols * static_cast<int>(picture.elemSize()) + pad;
  buffer = cv::Mat(picture.rows + 2, rowBytes, CV_8UC1, cv::Scalar(kSentinel));
  // A view of `rows` rows of `cols` pixels, `rowBytes` apart, starting one row down.
  view = cv::Mat(picture.rows, picture.cols, picture.type(), buffer.ptr<uchar>(1), rowBytes);
  // Size and type already match, so copyTo writes into the buffer; otherwise it would allocate new
  // memory and detach the view.
  picture.copyTo(view);
}

bool PaddedFrame::SentinelIntact() const {
  const int pixelBytes = view.cols * static_cast<int>(view.elemSize());
  for (int y = 0; y < buffer.rows; ++y) {
    const uchar* row = buffer.ptr<uchar>(y);
    const bool inside = y >= 1 && y <= view.rows;
    // Rows of the view are checked from the end of their pixels, the rows above and below from
    // their first byte.
    for (int x = inside ? pixelBytes : 0; x < buffer.cols; ++x) {
      if (row[x] != kSentinel) return false;
    }
  }
  return true;
}

cv::Mat WithAlpha(const cv::Mat& bgr) {
  cv::Mat alpha(bgr.size(), CV_8UC1), bgra(bgr.size(), CV_8UC4);
  // The fixed seed gives the same alpha for the same size; the upper bound 256 is exclusive.
  cv::RNG(7).fill(alpha, cv::RNG::UNIFORM, 0, 256);
  const cv::Mat sources[] = {bgr, alpha};
  // Pairs of source and target channel. Source channels are numbered across both matrices, so 3 is
  // the alpha plane after the three colours.
  const int pairs[] = {0, 0, 1, 1, 2, 2, 3, 3};
  cv::mixChannels(sources, 2, &bgra, 1, pairs, 4);
  return bgra;
}

cv::Mat WithColours(const cv::Mat& bgra, const cv::Mat& bgr) {
  cv::Mat result = bgra.clone();
  // Channel 3 is left out, so the clone keeps its alpha.
  const int pairs[] = {0, 0, 1, 1, 2, 2};
  cv::mixChannels(&bgr, 1, &result, 1, pairs, 3);
  return result;
}

::testing::AssertionResult SamePixels(const cv::Mat& expected, const cv::Mat& actual) {
  // Two empty frames count as equal, whatever their types.
  if (expected.empty() && actual.empty()) return ::testing::AssertionSuccess();
  if (expected.size() != actual.size() || expected.type() != actual.type()) {
    return ::testing::AssertionFailure() << "size or type differs: " << expected.cols << "x"
                                         << expected.rows << " vs " << actual.cols << "x" << actual.rows;
  }
  const int channels = expected.channels();
  for (int y = 0; y < expected.rows; ++y) {
    const uchar* e = expected.ptr<uchar>(y);
    const uchar* a = actual.ptr<uchar>(y);
    // Walks single bytes, so it takes channels to be 8 bits wide. With three channels, i = 7 is
    // column 2, channel 1.
    for (int i = 0; i < expected.cols * channels; ++i) {
      if (e[i] != a[i]) {
        return ::testing::AssertionFailure()
               << "first difference at row " << y << ", column " << i / channels << ", channel "
               << i % channels << ": expected " << int(e[i]) << ", got " << int(a[i]);
      }
    }
  }
  return ::testing::AssertionSuccess();
}

std::string DataPath(const std::string& name) { return std::string(PLIX_TEST_DATA) + "/" + name; }

cv::Mat DataPicture(const std::string& name) {
  cv::Mat picture = cv::imread(DataPath(name), cv::IMREAD_COLOR);
  // The expectation records a failure but doesn't stop the test, so the caller still receives the
  // empty picture.
  EXPECT_FALSE(picture.empty()) << name;
  return picture;
}

std::unique_ptr<Cascade> TestCascade() {
  std::string why;
  auto cascade = LoadCascade(PLIX_CASCADE, &why);
  EXPECT_TRUE(cascade) << why;
  return cascade;
}

std::vector<cv::Rect> InReadingOrder(std::vector<cv::Rect> rects) {
  // Comparing all four fields leaves no ties between different rectangles, so two lists with the
  // same content end up in the same order.
  std::sort(rects.begin(), rects.end(), [](const cv::Rect& a, const cv::Rect& b) {
    return std::tie(a.y, a.x, a.height, a.width) < std::tie(b.y, b.x, b.height, b.width);
  });
  return rects;
}

std::vector<cv::Rect> LibraryFaces(cv::CascadeClassifier& library, const cv::Mat& grey, int minNeighbours) {
  std::vector<cv::Rect> faces;
  library.detectMultiScale(grey, faces, 1.1, minNeighbours, 0, cv::Size(30, 30));
  return InReadingOrder(faces);
}

cv::Mat TickResult(const cv::Mat& picture, int effect, const Cascade* cascade) {
  // Both steps draw in place, so they get a copy. The faces are looked for before the effect
  // changes the pixels they are found in.
  cv::Mat frame = picture.clone();
  MarkFaces(frame, cascade);
  ApplyEffect(frame, effect);
  return frame;
}

Clock SteppingClock(int64_t step) {
  // Adds before it returns, so the first reading is step and not 0: a step of 40 reads 40, 80,
  // 120.
  return [step, now = int64_t{0}]() mutable { return now += step; };
}

namespace {

// One opened copy of a PluggableCamera. It owns nothing of the camera; its constructor and
// destructor keep the camera's count of open copies, which the opener checks.
class PluggedCopy : public FrameSource {
 public:
  explicit PluggedCopy(PluggableCamera& camera) : camera_(camera) { ++camera_.open; }
  ~PluggedCopy() override { --camera_.open; }
  bool Next(cv::Mat& frame) override {
    // Asked at every frame, so unplugging silences copies that are already open.
    if (!camera_.plugged) return false;
    const CameraFormat& format = camera_.format;
    if (format.empty() || cv::Size(format.width, format.height) == camera_.picture.size()) {
      // Copies the pixels, so that drawing on the frame leaves the camera's picture alone.
      camera_.picture.copyTo(frame);
    } else {
      cv::resize(camera_.picture, frame, {format.width, format.height}, 0, 0, cv::INTER_AREA);
    }
    return true;
  }
  bool camera() const override { return true; }
  CameraFormat SetCameraFormat(const CameraFormat& wanted) override {
    // The format is kept in the camera and so outlasts this copy. An empty request changes nothing
    // and just reports what is in force: the picture's own size with rate 0 if none was ever asked
    // for.
    if (!wanted.empty()) camera_.format = wanted;
    return camera_.format.empty() ? CameraFormat{camera_.picture.cols, camera_.picture.rows, 0} : camera_.format;
  }

 private:
  PluggableCamera& camera_;
};

}  // namespace

LiveSource::Opener PluggableCamera::Opener() {
  return [this](const std::string&, std::string* error) -> std::unique_ptr<FrameSource> {
    // Counted before the plug is checked, so refused openings count too.
    ++attempts;
    EXPECT_EQ(0, open) << "a camera is opened again before it was closed";
    if (!plugged) {
      *error = "unplugged";
      return nullptr;
    }
    return std::make_unique<PluggedCopy>(*this);
  };
}

std::unique_ptr<LiveSource> Playing(const cv::Mat& picture) {
  // The opener ignores the name and builds a new StillSource from the captured picture at each
  // call; the second function reports no cameras.
  auto source = std::make_unique<LiveSource>(
      [picture](const std::string&, std::string*) { return std::make_unique<StillSource>(picture); },
      [] { return std::vector<Camera>(); });
  source->Open("picture.png");
  return source;
}

std::unique_ptr<LiveSource> Playing(std::unique_ptr<FrameSource> source) {
  // Noted now, because the move below leaves source null.
  const bool any = source != nullptr;
  // The opener must be copyable; the one source it hands out is held aside until then.
  auto held = std::make_shared<std::unique_ptr<FrameSource>>(std::move(source));
  // Moving the source out empties the holder, so a second opening gets null.
  auto live = std::make_unique<LiveSource>(
      [held](const std::string&, std::string*) { return std::move(*held); }, [] { return std::vector<Camera>(); });
  if (any) live->Open("scripted");
  return live;
}

namespace {

struct ScratchFolder {
  ScratchFolder() {
    // mkdtemp replaces the six X's in the string itself, so it needs a writable copy.
    std::string pattern = (std::filesystem::temp_directory_path() / "plix-test-XXXXXX").string();
    if (mkdtemp(&pattern[0]) == nullptr) throw std::runtime_error("cannot make a scratch folder");
    path = pattern + "/";
  }
  ~ScratchFolder() {
    std::error_code ignored;
    // The overload with an error code keeps a failed removal from throwing out of a destructor.
    std::filesystem::remove_all(path, ignored);
  }
  std::string path;
};

}  // namespace

int SignalEndingChild(const std::function<void()>& body) {
  const pid_t child = fork();
  if (child < 0) return 0;
  if (child == 0) {
    const rlimit noCore{0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    // Must come before body, so that the crash handling is in place when body dies.
    CutGrowingFilesOnCrash();
    body();
    // Reached when body returns. _exit skips the destructors of statics, which would otherwise
    // remove the scratch folder the parent still uses.
    _exit(1);
  }
  int status = 0;
  // A failed fork or wait also gives 0, the same answer as a child that exited normally.
  if (waitpid(child, &status, 0) != child) return 0;
  return WIFSIGNALED(status) ? WTERMSIG(status) : 0;
}

std::string ShellQuoted(const std::string& s) {
  std::string q = "'";
  // Nothing can be escaped inside single quotes, so a quote closes the word, adds an escaped quote
  // and opens it again: it's becomes 'it'\''s'.
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

std::string ScratchPath(const std::string& name) {
  static const ScratchFolder folder;
  return folder.path + name;
}

const std::vector<SpecialFile>& SpecialFiles() {
  // Made in a static's initialiser because a second mkfifo on the same path would fail.
  static const std::vector<SpecialFile> files = [] {
    const std::string fifo = ScratchPath("fifo"), socketPath = ScratchPath("socket");
    if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("cannot make a FIFO");
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Refuses a path that fills the array, since strcpy also needs room for the terminating zero.
    if (socketPath.size() >= sizeof address.sun_path) throw std::runtime_error("socket path too long");
    std::strcpy(address.sun_path, socketPath.c_str());
    const UniqueFd s(socket(AF_UNIX, SOCK_STREAM, 0));
    // The socket file stays when the socket is closed.
    const bool bound = s && bind(s.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    if (!bound) throw std::runtime_error("cannot make a socket");
    return std::vector<SpecialFile>{{"a FIFO", fifo}, {"a socket", socketPath}};
  }();
  return files;
}

bool NodeListed(const std::string& name) {
  FILE* nodes = popen("pw-cli ls Node 2>/dev/null", "r");
  if (nodes == nullptr) return false;
  std::string text;
  char chunk[4096];
  // Reads to the end of the output before pclose, so that the command isn't cut off while it still
  // writes.
  for (size_t n; (n = fread(chunk, 1, sizeof(chunk), nodes)) > 0;) text.append(chunk, n);
  pclose(nodes);
  // The closing quote belongs to the match, so a longer name that merely begins with this one
  // doesn't count.
  return text.find("node.name = \"" + name + "\"") != std::string::npos;
}

std::string ReadVirtualCameraCommand(const std::string& format, int frames, const std::string& path) {
  // num-buffers ends the pipeline after that many frames, so the command finishes by itself.
  return "gst-launch-1.0 -q pipewiresrc target-object=\"" + std::string(kVirtualCameraName) +
         "\" num-buffers=" + std::to_string(frames) + " ! video/x-raw,format=" + format +
         " ! filesink location=" + path + " >/dev/null 2>&1";
}

SoundServerAt::SoundServerAt(const std::string& path) {
  const std::pair<const char*, std::string> variables[] = {
      {"PULSE_SERVER", "unix:" + path},
      {"PULSE_COOKIE", ScratchPath("pulse-cookie")},
      {"PULSE_RUNTIME_PATH", ScratchPath("pulse-runtime")},
  };
  for (const auto& [name, value] : variables) {
    const char* old = std::getenv(name);
    // Copied before setenv, which may invalidate the pointer from getenv. nullopt keeps an unset
    // variable apart from an empty one.
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    setenv(name, value.c_str(), 1);
  }
}

SoundServerAt::~SoundServerAt() {
  // Variables that weren't set are removed again, not left empty. Overlapping instances must end
  // in reverse order, as nested scopes do.
  for (const auto& [name, value] : saved_) {
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }
}

}  // namespace plix::test
