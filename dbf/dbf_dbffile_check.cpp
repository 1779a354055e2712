// TDbfFile: the integrity check. It walks the table, the memo values its
// records refer to and its index files, and says each fault it finds
// without changing anything.

#include "dbf/dbf_dbffile.h"

#include <string>
#include <vector>

#include "dbf/dbf_idxfile.h"
#include "toolkit/core/text.h"
#include "toolkit/sys/files.h"

void TDbfFile::CheckIntegrity(std::vector<std::string>& faults, std::vector<std::string>& notes) {
  const std::string name = ExtractFileName(FileName());
  // The count as the file holds it. Every open takes the records the file
  // holds (a read-only one in memory, one for writing stores the count), as
  // the format wants: an append stopped between its records and the count,
  // or a file cut short, leaves the two apart. Tags that name records the
  // file lacks are faults of their own.
  if (const std::optional<int64_t> stored = StoredRecordCount()) {
    const int64_t counted = *stored, in_file = RecordCount();
    if (counted != in_file)
      notes.push_back(name + ": the header counts " + std::to_string(counted) + " records, the file holds " +
                      std::to_string(in_file) + "; every read takes the " + std::to_string(in_file) +
                      " records the file holds, and the next open for writing stores that count");
  }
  std::vector<const TDbfFieldDef*> memo_fields;
  for (int i = 0; i < field_defs_->Count(); ++i) {
    const char letter = field_defs_->Items(i)->NativeFieldType();
    if (letter == 'M' || letter == 'B' || letter == 'G') memo_fields.push_back(field_defs_->Items(i));
  }
  if (!memo_fields.empty() && memo_file_ != nullptr) {
    if (memo_file_exists_) memo_file_->CheckHeader(faults);
    const std::string memo_name = ExtractFileName(memo_file_name_);
    const int64_t count = RecordCount();
    std::vector<uint8_t> record(static_cast<size_t>(RecordSize()));
    for (int64_t n = 1; n <= count; ++n) {
      if (ReadRecordAt(n, record.data()) != RecordSize()) break;
      for (const TDbfFieldDef* field : memo_fields) {
        const int64_t block = MemoBlock(*field, record.data());
        if (block <= 0) continue;
        const std::string what = "record " + std::to_string(n) + " field " + AnsiToUtf8(field->FieldName()) +
                                 ": memo block " + std::to_string(block);
        if (!memo_file_exists_ || memo_file_->BlockSize() <= 0) {
          faults.push_back(name + " " + what + ", but there is no memo file " + memo_name);
          continue;
        }
        memo_file_->CheckReference(block, what, faults);
      }
    }
  }
  for (const auto& index : index_files_) index->CheckIntegrity(faults);
}
