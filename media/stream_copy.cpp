#include "media/stream_copy.hpp"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "media/av_error.hpp"
#include "media/av_objects.hpp"

namespace plix {

namespace {

// Most channels a sound stream may claim: FFmpeg's own decoders refuse more.
constexpr int kMostChannels = 512;
// Highest sampling rate a sound stream may claim.
constexpr int kHighestRate = 768000;

// Why the stream's parameters cannot be trusted, empty when they can: a
// picture or sound without the size, format, rate or channels the probe
// should have found, or a decoder of this FFmpeg that refuses them.
std::string UntrustedParameters(const AVStream& from) {
  const AVCodecParameters& p = *from.codecpar;
  const AVCodec* decoder = avcodec_find_decoder(p.codec_id);
  if (p.codec_type == AVMEDIA_TYPE_VIDEO) {
    if (p.width <= 0 || p.height <= 0) return "no picture size";
    if (decoder != nullptr && p.format < 0) return "no pixel format";
  } else if (p.codec_type == AVMEDIA_TYPE_AUDIO) {
    if (p.sample_rate <= 0 || p.sample_rate > kHighestRate) {
      return "a sampling rate of " + std::to_string(p.sample_rate) + " Hz";
    }
    if (p.ch_layout.nb_channels <= 0 || p.ch_layout.nb_channels > kMostChannels) {
      return std::to_string(p.ch_layout.nb_channels) + " channels";
    }
    if (decoder != nullptr && p.format < 0) return "no sample format";
  } else {
    return "";
  }
  if (decoder == nullptr) return "";
  av::CodecContext context(avcodec_alloc_context3(decoder));
  if (!context) return AvError(AVERROR(ENOMEM));
  int result = avcodec_parameters_to_context(context.get(), &p);
  if (result >= 0) result = avcodec_open2(context.get(), decoder, nullptr);
  return result < 0 ? "its decoder refuses its parameters: " + AvError(result) : "";
}

// A trial file in memory that FFmpeg writes, seeks in and reads back, as it does a file on disk.
struct MemoryFile {
  std::string bytes;
  size_t at = 0;

  static int Write(void* opaque, uint8_t* data, int size) {
    auto* file = static_cast<MemoryFile*>(opaque);
    const auto n = static_cast<size_t>(size);
    if (file->bytes.size() < file->at + n) file->bytes.resize(file->at + n);
    std::memcpy(&file->bytes[file->at], data, n);
    file->at += n;
    return size;
  }
  static int Read(void* opaque, uint8_t* into, int wanted) {
    auto* file = static_cast<MemoryFile*>(opaque);
    const size_t n = std::min(static_cast<size_t>(wanted), file->bytes.size() - std::min(file->at, file->bytes.size()));
    if (n == 0) return AVERROR_EOF;
    std::memcpy(into, file->bytes.data() + file->at, n);
    file->at += n;
    return static_cast<int>(n);
  }
  static int64_t Seek(void* opaque, int64_t offset, int whence) {
    auto* file = static_cast<MemoryFile*>(opaque);
    const auto size = static_cast<int64_t>(file->bytes.size());
    if (whence == AVSEEK_SIZE) return size;
    const int64_t from = (whence & ~AVSEEK_FORCE) == SEEK_CUR ? static_cast<int64_t>(file->at)
                         : (whence & ~AVSEEK_FORCE) == SEEK_END ? size
                                                                : 0;
    if (from + offset < 0) return AVERROR(EINVAL);
    file->at = static_cast<size_t>(from + offset);
    return from + offset;
  }

  // An I/O context on the file from its start, for writing or for reading; null when out of memory.
  av::CustomIo Open(bool writing) {
    at = 0;
    constexpr int kBufferSize = 4096;
    auto* buffer = static_cast<unsigned char*>(av_malloc(kBufferSize));
    if (buffer == nullptr) return nullptr;
    av::CustomIo io(avio_alloc_context(buffer, kBufferSize, writing ? 1 : 0, this, writing ? nullptr : &Read,
                                       writing ? &Write : nullptr, &Seek));
    if (!io) av_free(buffer);
    return io;
  }
};

// Whether the container's demuxer reads the trial file back, its stream of
// the codec; the demuxer's reason when not.
bool ReadsBack(const AVOutputFormat* muxer, MemoryFile& file, AVCodecID codec, std::string* error) {
  const av::CustomIo io = file.Open(false);
  AVFormatContext* opened = io ? avformat_alloc_context() : nullptr;
  if (opened == nullptr) {
    *error = AvError(AVERROR(ENOMEM));
    return false;
  }
  opened->pb = io.get();
  opened->flags |= AVFMT_FLAG_CUSTOM_IO;
  const int result = avformat_open_input(&opened, nullptr, av_find_input_format(muxer->name), nullptr);
  if (result < 0) {
    *error = AvError(result);
    return false;
  }
  const av::Input read(opened);
  // A muxer that found the trial's packet no packet of the codec (E-AC-3's
  // needs a real frame) may leave the stream out: nothing is wrong with it then.
  if (read->nb_streams > 1 || (read->nb_streams == 1 && read->streams[0]->codecpar->codec_id != codec)) {
    *error = "its stream does not read back";
    return false;
  }
  return true;
}

// Whether the container's muxer takes the stream `from`: a file of that
// stream alone, its header, a packet and its trailer, is written in memory and read back.
// False, with the muxer's or demuxer's reason, when not.
bool TryMuxing(const AVOutputFormat* muxer, const AVStream& from, std::string* error) {
  MemoryFile file;
  const av::CustomIo io = file.Open(true);
  AVFormatContext* made = nullptr;
  int result = io ? avformat_alloc_output_context2(&made, muxer, nullptr, nullptr) : AVERROR(ENOMEM);
  if (result < 0) {
    *error = AvError(result);
    return false;
  }
  const av::Output trial(made);
  trial->pb = io.get();
  trial->flags |= AVFMT_FLAG_CUSTOM_IO;
  AVStream* stream = avformat_new_stream(trial.get(), nullptr);
  result = stream == nullptr ? AVERROR(ENOMEM) : CopyParameters(from, stream);
  // Written whole, without the container's options for files cut short: the codecs' boxes
  // are the same, and the MP4 muxer leaks when it cannot write a fragmented file's delayed index.
  if (result >= 0) result = avformat_write_header(trial.get(), nullptr);
  // One packet of a byte, so that every container has a whole body to read back.
  uint8_t byte[1 + AV_INPUT_BUFFER_PADDING_SIZE] = {};
  const av::Packet packet(av_packet_alloc());
  if (result >= 0 && !packet) result = AVERROR(ENOMEM);
  if (result >= 0) {
    packet->data = byte;
    packet->size = 1;
    packet->pts = packet->dts = 0;
    packet->duration = 1;
    packet->flags = AV_PKT_FLAG_KEY;
    result = av_write_frame(trial.get(), packet.get());
  }
  if (result >= 0) result = av_write_trailer(trial.get());
  if (result >= 0) avio_flush(io.get());
  if (result >= 0 && io->error < 0) result = io->error;
  if (result < 0) {
    *error = AvError(result);
    return false;
  }
  return ReadsBack(muxer, file, from.codecpar->codec_id, error);
}

}  // namespace

struct StreamPacket::Data {
  av::Packet packet{av_packet_alloc()};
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

void StreamPacket::Take(AVPacket* read, const AVStream& from) {
  av_packet_unref(data_->packet.get());
  av_packet_move_ref(data_->packet.get(), read);
  data_->timeBase = from.time_base;
}

AVPacket* StreamPacket::For(const AVStream& to) {
  AVPacket* p = data_->packet.get();
  p->stream_index = to.index;
  p->pos = -1;
  av_packet_rescale_ts(p, data_->timeBase, to.time_base);
  return p;
}

bool CanCopy(const Container& container, const AVOutputFormat* muxer, const AVStream& from, std::string* error) {
  if (from.codecpar->codec_id == AV_CODEC_ID_NONE) {
    *error = "its codec is not known";
    return false;
  }
  const std::string what = std::string(avcodec_get_name(from.codecpar->codec_id)) + " ";
  const std::string untrusted = UntrustedParameters(from);
  if (!untrusted.empty()) {
    *error = what + "cannot be copied: " + untrusted;
    return false;
  }
  if (avformat_query_codec(muxer, from.codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
    *error = what + "cannot go into " + container.extension;
    return false;
  }
  // The muxer checks a stream's parameters only when the header is written,
  // and then refuses the whole file: a trial file of that stream alone asks first.
  if (!TryMuxing(muxer, from, error)) {
    *error = what + "cannot go into " + container.extension + ": " + *error;
    return false;
  }
  return true;
}

int CopyParameters(const AVStream& from, AVStream* to) {
  int result = avcodec_parameters_copy(to->codecpar, from.codecpar);
  if (result < 0) return result;
  // The input container's tag for the codec may mean nothing in the output's.
  to->codecpar->codec_tag = 0;
  to->time_base = from.time_base;
  to->disposition = from.disposition;
  return av_dict_copy(&to->metadata, from.metadata, 0);
}

}  // namespace plix
