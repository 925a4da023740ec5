// The sketch and emboss effects on each instruction set they are built for.
// Sketch() and Emboss() take the widest one the processor runs, chosen once
// per process; tests and benchmarks run every path through RunOnPath.
#pragma once

#include <opencv2/core.hpp>

namespace plix::relief {

// The instruction sets the effects can run on: SSE2, which every x86-64
// processor has, AVX2, and AVX-512 with byte permutes (VBMI).
enum class Path { kSse2, kAvx2, kAvx512 };
constexpr Path kPaths[] = {Path::kSse2, Path::kAvx2, Path::kAvx512};

const char* PathName(Path path);

// Whether this processor can run a path.
bool Supported(Path path);

// Which of the two effects.
enum class Kind { kSketch, kEmboss };

// One of the two effects on a chosen path, which must be supported.
void RunOnPath(Kind kind, Path path, cv::Mat& frame);

}  // namespace plix::relief
