// Index files: tags, opening, creating and deleting tags, keys and collation.
// The bytes of the files are described in dbf_idxformat.h.
#include "dbf/dbf_idxfile.h"

#include <algorithm>
#include <cassert>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>
#include <unordered_map>

#include "dbf/dbf_idxfile_impl.h"
#include "dbf/dbf_lang.h"
#include "dbf/dbf_packmark.h"
#include "dbf/dbf_parser.h"
#include "toolkit/core/binary.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"
#include "toolkit/sys/files.h"

const char* const STRING_INVALID_INDEX_FILE = "Invalid index file.";
const char* const STRING_INDEX_EXPRESSION_TEXT_TOO_LONG = "Index expression too long: %d characters (at most 219).";
const char* const STRING_INDEX_UPDATE_CUT_SHORT =
    "The last update of index file \"%s\" was cut short and its tags do not match the table; open the table "
    "for writing to rebuild them.";
const char* const STRING_INVALID_INDEX_TAG = "Invalid index file \"%s\": %s%s.";

// ---- TLCIDList --------------------------------------------------------------

bool TLCIDList::Contains(uint32_t lcid) {
  const uint32_t id = lcid & 0xFFFF;
  if ((lcid >> 16) != 0 || id == 0 || id == kLocaleUserDefault || id == kLocaleSystemDefault) return false;
  return std::strcmp(LcidToLocaleName(lcid), "root") != 0;
}

// ---- TIndexFile: tags -----------------------------------------------------------

TIndexFile::TIndexFile(TDbfFile* dbf_file) : dbf_file_(dbf_file) {}

TIndexFile::~TIndexFile() {
  try {
    CloseIndexFile();
  } catch (...) {
    // A destructor must not throw; unwritten nodes show at the next open.
  }
}

void TIndexFile::Corrupt() const { throw EDbfError(STRING_INVALID_INDEX_FILE); }

void TIndexFile::AssertFailed(const char* what) {
  throw EDbfError(Format("Assertion failed: %s (Dbf_IdxFile).", {AnsiString(what)}));
}

TIndexFile::Tag* TIndexFile::Current() const {
  return selected_ >= 0 && selected_ < int(tags_.size()) ? tags_[size_t(selected_)].get() : nullptr;
}

uint8_t* TIndexFile::TagHeader() const {
  Tag* tag = Current();
  if (!mdx_) return const_cast<TIndexFile*>(this)->Header();
  return tag ? tag->header.data() : nullptr;
}

int TIndexFile::TagEntryLength() const { return FileHeader().TagEntryLength; }

TMdxFileHeader TIndexFile::FileHeader() const { return TMdxFileHeader::Fields(Header()); }

TIndexTagHeader TIndexFile::TagHeaderFields() const { return TIndexTagHeader::Fields(TagHeader()); }

uint32_t TIndexFile::NextFreePage() const {
  // NDX: the file header is its tag's header, whose page count is the next free page.
  return mdx_ ? FileHeader().NextFreePage : TIndexTagHeader::Fields(Header()).Pages;
}

void TIndexFile::SetNextFreePage(uint32_t page) {
  if (mdx_)
    Recode<TMdxFileHeader>(Header(), [page](auto& h) { h.NextFreePage = page; });
  else
    Recode<TNdxFileHeader>(Header(), [page](auto& h) { h.Tag.Pages = page; });
}

void TIndexFile::SetFileTagCount(int count) {
  Recode<TMdxFileHeader>(Header(), [count](auto& h) { h.TagCount = uint16_t(count); });
}

int64_t TIndexFile::RootPage() const { return TagHeaderFields().RootPage; }

void TIndexFile::SetRootPage(int64_t page) {
  TIndexTagHeader h = TagHeaderFields();
  h.RootPage = uint32_t(page);
  h.EncodeTo(TagHeader());
}

void TIndexFile::EndExpression() {
  // The expression field ends within its bytes, whatever the file held.
  Recode<TIndexTagHeader>(TagHeader(), [](auto& h) { h.EndExpressionField(); });
}
int TIndexFile::TagNameLength() const { return version_ == 6 ? kLongTagNameLength : kTagNameLength; }
TMdxTagEntry TIndexFile::TagEntry(int position) const {
  return TMdxTagEntry::Fields(Header(), position, TagEntryLength(), version_ == 6);
}

void TIndexFile::SetTagEntry(int position, const TMdxTagEntry& entry) { entry.EncodeTo(Header(), position); }

uint8_t TIndexFile::UpdateMarks() const {
  return mdx_ ? FileHeader().UpdateMarks : TNdxFileHeader::Fields(Header()).UpdateMarks;
}

void TIndexFile::SetUpdateMarks(uint8_t count) {
  if (mdx_)
    Recode<TMdxFileHeader>(Header(), [count](auto& h) { h.UpdateMarks = count; });
  else
    Recode<TNdxFileHeader>(Header(), [count](auto& h) { h.UpdateMarks = count; });
}

TIndexPage* TIndexFile::Root() const {
  Tag* tag = Current();
  return tag ? tag->root.get() : nullptr;
}

TIndexPage* TIndexFile::Leaf() const {
  TIndexPage* node = Root();
  while (node && node->IsInterior() && node->OnEntry() && node->Child()) node = node->Child();
  return node;
}

std::unique_ptr<TIndexPage> TIndexFile::NewPage(TIndexPage* parent) {
  if (mdx_) return std::make_unique<TMdxPage>(this, parent);
  return std::make_unique<TNdxPage>(this, parent);
}

char TIndexFile::KeyType() const { return Current() ? Current()->key_type : 0; }
int TIndexFile::KeyLength() const { return Current() ? Current()->key_length : 0; }
int TIndexFile::EntryLength() const { return Current() ? Current()->entry_length : 0; }
int TIndexFile::MaxKeys() const { return Current() ? Current()->max_keys : 0; }
bool TIndexFile::Descending() const { return Current() && Current()->descending; }
int TIndexFile::UniqueMode() const { return Current() ? Current()->unique : 0; }
bool TIndexFile::RangeActive() const { return !ranges_off_ && Current() && Current()->range; }

AnsiString TIndexFile::Expression() const {
  if (TagHeader() == nullptr) return AnsiString();
  return AnsiString(TagHeaderFields().Expression);
}

int TIndexFile::TagCount() const { return int(tags_.size()); }

AnsiString TIndexFile::TagName(int position) const {
  if (position < 0 || position >= TagCount()) return AnsiString();
  if (!mdx_) return AnsiString(ExtractFileName(FileName()));
  return AnsiString(TagEntry(position).Name.substr(0, size_t(TagNameLength())));
}

bool TIndexFile::SelectTag(int position) {
  if (position < 0 || position >= TagCount()) return false;
  selected_ = position;
  return true;
}

AnsiString IndexTagName(std::string_view name, int name_length) {
  return AnsiUpperCase(Trim(name)).substr(0, size_t(std::max(name_length, 0)));
}

int TIndexFile::FindTag(std::string_view name) const {
  const AnsiString wanted = StoredTagName(name);
  // Names another writer stored in lower case are found too.
  for (int i = 0; i < TagCount(); ++i)
    if (StoredTagName(TagName(i)) == wanted) return i;
  return -1;
}

bool TIndexFile::SelectTag(const AnsiString& name) {
  if (!mdx_) return SelectTag(0);
  return SelectTag(FindTag(name));
}

void TIndexFile::ListTagNames(TStrings& list) {
  if (!mdx_) return;
  for (int i = 0; i < TagCount(); ++i) list.AddObject(TagName(i), this);
}

bool TIndexFile::ReadIndexDef(const AnsiString& name, TIndexTagDef* def) {
  const int keep = selected_;
  if (!SelectTag(name)) return false;
  def->IndexFile = mdx_ ? TagName(selected_) : AnsiString(ExtractFileName(FileName()));
  def->SortField = Expression();
  def->Options = TIndexOptions{ixExpression};
  if (Descending()) def->Options.Include(ixDescending);
  if (UniqueMode() == 1) def->Options.Include(ixUnique);
  if (UniqueMode() == 2) def->Options.Include(ixPrimary);
  def->FromFile = true;
  selected_ = keep;
  return true;
}

// ---- opening -----------------------------------------------------------------------

void TIndexFile::OpenIndexFile() {
  if (Active()) return;
  mdx_ = SameText(ExtractFileExt(FileName()), ".mdx");
  SetVirtualLocks(false);
  SetPageOffsetByHeader(false);
  SetHeaderOffset(0);
  SetRecordSize(kPageSize);
  OpenStream();
  {
    TScopeFail unopened([this] {
      tags_.clear();
      selected_ = -1;
      CloseStream();
    });
    // A shared file is read under its header's lock, which every change
    // holds: the tags are never seen half changed.
    bool shared_read = NeedLocks() && Mode() != pmSharedCreate;
    if (shared_read && !LockSectionShared(0, kPageSize, true)) throw EDbfError(STRING_RECORD_LOCKED);
    const auto unlock = [this, &shared_read] {
      if (shared_read) UnlockSection(0, kPageSize);
      shared_read = false;
    };
    TScopeExit unlock_on_exit(unlock);
    SetHeaderSize(mdx_ ? kMdxHeaderSize : kNdxHeaderSize);
    ReadHeader();
    tags_.clear();
    journal_.reset();
    change_depth_ = 0;
    header_held_ = false;
    writer_slot_ = -1;
    rebuild_pending_ = false;
    change_failed_ = false;
    found_cut_short_ = false;
    pending_tag_ = false;
    known_size_ = -1;
    upper_nodes_.clear();
    selected_ = -1;
    unusable_ = false;
    maintained_ = true;
    table_code_page_ = dbf_file_ ? dbf_file_->UseCodePage() : GetACP();
    const TPageFileMode mode = Mode();
    const bool creating = mode == pmMemoryCreate || mode == pmExclusiveCreate || mode == pmSharedCreate;
    if (creating && (mode != pmMemoryCreate || Stream()->Size() == 0)) {
      // New MDX files always get dBase IV tag entries: the header byte that
      // would announce dBase 7 entries is never written, so anything else
      // would not read back.
      version_ = mdx_ ? 3 : 2;
      ClearIndex();
      ChooseCollation();
      return;
    }
    if (Stream()->Size() < (mdx_ ? kMdxHeaderSize : kNdxHeaderSize) || HeaderFault()) Corrupt();
    if (mdx_) version_ = FileHeader().Version == 3 ? 6 : 3;
    else version_ = 2;
    ChooseCollation();
    if (unusable_) return;
    // Counts of writers that live are theirs to take back; one more is an
    // update whose writer died.
    found_cut_short_ = UpdateMarks() != 0 && UpdateMarks() > WritersElsewhere();
    // The nodes of a change cut short are not read before the tags are rebuilt.
    ReadTags(!found_cut_short_);
    if (!tags_.empty()) selected_ = 0;
    unlock();
    if (found_cut_short_ && !rekeying_beside_) RecoverCutShortUpdate();
  }
}

void TIndexFile::RecoverCutShortUpdate() {
  const bool writable = Mode() != pmReadOnly && maintained_ && dbf_file_ != nullptr;
  if (writable) {
    // Nobody else may write the table while its keys are gathered again.
    TExclusiveMode exclusive(dbf_file_->NeedLocks() ? dbf_file_ : nullptr);
    if (!dbf_file_->NeedLocks()) {
      RekeyAll();
      if (WriteError()) throw EDbfWriteError(STRING_WRITE_INDEX_ERROR);
      return;
    }
  }
  // Kept as it is only when every tag still matches the table.
  {
    TScopedValue<int> keep(selected_);
    for (int i = 0; i < TagCount(); ++i) {
      selected_ = i;
      LoadRoot(*tags_[size_t(i)]);
    }
  }
  std::vector<std::string> faults;
  CheckIntegrity(faults);
  if (!faults.empty()) throw EDbfError(Format(STRING_INDEX_UPDATE_CUT_SHORT, {Utf8ToAnsi(ExtractFileName(FileName()))}));
}

void TIndexFile::CloseIndexFile() {
  if (!Active()) return;
  TScopeExit release([this] {
    tags_.clear();
    writer_slot_ = -1;
    pending_tag_ = false;
    known_size_ = -1;
    upper_nodes_.clear();
    selected_ = -1;
    CloseStream();
  });
  FlushPages();
}

void TIndexFile::ChooseCollation() {
  if (!mdx_) return SetLocale(kDefaultCollationLocale);
  const uint8_t table_id = dbf_file_ ? dbf_file_->LanguageId() : 0;
  const uint8_t index_id = FileHeader().LanguageId;
  TLocaleError error = leNone;
  uint32_t locale = kDefaultCollationLocale;
  if (table_id != 0 && index_id != 0 && table_id != index_id) {
    error = leLanguageMismatch;
  } else {
    const uint8_t id = table_id != 0 ? table_id : index_id;
    if (id != 0) {
      locale = LanguageDriver(id).Locale;
      if (locale == kLangNoLocale)
        error = leNoLocale;
      else if (locale != kDefaultCollationLocale && !TLCIDList::Contains(locale))
        error = leNotInstalled;
    }
  }
  if (error != leNone) {
    uint32_t solution = 0;
    if (OnLocaleError) OnLocaleError(error, solution);
    locale = kDefaultCollationLocale;
    if (solution == 0)
      unusable_ = true;
    else if (solution == 1)
      maintained_ = false;
    else
      locale = solution;
  }
  SetLocale(locale);
}

void TIndexFile::SetLocale(uint32_t locale) {
  locale_ = locale;
  collation_.emplace(locale, false);
  collation_code_page_ = locale == kDefaultCollationLocale ? table_code_page_ : LocaleAnsiCodePage(locale);
  collation_chars_.clear();
  key_prefixes_.reset();
  if (locale == kDefaultCollationLocale || IsMultiByteCodePage(table_code_page_) ||
      IsMultiByteCodePage(collation_code_page_))
    return;
  // Single-byte code pages: every byte's character once, not per comparison.
  try {
    std::vector<char16_t> chars(256);
    for (int b = 0; b < 256; ++b) {
      const char byte = char(b);
      const std::string converted = ConvertCodePage(std::string_view(&byte, 1), table_code_page_, collation_code_page_);
      const std::u16string wide = MultiByteToWide(converted, collation_code_page_);
      chars[size_t(b)] = wide.empty() ? u'?' : wide[0];
    }
    collation_chars_ = std::move(chars);
  } catch (const EConvertError&) {
    // A code page the converter lacks: compare the bytes.
    locale_ = kDefaultCollationLocale;
  }
}

TIndexTagHeader TIndexFile::JudgedTagHeader() const {
  auto header = TIndexTagHeader::DecodeFrom(TagHeader(), mdx_);
  if (!header) Corrupt();
  return std::move(header).Value();
}

void TIndexFile::ComputeLayout(const TIndexTagHeader& header) {
  Tag& tag = *Current();
  const int overhead = mdx_ ? 4 : 8;
  const int room = NodeSize() - (mdx_ ? 8 : 4);
  tag.key_type = char(header.KeyType);
  const int key_length = header.KeyLength;
  int entry_length = header.EntryLength;
  // A stored entry length that would not fit the key or a node of two keys
  // is recomputed from the key length.
  if (entry_length < key_length + overhead || entry_length > room / 2) entry_length = RoundUp4(key_length + overhead);
  int max_keys = room / entry_length;
  const int stored_max = header.KeysPerNode;
  if (stored_max >= 4 && stored_max < max_keys) max_keys = stored_max;
  tag.key_length = key_length;
  tag.entry_length = entry_length;
  tag.max_keys = max_keys;
  tag.descending = (header.Flags & 0x08) != 0;
  tag.unique = header.Uniqueness == 0x21 ? 2 : (header.Uniqueness != 0 || (header.Flags & 0x40) != 0 ? 1 : 0);
}

void TIndexFile::CompileTag(Tag& tag) {
  tag.parser = std::make_unique<TDbfParser>(dbf_file_);
  const AnsiString expression = Expression();
  try {
    tag.parser->CompileText(expression);
  } catch (const EDbfError&) {
    throw;
  } catch (const Exception&) {
    // A key expression that does not parse: the header is damaged.
    Corrupt();
  }
  const TExprKind kind = tag.parser->GetResultKind();
  const bool text = kind == ekString;
  const bool number = kind == ekInteger || kind == ekLargeInt || kind == ekFloat;
  if ((tag.key_type == 'C' && !text) || (tag.key_type == 'N' && !number)) Corrupt();
  if (auto fault = TagHeaderFields().KeyLengthFault(tag.parser->ResultLength())) TagFault(*fault);
}

void TIndexFile::TagFault(const std::string& reason) const {
  throw EDbfError(Format(STRING_INVALID_INDEX_TAG,
                         {AnsiString(ExtractFileName(FileName())),
                          mdx_ ? "tag " + Trim(TagName(selected_)) + ": " : AnsiString(), AnsiString(reason)}));
}

void TIndexFile::ReadTags(bool load_roots) {
  if (!mdx_) {
    auto tag = std::make_unique<Tag>();
    tags_.push_back(std::move(tag));
    selected_ = 0;
    LoadTag(*tags_.back(), load_roots);
    return;
  }
  const int count = FileHeader().TagCount;
  for (int i = 0; i < count; ++i) {
    auto tag = std::make_unique<Tag>();
    const auto judged = TMdxTagEntry::DecodeFrom(Header(), i, TagEntryLength(), version_ == 6,
                                                 [this](int64_t page) { return NodeInFile(page); });
    if (!judged) Corrupt();
    const TMdxTagEntry& entry = *judged;
    tag->header_page = entry.HeaderPage;
    tag->header.assign(1024, 0);
    if (!ReadNode(tag->header_page, tag->header.data())) Corrupt();
    tags_.push_back(std::move(tag));
    selected_ = i;
    LoadTag(*tags_.back(), load_roots);
  }
}

void TIndexFile::LoadTag(Tag& tag, bool load_root) {
  ComputeLayout(JudgedTagHeader());
  EndExpression();
  CompileTag(tag);
  tag.root = NewPage(nullptr);
  if (load_root) LoadRoot(tag);
}

void TIndexFile::LoadRoot(Tag& tag) {
  const int64_t root = RootPage();
  // A root outside a file read from disk means the file was cut; 0 is an
  // empty tag.
  if (root != 0 && !NodeInFile(root)) Corrupt();
  tag.root->LoadPage(root);
}

std::optional<std::string> TIndexFile::HeaderFault() {
  const int64_t pages = (NodeFileSize() + kPageSize - 1) / kPageSize;
  std::string reason = mdx_ ? TMdxFileHeader::DecodeFrom(Header(), pages).Reason()
                            : TNdxFileHeader::DecodeFrom(Header(), pages).Reason();
  if (reason.empty()) return std::nullopt;
  return reason;
}

void TIndexFile::ReadTagHeader(Tag& tag) {
  if (mdx_) {
    if (!ReadNode(tag.header_page, tag.header.data())) Corrupt();
    // Memory holds the disk's header now: a later flush must not write an
    // older state over what others wrote since.
    tag.header_modified = false;
  } else {
    ReadHeader();
  }
  const int key_length = tag.key_length;
  ComputeLayout(JudgedTagHeader());
  EndExpression();
  // Another process that rebuilt the tag with another key: the compiled
  // expression no longer describes it.
  if (tag.key_length != key_length) Corrupt();
}

void TIndexFile::WriteTagHeader(Tag& tag) {
  if (!mdx_) {
    TPagedFile::StoreHeader();
    return;
  }
  if (tag.header_page > 0) WriteNode(tag.header_page, tag.header.data());
  tag.header_modified = false;
}

void TIndexFile::StoreFileHeader() {
  // A run of insertions writes the header after the nodes it points at.
  if (batch_held_)
    MarkHeaderModified();
  else
    TPagedFile::StoreHeader();
}

void TIndexFile::StoreHeader() {
  StoreFileHeader();
  Tag* tag = Current();
  if (!mdx_ || tag == nullptr) return;
  if (NeedLocks())
    WriteTagHeader(*tag);
  else
    tag->header_modified = true;
}

void TIndexFile::WriteModifiedTagHeaders() {
  if (!mdx_) return;
  for (auto& tag : tags_)
    if (tag->header_modified) WriteTagHeader(*tag);
}

void TIndexFile::WriteModified() {
  for (auto& tag : tags_)
    if (tag->root) tag->root->WriteChain();
  WriteModifiedTagHeaders();
  // The header points at the nodes: they go first, so that a process stopped
  // in between leaves nodes nobody points at, never a pointer to nothing.
  WriteCachedNodes();
}

void TIndexFile::FlushPages() {
  if (!Active()) return;
  WriteModified();
  if (pending_tag_) {
    // A tag being created joins the tag table only once everything it
    // points at is on the disk; until then the file shows the tags of before.
    const bool in_memory = Mode() == pmMemoryCreate || Mode() == pmMemoryOpen;
    if (WriteError() || (!in_memory && !SyncPath(FileName()))) {
      if (!WriteError()) MarkWriteFailed();
      return;
    }
    SetFileTagCount(TagCount());
    pending_tag_ = false;
    TPagedFile::StoreHeader();
  }
  FlushHeader();
  // This open's count goes once all it covers is on the disk; the counts
  // of others stay theirs.
  if (writer_slot_ < 0 || change_depth_ > 0 || rebuild_pending_ || change_failed_ || WriteError() ||
      Mode() == pmReadOnly)
    return;
  const bool in_memory = Mode() == pmMemoryCreate || Mode() == pmMemoryOpen;
  if (!in_memory && !SyncPath(FileName())) {
    MarkWriteFailed();
    return;
  }
  SetUpdateMark(false);
}

void TIndexFile::NewRoot() {
  Tag& tag = *Current();
  const int64_t page = AllocatePage();
  auto root = NewPage(nullptr);
  root->InitEmpty(page, true);
  root->SetNumbersAt(0, 0, tag.root->PageNo());
  root->SetBounds();
  root->entry_no_ = 0;
  tag.root->parent_ = root.get();
  root->child_ = std::move(tag.root);
  tag.root = std::move(root);
  if (mdx_ && NeedLocks()) LockNode(tag.header_page);
  SetRootPage(page);
  StoreHeader();
  if (mdx_ && NeedLocks()) UnlockNode(tag.header_page);
}

void TIndexFile::MakeRoot(Tag& tag) {
  const int64_t page = AllocatePage();
  if (!tag.root) tag.root = NewPage(nullptr);
  tag.root->child_.reset();
  tag.root->InitEmpty(page, false);
  SetRootPage(page);
  // Other processes reread the root before every search.
  if (NeedLocks()) tag.root->WriteBack();
}

void TIndexFile::ClearTag() {
  Tag* tag = Current();
  if (tag == nullptr) return;
  // Empty till AddRecordsFromTable fills it: an open finds it so.
  rebuild_pending_ = true;
  SetUpdateMark(true);
  tag->range = false;
  MakeRoot(*tag);
  StoreHeader();
}

void TIndexFile::ClearIndex() {
  // Only an owner of the table rebuilds every tag (a pack, which holds the
  // table exclusively): nobody else allocates pages meanwhile.
  TScopedValue<bool> rewrite(rewriting_, true);
  // Tags emptied stay so till AddRecordsFromTable fills them: an open finds them so.
  const bool refill = TagCount() > 0 && Mode() != pmReadOnly;
  if (refill) {
    rebuild_pending_ = true;
    SetUpdateMark(true);
  }
  FlushPages();
  uint8_t* h = Header();
  if (mdx_) {
    // The tag table stays; every tag gets fresh pages from page 4 on.
    TMdxFileHeader fresh;
    int year = 0, month = 0, day = 0;
    DecodeDate(Date(), year, month, day);
    fresh.Created = {uint8_t(year - 1900), uint8_t(month), uint8_t(day)};
    fresh.Updated = fresh.Created;
    if (dbf_file_ != nullptr) {
      fresh.TableName = ExtractFileName(ChangeFileExt(dbf_file_->FileName(), "")).substr(0, 15);
      fresh.LanguageId = dbf_file_->LanguageId();
    }
    fresh.TagCount = uint16_t(tags_.size());
    fresh.UpdateMarks = RebuiltMarkCount();
    fresh.EncodeTo(h);
    SetRecordCount(4);
    const int keep = selected_;
    for (int i = 0; i < TagCount(); ++i) {
      selected_ = i;
      Tag& tag = *tags_[size_t(i)];
      Recode<TIndexTagHeader>(tag.header.data(), [](auto& h) { h.Pages = 0; });
      tag.header_page = 0;
      tag.header_page = AllocatePage();
      TMdxTagEntry entry = TagEntry(i);
      entry.HeaderPage = uint32_t(tag.header_page);
      SetTagEntry(i, entry);
      tag.range = false;
      MakeRoot(tag);
      WriteTagHeader(tag);
    }
    selected_ = keep;
  } else {
    SetUpdateMarks(RebuiltMarkCount());
    SetNextFreePage(1);
    SetRecordCount(1);
    if (Current() != nullptr) {
      MakeRoot(*Current());
    } else {
      TIndexTagHeader empty = TIndexTagHeader::Fields(h);
      empty.RootPage = 0;
      empty.EncodeTo(h);
    }
  }
  TPagedFile::StoreHeader();
  FlushPages();
  SetRecordCount(NextFreePage());
  known_size_ = -1;
  upper_nodes_.clear();
}

// ---- tag creation and removal --------------------------------------------------------

void TIndexFile::CreateTag(const AnsiString& expression, const AnsiString& name, TIndexOptions options) {
  if (dbf_file_ != nullptr) dbf_file_->RequireExclusive();
  char key_type = 0;
  int key_length = 0;
  {
    TDbfParser probe(dbf_file_);
    probe.CompileText(expression);
    const TExprKind kind = probe.GetResultKind();
    if (kind == ekString) {
      key_type = 'C';
      key_length = probe.ResultLength();
    } else if (kind == ekInteger || kind == ekLargeInt || kind == ekFloat) {
      key_type = 'N';
      key_length = mdx_ ? 12 : 8;
    } else {
      throw EDbfError(STRING_INVALID_INDEX_TYPE);
    }
  }
  if (int(expression.size()) > kMaxExpressionLength)
    throw EDbfError(Format(STRING_INDEX_EXPRESSION_TEXT_TOO_LONG, {int(expression.size())}));
  if (mdx_) {
    const int n = TagCount();
    if (!FileHeader().TagTableFits(n + 1)) throw EDbfError(STRING_CANNOT_CREATE_INDEX);
    auto tag = std::make_unique<Tag>();
    tag->header.assign(1024, 0);
    tags_.push_back(std::move(tag));
    selected_ = n;
    TMdxTagEntry entry = TMdxTagEntry::Blank(TagEntryLength(), version_ == 6);
    entry.Name = StoredTagName(name);
    entry.KeyFormat = options.Contains(ixExpression) ? 0x00 : 0x10;
    entry.Byte19 = 2;
    entry.KeyType = uint8_t(key_type);
    Tag& t = *tags_.back();
    // The tag count in the header stays as it is until the tag's nodes are
    // written (FlushPages): a creation cut short leaves the old tags usable.
    pending_tag_ = true;
    pending_counter_ = FileHeader().NextFreePage;
    pending_file_size_ = Stream()->Size();
    t.header_page = AllocatePage();
    entry.HeaderPage = uint32_t(t.header_page);
    SetTagEntry(n, entry);
  } else {
    tags_.clear();
    tags_.push_back(std::make_unique<Tag>());
    selected_ = 0;
    std::memset(Header(), 0, kNdxHeaderSize);
    SetNextFreePage(1);
  }
  Tag& tag = *Current();
  MakeRoot(tag);
  TIndexTagHeader h = TagHeaderFields();
  uint8_t flags = 0;
  if (options.Contains(ixDescending)) flags |= 0x08;
  if (key_type == 'C') flags |= 0x10;
  uint8_t unique = 0;
  if (options.Contains(ixPrimary)) {
    flags |= 0x60;
    unique = 0x21;
  } else if (options.Contains(ixUnique)) {
    flags |= 0x40;
    unique = 1;
  }
  h.Flags = flags;
  h.KeyType = uint8_t(key_type);
  h.Form = mdx_ ? 0 : 0x5800;
  h.KeyLength = uint16_t(key_length);
  const int entry_length = RoundUp4(key_length + (mdx_ ? 4 : 8));
  h.KeysPerNode = uint16_t((NodeSize() - (mdx_ ? 8 : 4)) / entry_length);
  h.NumericNdx = !mdx_ && key_type == 'N' ? 1 : 0;
  h.EntryLength = uint16_t(entry_length);
  h.Constant20 = 2;
  // A new tag keeps none of the bytes that were there.
  h.Other = {};
  h.Uniqueness = unique;
  h.Expression = expression;
  h.Byte246 = 1;
  h.EncodeTo(TagHeader());
  // The expression layer refuses keys longer than a tag header may say.
  if (h.Fault(mdx_)) AssertFailed("a new tag header that its readers refuse");
  ComputeLayout(h);
  tag.root->buffer_.assign(size_t(NodeSize()), 0);
  CompileTag(tag);
  StoreHeader();
}

void TIndexFile::DeleteTag(const AnsiString& name) {
  if (dbf_file_ != nullptr) dbf_file_->RequireExclusive();
  if (!mdx_) {
    tags_.clear();
    selected_ = -1;
    CloseStream();
    DeleteFileIfClosed();
    return;
  }
  const int position = FindTag(name);
  if (position < 0) return;
  const int count = TagCount();
  const int length = TagEntryLength();
  if (pending_tag_ && position == count - 1) {
    // A tag that never reached the tag table: its slot is cleared, and the
    // pages it took are given back, so the file is the one of before.
    SetTagEntry(position, TMdxTagEntry::Blank(length, version_ == 6));
    pending_tag_ = false;
    tags_.erase(tags_.begin() + position);
    SetNextFreePage(pending_counter_);
    TPagedFile::StoreHeader();
    if (Stream()->Size() > pending_file_size_ && pending_file_size_ % kPageSize == 0)
      SetRecordCount(pending_file_size_ / kPageSize);
    known_size_ = -1;
    upper_nodes_.clear();
    selected_ = tags_.empty() ? -1 : 0;
    return;
  }
  for (int i = position; i + 1 < count; ++i) SetTagEntry(i, TagEntry(i + 1));
  SetTagEntry(count - 1, TMdxTagEntry::Blank(length, version_ == 6));
  SetFileTagCount(count - 1);
  tags_.erase(tags_.begin() + position);
  TPagedFile::StoreHeader();
  selected_ = tags_.empty() ? -1 : 0;
}
