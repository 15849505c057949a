// Copyright 2026 The Wrenfold Authors

#ifndef WRENFOLD_MINIDUMP_WRITER_MINIDUMP_CONTEXT_WRITER_H_
#define WRENFOLD_MINIDUMP_WRITER_MINIDUMP_CONTEXT_WRITER_H_

#include <stddef.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "minidump_format/minidump_format.h"
#include "minidump_writer/minidump_writable.h"

namespace wrenfold {

struct CPUContext;
struct CPUContextX86;
struct CPUContextX86_64;

// The CPU context record of a thread or an exception, one subclass per
// processor architecture.
class MinidumpContextWriter : public internal::MinidumpWritable {
 public:
  MinidumpContextWriter(const MinidumpContextWriter&) = delete;
  MinidumpContextWriter& operator=(const MinidumpContextWriter&) = delete;
  ~MinidumpContextWriter() override;

  // A writer of |context_snapshot|'s architecture, initialized from it, or
  // null (after logging) for an architecture without a writer.
  static std::unique_ptr<MinidumpContextWriter> CreateFromSnapshot(
      const CPUContext* context_snapshot);

  // Freezes the writer and returns the size of its record.
  size_t FreezeAndGetSizeOfObject();

 protected:
  MinidumpContextWriter() {}

  size_t SizeOfObject() final;

  // The number of bytes of the record.
  virtual size_t ContextSize() const = 0;
};

// The 32-bit x86 CONTEXT record.
class MinidumpContextX86Writer final : public MinidumpContextWriter {
 public:
  MinidumpContextX86Writer();
  MinidumpContextX86Writer(const MinidumpContextX86Writer&) = delete;
  MinidumpContextX86Writer& operator=(const MinidumpContextX86Writer&) = delete;
  ~MinidumpContextX86Writer() override;

  void InitializeFromSnapshot(const CPUContextX86* context_snapshot);

  MinidumpContextX86* context() { return &context_; }

 protected:
  bool WriteObject(FileWriterInterface* file_writer) override;
  size_t ContextSize() const override;

 private:
  MinidumpContextX86 context_;
};

// One component of the x86-64 extended processor state that follows the
// CONTEXT record.
class MinidumpXSaveFeatureAMD64 {
 public:
  virtual ~MinidumpXSaveFeatureAMD64() {}
  // The number of bytes the component contributes.
  virtual size_t Size() const = 0;
  // Its bit in the XSAVE component bitmap.
  virtual uint8_t XCompBVBit() const = 0;
  // Writes Size() bytes to |dst|.
  virtual bool Copy(void* dst) const = 0;
};

// The CET user state (shadow stack) component.
class MinidumpXSaveAMD64CetU final : public MinidumpXSaveFeatureAMD64 {
 public:
  MinidumpXSaveAMD64CetU() : cet_u_() {}
  MinidumpXSaveAMD64CetU(const MinidumpXSaveAMD64CetU&) = delete;
  MinidumpXSaveAMD64CetU& operator=(const MinidumpXSaveAMD64CetU&) = delete;

  size_t Size() const override { return sizeof(cet_u_); }
  uint8_t XCompBVBit() const override { return kMinidumpXStateCetUBit; }
  bool Copy(void* dst) const override;

  bool InitializeFromSnapshot(const CPUContextX86_64* context_snapshot);

 private:
  MinidumpAMD64XSaveFormatCetU cet_u_;
};

// The x86-64 CONTEXT record, 16-byte aligned, with the extended-state part
// when the thread has extended state the record cannot hold.
class MinidumpContextAMD64Writer final : public MinidumpContextWriter {
 public:
  MinidumpContextAMD64Writer();
  MinidumpContextAMD64Writer(const MinidumpContextAMD64Writer&) = delete;
  MinidumpContextAMD64Writer& operator=(const MinidumpContextAMD64Writer&) =
      delete;
  ~MinidumpContextAMD64Writer() override;

  // The record has alignas(16), which operator new honours.
  void InitializeFromSnapshot(const CPUContextX86_64* context_snapshot);

  MinidumpContextAMD64* context() { return &context_; }

 protected:
  size_t Alignment() override;
  bool WriteObject(FileWriterInterface* file_writer) override;
  size_t ContextSize() const override;

 private:
  MinidumpContextAMD64 context_;
  std::vector<std::unique_ptr<MinidumpXSaveFeatureAMD64>> xsave_entries_;
};

}  // namespace wrenfold

#endif  // WRENFOLD_MINIDUMP_WRITER_MINIDUMP_CONTEXT_WRITER_H_
