// Writing video files through FFmpeg's libraries: BGR frames encoded, a sound
// track placed where its times say, streams of another file copied as they
// are. One-line reasons for every failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "media/containers.hpp"
#include "media/rational.hpp"
#include "media/sound.hpp"
#include "media/stream_copy.hpp"
#include "media/video_reader.hpp"

namespace plix {

// What a writer is opened for.
struct VideoSettings {
  int width = 0;                 // the frames' size; codecs that need even sizes
  int height = 0;                // leave out the last column or row (see VideoWriter::size)
  Rational timeBase{1, 1000};    // unit of the timestamps given to VideoWriter::Write
  Rational frameRate{0, 1};      // nominal rate; {0, 1} for a variable rate
  VideoCodec codec = VideoCodec::kH264;
  // The colours the frames are coded in and tagged with (Motion JPEG: always
  // BT.601 full range, as its players assume); the lossless codec keeps BGR.
  VideoColour colour;
  // Each frame leaves the encoder as soon as it is encoded (no look-ahead, no
  // reordering), so that a file cut short keeps all but about its last second;
  // costs some compression. For recording as it happens.
  bool live = false;
  // libx264's speed preset ("ultrafast" … "veryslow"); empty for veryfast.
  std::string preset;
  // Threads the encoder may use; 0 for as many as it finds useful.
  int threads = 0;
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
