#include "media/video_file.hpp"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include "media/one_line.hpp"

namespace plix {

namespace {

// FFmpeg's reason for an error code, on one line.
std::string AvError(int code) {
  char text[AV_ERROR_MAX_STRING_SIZE] = {};
  av_strerror(code, text, sizeof text);
  return FirstLine(text);
}

struct FreeCodecContext {
  void operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
};
struct FreeFormatContext {
  void operator()(AVFormatContext* context) const { avformat_free_context(context); }
};
struct FreeIoContext {
  void operator()(AVIOContext* io) const {
    av_freep(&io->buffer);  // FFmpeg may have replaced the buffer it was given
    avio_context_free(&io);
  }
};
struct FreeFrame {
  void operator()(AVFrame* frame) const { av_frame_free(&frame); }
};
struct FreePacket {
  void operator()(AVPacket* packet) const { av_packet_free(&packet); }
};
struct FreeScaler {
  void operator()(SwsContext* scaler) const { sws_freeContext(scaler); }
};

// The containers we write, by extension, with the muxer options that keep a
// file cut short readable up to its last second or so.
struct Container {
  const char* extension;
  const char* muxer;
  const char* options;
  bool presentationTimes;  // false: frames must come in the order they are shown
};
constexpr Container kContainers[] = {
    // Fragments of at most a second, each complete in itself, instead of one index at the end.
    // The index goes out with the first fragment, once it knows the encoder's reordering delay.
    {".mp4", "mp4", "movflags=frag_keyframe+delay_moov+default_base_moof:frag_duration=1000000", true},
    {".mkv", "matroska", "cluster_time_limit=1000", true},
    {".avi", "avi", "", false},
};

const Container* ContainerFor(const std::string& path) {
  const size_t dot = path.find_last_of("./");
  if (dot == std::string::npos || path[dot] != '.') return nullptr;
  std::string extension = path.substr(dot);
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  for (const Container& container : kContainers) {
    if (extension == container.extension) return &container;
  }
  return nullptr;
}

const AVCodec* EncoderFor(VideoCodec codec) {
  if (codec == VideoCodec::kH264) {
    if (const AVCodec* h264 = avcodec_find_encoder_by_name("libx264")) return h264;
  }
  return avcodec_find_encoder(AV_CODEC_ID_MPEG4);
}

// A key frame at least this often, so that players can seek.
constexpr int kKeyFrameInterval = 60;
// MPEG-4 part 2 at a fixed quantiser: small files without visible blocks.
constexpr int kMpeg4Quantiser = 3;
constexpr int kIoBufferSize = 64 * 1024;
// Written data reaches the disk at least this often, so that a power cut costs little.
constexpr std::chrono::seconds kSyncInterval{1};

// The open file under FFmpeg's I/O layer: writes that report errno, and periodic syncs.
struct FileSink {
  int fd = -1;
  std::chrono::steady_clock::time_point lastSync = std::chrono::steady_clock::now();

  static int Write(void* opaque, uint8_t* data, int size) {
    auto* sink = static_cast<FileSink*>(opaque);
    for (int done = 0; done < size;) {
      const ssize_t n = write(sink->fd, data + done, static_cast<size_t>(size - done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) return AVERROR(n < 0 ? errno : EIO);
      done += static_cast<int>(n);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - sink->lastSync >= kSyncInterval) {
      if (fdatasync(sink->fd) != 0) return AVERROR(errno);
      sink->lastSync = now;
    }
    return size;
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* sink = static_cast<FileSink*>(opaque);
    if (whence == AVSEEK_SIZE) {
      struct stat status;
      return fstat(sink->fd, &status) == 0 ? status.st_size : AVERROR(errno);
    }
    const off_t at = lseek(sink->fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
  }
};

}  // namespace

struct VideoWriter::Impl {
  std::string path;
  VideoSettings settings;
  const Container* container = nullptr;
  const AVOutputFormat* muxer = nullptr;
  FileSink sink;
  std::unique_ptr<AVIOContext, FreeIoContext> io;
  std::unique_ptr<AVFormatContext, FreeFormatContext> format;
  std::unique_ptr<AVCodecContext, FreeCodecContext> encoder;
  std::unique_ptr<SwsContext, FreeScaler> scaler;
  std::unique_ptr<AVFrame, FreeFrame> picture;
  std::unique_ptr<AVPacket, FreePacket> packet;
  AVStream* stream = nullptr;  // owned by format
  bool headerWritten = false;
  bool finished = false;
  bool anyFrame = false;
  int64_t lastPts = 0;
  std::string failure;  // the first failure's reason; empty while all is well

  ~Impl() {
    if (sink.fd >= 0) close(sink.fd);
  }

  bool Fail(const std::string& reason, std::string* error) {
    if (failure.empty()) failure = reason;
    *error = failure;
    return false;
  }

  bool OpenEncoder(std::string* error);
  bool OpenFile(std::string* error);
  bool WriteHeader(std::string* error);
  bool Encode(const AVFrame* frame, std::string* error);
};

bool VideoWriter::Impl::OpenEncoder(std::string* error) {
  const AVCodec* codec = EncoderFor(settings.codec);
  if (codec == nullptr) return Fail("no video encoder in this FFmpeg", error);
  encoder.reset(avcodec_alloc_context3(codec));
  if (!encoder) return Fail(AvError(AVERROR(ENOMEM)), error);
  AVCodecContext& c = *encoder;
  // 4:2:0 chroma needs even sizes: an odd last column or row is left out.
  c.width = settings.width & ~1;
  c.height = settings.height & ~1;
  c.pix_fmt = AV_PIX_FMT_YUV420P;
  c.time_base = AVRational{settings.timeBase.num, settings.timeBase.den};
  if (settings.frameRate.num > 0) c.framerate = AVRational{settings.frameRate.num, settings.frameRate.den};
  c.gop_size = kKeyFrameInterval;
  if (!container->presentationTimes) c.max_b_frames = 0;
  c.thread_count = 0;  // as many as the encoder finds useful
  // What swscale produces from BGR: BT.601 coefficients, limited range.
  c.color_range = AVCOL_RANGE_MPEG;
  c.colorspace = AVCOL_SPC_SMPTE170M;
  c.color_primaries = AVCOL_PRI_SMPTE170M;
  c.color_trc = AVCOL_TRC_SMPTE170M;
  if (muxer->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (codec->id == AV_CODEC_ID_H264) {
    av_opt_set(c.priv_data, "preset", "veryfast", 0);
  } else {
    c.flags |= AV_CODEC_FLAG_QSCALE;
    c.global_quality = FF_QP2LAMBDA * kMpeg4Quantiser;
  }
  int result = avcodec_open2(&c, codec, nullptr);
  if (result < 0) return Fail(std::string("cannot open the encoder ") + codec->name + ": " + AvError(result), error);

  scaler.reset(sws_getContext(c.width, c.height, AV_PIX_FMT_BGR24, c.width, c.height, c.pix_fmt,
                              SWS_BILINEAR | SWS_ACCURATE_RND, nullptr, nullptr, nullptr));
  picture.reset(av_frame_alloc());
  packet.reset(av_packet_alloc());
  if (!scaler || !picture || !packet) return Fail(AvError(AVERROR(ENOMEM)), error);
  picture->format = c.pix_fmt;
  picture->width = c.width;
  picture->height = c.height;
  picture->color_range = c.color_range;
  picture->colorspace = c.colorspace;
  result = av_frame_get_buffer(picture.get(), 0);
  if (result < 0) return Fail(AvError(result), error);
  return true;
}

bool VideoWriter::Impl::OpenFile(std::string* error) {
  sink.fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (sink.fd < 0) return Fail(std::strerror(errno), error);
  auto* buffer = static_cast<unsigned char*>(av_malloc(kIoBufferSize));
  if (buffer == nullptr) return Fail(AvError(AVERROR(ENOMEM)), error);
  io.reset(avio_alloc_context(buffer, kIoBufferSize, 1, &sink, nullptr, &FileSink::Write, &FileSink::Seek));
  if (!io) {
    av_free(buffer);
    return Fail(AvError(AVERROR(ENOMEM)), error);
  }
  AVFormatContext* context = nullptr;
  const int result = avformat_alloc_output_context2(&context, muxer, nullptr, nullptr);
  if (result < 0) return Fail(AvError(result), error);
  format.reset(context);
  format->pb = io.get();
  format->flags |= AVFMT_FLAG_CUSTOM_IO;
  // Every packet goes to the file at once: nothing waits in a buffer when the process dies.
  format->flush_packets = 1;
  stream = avformat_new_stream(context, nullptr);
  if (stream == nullptr) return Fail(AvError(AVERROR(ENOMEM)), error);
  const int copied = avcodec_parameters_from_context(stream->codecpar, encoder.get());
  if (copied < 0) return Fail(AvError(copied), error);
  stream->time_base = encoder->time_base;
  if (encoder->framerate.num > 0) stream->avg_frame_rate = encoder->framerate;
  return true;
}

bool VideoWriter::Impl::WriteHeader(std::string* error) {
  AVDictionary* options = nullptr;
  int result = av_dict_parse_string(&options, container->options, "=", ":", 0);
  if (result >= 0) result = avformat_write_header(format.get(), &options);
  av_dict_free(&options);
  if (result < 0) return Fail("cannot write the header: " + AvError(result), error);
  headerWritten = true;
  return true;
}

// Sends a frame (null to flush) and writes every packet the encoder gives back.
bool VideoWriter::Impl::Encode(const AVFrame* frame, std::string* error) {
  int result = avcodec_send_frame(encoder.get(), frame);
  if (result < 0) return Fail("cannot encode: " + AvError(result), error);
  for (;;) {
    result = avcodec_receive_packet(encoder.get(), packet.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) return Fail("cannot encode: " + AvError(result), error);
    packet->stream_index = stream->index;
    av_packet_rescale_ts(packet.get(), encoder->time_base, stream->time_base);
    result = av_interleaved_write_frame(format.get(), packet.get());
    if (result < 0) return Fail(AvError(result), error);
  }
}

VideoWriter::VideoWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

VideoWriter::~VideoWriter() = default;

std::unique_ptr<VideoWriter> VideoWriter::Open(const std::string& path, const VideoSettings& settings,
                                               std::string* error) {
  // Only errors: the rest of FFmpeg's chatter would bury the program's own messages.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->settings = settings;
  impl->container = ContainerFor(path);
  if (impl->container != nullptr) impl->muxer = av_guess_format(impl->container->muxer, nullptr, nullptr);
  if (impl->muxer == nullptr) {
    *error = "not a video file name: use .mp4, .mkv or .avi";
    return nullptr;
  }
  if (settings.width < 2 || settings.height < 2 || settings.timeBase.num <= 0 || settings.timeBase.den <= 0) {
    *error = "no picture size or time base for the video";
    return nullptr;
  }
  if (!impl->OpenEncoder(error)) return nullptr;
  if (!impl->OpenFile(error)) {
    if (impl->sink.fd >= 0) unlink(path.c_str());
    return nullptr;
  }
  return std::unique_ptr<VideoWriter>(new VideoWriter(std::move(impl)));
}

bool VideoWriter::Write(const cv::Mat& frame, int64_t pts, std::string* error) {
  Impl& w = *impl_;
  if (!w.failure.empty()) return w.Fail(w.failure, error);
  if (w.finished) return w.Fail("the video is already finished", error);
  if (frame.type() != CV_8UC3 || frame.cols != w.settings.width || frame.rows != w.settings.height) {
    return w.Fail("a frame of another size or type than the video's", error);
  }
  if (w.anyFrame && pts <= w.lastPts) return w.Fail("frame timestamps must increase", error);
  if (!w.headerWritten && !w.WriteHeader(error)) return false;

  const int made = av_frame_make_writable(w.picture.get());
  if (made < 0) return w.Fail(AvError(made), error);
  const uint8_t* source[1] = {frame.data};
  const int sourceStride[1] = {static_cast<int>(frame.step)};
  sws_scale(w.scaler.get(), source, sourceStride, 0, w.encoder->height, w.picture->data, w.picture->linesize);
  w.picture->pts = pts;
  w.picture->quality = w.encoder->global_quality;
  w.anyFrame = true;
  w.lastPts = pts;
  return w.Encode(w.picture.get(), error);
}

bool VideoWriter::Finish(std::string* error) {
  Impl& w = *impl_;
  if (!w.failure.empty()) return w.Fail(w.failure, error);
  if (w.finished) return true;
  if (!w.headerWritten && !w.WriteHeader(error)) return false;
  if (!w.Encode(nullptr, error)) return false;
  int result = av_write_trailer(w.format.get());
  if (result < 0) return w.Fail(AvError(result), error);
  avio_flush(w.io.get());
  if (w.io->error < 0) return w.Fail(AvError(w.io->error), error);
  const bool synced = fsync(w.sink.fd) == 0;
  const int syncError = errno;
  const bool closed = close(w.sink.fd) == 0;
  w.sink.fd = -1;
  if (!synced) return w.Fail(std::strerror(syncError), error);
  if (!closed) return w.Fail(std::strerror(errno), error);
  w.finished = true;
  return true;
}

cv::Size VideoWriter::size() const { return cv::Size(impl_->encoder->width, impl_->encoder->height); }

std::string VideoWriter::encoderName() const { return impl_->encoder->codec->name; }

}  // namespace plix
