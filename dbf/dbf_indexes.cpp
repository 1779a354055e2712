// TDbf: its indexes. The index files and tags the table answers to, made,
// dropped and rebuilt through the component, the index definitions it
// publishes, and the searches the current tag answers.

#include <utility>

#include "dbf/dbf.h"
#include "dbf/dbf_common.h"
#include "dbf/dbf_cursor.h"
#include "dbf/dbf_idxcur.h"
#include "dbf/dbf_idxfile.h"
#include "dbf/dbf_parser.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/text.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/core/variant.h"
#include "toolkit/sys/files.h"

// ---- index management -------------------------------------------------------------------------

bool TDbf::SameIndexName(const AnsiString& a, const AnsiString& b) const {
  // A tag is known by the name its file stores (cut and upper-cased with the
  // code page's letters), whatever form the caller gave it in.
  if (dbf_file_ != nullptr) return dbf_file_->SameIndexName(a, b);
  if (ExtractFileExt(a).empty() && ExtractFileExt(b).empty())
    return IndexTagName(a, kTagNameLength) == IndexTagName(b, kTagNameLength);
  return SameText(Trim(a), Trim(b));
}

TDbfIndexDef* TDbf::FindIndexDef(const AnsiString& name) const {
  for (int i = 0; i < index_defs_->Count(); ++i)
    if (SameIndexName(index_defs_->Items(i)->IndexFile(), name)) return index_defs_->Items(i);
  return nullptr;
}

std::vector<AnsiString> TDbf::IndexNames() const {
  std::vector<AnsiString> names;
  if (dbf_file_ == nullptr) return names;
  for (const TDbfIndexName& entry : dbf_file_->IndexNames()) names.push_back(entry.name);
  return names;
}

void TDbf::ReturnToPhysicalOrder() {
  // The cursor must not outlive the file it walks.
  index_file_ = nullptr;
  index_name_.clear();
  const int64_t physical = cursor_ != nullptr ? std::max<int64_t>(cursor_->PhysicalRecNo(), 1) : 1;
  cursor_ = std::make_unique<TDbfCursor>(dbf_file_.get());
  cursor_->SetPhysicalRecNo(physical);
}

void TDbf::IndexChanged(TIndexFile* file, bool leaving) {
  ++changes_;
  if (file != index_file_) return;
  if (leaving || !index_file_->SelectTag(index_name_)) ReturnToPhysicalOrder();
}

void TDbf::OpenProductionIndex() {
  const std::string name = dbf_file_->ProductionIndexFileName();
  if (name.empty() || storage_ == stoMemory) return;
  auto file = std::make_unique<TIndexFile>(dbf_file_.get());
  file->SetFileName(name);
  file->SetMode(dbf_file_->IndexOpenMode(false));
  file->OnLocaleError = dbf_file_->OnLocaleError;
  file->OpenIndexFile();
  if (file->Unusable()) return;
  TIndexFile* raw = file.get();
  dbf_file_->AddIndexFile(std::move(file));
  dbf_file_->SetProductionIndex(raw);
  for (int i = 0; i < raw->TagCount(); ++i) dbf_file_->IndexNames().push_back({Trim(raw->TagName(i)), raw});
}

void TDbf::ImportProductionTags(TIndexFile* production) {
  if (production == nullptr) return;
  for (int i = 0; i < production->TagCount(); ++i) {
    const AnsiString tag = Trim(production->TagName(i));
    if (FindIndexDef(tag) != nullptr) continue;
    TIndexTagDef read;
    if (!production->ReadIndexDef(tag, &read)) continue;
    TDbfIndexDef* def = index_defs_->Add();
    def->SetIndexFile(tag);
    def->SetSortField(read.SortField);
    def->SetOptions(read.Options);
    def->SetFromFile(true);
  }
}

void TDbf::OpenIndex(const AnsiString& name, const AnsiString& expression, TIndexOptions options, bool create,
                     bool rekey_all) {
  if (dbf_file_ == nullptr) return;
  const int64_t physical = cursor_ != nullptr ? cursor_->PhysicalRecNo() : 0;
  TIndexFile* built = dbf_file_->OpenIndex(name, expression, options, create, rekey_all);
  // A file opened again has lost its position.
  if (built != nullptr && built == index_file_ && cursor_ != nullptr && physical > 0) cursor_->SetPhysicalRecNo(physical);
}

void TDbf::CreateIndexTag(const AnsiString& name, const AnsiString& expression, TIndexOptions options) {
  RequireOpen();
  SettlePendingEdit();
  OpenIndex(CompleteIndexName(Trim(name)), expression, options, true);
  ImportProductionTags(dbf_file_->ProductionIndex());
}

void TDbf::RemoveIndex(const AnsiString& name) {
  RequireOpen();
  SettlePendingEdit();
  const AnsiString complete = CompleteIndexName(Trim(name));
  const bool was_current = index_file_ != nullptr;
  TIndexFile* file = dbf_file_->FindIndex(complete);
  if (file == nullptr) return;
  // The cursor must not outlive what it walks: a file that goes, or its tag.
  if (file == index_file_) {
    const bool tag = file == dbf_file_->ProductionIndex() && ExtractFileExt(complete).empty();
    if (!tag || SameIndexName(complete, index_name_) || !dbf_file_->NameRefersToOther(file, complete))
      ReturnToPhysicalOrder();
  }
  dbf_file_->DeleteIndex(complete);
  if (index_file_ != nullptr) index_file_->SelectTag(index_name_);
  for (int i = index_defs_->Count() - 1; i >= 0; --i)
    if (index_defs_->Items(i)->FromFile() && SameIndexName(index_defs_->Items(i)->IndexFile(), complete))
      index_defs_->Delete(i);
  if (was_current && index_file_ == nullptr && QueryActive() && CurrentMode() == dsBrowse) ResyncBuffers({});
}

void TDbf::ReleaseIndexFile(const AnsiString& name) {
  RequireOpen();
  // Always a file name: a tag name resolves to a file that is not in the list.
  const std::string file_name = ResolveFileName(file_path_full_, Trim(name));
  const bool was_current = index_file_ != nullptr;
  // The cursor must not outlive the file it walks.
  if (index_file_ != nullptr && index_file_ == dbf_file_->FindIndex(file_name) &&
      index_file_ != dbf_file_->ProductionIndex())
    ReturnToPhysicalOrder();
  dbf_file_->CloseIndex(file_name);
  if (was_current && index_file_ == nullptr && QueryActive() && CurrentMode() == dsBrowse) ResyncBuffers({});
}

void TDbf::RebuildAllIndexes() {
  ++changes_;
  SettlePendingEdit();
  if (dbf_file_ == nullptr) return;
  // The cursor may stand anywhere in the window the data set read ahead:
  // the record to come back to is the current one.
  if (QueryActive() && cursor_ != nullptr && !HasNoRecords()) SyncBackendToCurrent();
  const int64_t physical = cursor_ != nullptr ? cursor_->PhysicalRecNo() : 0;
  dbf_file_->RekeyAll();
  if (cursor_ != nullptr && physical > 0) cursor_->SetPhysicalRecNo(physical);
  if (QueryActive() && CurrentMode() == dsBrowse) ResyncBuffers({});
}

void TDbf::CreateIndexTagRebuildingAll(const AnsiString& name, const AnsiString& expression, TIndexOptions options) {
  RequireOpen();
  SettlePendingEdit();
  if (QueryActive() && cursor_ != nullptr && !HasNoRecords()) SyncBackendToCurrent();
  const int64_t physical = cursor_ != nullptr ? cursor_->PhysicalRecNo() : 0;
  const AnsiString complete = CompleteIndexName(Trim(name));
  TIndexFile* built = dbf_file_->OpenIndex(complete, expression, options, true, true);
  // The file that took the tag was refilled whole; one whose tag could not
  // be made is refilled as every other.
  dbf_file_->RekeyAll(built != nullptr && dbf_file_->FindIndex(complete) == built ? built : nullptr);
  ImportProductionTags(dbf_file_->ProductionIndex());
  if (cursor_ != nullptr && physical > 0) cursor_->SetPhysicalRecNo(physical);
  if (QueryActive() && CurrentMode() == dsBrowse) ResyncBuffers({});
}

// ---- index definitions ------------------------------------------------------------------------

TDbfIndexDef::TDbfIndexDef(TCollection* collection) : TCollectionItem(collection) {}

void TDbfIndexDef::SetIndexFile(const AnsiString& value) {
  // Only the name is upper-cased (files are found in any letter case); a
  // folder keeps its own spelling, or it could not be found.
  const AnsiString name = Trim(value);
  const size_t folder = name.find_last_of('/');
  index_file_ = folder == AnsiString::npos ? UpperCase(name) : name.substr(0, folder + 1) + UpperCase(name.substr(folder + 1));
}

void TDbfIndexDef::SetSortField(const AnsiString& value) { sort_field_ = UpperCase(Trim(value)); }

void TDbfIndexDef::Assign(const TPersistent* source) {
  if (const auto* def = dynamic_cast<const TDbfIndexDef*>(source)) {
    index_file_ = def->index_file_;
    sort_field_ = def->sort_field_;
    options_ = def->options_;
    from_file_ = def->from_file_;
    return;
  }
  TCollectionItem::Assign(source);
}

TDbfIndexDefs::TDbfIndexDefs(TPersistent* owner)
    : TOwnedCollection(owner, [](TCollection* c) { return new TDbfIndexDef(c); }) {}

TDbfIndexDef* TDbfIndexDefs::GetIndexByName(const AnsiString& name) const {
  for (int i = 0; i < Count(); ++i)
    if (Items(i)->IndexFile() == name) return Items(i);
  return nullptr;
}

TDbfIndexDef* TDbfIndexDefs::GetIndexByField(const AnsiString& field) const {
  const AnsiString wanted = UpperCase(Trim(field));
  for (int i = 0; i < Count(); ++i)
    if (UpperCase(Trim(Items(i)->SortField())) == wanted) return Items(i);
  return nullptr;
}

const TClassInfo& TDbfIndexDef::StaticClassInfo() {
  static const TTypeInfo option = TTypeInfo::Enumeration(
      "TIndexOption", {"ixPrimary", "ixUnique", "ixDescending", "ixCaseInsensitive", "ixExpression", "ixNonMaintained"});
  static const TTypeInfo options = TTypeInfo::SetOf("TIndexOptions", option);
  static const TClassInfo info(kClassOf<TDbfIndexDef>, "TDbfIndexDef", &TCollectionItem::StaticClassInfo(),
                               [](TPublisher<TDbfIndexDef>& p) {
                                 p.String("IndexFile", &TDbfIndexDef::IndexFile, &TDbfIndexDef::SetIndexFile);
                                 p.String("SortField", &TDbfIndexDef::SortField, &TDbfIndexDef::SetSortField);
                                 p.Ordinal("Options", options, &TDbfIndexDef::Options, &TDbfIndexDef::SetOptions)
                                     .WithDefault(0);
                               });
  return info;
}

const TClassInfo& TDbfIndexDefs::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TDbfIndexDefs>, "TDbfIndexDefs", &TOwnedCollection::StaticClassInfo());
  return info;
}

// ---- locate -----------------------------------------------------------------------------------

bool TDbf::FindByValues(const AnsiString& field_names, const Variant& values, TFindOptions options) {
  SettlePendingEdit();
  // The index answers only an exact, case-sensitive search, the one it
  // answers as a scan would; a nearest key need not be the first row that
  // begins with the text (letter case sorts apart), so those searches scan
  // in index order.
  const bool exact = !options.Contains(fiPartialKey) && !options.Contains(fiCaseInsensitive);
  if (index_file_ == nullptr || index_file_->Expression() != field_names || values.IsArray() || !exact)
    return TDataSet::FindByValues(field_names, values, options);
  FireBeforeScroll();
  const TBookmark start = TakeBookmark();
  bool found = false;
  {
    TMuteScope muted(*this);
    found = SearchKeyValue(values, false);
    if (!found && !start.empty()) ReturnToBookmark(start);
  }
  if (found) FireAfterScroll();
  return found;
}

bool TDbf::SearchKeyValue(const Variant& value, bool nearest) {
  if (index_file_ == nullptr || cursor_ == nullptr) return false;
  const auto* index_cursor = static_cast<TIndexCursor*>(cursor_.get());
  const TSearchKeyType type = nearest ? stGreaterEqual : stEqual;
  if (index_file_->KeyType() != 'C') return SearchKey(index_cursor->ValueToKey(value), type);
  // Character keys are stored in the table's code page: the program's text
  // is translated as a field value is before it is written.
  AnsiString text;
  TranslateText(value.AsString(), text, true);
  return SearchKey(index_cursor->ValueToKey(Variant(text)), type);
}

bool TDbf::SearchKey(const std::vector<uint8_t>& key, TSearchKeyType type) {
  SettlePendingEdit();
  if (index_file_ == nullptr || int(key.size()) < index_file_->KeyLength()) return false;
  if (!index_file_->SearchKey(key.data(), type)) return false;
  ResyncBuffers({});
  const uint8_t* reached = index_file_->CurrentKey();
  if (reached == nullptr) return false;
  const int order = index_file_->CompareKeys(reached, key.data());
  return type == stEqual ? order == 0 : order >= 0;
}
