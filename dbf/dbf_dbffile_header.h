// The header of a dBASE or FoxPro table file: the fixed part, the field
// descriptors and what may follow them, each with its decoder and encoder.
//
// Layout (integers little-endian):
//   0     version byte: low three bits 3 = dBase III/IV, 4 = dBase 7,
//         2 or 5 = FoxPro (and the whole bytes 0x30, 0x31); bit 0x80 (with
//         0x08 in dBase IV/7) marks a memo file, 0xF5 is FoxPro with memo
//   1-3   date of last update: year - 1900, month, day
//   4     record count (32 bits)
//   8     header size = offset of the first record (16 bits)
//   10    record size = 1 + the field lengths (16 bits)
//   28    production index flag: a multi-tag index <table>.mdx belongs to it
//   29    language driver id (0 in dBase III; not used by dBase 7)
//   32    dBase 7 only: 32-byte language driver name, then 4 zero bytes
//   32/68 field descriptors of 32 bytes (48 in dBase 7), then 0x0D;
//         FoxPro counts 263 zero bytes after it into the header; dBase 7 may
//         keep a field properties block there (defaults, minimum, maximum)
//   header size: records, byte 0 ' ' live or '*' deleted, then the fields
//   after the last record: end-of-file mark 0x1A
//
// Descriptor (32 bytes): name 11 bytes, letter at 11, FoxPro field offset at
// 12, length at 16, decimals at 17 ('C' keeps its length's high byte in the
// decimals), zeros. dBase 7 (48 bytes): name 32 bytes, letter at 32, length
// 33, decimals 34, next autoincrement value at 42.
//
// Everything read is checked before use: a file whose header, descriptors or
// field lengths do not agree raises "Invalid DBF file.".
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "dbf/dbf_fields.h"
#include "dbf/dbf_str.h"

// One field descriptor of the header, in the layout of the table's level
// (see the descriptor layout above). Decode and encode are exact inverses:
// the bytes the engine does not use are kept as read.
struct TDbfFieldDescriptor {
  // The stored name, as written (the reader upper-cases it).
  AnsiString Name;
  // The type letter, as written.
  char Letter = '\0';
  // The field's length; a 'C' field up to 65535 (its high byte in the decimals byte).
  int Length = 0;
  // The decimals; always 0 for 'C'.
  int Decimals = 0;
  // FoxPro only: the field's offset in the record (0 for the other 32-byte levels).
  uint32_t RecordOffset = 0;
  // dBase 7 only: the next autoincrement value.
  uint32_t AutoIncNext = 0;
  // The most bytes a descriptor has (dBase 7).
  static constexpr int kMaxSize = 48;
  // The bytes as read (zeros for a new descriptor): the engine writes them
  // back unchanged, the name's too while Name is the one read.
  std::array<uint8_t, kMaxSize> Other{};

  // Where the next autoincrement value lies in a dBase 7 descriptor.
  static constexpr int kAutoIncNextAt = 42;
  // The byte after the last descriptor.
  static constexpr uint8_t kEndMark = 0x0D;
  // The bytes of a descriptor at the level: 48 for dBase 7, 32 otherwise.
  static int Size(int version);
  // The longest stored name: 31 for dBase 7, 10 otherwise (a zero byte ends it).
  static int NameLength(int version);
  // Where descriptor index (from 0) lies in a header of the level.
  static int Offset(int version, int index);
  // Reads the Size(version) bytes at d.
  static TDbfFieldDescriptor DecodeFrom(const uint8_t* d, int version);
  // Writes the Size(version) bytes at d; a name longer than
  // NameLength(version) is cut.
  void EncodeTo(uint8_t* d, int version) const;
  // The same for descriptor index of a header.
  static TDbfFieldDescriptor DecodeFrom(const uint8_t* header, int index, int version);
  void EncodeTo(uint8_t* header, int index, int version) const;
  // Whether the end mark stands where descriptor index would begin, and
  // writes it there.
  static bool EndsAt(const uint8_t* header, int index, int version);
  static void EncodeEndAt(uint8_t* header, int index, int version);
};

// dBase 7 only: the 36 bytes after the fixed header, the language driver's
// name (32 bytes, NUL-padded) and 4 zero bytes. Decode and encode are exact
// inverses.
struct TDbfLanguageDriverName {
  // Where it lies in the header, and its bytes.
  static constexpr int kAt = 32;
  static constexpr int kSize = 36;
  static constexpr int kNameBytes = 32;
  // The name, up to its NUL (at most kNameBytes characters).
  std::string Name;
  // The bytes as read: the engine writes them back unchanged.
  std::array<uint8_t, kSize> Other{};

  // Reads / writes the name of a dBase 7 header (header: its first byte).
  static TDbfLanguageDriverName DecodeFrom(const uint8_t* header);
  void EncodeTo(uint8_t* header) const;
};

// FoxPro only: the 263 bytes that end the header after the descriptors'
// end mark, where FoxPro names the table's database container.
struct TFoxProBacklink {
  static constexpr int kSize = 263;
  std::array<uint8_t, kSize> Bytes{};

  // Reads / writes the area of a FoxPro header of header_size bytes.
  static TFoxProBacklink DecodeFrom(const uint8_t* header, int header_size);
  void EncodeTo(uint8_t* header, int header_size) const;
};

// dBase 7 only: the field properties block that may follow the end mark
// (read only; the engine writes none). It begins with the count of entries
// (16 bits) and the offset of the first (16 bits), both counted from the
// block's start; an entry of 15 bytes holds the field number at 2, the kind
// at 4 (1 required, 2 minimum, 3 maximum, 4 default), and the offset and
// length of its value at 11 and 13.
struct TDbfPropertiesBlock {
  struct Entry {
    int FieldNo = 0;
    int Kind = 0;
    // Whether the value lies within the block, and its bytes when it does.
    bool ValueInBlock = false;
    std::string Value;
  };
  // The entries that lie within the block, up to the first that does not.
  std::vector<Entry> Entries;

  // Reads the block that begins at offset at of a header of header_size bytes.
  static TDbfPropertiesBlock DecodeFrom(const uint8_t* header, int header_size, int at);
};

// The fixed 32 bytes that begin every table file (see the layout above).
// Decode and encode are exact inverses: the bytes the engine does not use
// are kept as read.
struct TDbfTableHeader {
  static constexpr int kSize = 32;
  // Where the last-update date and the record count lie, for the stores and
  // reads of just those bytes.
  static constexpr int kDateAt = 1;
  static constexpr int kRecordCountAt = 4;
  // The version byte: the level in the low three bits, the memo bits.
  uint8_t Version = 0;
  // The date of the last update: year - 1900, month, day.
  uint8_t Year = 0;
  uint8_t Month = 0;
  uint8_t Day = 0;
  uint32_t RecordCount = 0;
  // The offset of the first record.
  uint16_t HeaderSize = 0;
  // 1 + the field lengths.
  uint16_t RecordSize = 0;
  // Byte 28: 1 when a production index <table>.mdx belongs to the table
  // (FoxPro keeps other flags here).
  uint8_t Flags = 0;
  // The language driver id (0 in dBase III).
  uint8_t LanguageId = 0;
  // Bytes 12-27 and 30-31, unused by the engine.
  std::array<uint8_t, 16> Reserved12{};
  std::array<uint8_t, 2> Reserved30{};

  static TDbfTableHeader DecodeFrom(const uint8_t* d);
  void EncodeTo(uint8_t* d) const;
};
