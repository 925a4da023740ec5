// The renderer's videos, rendered in this process, where every allocation it
// makes can be counted.
#include "tools/render_video.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "detect/cascade.hpp"
#include "effects/catalogue.hpp"
#include "media/containers.hpp"
#include "media/picture_file.hpp"
#include "tests/support/test_support.hpp"
#include "tests/support/video_support.hpp"

// Every allocation of the process goes through these, which count those of
// at least bigBytes and leave the work to the C library's own.
extern "C" {
void* __libc_malloc(size_t bytes);
void* __libc_calloc(size_t count, size_t bytes);
void* __libc_realloc(void* old, size_t bytes);
void* __libc_memalign(size_t alignment, size_t bytes);
}

namespace {

std::atomic<size_t> bigBytes{SIZE_MAX};
std::atomic<int> bigAllocations{0};

void Count(size_t bytes) {
  if (bytes >= bigBytes.load(std::memory_order_relaxed)) bigAllocations.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

// The sanitizers put allocators of their own in the C library's place.
#ifndef PLIX_SANITIZE
extern "C" {
void* malloc(size_t bytes) noexcept {
  Count(bytes);
  return __libc_malloc(bytes);
}
void* calloc(size_t count, size_t bytes) noexcept {
  Count(count * bytes);
  return __libc_calloc(count, bytes);
}
void* realloc(void* old, size_t bytes) noexcept {
  Count(bytes);
  return __libc_realloc(old, bytes);
}
void* memalign(size_t alignment, size_t bytes) noexcept {
  Count(bytes);
  return __libc_memalign(alignment, bytes);
}
void* aligned_alloc(size_t alignment, size_t bytes) noexcept { return memalign(alignment, bytes); }
int posix_memalign(void** to, size_t alignment, size_t bytes) noexcept {
  if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
  *to = memalign(alignment, bytes);
  return *to == nullptr ? ENOMEM : 0;
}
}
#endif

namespace plix {
namespace {

// Every effect, and none, and a mirrored picture with its faces circled: a
// video of one size allocates its frames, the effects' copies of them and the
// writer's pictures a few times for the frames in flight, not once a frame.
TEST(RenderVideo, AVideoOfOneSizeAllocatesItsFramesAFewTimesNotOnceAFrame) {
#ifdef PLIX_SANITIZE
  GTEST_SKIP() << "the sanitizers' allocators cannot be counted";
#endif
  constexpr int kWidth = 160, kHeight = 120, kFrames = 200;
  const std::string clip = test::ScratchPath("clip.mkv"), out = test::ScratchPath("out.mkv");
  ASSERT_TRUE(test::WriteClip(clip, kWidth, kHeight, kFrames, VideoCodec::kFfv1));
  const std::unique_ptr<Cascade> cascade = test::TestCascade();
  std::vector<std::pair<std::string, FrameStyle>> cases;
  for (int effect = -1; effect < kEffectCount; ++effect) {
    FrameStyle style;
    style.effect = effect;
    style.argument = CatalogueArgument(effect);
    cases.emplace_back(effect < 0 ? "none" : kEffects[effect].name, style);
  }
  FrameStyle faces = cases[1].second;  // convex, on the largest face
  faces.mirrored = true;
  faces.cascade = cascade.get();
  faces.follow = true;
  cases.emplace_back("mirrored, faces", faces);
  for (const auto& [name, style] : cases) {
    Progress progress(stderr, false, "frames");
    std::string message;
    bigAllocations = 0;
    bigBytes = size_t{kWidth} * kHeight * 3;
    const bool rendered = RenderVideo(clip, out, style, true, kDefaultMaxPixels, progress, &message);
    bigBytes = SIZE_MAX;
    ASSERT_TRUE(rendered) << name << ": " << message;
    EXPECT_LT(bigAllocations.load(), kFrames / 4) << name;
  }
}

}  // namespace
}  // namespace plix
