#include "media/stream_copy.hpp"

#include <cerrno>
#include <cmath>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
}

#include "media/av_error.hpp"
#include "media/av_objects.hpp"

namespace plix {

namespace {

// Whether the container's muxer takes the stream `from`: its header for that
// stream alone is prepared in memory. False, with the muxer's reason, when not.
bool TryMuxing(const Container& container, const AVOutputFormat* muxer, const AVStream& from, std::string* error) {
  AVIOContext* io = nullptr;
  int result = avio_open_dyn_buf(&io);
  if (result < 0) {
    *error = AvError(result);
    return false;
  }
  const av::DynamicBuffer memory(io);
  AVFormatContext* made = nullptr;
  result = avformat_alloc_output_context2(&made, muxer, nullptr, nullptr);
  if (result < 0) {
    *error = AvError(result);
    return false;
  }
  const av::Output trial(made);
  trial->pb = io;
  trial->flags |= AVFMT_FLAG_CUSTOM_IO;
  av::Dictionary options;
  if (!MuxerOptions(container, &options, error)) return false;
  AVStream* stream = avformat_new_stream(trial.get(), nullptr);
  result = stream == nullptr ? AVERROR(ENOMEM) : CopyParameters(from, stream);
  AVDictionary* given = options.release();
  if (result >= 0) result = avformat_init_output(trial.get(), &given);
  options.reset(given);
  if (result < 0) *error = AvError(result);
  return result >= 0;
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
  if (avformat_query_codec(muxer, from.codecpar->codec_id, FF_COMPLIANCE_NORMAL) != 1) {
    *error = what + "cannot go into " + container.extension;
    return false;
  }
  // The muxer checks a stream's parameters only when the header is written,
  // and then refuses the whole file: a trial file of that stream alone asks first.
  if (!TryMuxing(container, muxer, from, error)) {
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
