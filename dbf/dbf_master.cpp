// TDbf: master-detail. A detail table follows the record of its master
// through a range on its current index.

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

// ---- master-detail ----------------------------------------------------------------------------

TDbfMasterLink::TDbfMasterLink(TDbf* detail) : detail_(detail) {}

TDbfMasterLink::~TDbfMasterLink() = default;

// Setting the same text returns at once, so the expression is not recompiled and the detail table
// is not refreshed.
void TDbfMasterLink::SetFieldNames(const AnsiString& value) {
  if (value == field_names_) return;
  field_names_ = value;
  ActivationNotice();
}

// The old parser and validity are dropped first. If the master is not a TDbf or has no file, the
// link stays invalid and MasterKey returns an empty key. The detail is then told the master
// changed or was disabled.
void TDbfMasterLink::ActivationNotice() {
  parser_.reset();
  valid_ = false;
  if (Active() && !field_names_.empty()) {
    // The master must be a table: the expression reads its record images.
    auto* master = dynamic_cast<TDbf*>(QueryDataSet());
    if (master != nullptr && master->DbfFile() != nullptr) {
      auto parser = std::make_unique<TDbfParser>(master->DbfFile());
      parser->CompileText(field_names_);
      parser_ = std::move(parser);
      valid_ = true;
    }
  }
  // While the detail is being destroyed or is closed, the link only rebuilds its parser and does
  // not touch the detail.
  if (detail_->destroying_ || !detail_->QueryActive()) return;
  if (Active())
    detail_->MasterChanged();
  else
    detail_->MasterDisabled();
}

void TDbfMasterLink::BrowseModeNotice() {
  // When the master returns to browse mode, the detail's pending edit is settled.
  if (detail_->QueryActive()) detail_->SettlePendingEdit();
}

void TDbfMasterLink::LayoutNotice() { ActivationNotice(); }

void TDbfMasterLink::RecordNotice(TField*) {
  // While the master is in dsSetKey, its buffer holds a search key rather than a record, so the
  // detail does not follow it.
  if (DataSource() != nullptr && DataSource()->State() != dsSetKey && detail_->QueryActive())
    detail_->MasterChanged();
}

// Evaluates the compiled expression against the master's current record image, skipping the
// TDbf::kHeaderSize prefix. The result becomes a key of exactly KeyLength bytes, zero-filled. An
// empty vector on any failure means no range is applied.
std::vector<uint8_t> TDbfMasterLink::MasterKey(TIndexFile& index_file) {
  auto* master = dynamic_cast<TDbf*>(QueryDataSet());
  if (!valid_ || master == nullptr || master->CurrentBuffer() == nullptr || index_file.KeyLength() <= 0) return {};
  const char* result =
      parser_->EvaluateRecord(reinterpret_cast<const char*>(master->CurrentBuffer() + TDbf::kHeaderSize));
  if (result == nullptr) return {};
  std::vector<uint8_t> key(size_t(index_file.KeyLength()), 0);
  const TExprKind kind = parser_->GetResultKind();
  if (kind == ekString) {
    // The scan stops at the first NUL, but never goes past the larger of the expression's length
    // and the key length.
    const size_t length = strnlen(result, size_t(std::max(parser_->ResultLength(), index_file.KeyLength())));
    index_file.TextToKey(AnsiString(result, length), key.data());
  } else if (kind == ekInteger) {
    int32_t v = 0;
    std::memcpy(&v, result, sizeof v);
    index_file.NumberToKey(double(v), key.data());
  } else if (kind == ekLargeInt) {
    int64_t v = 0;
    std::memcpy(&v, result, sizeof v);
    index_file.NumberToKey(double(v), key.data());
  } else if (kind == ekFloat) {
    double v = 0;
    std::memcpy(&v, result, sizeof v);
    index_file.NumberToKey(v, key.data());
  } else {
    return {};
  }
  return key;
}

TDataSource* TDbf::MasterSource() const { return master_link_->DataSource(); }

void TDbf::SetMasterSource(TDataSource* value) {
  // The chain of masters from the new source must not come back to this
  // table, however long it is (bounded, in case a cycle exists already).
  TDataSet* d = value != nullptr ? value->DataSet() : nullptr;
  // The walk stops after 1000 links, so a cycle already present among other tables cannot loop
  // forever.
  for (int steps = 0; d != nullptr && steps < 1000; ++steps) {
    if (d == this) RaiseDataSetError(dbtext::kCircularDataLink, this);
    TDataSource* next = d->GetMasterSource();
    d = next != nullptr ? next->DataSet() : nullptr;
  }
  master_link_->ChangeDataSource(value);
}

const AnsiString& TDbf::MasterFields() const { return master_link_->FieldNames(); }

void TDbf::SetMasterFields(const AnsiString& value) { master_link_->SetFieldNames(value); }

void TDbf::ApplyMasterRange() {
  // changes_ is bumped even when no range is set.
  ++changes_;
  if (index_file_ == nullptr || !master_link_->Active() || !master_link_->Valid()) return;
  const std::vector<uint8_t> key = master_link_->MasterKey(*index_file_);
  if (key.empty()) return;
  // Using the same key as both the low and high bound limits the index to entries equal to the
  // master key.
  index_file_->SetRange(key.data(), key.data());
}

void TDbf::MasterChanged() {
  // A pending edit is settled before the range changes and the cursor moves.
  SettlePendingEdit();
  if (index_file_ == nullptr) return;
  if (!master_link_->Active() || !master_link_->Valid()) {
    // A cleared expression lifts the range: the last master's rows would
    // otherwise stay the only ones shown.
    MasterDisabled();
    return;
  }
  ApplyMasterRange();
  if (QueryActive()) GoFirst();
}

void TDbf::MasterDisabled() {
  ++changes_;
  if (index_file_ == nullptr) return;
  index_file_->CancelRange();
  // Only a table in browse mode is resynced; other modes keep their buffer.
  if (QueryActive() && CurrentMode() == dsBrowse) ResyncAfterChange();
}

const TClassInfo& TDbfMasterLink::StaticClassInfo() {
  // Registers the class under TDataLink's class info.
  static const TClassInfo info(kClassOf<TDbfMasterLink>, "TDbfMasterLink", &TDataLink::StaticClassInfo());
  return info;
}
