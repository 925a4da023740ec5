#include "media/video_reader.hpp"

#include <algorithm>
#include <cstdlib>
#include <thread>

#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/display.h>
#include <libswscale/swscale.h>
}

#include "media/av_error.hpp"
#include "media/decoding.hpp"
#include "media/video_colour.hpp"
#include "media/yuv_to_bgr.hpp"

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

// How stored pictures are turned to be shown as players show them: transposed
// first (rows become columns), then flipped.
struct Turn {
  bool transpose = false;
  bool flipColumns = false;
  bool flipRows = false;
};

// The turn of a display matrix, which takes a stored pixel's column and row
// (p, q) to (a p + c q, b p + d q) plus a shift; one that is no quarter turn
// gets the nearest.
Turn TurnOf(const int32_t* matrix) {
  Turn turn;
  if (matrix == nullptr) return turn;
  const int64_t a = matrix[0], b = matrix[1], c = matrix[3], d = matrix[4];
  turn.transpose = std::llabs(b) + std::llabs(c) > std::llabs(a) + std::llabs(d);
  turn.flipColumns = (turn.transpose ? c : a) < 0;
  turn.flipRows = (turn.transpose ? b : d) < 0;
  return turn;
}

}  // namespace

struct VideoReader::Impl {
  StreamDecoder video;
  VideoColour colour;  // the stream's
  Turn turn;
  av::Scaler scaler;
  cv::Mat stored;  // a turned picture as it was decoded
  VideoPicture picture;  // the one Next() makes BGR at once
  int64_t lastPts = AV_NOPTS_VALUE;

  // A decoded picture as BGR, turned as it is shown.
  bool Convert(const AVFrame& p, cv::Mat& frame, std::string* error);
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
    const std::string colours = ColourProblem(StreamColour(video));
    if (!colours.empty()) return colours;
    return FrameSizeProblem(video, fileBytes, maxPixels);
  };
  choice.setUp = [maxPixels](const AVStream& stream, int64_t fileBytes, AVCodecContext* decoder) {
    decoder->thread_count = 0;  // as many as the decoder finds useful
    if (FramesInFlightCost(*stream.codecpar) > kFrameThreadBytes) decoder->thread_type = FF_THREAD_SLICE;
    // A frame that grows beyond the checked size mid-stream is refused too.
    decoder->max_pixels = PixelCap(*stream.codecpar, fileBytes, maxPixels);
  };
  if (!impl->video.Open(path, maxPixels, choice, error)) return nullptr;
  const AVStream& stream = *impl->video.stream;
  impl->colour = StreamColour(*stream.codecpar);
  impl->turn = TurnOf(reinterpret_cast<const int32_t*>(
      av_stream_get_side_data(&stream, AV_PKT_DATA_DISPLAYMATRIX, nullptr)));
  return std::unique_ptr<VideoReader>(new VideoReader(std::move(impl)));
}

bool VideoReader::Impl::Convert(const AVFrame& p, cv::Mat& frame, std::string* error) {
  const VideoColour colours = FrameColour(p, colour);
  const std::string problem = ColourProblem(colours);
  if (!problem.empty()) {
    *error = problem;
    return false;
  }
  const bool turned = turn.transpose || turn.flipColumns || turn.flipRows;
  cv::Mat& picture = turned ? stored : frame;
  picture.create(p.height, p.width, CV_8UC3);
  if (YuvToBgrConverts(p.format, p.width, p.height)) {
    YuvToBgr(p.data, p.linesize, p.format, p.width, p.height, colours, picture.data, picture.step);
  } else {
    scaler.reset(ColourScaler(scaler.release(), p.width, p.height, p.format, AV_PIX_FMT_BGR24, colours));
    if (!scaler) {
      *error = "cannot convert its pictures to BGR";
      return false;
    }
    uint8_t* target[1] = {picture.data};
    const int stride[1] = {static_cast<int>(picture.step)};
    const int rows = sws_scale(scaler.get(), p.data, p.linesize, 0, p.height, target, stride);
    if (rows < 0) {
      *error = "cannot convert its pictures to BGR: " + AvError(rows);
      return false;
    }
  }
  if (!turned) return true;
  // Pixels moved whole, after the conversion: no colour changes with the turn.
  const bool flip = turn.flipColumns || turn.flipRows;
  const int flipCode = turn.flipColumns && turn.flipRows ? -1 : turn.flipColumns ? 1 : 0;
  if (!turn.transpose) {
    cv::flip(stored, frame, flipCode);
    return true;
  }
  cv::transpose(stored, frame);
  if (flip) cv::flip(frame, frame, flipCode);
  return true;
}

VideoReader::Got VideoReader::Next(cv::Mat& frame, int64_t* pts, StreamPacket* packet, std::string* error) {
  const Got got = Next(&impl_->picture, pts, packet, error);
  if (got != Got::kFrame) return got;
  const bool converted = Convert(impl_->picture, frame, error);
  av_frame_unref(impl_->picture.frame_.get());
  return converted ? Got::kFrame : Got::kError;
}

bool VideoReader::Convert(const VideoPicture& picture, cv::Mat& frame, std::string* error) {
  return impl_->Convert(*picture.frame_, frame, error);
}

VideoReader::Got VideoReader::Next(VideoPicture* picture, int64_t* pts, StreamPacket* packet, std::string* error) {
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
      if (!picture->frame_) picture->frame_.reset(av_frame_alloc());
      if (!picture->frame_) {
        *error = "out of memory";
        return Got::kError;
      }
      av_frame_unref(picture->frame_.get());
      av_frame_move_ref(picture->frame_.get(), video.frame.get());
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

cv::Size VideoReader::size() const {
  const cv::Size stored(impl_->video.decoder->width, impl_->video.decoder->height);
  return impl_->turn.transpose ? cv::Size(stored.height, stored.width) : stored;
}

VideoColour VideoReader::colour() const { return impl_->colour; }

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
