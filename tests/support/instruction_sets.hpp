// Tests that run a kernel on each instruction set of this machine, through the
// one pin of base/cpu.hpp; a set the processor lacks is skipped with the reason.
#pragma once

#include <cstdio>
#include <initializer_list>
#include <optional>
#include <ostream>
#include <string>

#include <gtest/gtest.h>

#include "base/cpu.hpp"

namespace plix {
// Names a set in test messages.
inline void PrintTo(InstructionSet set, std::ostream* out) { *out << InstructionSetName(set); }
}  // namespace plix

namespace plix::test {

// Why a set's path is not checked here.
inline std::string NotRunHere(InstructionSet set) {
  return std::string("this processor (or its system) does not run ") + InstructionSetName(set) +
         ": that path is not checked here";
}

// A test run once per set, its parameter, with every kernel pinned to that set.
class OnEachInstructionSet : public ::testing::TestWithParam<InstructionSet> {
 protected:
  void SetUp() override {
    pin_.emplace(GetParam());
    if (!pin_->Runs()) GTEST_SKIP() << NotRunHere(GetParam());
  }
  void TearDown() override { pin_.reset(); }

 private:
  std::optional<InstructionSetPin> pin_;
};

// The parameter's part of a test's name: "sse2", "avx2" or "avx512".
inline std::string InstructionSetParamName(const ::testing::TestParamInfo<InstructionSet>& info) {
  return InstructionSetName(info.param);
}

// Calls run(set) with every kernel pinned to each of the sets in turn; those
// the processor lacks are left out with a line saying so.
template <typename Run>
void ForEachInstructionSet(std::initializer_list<InstructionSet> sets, Run run) {
  for (const InstructionSet set : sets) {
    const InstructionSetPin pin(set);
    if (!pin.Runs()) {
      std::printf("%s\n", NotRunHere(set).c_str());
      continue;
    }
    SCOPED_TRACE(InstructionSetName(set));
    run(set);
  }
}

}  // namespace plix::test
