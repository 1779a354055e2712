// The proportional scaler the column layout keeps widths with.
#pragma once

#include "toolkit/core/classes.h"

// Items of the proportional scaler: a size within [Min, Max]; Clamped once a
// size had to be cut to a limit. Exact is the size the whole pixels of Size
// stand for, with the fraction of a pixel earlier scalings gave the item
// (Add sets it to Size; a caller that kept an item's Exact from the last
// scaling gives it back).
struct TScaleableItem {
  int Size = 0;
  int Min = 0;
  int Max = 0;
  bool Clamped = false;
  double Exact = 0;
};

// Spreads a change of total size over items in proportion to their sizes,
// within each item's limits. Owns its items.
class TScaleableItems : public TList {
 public:
  ~TScaleableItems() override;
  // A fixed item gets Min = Max = Size.
  TScaleableItem* Add(int Size, bool Fixed, int Min, int Max);
  TScaleableItem* Item(int index) const { return static_cast<TScaleableItem*>(Items(index)); }
  // True when Min <= Value <= Max; otherwise the item is marked Clamped and
  // the value clamped. The item takes the (clamped) value either way.
  static bool SetItemSize(TScaleableItem* Item, int Value);
  // Index -1: the whole set scaled to the total Value. Otherwise the item at
  // Index takes Value and the others absorb the difference, those after it
  // first; what nobody can take stays with the item.
  //
  // Every share is the item's exact part of the difference, kept in Exact,
  // and the whole pixels are then dealt from the running total of the exact
  // sizes: no fraction is rounded away, so a column keeps its part of the
  // width however often another one is resized, and the set's pixels add
  // up to its total. (Rounding each share to whole pixels, stopping a pass
  // once the pixels are placed and giving what is left a pixel at a time
  // from the first item on loses width for good, always to the same items.)
  void Scale(int Value, int Index) { ScaleTo(Value, Value, Index); }
  // The same with the total's exact size (Index -1): the pixels add up to
  // Value, the exact sizes to Exact.
  void ScaleTo(int Value, double Exact, int Index);

 protected:
  void Notify(void* item, TListNotification action) override;
};
