#include "dbf/dbf_dbffile.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <optional>
#include <set>

#include "dbf/dbf_common.h"
#include "dbf/dbf_dbffile_impl.h"
#include "dbf/dbf_idxfile.h"
#include "dbf/dbf_lang.h"
#include "dbf/dbf_packmark.h"
#include "toolkit/core/binary.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/filereplace.h"
#include "toolkit/core/text.h"
#include "toolkit/sys/files.h"

// ---- TDbfGlobals ------------------------------------------------------------------

TDbfGlobals::TDbfGlobals()
    : default_code_page_(GetACP()), default_language_id_(LookupLanguageId(GetACP(), kDefaultLcid, false)) {
  // Whether the converter has a code page is asked when a table needs it:
  // asking for every code page of the drivers would load every converter at
  // the start of every program that opens a table.
  for (int id = 0; id < 256; ++id) {
    const unsigned cp = LanguageDriver(uint8_t(id)).CodePage;
    const auto known = installed_.begin() + installed_count_;
    const auto same = [cp](const TInstalled& i) { return i.code_page == cp; };
    if (cp != 0 && std::find_if(installed_.begin(), known, same) == known)
      installed_[size_t(installed_count_++)] = {cp, TInstalled::kUnasked};
  }
  char name[256] = {};
  if (::gethostname(name, sizeof name - 1) != 0) name[0] = '\0';
  std::memcpy(computer_name_, name, std::min(std::strlen(name), sizeof computer_name_ - 1));
}

bool TDbfGlobals::IsInstalledCodePage(unsigned code_page) const {
  const std::lock_guard<std::mutex> lock(installed_mutex_);
  const auto known = installed_.begin() + installed_count_;
  const auto found =
      std::find_if(installed_.begin(), known, [code_page](const TInstalled& i) { return i.code_page == code_page; });
  if (found == known) return false;
  if (found->answer == TInstalled::kUnasked)
    found->answer = IsCodePageAvailable(code_page) ? TInstalled::kYes : TInstalled::kNo;
  return found->answer == TInstalled::kYes;
}

TDbfGlobals& DbfGlobals() {
  static TDbfGlobals globals;
  return globals;
}

namespace {

// The code page a table's text is read in: its own when the converter has
// it, else the ANSI code page, so that a table of a missing code page opens
// untranslated as one of an unknown driver does.
unsigned CodePageInUse(unsigned file_code_page) {
  return file_code_page != 0 && DbfGlobals().IsInstalledCodePage(file_code_page) ? file_code_page
                                                                                 : DbfGlobals().DefaultCodePage();
}

}  // namespace

// ---- TDbfFile: open and header ---------------------------------------------------

namespace {

// The first size bytes of a file; false when it is shorter or unreadable.
bool ReadFileHead(const std::string& name, uint8_t* bytes, size_t size) {
  // Without waiting: a pipe under the name (another user's, in a shared
  // folder) would hold the open for good. Only a file has a head.
  const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return false;
  struct stat st;
  const bool read = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::pread(fd, bytes, size, 0) == ssize_t(size);
  ::close(fd);
  return read;
}

}  // namespace

bool IsOwnProductionIndex(const std::string& table, const std::string& mdx) {
  const auto head = ReadFileHead;
  uint8_t table_head[TDbfTableHeader::kSize];
  uint8_t mdx_head[TMdxFileHeader::kSize] = {};
  if (!head(table, table_head, sizeof table_head) || !head(mdx, mdx_head, TMdxFileHeader::kTableNameEnd)) return false;
  const TDbfTableHeader linked = TDbfTableHeader::DecodeFrom(table_head);
  // FoxPro keeps another meaning in the link byte: there the name alone tells.
  const bool foxpro = (linked.Version & 0x07) == 2 || (linked.Version & 0x07) == 5 || linked.Version == 0x30 ||
                      linked.Version == 0x31;
  if (!foxpro && linked.Flags == 0) return false;
  // The index file keeps the table's name without its extension, cut to 15 bytes.
  const std::string stem = ExtractFileName(ChangeFileExt(table, "")).substr(0, 15);
  return LowerCase(TMdxFileHeader::TableNameIn(mdx_head)) == LowerCase(stem);
}

std::string MemoFileClaimant(const std::string& table, const std::string& memo) {
  const std::string folder = ExtractFilePath(memo);
  const std::string memo_name = ExtractFileName(memo);
  const std::string memo_ext = LowerCase(ExtractFileExt(memo));
  DIR* dir = ::opendir(folder.empty() ? "." : folder.c_str());
  if (!dir) return std::string();
  std::string claimant;
  while (const dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    const std::string path = folder + name;
    // Letter case changes no letter's length in the names tables have: a
    // cheap sieve before the folder is searched as an open would search it.
    if (path == table || name == memo_name || ExtractFileName(ChangeFileExt(name, memo_ext)).size() != memo_name.size())
      continue;
    if (FindFileIgnoringCase(ChangeFileExt(path, memo_ext)) != memo) continue;
    struct stat st;
    uint8_t bytes[TDbfTableHeader::kSize];
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || !ReadFileHead(path, bytes, sizeof bytes)) continue;
    const TDbfTableHeader head = TDbfTableHeader::DecodeFrom(bytes);
    // Something that only starts like a table is not one.
    if (head.HeaderSize <= TDbfTableHeader::kSize || head.RecordSize == 0 || head.HeaderSize > st.st_size) continue;
    const bool visual = head.Version == 0x30 || head.Version == 0x31 || head.Version == 0x32;
    const bool foxpro = visual || (head.Version & 0x07) == 2 || (head.Version & 0x07) == 5;
    const bool memos = visual ? (head.Flags & 0x02) != 0 : (head.Version & 0x80) != 0;
    if (memos && memo_ext == (foxpro ? ".fpt" : ".dbt")) {
      claimant = path;
      break;
    }
  }
  ::closedir(dir);
  return claimant;
}

void TDbfFile::CheckMemoFileFree(const std::string& table, const TDbfFieldDefs& defs, int version) {
  bool memos = false;
  for (int i = 0; i < defs.Count(); ++i) memos = memos || defs.Items(i)->IsBlob();
  if (!memos || table.empty()) return;
  const std::string memo = ChangeFileExt(table, version == kDbfVersionFoxPro ? ".fpt" : ".dbt");
  // Where letter case is kept, a memo file of the name in another case would
  // stand beside the new one, and tables look their memo file up in any
  // case: one table would read and write the other's memos.
  for (const std::string& spelt : FindFilesIgnoringCase(memo))
    if (spelt != memo) throw EDbfError(Format(STRING_MEMO_OTHER_CASE, {Utf8ToAnsi(memo), Utf8ToAnsi(spelt)}));
  struct stat st;
  if (::lstat(memo.c_str(), &st) != 0) return;
  const std::string claimant = MemoFileClaimant(table, memo);
  if (!claimant.empty()) throw EDbfError(Format(STRING_MEMO_NOT_OWN, {Utf8ToAnsi(memo), Utf8ToAnsi(claimant)}));
}

TDbfFile::TDbfFile() : field_defs_(std::make_unique<TDbfFieldDefs>()) {}

TDbfFile::~TDbfFile() {
  try {
    CloseAll();
  } catch (...) {
    // A destructor must not throw; an unwritten header shows at the next open.
  }
}

int TDbfFile::TableLevel() const {
  switch (version_) {
    case kDbfVersionDBase3: return 3;
    case kDbfVersionFoxPro: return 25;
    case kDbfVersionDBase7: return 7;
    default: return 4;
  }
}

uint32_t TDbfFile::HeaderRecordCount() const {
  return HeaderSize() >= TDbfTableHeader::kSize ? TableHeader().RecordCount : 0;
}

std::optional<int64_t> TDbfFile::StoredRecordCount() {
  uint8_t stored[TDbfTableHeader::kSize] = {};
  if (ReadBlock(stored, TDbfTableHeader::kSize, 0) != TDbfTableHeader::kSize) return std::nullopt;
  return TDbfTableHeader::DecodeFrom(stored).RecordCount;
}

void TDbfFile::SetHeaderRecordCount(uint32_t count) {
  TDbfTableHeader header = TableHeader();
  header.RecordCount = count;
  SetTableHeader(header);
}

void TDbfFile::SetRecordSize(int size) {
  prev_buffer_.assign(size_t(std::max(0, size)), 0);
  TPagedFile::SetRecordSize(size);
}

void TDbfFile::OpenAndReadHeader() {
  open_aborted_ = false;
  // A pack stopped half way is finished or undone before anything is read.
  // A read-only open finishes nothing: it reads the table the pack left.
  foreign_pack_marker_.clear();
  rekey_after_pack_ = (Mode() == pmReadOnly || Mode() == pmExclusiveOpen || Mode() == pmSharedOpen) && !packing_ &&
                      FinishInterruptedPack(FileName(), Mode() != pmReadOnly, &foreign_pack_marker_);
  OpenStream();
  if (Mode() == pmMemoryCreate || Mode() == pmExclusiveCreate || Mode() == pmSharedCreate) return;

  SetHeaderSize(TDbfTableHeader::kSize);
  const TDbfTableHeader fixed = TableHeader();
  const uint8_t version_byte = fixed.Version;
  switch (version_byte & 0x07) {
    case 2:
    case 5: version_ = kDbfVersionFoxPro; break;
    case 3: version_ = fixed.LanguageId != 0 ? kDbfVersionDBase4 : kDbfVersionDBase3; break;
    case 4: version_ = kDbfVersionDBase7; break;
    default:
      if (version_byte != 0x30 && version_byte != 0x31) InvalidFile();
      version_ = kDbfVersionFoxPro;
  }

  const int record_size = fixed.RecordSize;
  const int header_size = fixed.HeaderSize;
  if (record_size == 0 || header_size == 0) {
    SetHeaderSize(0);
    SetRecordSize(0);
    open_aborted_ = true;
    return;
  }
  // The header must at least hold its fixed part, one descriptor and the
  // terminator, and the file must hold the header: a header size beyond the
  // file's end would have the whole file taken for an empty header.
  if (header_size < FixedHeaderSize(version_) + DescriptorSize(version_) + 1) InvalidFile();
  if (Stream()->Size() < header_size) InvalidFile();
  SetRecordSize(record_size);
  SetHeaderSize(header_size);
  // The fields are checked against the record size before the count below
  // may be written back: a file refused is left as it was.
  ReadLanguage();
  LoadFieldDescriptors();

  // The file's size decides how many records there are: a table cut short
  // reports its whole records. A read-only open corrects this in memory only.
  // A shared open looks again under the header lock, which every append
  // holds while it raises the count and writes its record: outside it the
  // two differ for a moment, and a header stored then would take another
  // opener's count back and put an end mark on its record.
  const int64_t counted = std::min<int64_t>(RecordCount(), UINT32_MAX);
  if (counted != int64_t(HeaderRecordCount())) {
    SetHeaderRecordCount(uint32_t(counted));
    if (Mode() != pmReadOnly) {
      std::optional<THeaderLock> lock;
      bool store = true;
      if (NeedLocks()) {
        lock.emplace(this);
        ReadSharedCounters();
        const int64_t recounted = std::min<int64_t>(RecordCount(), UINT32_MAX);
        store = recounted != int64_t(HeaderRecordCount());
        SetHeaderRecordCount(uint32_t(recounted));
      }
      if (store) {
        storing_counters_ = true;  // this count is meant, not a stale copy
        StoreHeader();
        storing_counters_ = false;
      }
    }
  }

  FindCompanionFiles();
  tags_pending_file_name_.clear();
  if (rekey_after_pack_ && Mode() == pmReadOnly) {
    // Its tags still name the records before the pack: a read-only open
    // cannot rebuild them and answers without them.
    tags_pending_file_name_ = mdx_file_name_;
    mdx_file_name_.clear();
  } else if (rekey_after_pack_ && mdx_file_name_.empty()) {
    TagsRebuilt(FileName());  // no tags wait
  }
  OpenMemoFile(false, 0);
}

void TDbfFile::ReadLanguage() {
  if (version_ != kDbfVersionDBase7) {
    language_id_ = TableHeader().LanguageId;
    file_code_page_ = LanguageDriver(language_id_).CodePage;
  } else {
    // The name, then zeros: a look past its end finds no letter or digit.
    const std::string name = LanguageDriverName() + std::string(TDbfLanguageDriverName::kSize, '\0');
    unsigned cp = 0;
    const auto text_at = [&](int offset, const char* text) {
      return name.compare(size_t(offset), std::strlen(text), text) == 0;
    };
    const auto digits_at = [&](int offset) {
      if (!IsDigit(name[offset]) || !IsDigit(name[offset + 1]) || !IsDigit(name[offset + 2])) return 0u;
      return unsigned((name[offset] - '0') * 100 + (name[offset + 1] - '0') * 10 + (name[offset + 2] - '0'));
    };
    if (text_at(0, "DB")) {
      if (text_at(2, "WIN")) {
        cp = 1252;
      } else if (text_at(2, "HEBREW")) {
        cp = 1255;
      } else {
        cp = digits_at(2);
        if (cp != 0 && IsDigit(name[5])) cp = cp * 10 + unsigned(name[5] - '0');
      }
    } else if (text_at(0, "FOX")) {
      cp = text_at(5, "WIN") ? 1252 : digits_at(5);
    }
    file_code_page_ = cp;
    try {
      language_id_ = LanguageIdFromDriverName(LanguageDriverName());
    } catch (const EConvertError&) {
      // An empty or unusual driver name leaves the id unknown; the code page
      // read above still applies.
      language_id_ = 0;
    }
  }
  use_code_page_ = CodePageInUse(file_code_page_);
}

std::string TDbfFile::LanguageDriverName() const {
  if (version_ != kDbfVersionDBase7 || HeaderSize() < 64) return {};
  return TDbfLanguageDriverName::DecodeFrom(Header()).Name;
}

void TDbfFile::LoadFieldDescriptors() {
  field_defs_->Clear();
  field_defs_->SetDbfVersion(version_);
  field_defs_->SetUseFloatFields(use_float_fields_);
  lock_field_offset_ = lock_field_length_ = lock_user_length_ = 0;
  has_autoinc_ = false;

  const int fixed = FixedHeaderSize(version_);
  const int desc_size = DescriptorSize(version_);
  const int header_size = HeaderSize();
  const int max_count = header_size > fixed ? (header_size - fixed) / desc_size : 0;
  const uint8_t* header = Header();
  if (max_count == 0 || TDbfFieldDescriptor::EndsAt(header, 0, version_))
    throw EDbfError(Format(STRING_INVALID_FIELD_COUNT, {0}));

  int offset = 1;
  int count = 0;
  int terminator = -1;
  for (int i = 1; i <= max_count; ++i) {
    const TDbfFieldDescriptor desc = TDbfFieldDescriptor::DecodeFrom(header, i - 1, version_);
    const AnsiString name = AnsiUpperCase(desc.Name);
    const char letter = AnsiUpperChar(desc.Letter);
    const int length = desc.Length;
    if (++count > kMaxFieldCount) throw EDbfError(Format(STRING_INVALID_FIELD_COUNT, {count}));
    TDbfFieldDef* def = field_defs_->AddFieldDef();
    def->SetFromDescriptor(name, letter, length, desc.Decimals);
    def->SetOffset(offset);
    if (version_ == kDbfVersionDBase7) {
      def->SetAutoIncNext(desc.AutoIncNext);
      if (letter == '+') has_autoinc_ = true;
    }
    if (name.empty() || def->FieldType() == ftUnknown) InvalidFile();
    // Every field must lie inside the record the header announces.
    if (length > RecordSize() - offset) InvalidFile();
    if (name == kLockFieldName && letter == 'C' && length >= 8) {
      def->SetIsLockField(true);
      lock_field_offset_ = offset;
      lock_field_length_ = length;
      lock_user_length_ = std::min<int>(length - 8, int(DbfGlobals().ComputerName().size()));
    }
    offset += length;
    const int next = TDbfFieldDescriptor::Offset(version_, i);
    if (next >= header_size || TDbfFieldDescriptor::EndsAt(header, i, version_)) {
      if (next < header_size) terminator = next;
      break;
    }
  }

  // The fields fill the record exactly: a record size that differs from
  // theirs would read every record after the first at the wrong place.
  if (offset != RecordSize()) InvalidFile();

  if (version_ == kDbfVersionDBase7 && terminator >= 0 && header_size - (terminator + 1) >= 16)
    ReadPropertiesBlock(terminator + 1);
}

void TDbfFile::ReadPropertiesBlock(int block_start) {
  const TDbfPropertiesBlock block = TDbfPropertiesBlock::DecodeFrom(Header(), HeaderSize(), block_start);
  for (const TDbfPropertiesBlock::Entry& entry : block.Entries) {
    if (entry.FieldNo < 1 || entry.FieldNo > field_defs_->Count()) continue;
    TDbfFieldDef* def = field_defs_->Items(entry.FieldNo - 1);
    if (entry.Kind == 1) {
      def->SetRequired(true);
    } else if (entry.Kind >= 2 && entry.Kind <= 4) {
      if (!entry.ValueInBlock) continue;
      def->SetPropertyValue(entry.Kind, reinterpret_cast<const uint8_t*>(entry.Value.data()), int(entry.Value.size()));
    }
  }
}

void TDbfFile::FindCompanionFiles() {
  memo_file_name_.clear();
  memo_file_exists_ = false;
  mdx_file_name_.clear();
  TDbfTableHeader header = TableHeader();
  const bool foxpro_fixed = header.Version == 0x30 || header.Version == 0x31;
  if (HasMemoFields()) {
    const std::string expected = ChangeFileExt(FileName(), MemoExtension());
    const std::string found = FileName().empty() ? std::string() : FindFileIgnoringCase(expected);
    // Two spellings of the memo file: either may be another table's, and
    // taking one would show its memos as this table's and write into it.
    if (!found.empty())
      if (const auto spellings = FindFilesIgnoringCase(expected); spellings.size() > 1)
        throw EDbfError(Format(STRING_MEMO_TWO_CASES, {Utf8ToAnsi(spellings[0]), Utf8ToAnsi(spellings[1])}));
    memo_file_exists_ = !found.empty();
    memo_file_name_ = found.empty() ? expected : found;
    if (!foxpro_fixed) header.Version |= 0x80;
  } else if (!foxpro_fixed) {
    header.Version &= 0x7F;
  }
  SetTableHeader(header);
  if (version_ != kDbfVersionFoxPro && header.Flags != 0) {
    const std::string found =
        FileName().empty() ? std::string() : FindFileIgnoringCase(ChangeFileExt(FileName(), ".mdx"));
    if (!found.empty()) {
      mdx_file_name_ = found;
    } else {
      bool DeleteLink = true;
      if (OnIndexMissing) OnIndexMissing(DeleteLink);
      if (DeleteLink) {
        header.Flags = 0;
        SetTableHeader(header);
      } else {
        open_aborted_ = true;
      }
    }
  }
}

void TDbfFile::CloseAll() {
  // Every file writes what it still holds before it goes; a failure there
  // fails the close as the table's own header would, so that whoever closes
  // learns that the files do not hold what was asked.
  bool failed = false;
  const auto close = [&failed](auto&& step) {
    try {
      step();
    } catch (const Exception&) {
      failed = true;  // the files after it still close
    }
  };
  for (const auto& index : index_files_) {
    close([&] { index->CloseIndexKeys(); });
    if (index->IndexWriteError()) failed = true;
  }
  index_files_.clear();
  if (memo_file_ != nullptr) {
    close([&] { memo_file_->CloseMemoFile(); });
    if (memo_file_->WriteError()) failed = true;
    memo_file_.reset();
  }
  CloseStream();
  if (failed) MarkWriteFailed();
  prev_buffer_.clear();
  language_id_ = 0;
  memo_file_name_.clear();
  memo_file_exists_ = false;
  mdx_file_name_.clear();
}

void TDbfFile::StoreHeader() {
  if (HeaderSize() == 0) return;
  // In shared mode the record count and the autoincrement counters belong to
  // every opener: a header stored from an older copy would take them back.
  const bool refresh = NeedLocks() && !storing_counters_ && Mode() != pmReadOnly;
  if (refresh) {
    LockRecord(0, true);
    ReadSharedCounters();
  }
  TScopeExit unlock([this, refresh] {
    if (refresh) UnlockRecord(0);
  });
  StampDate();
  TPagedFile::StoreHeader();
  if (Mode() != pmReadOnly) WriteEndMark();
}

void TDbfFile::StampDate() {
  int year = 0, month = 0, day = 0;
  DecodeDate(Date(), year, month, day);
  TDbfTableHeader header = TableHeader();
  header.Year = uint8_t(std::clamp(year - 1900, 0, 255));
  header.Month = uint8_t(month);
  header.Day = uint8_t(day);
  SetTableHeader(header);
}

void TDbfFile::StoreAppendedCount() {
  if (HeaderSize() < 8) return StoreHeader();
  StampDate();
  // The end mark a full store writes would land on the new record's place
  // and be overwritten by the record at once; the next full store (at the
  // latest the close) writes it after the last record.
  if (!NeedLocks()) {
    MarkHeaderModified();
    return;
  }
  // Only the date and the count: the rest of the header stays as it is in
  // the file, whatever others stored there meanwhile.
  constexpr int from = TDbfTableHeader::kDateAt, to = TDbfTableHeader::kRecordCountAt + 4;
  uint8_t fixed[TDbfTableHeader::kSize];
  TableHeader().EncodeTo(fixed);
  WriteBlock(fixed + from, to - from, from);
}

void TDbfFile::WriteEndMark() {
  // In shared mode this runs under the header lock, as do the appends'
  // record writes: the end of the file stands still meanwhile.
  const uint8_t mark = kEofMark;
  WriteBlock(&mark, 1, RecordOffset(RecordCount() + 1));
}

std::string TDbfFile::MemoExtension() const { return version_ == kDbfVersionFoxPro ? ".fpt" : ".dbt"; }

bool TDbfFile::HasMemoFields() const {
  for (int i = 0; i < field_defs_->Count(); ++i)
    if (field_defs_->Items(i)->IsBlob()) return true;
  return false;
}

TDbfFieldDef* TDbfFile::FindField(const AnsiString& name) const {
  const AnsiString wanted = AnsiUpperCase(name);
  for (int i = 0; i < field_defs_->Count(); ++i)
    if (field_defs_->Items(i)->FieldName() == wanted) return field_defs_->Items(i);
  return nullptr;
}

// ---- Creation ------------------------------------------------------------------------

namespace {

// The stored name of a field: upper case, cut to the level's length.
AnsiString StoredFieldName(const TDbfFieldDef& def, int version) {
  return AnsiUpperCase(def.FieldName()).substr(0, size_t(TDbfFieldDescriptor::NameLength(version)));
}

int64_t NewHeaderSize(int count, int version) {
  return int64_t(count) * DescriptorSize(version) + FixedHeaderSize(version) + 1 +
         (version == kDbfVersionFoxPro ? TFoxProBacklink::kSize : 0);
}

}  // namespace

void TDbfFile::CheckNewTable(const TDbfFieldDefs& defs, int version) {
  const int count = defs.Count();
  if (count < 1 || count > kMaxFieldCount) throw EDbfError(Format(STRING_INVALID_FIELD_COUNT, {count}));
  std::set<AnsiString> seen;
  int64_t record_size = 1;
  for (int i = 0; i < count; ++i) {
    const TDbfFieldDef* def = defs.Items(i);
    const AnsiString name = StoredFieldName(*def, version);
    if (name.empty()) throw EDbfError(STRING_EMPTY_FIELD_NAME);
    if (!seen.insert(name).second) throw EDbfError(Format(STRING_DUPLICATE_FIELD_NAME, {name}));
    if (def->NativeFieldType() == '\0')
      throw EDbfError(Format(STRING_INVALID_FIELD_TYPE, {def->FieldName(), int(def->FieldType())}));
    // Only 'C' keeps a length above 255 (in the decimals byte).
    if (def->Size() < 0 || (def->NativeFieldType() != 'C' && (def->Size() > 255 || def->Precision() > 255)))
      throw EDbfError(Format(STRING_FIELD_OVERFLOW, {def->FieldName(), 255}));
    record_size += def->Size();
  }
  if (record_size > kMaxRecordSize) throw EDbfError(Format(STRING_RECORD_TOO_LARGE, {int(record_size)}));
  const int64_t header_size = NewHeaderSize(count, version);
  if (header_size > kMaxHeaderSize) throw EDbfError(Format(STRING_HEADER_TOO_LARGE, {int(header_size)}));
}

void TDbfFile::WriteNewHeader(const TDbfFieldDefs& defs, int memo_block_size) {
  const int version = version_;
  const bool foxpro = version == kDbfVersionFoxPro;
  const int count = defs.Count();
  CheckNewTable(defs, version);
  if (Mode() != pmMemoryCreate) CheckMemoFileFree(FileName(), defs, version);
  std::vector<AnsiString> names;
  int64_t record_size = 1;
  for (int i = 0; i < count; ++i) {
    names.push_back(StoredFieldName(*defs.Items(i), version));
    record_size += defs.Items(i)->Size();
  }
  const int64_t header_size = NewHeaderSize(count, version);

  SetRecordCount(0);
  if (language_id_ == 0) language_id_ = DbfGlobals().DefaultLanguageId();
  file_code_page_ = LanguageDriver(language_id_).CodePage;
  use_code_page_ = CodePageInUse(file_code_page_);

  std::vector<uint8_t> header(size_t(header_size), 0);
  TDbfTableHeader fixed_part;
  if (version == kDbfVersionDBase7) {
    fixed_part.Version = 4;
    TDbfLanguageDriverName driver;
    driver.Name = MakeLanguageDriverName(file_code_page_, LanguageDriver(language_id_).Locale, false).substr(0, 31);
    driver.EncodeTo(header.data());
  } else {
    fixed_part.Version = foxpro ? 2 : 3;
    fixed_part.LanguageId = version == kDbfVersionDBase3 ? 0 : language_id_;
  }

  field_defs_->Clear();
  field_defs_->SetDbfVersion(version);
  field_defs_->SetUseFloatFields(use_float_fields_);
  has_autoinc_ = false;
  lock_field_offset_ = lock_field_length_ = lock_user_length_ = 0;
  int offset = 1;
  for (int i = 0; i < count; ++i) {
    const TDbfFieldDef* def = defs.Items(i);
    const char letter = def->NativeFieldType();
    TDbfFieldDescriptor desc;
    desc.Name = names[size_t(i)];
    desc.Letter = letter;
    desc.Length = def->Size();
    desc.Decimals = def->Precision();
    if (foxpro) desc.RecordOffset = uint32_t(offset);
    desc.EncodeTo(header.data(), i, version);
    if (version == kDbfVersionDBase7 && letter == '+') has_autoinc_ = true;
    if (foxpro && fixed_part.Version == 2 && std::strchr("+0OTY", letter)) fixed_part.Version = 0x30;
    if (foxpro && letter == '+' && fixed_part.Version == 0x30) fixed_part.Version = 0x31;

    TDbfFieldDef* copy = field_defs_->AddFieldDef();
    copy->Assign(def);
    copy->SetFieldName(names[size_t(i)]);
    copy->SetOffset(offset);
    copy->SetAutoIncNext(0);
    offset += def->Size();
  }
  TDbfFieldDescriptor::EncodeEndAt(header.data(), count, version);

  if (HasMemoFields()) {
    if (version == kDbfVersionDBase3)
      fixed_part.Version |= 0x80;
    else if (foxpro && fixed_part.Version == 2)
      fixed_part.Version = 0xF5;
    else if (!foxpro)
      fixed_part.Version |= 0x88;
  }
  fixed_part.HeaderSize = uint16_t(header_size);
  fixed_part.RecordSize = uint16_t(record_size);
  fixed_part.EncodeTo(header.data());

  SetRecordSize(int(record_size));
  SetHeaderSize(int(header_size));
  std::memcpy(Header(), header.data(), header.size());
  StoreHeader();
  if (HasMemoFields() && !memo_file_) OpenMemoFile(true, memo_block_size);
}

// ---- Memo file ---------------------------------------------------------------------------

void TDbfFile::OpenMemoFile(bool create, int block_size) {
  memo_file_.reset();
  if (!HasMemoFields()) return;
  if (create) {
    memo_file_name_ = create_memo_name_.empty() ? ChangeFileExt(FileName(), MemoExtension()) : create_memo_name_;
    memo_file_exists_ = true;
  }
  if (memo_file_exists_)
    memo_file_ = NewMemoFile(version_);
  else
    memo_file_ = std::make_unique<TNullMemoFile>();
  memo_file_->SetDbfVersion(version_);
  memo_file_->SetFileName(memo_file_name_);
  // In the memory modes the memo file keeps its own memory stream.
  memo_file_->SetMode(Mode());
  memo_file_->SetAutoCreate(create);
  memo_file_->SetMemoRecordSize(create ? block_size : 0);
  memo_file_->OpenMemoFile();
}

int64_t TDbfFile::MemoBlock(const TDbfFieldDef& field, const uint8_t* record) const {
  const uint8_t* p = record + field.Offset();
  // Later FoxPro tables keep the block number as a 4-byte integer.
  if (field.Size() == 4) return GetLE32(p);
  const int64_t block = FieldTextToInt64(reinterpret_cast<const char*>(p), field.Size(), 0);
  return block > 0 ? block : 0;
}

void TDbfFile::SetMemoBlock(const TDbfFieldDef& field, uint8_t* record, int64_t block) const {
  uint8_t* p = record + field.Offset();
  if (field.Size() == 4) {
    PutLE32(p, uint32_t(std::max<int64_t>(0, block)));
    return;
  }
  char* text = reinterpret_cast<char*>(p);
  if (block <= 0) {
    std::memset(text, ' ', size_t(field.Size()));
    return;
  }
  if (!IntToFieldText(block, field.Size(), '0', text))
    throw EDbfError(Format(STRING_FIELD_OVERFLOW, {field.FieldName(), field.Size()}));
}

void TDbfFile::EnterExclusiveMode() {
  TPagedFile::EnterExclusiveMode();
  if (!IsSharedMode(Mode()) && memo_file_ && memo_file_->Active()) memo_file_->EnterExclusiveMode();
}

void TDbfFile::LeaveExclusiveMode() {
  if (memo_file_ && memo_file_->Active()) memo_file_->LeaveExclusiveMode();
  TPagedFile::LeaveExclusiveMode();
  // A memo file opened while the table was exclusive (a pack reopens both)
  // follows the table back to its shared mode.
  if (memo_file_ && memo_file_->Active() && Active() && memo_file_->Mode() != Mode()) {
    memo_file_->CloseMemoFile();
    memo_file_->SetMode(Mode());
    memo_file_->OpenMemoFile();
  }
}

// ---- Record operations ----------------------------------------------------------------------

void TDbfFile::InitRecord(uint8_t* record) const {
  std::memset(record, ' ', size_t(RecordSize()));
  for (int i = 0; i < field_defs_->Count(); ++i) {
    const TDbfFieldDef* def = field_defs_->Items(i);
    uint8_t* p = record + def->Offset();
    const char letter = def->NativeFieldType();
    // FoxPro keeps 'T' and 'Y' in binary: blanks there would read as a date
    // and an amount instead of as empty.
    const bool binary = std::strchr("+@IO", letter) != nullptr ||
                        (version_ == kDbfVersionFoxPro && (letter == 'T' || letter == 'Y'));
    if (binary && letter != '\0') std::memset(p, 0, size_t(def->Size()));
    if (def->HasDefault())
      std::memcpy(p, def->DefaultBuf().data(), std::min<size_t>(def->DefaultBuf().size(), size_t(def->Size())));
  }
}

void TDbfFile::StampLockField(uint8_t* record) const {
  if (!HasLockField()) return;
  uint8_t* p = record + lock_field_offset_;
  PutLE16(p, uint16_t(GetLE16(p) + 1));  // wraps past 0xFFFF
  int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0, msec = 0;
  DecodeDateTime(Now(), year, month, day, hour, minute, second, msec);
  p[2] = uint8_t(hour);
  p[3] = uint8_t(minute);
  p[4] = uint8_t(second);
  p[5] = uint8_t(std::clamp(year - 1900, 0, 255));
  p[6] = uint8_t(month);
  p[7] = uint8_t(day);
  std::memset(p + 8, ' ', size_t(lock_field_length_ - 8));
  const std::string_view name = DbfGlobals().ComputerName();
  std::memcpy(p + 8, name.data(), std::min<size_t>(name.size(), size_t(lock_user_length_)));
}

void TDbfFile::ApplyAutoIncrement(uint8_t* record) {
  if (!has_autoinc_ || version_ != kDbfVersionDBase7) return;
  const bool shared = NeedLocks();
  if (shared) LockRecord(0, true);
  storing_counters_ = true;
  TScopeExit stored([this, shared] {
    storing_counters_ = false;
    if (shared) UnlockRecord(0);
  });
  // The descriptors' next values: from the file when others may have
  // taken values since it was read.
  if (shared) ReadSharedCounters();
  for (int i = 0; i < field_defs_->Count(); ++i) {
    TDbfFieldDef* def = field_defs_->Items(i);
    if (def->NativeFieldType() != '+' || def->Size() < 4) continue;
    const uint32_t next = def->AutoIncNext();
    PutBE32(record + def->Offset(), next ^ 0x80000000u);
    def->SetAutoIncNext(next + 1);
    if (HoldsDescriptor(i)) {
      TDbfFieldDescriptor desc = FieldDescriptor(i);
      desc.AutoIncNext = next + 1;
      SetFieldDescriptor(i, desc);
    }
  }
  StoreHeader();
}

void TDbfFile::ReadSharedCounters() {
  // Only the counters' bytes are read, over their place in an image of the
  // header's part that holds them: the rest stays as this open knows it.
  constexpr int count_at = TDbfTableHeader::kRecordCountAt;
  uint8_t fixed[TDbfTableHeader::kSize];
  TableHeader().EncodeTo(fixed);
  ReadBlock(fixed + count_at, 4, count_at);
  SetTableHeader(TDbfTableHeader::DecodeFrom(fixed));
  if (version_ != kDbfVersionDBase7) return;
  for (int i = 0; i < field_defs_->Count(); ++i) {
    TDbfFieldDef* def = field_defs_->Items(i);
    if (def->NativeFieldType() != '+' || !HoldsDescriptor(i)) continue;
    uint8_t desc[TDbfFieldDescriptor::kMaxSize];
    FieldDescriptor(i).EncodeTo(desc, version_);
    constexpr int next_at = TDbfFieldDescriptor::kAutoIncNextAt;
    const bool read = ReadBlock(desc + next_at, 4, TDbfFieldDescriptor::Offset(version_, i) + next_at) == 4;
    const TDbfFieldDescriptor stored = TDbfFieldDescriptor::DecodeFrom(desc, version_);
    SetFieldDescriptor(i, stored);
    if (read) def->SetAutoIncNext(stored.AutoIncNext);
  }
}

bool TDbfFile::HoldsDescriptor(int index) const {
  return TDbfFieldDescriptor::Offset(version_, index + 1) <= HeaderSize();
}

void TDbfFile::UndoAppend(int64_t n, const uint8_t* record, size_t keyed, bool indexes_damaged) {
  for (size_t i = 0; i < keyed; ++i) {
    TDbfIndexKeys& index = *index_files_[i];
    index.DeleteRecordKey(n, record);
    if (index.IndexWriteError()) indexes_damaged = true;
    index.ClearIndexWriteError();
  }
  ClearWriteError();
  throw EDbfWriteError(indexes_damaged ? STRING_WRITE_INDEX_ERROR : STRING_WRITE_ERROR);
}

int64_t TDbfFile::AppendRecord(uint8_t* record) {
  // The whole append runs under the header lock. Without it a process could
  // take the slot after one that another process has locked but not yet
  // written, see the file grow past its own candidate, give that candidate up
  // and leave a slot that nobody ever fills; and end marks of others could
  // land on records between their writes.
  THeaderLock header_lock(this);

  // The first record number this process can lock: two processes appending
  // at once never write the same slot. The slot's lock goes with every way
  // out of the append, before the header lock.
  // The first candidate follows the count last seen (others can only have
  // added to it); the file's size, asked once the slot is held, tells
  // whether the slot is still free: a slot that another process has filled
  // and released meanwhile is no candidate.
  TRecordLock slot(this);
  int64_t n = KnownRecordCount() + 1;
  for (;;) {
    if (n > int64_t(UINT32_MAX)) throw EDbfError(STRING_RECORD_LOCKED);
    if (!slot.TryLock(n)) {
      ++n;
      continue;
    }
    if (!NeedLocks()) break;
    const int64_t count = RecordCount();
    if (count < n) break;
    slot.Unlock();
    n = count + 1;
  }

  ApplyAutoIncrement(record);
  for (const auto& index : index_files_) {
    int64_t holder = 0;
    AnsiString key;
    if (index->CheckKeyViolation(record, &holder, &key))
      throw EDbfError(Format(STRING_KEY_VIOLATION, {index->IndexName(), holder, TrimRight(key)}));
  }

  size_t keyed = 0;
  try {
    for (; keyed < index_files_.size(); ++keyed) {
      TDbfIndexKeys& index = *index_files_[keyed];
      index.InsertRecordKey(n, record);
      if (index.IndexWriteError()) UndoAppend(n, record, keyed + 1, true);
    }
  } catch (const EDbfWriteError&) {
    throw;
  } catch (...) {
    // A key the index refused: the keys inserted before it go again.
    for (size_t i = 0; i < keyed; ++i) index_files_[i]->DeleteRecordKey(n, record);
    throw;
  }

  // Others' appends count.
  if (NeedLocks()) ReadSharedCounters();
  const uint32_t old_count = HeaderRecordCount();
  storing_counters_ = true;
  // The record goes before the count that holds it: a process stopped in
  // between leaves a record the header does not count yet (an open counts
  // it from the file's size), never a count of a record that is not there.
  StampLockField(record);
  WriteRecordAt(n, record);
  bool failed = WriteError();
  if (!failed) {
    SetHeaderRecordCount(old_count + 1);
    StoreAppendedCount();
    failed = WriteError();
  }
  if (failed) {
    // The count must not stay raised for a record that is not kept; what
    // was written of the record goes again, unless other records follow it.
    ClearWriteError();
    if (Stream()->Size() <= RecordOffset(n + 1)) SetRecordCount(n - 1);
    SetHeaderRecordCount(old_count);
    StoreHeader();
  }
  storing_counters_ = false;
  if (failed) UndoAppend(n, record, keyed, false);
  return n;
}

void TDbfFile::AppendRecords(uint8_t* records, size_t count, size_t* appended) {
  *appended = 0;
  const size_t size = size_t(RecordSize());
  const auto one_by_one = [&] {
    for (; *appended < count; ++*appended) AppendRecord(records + *appended * size);
  };
  // Autoincrement counters are taken record by record, and so are the keys
  // of a file that cannot take them in batches.
  if (count <= 1 || has_autoinc_) return one_by_one();
  for (const auto& index : index_files_)
    if (!index->TakesKeyBatches()) return one_by_one();
  {
    THeaderLock header_lock(this);
    // Under the header lock the end of the file stands still: the batch's
    // slots follow the last record. They are locked as one range, for
    // readers and editors that go by record locks.
    const int64_t n = RecordCount() + 1;
    const int64_t last = n + int64_t(count) - 1;
    if (last > int64_t(UINT32_MAX)) throw EDbfError(STRING_RECORD_LOCKED);
    const bool ranged = NeedLocks() && VirtualLocks();
    if (!ranged || LockSection(kVirtualLockBase - last, int64_t(count), false)) {
      TScopeExit unlock_slots([&] {
        if (ranged) UnlockSection(kVirtualLockBase - last, int64_t(count));
      });
      for (size_t i = 0; i < count; ++i) StampLockField(records + i * size);
      // The keys go first, each index file's in one change of it, as a
      // record's keys go before the record.
      // unkey takes the keys of the records from `from` on out of the first
      // `files` index files again; whether any of them then failed to write.
      size_t keyed = 0;
      const auto unkey = [&](size_t files, size_t from, bool indexes_damaged) {
        for (size_t f = 0; f < files; ++f) {
          TDbfIndexKeys& index = *index_files_[f];
          for (size_t i = from; i < count; ++i) index.DeleteRecordKey(n + int64_t(i), records + i * size);
          if (index.IndexWriteError()) indexes_damaged = true;
          index.ClearIndexWriteError();
        }
        return indexes_damaged;
      };
      try {
        for (; keyed < index_files_.size(); ++keyed) {
          TDbfIndexKeys& index = *index_files_[keyed];
          index.InsertRecordKeys(n, records, count, size);
          if (index.IndexWriteError()) {
            // The file has undone its own change; the others go back too.
            index.ClearIndexWriteError();
            unkey(keyed, 0, true);
            ClearWriteError();
            throw EDbfWriteError(STRING_WRITE_INDEX_ERROR);
          }
        }
      } catch (const EDbfWriteError&) {
        throw;
      } catch (...) {
        // A key the file refused: the keys of the batch go again, also
        // those the refusing file took before it.
        unkey(std::min(keyed + 1, index_files_.size()), 0, false);
        throw;
      }
      const auto failed = [&](size_t from) {
        const bool damaged = unkey(keyed, from, false);
        ClearWriteError();
        throw EDbfWriteError(damaged ? STRING_WRITE_INDEX_ERROR : STRING_WRITE_ERROR);
      };
      // The records first, then the count that takes them in: stopped
      // between the two, the header still counts whole records only, which
      // any reader can trust (an open counts the rest from the file's size).
      // The header lock is held already: the stores below do not take it.
      TScopedValue<bool> storing(storing_counters_, true, false);
      WriteRecordsAt(n, records, int64_t(count));
      const bool records_failed = WriteError();
      ClearWriteError();
      // A write that fell short (a full disk) keeps the records that fit
      // whole, as appends one by one would have; the part of one goes again.
      // Nothing follows them: the header lock keeps other appenders out.
      int64_t landed = int64_t(count);
      if (records_failed) {
        landed = std::clamp<int64_t>((Stream()->Size() - RecordOffset(n)) / int64_t(size), 0, int64_t(count));
        SetRecordCount(n - 1 + landed);
        ClearWriteError();
      }
      if (landed > 0) {
        if (NeedLocks()) ReadSharedCounters();
        const uint32_t old_count = HeaderRecordCount();
        SetHeaderRecordCount(old_count + uint32_t(landed));
        StoreAppendedCount();
        if (WriteError()) {
          // Not counted, the records are not kept either.
          ClearWriteError();
          SetHeaderRecordCount(old_count);
          StoreHeader();
          SetRecordCount(n - 1);
          ClearWriteError();
          failed(0);
        }
      }
      *appended = size_t(landed);
      if (!records_failed) return;
      failed(size_t(landed));
    }
  }
  // Another process holds a slot after the last record (a record lock
  // outside an append): the records find their slots one by one.
  one_by_one();
}

void TDbfFile::LockRecordForEdit(int64_t n, uint8_t* record) {
  if (n < 1 || n > RecordCount()) throw EDbfError(dbtext::kRecordNotFound);
  if (!LockRecord(n, false)) throw EDbfError(STRING_RECORD_LOCKED);
  if (ReadRecordAt(n, record) != RecordSize()) {
    UnlockRecord(n);
    throw EDbfError(dbtext::kRecordNotFound);
  }
  std::memcpy(prev_buffer_.data(), record, size_t(RecordSize()));
  if (!HasLockField()) return;
  StampLockField(record);
  WriteRecordAt(n, record);
  if (WriteError()) {
    ClearWriteError();
    UnlockRecord(n);
    throw EDbfWriteError(STRING_WRITE_ERROR);
  }
}

void TDbfFile::UpdateRecord(int64_t n, const uint8_t* record) {
  // Only a record LockRecordForEdit found is written back.
  assert(n >= 1 && n <= RecordCount() && "an update names a record the table does not hold");
  bool indexes_damaged = false;
  {
    TScopeExit unlock([this, n] { UnlockRecord(n); });
    // An index file whose write failed has put its own bytes back; the
    // others hold the new keys until the record is known to be written.
    std::vector<TDbfIndexKeys*> rekeyed;
    for (const auto& index : index_files_) {
      index->UpdateRecordKey(n, prev_buffer_.data(), record);
      if (index->IndexWriteError())
        indexes_damaged = true;
      else
        rekeyed.push_back(index.get());
      index->ClearIndexWriteError();
    }
    // A record written beside a tag that lacks its new key would be answered
    // wrongly by that tag: the record stays as it was.
    if (!indexes_damaged && !HoldMarkWrite(n, record)) WriteRecordAt(n, record);
    if (WriteError() || indexes_damaged) {
      // The file still holds the record as it was: its keys go back to match it.
      const uint8_t* previous = prev_buffer_.data();
      for (TDbfIndexKeys* index : rekeyed) {
        index->UpdateRecordKey(n, record, previous);
        if (previous[0] == '*' && record[0] != '*') index->RemoveDeletedRecordKey(n, previous);
        if (previous[0] != '*' && record[0] == '*') index->RestoreRecalledRecordKey(n, previous);
        if (index->IndexWriteError()) indexes_damaged = true;
        index->ClearIndexWriteError();
      }
    }
  }
  if (WriteError() || indexes_damaged) {
    ClearWriteError();
    throw EDbfWriteError(indexes_damaged ? STRING_WRITE_INDEX_ERROR : STRING_WRITE_ERROR);
  }
}

bool TDbfFile::HoldMarkWrite(int64_t n, const uint8_t* record) {
  // Only a change of the deletion mark waits: a record torn by a kill in
  // the held write is then the record with or without its mark. A table
  // with index files writes at once, its keys having moved already, and so
  // does one whose last write failed, whose error is this record's.
  const size_t size = size_t(RecordSize());
  if (!index_files_.empty() || WriteError() || size < 1 ||
      std::memcmp(record + 1, prev_buffer_.data() + 1, size - 1) != 0)
    return false;
  return WriteRecordLater(n, record);
}

void TDbfFile::EndHeldMarks() {
  EndHeldWrites();
  if (!WriteError()) return;
  ClearWriteError();
  throw EDbfWriteError(STRING_WRITE_ERROR);
}

void TDbfFile::RemoveRecordKeys(int64_t n, const uint8_t* record) {
  for (const auto& index : index_files_) index->RemoveDeletedRecordKey(n, record);
}

void TDbfFile::RestoreRecordKeys(int64_t n, const uint8_t* record) {
  for (const auto& index : index_files_) index->RestoreRecalledRecordKey(n, record);
}

void TDbfFile::SetDeletionMark(int64_t n, uint8_t* record, bool deleted) {
  // Only a record LockRecordForEdit found has its keys moved.
  assert(n >= 1 && n <= RecordCount() && "a deletion mark names a record the table does not hold");
  if (deleted) {
    record[0] = '*';
    RemoveRecordKeys(n, record);
    return;
  }
  if (record[0] != '*') return;
  record[0] = ' ';
  try {
    RestoreRecordKeys(n, record);
  } catch (...) {
    record[0] = '*';
    throw;
  }
}
