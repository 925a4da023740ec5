#include "media/video_reader.hpp"

#include <algorithm>
#include <thread>

extern "C" {
#include <libswscale/swscale.h>
}

#include "media/av_error.hpp"
#include "media/decoding.hpp"

namespace plix {

namespace {

// Frame threads each decode a frame of their own: beyond this many bytes of
// frames in flight the decoder works on one frame at a time, its slices in
// parallel, so that a big picture is held about once, not once per core.
constexpr int64_t kFrameThreadBytes = 512 << 20;

// The bytes the frames of a frame-threaded decoder would hold: one (of four
// bytes a pixel at most, for the formats that matter) for each thread it would start.
int64_t FramesInFlightCost(const AVCodecParameters& video) {
  const int64_t threads = std::max(1u, std::thread::hardware_concurrency()) + 1;
  return threads * 4 * static_cast<int64_t>(video.width) * video.height;
}

}  // namespace

struct VideoReader::Impl {
  StreamDecoder video;
  av::Scaler scaler;
  int64_t lastPts = AV_NOPTS_VALUE;

  // The decoded picture as BGR.
  bool Convert(cv::Mat& frame, std::string* error);
};

VideoReader::VideoReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoReader::~VideoReader() = default;

std::unique_ptr<VideoReader> VideoReader::Open(const std::string& path, std::string* error, int64_t maxPixels) {
  auto impl = std::make_unique<Impl>();
  DecoderChoice choice;
  choice.type = AVMEDIA_TYPE_VIDEO;
  choice.none = "no video stream";
  choice.what = "video";
  choice.refuse = [maxPixels](const AVStream& stream, int64_t fileBytes) -> std::string {
    const AVCodecParameters& video = *stream.codecpar;
    if (video.width <= 0 || video.height <= 0) return "no picture size in its video";
    return FrameSizeProblem(video, fileBytes, maxPixels);
  };
  choice.setUp = [maxPixels](const AVStream& stream, int64_t fileBytes, AVCodecContext* decoder) {
    decoder->thread_count = 0;  // as many as the decoder finds useful
    if (FramesInFlightCost(*stream.codecpar) > kFrameThreadBytes) decoder->thread_type = FF_THREAD_SLICE;
    // A frame that grows beyond the checked size mid-stream is refused too.
    decoder->max_pixels = PixelCap(*stream.codecpar, fileBytes, maxPixels);
  };
  if (!impl->video.Open(path, maxPixels, choice, error)) return nullptr;
  return std::unique_ptr<VideoReader>(new VideoReader(std::move(impl)));
}

bool VideoReader::Impl::Convert(cv::Mat& frame, std::string* error) {
  const AVFrame& p = *video.frame;
  scaler.reset(sws_getCachedContext(scaler.release(), p.width, p.height, static_cast<AVPixelFormat>(p.format),
                                    p.width, p.height, AV_PIX_FMT_BGR24, SWS_BILINEAR | SWS_ACCURATE_RND, nullptr,
                                    nullptr, nullptr));
  if (!scaler) {
    *error = "cannot convert its pictures to BGR";
    return false;
  }
  frame.create(p.height, p.width, CV_8UC3);
  uint8_t* target[1] = {frame.data};
  const int stride[1] = {static_cast<int>(frame.step)};
  const int rows = sws_scale(scaler.get(), p.data, p.linesize, 0, p.height, target, stride);
  if (rows < 0) {
    *error = "cannot convert its pictures to BGR: " + AvError(rows);
    return false;
  }
  return true;
}

VideoReader::Got VideoReader::Next(cv::Mat& frame, int64_t* pts, StreamPacket* packet, std::string* error) {
  Impl& r = *impl_;
  StreamDecoder& video = r.video;
  switch (video.Next(error)) {
    case Decoded::kFrame: {
      int64_t at = video.frame->best_effort_timestamp;
      // A frame without a time follows the one before it.
      if (at == AV_NOPTS_VALUE) {
        at = r.lastPts == AV_NOPTS_VALUE ? 0 : r.lastPts + std::max<int64_t>(1, video.frame->pkt_duration);
      }
      r.lastPts = at;
      const bool converted = r.Convert(frame, error);
      av_frame_unref(video.frame.get());
      if (!converted) return Got::kError;
      *pts = at;
      return Got::kFrame;
    }
    case Decoded::kPacket:
      packet->Take(video.packet.get(), *video.format->streams[video.packet->stream_index]);
      return Got::kPacket;
    case Decoded::kEnd:
      if (video.readError.empty()) return Got::kEnd;
      *error = video.readError;
      return Got::kError;
    case Decoded::kError:
      break;
  }
  return Got::kError;
}

cv::Size VideoReader::size() const { return cv::Size(impl_->video.decoder->width, impl_->video.decoder->height); }

Rational VideoReader::timeBase() const {
  const AVRational unit = impl_->video.stream->time_base;
  return Rational{unit.num, unit.den};
}

Rational VideoReader::frameRate() const {
  const AVRational rate = impl_->video.stream->avg_frame_rate;
  return rate.num > 0 && rate.den > 0 ? Rational{rate.num, rate.den} : Rational{0, 1};
}

int64_t VideoReader::frameCount() const {
  const AVStream& s = *impl_->video.stream;
  if (s.nb_frames > 0) return s.nb_frames;
  const AVRational rate = s.avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return 0;
  double seconds = 0;
  if (s.duration != AV_NOPTS_VALUE) {
    seconds = s.duration * av_q2d(s.time_base);
  } else if (impl_->video.format->duration != AV_NOPTS_VALUE) {
    seconds = impl_->video.format->duration / static_cast<double>(AV_TIME_BASE);
  }
  return static_cast<int64_t>(seconds * av_q2d(rate) + 0.5);
}

int VideoReader::streamCount() const { return static_cast<int>(impl_->video.format->nb_streams); }

int VideoReader::videoStream() const { return impl_->video.stream->index; }

const AVFormatContext& VideoReader::file() const { return *impl_->video.format; }

}  // namespace plix
