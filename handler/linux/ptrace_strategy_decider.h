// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_HANDLER_LINUX_PTRACE_STRATEGY_DECIDER_H_
#define WRENFOLD_HANDLER_LINUX_PTRACE_STRATEGY_DECIDER_H_

#include <sys/socket.h>
#include <sys/types.h>

#include <functional>
#include <string>

#include "base/files/file_path.h"

namespace wrenfold {

// Chooses how the handler can trace a client that asked for a dump.
class PtraceStrategyDecider {
 public:
  enum class Strategy {
    // Something went wrong talking to the client: drop it without an answer.
    kError = 0,
    // The client cannot be traced.
    kNoPtrace = 1,
    // The handler attaches to the client itself.
    kDirectPtrace = 2,
    // A broker forked by the client traces it on the handler's behalf.
    kUseBroker = 3,
  };

  virtual ~PtraceStrategyDecider() = default;

  // May exchange messages with the client over |sock| (kTypeSetPtracer,
  // kTypeForkBroker) when it is a dedicated socket. |client_credentials| are
  // the kernel's credentials of the requesting packet.
  virtual Strategy ChooseStrategy(int sock,
                                  bool multiple_clients,
                                  const ucred& client_credentials) = 0;
};

// The kernel's Yama ptrace_scope setting.
enum class PtraceScope {
  kClassic = 0,
  kRestricted = 1,
  kAdminOnly = 2,
  kNoAttach = 3,
  kUnknown = 4,
};

// Parses the contents of the Yama ptrace_scope file: one number from 0 to 3
// followed by a newline. Anything else logs a line and gives kUnknown.
PtraceScope ParsePtraceScope(const std::string& contents);

// The scope set in the file at |path|: kClassic when no such regular file
// exists (no Yama), kUnknown when it cannot be read or parsed.
PtraceScope GetPtraceScope(const base::FilePath& path);

// Whether the calling process has CAP_SYS_PTRACE in its effective set.
bool HaveCapSysPtrace();

// The handler's decider: follows the Yama scope, the handler's user ID and
// its CAP_SYS_PTRACE capability.
class PtraceStrategyDeciderImpl : public PtraceStrategyDecider {
 public:
  // Where the kernel publishes the Yama scope.
  static constexpr char kPtraceScopePath[] =
      "/proc/sys/kernel/yama/ptrace_scope";

  // Reads kPtraceScopePath and asks the kernel for the capability.
  PtraceStrategyDeciderImpl();

  // For tests: reads the scope from |ptrace_scope_path| and asks
  // |have_cap_sys_ptrace| instead of the kernel, so that every scope and
  // capability can be exercised on any machine.
  PtraceStrategyDeciderImpl(const base::FilePath& ptrace_scope_path,
                            std::function<bool()> have_cap_sys_ptrace);

  PtraceStrategyDeciderImpl(const PtraceStrategyDeciderImpl&) = delete;
  PtraceStrategyDeciderImpl& operator=(const PtraceStrategyDeciderImpl&) =
      delete;
  ~PtraceStrategyDeciderImpl() override;

  Strategy ChooseStrategy(int sock,
                          bool multiple_clients,
                          const ucred& client_credentials) override;

 private:
  const base::FilePath ptrace_scope_path_;
  const std::function<bool()> have_cap_sys_ptrace_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_HANDLER_LINUX_PTRACE_STRATEGY_DECIDER_H_
