/*
 * Decodes one sound stream of a file into interleaved float stretches stamped in milliseconds.
 * Open picks the stream and has the others discarded; each Next then pulls from the decoder until
 * a frame comes out, and Convert turns that frame into the caller's chunk. The resampler and the
 * running timestamp live in Impl and carry over from one stretch to the next, while Seek moves the
 * file position and forgets that timestamp.
 */
#include "media/sound_reader.hpp"

extern "C" {
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}

#include "media/av_error.hpp"
#include "media/decoding.hpp"
#include "media/picture_file.hpp"

namespace plix {

struct SoundReader::Impl {
  StreamDecoder sound;
  av::Resampler converter;  // to interleaved float, for the format below
  int convertedFormat = AV_SAMPLE_FMT_NONE;
  int convertedRate = 0;
  // Owned here: the copy may allocate a channel map, which the destructor frees.
  AVChannelLayout convertedLayout{};
  int64_t nextPts = AV_NOPTS_VALUE;  // where a stretch without a time goes: after the one before

  ~Impl() { av_channel_layout_uninit(&convertedLayout); }

  // The decoded stretch as interleaved float.
  bool Convert(SoundChunk* chunk, std::string* error);
};

SoundReader::SoundReader(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined where Impl is complete, as unique_ptr needs to delete it.
SoundReader::~SoundReader() = default;

std::unique_ptr<SoundReader> SoundReader::Open(const std::string& path, std::string* error) {
  auto impl = std::make_unique<Impl>();
  DecoderChoice choice;
  choice.type = AVMEDIA_TYPE_AUDIO;
  choice.none = "no sound";
  choice.what = "sound";
  // A damaged packet costs its stretch of sound, not the rest.
  choice.passOverDamage = true;
  if (!impl->sound.Open(path, kDefaultMaxPixels, choice, error)) return nullptr;
  // The demuxer passes over the packets of every other stream.
  const AVFormatContext& opened = *impl->sound.format;
  for (unsigned i = 0; i < opened.nb_streams; ++i) {
    if (opened.streams[i] != impl->sound.stream) opened.streams[i]->discard = AVDISCARD_ALL;
  }
  // The constructor is private, so make_unique could not call it.
  return std::unique_ptr<SoundReader>(new SoundReader(std::move(impl)));
}

bool SoundReader::Impl::Convert(SoundChunk* chunk, std::string* error) {
  AVFrame& d = *sound.frame;
  // The converter is rebuilt only when format, rate or layout changes, which may happen
  // mid-stream.
  if (!converter || d.format != convertedFormat || d.sample_rate != convertedRate ||
      av_channel_layout_compare(&d.ch_layout, &convertedLayout) != 0) {
    AVChannelLayout layout{};
    int result = av_channel_layout_copy(&layout, &d.ch_layout);
    // A bare channel count gets FFmpeg's default layout for it, so 2 becomes stereo.
    // convertedLayout still keeps the frame's own layout, or the comparison above would fail on
    // every such frame.
    if (result >= 0 && layout.order == AV_CHANNEL_ORDER_UNSPEC) av_channel_layout_default(&layout, layout.nb_channels);
    converter = result < 0 ? av::Resampler()
                           : av::NewResampler(&layout, d.format, d.sample_rate, &layout, AV_SAMPLE_FMT_FLT,
                                              d.sample_rate);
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
  // Packed float has a single plane, hence one output pointer; planar input has one per channel in
  // extended_data.
  uint8_t* out[1] = {reinterpret_cast<uint8_t*>(chunk->samples.data())};
  const int made =
      swr_convert(converter.get(), out, d.nb_samples, const_cast<const uint8_t**>(d.extended_data), d.nb_samples);
  if (made < 0) {
    *error = "cannot convert its sound: " + AvError(made);
    return false;
  }
  // Rate in equals rate out, so nb_samples is room enough; this trims to what was really made.
  chunk->samples.resize(static_cast<size_t>(made) * static_cast<size_t>(chunk->channels));
  const AVRational unit = sound.stream->time_base;
  int64_t at = d.best_effort_timestamp;
  if (at == AV_NOPTS_VALUE) at = nextPts == AV_NOPTS_VALUE ? 0 : nextPts;
  // Counted in stream ticks: with a time base of 1/90000, 1024 samples at 48000 Hz add 1920, so
  // after a stretch at 90000 (1000 ms) an untimed one falls at 91920 (1021 ms).
  nextPts = at + av_rescale_q(d.nb_samples, AVRational{1, d.sample_rate}, unit);
  chunk->ms = av_rescale_q(at, unit, AVRational{1, 1000});
  return true;
}

bool SoundReader::Seek(int64_t ms, std::string* error) {
  Impl& r = *impl_;
  const int64_t at = av_rescale_q(ms, AVRational{1, 1000}, r.sound.stream->time_base);
  const int result = av_seek_frame(r.sound.format.get(), r.sound.stream->index, at, AVSEEK_FLAG_BACKWARD);
  if (result < 0) {
    *error = "cannot go to " + std::to_string(ms) + " ms in its sound: " + AvError(result);
    return false;
  }
  r.sound.Restart();
  // Otherwise an untimed stretch would be placed after the last one read before the jump.
  r.nextPts = AV_NOPTS_VALUE;
  return true;
}

bool SoundReader::Next(SoundChunk* chunk, std::string* error) {
  Impl& r = *impl_;
  for (;;) {
    switch (r.sound.Next(error)) {
      case Decoded::kFrame: {
        const bool converted = r.Convert(chunk, error);
        // The samples are already copied into chunk, so the frame is released whether or not
        // conversion succeeded.
        av_frame_unref(r.sound.frame.get());
        return converted;
      }
      case Decoded::kPacket:
        av_packet_unref(r.sound.packet.get());
        continue;
      // A file cut short gives the sound read before the cut.
      case Decoded::kEnd:
      case Decoded::kError:
        return false;
    }
  }
}

}  // namespace plix
