// Video files through FFmpeg's libraries. The rest of the program sees BGR
// frames with a timestamp and one-line reasons for every failure; no FFmpeg
// type leaves this module.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

namespace plix {

// A time base or a frame rate: num / den.
struct Rational {
  int num = 0;
  int den = 1;
};

// How the frames are compressed.
enum class VideoCodec {
  kH264,   // H.264 (libx264); MPEG-4 part 2 where no H.264 encoder is built in
  kMpeg4,  // MPEG-4 part 2, which every player of the last twenty years reads
};

// What a writer is opened for.
struct VideoSettings {
  int width = 0;                 // the frames' size; codecs that need even sizes
  int height = 0;                // leave out the last column or row (see VideoWriter::size)
  Rational timeBase{1, 1000};    // unit of the timestamps given to VideoWriter::Write
  Rational frameRate{0, 1};      // nominal rate; {0, 1} for a variable rate
  VideoCodec codec = VideoCodec::kH264;
};

// Writes a video file: .mp4 (fragmented, so that a file cut short plays up to
// its last second or so), .mkv (Matroska) or .avi, as the path's extension says.
// Open, then declare any streams to copy, then Write frames, then Finish.
// After the first failure every call fails with the same reason.
// One thread at a time may use a writer.
class VideoWriter {
 public:
  ~VideoWriter();
  VideoWriter(const VideoWriter&) = delete;
  VideoWriter& operator=(const VideoWriter&) = delete;

  // Creates or truncates path and readies the encoder. Null, with the reason
  // in *error, when the extension names no container we write, the folder is
  // not writable or the encoder cannot be opened; the file is then removed.
  static std::unique_ptr<VideoWriter> Open(const std::string& path, const VideoSettings& settings,
                                           std::string* error);

  // Encodes one CV_8UC3 frame of the opened size shown at pts (in the settings'
  // time base, strictly increasing). The frame is not kept. The file's header
  // is written with the first frame.
  bool Write(const cv::Mat& frame, int64_t pts, std::string* error);

  // Flushes the encoder, writes the trailer and closes the file, synced to disk.
  bool Finish(std::string* error);

  // The size of the encoded frames.
  cv::Size size() const;

  // The encoder's FFmpeg name, e.g. "libx264" or "mpeg4".
  std::string encoderName() const;

 private:
  struct Impl;
  explicit VideoWriter(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace plix
