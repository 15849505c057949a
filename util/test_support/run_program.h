// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_UTIL_TEST_SUPPORT_RUN_PROGRAM_H_
#define WRENFOLD_UTIL_TEST_SUPPORT_RUN_PROGRAM_H_

#include <string>
#include <vector>

namespace wrenfold {
namespace test {

// What a program run by RunSiblingProgram did.
struct ProgramResult {
  int status = -1;  // the exit status; -1 when it did not exit normally
  std::string out;  // everything it wrote to standard output
  std::string err;  // everything it wrote to standard error
};

// Runs the program |name| built beside the running test binary with
// |arguments|, standard output and error going to files of a temporary
// directory, and waits for it. A program that does not exit normally is a
// test failure.
ProgramResult RunSiblingProgram(const std::string& name,
                                const std::vector<std::string>& arguments);

}  // namespace test
}  // namespace wrenfold

#endif  // WRENFOLD_UTIL_TEST_SUPPORT_RUN_PROGRAM_H_
