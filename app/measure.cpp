#include "app/measure.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "dbf/dbf.h"
#include "dbf/dbf_common.h"
#include "dbf/dbf_dbffile.h"
#include "dbf/dbf_str.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/db/fields.h"
#include "toolkit/sys/files.h"

AnsiString KindFilter(int kind) { return kind == kPressKind ? kPressFilter : kAcousticFilter; }

AnsiString SortKey(const AnsiString& field) {
  if (SameText(field, "DATE")) return "SUBSTR(DATE,7,4)+SUBSTR(DATE,4,2)+SUBSTR(DATE,1,2)";
  return field;
}

// Every persistent name is "Dbf1" and the field name, as the form binds them.
static_assert([] {
  for (const TMeasurementField& f : TMeasurementRow::Fields)
    if (f.PersistentName.substr(0, 4) != "Dbf1" || f.PersistentName.substr(4) != f.Name) return false;
  return true;
}());

void DefineMeasurementFields(TFieldDefs& defs) {
  defs.Clear();
  for (const TMeasurementField& f : TMeasurementRow::Fields)
    defs.AppendNamedDef(AnsiString(f.Name), f.FieldType, f.FieldType == ftString ? f.Width : 0);
}

void CreateMeasurementFields(TDataSet& table, TComponent* owner) {
  DefineMeasurementFields(table.FieldDefs());
  for (int i = 0; i < table.FieldDefs().Count(); ++i) {
    TField* field = table.FieldDefs().DefAt(i)->CreateField(owner, &table);
    field->SetName(AnsiString(TMeasurementRow::Fields[size_t(i)].PersistentName));
  }
}

TMeasurementMismatch MeasurementMismatch(const std::string& file_name) {
  TDbf table(nullptr);
  table.SetFilePath(ExtractFilePath(file_name));
  table.SetTableName(ExtractFileName(file_name));
  table.SetUseFloatFields(false);
  table.PrepareFieldDefs();
  TMeasurementMismatch mismatch;
  for (const TMeasurementField& f : TMeasurementRow::Fields) {
    const TFieldDef* def = table.FieldDefs().FindDef(AnsiString(f.Name));
    if (def == nullptr)
      mismatch.Missing.emplace_back(f.Name);
    else if (!FieldBindsToType(f.FieldType, def->DataType()))
      mismatch.OtherType.emplace_back(f.Name);
  }
  return mismatch;
}

TRowCounts TableRowCounts(const std::string& file_name) {
  TDbfFile file;
  file.SetFileName(file_name);
  file.SetMode(pmReadOnly);
  file.OpenAndReadHeader();
  TRowCounts counts;
  if (file.OpenAborted()) return counts;
  counts.Held = file.RecordCount();
  counts.Counted = file.StoredRecordCount().value_or(counts.Held);
  return counts;
}

namespace {

// What the table does to a value of a numeric field: it writes the field text
// and reads the text back. A value the text cannot hold is refused with the
// engine's error rather than stored cut, so no row keeps a wrong number.
TMemDataSet::TStoreTransform NumericFieldText(const TMeasurementField& def) {
  return [&def](const TField& field, std::string& value) {
    std::string text(size_t(def.Width), ' ');
    if (field.DataType() == ftFloat) {
      double d;
      std::memcpy(&d, value.data(), sizeof d);
      if (!std::isfinite(d)) throw EDbfError(Format(STRING_INVALID_NUMBER, {field.FieldName()}));
      if (!FloatToFieldText(d, def.Width, def.Decimals, text.data()))
        throw EDbfError(Format(STRING_FIELD_OVERFLOW, {field.FieldName(), def.Width}));
      d = FieldTextToFloat(text.data(), def.Width);
      std::memcpy(value.data(), &d, sizeof d);
      return;
    }
    int64_t n = 0;
    if (field.DataType() == ftSmallint) {
      int16_t s;
      std::memcpy(&s, value.data(), sizeof s);
      n = s;
    } else {
      int32_t i;
      std::memcpy(&i, value.data(), sizeof i);
      n = i;
    }
    if (!IntToFieldText(n, def.Width, ' ', text.data()))
      throw EDbfError(Format(STRING_FIELD_OVERFLOW, {field.FieldName(), def.Width}));
    n = FieldTextToInt64(text.data(), def.Width, 0);
    if (field.DataType() == ftSmallint) {
      const int16_t s = int16_t(n);
      std::memcpy(value.data(), &s, sizeof s);
    } else {
      const int32_t i = int32_t(n);
      std::memcpy(value.data(), &i, sizeof i);
    }
  };
}

}  // namespace

TMeasurementMemTable::TMeasurementMemTable(TComponent* owner) : TMemDataSet(owner) {
  DefineMeasurementFields(FieldDefs());
  for (const TMeasurementField& f : TMeasurementRow::Fields)
    if (f.NativeType == 'N') SetStoreTransform(AnsiString(f.Name), NumericFieldText(f));
}

void TMeasurementMemTable::StoreRecord() {
  if (CurrentMode() == dsInsert) {
    if (TRecordBuffer buffer = CurrentBuffer()) WriteBookmarkFlag(buffer, bpEOF);
  }
  TMemDataSet::StoreRecord();
}

namespace {

// Reads the open file from its start: at most size bytes, fewer when it is
// shorter.
std::string Head(int fd, size_t size) {
  std::string bytes(size, '\0');
  size_t got = 0;
  while (got < size) {
    const ssize_t n = ::pread(fd, bytes.data() + got, size - got, off_t(got));
    if (n <= 0) break;
    got += size_t(n);
  }
  bytes.resize(got);
  return bytes;
}

// Whether the open file holds nothing but zero bytes (or nothing at all).
bool OnlyZeroes(int fd) {
  char block[4096];
  off_t at = 0;
  for (;;) {
    const ssize_t n = ::pread(fd, block, sizeof block, at);
    if (n <= 0) return n == 0;
    for (ssize_t i = 0; i < n; ++i)
      if (block[i] != 0) return false;
    at += n;
  }
}

}  // namespace

bool DropSortLeftover(const std::string& table_file) {
  // Only the name a sort gives the file, exactly: where letter case counts,
  // DEMO.mdx beside DEMO.DB is not demo.mdx, the index of demo.dbf.
  const std::string mdx = ChangeFileExt(table_file, ".mdx");
  // Only a regular file of the user's own, opened without waiting (a pipe
  // another user left there would hold the program) and never through a link.
  const TFileDescriptor file(::open(mdx.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st;
  if (file.Get() < 0 || ::fstat(file.Get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid())
    return false;
  // The index file keeps the table's name without extension, cut to 15
  // bytes, at offset 4; the table's header byte 28 says it has one.
  constexpr size_t kNameAt = 4, kNameEnd = 20, kLinkAt = 28;
  const std::string head = Head(file.Get(), kNameEnd);
  const std::string named =
      head.size() == kNameEnd ? std::string(head.data() + kNameAt, strnlen(head.data() + kNameAt, kNameEnd - kNameAt))
                              : std::string();
  const TFileDescriptor table(::open(table_file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  const std::string table_head = table.Get() >= 0 ? Head(table.Get(), kLinkAt + 1) : std::string();
  const bool linked = table_head.size() > kLinkAt && table_head[kLinkAt] != 0;
  bool ours = false;
  if (!named.empty())
    // Named: this table's, or another's that stays.
    ours = SameText(named, ExtractFileName(ChangeFileExt(table_file, "")).substr(0, 15));
  else
    // Unnamed: cut short as it was made (the table's flag points at it), or
    // nothing in it at all.
    ours = linked || OnlyZeroes(file.Get());
  if (!ours) return false;
  // The file judged is the one that goes: not another put under its name since.
  struct stat now;
  if (::lstat(mdx.c_str(), &now) != 0 || now.st_dev != st.st_dev || now.st_ino != st.st_ino) return false;
  return DeleteFile(mdx);
}

void OpenMeasurementTable(TDbf& table) {
  const std::string file_name = table.FilePathFull() + table.TableName();
  try {
    table.ChangeActive(true);
  } catch (const EDbfError&) {
    // A table another program holds (EDbfFileInUse) is not caught here: its
    // index file is that program's.
    try {
      table.Deactivate();
    } catch (...) {
      // The remains of the failed open go quietly; the open is tried again.
    }
    if (!DropSortLeftover(file_name)) throw;
    // The link to the missing file is dropped as the table opens.
    table.ChangeActive(true);
  }
  // Held now: an index file the table does not link is one a sort was
  // making when the program was killed.
  if (table.DbfFile() != nullptr && table.DbfFile()->ProductionIndexFileName().empty()) DropSortLeftover(file_name);
}
