// Reading the sound of a file through FFmpeg's libraries, as stretches of
// samples with their times; one-line reasons for every failure.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "media/sound.hpp"

namespace plix {

// The sound of a file: its main sound stream decoded to stretches of
// interleaved float samples, each stamped with the time of its first sample
// in the file (ms, on the same axis as VideoReader's frames). Opened on its
// own, so that a video's frames are read without decoding its sound.
// One thread at a time may use a reader.
class SoundReader {
 public:
  ~SoundReader();
  SoundReader(const SoundReader&) = delete;
  SoundReader& operator=(const SoundReader&) = delete;

  // Null, with the reason in *error ("no sound" when the file has none).
  static std::unique_ptr<SoundReader> Open(const std::string& path, std::string* error);

  // Goes back to the stretch that holds ms, or the nearest one before it.
  [[nodiscard]] bool Seek(int64_t ms, std::string* error);
  // The next stretch; false at the end (error left empty) or with the reason.
  [[nodiscard]] bool Next(SoundChunk* chunk, std::string* error);

 private:
  struct Impl;
  explicit SoundReader(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace plix
