#include "media/video_writer.hpp"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <map>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "base/cpu.hpp"
#include "base/file_path.hpp"
#include "base/whole_file.hpp"
#include "media/av_error.hpp"
#include "media/av_objects.hpp"
#include "media/bgr_to_yuv.hpp"
#include "media/video_colour.hpp"

namespace plix {

namespace {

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

// The open file under FFmpeg's I/O layer: writes that report errno, periodic
// syncs, and the file's size after the last packet the muxer wrote whole.
struct FileSink {
  std::unique_ptr<GrowingFile> file;
  std::chrono::steady_clock::time_point lastSync = std::chrono::steady_clock::now();
  std::string failure;  // why the file could not be written, in more words than an error code

  static int Write(void* opaque, uint8_t* data, int size) {
    auto* sink = static_cast<FileSink*>(opaque);
    // Into a file whose folder was removed the recording would be lost: it is made again first.
    if (!sink->file->KeepNamed(&sink->failure)) return AVERROR(ENOENT);
    int why = 0;
    if (WriteFully(sink->file->fd(), data, static_cast<size_t>(size), &why) < static_cast<size_t>(size)) {
      // A full disk must not leave half a fragment behind: players refuse a
      // file whose last box is cut, so it goes back to its last whole packet.
      sink->file->CutToWhole();
      return AVERROR(why);
    }
    const auto now = std::chrono::steady_clock::now();
    if (now - sink->lastSync >= kSyncInterval) {
      if (fdatasync(sink->file->fd()) != 0) return AVERROR(errno);
      sink->lastSync = now;
    }
    return size;
  }

  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    const int fd = static_cast<FileSink*>(opaque)->file->fd();
    if (whence == AVSEEK_SIZE) {
      struct stat status;
      return fstat(fd, &status) == 0 ? status.st_size : AVERROR(errno);
    }
    const off_t at = lseek(fd, offset, whence & ~AVSEEK_FORCE);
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
  av::CustomIo io;
  av::Output format;
  av::CodecContext encoder;
  av::Scaler scaler;  // null where BgrToYuv420 converts the frames
  VideoColour colour;  // the frames are coded in
  // The pictures frames are converted into: one the encoder let go of is
  // filled again, so that a video allocates as many as the encoder holds at once, once.
  std::vector<av::Frame> pictures;
  av::Packet packet;
  AVStream* stream = nullptr;  // owned by format
  std::map<int, AVStream*> copied;  // streams copied from an input file (owned by format), by their index there
  // The sound track, when the settings ask for one.
  av::CodecContext soundEncoder;
  AVStream* soundStream = nullptr;  // owned by format
  av::Resampler resampler;  // from the rate and channels of the last stretch
  int resampledRate = 0;
  int resampledChannels = 0;
  std::vector<float> resampled[kSoundChannels];
  av::SampleQueue waiting;  // resampled, short of a whole encoder frame
  av::Frame soundFrame;
  int64_t soundEnd = 0;      // the track's running position (in samples): after the last one queued
  int64_t waitingFrom = 0;   // the position of the first sample in `waiting`
  bool headerWritten = false;
  bool finished = false;
  bool anyFrame = false;
  bool firstFlushed = false;  // a recording's first frame is on the disk
  int64_t lastPts = 0;
  std::string failure;  // the first failure's reason; empty while all is well

  bool Fail(const std::string& reason, std::string* error) {
    if (failure.empty()) failure = sink.failure.empty() ? reason : sink.failure;
    *error = failure;
    return false;
  }

  bool OpenEncoder(std::string* error);
  bool OpenSoundEncoder(std::string* error);
  bool OpenFile(std::string* error);
  bool WriteHeader(std::string* error);
  // A picture the encoder does not hold, to convert the next frame into; null on failure.
  AVFrame* FreePicture(std::string* error);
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
  c.thread_count = settings.threads;
  VideoColour colour = settings.colour;
  if (codec->id == AV_CODEC_ID_MJPEG) {
    colour.matrix = AVCOL_SPC_SMPTE170M;
    colour.fullRange = true;
  }
  if (!lossless) {
    c.color_range = colour.fullRange ? AVCOL_RANGE_JPEG : AVCOL_RANGE_MPEG;
    c.colorspace = static_cast<AVColorSpace>(colour.matrix);
    c.color_primaries = static_cast<AVColorPrimaries>(colour.primaries);
    c.color_trc = static_cast<AVColorTransferCharacteristic>(colour.transfer);
  }
  if (muxer->flags & AVFMT_GLOBALHEADER) c.flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
  if (codec->id == AV_CODEC_ID_H264) {
    const char* preset = settings.preset.empty() ? "veryfast" : settings.preset.c_str();
    int set = av_opt_set(c.priv_data, "preset", preset, 0);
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

  this->colour = colour;
  // swscale converts what the vector conversion does not, and where AVX2 is
  // missing: the plain rows are slower than swscale's.
  if (!CpuHas(InstructionSet::kAvx2) || !BgrToYuv420Converts(c.pix_fmt, c.width, c.height)) {
    scaler.reset(ColourScaler(nullptr, c.width, c.height, AV_PIX_FMT_BGR24, c.pix_fmt, colour));
    if (!scaler) return Fail(AvError(AVERROR(ENOMEM)), error);
  }
  packet.reset(av_packet_alloc());
  if (!packet) return Fail(AvError(AVERROR(ENOMEM)), error);
  return FreePicture(error) != nullptr;
}

AVFrame* VideoWriter::Impl::FreePicture(std::string* error) {
  for (const av::Frame& picture : pictures) {
    if (av_frame_is_writable(picture.get())) return picture.get();
  }
  av::Frame picture(av_frame_alloc());
  if (!picture) {
    Fail(AvError(AVERROR(ENOMEM)), error);
    return nullptr;
  }
  picture->format = encoder->pix_fmt;
  picture->width = encoder->width;
  picture->height = encoder->height;
  picture->color_range = encoder->color_range;
  picture->colorspace = encoder->colorspace;
  const int result = av_frame_get_buffer(picture.get(), 0);
  if (result < 0) {
    Fail(AvError(result), error);
    return nullptr;
  }
  pictures.push_back(std::move(picture));
  return pictures.back().get();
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
  std::string why;
  sink.file = GrowingFile::Open(path, &why);
  if (!sink.file) return Fail(why, error);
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
  av::Dictionary options;
  std::string why;
  if (!MuxerOptions(*container, &options, &why)) return Fail("cannot write the header: " + why, error);
  AVDictionary* given = options.release();
  const int result = avformat_write_header(format.get(), &given);
  options.reset(given);
  if (result < 0) return Fail("cannot write the header: " + AvError(result), error);
  avio_flush(io.get());
  if (io->error < 0) return Fail("cannot write the header: " + AvError(io->error), error);
  sink.file->MarkWhole();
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
    // A recording's first frame goes to the disk in a fragment of its own at
    // once: a crash in its first second leaves a file that plays, not an empty one.
    if (result >= 0 && settings.live && !firstFlushed && to == stream) {
      // A delayed index goes out with the first flush, the fragment with the second.
      result = av_interleaved_write_frame(format.get(), nullptr);
      for (int flush = 0; flush < 2 && result >= 0; ++flush) result = av_write_frame(format.get(), nullptr);
      // Its length is not known yet: the next fragments take their start from their own packets' times.
      if (result >= 0 && std::strcmp(muxer->name, "mp4") == 0) {
        result = av_opt_set(format->priv_data, "movflags", "+frag_discont", 0);
      }
      firstFlushed = true;
    }
    if (result < 0) return Fail(AvError(result), error);
    sink.file->MarkWhole();
  }
}

bool VideoWriter::Impl::Resample(const SoundChunk& chunk, int* count, int64_t* at, std::string* error) {
  if (!resampler || chunk.rate != resampledRate || chunk.channels != resampledChannels) {
    AVChannelLayout from{};
    av_channel_layout_default(&from, chunk.channels);
    resampler = av::NewResampler(&from, AV_SAMPLE_FMT_FLT, chunk.rate, &soundEncoder->ch_layout, AV_SAMPLE_FMT_FLTP,
                                  kSoundRate);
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
    if (impl->sink.file) unlink(path.c_str());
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

  AVFrame* picture = w.FreePicture(error);
  if (picture == nullptr) return false;
  if (w.scaler) {
    const uint8_t* source[1] = {frame.data};
    const int sourceStride[1] = {static_cast<int>(frame.step)};
    const int rows =
        sws_scale(w.scaler.get(), source, sourceStride, 0, w.encoder->height, picture->data, picture->linesize);
    if (rows < 0) return w.Fail("cannot convert the frame: " + AvError(rows), error);
  } else {
    BgrToYuv420(frame.data, frame.step, w.encoder->width, w.encoder->height, w.colour, picture->data,
                picture->linesize);
  }
  picture->pts = pts;
  picture->quality = w.encoder->global_quality;
  w.anyFrame = true;
  w.lastPts = pts;
  return w.Encode(w.encoder.get(), w.stream, picture, error);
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
  const AVFormatContext& input = reader.file();
  if (w.headerWritten || !w.failure.empty() || index < 0 || index >= static_cast<int>(input.nb_streams) ||
      index == reader.videoStream() || w.copied.count(index) != 0) {
    *error = "not a stream that can still be copied";
    return false;
  }
  const AVStream& from = *input.streams[index];
  if (!CanCopy(*w.container, w.muxer, from, error)) return false;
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
  const int result = av_interleaved_write_frame(w.format.get(), packet.For(*copied->second));
  if (result < 0) return w.Fail(AvError(result), error);
  w.sink.file->MarkWhole();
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
  std::string why;
  if (!w.sink.file->Close(&why)) return w.Fail(why, error);
  w.finished = true;
  return true;
}

cv::Size VideoWriter::size() const { return cv::Size(impl_->encoder->width, impl_->encoder->height); }

std::string VideoWriter::encoderName() const { return impl_->encoder->codec->name; }

}  // namespace plix
