/*
 * Packs what the grid captures of a record into snapshots and a compact byte store.
 * TgpRecShot::Capture reads the bookmark, the unique and bookmark field values and the record
 * number from the data set's current record. IsCurrent and GoTo compare or return to that record.
 * TgpCurrentRecShot also keeps the grid's CurrentRow in step and asks it to repaint and report
 * changes. TgpShotStore writes each captured record as bytes into 1 MiB blocks, addressed by one
 * 32-bit location, and Reader decodes them in the order Add wrote them.
 */
#include "grid/rs_snap.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "grid/rs_rtm.h"

// An empty bookmark on either side never matches, even when the data set's comparison would call
// two vanished bookmarks equal.
bool SameRecord(TDataSet& data_set, const TBookmark& a, const TBookmark& b) {
  return !a.empty() && !b.empty() && data_set.CompareBookmarkValues(a, b) == 0;
}

// ---- TgpRecShot -------------------------------------------------------------------

TDataSet* TgpRecShot::DataSet() const { return Grid->DataLink() ? Grid->DataLink()->QueryDataSet() : nullptr; }

bool TgpRecShot::LinkActive() const { return Grid->DataLink() && Grid->DataLink()->Active(); }

// Values are taken only while the link is active and a bookmark is given; otherwise both Variants
// end Unassigned and RecNo -1. Valid depends only on the bookmark. Everything is read into locals
// first, so a throwing read leaves the snapshot unchanged.
void TgpRecShot::Capture(const TBookmark& bookmark) {
  Variant unique_values, bookmark_values;
  int rec_no = -1;
  if (LinkActive() && !bookmark.empty()) {
    TDataSet* data_set = DataSet();
    if (!Grid->UniqueFields().empty()) unique_values = data_set->ValuesOfFields(Grid->UniqueFields());
    if (!Grid->BookmarkFields().empty()) bookmark_values = data_set->ValuesOfFields(Grid->BookmarkFields());
    if (Grid->EnableRecNo()) rec_no = data_set->GetSequenceNo();
  }
  Bookmark = bookmark;
  UniqueValues = std::move(unique_values);
  BookmarkValues = std::move(bookmark_values);
  RecNo = rec_no;
  Valid = !bookmark.empty();
}

// With no active link, a snapshot that holds no bookmark and no unique values counts as current:
// no data matches no record. Otherwise the unique values, when configured, must match before the
// bookmarks are compared.
bool TgpRecShot::IsCurrent() const {
  if (!LinkActive()) return Bookmark.empty() && VarIsEmpty(UniqueValues);
  TDataSet* data_set = DataSet();
  if (!Grid->UniqueFields().empty() && !VarEquals(data_set->ValuesOfFields(Grid->UniqueFields()), UniqueValues))
    return false;
  return SameRecord(*data_set, data_set->QueryBookmarkText(), Bookmark);
}

bool TgpRecShot::GoTo() {
  if (!LinkActive()) return false;
  TDataSet* data_set = DataSet();
  // The ID cursor finds the record again by its unique values, not by its bookmark, so a bookmark
  // that is no longer valid does not matter there.
  if (Grid->CursorType() == gctInsensitiveID) {
    if (Grid->UniqueFields().empty() || VarIsNullOrEmpty(UniqueValues)) return false;
    return data_set->FindByValues(Grid->UniqueFields(), UniqueValues, TFindOptions());
  }
  if (Bookmark.empty() || !data_set->BookmarkExists(Bookmark)) return false;
  data_set->ReturnToBookmark(Bookmark);
  return true;
}

// ---- TgpCurrentRecShot ------------------------------------------------------------

void TgpCurrentRecShot::Capture(const TBookmark& bookmark) {
  TgpRecShot::Capture(bookmark);
  OnRealRecord = Valid;
  int row = -1;
  // The link's active row is kept for a real record, or for a blank one while the data set is out
  // of browse mode, for example while a record is being inserted; otherwise the row is -1.
  if (LinkActive() && (Valid || DataSet()->CurrentMode() != dsBrowse)) row = Grid->DataLink()->QueryActiveRow();
  Grid->SetCurrentRow(row);
}

void TgpCurrentRecShot::Invalidate(bool Notify) {
  if (Grid->CursorType() == gctSensitive || !OnRealRecord) return;
  // The row is read before Capture, because Capture resets CurrentRow and the old row still needs
  // a repaint.
  const int row = Grid->CurrentRow();
  Capture(TBookmark());
  Grid->InvalidateRow(row);
  if (Notify) Grid->DoSelectionChange(true, false);
}

void TgpCurrentRecShot::Recapture(bool CheckChanged) {
  // Checked before Capture, because after recapturing, the snapshot would always match the data
  // set's record.
  const bool changed = CheckChanged && !IsCurrent();
  const int old_row = Grid->CurrentRow();
  Capture(LinkActive() ? DataSet()->QueryBookmarkText() : TBookmark());
  Grid->InvalidateRow(old_row);
  Grid->InvalidateRow(Grid->CurrentRow());
  if (changed) Grid->DoSelectionChange(true, false);
}

void TgpCurrentRecShot::RecaptureIfTracking(bool CheckChanged) {
  if (Grid->CursorType() == gctSensitive || Grid->Navigating()) Recapture(CheckChanged);
}

bool TgpCurrentRecShot::CanTrack(int Mode) {
  // Mode 1 needs only an active link; any other mode also needs unique fields. A true result
  // forgets the current record as a side effect.
  const bool can = LinkActive() && (Mode == 1 || !Grid->UniqueFields().empty());
  if (can) Invalidate(false);
  return can;
}

void TgpCurrentRecShot::SetCurrentByValue(const Variant& Values, bool Locate, bool Notify) {
  if (!CanTrack(2) || VarIsNull(Values)) return;
  if (Locate) {
    TDataSet* data_set = DataSet();
    if (data_set->FindByValues(Grid->UniqueFields(), Values, TFindOptions()))
      Capture(data_set->QueryBookmarkText());
    else
      Capture(TBookmark());
  } else {
    // Only the values are taken: no record is visited, so OnRealRecord is false and the grid looks
    // the row up again with a distance of 0.
    UniqueValues = Values;
    Valid = !VarIsEmpty(Values);
    OnRealRecord = false;
    Grid->LocateCurrentRow(0);
  }
  Grid->InvalidateRow(Grid->CurrentRow());
  if (Notify) Grid->DoSelectionChange(true, false);
}

// ---- TgpShotStore -----------------------------------------------------------------

namespace {

// A block's size; a record larger than that gets a block of its own. Where a
// record is: its block in the high bits, its offset in the block in the low.
constexpr int kBlockBits = 20;
// 1 MiB per block; the location's remaining 12 bits index the block, so kMaxBlocks is 4096.
constexpr size_t kBlockSize = size_t{1} << kBlockBits;
constexpr size_t kMaxBlocks = size_t{1} << (32 - kBlockBits);

// A record's bytes: a flags byte (kHasRecNo and the two values' shapes), the
// bookmark's length and bytes, the record number when taken, then the unique
// values and the bookmark values. A shape is kNoValue (not taken), kOneValue
// or kValueArray (an array from 0, its count first), as
// TDataSet::ValuesOfFields gives one field or several. A value is its kind
// (its VarType for the plain kinds, else kOtherKind and its index among the
// Variants kept whole) and its 8 bytes. Counts and lengths are 7 bits a byte.
constexpr uint8_t kHasRecNo = 1;
// The flags byte uses bit 0 for kHasRecNo, bits 1–2 for the shape of the unique values and bits
// 3–4 for the shape of the bookmark values.
constexpr uint8_t kNoValue = 0;
constexpr uint8_t kOneValue = 1;
constexpr uint8_t kValueArray = 2;
constexpr int kUniqueShapeAt = 1;
constexpr int kValuesShapeAt = 3;
constexpr uint8_t kOtherKind = 0xFF;

// Copies the raw bytes in the machine's order; Reader::Take reads them back with memcpy because
// records sit unaligned in a block.
template <class T>
void Put(std::vector<uint8_t>& out, T value) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(&value);
  out.insert(out.end(), bytes, bytes + sizeof value);
}

// Writes 7 bits per byte, low bits first, with the high bit marking that more bytes follow. For
// example, 300 becomes 0xAC then 0x02, and anything below 128 takes one byte.
void PutCount(std::vector<uint8_t>& out, size_t count) {
  for (; count >= 0x80; count >>= 7) out.push_back(static_cast<uint8_t>(count | 0x80));
  out.push_back(static_cast<uint8_t>(count));
}

// A null list means the values were not taken; an empty list counts as an array with a count of 0.
uint8_t ShapeOf(const std::vector<TField*>* fields) {
  return !fields ? kNoValue : fields->size() == 1 ? kOneValue : kValueArray;
}

}  // namespace

// Reads a record's bytes in the order Add wrote them.
class TgpShotStore::Reader {
 public:
  // The bookmark is not copied here; only a pointer into the block and its length are kept until
  // Bookmark() builds it.
  Reader(const TgpShotStore& store, uint32_t at) : store_(store), p_(store.Data(at)) {
    flags_ = Take<uint8_t>();
    const size_t size = Count();
    bookmark_ = p_;
    bookmark_size_ = size;
    p_ += size;
    if (flags_ & kHasRecNo) rec_no_ = Take<int32_t>();
  }

  TBookmark Bookmark() const { return TBookmark(reinterpret_cast<const char*>(bookmark_), bookmark_size_); }
  int RecNo() const { return rec_no_; }
  // The unique values, then the bookmark values.
  Variant UniqueValues() { return Values(kUniqueShapeAt); }
  // The bookmark values follow the unique values, which have no length prefix, so the unique
  // values are decoded and thrown away to reach them.
  Variant BookmarkValues() {
    Values(kUniqueShapeAt);
    return Values(kValuesShapeAt);
  }

 private:
  template <class T>
  T Take() {
    T value;
    std::memcpy(&value, p_, sizeof value);
    p_ += sizeof value;
    return value;
  }
  size_t Count() {
    size_t count = 0;
    for (int shift = 0;; shift += 7) {
      const uint8_t byte = *p_++;
      count |= static_cast<size_t>(byte & 0x7F) << shift;
      if (!(byte & 0x80)) return count;
    }
  }
  // The shape is the 2-bit field of flags_ at shape_at; an array's count comes before its
  // elements.
  Variant Values(int shape_at) {
    const int shape = (flags_ >> shape_at) & 3;
    if (shape == kNoValue) return Variant();
    if (shape == kOneValue) return Value();
    const size_t count = Count();
    Variant values = VarArrayCreate(0, static_cast<int>(count) - 1);
    for (size_t i = 0; i < count; ++i) values[static_cast<int>(i)] = Value();
    return values;
  }
  Variant Value() {
    // A clear value is stored as its type byte alone, with no 8 bytes after it, so varEmpty reads
    // nothing more.
    const auto kind = Take<uint8_t>();
    switch (kind) {
      case varEmpty: return Variant();
      case varNull: return Null();
      // Integer kinds are stored widened to int64 and narrowed back to their own kind here;
      // varSingle is stored as a double.
      case varSmallint: return Variant::FromSmallint(static_cast<int16_t>(Take<int64_t>()));
      case varInteger: return Variant(static_cast<int>(Take<int64_t>()));
      case varShortInt: return Variant::FromShortInt(static_cast<int8_t>(Take<int64_t>()));
      case varByte: return Variant::FromByte(static_cast<uint8_t>(Take<int64_t>()));
      case varWord: return Variant::FromWord(static_cast<uint16_t>(Take<int64_t>()));
      case varLongWord: return Variant(static_cast<unsigned>(Take<int64_t>()));
      case varInt64: return Variant(static_cast<long long>(Take<int64_t>()));
      case varBoolean: return Variant(Take<int64_t>() != 0);
      case varCurrency: return Variant(Currency::FromScaled(Take<int64_t>()));
      case varSingle: return Variant(static_cast<float>(Take<double>()));
      case varDouble: return Variant(Take<double>());
      case varDate: return Variant::FromDate(Take<double>());
      // kOtherKind is followed by a 4-byte index into others_, where Pack kept the Variant whole.
      default: return store_.others_[Take<uint32_t>()];
    }
  }

  const TgpShotStore& store_;
  const uint8_t* p_;
  uint8_t flags_ = 0;
  const uint8_t* bookmark_ = nullptr;
  size_t bookmark_size_ = 0;
  int rec_no_ = -1;
};

// The record is built in scratch_ first and copied into a block only once it is complete, so a
// failure never leaves a partial record behind.
uint32_t TgpShotStore::Add(const TBookmark& bookmark, const std::vector<TField*>* unique,
                           const std::vector<TField*>* values, int rec_no) {
  scratch_.clear();
  Put(scratch_, static_cast<uint8_t>((rec_no != -1 ? kHasRecNo : 0) | ShapeOf(unique) << kUniqueShapeAt |
                                     ShapeOf(values) << kValuesShapeAt));
  PutCount(scratch_, bookmark.size());
  scratch_.insert(scratch_.end(), bookmark.begin(), bookmark.end());
  if (rec_no != -1) Put(scratch_, static_cast<int32_t>(rec_no));
  // Pack appends to others_ while the record is built; on failure, the Variants of this record are
  // dropped again, so others_ holds only Variants of stored records.
  const size_t others = others_.size();
  try {
    for (const std::vector<TField*>* fields : {unique, values}) {
      if (ShapeOf(fields) == kOneValue) {
        Pack(fields->front()->GetVariantValue());
      } else if (ShapeOf(fields) == kValueArray) {
        PutCount(scratch_, fields->size());
        for (TField* field : *fields) Pack(field->GetVariantValue());
      }
    }
  } catch (...) {
    others_.resize(others);
    throw;
  }
  const size_t size = scratch_.size();
  // A record that does not fit in what is left of the last block opens a new one. For example,
  // used_ 1,048,000 plus 600 bytes exceeds 1,048,576, so the record goes to offset 0 of a new
  // block.
  if (blocks_.empty() || (used_ + size > kBlockSize && used_ > 0)) {
    // The block index has only 12 bits in the location, so a 4097th block cannot be addressed and
    // the store reports that as an allocation failure.
    if (blocks_.size() == kMaxBlocks) {
      others_.resize(others);
      throw std::bad_alloc();
    }
    // A record larger than 1 MiB gets a block of exactly its size. used_ then exceeds kBlockSize,
    // so the next record opens another block, and offsets stay within 20 bits.
    blocks_.push_back(std::make_unique_for_overwrite<uint8_t[]>(std::max(size, kBlockSize)));
    used_ = 0;
  }
  std::memcpy(blocks_.back().get() + used_, scratch_.data(), size);
  // Blocks are only appended and never move, so a location stays valid until Clear.
  const auto at = static_cast<uint32_t>(((blocks_.size() - 1) << kBlockBits) | used_);
  used_ += size;
  return at;
}

void TgpShotStore::Pack(const Variant& value) {
  const TVarType type = value.VarType();
  const bool integer = VarTypeIsInteger(type) || type == varBoolean || type == varCurrency;
  const bool real = type == varSingle || type == varDouble || type == varDate;
  // Integers, booleans and currency go out as int64 (booleans as 0 or 1, currency as its scaled
  // integer), reals and dates as double. Any other kind that is not clear is kept whole in
  // others_.
  if (!integer && !real && !VarIsClear(value)) {
    Put(scratch_, kOtherKind);
    Put(scratch_, static_cast<uint32_t>(others_.size()));
    others_.push_back(value);
    return;
  }
  Put(scratch_, static_cast<uint8_t>(type));
  if (type == varBoolean)
    Put(scratch_, int64_t{value.AsBoolean() ? 1 : 0});
  else if (type == varCurrency)
    Put(scratch_, value.AsCurrency().Scaled);
  else if (integer)
    Put(scratch_, value.AsInt64());
  else if (real)
    Put(scratch_, value.AsDouble());
}

// The high 12 bits select the block and the low 20 bits give the offset within it.
const uint8_t* TgpShotStore::Data(uint32_t at) const {
  return blocks_[at >> kBlockBits].get() + (at & (kBlockSize - 1));
}

TBookmark TgpShotStore::Bookmark(uint32_t at) const { return Reader(*this, at).Bookmark(); }

int TgpShotStore::RecNo(uint32_t at) const { return Reader(*this, at).RecNo(); }

Variant TgpShotStore::UniqueValues(uint32_t at) const { return Reader(*this, at).UniqueValues(); }

Variant TgpShotStore::BookmarkValues(uint32_t at) const { return Reader(*this, at).BookmarkValues(); }

// Frees the memory as well, not just the contents; every location handed out before is invalid
// afterwards.
void TgpShotStore::Clear() {
  blocks_.clear();
  blocks_.shrink_to_fit();
  used_ = 0;
  std::vector<Variant>().swap(others_);
}
