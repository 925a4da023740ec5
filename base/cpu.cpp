#include "base/cpu.hpp"

namespace plix {

namespace {

bool Ask(InstructionSet set) {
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
  (void)set;
  return false;
}

}  // namespace

bool CpuHas(InstructionSet set) {
  static const bool has[] = {Ask(InstructionSet::kSse2), Ask(InstructionSet::kAvx2),
                             Ask(InstructionSet::kAvx512Vbmi)};
  return has[static_cast<int>(set)];
}

}  // namespace plix
