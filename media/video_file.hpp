// Video files through FFmpeg's libraries. The rest of the program sees BGR
// frames with a timestamp and one-line reasons for every failure; no FFmpeg
// type leaves this module. Every call that can fail returns false (or null)
// and puts its one-line reason in *error.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "media/sound.hpp"
#include "media/picture_file.hpp"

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
  kFfv1,   // FFV1, lossless: every BGR pixel decodes exactly as written, at any size
  kMjpeg,  // Motion JPEG: every frame a JPEG picture of its own
};

// True when path's extension names a container VideoWriter writes.
bool IsVideoPath(const std::string& path);
// Those extensions, with their dots: ".mp4", ….
std::vector<std::string> VideoExtensions();

// The codec a video at path is written with: its container's usual one (H.264
// in .mp4 and .mkv, Motion JPEG in .avi) or, when lossless, FFV1, which only
// .mkv holds. False, with the reason, when the container has no such codec.
[[nodiscard]] bool CodecFor(const std::string& path, bool lossless, VideoCodec* codec, std::string* error);

class VideoReader;

// A compressed packet of a stream that is copied as it is, not decoded.
class StreamPacket {
 public:
  StreamPacket();
  ~StreamPacket();
  StreamPacket(StreamPacket&&) noexcept;
  StreamPacket& operator=(StreamPacket&&) noexcept;

  // The stream of the input file it belongs to.
  int stream() const;
  // Its bytes and its presentation time in seconds (NaN when it has none).
  const unsigned char* data() const;
  size_t size() const;
  double seconds() const;

 private:
  friend class VideoReader;
  friend class VideoWriter;
  struct Data;
  std::unique_ptr<Data> data_;
};

// Reads a video file: the frames of its main video stream, decoded to BGR with
// their timestamps, and the packets of its other streams as they are, all in
// the order of the file. One thread at a time may use a reader.
class VideoReader {
 public:
  ~VideoReader();
  VideoReader(const VideoReader&) = delete;
  VideoReader& operator=(const VideoReader&) = delete;

  // Null, with the reason in *error, when path is not a video FFmpeg can
  // decode, or when its frames claim more than maxPixels pixels or far more
  // than the file can hold; both are checked before a frame is decoded.
  static std::unique_ptr<VideoReader> Open(const std::string& path, std::string* error,
                                           int64_t maxPixels = kDefaultMaxPixels);

  enum class Got { kFrame, kPacket, kEnd, kError };
  // The next thing in the file: a CV_8UC3 frame shown at *pts (in timeBase()),
  // or a packet of another stream, or the end, or an error with its reason.
  [[nodiscard]] Got Next(cv::Mat& frame, int64_t* pts, StreamPacket* packet, std::string* error);

  cv::Size size() const;
  Rational timeBase() const;
  Rational frameRate() const;  // {0, 1} when the file gives none
  int64_t frameCount() const;  // the file's own count or an estimate from its length; 0 when unknown
  int streamCount() const;     // every stream of the file, the video among them
  int videoStream() const;

 private:
  friend class VideoWriter;
  struct Impl;
  explicit VideoReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// The sound of a file: its main sound stream decoded to stretches of
// interleaved float samples, each stamped with the time of its first sample
// in the file (ms, on the same axis as VideoReader's frames). Opened on its
// own, so that a video's frames are read without decoding its sound.
// One thread at a time may use a reader.
class SoundReader {
 public:
  ~SoundReader();
  SoundReader(const SoundReader&) = delete;
  SoundReader& operator=(const SoundReader&) = delete;

  // Null, with the reason in *error ("no sound" when the file has none).
  static std::unique_ptr<SoundReader> Open(const std::string& path, std::string* error);

  // Goes back to the stretch that holds ms, or the nearest one before it.
  [[nodiscard]] bool Seek(int64_t ms, std::string* error);
  // The next stretch; false at the end (error left empty) or with the reason.
  [[nodiscard]] bool Next(SoundChunk* chunk, std::string* error);

 private:
  struct Impl;
  explicit SoundReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

// What a writer is opened for.
struct VideoSettings {
  int width = 0;                 // the frames' size; codecs that need even sizes
  int height = 0;                // leave out the last column or row (see VideoWriter::size)
  Rational timeBase{1, 1000};    // unit of the timestamps given to VideoWriter::Write
  Rational frameRate{0, 1};      // nominal rate; {0, 1} for a variable rate
  VideoCodec codec = VideoCodec::kH264;
  // Each frame leaves the encoder as soon as it is encoded (no look-ahead, no
  // reordering), so that a file cut short keeps all but about its last second;
  // costs some compression. For recording as it happens.
  bool live = false;
  // A sound track fed by WriteSound: AAC, 48 kHz stereo (.mp4 and .mkv only).
  bool sound = false;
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
  [[nodiscard]] bool Write(const cv::Mat& frame, int64_t pts, std::string* error);

  // Puts a stretch of sound on the sound track at chunk.ms (milliseconds in
  // the file), in any rate and number of channels. The track keeps its own
  // running position: a stretch that starts further from it than kSoundSlackMs
  // is moved to its time, a gap filled with silence and an overlap dropped,
  // so that a clock that drifts or a stretch that was lost never shifts the
  // sound after it by more than that. Stretches come in time order.
  [[nodiscard]] bool WriteSound(const SoundChunk& chunk, std::string* error);
  static constexpr int kSoundSlackMs = 15;

  // Declares that stream `index` of reader, other than its video, is copied
  // into the file unchanged; before the first Write or WritePacket. False, the
  // stream left out and the writer still usable, when the container cannot
  // hold it (an unknown codec, parameters missing, a codec the container refuses).
  [[nodiscard]] bool CopyStream(const VideoReader& reader, int index, std::string* error);

  // Writes a packet of a copied stream as it is, its timestamps moved to the
  // file's time base; packets of streams not copied are passed over. The
  // packet is emptied.
  [[nodiscard]] bool WritePacket(StreamPacket& packet, std::string* error);

  // Flushes the encoder, writes the trailer and closes the file, synced to
  // disk. Fails when no frame was written: such a file would not play.
  [[nodiscard]] bool Finish(std::string* error);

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
