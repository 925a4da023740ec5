// One stream of a file decoded through FFmpeg, for the readers of media/: the
// file opened and probed, a decoder opened on its best stream of a type, and
// the one loop that decodes that stream's frames from the file's packets.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include "media/av_objects.hpp"

namespace plix {

// The most pixels a frame of this video stream may have: maxPixels, or less
// when its codec must spend data on every pixel and the file of fileBytes holds too little.
int64_t PixelCap(const AVCodecParameters& stream, int64_t fileBytes, int64_t maxPixels);

// Why a video stream's claimed frame size is refused; empty when it is not.
std::string FrameSizeProblem(const AVCodecParameters& stream, int64_t fileBytes, int64_t maxPixels);

// How a decoder of a type of stream is opened.
struct DecoderChoice {
  AVMediaType type = AVMEDIA_TYPE_UNKNOWN;
  const char* none = "";  // the reason when the file has no stream of the type
  const char* what = "";  // what the stream carries, in reasons: "video", "sound"
  // A packet the decoder finds damaged costs its own frames, not the rest of the stream.
  bool passOverDamage = false;
  // Why the stream found in a file of fileBytes may not be decoded, empty
  // when it may; asked before its decoder is made.
  std::function<std::string(const AVStream& stream, int64_t fileBytes)> refuse;
  // Sets the decoder's options beyond the stream's parameters, before it opens.
  std::function<void(const AVStream& stream, int64_t fileBytes, AVCodecContext* decoder)> setUp;
};

// What StreamDecoder::Next found.
enum class Decoded { kFrame, kPacket, kEnd, kError };

// A file opened for one of its streams, that stream's decoder, and where the
// decoding stands. One thread at a time may use it.
class StreamDecoder {
 public:
  av::Input format;
  int64_t bytes = 0;           // the file's size
  AVStream* stream = nullptr;  // the decoded stream, owned by format
  av::CodecContext decoder;
  av::Frame frame{av_frame_alloc()};
  av::Packet packet{av_packet_alloc()};
  const char* what = "";   // from the choice it was opened with
  bool passOverDamage = false;
  bool draining = false;   // the file is read through; the decoder gives what it holds
  std::string readError;   // why reading stopped short of the end of the file

  // Opens path and decodes its best stream of choice.type. False, with the
  // reason, when path is not a regular file FFmpeg can read, when a video
  // stream claims more than maxPixels pixels or far more than the file can
  // hold (checked before any frame is decoded), or when it has no stream of
  // that type that can be decoded.
  [[nodiscard]] bool Open(const std::string& path, int64_t maxPixels, const DecoderChoice& choice,
                          std::string* error);

  // The next frame of the stream, in `frame`: packets read from the file and
  // sent to the decoder until it gives one, the decoder flushed once the file
  // is read through. A packet of another stream comes back as read (kPacket,
  // in `packet`). At kEnd, readError says why reading stopped short, if it did.
  [[nodiscard]] Decoded Next(std::string* error);

  // Forgets what the decoder holds, after a seek: it starts again from the packets read next.
  void Restart();

 private:
  // FFmpeg's best stream of the type found, its decoder made with the
  // stream's parameters and opened, as FFmpeg's own examples do.
  bool OpenDecoder(const DecoderChoice& choice, std::string* error);
  Decoded Failed(int code, std::string* error) const;
};

}  // namespace plix
