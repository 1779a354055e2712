/*
 * Converts the binary header of a dBASE or FoxPro table to and from its structs: the fixed 32
 * bytes, each field descriptor, the dBase 7 language driver name, the FoxPro backlink area and the
 * dBase 7 field properties block. Each decoder copies the raw bytes it reads into the struct, and
 * each encoder writes those bytes back before laying its decoded fields over them, so bytes the
 * engine ignores survive a read and write. Descriptors are found by index from FixedHeaderSize,
 * which differs for dBase 7.
 */
#include "dbf/dbf_dbffile_header.h"

#include <cstring>

#include "dbf/dbf_dbffile_impl.h"
#include "toolkit/core/binary.h"
#include "toolkit/core/text.h"

// ---- TDbfFieldDescriptor ----------------------------------------------------------

int TDbfFieldDescriptor::Size(int version) { return version == kDbfVersionDBase7 ? 48 : 32; }

int TDbfFieldDescriptor::NameLength(int version) { return version == kDbfVersionDBase7 ? 31 : 10; }

// Descriptors follow the fixed part back to back, e.g. index 2 in dBase IV lies at 32 + 2 * 32 =
// 96, and in dBase 7 at 68 + 2 * 48 = 164.
int TDbfFieldDescriptor::Offset(int version, int index) { return FixedHeaderSize(version) + index * Size(version); }

namespace {

// Where the parts of a descriptor lie, by level.
struct TDescriptorLayout {
  int name_bytes, letter_at, length_at, decimals_at;
};

TDescriptorLayout DescriptorLayout(int version) {
  // Name bytes exceed NameLength by one, so a cut name always leaves a zero byte before the
  // letter.
  if (version == kDbfVersionDBase7) return {32, 32, 33, 34};
  return {11, 11, 16, 17};
}

// FoxPro's offset of the field in the record, in the 32-byte form.
constexpr int kRecordOffsetAt = 12;

}  // namespace

TDbfTableHeader TDbfTableHeader::DecodeFrom(const uint8_t* d) {
  TDbfTableHeader h;
  h.Version = d[0];
  h.Year = d[1];
  h.Month = d[2];
  h.Day = d[3];
  h.RecordCount = GetLE32(d + 4);
  h.HeaderSize = GetLE16(d + 8);
  h.RecordSize = GetLE16(d + 10);
  std::memcpy(h.Reserved12.data(), d + 12, h.Reserved12.size());
  h.Flags = d[28];
  h.LanguageId = d[29];
  std::memcpy(h.Reserved30.data(), d + 30, h.Reserved30.size());
  return h;
}

void TDbfTableHeader::EncodeTo(uint8_t* d) const {
  d[0] = Version;
  d[1] = Year;
  d[2] = Month;
  d[3] = Day;
  PutLE32(d + 4, RecordCount);
  PutLE16(d + 8, HeaderSize);
  PutLE16(d + 10, RecordSize);
  std::memcpy(d + 12, Reserved12.data(), Reserved12.size());
  d[28] = Flags;
  d[29] = LanguageId;
  std::memcpy(d + 30, Reserved30.data(), Reserved30.size());
}

TDbfFieldDescriptor TDbfFieldDescriptor::DecodeFrom(const uint8_t* d, int version) {
  const TDescriptorLayout at = DescriptorLayout(version);
  TDbfFieldDescriptor desc;
  // The whole descriptor is kept in Other so EncodeTo can write back the bytes not decoded here.
  std::memcpy(desc.Other.data(), d, size_t(Size(version)));
  const char* raw_name = reinterpret_cast<const char*>(d);
  desc.Name.assign(raw_name, strnlen(raw_name, size_t(at.name_bytes)));
  desc.Letter = char(d[at.letter_at]);
  desc.Length = d[at.length_at];
  desc.Decimals = d[at.decimals_at];
  // 'C' keeps its length's high byte where the others keep their decimals.
  if (AnsiUpperChar(desc.Letter) == 'C') {
    // Example: length byte 16 and decimals byte 1 give a 'C' length of 16 + 256 = 272; EncodeTo
    // splits 272 back into 16 and 1.
    desc.Length += desc.Decimals * 256;
    desc.Decimals = 0;
  }
  // The 32-bit value at these offsets means the autoincrement counter in dBase 7 and the record
  // offset in the 32-byte form.
  if (version == kDbfVersionDBase7)
    desc.AutoIncNext = GetLE32(d + kAutoIncNextAt);
  else
    desc.RecordOffset = GetLE32(d + kRecordOffsetAt);
  return desc;
}

void TDbfFieldDescriptor::EncodeTo(uint8_t* d, int version) const {
  const TDescriptorLayout at = DescriptorLayout(version);
  // Starting from the read bytes leaves every byte not set below as it was read.
  std::memcpy(d, Other.data(), size_t(Size(version)));
  // A name other than the one read fills the name's bytes anew.
  const char* read_name = reinterpret_cast<const char*>(Other.data());
  // An unchanged name keeps its original bytes, including anything after its zero byte.
  if (Name != std::string_view(read_name, strnlen(read_name, size_t(at.name_bytes)))) {
    std::memset(d, 0, size_t(at.name_bytes));
    // Cut at NameLength, so the zeroed last name byte ends the name.
    std::memcpy(d, Name.data(), std::min(Name.size(), size_t(NameLength(version))));
  }
  d[at.letter_at] = uint8_t(Letter);
  int length = Length;
  int decimals = Decimals;
  if (AnsiUpperChar(Letter) == 'C') {
    decimals = length / 256;
    length %= 256;
  }
  d[at.length_at] = uint8_t(length);
  d[at.decimals_at] = uint8_t(decimals);
  if (version == kDbfVersionDBase7)
    PutLE32(d + kAutoIncNextAt, AutoIncNext);
  else
    PutLE32(d + kRecordOffsetAt, RecordOffset);
}

TDbfFieldDescriptor TDbfFieldDescriptor::DecodeFrom(const uint8_t* header, int index, int version) {
  return DecodeFrom(header + Offset(version, index), version);
}

void TDbfFieldDescriptor::EncodeTo(uint8_t* header, int index, int version) const {
  EncodeTo(header + Offset(version, index), version);
}

bool TDbfFieldDescriptor::EndsAt(const uint8_t* header, int index, int version) {
  return header[Offset(version, index)] == kEndMark;
}

void TDbfFieldDescriptor::EncodeEndAt(uint8_t* header, int index, int version) {
  header[Offset(version, index)] = kEndMark;
}

TDbfLanguageDriverName TDbfLanguageDriverName::DecodeFrom(const uint8_t* header) {
  TDbfLanguageDriverName driver;
  std::memcpy(driver.Other.data(), header + kAt, kSize);
  const char* name = reinterpret_cast<const char*>(header + kAt);
  driver.Name.assign(name, strnlen(name, kNameBytes));
  return driver;
}

void TDbfLanguageDriverName::EncodeTo(uint8_t* header) const {
  uint8_t* d = header + kAt;
  std::memcpy(d, Other.data(), kSize);
  const size_t name = std::min<size_t>(Name.size(), kNameBytes);
  std::memcpy(d, Name.data(), name);
  // A shorter name is ended by a zero byte; the bytes after it keep their read values.
  if (name < kNameBytes) d[name] = 0;
}

TFoxProBacklink TFoxProBacklink::DecodeFrom(const uint8_t* header, int header_size) {
  TFoxProBacklink link;
  // The area is the last kSize bytes of the header, so header_size must be at least 263.
  std::memcpy(link.Bytes.data(), header + header_size - kSize, kSize);
  return link;
}

void TFoxProBacklink::EncodeTo(uint8_t* header, int header_size) const {
  std::memcpy(header + header_size - kSize, Bytes.data(), kSize);
}

TDbfPropertiesBlock TDbfPropertiesBlock::DecodeFrom(const uint8_t* header, int header_size, int at) {
  // Offsets inside the block are relative to its start; every one is checked
  // against the header's end before a byte is read.
  constexpr int kEntrySize = 15;
  const uint8_t* block = header + at;
  // 64-bit sums keep offset plus length from overflowing in the checks below.
  const int64_t block_size = header_size - at;
  TDbfPropertiesBlock decoded;
  const int count = GetLE16(block);
  const int64_t first = GetLE16(block + 2);
  for (int i = 0; i < count; ++i) {
    const int64_t entry_at = first + int64_t(i) * kEntrySize;
    // The first entry that runs past the block ends the list: with a block of 100 bytes and first
    // at 4, entry 6 at 94 would end at 109, so entries 0 to 5 are read.
    if (entry_at < 0 || entry_at + kEntrySize > block_size) break;
    const uint8_t* p = block + entry_at;
    Entry entry;
    entry.FieldNo = GetLE16(p + 2);
    entry.Kind = p[4];
    const int64_t value_at = GetLE16(p + 11);
    const int64_t value_length = GetLE16(p + 13);
    // An entry whose value lies outside the block is still kept, with ValueInBlock false and an
    // empty Value.
    entry.ValueInBlock = value_at + value_length <= block_size;
    if (entry.ValueInBlock) entry.Value.assign(reinterpret_cast<const char*>(block + value_at), size_t(value_length));
    decoded.Entries.push_back(std::move(entry));
  }
  return decoded;
}
