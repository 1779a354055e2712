// What a vision tells its consumers.
//
// A vision (grid/rs_std.h) shows and edits one field for any number of
// consumers: grid columns, the data-aware edit and the grid's in-place
// editor. Each consumer owns one TgpFieldList, which every vision operation
// and event receives, so one vision serves all of them without keeping state
// per consumer.
#pragma once

class TvpFieldVision;

// What a vision tells its consumers, in this order of methods. The consumer
// owns its field list and outlives it; the interface holds no references.
class IvpFieldVisionConsumer {
 public:
  // The consumer's own permission to change the value (not read-only).
  virtual bool CanEditValue() = 0;
  // Asked by StartEdit before the data set is touched; False refuses.
  virtual bool CanStartEdit() = 0;
  // StartEdit succeeded.
  virtual void EditStarted() = 0;
  // A value was posted (the outermost value change ended with a change).
  virtual void ValuePosted() = 0;
  // The vision's caption or alignment changed; True when the consumer's
  // caption, alignment or layout changed (a ViewChanged follows then).
  virtual bool UpdateCaptionAlignment() = 0;
  virtual void PopupMenuChanged() = 0;
  // The field list took Vision (nullptr: the default vision).
  virtual void VisionChanged(TvpFieldVision* Vision) = 0;
  // The vision's related fields changed: resolve again.
  virtual void FieldsChanged() = 0;
  // The binding may have changed: recompute Active.
  virtual void UpdateActive() = 0;
  // Formats, image alignment or caption changed: repaint.
  virtual void ViewChanged() = 0;
  // The image list or image size changed: re-measure.
  virtual void ImagesChanged() = 0;
  virtual void ButtonChanged() = 0;
  virtual void EditStyleChanged() = 0;

 protected:
  ~IvpFieldVisionConsumer() = default;
};
