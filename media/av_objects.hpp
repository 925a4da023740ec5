// FFmpeg's objects owned by std::unique_ptr, each freed by its own function.
// Only FFmpeg's names are declared here: a user includes FFmpeg's headers for
// what it calls on them.
#pragma once

#include <memory>

struct AVAudioFifo;
struct AVChannelLayout;
struct AVCodecContext;
struct AVDictionary;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwrContext;
struct SwsContext;

namespace plix::av {

// Frees an object with FFmpeg's function for its type. A format context is
// one made for a muxer, an I/O context one on a buffer of av_malloc's.
struct Free {
  void operator()(AVAudioFifo* queue) const;
  void operator()(AVCodecContext* context) const;
  void operator()(AVDictionary* dictionary) const;
  void operator()(AVFormatContext* context) const;
  void operator()(AVFrame* frame) const;
  void operator()(AVIOContext* io) const;
  void operator()(AVPacket* packet) const;
  void operator()(SwrContext* resampler) const;
  void operator()(SwsContext* scaler) const;
};
// Closes a format context opened with avformat_open_input.
struct CloseInput {
  void operator()(AVFormatContext* context) const;
};

using CodecContext = std::unique_ptr<AVCodecContext, Free>;
using Input = std::unique_ptr<AVFormatContext, CloseInput>;
using Output = std::unique_ptr<AVFormatContext, Free>;    // made for a muxer
using CustomIo = std::unique_ptr<AVIOContext, Free>;      // on a buffer of av_malloc's
using Frame = std::unique_ptr<AVFrame, Free>;
using Packet = std::unique_ptr<AVPacket, Free>;
using Scaler = std::unique_ptr<SwsContext, Free>;
using Resampler = std::unique_ptr<SwrContext, Free>;
using SampleQueue = std::unique_ptr<AVAudioFifo, Free>;
using Dictionary = std::unique_ptr<AVDictionary, Free>;

// A resampler from one layout, sample format (an AVSampleFormat) and rate to
// another; null when FFmpeg cannot make one.
Resampler NewResampler(AVChannelLayout* fromLayout, int fromFormat, int fromRate,
                       AVChannelLayout* toLayout, int toFormat, int toRate);

}  // namespace plix::av
