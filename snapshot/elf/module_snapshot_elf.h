// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_ELF_MODULE_SNAPSHOT_ELF_H_
#define WRENFOLD_SNAPSHOT_ELF_MODULE_SNAPSHOT_ELF_H_

#include <stddef.h>
#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "snapshot/elf/elf_image_reader.h"
#include "snapshot/module_snapshot.h"
#include "snapshot/user_minidump_stream.h"
#include "snapshot/wrenfold_info_client_options.h"
#include "snapshot/in_process_info/wrenfold_info_reader.h"
#include "util/process/process_memory.h"
#include "util/process/process_memory_range.h"

namespace wrenfold {
namespace internal {

// One ELF module loaded in a traced process: the name, extent and type the
// process reader found, the GNU build ID and the identifier derived from it,
// and what the module's in-process info structure offers (client options,
// annotations, user minidump streams). Everything is read from the live
// process, so the process must stay attached while this object is used.
class ModuleSnapshotElf final : public ModuleSnapshot {
 public:
  // The longest user stream list followed; the rest is ignored.
  static constexpr size_t kMaxUserDataMinidumpStreams = 1024;

  // The largest user stream taken. The list and sizes are the client's own
  // (possibly corrupt) data, and a stream's bytes are read into one buffer
  // when it is written.
  static constexpr uint64_t kMaxUserDataMinidumpStreamSize = 64 << 20;

  // The largest GNU build ID note read (padded name plus descriptor).
  static constexpr size_t kMaxBuildIDNoteSize = 64;

  // None of the pointers is owned; all must outlive this object.
  // |process_memory_range| spans the process's whole address space and is
  // used to follow annotation pointers; |process_memory| reads user streams.
  ModuleSnapshotElf(const std::string& name,
                    ElfImageReader* elf_reader,
                    ModuleSnapshot::ModuleType type,
                    ProcessMemoryRange* process_memory_range,
                    const ProcessMemory* process_memory);
  ModuleSnapshotElf(const ModuleSnapshotElf&) = delete;
  ModuleSnapshotElf& operator=(const ModuleSnapshotElf&) = delete;
  ~ModuleSnapshotElf() override;

  // Finds the module's info structure, if it has one. False only without an
  // ELF reader: a module without (or with an unreadable) info structure is
  // still a module.
  bool Initialize();

  // Copies the options of the module's info structure into |options|,
  // leaving limit_stack_capture_to_sp as it is. False without a structure.
  bool GetWrenfoldOptions(WrenfoldInfoClientOptions* options);

  // ModuleSnapshot:
  std::string Name() const override;
  uint64_t Address() const override;
  uint64_t Size() const override;
  time_t Timestamp() const override;
  void FileVersion(uint16_t* version_0,
                   uint16_t* version_1,
                   uint16_t* version_2,
                   uint16_t* version_3) const override;
  void SourceVersion(uint16_t* version_0,
                     uint16_t* version_1,
                     uint16_t* version_2,
                     uint16_t* version_3) const override;
  ModuleType GetModuleType() const override;
  void UUIDAndAge(UUID* uuid, uint32_t* age) const override;
  std::string DebugFileName() const override;
  std::vector<uint8_t> BuildID() const override;
  std::vector<std::string> AnnotationsVector() const override;
  std::map<std::string, std::string> AnnotationsSimpleMap() const override;
  std::vector<AnnotationSnapshot> AnnotationObjects() const override;
  std::set<CheckedRange<uint64_t, uint64_t>> ExtraMemoryRanges()
      const override;

  // Rebuilds the list on every call; the streams of an earlier call are
  // destroyed. The list in the client's memory is followed for at most
  // kMaxUserDataMinidumpStreams entries and stops at a cycle; streams that
  // are empty, wrap around the address space or exceed
  // kMaxUserDataMinidumpStreamSize are left out (the last two with a
  // warning).
  std::vector<const UserMinidumpStream*> CustomMinidumpStreams()
      const override;

 private:
  // The GNU build ID from the image's notes; empty without one.
  std::vector<uint8_t> ReadBuildID() const;

  std::string name_;
  ElfImageReader* elf_reader_;                     // weak
  const ProcessMemoryRange* process_memory_range_;  // weak
  const ProcessMemory* process_memory_;            // weak
  std::unique_ptr<WrenfoldInfoReader> wrenfold_info_;  // null without one
  // Read with the other notes in Initialize(), while the image's first
  // pages are fresh in the memory reader's cache; empty without one.
  std::vector<uint8_t> build_id_;
  ModuleType type_;
  mutable std::vector<std::unique_ptr<const UserMinidumpStream>> streams_;
  bool initialized_;
};

}  // namespace internal
}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_ELF_MODULE_SNAPSHOT_ELF_H_
