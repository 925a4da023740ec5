// Reading video files through FFmpeg's libraries. The rest of the program sees
// BGR frames with a timestamp and one-line reasons for every failure; no FFmpeg
// type leaves media/. Every call that can fail returns false (or null) and puts
// its one-line reason in *error.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "media/av_objects.hpp"
#include "media/picture_file.hpp"
#include "media/rational.hpp"
#include "media/stream_copy.hpp"
#include "media/video_colour.hpp"

struct AVFormatContext;

namespace plix {

// A frame of a video as its decoder gave it, before it is made BGR: it holds
// the decoder's picture, which costs nothing more while the decoder keeps it too.
class VideoPicture {
 private:
  friend class VideoReader;
  av::Frame frame_;
};

// Reads a video file: the frames of its main video stream, decoded to BGR in
// their own colours and turned upright as players show them, with their timestamps, and the packets of its other streams as they are, all in
// the order of the file. One thread at a time may use a reader.
class VideoReader {
 public:
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  // Null, with the reason in *error, when path is not a video FFmpeg can
  // decode, or when its frames claim more than maxPixels pixels or far more
  // than the file can hold, or are in colours that are not read (HDR among
  // them); all are checked before a frame is decoded.
  static std::unique_ptr<VideoReader> Open(const std::string& path, std::string* error,
                                           int64_t maxPixels = kDefaultMaxPixels);

  enum class Got { kFrame, kPacket, kEnd, kError };
  // The next thing in the file: a CV_8UC3 frame shown at *pts (in timeBase()),
  // or a packet of another stream, or the end, or an error with its reason.
  [[nodiscard]] Got Next(cv::Mat& frame, int64_t* pts, StreamPacket* packet, std::string* error);
  // Next(), with a frame left as it was decoded, to be made BGR with Convert()
  // only if it is wanted.
  [[nodiscard]] Got Next(VideoPicture* picture, int64_t* pts, StreamPacket* packet, std::string* error);
  // The picture as a CV_8UC3 frame, into frame's buffer when it has the size
  // (nothing else may hold it); false, with the reason, when it cannot be made.
  [[nodiscard]] bool Convert(const VideoPicture& picture, cv::Mat& frame, std::string* error);

  cv::Size size() const;  // of the frames as they are shown
  VideoColour colour() const;  // the colours the stream's pictures are coded in
  Rational timeBase() const;
  Rational frameRate() const;  // {0, 1} when the file gives none
  int64_t frameCount() const;  // the file's own count or an estimate from its length; 0 when unknown
  int streamCount() const;     // every stream of the file, the video among them
  int videoStream() const;

 private:
  friend class VideoWriter;
  // The file, for a writer that copies its other streams.
  const AVFormatContext& file() const;

  struct Impl;
  explicit VideoReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace plix
