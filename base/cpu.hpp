// The one place that asks the processor what it can run. Every vector kernel
// (the relief effects, the pixel maps, the face detector) chooses its path from
// here, once per process, so all of them agree on what this machine has.
#pragma once

namespace plix {

// Instruction sets a kernel may be built for, narrowest first.
enum class InstructionSet { kSse2, kAvx2, kAvx512Vbmi };

// Whether this processor (and its operating system) runs the set; asked once.
bool CpuHas(InstructionSet set);

}  // namespace plix
