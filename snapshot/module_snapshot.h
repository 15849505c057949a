// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_SNAPSHOT_MODULE_SNAPSHOT_H_
#define WRENFOLD_SNAPSHOT_MODULE_SNAPSHOT_H_

#include <stdint.h>
#include <sys/types.h>

#include <map>
#include <set>
#include <string>
#include <vector>

#include "snapshot/annotation_snapshot.h"
#include "util/misc/uuid.h"
#include "util/numeric/checked_range.h"

namespace wrenfold {

class UserMinidumpStream;

// One module (executable, shared library, dynamic loader) loaded in a
// snapshot process.
class ModuleSnapshot {
 public:
  virtual ~ModuleSnapshot() {}

  // The kind of module. The values are stored in the system's own records.
  enum ModuleType {
    kModuleTypeUnknown = 0,
    kModuleTypeExecutable = 1,
    kModuleTypeSharedLibrary = 2,
    kModuleTypeLoadableModule = 3,
    kModuleTypeDynamicLoader = 4,
  };

  // The module's name: a path, or for shared objects the SONAME.
  virtual std::string Name() const = 0;

  // The address at which the module is loaded.
  virtual uint64_t Address() const = 0;

  // The size of the module's loaded extent.
  virtual uint64_t Size() const = 0;

  // The module's timestamp, 0 when unknown.
  virtual time_t Timestamp() const = 0;

  // The file version, four 16-bit parts, most significant first.
  virtual void FileVersion(uint16_t* version_0,
                           uint16_t* version_1,
                           uint16_t* version_2,
                           uint16_t* version_3) const = 0;

  // The source version, four 16-bit parts, most significant first.
  virtual void SourceVersion(uint16_t* version_0,
                             uint16_t* version_1,
                             uint16_t* version_2,
                             uint16_t* version_3) const = 0;

  virtual ModuleType GetModuleType() const = 0;

  // The identifier that ties the module to its debug information.
  virtual void UUIDAndAge(UUID* uuid, uint32_t* age) const = 0;

  // The name of the module's debug information file.
  virtual std::string DebugFileName() const = 0;

  // The module's build ID bytes, empty when it has none.
  virtual std::vector<uint8_t> BuildID() const = 0;

  // Plain string annotations of the module.
  virtual std::vector<std::string> AnnotationsVector() const = 0;

  // Key-value annotations of the module.
  virtual std::map<std::string, std::string> AnnotationsSimpleMap() const = 0;

  // Typed annotations of the module.
  virtual std::vector<AnnotationSnapshot> AnnotationObjects() const = 0;

  // Ranges of memory the module asked to include in the dump.
  virtual std::set<CheckedRange<uint64_t, uint64_t>> ExtraMemoryRanges()
      const = 0;

  // Streams the module asked to include in the dump.
  virtual std::vector<const UserMinidumpStream*> CustomMinidumpStreams()
      const = 0;
};

}  // namespace wrenfold

#endif  // WRENFOLD_SNAPSHOT_MODULE_SNAPSHOT_H_
