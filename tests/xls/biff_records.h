// Walks the records of a Workbook stream for the writer's tests.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "toolkit/core/binary.h"
#include "toolkit/core/classes.h"
#include "xls/BIFF8_Types.h"
#include "xls/vteExcel.h"
#include "xls/vteWriters.h"

namespace xlstest {

// What a stream of the writer's breaks: the test that walks it fails with
// the reason (an exception out of the test body), never reads past the bytes.
struct MalformedStream : std::runtime_error {
  using std::runtime_error::runtime_error;
};

struct Record {
  uint16_t id = 0;
  size_t pos = 0;  // stream position of the record header
  std::string data;
  uint16_t u16(size_t at) const { return GetLE16(Field(at, 2)); }
  uint32_t u32(size_t at) const { return GetLE32(Field(at, 4)); }

 private:
  const char* Field(size_t at, size_t width) const {
    if (at > data.size() || width > data.size() - at)
      throw MalformedStream("record 0x" + Hex(id) + " at " + std::to_string(pos) + " holds " +
                            std::to_string(data.size()) + " bytes, read at " + std::to_string(at));
    return data.data() + at;
  }
  static std::string Hex(uint16_t v) {
    const char* digits = "0123456789ABCDEF";
    return {digits[v >> 12], digits[(v >> 8) & 15], digits[(v >> 4) & 15], digits[v & 15]};
  }
};

// Records in stream order; an index past the last fails the test instead of
// reading past the list (a record the writer left out).
struct RecordList : std::vector<Record> {
  using std::vector<Record>::vector;
  const Record& operator[](size_t i) const {
    if (i >= size()) throw MalformedStream("no record " + std::to_string(i) + " of " + std::to_string(size()));
    return std::vector<Record>::operator[](i);
  }
};

// Every record of the stream, in order. A record cut short, bytes after the
// last record, or a record holding more than a record may (BIFF8: 8224 bytes
// of data, the rest in CONTINUE records) fail the test.
inline RecordList Records(const std::string& stream) {
  RecordList out;
  size_t pos = 0;
  while (pos + 4 <= stream.size()) {
    Record r;
    r.id = GetLE16(stream.data() + pos);
    const uint16_t len = GetLE16(stream.data() + pos + 2);
    r.pos = pos;
    if (pos + 4 + len > stream.size()) throw MalformedStream("truncated record at " + std::to_string(pos));
    if (len > biff8::kMaxRecordData)
      throw MalformedStream("record at " + std::to_string(pos) + " holds " + std::to_string(len) +
                            " bytes, more than a record may");
    r.data = stream.substr(pos + 4, len);
    out.push_back(std::move(r));
    pos += 4 + len;
  }
  if (pos != stream.size()) throw MalformedStream("trailing bytes");
  return out;
}

// The Workbook stream the writer makes of the workbook, every record of it
// walked (Records) whether or not the test looks at it.
inline std::string Stream(TvteXLSWorkbook& book) {
  TvteExcelWriter writer;
  TMemoryStream ms;
  writer.WriteWorkbook(book, ms);
  std::string stream(ms.Memory(), static_cast<size_t>(ms.Size()));
  Records(stream);
  return stream;
}

// The records of sheet `index`'s substream (BOF to EOF).
inline RecordList SheetRecords(const std::vector<Record>& all, int index) {
  RecordList out;
  int sheet = -1;
  bool inside = false;
  for (const auto& r : all) {
    if (r.id == 0x0809 && r.u16(2) == 0x0010) {
      ++sheet;
      inside = sheet == index;
    }
    if (inside) out.push_back(r);
    if (inside && r.id == 0x000A) break;
  }
  return out;
}

inline RecordList Only(const std::vector<Record>& all, uint16_t id) {
  RecordList out;
  for (const auto& r : all)
    if (r.id == id) out.push_back(r);
  return out;
}

}  // namespace xlstest
