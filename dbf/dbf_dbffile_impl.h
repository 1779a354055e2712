// The private part of TDbfFile shared by its units (dbf_dbffile*.cpp): the
// format's limits and the helpers several units use. Included only by
// those units.
#pragma once

#include <cstdint>

#include "dbf/dbf_common.h"
#include "dbf/dbf_dbffile.h"

namespace {

constexpr int kMaxFieldCount = 4095;
constexpr int kMaxHeaderSize = 65535;
constexpr int kMaxRecordSize = 65535;
constexpr uint8_t kEofMark = 0x1A;

// Holds the header lock (record 0) of a table for a scope.
class THeaderLock {
 public:
  explicit THeaderLock(TDbfFile* table) : table_(table) { table_->LockRecord(0, true); }
  ~THeaderLock() { table_->UnlockRecord(0); }
  THeaderLock(const THeaderLock&) = delete;
  THeaderLock& operator=(const THeaderLock&) = delete;

 private:
  TDbfFile* table_;
};

// Julian day number of 0001-01-01 minus one, the day count of the toolkit's time stamps.
constexpr int kJulianDayDelta = 1721425;
constexpr const char* kLockFieldName = "_DBASELOCK";

// The fixed 32 bytes, and in dBase 7 the language driver's name after them.
inline int FixedHeaderSize(int version) {
  return TDbfTableHeader::kSize + (version == kDbfVersionDBase7 ? TDbfLanguageDriverName::kSize : 0);
}
inline int DescriptorSize(int version) { return TDbfFieldDescriptor::Size(version); }

[[noreturn]] inline void InvalidFile() { throw EDbfError(STRING_INVALID_DBF_FILE); }

inline bool IsDigit(uint8_t c) { return c >= '0' && c <= '9'; }

}  // namespace
