// The one place that asks the processor what it can run. Every vector kernel
// (the relief effects, the pixel maps, the face detector's scan, the YUV
// conversions, the BGRA packing of the plugins) starts from its plain path and
// takes a wider one where CpuHas allows it, so all of them agree on what this
// machine has, and a test or benchmark can pin them all to one set.
#pragma once

namespace plix {

// Instruction sets a kernel may be built for, narrowest first; each holds the
// ones before it. kSse2 is the plain x86-64 build, which every kernel has.
enum class InstructionSet { kSse2, kAvx2, kAvx512Vbmi };
constexpr InstructionSet kInstructionSets[] = {InstructionSet::kSse2, InstructionSet::kAvx2,
                                               InstructionSet::kAvx512Vbmi};

// "sse2", "avx2" or "avx512", as benchmarks and tests name the paths.
const char* InstructionSetName(InstructionSet set);

// Whether kernels may take the set: the processor and its operating system run
// it (asked once per process) and no InstructionSetPin holds them below it.
bool CpuHas(InstructionSet set);

// For tests and benchmarks: while one lives, CpuHas answers false for every
// set wider than `widest`, so each path can be run on one machine. Pins nest;
// each puts back the one before it. Every thread follows the newest pin.
class InstructionSetPin {
 public:
  explicit InstructionSetPin(InstructionSet widest);
  ~InstructionSetPin();
  InstructionSetPin(const InstructionSetPin&) = delete;
  InstructionSetPin& operator=(const InstructionSetPin&) = delete;

  // Whether the kernels now take `widest` itself: false where the processor lacks it.
  bool Runs() const { return CpuHas(widest_); }

 private:
  InstructionSet widest_, before_;
};

}  // namespace plix
