// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_CPU_ARCHITECTURE_H_
#define WRENFOLD_SNAPSHOT_CPU_ARCHITECTURE_H_

namespace wrenfold {

// The processor family of a snapshot's CPU contexts. The values are part of
// the system's own records and must not change.
enum CPUArchitecture {
  kCPUArchitectureUnknown = 0,
  kCPUArchitectureX86 = 1,
  kCPUArchitectureX86_64 = 2,
  kCPUArchitectureARM = 3,
  kCPUArchitectureARM64 = 4,
  kCPUArchitectureMIPSEL = 5,
  kCPUArchitectureMIPS64EL = 6,
  kCPUArchitectureRISCV64 = 7,
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_CPU_ARCHITECTURE_H_
