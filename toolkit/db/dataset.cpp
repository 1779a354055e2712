// TDataSet: the buffer window, navigation, editing and notices.
//
// The window. buffers_ holds buffer_count_ + 1 buffers; the first
// record_count_ hold consecutive records of the back end, active_record_ is
// the record in view, and buffers_[record_count_] is the spare a fetch fills
// before it joins the window (at the end, shifting the window when it is
// full, or at the start). current_record_ tracks which buffer's record the
// back end's cursor stands on, so that the cursor is moved only when needed.
#include <algorithm>
#include <cassert>
#include <cstring>
#include <exception>
#include <utility>

#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"
#include "toolkit/db/db.h"

namespace {

// Only these two modes hold a record being changed; dsSetKey and the temporary modes are not
// counted, so SettlePendingEdit and UpdateRecord treat them separately.
bool IsEditMode(TDataSetMode mode) { return mode == dsEdit || mode == dsInsert; }

// Splits a ';'-separated list and trims each name; empty pieces are dropped. For example "A; ;B;"
// gives {"A","B"}, and an empty string gives an empty list.
std::vector<AnsiString> SplitNames(const AnsiString& names) {
  std::vector<AnsiString> out;
  size_t start = 0;
  // The test uses <= so that the piece after the last ';' is still read. start reaches size()+1
  // only after that final piece.
  while (start <= names.size()) {
    size_t end = names.find(';', start);
    if (end == AnsiString::npos) end = names.size();
    AnsiString name = Trim(std::string_view(names).substr(start, end - start));
    if (!name.empty()) out.push_back(name);
    start = end + 1;
  }
  return out;
}

}  // namespace

// The message is prefixed with the component's name when it has one, so "Orders: Field 'X' not
// found" tells which set failed. The function always throws.
void RaiseDataSetError(const AnsiString& message, const TComponent* component) {
  if (component != nullptr && !component->Name().empty())
    throw EDatabaseError(Format("%s: %s", {component->Name(), message}));
  throw EDatabaseError(message);
}

TDataSet::TDataSet(TComponent* owner)
    : TComponent(owner),
      field_defs_(std::make_unique<TFieldDefs>(this)),
      constraints_(std::make_unique<TCheckConstraints>(this)) {}

// Shutdown also runs from BeforeDestruction. A second run finds the set inactive and the source
// and field lists empty, so it does nothing.
TDataSet::~TDataSet() {
  assert(mute_count_ == 0 && "a data set was freed with its controls muted");
  assert(temp_modes_.empty() && "a data set was freed inside a temporary mode");
  Shutdown();
}

void TDataSet::BeforeDestruction() {
  Shutdown();
  TComponent::BeforeDestruction();
}

// Closing errors are passed to ReportError rather than thrown, so teardown goes on to detach
// sources and fields.
void TDataSet::Shutdown() {
  if (mode_ != dsInactive) {
    try {
      ChangeActive(false);
    } catch (const std::exception& e) {
      ReportError(e);
    }
  }
  while (!sources_.empty()) RemoveDataSource(sources_.back());
  DropDefaultFields();
  // Fields that are not default ones stay alive. They are cut loose from this set so that they no
  // longer reach it.
  for (TField* f : fields_) f->data_set_ = nullptr;
  fields_.clear();
}

// ---- base behaviour of the back-end operations ---------------------------------

void TDataSet::ZeroCalcArea(TRecordBuffer) {}
void TDataSet::FieldDefsChanged() {}
bool TDataSet::SeekFilteredRecord(bool, bool) { return false; }
bool TDataSet::QueryCanModify() { return true; }
TDataSource* TDataSet::GetMasterSource() { return nullptr; }
int TDataSet::CursorRecordCount() { return -1; }
int TDataSet::GetSequenceNo() { return -1; }
// Definitions are loaded once and then kept until something marks them not updated. A
// dePropertyChange broadcast does that.
void TDataSet::PrepareFieldDefs() {
  if (!field_defs_->Updated()) {
    LoadFieldDefs();
    field_defs_->SetUpdated(true);
  }
}
void TDataSet::AbandonEdit() {}
void TDataSet::PrepareEdit() {}
void TDataSet::PrepareInsert() {}
void TDataSet::ReloadBackend() {}
void TDataSet::ChangeFiltered(bool value) { filtered_ = value; }
void TDataSet::ChangeFilterOptions(TFilterOptions value) { filter_options_ = value; }
void TDataSet::ChangeFilter(const AnsiString& value) { filter_text_ = value; }
void TDataSet::ChangeOnFilterRecord(TFilterRecordEvent value) { on_filter_record_ = std::move(value); }
void TDataSet::SetSequenceNo(int) {}
void TDataSet::RefreshDefs() {}

// The buffer holds the back end's record bytes followed by the calc-field area. It is zero-filled
// and at least one byte long, so an empty layout still gives a distinct pointer.
TRecordBuffer TDataSet::NewRecordBuffer() {
  const size_t size = static_cast<size_t>(std::max(0, RecordBufferSize()) + calc_fields_size_);
  return new uint8_t[size > 0 ? size : 1]();
}

void TDataSet::DisposeRecordBuffer(TRecordBuffer buffer) { delete[] buffer; }
void TDataSet::ReadBookmark(TRecordBuffer, void*) {}
TBufferPosition TDataSet::ReadBookmarkFlag(TRecordBuffer) { return bpCurrent; }
int TDataSet::RecordBufferSize() { return 0; }
void TDataSet::AppendBuffer(TRecordBuffer, bool) {}
void TDataSet::RemoveRecord() {}
void TDataSet::HoldWrites(bool) {}
void TDataSet::CursorToFirst() {}
void TDataSet::CursorToBookmark(const TBookmark&) {}
void TDataSet::BlankRecordBuffer(TRecordBuffer) {}
void TDataSet::CursorToLast() {}

// Before posting, every required, writable data field must have a value. The first empty one
// raises with its display name. Back ends run their own store after this check.
void TDataSet::StoreRecord() {
  for (TField* f : fields_) {
    if (f->Required() && !f->ReadOnly() && f->FieldKind() == fkData && f->HoldsNull())
      RaiseDataSetError(Format(dbtext::kFieldRequired, {f->DisplayName()}), this);
  }
}

void TDataSet::CursorToBuffer(TRecordBuffer) {}
void TDataSet::WriteBookmarkFlag(TRecordBuffer, TBufferPosition) {}
void TDataSet::WriteBookmark(TRecordBuffer, const TBookmark&) {}
void TDataSet::PutFieldValue(TField*, const void*) {}

// When the caller's value is not in native form, it is converted into a scratch buffer sized to
// the field's native bytes, and that buffer is stored. A null source is passed through as "no
// value".
void TDataSet::PutFieldValueNative(TField* field, const void* source, bool native) {
  if (native || source == nullptr) {
    PutFieldValue(field, source);
    return;
  }
  std::vector<uint8_t> temp(static_cast<size_t>(std::max(field->NativeByteSize(), 1)));
  ConvertValue(field, source, temp.data(), true);
  PutFieldValue(field, temp.data());
}

TFetchResult TDataSet::FetchRecord(TRecordBuffer, TFetchDirection, bool) { return frEOF; }
void TDataSet::CloseBackend() {}
void TDataSet::ReportError(const std::exception&) {}
void TDataSet::LoadFieldDefs() {}
void TDataSet::OpenBackend() {}
bool TDataSet::HasCursor() { return false; }

bool TDataSet::BookmarkExists(const TBookmark& bookmark) {
  // A base answer of "false" would make every bookmark unusable for back
  // ends that keep it: the back end is asked by positioning on the record.
  if (mode_ == dsInactive || bookmark.empty() || static_cast<int>(bookmark.size()) != bookmark_size_ ||
      buffers_.empty())
    return false;
  // The probe fetches into the spare buffer so that no record in the window is overwritten.
  // Afterwards the back-end position is forgotten, so the next MakeCurrent repositions the cursor.
  bool exists = false;
  try {
    CursorToBookmark(bookmark);
    exists = FetchRecord(buffers_[record_count_], fdCurrent, false) == frOK;
  } catch (const EDatabaseError&) {
    exists = false;
  }
  ForgetBackendPosition();
  return exists;
}

int TDataSet::CompareBookmarkValues(const TBookmark& a, const TBookmark& b) {
  // Empty bookmarks compare equal to each other and sort after any non-empty one. Other bookmarks
  // compare bytewise, with the result reduced to -1, 0 or 1.
  if (a.empty() || b.empty()) return a.empty() == b.empty() ? 0 : (a.empty() ? 1 : -1);
  const int c = a.compare(b);
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
}

std::unique_ptr<TStream> TDataSet::OpenBlobStream(TField*, TBlobAccessMode) { return nullptr; }
bool TDataSet::FetchFieldValue(TField*, void*) { return false; }

bool TDataSet::FetchFieldValueNative(TField* field, void* destination, bool native) {
  if (native || destination == nullptr) return FetchFieldValue(field, destination);
  std::vector<uint8_t> temp(static_cast<size_t>(std::max(field->NativeByteSize(), 1)));
  const bool has_value = FetchFieldValue(field, temp.data());
  if (has_value) ConvertValue(field, temp.data(), destination, false);
  return has_value;
}

namespace {

// A clear Variant matches only a null field. For string-like fields with fiPartialKey, only the
// last key field is cut to the wanted length: "Smithson" matches "Smith".
bool FieldMatches(TField* field, const Variant& value, TFindOptions options, bool last) {
  if (VarIsClear(value)) return field->HoldsNull();
  if (field->HoldsNull()) return false;
  if (field->DataType() == ftString || field->DataType() == ftFixedChar || field->DataType() == ftMemo) {
    AnsiString have = field->GetStringValue();
    const AnsiString want = VarToStr(value);
    // The cut happens only when the stored text is longer. A shorter stored text still has to
    // equal the wanted text in full.
    if (options.Contains(fiPartialKey) && last && have.size() > want.size()) have.resize(want.size());
    return options.Contains(fiCaseInsensitive) ? AnsiSameText(have, want) : have == want;
  }
  return field->GetVariantValue() == value;
}

}  // namespace

// A linear scan from the first record. With several fields, `values` must be an array with one
// element per field, in the order the names are given. A count that does not match returns false
// rather than raising.
bool TDataSet::FindByValues(const AnsiString& field_names, const Variant& values, TFindOptions options) {
  SettlePendingEdit();
  std::vector<TField*> fields;
  CollectFields(field_names, fields);
  if (fields.empty()) return false;
  std::vector<Variant> keys;
  if (fields.size() == 1 && !values.IsArray()) {
    keys.push_back(values);
  } else {
    if (!values.IsArray() || values.HighBound() - values.LowBound() + 1 != static_cast<int>(fields.size()))
      return false;
    for (int i = values.LowBound(); i <= values.HighBound(); ++i) keys.push_back(values[i]);
  }
  // When nothing matches, the set returns to where it stood. On a match it stays on the found
  // record.
  const TBookmark start = TakeBookmark();
  bool found = false;
  TMuteScope muted(*this);
  GoFirst();
  while (!eof_ && !found) {
    found = true;
    for (size_t i = 0; i < fields.size() && found; ++i)
      found = FieldMatches(fields[i], keys[i], options, i + 1 == fields.size());
    if (!found) GoNext();
  }
  if (!found && !start.empty()) ReturnToBookmark(start);
  return found;
}

// Returns Null when no record matches. In every case the position is restored afterwards, because
// FindByValues leaves the set on the match.
Variant TDataSet::ReadByValues(const AnsiString& key_fields, const Variant& key_values,
                               const AnsiString& result_fields) {
  const TBookmark start = TakeBookmark();
  Variant result = Null();
  TMuteScope muted(*this);
  if (FindByValues(key_fields, key_values, {})) result = ValuesOfFields(result_fields);
  if (!start.empty()) ReturnToBookmark(start);
  return result;
}

// The base translation copies the text unchanged and returns its length.
int TDataSet::TranslateText(const AnsiString& source, AnsiString& destination, bool) {
  destination = source;
  return static_cast<int>(destination.size());
}

bool TDataSet::HasRecordNumbers() { return true; }

// ---- open and close ----------------------------------------------------------

void TDataSet::ChangeActive(bool value) {
  // An open that is already open, or a close that is already closed, does nothing and fires no
  // events.
  if (value == QueryActive()) return;
  if (value) {
    Fire(BeforeOpen);
    open_complete_ = false;
    {
      // A failed open leaves the set inactive with the back end closed; the
      // error of the open is the one reported.
      TScopeFail closed([this] {
        mode_ = dsInactive;
        CloseWindow();
        TScopeExit incomplete([this] { open_complete_ = false; });
        CloseBackend();
      });
      // Records whether the set had no persistent fields when the open began. A back end's
      // OpenBackend may then build default fields.
      default_fields_ = fields_.empty();
      OpenBackend();
      // This must be set before OpenWindow. UpdateWindowSize returns early while the open is
      // incomplete, so without it the window would never get buffers.
      open_complete_ = true;
      OpenWindow();
    }
    SetMode(dsBrowse);
    Fire(AfterOpen);
    if (!HasNoRecords()) Fire(AfterScroll);
  } else {
    // During destruction the close events are skipped, since handlers would see a half-destroyed
    // owner.
    if (!ComponentState().Contains(csDestroying)) Fire(BeforeClose);
    SetMode(dsInactive);
    CloseWindow();
    open_complete_ = false;
    CloseBackend();
    if (!ComponentState().Contains(csDestroying)) Fire(AfterClose);
  }
}

// While the component is being read from a stream, the wanted state is only remembered.
// FinishLoading opens the set once all properties are loaded.
void TDataSet::SetActive(bool value) {
  if (ComponentState().Contains(csReading)) {
    stream_active_ = value;
    return;
  }
  ChangeActive(value);
}

void TDataSet::FinishLoading() {
  TComponent::FinishLoading();
  if (!stream_active_) return;
  stream_active_ = false;
  ChangeActive(true);
}

// Without a cursor the window stays empty, with both bof_ and eof_ set. Otherwise it is filled
// forward from the first record. bof_ is then forced true, and eof_ is true only for an empty
// result.
void TDataSet::OpenWindow() {
  bof_ = true;
  eof_ = true;
  if (!HasCursor()) return;
  UpdateWindowSize();
  // The back end stands before the first record after OpenBackend.
  current_record_ = -1;
  FetchNextRecords();
  FetchPriorRecords();
  bof_ = true;
  eof_ = record_count_ == 0;
}

// Disposes every buffer, including the spare, and drops any temporary-mode stack. A reopen must
// build the window from scratch.
void TDataSet::CloseWindow() {
  ClearWindow();
  SetBufferListSize(0);
  buffer_count_ = 0;
  temp_modes_.clear();
  temp_buffer_ = nullptr;
}

// Shrinking disposes the buffers past the new size. Growing appends fresh buffers from
// NewRecordBuffer. Buffers below the old size are kept with their contents.
void TDataSet::SetBufferListSize(int size) {
  const int old = static_cast<int>(buffers_.size());
  if (size == old) return;
  if (size < old) {
    for (int i = size; i < old; ++i) DisposeRecordBuffer(buffers_[i]);
    buffers_.resize(static_cast<size_t>(size));
  } else {
    buffers_.reserve(static_cast<size_t>(size));
    for (int i = old; i < size; ++i) buffers_.push_back(NewRecordBuffer());
  }
}

// The window is as large as the largest window any link asks for, and never smaller than one
// record.
void TDataSet::UpdateWindowSize() {
  if (!open_complete_ || !HasCursor()) return;
  int largest = 1;
  for (TDataSource* s : sources_)
    for (TDataLink* l : s->links_) largest = std::max(largest, l->window_size_);
  SetWindowSize(largest);
}

void TDataSet::SetWindowSize(int count) {
  // Nothing to do when both the record count and the buffer list, including its spare, already
  // match.
  if (count == buffer_count_ && static_cast<int>(buffers_.size()) == count + 1) return;
  if (count < buffer_count_ && record_count_ > count) {
    // Keep the active record and the records before it that still fit.
    const int drop = std::max(0, active_record_ - count + 1);
    if (drop > 0) {
      // The cursor is pinned to a known buffer first. MoveBuffer then keeps current_record_
      // pointing at that same buffer through the rotations.
      SyncBackendToCurrent();
      for (int i = 0; i < drop; ++i) MoveBuffer(0, record_count_ - 1);
      active_record_ -= drop;
      for (TDataSource* s : sources_)
        for (TDataLink* l : s->links_)
          if (l->active_) l->first_record_ = std::max(0, l->first_record_ - drop);
    }
    record_count_ = std::min(record_count_, count);
    // The cursor's buffer was cut off, so its position is marked unknown.
    if (current_record_ >= record_count_) current_record_ = -1;
  }
  // The spare buffer index moves with the size: buffers beyond the records are all spares.
  SetBufferListSize(count + 1);
  buffer_count_ = count;
  // On a growing window, records are fetched after and then before. Links shift their first row by
  // the number of records added in front, so the rows they show stay on the same records.
  if (record_count_ > 0 && !ComponentState().Contains(csDestroying)) {
    FetchNextRecords();
    const int added = FetchPriorRecords();
    for (TDataSource* s : sources_)
      for (TDataLink* l : s->links_)
        if (l->active_) l->first_record_ += added;
  }
}

// Empties the window without freeing buffers; they remain for reuse.
void TDataSet::ClearWindow() {
  record_count_ = 0;
  active_record_ = 0;
  current_record_ = -1;
  bof_ = true;
  eof_ = true;
}

// Makes buffer 0 the single record in view, with the cursor standing on it.
void TDataSet::ActivateWindow() {
  record_count_ = 1;
  active_record_ = 0;
  current_record_ = 0;
  bof_ = false;
  eof_ = false;
}

// Takes the buffer at `from` out and reinserts it at `to`, shifting the ones between. Example:
// MoveBuffer(0, 4) moves buffers 1–4 down to 0–3 and puts the old 0 at 4. A current_record_ of 2
// becomes 1.
void TDataSet::MoveBuffer(int from, int to) {
  if (from == to) return;
  TRecordBuffer buffer = buffers_[from];
  if (from < to) {
    std::move(buffers_.begin() + from + 1, buffers_.begin() + to + 1, buffers_.begin() + from);
    if (current_record_ == from)
      current_record_ = to;
    else if (current_record_ > from && current_record_ <= to)
      --current_record_;
  } else {
    std::move_backward(buffers_.begin() + to, buffers_.begin() + from, buffers_.begin() + from + 1);
    if (current_record_ == from)
      current_record_ = to;
    else if (current_record_ >= to && current_record_ < from)
      ++current_record_;
  }
  buffers_[to] = buffer;
}

// Moves the back end's cursor only when it is not already on this buffer. Placeholder flags map to
// the first or last record, and real records to their bookmark.
void TDataSet::MakeCurrent(int index) {
  if (current_record_ == index) return;
  TRecordBuffer buffer = buffers_[index];
  switch (ReadBookmarkFlag(buffer)) {
    case bpCurrent:
    case bpInserted:
      CursorToBuffer(buffer);
      break;
    case bpBOF:
      CursorToFirst();
      break;
    case bpEOF:
      CursorToLast();
      break;
  }
  current_record_ = index;
}

void TDataSet::SyncBackendToCurrent() {
  if (record_count_ > 0) MakeCurrent(active_record_);
}

// Fetches into the spare buffer and then joins it to the window. When the window is full,
// MoveBuffer(0, record_count_) turns the oldest record into the new spare, and the fetched one
// becomes the last record.
bool TDataSet::BufferNextRecord() {
  TFetchDirection direction = fdNext;
  if (record_count_ > 0) {
    MakeCurrent(record_count_ - 1);
    // An inserted record that was stored stands where the cursor is: take it as it is.
    if (mode_ == dsInsert && current_record_ == active_record_ &&
        ReadBookmarkFlag(buffers_[active_record_]) == bpCurrent)
      direction = fdCurrent;
  }
  // The spare is always buffers_[record_count_], which is why the list holds one buffer more than
  // the window.
  const bool ok = FetchRecord(buffers_[record_count_], direction, true) == frOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateWindow();
    } else if (record_count_ < buffer_count_) {
      ++record_count_;
    } else {
      MoveBuffer(0, record_count_);
    }
    current_record_ = record_count_ - 1;
  } else {
    // After a failed fetch the cursor's position is not known, so the next MakeCurrent must
    // reposition it.
    ForgetBackendPosition();
  }
  return ok;
}

// Puts the fetched spare in front. When the window is full, the last record is pushed into the
// spare slot and active_record_ is left as it is. Skip then sets the index itself.
bool TDataSet::BufferPriorRecord() {
  if (record_count_ > 0) MakeCurrent(0);
  const bool ok = FetchRecord(buffers_[record_count_], fdPrior, true) == frOK;
  if (ok) {
    if (record_count_ == 0) {
      ActivateWindow();
    } else {
      MoveBuffer(record_count_, 0);
      if (record_count_ < buffer_count_) {
        ++record_count_;
        ++active_record_;
      }
    }
    current_record_ = 0;
  } else {
    ForgetBackendPosition();
  }
  return ok;
}

// These fill only the free room, so a full window fetches nothing. Both return how many records
// were added.
int TDataSet::FetchNextRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && BufferNextRecord()) ++n;
  return n;
}

int TDataSet::FetchPriorRecords() {
  int n = 0;
  while (record_count_ < buffer_count_ && BufferPriorRecord()) ++n;
  return n;
}

// ---- navigation ----------------------------------------------------------------

void TDataSet::GoFirst() {
  // Any pending edit is posted or cancelled before the window is thrown away.
  SettlePendingEdit();
  FireBeforeScroll();
  ClearWindow();
  {
    // bof_ and the change notice are set even when the fetch throws, so the links redraw whatever
    // the window holds.
    TScopeExit told([this] {
      bof_ = true;
      BroadcastEvent(deDataSetChange);
    });
    CursorToFirst();
    FetchNextRecords();
  }
  FireAfterScroll();
}

void TDataSet::GoLast() {
  SettlePendingEdit();
  FireBeforeScroll();
  ClearWindow();
  {
    TScopeExit told([this] {
      eof_ = true;
      BroadcastEvent(deDataSetChange);
    });
    CursorToLast();
    FetchPriorRecords();
  }
  FireAfterScroll();
}

// Returns the signed number of records actually moved. That is smaller than `distance` when the
// end is reached, and then eof_ or bof_ is set.
int TDataSet::Skip(int distance) {
  SettlePendingEdit();
  int moved = 0;
  FireBeforeScroll();
  if ((distance > 0 && !eof_) || (distance < 0 && !bof_)) {
    bof_ = false;
    eof_ = false;
    int shift = 0;
    // The links hear how far the window moved, also when a fetch fails on the way.
    TScopeExit told([&] { BroadcastEvent(deDataSetScroll, TEventInfo{shift}); });
    while (distance > 0) {
      if (active_record_ < record_count_ - 1) {
        ++active_record_;
      } else {
        // A fetch into a full window drops the oldest record, so the rows shift by one. A fetch
        // into a window with room shifts nothing.
        const int step = record_count_ < buffer_count_ ? 0 : 1;
        if (!BufferNextRecord()) {
          eof_ = true;
          break;
        }
        // Example: a full 5-record window with the last record active, and Skip(3). Three fetches
        // each drop the top row, so shift ends at -3 and the links scroll by three.
        shift -= step;
        active_record_ = record_count_ - 1;
      }
      --distance;
      ++moved;
    }
    while (distance < 0) {
      if (active_record_ > 0) {
        --active_record_;
      } else {
        const int step = record_count_ < buffer_count_ ? 0 : 1;
        if (!BufferPriorRecord()) {
          bof_ = true;
          break;
        }
        shift += step;
        active_record_ = 0;
      }
      ++distance;
      --moved;
    }
  }
  FireAfterScroll();
  return moved;
}

// The back end is positioned on the active record before the reload. The window is then rebuilt
// around it even when ReloadBackend throws.
void TDataSet::Reload() {
  Fire(BeforeRefresh);
  SettlePendingEdit();
  SyncBackendToCurrent();
  {
    TScopeExit resync([this] { ResyncBuffers({}); });
    ReloadBackend();
  }
  Fire(AfterRefresh);
}

// Rebuilds the window around the back end's current record. rmExact requires that record to exist.
// Otherwise the next, and then the previous, record is taken. With none of them the window
// empties.
void TDataSet::ResyncBuffers(TResyncMode mode) {
  if (buffers_.empty()) return;
  TRecordBuffer spare = buffers_[record_count_];
  // During bulk changes the window is reduced to the single exact record, or left as it is.
  // EndBulkChanges rebuilds it centred later.
  if (bulk_count_ > 0) {
    // Only the record moved to is read; after a delete nothing is.
    bulk_window_stale_ = true;
    if (!mode.Contains(rmExact)) return;
    ForgetBackendPosition();
    if (FetchRecord(spare, fdCurrent, true) != frOK) RaiseDataSetError(dbtext::kRecordNotFound, this);
    MoveBuffer(record_count_, 0);
    ActivateWindow();
    BroadcastEvent(deDataSetChange);
    return;
  }
  if (mode.Contains(rmExact)) {
    ForgetBackendPosition();
    if (FetchRecord(spare, fdCurrent, true) != frOK) RaiseDataSetError(dbtext::kRecordNotFound, this);
  } else if (FetchRecord(spare, fdCurrent, false) != frOK && FetchRecord(spare, fdNext, false) != frOK &&
             FetchRecord(spare, fdPrior, false) != frOK) {
    ClearWindow();
    BroadcastEvent(deDataSetChange);
    return;
  }
  // Example with rmCenter and 10 buffers: (10-1)/2 = 4 records are placed before the found one.
  // Without rmCenter, the record keeps its old row.
  int before = mode.Contains(rmCenter) ? (buffer_count_ - 1) / 2 : active_record_;
  MoveBuffer(record_count_, 0);
  ActivateWindow();
  TScopeExit told([this] { BroadcastEvent(deDataSetChange); });
  while (before > 0 && BufferPriorRecord()) --before;
  // Fetching next and then prior again fills the rest of the window. Near the end of the data, the
  // records missing after the found one are made up for by records before it.
  FetchNextRecords();
  FetchPriorRecords();
}

bool TDataSet::FindFirst() {
  // The first argument picks a start from an end or from the current record, and the second picks
  // the direction. found_ keeps the last result.
  found_ = SeekFilteredRecord(true, true);
  return found_;
}
bool TDataSet::FindLast() {
  found_ = SeekFilteredRecord(true, false);
  return found_;
}
bool TDataSet::FindNext() {
  found_ = SeekFilteredRecord(false, true);
  return found_;
}
bool TDataSet::FindPrior() {
  found_ = SeekFilteredRecord(false, false);
  return found_;
}

// ---- bookmarks -------------------------------------------------------------------

bool TDataSet::BookmarkAvailable() {
  // Only a real record has a bookmark. A buffer for a record being inserted, or a placeholder for
  // an end, has none.
  return (mode_ == dsBrowse || mode_ == dsEdit || mode_ == dsInsert) && !HasNoRecords() &&
         ReadBookmarkFlag(CurrentBuffer()) == bpCurrent;
}

TBookmark TDataSet::TakeBookmark() {
  // Returns an empty bookmark when none is available. Every caller treats empty as "no position to
  // return to".
  if (!BookmarkAvailable() || bookmark_size_ <= 0) return {};
  TBookmark bookmark(static_cast<size_t>(bookmark_size_), '\0');
  ReadBookmark(CurrentBuffer(), bookmark.data());
  return bookmark;
}

void TDataSet::ReturnToBookmark(const TBookmark& bookmark) {
  if (bookmark.empty()) return;
  SettlePendingEdit();
  FireBeforeScroll();
  CursorToBookmark(bookmark);
  // The window is rebuilt with the bookmarked record centred, and that record must still exist.
  ResyncBuffers({rmExact, rmCenter});
  FireAfterScroll();
}

// ---- editing ---------------------------------------------------------------------

void TDataSet::CheckCanModify() {
  if (!QueryCanModify()) RaiseDataSetError(dbtext::kDataSetReadOnly, this);
}

// Each try first puts the cursor on the active record. The handler may set the action: daFail
// rethrows, daAbort calls Abort, and any other action runs the operation again.
void TDataSet::RetryLoop(void (TDataSet::*operation)(), const TDataSetErrorEvent& error_event) {
  for (;;) {
    try {
      SyncBackendToCurrent();
      (this->*operation)();
      return;
    } catch (EDatabaseError& e) {
      TDataAction action = daFail;
      if (error_event) error_event(this, e, action);
      if (action == daFail) throw;
      if (action == daAbort) Abort();
    }
  }
}

void TDataSet::StartEdit() {
  // Already editing or inserting: nothing changes. An empty set turns the edit into an insert.
  if (IsEditMode(mode_)) return;
  if (record_count_ == 0) {
    StartInsert();
    return;
  }
  SettlePendingEdit();
  CheckCanModify();
  Fire(BeforeEdit);
  RetryLoop(&TDataSet::PrepareEdit, OnEditError);
  // Calc fields are recomputed for the buffer about to be edited, so handlers see current derived
  // values.
  ComputeCalcFields(CurrentBuffer());
  SetMode(dsEdit);
  BroadcastEvent(deRecordChange);
  Fire(AfterEdit);
}

void TDataSet::BeginNewRecord() {
  SettlePendingEdit();
  CheckCanModify();
  Fire(BeforeInsert);
  FireBeforeScroll();
}

void TDataSet::InitNewBuffer(TRecordBuffer buffer) {
  BlankRecordBuffer(buffer);
  ZeroCalcArea(buffer);
  WriteBookmarkFlag(buffer, bpInserted);
}

void TDataSet::EndNewRecord() {
  SetMode(dsInsert);
  {
    // If OnNewRecord throws, the new record is abandoned. The set returns to browse and the window
    // is rebuilt from the back end.
    TScopeFail abandon([this] {
      SyncBackendToCurrent();
      SetMode(dsBrowse);
      ResyncBuffers({});
    });
    if (OnNewRecord) OnNewRecord(this);
  }
  // Values set by OnNewRecord do not count as changes. A record that the user never touched is
  // cancelled, not posted, by SettlePendingEdit.
  modified_ = false;
  BroadcastEvent(deDataSetChange);
  Fire(AfterInsert);
  FireAfterScroll();
}

void TDataSet::StartInsert() {
  RequireOpen();
  BeginNewRecord();
  // The bookmark must be read before MoveBuffer, while the active buffer is still the record the
  // insert stands before.
  const TBookmark before = TakeBookmark();
  // The spare is placed at the active row, and the records from there on shift down one. The new
  // buffer's bookmark marks where it goes in the back end.
  MoveBuffer(record_count_, active_record_);
  TRecordBuffer buffer = buffers_[active_record_];
  InitNewBuffer(buffer);
  if (record_count_ == 0)
    WriteBookmarkFlag(buffer, bpBOF);
  else
    WriteBookmark(buffer, before);
  // When the window is full, the count stays, and the last record falls into the spare slot.
  if (record_count_ < buffer_count_) ++record_count_;
  PrepareInsert();
  EndNewRecord();
}

void TDataSet::StartAppend() {
  RequireOpen();
  BeginNewRecord();
  // The new record becomes the only one in the window, flagged as after the last record.
  // FetchPriorRecords then goes to the last record and fills the rows above. Each prior fetch
  // raises active_record_, so the new record ends at the bottom.
  ClearWindow();
  TRecordBuffer buffer = buffers_[0];
  InitNewBuffer(buffer);
  WriteBookmarkFlag(buffer, bpEOF);
  record_count_ = 1;
  bof_ = false;
  FetchPriorRecords();
  PrepareInsert();
  EndNewRecord();
}

void TDataSet::UpdateRecord() {
  // Pushes the controls' pending values into the fields. Outside editing and key modes this
  // raises.
  if (!IsEditMode(mode_) && mode_ != dsSetKey) RaiseDataSetError(dbtext::kNotEditing, this);
  BroadcastEvent(deUpdateRecord);
}

void TDataSet::CommitRecord() {
  UpdateRecord();
  // In dsSetKey the record update is all that happens; nothing is posted.
  if (!IsEditMode(mode_)) return;
  BroadcastEvent(deCheckBrowseMode);
  Fire(BeforePost);
  RetryLoop(&TDataSet::StoreRecord, OnPostError);
  SetMode(dsBrowse);
  ResyncBuffers({});
  Fire(AfterPost);
}

void TDataSet::DiscardChanges() {
  if (!IsEditMode(mode_)) return;
  BroadcastEvent(deCheckBrowseMode);
  Fire(BeforeCancel);
  // Only a cancelled insert changes which records are shown, so only then are scroll events fired.
  const bool scroll_events = mode_ == dsInsert;
  if (scroll_events) FireBeforeScroll();
  SyncBackendToCurrent();
  AbandonEdit();
  SetMode(dsBrowse);
  ResyncBuffers({});
  Fire(AfterCancel);
  if (scroll_events) FireAfterScroll();
}

void TDataSet::DeleteCurrent() {
  RequireOpen();
  // An insert or key entry that is still pending has nothing stored to delete, so it is cancelled
  // instead.
  if (mode_ == dsInsert || mode_ == dsSetKey) {
    DiscardChanges();
    return;
  }
  if (record_count_ == 0) RaiseDataSetError(dbtext::kDataSetEmpty, this);
  BroadcastEvent(deCheckBrowseMode);
  Fire(BeforeDelete);
  FireBeforeScroll();
  RetryLoop(&TDataSet::RemoveRecord, OnDeleteError);
  SetMode(dsBrowse);
  ResyncBuffers({});
  Fire(AfterDelete);
  FireAfterScroll();
}

// Called before any move. Changed records are posted, unchanged ones are cancelled, and a key
// entry is committed.
void TDataSet::SettlePendingEdit() {
  RequireOpen();
  BroadcastEvent(deCheckBrowseMode);
  if (IsEditMode(mode_)) {
    UpdateRecord();
    if (modified_)
      CommitRecord();
    else
      DiscardChanges();
  } else if (mode_ == dsSetKey) {
    CommitRecord();
  }
}

void TDataSet::RequireOpen() const {
  if (mode_ == dsInactive) RaiseDataSetError(dbtext::kDataSetClosed, this);
}

void TDataSet::RequireClosed() const {
  // dsOpening counts as closed, so properties that need a closed set can be set while the set is
  // opening.
  if (mode_ != dsInactive && mode_ != dsOpening) RaiseDataSetError(dbtext::kDataSetOpen, this);
}

// ---- modes and notices -----------------------------------------------------------

void TDataSet::SetMode(TDataSetMode mode) {
  // Each real mode change clears modified_ and tells the links through deUpdateState.
  if (mode_ == mode) return;
  mode_ = mode;
  modified_ = false;
  BroadcastEvent(deUpdateState);
}

// Saves the current mode, the modified flag and the temporary buffer on a stack, so temporary
// modes can nest. The caller gets the old mode back to hand to LeaveTemporaryMode.
TDataSetMode TDataSet::EnterTemporaryMode(TDataSetMode mode, TRecordBuffer buffer) {
  const TDataSetMode previous = mode_;
  temp_modes_.push_back({previous, modified_, temp_buffer_});
  mode_ = mode;
  temp_buffer_ = buffer;
  return previous;
}

// The mode comes from the argument. The modified flag and buffer come from the stack. With an
// empty stack only the mode is set.
void TDataSet::LeaveTemporaryMode(TDataSetMode previous) {
  if (temp_modes_.empty()) {
    mode_ = previous;
    return;
  }
  const TempMode saved = temp_modes_.back();
  temp_modes_.pop_back();
  mode_ = previous;
  modified_ = saved.modified;
  temp_buffer_ = saved.buffer;
}

// The first mute records the mode. The final unmute compares the mode against this record to
// decide what to tell the links.
void TDataSet::MuteControls() {
  if (mute_count_ == 0) {
    mute_mode_ = mode_;
    mute_suppressed_ = false;
    mute_layout_ = false;
  }
  ++mute_count_;
}

void TDataSet::BeginBulkChanges() {
  // Only the outermost begin holds the back end's writes.
  if (bulk_count_++ == 0) HoldWrites(true);
}

void TDataSet::EndBulkChanges() {
  assert(bulk_count_ > 0);
  // Only the outermost end releases the writes. A count already at zero is ignored in release
  // builds.
  if (bulk_count_ == 0 || --bulk_count_ > 0) return;
  // The window is filled also when the held writes failed.
  std::exception_ptr failed;
  try {
    HoldWrites(false);
  } catch (...) {
    failed = std::current_exception();
  }
  // Centred as a move to a bookmark centres it, which a delete then keeps.
  if (std::exchange(bulk_window_stale_, false) && mode_ != dsInactive) ResyncBuffers({rmCenter});
  if (failed) std::rethrow_exception(failed);
}

// Flushes held writes by releasing and holding again, while the bulk count stays unchanged.
void TDataSet::WriteHeldChanges() {
  if (bulk_count_ == 0) return;
  HoldWrites(false);
  HoldWrites(true);
}

// A destructor must not throw, so a failure at the end of bulk changes is dropped here.
TBulkChangeScope::~TBulkChangeScope() {
  try {
    data_set_.EndBulkChanges();
  } catch (...) {
    // The window stays as the changes left it; the next move reads it anew.
  }
}

void TDataSet::UnmuteControls() {
  // Every unmute ends a mute; an extra one is a caller's fault, ignored in release.
  assert(mute_count_ > 0);
  if (mute_count_ == 0) return;
  if (--mute_count_ > 0) return;
  // Tells the links about a mode change that happened while muted, even if other notices were
  // sent.
  if (mute_mode_ != mode_) BroadcastEvent(deUpdateState);
  // A close and reopen while muted sends nothing the links would hear
  // (the mode is the same at both ends), yet every buffer they show is new:
  // it is told as a layout change.
  if ((mute_suppressed_ || mute_layout_) && mute_mode_ != dsInactive && mode_ != dsInactive)
    BroadcastEvent(mute_layout_ ? deLayoutChange : deDataSetChange);
  mute_suppressed_ = false;
  mute_layout_ = false;
}

// Events here update the modified flag and the calc fields. They then reach every source, or,
// while muted, are only remembered for UnmuteControls.
void TDataSet::BroadcastEvent(TDataSetEventKind kind, const TEventInfo& info) {
  // Field reads and writes of a temporary mode concern a buffer outside the
  // window; nothing of them reaches the links.
  if (!temp_modes_.empty()) return;
  switch (kind) {
    case deFieldChange:
      if (info.field != nullptr) {
        // Only stored values mark the record as changed. A calc or lookup field's value is derived
        // and does not count.
        if (info.field->FieldKind() == fkData || info.field->FieldKind() == fkInternalCalc) modified_ = true;
        if (mode_ != dsSetKey && auto_calc_fields_ && calc_fields_size_ > 0) ComputeCalcFields(CurrentBuffer());
      }
      break;
    case dePropertyChange:
      field_defs_->SetUpdated(false);
      break;
    default:
      break;
  }
  if (mute_count_ == 0) {
    // Copy: a handler may detach a source.
    const std::vector<TDataSource*> sources = sources_;
    for (TDataSource* s : sources) s->DataEvent(kind, info);
  } else if (kind != deUpdateState) {
    if (kind == deLayoutChange) mute_layout_ = true;
    mute_suppressed_ = true;
  } else if (mode_ == dsInactive) {
    mute_layout_ = true;
  }
  // The field's own change notice follows the broadcast, so the field's listeners see the record
  // already marked as changed.
  if (kind == deFieldChange && info.field != nullptr) info.field->Change();
}

void TDataSet::NotifyFieldWritten(TField* field) {
  // Writes made during calc, filter or new-value evaluation concern a scratch buffer and must not
  // mark the record as changed.
  if (mode_ != dsCalcFields && mode_ != dsFilter && mode_ != dsNewValue)
    BroadcastEvent(deFieldChange, TEventInfo{0, field});
}

void TDataSet::FireBeforeScroll() { Fire(BeforeScroll); }
void TDataSet::FireAfterScroll() { Fire(AfterScroll); }

TRecordBuffer TDataSet::CurrentBuffer() const {
  // nullptr when the window is empty. Callers such as ComputeCalcFields skip work on it.
  if (record_count_ == 0 || active_record_ >= record_count_) return nullptr;
  return buffers_[active_record_];
}

TRecordBuffer TDataSet::ValueBuffer() const {
  // During a temporary mode, fields read and write the scratch buffer given to EnterTemporaryMode
  // rather than the active record.
  if ((mode_ == dsCalcFields || mode_ == dsFilter || mode_ == dsNewValue) && temp_buffer_ != nullptr)
    return temp_buffer_;
  return CurrentBuffer();
}

// ---- fields ---------------------------------------------------------------------

void TDataSet::AddField(TField* field) { fields_.push_back(field); }

void TDataSet::RemoveField(TField* field) {
  fields_.erase(std::remove(fields_.begin(), fields_.end(), field), fields_.end());
}

TField* TDataSet::Fields(int index) const {
  // An out-of-range index raises instead of reading past the list.
  if (index < 0 || index >= static_cast<int>(fields_.size())) RaiseDataSetError(dbtext::kFieldIndexError, this);
  return fields_[static_cast<size_t>(index)];
}

TField* TDataSet::FieldNamedOrNil(const AnsiString& name) const {
  // Names compare without regard to case, and the first field with the name wins.
  for (TField* f : fields_)
    if (AnsiSameText(f->FieldName(), name)) return f;
  return nullptr;
}

TField* TDataSet::FieldNamed(const AnsiString& name) const {
  TField* f = FieldNamedOrNil(name);
  if (f == nullptr) RaiseDataSetError(Format(dbtext::kFieldNotFound, {name}), this);
  return f;
}

// Appends to `list` without clearing it. An unknown name raises through FieldNamed, and a name
// given twice is added twice.
void TDataSet::CollectFields(const AnsiString& field_names, std::vector<TField*>& list) const {
  for (const AnsiString& name : SplitNames(field_names)) list.push_back(FieldNamed(name));
}

void TDataSet::ListFieldNames(TStrings& list) const {
  list.Clear();
  for (TField* f : fields_) list.Add(f->FieldName());
}

Variant TDataSet::ValuesOfFields(const AnsiString& field_names) const {
  std::vector<TField*> fields;
  CollectFields(field_names, fields);
  // One field gives a plain value. Several fields give a zero-based array in the order of the
  // names.
  if (fields.size() == 1) return fields[0]->GetVariantValue();
  Variant values = VarArrayCreate(0, static_cast<int>(fields.size()) - 1);
  for (size_t i = 0; i < fields.size(); ++i) values[static_cast<int>(i)] = fields[i]->GetVariantValue();
  return values;
}

void TDataSet::SetValuesOfFields(const AnsiString& field_names, const Variant& values) {
  std::vector<TField*> fields;
  CollectFields(field_names, fields);
  if (fields.size() == 1 && !values.IsArray()) {
    fields[0]->SetVariantValue(values);
    return;
  }
  // The array may start at any low bound, but it must hold exactly one value per field.
  if (!values.IsArray() || values.HighBound() - values.LowBound() + 1 != static_cast<int>(fields.size()))
    RaiseDataSetError(dbtext::kInvalidVarBytes, this);
  for (size_t i = 0; i < fields.size(); ++i) fields[i]->SetVariantValue(values[values.LowBound() + static_cast<int>(i)]);
}

void TDataSet::AttachFields(bool binding) {
  // Calc-field slots are laid out one after another. Each slot is one flag byte followed by the
  // value. Example: calc fields of 4 and 8 bytes get offsets 0 and 5, and calc_fields_size_
  // becomes 14.
  calc_fields_size_ = 0;
  for (TField* f : fields_) {
    if (!binding) {
      f->field_no_ = 0;
      f->offset_ = 0;
      continue;
    }
    if (f->FieldKind() == fkData) {
      // Data fields are bound to definitions by name, and the types must be compatible. A missing
      // or mismatched definition raises and stops the binding.
      const int index = field_defs_->PositionOfName(f->FieldName());
      if (index < 0) RaiseDataSetError(Format(dbtext::kFieldNotFound, {f->DisplayName()}), this);
      const TFieldDef* def = field_defs_->DefAt(index);
      const TFieldType have = f->DataType();
      const TFieldType want = def->DataType();
      if (!FieldBindsToType(have, want))
        RaiseDataSetError(
            Format(dbtext::kFieldTypeMismatch, {f->DisplayName(), FieldTypeName(have), FieldTypeName(want)}), this);
      f->field_no_ = def->FieldNo();
    } else {
      f->field_no_ = 0;
      f->offset_ = calc_fields_size_;
      calc_fields_size_ += f->ValueByteSize() + 1;
    }
  }
}

void TDataSet::BuildDefaultFields() {
  for (int i = 0; i < field_defs_->Count(); ++i) {
    const TFieldDef* def = field_defs_->DefAt(i);
    // Definitions of unknown type and hidden columns get no field.
    if (def->DataType() == ftUnknown || def->Attributes().Contains(faHiddenCol)) continue;
    TField* f = def->CreateField(nullptr, this);
    // The mark lets DropDefaultFields free exactly these fields and leave persistent ones.
    f->default_field_ = true;
  }
}

void TDataSet::DropDefaultFields() {
  // The fields are collected first, because RemoveField erases from fields_ and would disturb a
  // loop over it.
  std::vector<TField*> doomed;
  for (TField* f : fields_)
    if (f->default_field_) doomed.push_back(f);
  for (TField* f : doomed) {
    RemoveField(f);
    f->data_set_ = nullptr;
    delete f;
  }
}

void TDataSet::DeriveFieldDefs() {
  // The definitions are rebuilt from the data fields, with a size only for types that carry one.
  // Calc and lookup fields are left out.
  TChangesScope update(*field_defs_);
  field_defs_->Clear();
  for (TField* f : fields_) {
    if (f->FieldKind() != fkData) continue;
    const bool sized = f->DataType() == ftString || f->DataType() == ftFixedChar || f->DataType() == ftBytes ||
                       f->DataType() == ftVarBytes || f->DataType() == ftBCD || IsBlobFieldType(f->DataType());
    field_defs_->AppendNamedDef(f->FieldName(), f->DataType(), sized ? f->Size() : 0, f->Required());
  }
}

void TDataSet::ComputeCalcFields(TRecordBuffer buffer) {
  // The calc area is zeroed inside a dsCalcFields scope. OnCalcFields then fills it through
  // ValueBuffer, which points at `buffer` for that time.
  if (calc_fields_size_ <= 0 || buffer == nullptr) return;
  TTemporaryModeScope calc(*this, dsCalcFields, buffer);
  ZeroCalcArea(buffer);
  if (OnCalcFields) OnCalcFields(this);
}

bool TDataSet::ReadCalcFieldValue(TRecordBuffer buffer, TField* field, void* destination) {
  if (buffer == nullptr) return false;
  // The slot lies after the back end's record bytes, at the field's offset. A flag byte of 0 means
  // the field holds no value.
  const uint8_t* slot = buffer + RecordBufferSize() + field->Offset();
  if (slot[0] == 0) return false;
  if (destination != nullptr) std::memcpy(destination, slot + 1, static_cast<size_t>(field->ValueByteSize()));
  return true;
}

void TDataSet::WriteCalcFieldValue(TRecordBuffer buffer, TField* field, const void* source) {
  if (buffer == nullptr) return;
  uint8_t* slot = buffer + RecordBufferSize() + field->Offset();
  const size_t size = static_cast<size_t>(field->ValueByteSize());
  // Writing nullptr clears both the flag and the value bytes, which makes the field null.
  if (source == nullptr) {
    std::memset(slot, 0, size + 1);
  } else {
    slot[0] = 1;
    std::memcpy(slot + 1, source, size);
  }
}

// True when this set is `data_set` itself, or when its master source is linked to it.
bool TDataSet::DependsOnSource(TDataSet* data_set) {
  if (data_set == this) return true;
  TDataSource* master = GetMasterSource();
  return master != nullptr && master->IsLinkedTo(data_set);
}

// ---- data sources ----------------------------------------------------------------

void TDataSet::AddDataSource(TDataSource* source) {
  // A source serves one data set and is listed there once.
  assert(source->data_set_ == nullptr);
  // The window size is recomputed with the new source's links, and the source then takes up the
  // set's state.
  assert(std::find(sources_.begin(), sources_.end(), source) == sources_.end());
  sources_.push_back(source);
  source->data_set_ = this;
  UpdateWindowSize();
  source->UpdateState();
}

void TDataSet::RemoveDataSource(TDataSource* source) {
  assert(source->data_set_ == this);
  assert(std::count(sources_.begin(), sources_.end(), source) == 1);
  // The link is cut before UpdateState, so the source sees itself detached. The window is then
  // shrunk to what the remaining links need.
  source->data_set_ = nullptr;
  sources_.erase(std::remove(sources_.begin(), sources_.end(), source), sources_.end());
  source->UpdateState();
  UpdateWindowSize();
}
