// Pictures and comparisons shared by the test suites.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/objdetect.hpp>
#include "detect/cascade.hpp"
#include "effects/catalogue.hpp"
#include "live/live_source.hpp"

namespace plix {
// Names an effect in test messages and parameter lists.
void PrintTo(const Effect& effect, std::ostream* out);
}  // namespace plix

namespace plix::test {

// A deterministic BGR picture with gradients, sharp edges, saturated colours
// and seeded noise, so that a one-pixel shift or a rounding slip shows.
cv::Mat StructuredPicture(int width, int height, unsigned seed = 1);

// A picture whose every pixel spells its own row and column (each below 4096),
// so that after a remapping each pixel tells where its colour came from.
cv::Mat CoordinatePicture(int width, int height);

// The pixel (x: column, y: row) whose colour a CoordinatePicture pixel now holds.
cv::Point SourceOf(const cv::Mat& frame, int row, int col);

// A pixel by row and column, in that order, as the effects' examples give them.
struct Pos {
  int row, col;
  bool operator==(const Pos& o) const { return row == o.row && col == o.col; }
};
std::ostream& operator<<(std::ostream& os, const Pos& p);

// SourceOf as a Pos.
Pos SourceAt(const cv::Mat& frame, int row, int col);

// Every size up to 40 x 40, and a few large squares where the swirl's disk fills the frame.
std::vector<cv::Size> SmallSizesAndSquares();

// A region of a larger buffer: `pad` extra bytes after every row (filled with
// a sentinel) and a sentinel row above and below. Holds a copy of picture.
struct PaddedFrame {
  PaddedFrame(const cv::Mat& picture, int pad);
  cv::Mat buffer;  // the whole allocation
  cv::Mat view;    // the frame inside it
  // True when every byte outside the view's pixels still holds the sentinel.
  bool SentinelIntact() const;
};

// A BGRA frame of a BGR picture, with an alpha byte that differs from pixel to pixel.
cv::Mat WithAlpha(const cv::Mat& bgr);

// A BGRA frame's alpha bytes with the colours of a BGR frame of its size.
cv::Mat WithColours(const cv::Mat& bgra, const cv::Mat& bgr);

// Byte-for-byte equality of two frames' pixels, with the first differing pixel named.
::testing::AssertionResult SamePixels(const cv::Mat& expected, const cv::Mat& actual);

// Path of a file under tests/data.
std::string DataPath(const std::string& name);

// A picture of tests/data as 8-bit BGR.
cv::Mat DataPicture(const std::string& name);

// The frontal-face cascade the build installs as plix.dat; a failure to load it fails the test.
std::unique_ptr<Cascade> TestCascade();

// Rectangles in reading order: y, then x, then height, then width.
std::vector<cv::Rect> InReadingOrder(std::vector<cv::Rect> rects);

// The library's faces for the marker's call with minNeighbours (0: every
// accepted window, ungrouped), in reading order.
std::vector<cv::Rect> LibraryFaces(cv::CascadeClassifier& library, const cv::Mat& grey, int minNeighbours);

// What one tick of the live view draws from picture: faces circled, then the effect.
cv::Mat TickResult(const cv::Mat& picture, int effect, const Cascade* cascade = nullptr);

// Points the sound server's clients at the socket path, and the sound
// library's own files into the scratch folder, until it goes.
class SoundServerAt {
 public:
  explicit SoundServerAt(const std::string& path);
  ~SoundServerAt();
  SoundServerAt(const SoundServerAt&) = delete;
  SoundServerAt& operator=(const SoundServerAt&) = delete;

 private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;  // as they were
};

// Path of name in a scratch folder of this test process, made on first use and
// removed at exit, so that tests running side by side never share a file.
std::string ScratchPath(const std::string& name = "");

// s as one word of a shell command: in single quotes, its own quotes escaped.
std::string ShellQuoted(const std::string& s);

// Runs body in a child process that leaves no core dump and cuts its growing
// files back on a crash (CutGrowingFilesOnCrash); the signal that ended it, or 0 when it did not end by one.
int SignalEndingChild(const std::function<void()>& body);

// Plays a script: each entry is a frame to deliver (even an empty or odd one),
// or nullopt for "no frame this tick"; after the script, no more frames.
class ScriptedSource : public FrameSource {
 public:
  explicit ScriptedSource(std::deque<std::optional<cv::Mat>> script) : script_(std::move(script)) {}
  bool Next(cv::Mat& frame) override {
    if (script_.empty()) return false;
    const std::optional<cv::Mat> next = script_.front();
    script_.pop_front();
    if (!next) return false;
    next->copyTo(frame);
    filled.push_back(frame.data);
    return true;
  }
  std::vector<const uchar*> filled;  // the buffer each delivered frame was written into

 private:
  std::deque<std::optional<cv::Mat>> script_;
};

// A clock for paced sources that moves on by step milliseconds every time it is read.
Clock SteppingClock(int64_t step);

// A camera that can be unplugged: while plugged it opens and delivers its
// picture, once unplugged its opened copies deliver nothing and it cannot be opened.
struct PluggableCamera {
  explicit PluggableCamera(cv::Mat picture) : picture(std::move(picture)) {}
  // Opens the camera whatever the name; counts the attempts and fails the test
  // when an earlier copy is still open.
  LiveSource::Opener Opener();

  cv::Mat picture;
  // The size and rate asked for last; frames come as the picture scaled to that size.
  CameraFormat format;
  bool plugged = true;
  int attempts = 0;  // calls of the opener
  int open = 0;      // copies not yet closed
};

// A source that plays picture from the start: what the mirror shows with --source PICTURE.
std::unique_ptr<LiveSource> Playing(const cv::Mat& picture);
// A live source that plays source once opened; with none it stays closed.
std::unique_ptr<LiveSource> Playing(std::unique_ptr<FrameSource> source);

// A FIFO that nobody writes to and a Unix socket that nobody listens on, made
// once in the scratch folder: readers must refuse them without waiting.
struct SpecialFile {
  const char* kind;  // "a FIFO", "a socket"
  std::string path;
};
const std::vector<SpecialFile>& SpecialFiles();

// Whether the PipeWire session (scripts/test-camera) lists a node of that name.
bool NodeListed(const std::string& name);

// A shell command that reads frames of the virtual camera's node in format
// (BGR, BGRx) with gst-launch, as another program would, into path.
std::string ReadVirtualCameraCommand(const std::string& format, int frames, const std::string& path);

}  // namespace plix::test
