#include "media/video_file.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstring>
#include <map>
#include <mutex>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/error.h>
#include <libavutil/log.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "media/av_error.hpp"
#include "base/file_path.hpp"
#include "base/one_line.hpp"
#include "media/picture_file.hpp"

namespace plix {

namespace {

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
struct FreeResampler {
  void operator()(SwrContext* resampler) const { swr_free(&resampler); }
};
struct FreeSampleQueue {
  void operator()(AVAudioFifo* queue) const { av_audio_fifo_free(queue); }
};

// A resampler from `from`'s layout, format and rate to `to`'s; null when FFmpeg cannot make one.
SwrContext* NewResampler(AVChannelLayout* fromLayout, AVSampleFormat fromFormat, int fromRate,
                         AVChannelLayout* toLayout, AVSampleFormat toFormat, int toRate) {
  SwrContext* resampler = nullptr;
  if (swr_alloc_set_opts2(&resampler, toLayout, toFormat, toRate, fromLayout, fromFormat, fromRate, 0, nullptr) <
          0 ||
      swr_init(resampler) < 0) {
    swr_free(&resampler);
  }
  return resampler;
}

// The containers we write, by extension: the muxer, with the options that keep
// a file cut short readable up to its last second or so, and the codecs.
struct Container {
  const char* extension;
  const char* muxer;
  const char* options;
  bool presentationTimes;  // false: frames must come in the order they are shown
  VideoCodec codec;        // what its videos are written with
  bool holdsLossless;      // whether FFV1 may go in it instead
};
constexpr Container kContainers[] = {
    // Fragments of at most a second, each complete in itself, instead of one index at the end.
    // The index goes out with the first fragment, once it knows the encoder's reordering delay.
    {".mp4", "mp4", "movflags=frag_keyframe+delay_moov+default_base_moof:frag_duration=1000000", true,
     VideoCodec::kH264, false},
    {".mkv", "matroska", "cluster_time_limit=1000", true, VideoCodec::kH264, true},
    // Players of AVI files expect Motion JPEG.
    {".avi", "avi", "", false, VideoCodec::kMjpeg, false},
};

const char kNotAVideoName[] = "not a video file name: use .mp4, .mkv or .avi";

const Container* ContainerFor(const std::string& path) {
  const std::string extension = FileExtension(path);
  for (const Container& container : kContainers) {
    if (extension == container.extension) return &container;
  }
  return nullptr;
}

const AVCodec* EncoderFor(VideoCodec codec) {
  switch (codec) {
    case VideoCodec::kFfv1:
      return avcodec_find_encoder(AV_CODEC_ID_FFV1);
    case VideoCodec::kMjpeg:
      return avcodec_find_encoder(AV_CODEC_ID_MJPEG);
    case VideoCodec::kH264:
      if (const AVCodec* h264 = avcodec_find_encoder_by_name("libx264")) return h264;
      break;
    case VideoCodec::kMpeg4:
      break;
  }
  return avcodec_find_encoder(AV_CODEC_ID_MPEG4);
}

// A key frame at least this often, so that players can seek.
constexpr int kKeyFrameInterval = 60;
// MPEG-4 part 2 at a fixed quantiser: small files without visible blocks.
constexpr int kMpeg4Quantiser = 3;
constexpr int kIoBufferSize = 64 * 1024;
// Slices of a lossless picture, coded side by side.
constexpr int kLosslessSlices = 4;
// A recording's sound track: AAC, as every player of .mp4 expects, in stereo.
constexpr int kSoundRate = 48000;
constexpr int kSoundChannels = 2;
constexpr int64_t kSoundBitRate = 128000;
// Written data reaches the disk at least this often, so that a power cut costs little.
constexpr std::chrono::seconds kSyncInterval{1};

// The open file under FFmpeg's I/O layer: writes that report errno, and periodic syncs.
struct FileSink {
  int fd = -1;
  std::chrono::steady_clock::time_point lastSync = std::chrono::steady_clock::now();
  // The file's size after the last packet the muxer wrote whole.
  off_t committed = 0;

  // Every packet is flushed as it is written, so the file now ends on a whole packet.
  void Commit() {
    struct stat status;
    if (fstat(fd, &status) == 0) committed = status.st_size;
  }

  static int Write(void* opaque, uint8_t* data, int size) {
    auto* sink = static_cast<FileSink*>(opaque);
    int why = 0;
    if (WriteFully(sink->fd, data, static_cast<size_t>(size), &why) < static_cast<size_t>(size)) {
      // A full disk must not leave half a fragment behind: players refuse a
      // file whose last box is cut, so it goes back to its last whole packet.
      if (ftruncate(sink->fd, sink->committed) == 0) lseek(sink->fd, sink->committed, SEEK_SET);
      return AVERROR(why);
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

struct CloseInput {
  void operator()(AVFormatContext* context) const { avformat_close_input(&context); }
};
struct FreeDictionary {
  void operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
};
using Dictionary = std::unique_ptr<AVDictionary, FreeDictionary>;

// A container's muxer options as a dictionary; null, with the reason, when they do not parse.
bool MuxerOptions(const Container& container, Dictionary* options, std::string* error) {
  AVDictionary* parsed = nullptr;
  const int result = av_dict_parse_string(&parsed, container.options, "=", ":", 0);
  options->reset(parsed);
  if (result < 0) *error = AvError(result);
  return result >= 0;
}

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

// The most pixels a frame of this stream may have: the limit, or less when
// its codec must spend data on every pixel and the file holds too little.
int64_t PixelCap(const AVCodecParameters& stream, int64_t fileBytes, int64_t maxPixels) {
  if (!CodesEveryPixel(stream.codec_id)) return maxPixels;
  return std::min(maxPixels, fileBytes * kMaxPixelsPerByte);
}

// Why a video stream's claimed frame size is refused; empty when it is not.
std::string FrameSizeProblem(const AVCodecParameters& stream, int64_t fileBytes, int64_t maxPixels) {
  const bool thin = double(stream.width) * double(stream.height) > double(PixelCap(stream, fileBytes, maxPixels));
  return ClaimProblem(stream.width, stream.height, thin, maxPixels);
}

// Gives `to` the codec, parameters, timing and description of `from`, an input stream.
int CopyParameters(const AVStream& from, AVStream* to) {
  int result = avcodec_parameters_copy(to->codecpar, from.codecpar);
  if (result < 0) return result;
  // The input container's tag for the codec may mean nothing in the output's.
  to->codecpar->codec_tag = 0;
  to->time_base = from.time_base;
  to->disposition = from.disposition;
  return av_dict_copy(&to->metadata, from.metadata, 0);
}

struct CloseDynamicBuffer {
  void operator()(AVIOContext* io) const {
    uint8_t* bytes = nullptr;
    avio_close_dyn_buf(io, &bytes);
    av_free(bytes);
  }
};

// Whether the container's muxer takes the stream `from`: its header for that
// stream alone is prepared in memory. False, with the muxer's reason, when not.
bool TryMuxing(const Container& container, const AVOutputFormat* muxer, const AVStream& from, std::string* error) {
  AVIOContext* io = nullptr;
  int result = avio_open_dyn_buf(&io);
  if (result < 0) {
    *error = AvError(result);
    return false;
  }
  const std::unique_ptr<AVIOContext, CloseDynamicBuffer> memory(io);
  AVFormatContext* made = nullptr;
  result = avformat_alloc_output_context2(&made, muxer, nullptr, nullptr);
  if (result < 0) {
    *error = AvError(result);
    return false;
  }
  const std::unique_ptr<AVFormatContext, FreeFormatContext> trial(made);
  trial->pb = io;
  trial->flags |= AVFMT_FLAG_CUSTOM_IO;
  Dictionary options;
  if (!MuxerOptions(container, &options, error)) return false;
  AVStream* stream = avformat_new_stream(trial.get(), nullptr);
  result = stream == nullptr ? AVERROR(ENOMEM) : CopyParameters(from, stream);
  AVDictionary* given = options.release();
  if (result >= 0) result = avformat_init_output(trial.get(), &given);
  options.reset(given);
  if (result < 0) *error = AvError(result);
  return result >= 0;
}

// Only errors: the rest of FFmpeg's chatter would bury the program's own messages.
void QuietenLibrary() {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_ERROR); });
}

}  // namespace

bool IsVideoPath(const std::string& path) { return ContainerFor(path) != nullptr; }

std::vector<std::string> VideoExtensions() {
  std::vector<std::string> extensions;
  for (const Container& container : kContainers) extensions.push_back(container.extension);
  return extensions;
}

bool CodecFor(const std::string& path, bool lossless, VideoCodec* codec, std::string* error) {
  const Container* container = ContainerFor(path);
  if (container == nullptr) {
    *error = kNotAVideoName;
    return false;
  }
  if (!lossless) {
    *codec = container->codec;
    return true;
  }
  if (container->holdsLossless) {
    *codec = VideoCodec::kFfv1;
    return true;
  }
  std::string holders;
  for (const Container& c : kContainers) {
    if (c.holdsLossless) holders += std::string(holders.empty() ? "" : " or ") + c.extension;
  }
  *error = "lossless videos are written as " + holders;
  return false;
}

// ---- Packets copied from one file to another

struct StreamPacket::Data {
  std::unique_ptr<AVPacket, FreePacket> packet{av_packet_alloc()};
  AVRational timeBase{1, 1};  // of the stream in its input file
};

StreamPacket::StreamPacket() : data_(std::make_unique<Data>()) {}
StreamPacket::~StreamPacket() = default;
StreamPacket::StreamPacket(StreamPacket&&) noexcept = default;
StreamPacket& StreamPacket::operator=(StreamPacket&&) noexcept = default;

int StreamPacket::stream() const { return data_->packet->stream_index; }
const unsigned char* StreamPacket::data() const { return data_->packet->data; }
size_t StreamPacket::size() const { return static_cast<size_t>(data_->packet->size); }
double StreamPacket::seconds() const {
  const int64_t pts = data_->packet->pts;
  return pts == AV_NOPTS_VALUE ? std::nan("") : pts * av_q2d(data_->timeBase);
}

// ---- Reading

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

struct VideoReader::Impl {
  std::unique_ptr<AVFormatContext, CloseInput> format;
  std::unique_ptr<AVCodecContext, FreeCodecContext> decoder;
  std::unique_ptr<SwsContext, FreeScaler> scaler;
  std::unique_ptr<AVFrame, FreeFrame> picture{av_frame_alloc()};
  std::unique_ptr<AVPacket, FreePacket> packet{av_packet_alloc()};
  AVStream* stream = nullptr;  // the video, owned by format
  bool draining = false;       // the file is read through; the decoder gives what it holds
  std::string readError;       // why reading stopped short of the end; told once the decoder is drained
  int64_t lastPts = AV_NOPTS_VALUE;

  // The decoded picture as BGR.
  bool Convert(cv::Mat& frame, std::string* error);
};

VideoReader::VideoReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
VideoReader::~VideoReader() = default;

// An input file opened and probed (see ProbeStreams), and its best stream of a kind.
struct Input {
  std::unique_ptr<AVFormatContext, CloseInput> format;
  AVStream* stream = nullptr;  // owned by format
  const AVCodec* decoder = nullptr;
  int64_t bytes = 0;  // the file's size
};

// False, with the reason (`none` when the file has no stream of that kind), when path cannot be read so.
bool OpenInput(const std::string& path, AVMediaType kind, int64_t maxPixels, const char* none, Input* input,
               std::string* error) {
  // The demuxer would wait forever on a FIFO with no writer.
  if (!IsRegularFile(path, error)) return false;
  struct stat file {};
  if (stat(path.c_str(), &file) != 0) {
    *error = std::strerror(errno);
    return false;
  }
  input->bytes = file.st_size;
  QuietenLibrary();
  AVFormatContext* opened = nullptr;
  int result = avformat_open_input(&opened, path.c_str(), nullptr, nullptr);
  if (result < 0) {
    *error = AvError(result);
    return false;
  }
  input->format.reset(opened);
  std::string problem;
  result = ProbeStreams(opened, file.st_size, maxPixels, &problem);
  if (!problem.empty()) {
    *error = problem;
    return false;
  }
  if (result >= 0) result = av_find_best_stream(opened, kind, -1, -1, &input->decoder, 0);
  if (result < 0) {
    *error = result == AVERROR_STREAM_NOT_FOUND ? none : AvError(result);
    return false;
  }
  input->stream = opened->streams[result];
  return true;
}

std::unique_ptr<VideoReader> VideoReader::Open(const std::string& path, std::string* error, int64_t maxPixels) {
  auto impl = std::make_unique<Impl>();
  if (!impl->picture || !impl->packet) {
    *error = AvError(AVERROR(ENOMEM));
    return nullptr;
  }
  Input input;
  if (!OpenInput(path, AVMEDIA_TYPE_VIDEO, maxPixels, "no video stream", &input, error)) return nullptr;
  impl->format = std::move(input.format);
  impl->stream = input.stream;
  const AVCodecParameters& video = *impl->stream->codecpar;
  if (video.width <= 0 || video.height <= 0) {
    *error = "no picture size in its video";
    return nullptr;
  }
  const std::string problem = FrameSizeProblem(video, input.bytes, maxPixels);
  if (!problem.empty()) {
    *error = problem;
    return nullptr;
  }
  impl->decoder.reset(avcodec_alloc_context3(input.decoder));
  if (!impl->decoder) {
    *error = AvError(AVERROR(ENOMEM));
    return nullptr;
  }
  int result = avcodec_parameters_to_context(impl->decoder.get(), impl->stream->codecpar);
  impl->decoder->thread_count = 0;  // as many as the decoder finds useful
  impl->decoder->pkt_timebase = impl->stream->time_base;
  // A frame that grows beyond the checked size mid-stream is refused too.
  impl->decoder->max_pixels = PixelCap(video, input.bytes, maxPixels);
  if (result >= 0) result = avcodec_open2(impl->decoder.get(), input.decoder, nullptr);
  if (result < 0) {
    *error = "cannot decode its video: " + AvError(result);
    return nullptr;
  }
  return std::unique_ptr<VideoReader>(new VideoReader(std::move(impl)));
}

bool VideoReader::Impl::Convert(cv::Mat& frame, std::string* error) {
  const AVFrame& p = *picture;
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
  for (;;) {
    int result = avcodec_receive_frame(r.decoder.get(), r.picture.get());
    if (result >= 0) {
      int64_t at = r.picture->best_effort_timestamp;
      // A frame without a time follows the one before it.
      if (at == AV_NOPTS_VALUE) {
        at = r.lastPts == AV_NOPTS_VALUE ? 0 : r.lastPts + std::max<int64_t>(1, r.picture->pkt_duration);
      }
      r.lastPts = at;
      const bool converted = r.Convert(frame, error);
      av_frame_unref(r.picture.get());
      if (!converted) return Got::kError;
      *pts = at;
      return Got::kFrame;
    }
    if (result != AVERROR_EOF && result != AVERROR(EAGAIN)) {
      *error = "cannot decode its video: " + AvError(result);
      return Got::kError;
    }
    if (result == AVERROR_EOF || r.draining) {
      if (r.readError.empty()) return Got::kEnd;
      *error = r.readError;
      return Got::kError;
    }
    result = av_read_frame(r.format.get(), r.packet.get());
    if (result < 0) {
      // A file cut short still gives every frame read before the cut.
      if (result != AVERROR_EOF) r.readError = AvError(result);
      r.draining = true;
      result = avcodec_send_packet(r.decoder.get(), nullptr);
      if (result < 0) {
        *error = "cannot decode its video: " + AvError(result);
        return Got::kError;
      }
      continue;
    }
    if (r.packet->stream_index != r.stream->index) {
      av_packet_unref(packet->data_->packet.get());
      av_packet_move_ref(packet->data_->packet.get(), r.packet.get());
      packet->data_->timeBase = r.format->streams[packet->stream()]->time_base;
      return Got::kPacket;
    }
    result = avcodec_send_packet(r.decoder.get(), r.packet.get());
    av_packet_unref(r.packet.get());
    if (result < 0 && result != AVERROR(EAGAIN)) {
      *error = "cannot decode its video: " + AvError(result);
      return Got::kError;
    }
  }
}

cv::Size VideoReader::size() const { return cv::Size(impl_->decoder->width, impl_->decoder->height); }

Rational VideoReader::timeBase() const { return Rational{impl_->stream->time_base.num, impl_->stream->time_base.den}; }

Rational VideoReader::frameRate() const {
  const AVRational rate = impl_->stream->avg_frame_rate;
  return rate.num > 0 && rate.den > 0 ? Rational{rate.num, rate.den} : Rational{0, 1};
}

int64_t VideoReader::frameCount() const {
  const AVStream& s = *impl_->stream;
  if (s.nb_frames > 0) return s.nb_frames;
  const AVRational rate = s.avg_frame_rate;
  if (rate.num <= 0 || rate.den <= 0) return 0;
  double seconds = 0;
  if (s.duration != AV_NOPTS_VALUE) {
    seconds = s.duration * av_q2d(s.time_base);
  } else if (impl_->format->duration != AV_NOPTS_VALUE) {
    seconds = impl_->format->duration / static_cast<double>(AV_TIME_BASE);
  }
  return static_cast<int64_t>(seconds * av_q2d(rate) + 0.5);
}

int VideoReader::streamCount() const { return static_cast<int>(impl_->format->nb_streams); }

int VideoReader::videoStream() const { return impl_->stream->index; }

// ---- Sound

struct SoundReader::Impl {
  std::unique_ptr<AVFormatContext, CloseInput> format;
  std::unique_ptr<AVCodecContext, FreeCodecContext> decoder;
  std::unique_ptr<SwrContext, FreeResampler> converter;  // to interleaved float, for the format below
  int convertedFormat = AV_SAMPLE_FMT_NONE;
  int convertedRate = 0;
  AVChannelLayout convertedLayout{};
  std::unique_ptr<AVFrame, FreeFrame> decoded{av_frame_alloc()};
  std::unique_ptr<AVPacket, FreePacket> packet{av_packet_alloc()};
  AVStream* stream = nullptr;  // the sound, owned by format
  bool draining = false;
  int64_t nextPts = AV_NOPTS_VALUE;  // where a stretch without a time goes: after the one before

  ~Impl() { av_channel_layout_uninit(&convertedLayout); }

  // The decoded stretch as interleaved float.
  bool Convert(SoundChunk* chunk, std::string* error);
};

SoundReader::SoundReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
SoundReader::~SoundReader() = default;

std::unique_ptr<SoundReader> SoundReader::Open(const std::string& path, std::string* error) {
  auto impl = std::make_unique<Impl>();
  if (!impl->decoded || !impl->packet) {
    *error = AvError(AVERROR(ENOMEM));
    return nullptr;
  }
  Input input;
  if (!OpenInput(path, AVMEDIA_TYPE_AUDIO, kDefaultMaxPixels, "no sound", &input, error)) return nullptr;
  impl->format = std::move(input.format);
  impl->stream = input.stream;
  // The demuxer passes over the packets of every other stream.
  const AVFormatContext& opened = *impl->format;
  for (unsigned i = 0; i < opened.nb_streams; ++i) {
    if (opened.streams[i] != impl->stream) opened.streams[i]->discard = AVDISCARD_ALL;
  }
  impl->decoder.reset(avcodec_alloc_context3(input.decoder));
  if (!impl->decoder) {
    *error = AvError(AVERROR(ENOMEM));
    return nullptr;
  }
  int result = avcodec_parameters_to_context(impl->decoder.get(), impl->stream->codecpar);
  impl->decoder->pkt_timebase = impl->stream->time_base;
  if (result >= 0) result = avcodec_open2(impl->decoder.get(), input.decoder, nullptr);
  if (result < 0) {
    *error = "cannot decode its sound: " + AvError(result);
    return nullptr;
  }
  return std::unique_ptr<SoundReader>(new SoundReader(std::move(impl)));
}

bool SoundReader::Impl::Convert(SoundChunk* chunk, std::string* error) {
  AVFrame& d = *decoded;
  if (!converter || d.format != convertedFormat || d.sample_rate != convertedRate ||
      av_channel_layout_compare(&d.ch_layout, &convertedLayout) != 0) {
    AVChannelLayout layout{};
    int result = av_channel_layout_copy(&layout, &d.ch_layout);
    if (result >= 0 && layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&layout, layout.nb_channels);
    converter.reset(result < 0 ? nullptr
                               : NewResampler(&layout, static_cast<AVSampleFormat>(d.format), d.sample_rate, &layout,
                                              AV_SAMPLE_FMT_FLT, d.sample_rate));
    av_channel_layout_uninit(&layout);
    if (!converter || av_channel_layout_copy(&convertedLayout, &d.ch_layout) < 0) {
      *error = "cannot convert its sound";
      return false;
    }
    convertedFormat = d.format;
    convertedRate = d.sample_rate;
  }
  chunk->rate = d.sample_rate;
  chunk->channels = d.ch_layout.nb_channels;
  chunk->samples.resize(static_cast<size_t>(d.nb_samples) * static_cast<size_t>(chunk->channels));
  uint8_t* out[1] = {reinterpret_cast<uint8_t*>(chunk->samples.data())};
  const int made =
      swr_convert(converter.get(), out, d.nb_samples, const_cast<const uint8_t**>(d.extended_data), d.nb_samples);
  if (made < 0) {
    *error = "cannot convert its sound: " + AvError(made);
    return false;
  }
  chunk->samples.resize(static_cast<size_t>(made) * static_cast<size_t>(chunk->channels));
  int64_t at = d.best_effort_timestamp;
  if (at == AV_NOPTS_VALUE) at = nextPts == AV_NOPTS_VALUE ? 0 : nextPts;
  nextPts = at + av_rescale_q(d.nb_samples, AVRational{1, d.sample_rate}, stream->time_base);
  chunk->ms = av_rescale_q(at, stream->time_base, AVRational{1, 1000});
  return true;
}

bool SoundReader::Seek(int64_t ms, std::string* error) {
  Impl& r = *impl_;
  const int64_t at = av_rescale_q(ms, AVRational{1, 1000}, r.stream->time_base);
  const int result = av_seek_frame(r.format.get(), r.stream->index, at, AVSEEK_FLAG_BACKWARD);
  if (result < 0) {
    *error = "cannot go to " + std::to_string(ms) + " ms in its sound: " + AvError(result);
    return false;
  }
  avcodec_flush_buffers(r.decoder.get());
  r.draining = false;
  r.nextPts = AV_NOPTS_VALUE;
  return true;
}

bool SoundReader::Next(SoundChunk* chunk, std::string* error) {
  Impl& r = *impl_;
  for (;;) {
    int result = avcodec_receive_frame(r.decoder.get(), r.decoded.get());
    if (result >= 0) {
      const bool converted = r.Convert(chunk, error);
      av_frame_unref(r.decoded.get());
      return converted;
    }
    if (result == AVERROR_EOF || (result == AVERROR(EAGAIN) && r.draining)) return false;
    if (result != AVERROR(EAGAIN)) {
      *error = "cannot decode its sound: " + AvError(result);
      return false;
    }
    result = av_read_frame(r.format.get(), r.packet.get());
    if (result < 0) {
      // A file cut short gives the sound read before the cut.
      r.draining = true;
      result = avcodec_send_packet(r.decoder.get(), nullptr);
      if (result < 0) {
        *error = "cannot decode its sound: " + AvError(result);
        return false;
      }
      continue;
    }
    if (r.packet->stream_index == r.stream->index) result = avcodec_send_packet(r.decoder.get(), r.packet.get());
    av_packet_unref(r.packet.get());
    // A damaged packet costs its stretch of sound, not the rest.
    if (result < 0 && result != AVERROR(EAGAIN) && result != AVERROR_INVALIDDATA) {
      *error = "cannot decode its sound: " + AvError(result);
      return false;
    }
  }
}

// ---- Writing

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
  std::map<int, AVStream*> copied;  // streams copied from an input file (owned by format), by their index there
  // The sound track, when the settings ask for one.
  std::unique_ptr<AVCodecContext, FreeCodecContext> soundEncoder;
  AVStream* soundStream = nullptr;  // owned by format
  std::unique_ptr<SwrContext, FreeResampler> resampler;  // from the rate and channels of the last stretch
  int resampledRate = 0;
  int resampledChannels = 0;
  std::vector<float> resampled[kSoundChannels];
  std::unique_ptr<AVAudioFifo, FreeSampleQueue> waiting;  // resampled, short of a whole encoder frame
  std::unique_ptr<AVFrame, FreeFrame> soundFrame;
  int64_t soundEnd = 0;      // the track's running position (in samples): after the last one queued
  int64_t waitingFrom = 0;   // the position of the first sample in `waiting`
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
  bool OpenSoundEncoder(std::string* error);
  bool OpenFile(std::string* error);
  bool WriteHeader(std::string* error);
  bool Encode(AVCodecContext* coder, AVStream* to, const AVFrame* frame, std::string* error);
  // Resamples a stretch into `resampled`; *count samples made, *at the track position of the first.
  bool Resample(const SoundChunk& chunk, int* count, int64_t* at, std::string* error);
  // Queues count resampled samples that belong at track position at, moving them there when they are off.
  bool PlaceSound(int64_t at, int count, std::string* error);
  // Encodes the whole frames waiting; with all, the rest too, as a shorter last frame.
  bool EncodeSound(bool all, std::string* error);
};

bool VideoWriter::Impl::OpenEncoder(std::string* error) {
  const AVCodec* codec = EncoderFor(settings.codec);
  if (codec == nullptr) return Fail("no video encoder in this FFmpeg", error);
  encoder.reset(avcodec_alloc_context3(codec));
  if (!encoder) return Fail(AvError(AVERROR(ENOMEM)), error);
  AVCodecContext& c = *encoder;
  const bool lossless = codec->id == AV_CODEC_ID_FFV1;
  // 4:2:0 chroma needs even sizes: an odd last column or row is left out.
  // The lossless codec keeps the BGR pixels as they are, at any size.
  c.width = lossless ? settings.width : settings.width & ~1;
  c.height = lossless ? settings.height : settings.height & ~1;
  c.pix_fmt = lossless ? AV_PIX_FMT_BGR0 : codec->id == AV_CODEC_ID_MJPEG ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
  c.time_base = AVRational{settings.timeBase.num, settings.timeBase.den};
  if (settings.frameRate.num > 0) c.framerate = AVRational{settings.frameRate.num, settings.frameRate.den};
  c.gop_size = kKeyFrameInterval;
  if (!container->presentationTimes || settings.live) c.max_b_frames = 0;
  c.thread_count = 0;  // as many as the encoder finds useful
  if (!lossless) {
    // What swscale produces from BGR: BT.601 coefficients, limited range (full for JPEG).
    c.color_range = codec->id == AV_CODEC_ID_MJPEG ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    c.colorspace = AVCOL_SPC_SMPTE170M;
    c.color_primaries = AVCOL_PRI_SMPTE170M;
    c.color_trc = AVCOL_TRC_SMPTE170M;
  }
  if (muxer->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (codec->id == AV_CODEC_ID_H264) {
    int set = av_opt_set(c.priv_data, "preset", "veryfast", 0);
    if (set >= 0 && settings.live) set = av_opt_set(c.priv_data, "tune", "zerolatency", 0);
    if (set < 0) return Fail(std::string("cannot set up the encoder ") + codec->name + ": " + AvError(set), error);
  } else if (lossless) {
    // Version 3 codes slices of the picture on threads of their own.
    c.level = 3;
    c.slices = kLosslessSlices;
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

bool VideoWriter::Impl::OpenSoundEncoder(std::string* error) {
  const AVCodec* codec = avcodec_find_encoder_by_name("aac");
  if (codec == nullptr) return Fail("no AAC encoder in this FFmpeg", error);
  if (avformat_query_codec(muxer, codec->id, FF_COMPLIANCE_NORMAL) != 1) {
    return Fail(std::string("sound cannot go into ") + container->extension, error);
  }
  soundEncoder.reset(avcodec_alloc_context3(codec));
  if (!soundEncoder) return Fail(AvError(AVERROR(ENOMEM)), error);
  AVCodecContext& c = *soundEncoder;
  c.sample_rate = kSoundRate;
  c.sample_fmt = AV_SAMPLE_FMT_FLTP;
  av_channel_layout_default(&c.ch_layout, kSoundChannels);
  c.bit_rate = kSoundBitRate;
  c.time_base = AVRational{1, kSoundRate};
  if (muxer->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  int result = avcodec_open2(&c, codec, nullptr);
  if (result < 0) return Fail(std::string("cannot open the encoder ") + codec->name + ": " + AvError(result), error);
  waiting.reset(av_audio_fifo_alloc(c.sample_fmt, kSoundChannels, c.frame_size));
  soundFrame.reset(av_frame_alloc());
  if (!waiting || !soundFrame) return Fail(AvError(AVERROR(ENOMEM)), error);
  soundFrame->format = c.sample_fmt;
  soundFrame->sample_rate = c.sample_rate;
  soundFrame->nb_samples = c.frame_size;
  result = av_channel_layout_copy(&soundFrame->ch_layout, &c.ch_layout);
  if (result >= 0) result = av_frame_get_buffer(soundFrame.get(), 0);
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
  if (soundEncoder) {
    soundStream = avformat_new_stream(context, nullptr);
    if (soundStream == nullptr) return Fail(AvError(AVERROR(ENOMEM)), error);
    const int described = avcodec_parameters_from_context(soundStream->codecpar, soundEncoder.get());
    if (described < 0) return Fail(AvError(described), error);
    soundStream->time_base = soundEncoder->time_base;
    // Sound that stops coming (a microphone lost) must not hold the frames
    // back for long: they would be missing from a file cut short.
    format->max_interleave_delta = AV_TIME_BASE;
  }
  return true;
}

bool VideoWriter::Impl::WriteHeader(std::string* error) {
  Dictionary options;
  std::string why;
  if (!MuxerOptions(*container, &options, &why)) return Fail("cannot write the header: " + why, error);
  AVDictionary* given = options.release();
  const int result = avformat_write_header(format.get(), &given);
  options.reset(given);
  if (result < 0) return Fail("cannot write the header: " + AvError(result), error);
  avio_flush(io.get());
  if (io->error < 0) return Fail("cannot write the header: " + AvError(io->error), error);
  sink.Commit();
  headerWritten = true;
  return true;
}

// Sends a frame (null to flush) and writes every packet the encoder gives back.
bool VideoWriter::Impl::Encode(AVCodecContext* coder, AVStream* to, const AVFrame* frame, std::string* error) {
  int result = avcodec_send_frame(coder, frame);
  if (result < 0) return Fail("cannot encode: " + AvError(result), error);
  for (;;) {
    result = avcodec_receive_packet(coder, packet.get());
    if (result == AVERROR(EAGAIN) || result == AVERROR_EOF) return true;
    if (result < 0) return Fail("cannot encode: " + AvError(result), error);
    packet->stream_index = to->index;
    av_packet_rescale_ts(packet.get(), coder->time_base, to->time_base);
    result = av_interleaved_write_frame(format.get(), packet.get());
    if (result < 0) return Fail(AvError(result), error);
    sink.Commit();
  }
}

bool VideoWriter::Impl::Resample(const SoundChunk& chunk, int* count, int64_t* at, std::string* error) {
  if (!resampler || chunk.rate != resampledRate || chunk.channels != resampledChannels) {
    AVChannelLayout from{};
    av_channel_layout_default(&from, chunk.channels);
    resampler.reset(NewResampler(&from, AV_SAMPLE_FMT_FLT, chunk.rate, &soundEncoder->ch_layout, AV_SAMPLE_FMT_FLTP,
                                 kSoundRate));
    av_channel_layout_uninit(&from);
    if (!resampler) {
      return Fail("cannot convert sound of " + std::to_string(chunk.rate) + " Hz in " +
                      std::to_string(chunk.channels) + " channels",
                  error);
    }
    resampledRate = chunk.rate;
    resampledChannels = chunk.channels;
  }
  const int given = static_cast<int>(chunk.samples.size() / static_cast<size_t>(chunk.channels));
  // What the resampler still holds from before this stretch comes out first.
  const int64_t held = swr_get_delay(resampler.get(), kSoundRate);
  const int room = swr_get_out_samples(resampler.get(), given);
  if (room < 0) return Fail("cannot convert sound: " + AvError(room), error);
  uint8_t* out[kSoundChannels];
  for (int c = 0; c < kSoundChannels; ++c) {
    resampled[c].resize(static_cast<size_t>(room));
    out[c] = reinterpret_cast<uint8_t*>(resampled[c].data());
  }
  const uint8_t* in[1] = {reinterpret_cast<const uint8_t*>(chunk.samples.data())};
  *count = swr_convert(resampler.get(), out, room, in, given);
  if (*count < 0) return Fail("cannot convert sound: " + AvError(*count), error);
  *at = av_rescale(chunk.ms, kSoundRate, 1000) - held;
  return true;
}

bool VideoWriter::Impl::PlaceSound(int64_t at, int count, std::string* error) {
  const int64_t slack = av_rescale(VideoWriter::kSoundSlackMs, kSoundRate, 1000);
  const int64_t off = at - soundEnd;
  int skip = 0;
  if (off < -slack) skip = static_cast<int>(std::min<int64_t>(-off, count));
  for (int64_t gap = off > slack ? off : 0; gap > 0;) {
    // Silence goes in a frame at a time, so that a long gap does not pile up in memory.
    const int piece = static_cast<int>(std::min<int64_t>(gap, soundEncoder->frame_size));
    const int made = av_frame_make_writable(soundFrame.get());
    if (made < 0) return Fail(AvError(made), error);
    av_samples_set_silence(soundFrame->data, 0, piece, kSoundChannels, soundEncoder->sample_fmt);
    if (av_audio_fifo_write(waiting.get(), reinterpret_cast<void**>(soundFrame->data), piece) < piece) {
      return Fail(AvError(AVERROR(ENOMEM)), error);
    }
    soundEnd += piece;
    gap -= piece;
    if (!EncodeSound(false, error)) return false;
  }
  if (count > skip) {
    void* from[kSoundChannels];
    for (int c = 0; c < kSoundChannels; ++c) from[c] = resampled[c].data() + skip;
    if (av_audio_fifo_write(waiting.get(), from, count - skip) < count - skip) {
      return Fail(AvError(AVERROR(ENOMEM)), error);
    }
    soundEnd += count - skip;
  }
  return EncodeSound(false, error);
}

bool VideoWriter::Impl::EncodeSound(bool all, std::string* error) {
  const int whole = soundEncoder->frame_size;
  for (int left = av_audio_fifo_size(waiting.get()); left >= whole || (all && left > 0);
       left = av_audio_fifo_size(waiting.get())) {
    soundFrame->nb_samples = whole;  // the size of the buffers a copy gets when the encoder still holds them
    const int made = av_frame_make_writable(soundFrame.get());
    if (made < 0) return Fail(AvError(made), error);
    const int taken = std::min(left, whole);
    if (av_audio_fifo_read(waiting.get(), reinterpret_cast<void**>(soundFrame->data), taken) < taken) {
      return Fail("cannot encode: sound lost on its way", error);
    }
    soundFrame->nb_samples = taken;
    soundFrame->pts = waitingFrom;
    waitingFrom += taken;
    if (!Encode(soundEncoder.get(), soundStream, soundFrame.get(), error)) return false;
  }
  return true;
}

VideoWriter::VideoWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

VideoWriter::~VideoWriter() = default;

std::unique_ptr<VideoWriter> VideoWriter::Open(const std::string& path, const VideoSettings& settings,
                                               std::string* error) {
  QuietenLibrary();
  auto impl = std::make_unique<Impl>();
  impl->path = path;
  impl->settings = settings;
  impl->container = ContainerFor(path);
  if (impl->container != nullptr) impl->muxer = av_guess_format(impl->container->muxer, nullptr, nullptr);
  if (impl->muxer == nullptr) {
    *error = kNotAVideoName;
    return nullptr;
  }
  if (settings.width < 2 || settings.height < 2 || settings.timeBase.num <= 0 || settings.timeBase.den <= 0) {
    *error = "no picture size or time base for the video";
    return nullptr;
  }
  if (!impl->OpenEncoder(error)) return nullptr;
  if (settings.sound && !impl->OpenSoundEncoder(error)) return nullptr;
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
  const int rows =
      sws_scale(w.scaler.get(), source, sourceStride, 0, w.encoder->height, w.picture->data, w.picture->linesize);
  if (rows < 0) return w.Fail("cannot convert the frame: " + AvError(rows), error);
  w.picture->pts = pts;
  w.picture->quality = w.encoder->global_quality;
  w.anyFrame = true;
  w.lastPts = pts;
  return w.Encode(w.encoder.get(), w.stream, w.picture.get(), error);
}

bool VideoWriter::WriteSound(const SoundChunk& chunk, std::string* error) {
  Impl& w = *impl_;
  if (!w.failure.empty()) return w.Fail(w.failure, error);
  if (w.finished) return w.Fail("the video is already finished", error);
  if (!w.soundEncoder) return w.Fail("the video has no sound track", error);
  if (!Wellformed(chunk)) return w.Fail("sound without a rate, channels or whole samples", error);
  if (chunk.samples.empty()) return true;
  if (!w.headerWritten && !w.WriteHeader(error)) return false;
  int count = 0;
  int64_t at = 0;
  return w.Resample(chunk, &count, &at, error) && w.PlaceSound(at, count, error);
}

bool VideoWriter::CopyStream(const VideoReader& reader, int index, std::string* error) {
  Impl& w = *impl_;
  const AVFormatContext& input = *reader.impl_->format;
  if (w.headerWritten || !w.failure.empty() || index < 0 || index >= static_cast<int>(input.nb_streams) ||
      index == reader.videoStream() || w.copied.count(index) != 0) {
    *error = "not a stream that can still be copied";
    return false;
  }
  const AVStream& from = *input.streams[index];
  if (from.codecpar->codec_id == AV_CODEC_ID_NONE) {
    *error = "its codec is not known";
    return false;
  }
  const std::string what = std::string(avcodec_get_name(from.codecpar->codec_id)) + " ";
  if (avformat_query_codec(w.muxer, from.codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
    *error = what + "cannot go into " + w.container->extension;
    return false;
  }
  // The muxer checks a stream's parameters only when the header is written,
  // and then refuses the whole file: a trial file of that stream alone asks first.
  if (!TryMuxing(*w.container, w.muxer, from, error)) {
    *error = what + "cannot go into " + w.container->extension + ": " + *error;
    return false;
  }
  AVStream* to = avformat_new_stream(w.format.get(), nullptr);
  if (to == nullptr) return w.Fail(AvError(AVERROR(ENOMEM)), error);
  const int copied = CopyParameters(from, to);
  if (copied < 0) return w.Fail(AvError(copied), error);
  w.copied[index] = to;
  return true;
}

bool VideoWriter::WritePacket(StreamPacket& packet, std::string* error) {
  Impl& w = *impl_;
  if (!w.failure.empty()) return w.Fail(w.failure, error);
  if (w.finished) return w.Fail("the video is already finished", error);
  const auto copied = w.copied.find(packet.stream());
  if (copied == w.copied.end()) return true;
  if (!w.headerWritten && !w.WriteHeader(error)) return false;
  AVPacket* p = packet.data_->packet.get();
  p->stream_index = copied->second->index;
  p->pos = -1;
  av_packet_rescale_ts(p, packet.data_->timeBase, copied->second->time_base);
  const int result = av_interleaved_write_frame(w.format.get(), p);
  if (result < 0) return w.Fail(AvError(result), error);
  w.sink.Commit();
  return true;
}

bool VideoWriter::Finish(std::string* error) {
  Impl& w = *impl_;
  if (!w.failure.empty()) return w.Fail(w.failure, error);
  if (w.finished) return true;
  if (!w.anyFrame) return w.Fail("no frame to write", error);
  if (!w.Encode(w.encoder.get(), w.stream, nullptr, error)) return false;
  if (w.soundEncoder) {
    // Sound that ended early, or never came, is made up with silence to the last frame.
    const int64_t end = av_rescale_q(w.lastPts, w.encoder->time_base, w.soundEncoder->time_base);
    if (!w.PlaceSound(end, 0, error) || !w.EncodeSound(true, error) ||
        !w.Encode(w.soundEncoder.get(), w.soundStream, nullptr, error)) {
      return false;
    }
  }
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
