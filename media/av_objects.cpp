/*
 * Gives each FFmpeg object held by a std::unique_ptr its matching release call, and builds
 * resamplers that come back initialised or null.
 */
#include "media/av_objects.hpp"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/audio_fifo.h>
#include <libavutil/dict.h>
#include <libavutil/frame.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

namespace plix::av {

void Free::operator()(AVAudioFifo* queue) const { av_audio_fifo_free(queue); }
// FFmpeg nulls only this by-value parameter through the address, not the unique_ptr's own pointer.
void Free::operator()(AVCodecContext* context) const { avcodec_free_context(&context); }
void Free::operator()(AVDictionary* dictionary) const { av_dict_free(&dictionary); }
void Free::operator()(AVFormatContext* context) const { avformat_free_context(context); }
void Free::operator()(AVFrame* frame) const { av_frame_free(&frame); }
// avio_context_free leaves the buffer alone, so it is freed first, while io can still be read.
void Free::operator()(AVIOContext* io) const {
  av_freep(&io->buffer);  // FFmpeg may have replaced the buffer it was given
  avio_context_free(&io);
}
void Free::operator()(AVPacket* packet) const { av_packet_free(&packet); }
void Free::operator()(SwrContext* resampler) const { swr_free(&resampler); }
void Free::operator()(SwsContext* scaler) const { sws_freeContext(scaler); }

void CloseInput::operator()(AVFormatContext* context) const { avformat_close_input(&context); }

Resampler NewResampler(AVChannelLayout* fromLayout, int fromFormat, int fromRate,
                       AVChannelLayout* toLayout, int toFormat, int toRate) {
  SwrContext* resampler = nullptr;
  // FFmpeg takes the output side before the input, the reverse of this function's order.
  if (swr_alloc_set_opts2(&resampler, toLayout, static_cast<AVSampleFormat>(toFormat), toRate, fromLayout,
                          static_cast<AVSampleFormat>(fromFormat), fromRate, 0, nullptr) < 0 ||
      swr_init(resampler) < 0) {
    // Also nulls resampler, so a failure at either step returns an empty Resampler.
    swr_free(&resampler);
  }
  return Resampler(resampler);
}

}  // namespace plix::av
