/*
 * Keeps a list of fields bound to one consumer and one vision. The list always ends up with a
 * vision, the default one when none is set, and registers itself as that vision's consumer. It
 * resolves its field names, plus the vision's related fields, against a data set. Editing is
 * allowed only when both the vision and the consumer agree. A counter of value changes reports
 * ValuePosted once the outermost change ends.
 */
#include "grid/rs_fieldlist.h"

#include "grid/rs_std.h"
#include "toolkit/core/text.h"

// ---- TgpFieldList ------------------------------------------------------------------------

TgpFieldList::TgpFieldList(IvpFieldVisionConsumer* Consumer, TgpConsumerKind Kind)
    : consumer_(Consumer), kind_(Kind) {
  // Registering with the default vision at once means Vision() has a vision from the start.
  vision_ = DefaultVision();
  vision_->AddConsumer(*this);
}

TgpFieldList::~TgpFieldList() {
  if (vision_) vision_->RemoveConsumer(*this);
}

TvpFieldVision* TgpFieldList::Vision() const {
  // Only after the default vision itself was freed is there none; the next
  // default takes the list.
  if (!vision_) {
    vision_ = DefaultVision();
    vision_->AddConsumer(*const_cast<TgpFieldList*>(this));
  }
  return vision_;
}

void TgpFieldList::SetVision(TvpFieldVision* Vision) {
  if (vision_) vision_->RemoveConsumer(*this);
  vision_ = Vision ? Vision : DefaultVision();
  vision_->AddConsumer(*this);
  // The consumer receives the argument as given, so it gets nullptr when the default vision was
  // chosen.
  if (consumer_) consumer_->VisionChanged(Vision);
}

void TgpFieldList::VisionDestroyed(TvpFieldVision* Vision) {
  if (vision_ != Vision) return;
  vision_ = nullptr;
  // When the default vision itself is the one going away, vision_ stays null until Vision() takes
  // the next default.
  if (Vision == DefaultVisionIfAny()) return;
  SetVision(nullptr);
}

void TgpFieldList::VisionGone() {
  // As VisionDestroyed, for a vision that did not count the list among its
  // consumers.
  const TvpFieldVision* default_vision = DefaultVisionIfAny();
  // No switch happens while the default vision is absent or being destroyed.
  if (default_vision == nullptr || default_vision->ComponentState().Contains(csDestroying)) return;
  SetVision(nullptr);
}

TField* TgpFieldList::Fields(int index) const {
  // An out-of-range index gives nullptr, just like a name that could not be resolved.
  if (index < 0 || index >= FieldCount()) return nullptr;
  return fields_[size_t(index)];
}

// With field_name_ "A,B" and related fields "C", names becomes "A,B;C". The first slot holds A, or
// B if A is not found; the second holds C. While the data set is closed or missing, each slot
// holds nullptr.
void TgpFieldList::ResolveFields(TDataSet* DataSet) {
  data_set_ = DataSet;
  AnsiString names = field_name_;
  const AnsiString& related = Vision()->RelatedFields();
  if (!related.empty()) names += ";" + related;
  fields_.clear();
  const int count = ListCountNonEmpty(names, ';');
  const bool open = DataSet && DataSet->QueryActive();
  for (int i = 0; i < count; ++i) {
    TField* field = nullptr;
    if (open) {
      const AnsiString item = ListItem(names, i, ';');
      const int alternatives = ListCount(item, ',');
      for (int a = 0; a < alternatives && !field; ++a) {
        const AnsiString name = ListItem(item, a, ',');
        if (!name.empty()) field = DataSet->FieldNamedOrNil(name);
      }
    }
    fields_.push_back(field);
  }
}

bool TgpFieldList::CanEdit() {
  return Vision()->CanEdit(*this) && (!consumer_ || consumer_->CanEditValue());
}

bool TgpFieldList::StartEdit(bool MarkModified) {
  // in_start_edit_ is restored on every return path.
  TScopedValue<bool> in_start_edit(in_start_edit_, true);
  // Once the list is modified, it reports success without asking the vision or the consumer again.
  if (modified_) return true;
  if (!CanEdit() || !active_) return false;
  if (consumer_ && !consumer_->CanStartEdit()) return false;
  const bool started = Vision()->NoDataSetEdit() || (data_link_ && data_link_->StartEditing());
  if (!started) return false;
  if (consumer_) consumer_->EditStarted();
  // If MarkModified is false, the edit starts but modified_ stays false, so a later call goes
  // through the checks again.
  if (MarkModified) modified_ = true;
  return true;
}

void TgpFieldList::EndValueChange(bool Changed) {
  // An unmatched end must not drive the counter below zero, where no later
  // end would ever report a posted value.
  if (value_change_count_ > 0) --value_change_count_;
  // ValuePosted fires only when the outermost change ends and reports that something changed.
  if (value_change_count_ == 0 && Changed && consumer_) consumer_->ValuePosted();
}

TvpPaintSource TgpFieldList::PaintSource() const {
  TvpFieldVision* vision = Vision();
  TvpPaintSource source;
  source.Fields = const_cast<TgpFieldList*>(this);
  source.Images = vision->Images();
  source.ImageWidth = vision->ImageWidth();
  source.ImageHeight = vision->ImageHeight();
  source.AlignImage = vision->AlignImage();
  source.Layout = layout_;
  source.SelfDrawn = vision->SelfDrawn();
  source.NativeMultiLine = vision->NativeMultiLine();
  source.Column = column_;
  return source;
}
