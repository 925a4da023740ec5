#include "media/decoding.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <sys/stat.h>

extern "C" {
#include <libavutil/dict.h>
}

#include "base/file_path.hpp"
#include "media/av_error.hpp"
#include "media/picture_file.hpp"

namespace plix {

namespace {

// Lossless codecs (FFV1, raw video, …) code every pixel of at least the
// first frame, and many take the frame size from the container rather than
// from their own data. On a flat colour none spends less than a byte per
// 4,000 pixels (FFV1 in BGR; grey alone, a byte per 17,500 in a single frame);
// a file holding less than a byte per this many pixels of one frame cannot be
// what it claims.
constexpr int64_t kMaxPixelsPerByte = 8192;

bool CodesEveryPixel(AVCodecID codec) {
  const AVCodecDescriptor* descriptor = avcodec_descriptor_get(codec);
  return descriptor != nullptr && (descriptor->props & AV_CODEC_PROP_LOSSLESS) &&
         !(descriptor->props & AV_CODEC_PROP_LOSSY);
}

// Reads enough of an opened file to know its streams. What the container says
// of each video stream's frames is checked before the probe decodes any (the
// reason then in *problem); the probe's decoders then refuse bigger frames.
int ProbeStreams(AVFormatContext* opened, int64_t fileBytes, int64_t maxPixels, std::string* problem) {
  std::vector<AVDictionary*> probeOptions(opened->nb_streams, nullptr);
  int result = 0;
  for (unsigned i = 0; i < opened->nb_streams && problem->empty(); ++i) {
    const AVCodecParameters& stream = *opened->streams[i]->codecpar;
    if (stream.codec_type != AVMEDIA_TYPE_VIDEO) continue;
    *problem = FrameSizeProblem(stream, fileBytes, maxPixels);
    result = av_dict_set_int(&probeOptions[i], "max_pixels", PixelCap(stream, fileBytes, maxPixels), 0);
    if (result < 0 && problem->empty()) *problem = AvError(result);
  }
  if (problem->empty()) result = avformat_find_stream_info(opened, probeOptions.data());
  for (AVDictionary*& options : probeOptions) av_dict_free(&options);
  return result;
}

}  // namespace

int64_t PixelCap(const AVCodecParameters& stream, int64_t fileBytes, int64_t maxPixels) {
  if (!CodesEveryPixel(stream.codec_id)) return maxPixels;
  return std::min(maxPixels, fileBytes * kMaxPixelsPerByte);
}

std::string FrameSizeProblem(const AVCodecParameters& stream, int64_t fileBytes, int64_t maxPixels) {
  const bool thin = double(stream.width) * double(stream.height) > double(PixelCap(stream, fileBytes, maxPixels));
  return ClaimProblem(stream.width, stream.height, thin, maxPixels);
}

bool StreamDecoder::Open(const std::string& path, int64_t maxPixels, const DecoderChoice& choice, std::string* error) {
  if (!frame || !packet) {
    *error = AvError(AVERROR(ENOMEM));
    return false;
  }
  // The demuxer would wait forever on a FIFO with no writer.
  if (!IsRegularFile(path, error)) return false;
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  bytes = file.st_size;
  QuietenLibrary();
  AVFormatContext* opened = nullptr;
  const int result = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
  if (result < 0) {
    *error = AvError(result);
    return false;
  }
  format.reset(opened);
  std::string problem;
  const int probed = ProbeStreams(opened, bytes, maxPixels, &problem);
  if (!problem.empty()) {
    *error = problem;
    return false;
  }
  if (probed < 0) {
    *error = AvError(probed);
    return false;
  }
  return OpenDecoder(choice, error);
}

bool StreamDecoder::OpenDecoder(const DecoderChoice& choice, std::string* error) {
  what = choice.what;
  passOverDamage = choice.passOverDamage;
  const AVCodec* codec = nullptr;
  const int found = av_find_best_stream(format.get(), choice.type, -1, -1, &codec, 0);
  if (found < 0) {
    *error = found == AVERROR_STREAM_NOT_FOUND ? choice.none : AvError(found);
    return false;
  }
  stream = format->streams[found];
  if (choice.refuse) {
    const std::string refused = choice.refuse(*stream, bytes);
    if (!refused.empty()) {
      *error = refused;
      return false;
    }
  }
  decoder.reset(avcodec_alloc_context3(codec));
  if (!decoder) {
    *error = AvError(AVERROR(ENOMEM));
    return false;
  }
  int result = avcodec_parameters_to_context(decoder.get(), stream->codecpar);
  decoder->pkt_timebase = stream->time_base;
  if (choice.setUp) choice.setUp(*stream, bytes, decoder.get());
  if (result >= 0) result = avcodec_open2(decoder.get(), codec, nullptr);
  if (result < 0) {
    *error = std::string("cannot decode its ") + what + ": " + AvError(result);
    return false;
  }
  return true;
}

Decoded StreamDecoder::Failed(int code, std::string* error) const {
  *error = std::string("cannot decode its ") + what + ": " + AvError(code);
  return Decoded::kError;
}

Decoded StreamDecoder::Next(std::string* error) {
  for (;;) {
    int result = avcodec_receive_frame(decoder.get(), frame.get());
    if (result >= 0) return Decoded::kFrame;
    if (result != AVERROR_EOF && result != AVERROR(EAGAIN)) return Failed(result, error);
    if (result == AVERROR_EOF || draining) return Decoded::kEnd;
    result = av_read_frame(format.get(), packet.get());
    if (result < 0) {
      // A file cut short still gives every frame read before the cut.
      if (result != AVERROR_EOF) readError = AvError(result);
      draining = true;
      result = avcodec_send_packet(decoder.get(), nullptr);
      if (result < 0) return Failed(result, error);
      continue;
    }
    if (packet->stream_index != stream->index) return Decoded::kPacket;
    result = avcodec_send_packet(decoder.get(), packet.get());
    av_packet_unref(packet.get());
    if (result < 0 && result != AVERROR(EAGAIN) && !(passOverDamage && result == AVERROR_INVALIDDATA)) {
      return Failed(result, error);
    }
  }
}

void StreamDecoder::Restart() {
  avcodec_flush_buffers(decoder.get());
  draining = false;
  readError.clear();
}

}  // namespace plix
