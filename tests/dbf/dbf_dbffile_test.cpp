/*
 * Checks TDbfFile, the table-file layer: opening tables built byte by byte by the RawTable
 * fixture, reading level, code page, lock field and dBase 7 properties from them, refusing damaged
 * headers, and creating new tables. OpenTable opens an existing file; Defs and Create build field
 * definitions and write a new header with them. An open always sets the file name and mode before
 * OpenAndReadHeader, and a create goes through pmExclusiveCreate, the version, OpenAndReadHeader,
 * WriteNewHeader and CloseAll in that order. The descriptor and header tests encode into buffers
 * prefilled with a marker byte, so every byte written and every byte kept can be compared.
 */
#include "dbf/dbf_dbffile.h"

#include <gtest/gtest.h>

#include <cstring>

#include "dbf/dbf_str.h"
#include "tests/dbf/dbf_fixtures.h"
#include "tests/support/testsupport.h"
#include "toolkit/core/sysutils.h"

namespace dbf_dbffile_test {

using dbf_fixtures::RawField;
using dbf_fixtures::RawTable;
using testsupport::ReadFile;
using testsupport::TempDir;
using testsupport::WriteFile;

// Name and mode must be set before OpenAndReadHeader, which reads the header under them; errors
// from the header reading propagate to the caller. Read-only by default, so a test leaves the file
// alone unless it asks otherwise.
std::unique_ptr<TDbfFile> OpenTable(const std::string& name, TPageFileMode mode = pmReadOnly) {
  auto t = std::make_unique<TDbfFile>();
  t->SetFileName(name);
  t->SetMode(mode);
  t->OpenAndReadHeader();
  return t;
}

// A record here is 1 deletion byte + 6 + 4 = 11 bytes; " abc     12" is a live record with NAME
// "abc" and QTY 12.
const std::vector<RawField> kTwoFields = {{"NAME", 'C', 6, 0}, {"QTY", 'N', 4, 0}};

TEST(TableFile, VersionBytesGiveTheLevel) {
  const struct {
    uint8_t version, language;
    int level;
  } cases[] = {
      {0x03, 0xC9, 4}, {0x03, 0x00, 3}, {0xFB, 0x57, 4}, {0xFB, 0x00, 3}, {0x8B, 0x26, 4},
      {0xF5, 0x00, 25}, {0x02, 0x00, 25}, {0x30, 0x03, 25}, {0x31, 0x03, 25}, {0x83, 0x00, 3},
  };
  const std::string file = TempDir("levels") + "/t.dbf";
  for (const auto& c : cases) {
    // One file is rewritten for each case.
    WriteFile(file, RawTable(c.version, c.language, kTwoFields, {" abc     12"}));
    auto t = OpenTable(file);
    // The same version byte 0x03 gives level 4 with language 0xC9 but 3 with 0x00, so the language
    // byte takes part in the level.
    EXPECT_EQ(t->TableLevel(), c.level) << std::hex << int(c.version);
    EXPECT_EQ(t->RecordCount(), 1);
    EXPECT_EQ(t->FieldDefs().Count(), 2);
  }
}

TEST(TableFile, LanguageByteGivesTheCodePage) {
  const std::string file = TempDir("lang") + "/t.dbf";
  const struct {
    uint8_t id;
    unsigned file_cp, use_cp;
  } cases[] = {{0xC9, 1251, 1251}, {0x26, 866, 866}, {0x57, 1252, 1252}, {0x00, 0, 1251}, {0x21, 0, 1251},
               {0x69, 620, 1251}};  // Mazovia: a code page the converter lacks reads untranslated
  for (const auto& c : cases) {
    WriteFile(file, RawTable(0x03, c.id, kTwoFields));
    auto t = OpenTable(file);
    EXPECT_EQ(t->LanguageId(), c.id);
    EXPECT_EQ(t->FileCodePage(), c.file_cp) << int(c.id);
    // Ids 0x00 and 0x21 have no file code page, and 0x69 maps to 620; all three are read with
    // 1251.
    EXPECT_EQ(t->UseCodePage(), c.use_cp) << "unknown drivers fall back to the ANSI code page";
  }
}

// Damaged headers are refused with the engine's message, never read past.
TEST(TableFile, DamagedFilesAreRefused) {
  // A valid table; with() copies it and overwrites bytes from an offset: 8 is the header size, 10
  // the record size, 32 the first descriptor's name, 32 + 11 its type letter, and 32 + 32 + 16 the
  // second descriptor's length.
  std::string base = RawTable(0x03, 0xC9, kTwoFields, {" abc     12"});
  const auto with = [&](size_t at, std::initializer_list<int> bytes) {
    std::string s = base;
    size_t i = at;
    for (int b : bytes) s[i++] = char(b);
    return s;
  };
  const struct {
    const char* what;
    std::string bytes;
    const char* message;
  } cases[] = {
      {"empty file", "", "Invalid DBF file."},
      {"unknown version", with(0, {0x07}), "Invalid DBF file."},
      {"header smaller than its fixed part", with(8, {40, 0}), "Invalid DBF file."},
      {"field longer than the record", with(32 + 32 + 16, {200}), "Invalid DBF file."},
      {"record size smaller than the fields", with(10, {5, 0}), "Invalid DBF file."},
      {"empty field name", with(32, {0}), "Invalid DBF file."},
      {"unknown type letter", with(32 + 11, {'X'}), "Invalid DBF file."},
      {"no fields", with(32, {0x0D}), "Invalid field count: 0 (must be between 1 and 4095)."},
      {"header size beyond the file", with(8, {0xFF, 0xFF}), nullptr},  // terminator missing: fields stop at the header
  };
  const std::string file = TempDir("bad") + "/t.dbf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WriteFile(file, c.bytes);
    try {
      auto t = OpenTable(file);
      if (c.message) { ADD_FAILURE() << "opened"; }
    } catch (const EDbfError& e) {
      // For the case without a message both outcomes pass: the open succeeds, or it fails with
      // "Invalid DBF file."
      if (c.message)
        EXPECT_EQ(e.Message(), c.message);
      else
        EXPECT_EQ(e.Message(), "Invalid DBF file.");
    }
  }
  // Header or record size 0: the open is abandoned quietly.
  WriteFile(file, with(10, {0, 0}));
  // OpenAborted reports the abandoned open; no exception is thrown.
  EXPECT_TRUE(OpenTable(file)->OpenAborted());
}

TEST(TableFile, WrongRecordCountIsCorrectedOnDiskOnlyWhenWritable) {
  const std::string file = TempDir("count") + "/t.dbf";
  std::string bytes = RawTable(0x03, 0xC9, kTwoFields, {" abc     12", " def     34"});
  // Cutting 6 bytes removes the end mark and 5 bytes of the second record, so only one whole
  // record remains.
  bytes.resize(bytes.size() - 6);  // cut in the middle of the second record
  WriteFile(file, bytes);
  {
    auto t = OpenTable(file, pmReadOnly);
    // The count follows the records the file really holds; read-only keeps the corrected count in
    // memory only.
    EXPECT_EQ(t->RecordCount(), 1);
    EXPECT_EQ(t->HeaderRecordCount(), 1u);
    t->CloseAll();
  }
  EXPECT_EQ(ReadFile(file), bytes) << "a read-only open writes nothing";
  {
    auto t = OpenTable(file, pmExclusiveOpen);
    EXPECT_EQ(t->HeaderRecordCount(), 1u);
  }
  // An exclusive open writes the corrected count into the header's LE32 at offset 4.
  EXPECT_EQ(GetLE32(ReadFile(file).data() + 4), 1u);
}

TEST(TableFile, LongCharFieldsKeepTheirHighByteInTheDecimals) {
  const std::string file = TempDir("long") + "/t.dbf";
  WriteFile(file, RawTable(0x03, 0xC9, {{"MEMO", 'C', 300, 0}}));
  auto t = OpenTable(file);
  EXPECT_EQ(t->FieldDefs().Items(0)->Size(), 300);
  // 300 is beyond one byte; the record is the deletion byte plus 300.
  EXPECT_EQ(t->RecordSize(), 301);
}

// A descriptor at each level: its bytes at the places the format names, and
// decoding gives back what was encoded.
TEST(TableFile, FieldDescriptorsDecodeWhatTheyEncode) {
  // An expected value at a descriptor offset, read as one byte or, for width 4, as a little-endian
  // 32-bit word.
  struct Byte {
    int at;
    uint32_t value;
    int width;
  };
  const struct {
    int version;
    TDbfFieldDescriptor desc;
    std::vector<Byte> bytes;
  } cases[] = {
      {kDbfVersionDBase4, {"NAME", 'C', 300, 0, 0, 0}, {{0, 'N', 1}, {10, 0, 1}, {11, 'C', 1}, {16, 44, 1}, {17, 1, 1}}},
      {kDbfVersionDBase4, {"LONGEST_10", 'C', 65535, 0, 0, 0}, {{9, '0', 1}, {10, 0, 1}, {16, 255, 1}, {17, 255, 1}}},
      {kDbfVersionDBase3, {"QTY", 'N', 9, 2, 0, 0}, {{11, 'N', 1}, {16, 9, 1}, {17, 2, 1}, {12, 0, 4}}},
      {kDbfVersionFoxPro, {"AT", 'T', 8, 0, 1234, 0}, {{11, 'T', 1}, {12, 1234, 4}, {16, 8, 1}, {17, 0, 1}}},
      {kDbfVersionDBase7,
       {"A_NAME_OF_THE_FULL_31_CHARACTERS", '+', 4, 0, 0, 0x01020304},
       {{30, 'R', 1}, {31, 0, 1}, {32, '+', 1}, {33, 4, 1}, {34, 0, 1}, {42, 0x01020304, 4}}},
      {kDbfVersionDBase7, {"QTY", 'N', 20, 4, 0, 0}, {{32, 'N', 1}, {33, 20, 1}, {34, 4, 1}, {42, 0, 4}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.desc.Name);
    const int size = TDbfFieldDescriptor::Size(c.version);
    ASSERT_EQ(size, c.version == kDbfVersionDBase7 ? 48 : 32);
    // The 0xEE fill shows which bytes EncodeTo leaves untouched.
    std::vector<uint8_t> d(size_t(size), 0xEE);
    c.desc.EncodeTo(d.data(), c.version);
    for (const Byte& b : c.bytes)
      EXPECT_EQ(b.width == 1 ? uint32_t(d[size_t(b.at)]) : GetLE32(d.data() + b.at), b.value) << "byte " << b.at;
    const TDbfFieldDescriptor back = TDbfFieldDescriptor::DecodeFrom(d.data(), c.version);
    const AnsiString stored = c.desc.Name.substr(0, size_t(TDbfFieldDescriptor::NameLength(c.version)));
    EXPECT_EQ(back.Name, stored);
    EXPECT_EQ(back.Letter, c.desc.Letter);
    EXPECT_EQ(back.Length, c.desc.Length);
    EXPECT_EQ(back.Decimals, c.desc.Decimals);
    EXPECT_EQ(back.RecordOffset, c.desc.RecordOffset);
    EXPECT_EQ(back.AutoIncNext, c.desc.AutoIncNext);
    // Everything the level does not keep is zero.
    std::vector<uint8_t> again(size_t(size), 0);
    // Re-encoding into zeros must reproduce d, so the first encode wrote every byte, and the bytes
    // a level does not keep went out as zero.
    back.EncodeTo(again.data(), c.version);
    EXPECT_EQ(again, d);
  }
  // Bytes written independently of the engine decode and encode unchanged.
  const std::string raw = RawTable(0x03, 0xC9, {{"NAME", 'C', 300, 0}, {"PRICE", 'N', 12, 3}});
  for (int i = 0; i < 2; ++i) {
    // Descriptors follow the 32-byte table header, 32 bytes each.
    const auto* d = reinterpret_cast<const uint8_t*>(raw.data()) + 32 + 32 * i;
    std::vector<uint8_t> out(32, 0xEE);
    TDbfFieldDescriptor::DecodeFrom(d, kDbfVersionDBase4).EncodeTo(out.data(), kDbfVersionDBase4);
    EXPECT_EQ(out, std::vector<uint8_t>(d, d + 32)) << "descriptor " << i;
  }
}

// A descriptor written by another program keeps the bytes the engine does
// not use (reserved bytes, what follows the name's NUL) through a decode and
// an encode, and a change of the counter touches only the counter's bytes.
TEST(TableFile, FieldDescriptorsKeepTheBytesTheEngineDoesNotUse) {
  for (const int version : {kDbfVersionDBase4, kDbfVersionDBase7}) {
    SCOPED_TRACE(version);
    const int size = TDbfFieldDescriptor::Size(version);
    std::vector<uint8_t> d(static_cast<size_t>(size));
    // Every byte gets a distinct nonzero value, so a lost or moved byte shows up.
    for (size_t i = 0; i < d.size(); ++i) d[i] = uint8_t(0x80 + i);
    const std::string name = "ID";
    std::memcpy(d.data(), name.c_str(), name.size() + 1);
    const int letter_at = version == kDbfVersionDBase7 ? 32 : 11;
    d[size_t(letter_at)] = '+';
    const TDbfFieldDescriptor desc = TDbfFieldDescriptor::DecodeFrom(d.data(), version);
    EXPECT_EQ(desc.Name, "ID");
    std::vector<uint8_t> out(d.size(), 0xEE);
    desc.EncodeTo(out.data(), version);
    EXPECT_EQ(out, d);
    // Only dBase 7 descriptors carry the counter, so the rest of the loop checks them alone.
    if (version != kDbfVersionDBase7) continue;
    TDbfFieldDescriptor counted = desc;
    counted.AutoIncNext = 77;
    counted.EncodeTo(out.data(), version);
    for (int i = 0; i < size; ++i) {
      const bool counter = i >= TDbfFieldDescriptor::kAutoIncNextAt && i < TDbfFieldDescriptor::kAutoIncNextAt + 4;
      if (!counter) {
        EXPECT_EQ(out[size_t(i)], d[size_t(i)]) << "byte " << i;
      }
    }
    EXPECT_EQ(GetLE32(out.data() + TDbfFieldDescriptor::kAutoIncNextAt), 77u);
  }
}

// The fixed 32 bytes of known tables: the fields read at the places the
// format names, and encoding them gives back the same bytes, the ones the
// engine does not use included.
TEST(TableFile, TableHeadersDecodeAndEncodeTheSameBytes) {
  // The values decoding must find: count as LE32 at 4, header and record size as LE16 at 8 and 10,
  // flags at 28, language at 29.
  struct Fields {
    uint8_t version, year, month, day;
    uint32_t count;
    uint16_t header_size, record_size;
    uint8_t flags, language;
  };
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    Fields fields;
  } cases[] = {
      {"dBase IV with memo and production index",
       {0x8B, 0x7E, 0x0C, 0x0B, 0x2C, 0x01, 0x00, 0x00, 0xA1, 0x00, 0x3D, 0x00, 0, 0, 0, 0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0x01, 0xC9, 0, 0},
       {0x8B, 126, 12, 11, 300, 161, 61, 1, 0xC9}},
      {"dBase III, large count",
       {0x03, 0x63, 0x01, 0x1F, 0x78, 0x56, 0x34, 0x12, 0x61, 0x00, 0x10, 0x01, 0, 0, 0, 0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0, 0},
       {0x03, 99, 1, 31, 0x12345678, 97, 272, 0, 0}},
      {"FoxPro with unused bytes set",
       {0x31, 0x7D, 0x06, 0x0F, 0x02, 0x00, 0x00, 0x00, 0x28, 0x03, 0x1E, 0x00, 0xA1, 0xA2, 0xA3, 0xA4,
        0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF, 0xB0, 0x06, 0x03, 0xB1, 0xB2},
       {0x31, 125, 6, 15, 2, 808, 30, 6, 0x03}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_EQ(c.bytes.size(), size_t(TDbfTableHeader::kSize));
    const TDbfTableHeader h = TDbfTableHeader::DecodeFrom(c.bytes.data());
    const Fields& f = c.fields;
    EXPECT_EQ(h.Version, f.version);
    EXPECT_EQ(h.Year, f.year);
    EXPECT_EQ(h.Month, f.month);
    EXPECT_EQ(h.Day, f.day);
    EXPECT_EQ(h.RecordCount, f.count);
    EXPECT_EQ(h.HeaderSize, f.header_size);
    EXPECT_EQ(h.RecordSize, f.record_size);
    EXPECT_EQ(h.Flags, f.flags);
    EXPECT_EQ(h.LanguageId, f.language);
    std::vector<uint8_t> out(size_t(TDbfTableHeader::kSize), 0xEE);
    h.EncodeTo(out.data());
    EXPECT_EQ(out, c.bytes);
  }
}

TEST(TableFile, CompanionFilesAreFoundInAnyCase) {
  const std::string dir = TempDir("companion");
  std::string bytes = RawTable(0x83, 0x00, {{"NOTE", 'M', 10, 0}});
  // Byte 28 holds the flags; 1 makes the table point to a production index.
  bytes[28] = 1;
  WriteFile(dir + "/Data.DBF", bytes);
  WriteFile(dir + "/DATA.dbt", "");
  WriteFile(dir + "/data.MDX", "");
  // The memo and index files differ from the table in the case of both name and extension and are
  // still found.
  auto t = OpenTable(dir + "/Data.DBF");
  EXPECT_TRUE(t->MemoFileExists());
  EXPECT_EQ(t->MemoFileName(), dir + "/DATA.dbt");
  EXPECT_EQ(t->ProductionIndexFileName(), dir + "/data.MDX");
  t->CloseAll();

  // A missing production index asks the handler; by default the link is dropped.
  const std::string lonely = dir + "/lonely.dbf";
  WriteFile(lonely, bytes);
  // No .dbt or .MDX exists for this table; by default the flag at byte 28 is cleared and the open
  // goes on.
  t = OpenTable(lonely);
  EXPECT_FALSE(t->MemoFileExists());
  EXPECT_EQ(t->Header()[28], 0);
  EXPECT_FALSE(t->OpenAborted());
  // A new object is needed because the handler must be in place before OpenAndReadHeader.
  t = std::make_unique<TDbfFile>();
  t->SetFileName(lonely);
  bool asked = false;
  t->OnIndexMissing = [&](bool& delete_link) {
    asked = true;
    // Keeping the link makes the open abort instead of going on without the index.
    delete_link = false;
  };
  t->OpenAndReadHeader();
  EXPECT_TRUE(asked);
  EXPECT_TRUE(t->OpenAborted());
}

TEST(TableFile, LockFieldIsRecognised) {
  const std::string file = TempDir("lockfield") + "/t.dbf";
  WriteFile(file, RawTable(0x03, 0xC9, {{"A", 'C', 2, 0}, {"_DBASELOCK", 'C', 12, 0}}));
  auto t = OpenTable(file);
  EXPECT_TRUE(t->HasLockField());
  // Offset 3 is the deletion byte plus field A's 2 bytes.
  EXPECT_EQ(t->LockFieldOffset(), 3);
  EXPECT_EQ(t->LockFieldLength(), 12);
  EXPECT_LE(t->LockUserLength(), 4);
  EXPECT_TRUE(t->FieldDefs().Items(1)->IsLockField());
  WriteFile(file, RawTable(0x03, 0xC9, {{"A", 'C', 2, 0}, {"_DBASELOCK", 'C', 6, 0}}));
  // A 6-character lock field is not treated as one.
  EXPECT_FALSE(OpenTable(file)->HasLockField()) << "too short to hold a stamp";
}

// A dBase 7 header written byte by byte: driver name and a properties block.
std::string DBase7Table(const std::string& driver, const std::string& block) {
  // 68 fixed header bytes, one 48-byte descriptor, the 0x0D terminator, then the properties block.
  const int header_size = 68 + 48 + 1 + int(block.size());
  std::string h(size_t(header_size), '\0');
  h[0] = 4;
  PutLE16(h.data() + 8, uint16_t(header_size));
  // Record size: the deletion byte plus QTY's 5.
  PutLE16(h.data() + 10, 1 + 5);
  // copy writes at most 32 characters and leaves the rest of the zeroed name area as it is.
  driver.copy(h.data() + 32, 32);
  std::string("QTY").copy(h.data() + 68, 32);
  h[68 + 32] = 'N';
  h[68 + 33] = 5;
  h[68 + 48] = 0x0D;
  block.copy(h.data() + 68 + 48 + 1, block.size());
  // An end mark and no records.
  return h + "\x1A";
}

TEST(TableFile, DBase7LanguageNameAndProperties) {
  const std::string file = TempDir("db7") + "/t.dbf";
  const struct {
    const char* driver;
    unsigned cp;
    uint8_t id;
  } names[] = {{"DBWINUS0", 1252, 0x57}, {"DB1251RU0", 1251, 0}, {"DB866RU0", 866, 0x26},
               {"DBHEBREW", 1255, 0},   {"", 0, 0},             {"FOXDE437", 437, 0x5E}};
  for (const auto& n : names) {
    WriteFile(file, DBase7Table(n.driver, ""));
    auto t = OpenTable(file);
    EXPECT_EQ(t->TableLevel(), 7);
    // Some names map to a code page but to language id 0, and an empty name gives neither.
    EXPECT_EQ(t->FileCodePage(), n.cp) << n.driver;
    EXPECT_EQ(t->LanguageId(), n.id) << n.driver;
    EXPECT_EQ(t->LanguageDriverName(), n.driver);
  }

  // Block: 2 descriptors from offset 16; a default "00042" for field 1, a
  // required flag, and a descriptor whose value lies outside the header.
  std::string block(16 + 3 * 15 + 5, '\0');
  // Block layout: LE16 descriptor count at 0 and LE16 table offset at 2; each 15-byte descriptor
  // has the field number at 2, the kind at 4, and an LE16 value offset (from the block's start)
  // and length at 11 and 13.
  PutLE16(block.data(), 3);
  PutLE16(block.data() + 2, 16);
  char* d = block.data() + 16;
  PutLE16(d + 2, 1);
  d[4] = 4;
  // 16 + 45 is where "00042" is copied below, right after the three descriptors.
  PutLE16(d + 11, 16 + 45);
  PutLE16(d + 13, 5);
  d += 15;
  PutLE16(d + 2, 1);
  d[4] = 1;
  d += 15;
  PutLE16(d + 2, 1);
  d[4] = 2;
  // 60000 points past the end of the header.
  PutLE16(d + 11, 60000);
  PutLE16(d + 13, 5);
  std::string("00042").copy(block.data() + 16 + 45, 5);
  WriteFile(file, DBase7Table("DBWINUS0", block));
  auto t = OpenTable(file);
  const TDbfFieldDef* qty = t->FieldDefs().Items(0);
  EXPECT_TRUE(qty->HasDefault());
  EXPECT_EQ(std::string(qty->DefaultBuf().begin(), qty->DefaultBuf().end()), "00042");
  EXPECT_TRUE(qty->Required());
  EXPECT_FALSE(qty->HasMin()) << "a value outside the header is skipped";
  // A descriptor table that runs past the header is cut off there.
  PutLE16(block.data(), 60000);
  WriteFile(file, DBase7Table("DBWINUS0", block));
  EXPECT_NO_THROW(OpenTable(file));
}

// Returns the same object, so a call can be passed straight to Create.
TDbfFieldDefs& Defs(TDbfFieldDefs& defs, int version, std::initializer_list<RawField> fields) {
  defs.SetDbfVersion(version);
  for (const auto& f : fields) {
    TDbfFieldDef* def = defs.AddFieldDef();
    def->SetFromDescriptor(f.name, f.letter, f.length, f.decimals);
    def->SetNativeFieldType(f.letter);
  }
  return defs;
}

// Returns the whole file as written: header plus end mark, since no records are added.
std::string Create(const std::string& file, int version, const TDbfFieldDefs& defs) {
  TDbfFile t;
  t.SetFileName(file);
  t.SetMode(pmExclusiveCreate);
  t.SetDbfVersion(version);
  t.OpenAndReadHeader();
  t.WriteNewHeader(defs, 512);
  t.CloseAll();
  return ReadFile(file);
}

TEST(TableFile, NewTablesByLevel) {
  const std::string file = TempDir("create") + "/t.dbf";
  // The fixed clock makes the header date predictable: year byte 124, month 2, day 29.
  const TNowSource saved = SetNowSource([] { return 45351.5; });  // 2024-02-29
  const struct {
    int version;
    std::initializer_list<RawField> fields;
    uint8_t version_byte;
    int header_size, record_size;
    uint8_t language;
  } cases[] = {
      {kDbfVersionDBase4, {{"NAME", 'C', 300, 0}, {"QTY", 'N', 9, 0}}, 0x03, 32 + 64 + 1, 310, 0xC9},
      {kDbfVersionDBase3, {{"NAME", 'C', 5, 0}}, 0x03, 32 + 32 + 1, 6, 0},
      {kDbfVersionDBase3, {{"NOTE", 'M', 10, 0}}, 0x83, 65, 11, 0},
      {kDbfVersionDBase4, {{"NOTE", 'M', 10, 0}}, 0x8B, 65, 11, 0xC9},
      {kDbfVersionFoxPro, {{"NAME", 'C', 5, 0}}, 0x02, 32 + 32 + 1 + 263, 6, 0xC9},
      {kDbfVersionFoxPro, {{"ID", '+', 4, 0}, {"AT", 'T', 8, 0}}, 0x31, 32 * 2 + 32 + 1 + 263, 13, 0xC9},
      {kDbfVersionFoxPro, {{"AT", 'T', 8, 0}}, 0x30, 32 + 32 + 1 + 263, 9, 0xC9},
      {kDbfVersionFoxPro, {{"NOTE", 'M', 10, 0}}, 0xF5, 32 + 32 + 1 + 263, 11, 0xC9},
      {kDbfVersionDBase7, {{"LONG_FIELD_NAME_OF_20", 'I', 4, 0}}, 0x04, 68 + 48 + 1, 5, 0},
  };
  for (const auto& c : cases) {
    // The temporary TDbfFieldDefs lives until the end of the full expression, so it stays valid
    // through Create.
    const std::string bytes = Create(file, c.version, Defs(*std::make_unique<TDbfFieldDefs>(), c.version, c.fields));
    SCOPED_TRACE(c.version);
    ASSERT_EQ(bytes.size(), size_t(c.header_size) + 1);
    EXPECT_EQ(uint8_t(bytes[0]), c.version_byte);
    EXPECT_EQ(bytes.substr(1, 3), std::string("\x7C\x02\x1D", 3)) << "date of today";
    EXPECT_EQ(GetLE32(bytes.data() + 4), 0u);
    EXPECT_EQ(GetLE16(bytes.data() + 8), c.header_size);
    EXPECT_EQ(GetLE16(bytes.data() + 10), c.record_size);
    EXPECT_EQ(uint8_t(bytes[29]), c.language);
    EXPECT_EQ(bytes.back(), '\x1A');
    auto t = OpenTable(file);
    EXPECT_EQ(t->FieldDefs().Count(), int(c.fields.size()));
    // Names are cut to 10 characters, or 31 for dBase 7.
    EXPECT_EQ(t->FieldDefs().Items(0)->FieldName(), AnsiString(c.fields.begin()->name).substr(0, c.version == kDbfVersionDBase7 ? 31 : 10));
    if (c.version == kDbfVersionDBase7) { EXPECT_EQ(t->LanguageDriverName(), "DB1251RU0"); }
  }
  SetNowSource(saved);

  // Descriptor bytes: a 'C' of 300 keeps its high byte in the decimals; a
  // FoxPro descriptor holds the field's offset in the record (others zero).
  TDbfFieldDefs db4, fox;
  std::string bytes = Create(file, kDbfVersionDBase4, Defs(db4, kDbfVersionDBase4, {{"NAME", 'C', 300, 0}, {"QTY", 'N', 9, 2}}));
  const struct {
    size_t at;
    uint32_t value;
    int width;
  } db4_bytes[] = {{32 + 11, 'C', 1}, {32 + 16, 44, 1}, {32 + 17, 1, 1}, {32 + 12, 0, 4},
                   {64 + 11, 'N', 1}, {64 + 16, 9, 1},  {64 + 17, 2, 1}, {64 + 12, 0, 4}};
  for (const auto& b : db4_bytes)
    EXPECT_EQ(b.width == 1 ? uint8_t(bytes[b.at]) : GetLE32(bytes.data() + b.at), b.value) << "dBase IV byte " << b.at;
  bytes = Create(file, kDbfVersionFoxPro, Defs(fox, kDbfVersionFoxPro, {{"ID", '+', 4, 0}, {"AT", 'T', 8, 0}, {"S", 'C', 3, 0}}));
  // Offsets count from the deletion byte: ID at 1, AT at 1 + 4 = 5, S at 5 + 8 = 13.
  for (const auto& [at, offset] : {std::pair{32 + 12, 1u}, {64 + 12, 5u}, {96 + 12, 13u}})
    EXPECT_EQ(GetLE32(bytes.data() + at), offset) << "FoxPro descriptor at " << at;
  // The terminator follows three 32-byte descriptors after the 32-byte header.
  EXPECT_EQ(uint8_t(bytes[128]), 0x0D);
}

// CheckNewTable throws before any file is touched.
TEST(TableFile, CreationChecksItsLimitsFirst) {
  const struct {
    const char* what;
    int version;
    std::vector<RawField> fields;
    const char* message;
  } cases[] = {
      {"names equal once cut", kDbfVersionDBase4, {{"MEASURE_001", 'C', 5, 0}, {"measure_002", 'C', 5, 0}},
       "Duplicate field name \"MEASURE_00\"."},
      {"empty name", kDbfVersionDBase4, {{"", 'C', 5, 0}}, "A field has no name."},
      {"no fields", kDbfVersionDBase4, {}, "Invalid field count: 0 (must be between 1 and 4095)."},
      {"record too large", kDbfVersionDBase4, {{"A", 'C', 65534, 0}, {"B", 'C', 10, 0}},
       "Record too large: 65545 bytes (at most 65535)."},
  };
  const std::string file = TempDir("limits") + "/t.dbf";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TDbfFieldDefs defs;
    defs.SetDbfVersion(c.version);
    for (const auto& f : c.fields) {
      TDbfFieldDef* def = defs.AddFieldDef();
      def->SetFromDescriptor(f.name, f.letter, f.length, f.decimals);
    }
    try {
      TDbfFile::CheckNewTable(defs, c.version);
      ADD_FAILURE() << "accepted";
    } catch (const EDbfError& e) {
      EXPECT_EQ(e.Message(), c.message);
    }
  }
  // 2100 fields make a header beyond 65535 bytes.
  TDbfFieldDefs many;
  for (int i = 0; i < 2100; ++i) many.AddFieldDef()->SetFromDescriptor("F" + std::to_string(i), 'L', 1, 0);
  try {
    TDbfFile::CheckNewTable(many, kDbfVersionDBase4);
    ADD_FAILURE();
  } catch (const EDbfError& e) {
    // 32 + 2100 * 32 + 1 = 67233.
    EXPECT_EQ(e.Message(), "Table header too large: 67233 bytes (at most 65535).");
  }
}

TEST(TableFile, ClosingAWritableTableRestampsDateAndEndMark) {
  const std::string file = TempDir("close") + "/t.dbf";
  std::string bytes = RawTable(0x03, 0xC9, kTwoFields, {" abc     12"});
  // Removing the last byte drops the end mark.
  bytes.pop_back();  // no end mark
  WriteFile(file, bytes);
  const TNowSource saved = SetNowSource([] { return 45351.5; });
  {
    auto t = OpenTable(file, pmExclusiveOpen);
    // StoreHeader runs before CloseAll.
    t->StoreHeader();
    t->CloseAll();
  }
  SetNowSource(saved);
  const std::string after = ReadFile(file);
  EXPECT_EQ(after.substr(1, 3), std::string("\x7C\x02\x1D", 3));
  EXPECT_EQ(after.size(), bytes.size() + 1);
  EXPECT_EQ(after.back(), '\x1A');
  // From byte 4 on, only the end mark is added.
  EXPECT_EQ(after.substr(4), bytes.substr(4) + "\x1A");
}

TEST(TableFile, MeasurementTableLayout) {
  const std::string file = TempDir("measure") + "/m.db";
  TDbfFieldDefs defs;
  defs.SetDbfVersion(kDbfVersionDBase4);
  // With float fields off, ftFloat is stored as 'N' 18.9; the same setting must be made on the
  // file that opens the table.
  defs.SetUseFloatFields(false);
  const struct {
    const char* name;
    TFieldType type;
    int size;
  } fields[] = {{"N", ftInteger, 0},  {"DATE", ftString, 10}, {"NB_TYPE", ftSmallint, 0}, {"P", ftFloat, 0}};
  for (const auto& f : fields) {
    TDbfFieldDef* def = defs.AddFieldDef();
    def->SetFieldName(f.name);
    def->SetFieldType(f.type);
    if (f.size)
      def->SetSize(f.size);
    else
      def->SetDefaultSize();
  }
  Create(file, kDbfVersionDBase4, defs);
  auto t = std::make_unique<TDbfFile>();
  t->SetFileName(file);
  t->SetUseFloatFields(false);
  t->OpenAndReadHeader();
  const struct {
    char letter;
    int size, decimals;
    TFieldType type;
  } want[] = {{'N', 9, 0, ftInteger}, {'C', 10, 0, ftString}, {'N', 4, 0, ftSmallint}, {'N', 18, 9, ftFloat}};
  for (int i = 0; i < 4; ++i) {
    const TDbfFieldDef* def = t->FieldDefs().Items(i);
    EXPECT_EQ(def->NativeFieldType(), want[i].letter);
    EXPECT_EQ(def->Size(), want[i].size);
    EXPECT_EQ(def->Precision(), want[i].decimals);
    EXPECT_EQ(def->FieldType(), want[i].type);
  }
  // The lookup ignores case and gives nullptr for an unknown name.
  EXPECT_EQ(t->FindField("nb_type"), t->FieldDefs().Items(2));
  EXPECT_EQ(t->FindField("nothing"), nullptr);
}

}  // namespace dbf_dbffile_test
