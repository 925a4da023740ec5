// Sound heard while the mirror runs, handed on in stretches as it comes.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace plix {

struct SoundChunk {
  std::vector<float> samples;  // interleaved, `channels` to a sample frame, in [-1, 1]
  int rate = 0;                // sample frames a second
  int channels = 0;
  int64_t ms = 0;              // when its first sample was heard, on the live view's clock
};

// The most channels a stretch may have, as many as FFmpeg's resampler takes.
constexpr int kMostSoundChannels = 64;

// True when chunk has a rate, a number of channels it may have, and whole sample frames.
inline bool Wellformed(const SoundChunk& chunk) {
  return chunk.rate > 0 && chunk.channels > 0 && chunk.channels <= kMostSoundChannels &&
         chunk.samples.size() % static_cast<size_t>(chunk.channels) == 0;
}

// Takes stretches of sound; may be called from any thread.
using SoundSink = std::function<void(SoundChunk)>;

}  // namespace plix
