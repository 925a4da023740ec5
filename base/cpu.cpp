#include "base/cpu.hpp"

#include <atomic>

namespace plix {

namespace {

// The compiler's check counts AVX2 and AVX-512 only where the operating system
// saves their registers (XGETBV), not on the processor's word alone.
bool ProcessorRuns(InstructionSet set) {
#if defined(__x86_64__)
  switch (set) {
    case InstructionSet::kSse2:
      return true;
    case InstructionSet::kAvx2:
      return __builtin_cpu_supports("avx2");
    case InstructionSet::kAvx512Vbmi:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
             __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vbmi");
  }
#endif
  return set == InstructionSet::kSse2;
}

// The widest set kernels may take; the widest there is until a pin lowers it.
std::atomic<InstructionSet> ceiling{InstructionSet::kAvx512Vbmi};

}  // namespace

const char* InstructionSetName(InstructionSet set) {
  constexpr const char* kNames[] = {"sse2", "avx2", "avx512"};
  return kNames[static_cast<int>(set)];
}

bool CpuHas(InstructionSet set) {
  static const bool runs[] = {ProcessorRuns(InstructionSet::kSse2), ProcessorRuns(InstructionSet::kAvx2),
                              ProcessorRuns(InstructionSet::kAvx512Vbmi)};
  return set <= ceiling.load(std::memory_order_relaxed) && runs[static_cast<int>(set)];
}

InstructionSetPin::InstructionSetPin(InstructionSet widest) : widest_(widest), before_(ceiling.exchange(widest)) {}

InstructionSetPin::~InstructionSetPin() { ceiling.store(before_); }

}  // namespace plix
