// How an interrupted mirror ends: with the shell's status for the signal.

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "app/quit_signals.hpp"

namespace plix {
namespace {

TEST(QuitSignals, ASignalBeforeTheWindowListensEndsTheProgramWithTheShellsStatus) {
  for (const int signal : {SIGINT, SIGTERM}) {
    const pid_t child = fork();
    if (child == 0) {
      InstallQuitSignals();
      raise(signal);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(child, waitpid(child, &status, 0));
    EXPECT_TRUE(WIFEXITED(status)) << "killed by signal " << signal;
    EXPECT_EQ(128 + signal, WEXITSTATUS(status));
  }
}

}  // namespace
}  // namespace plix
