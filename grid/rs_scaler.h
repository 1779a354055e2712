// The proportional scaler the column layout keeps widths with.
#pragma once

#include "toolkit/core/classes.h"

// Items of the proportional scaler: a size within [Min, Max]; Clamped once a
// size had to be cut to a limit.
struct TScaleableItem {
  int Size = 0;
  int Min = 0;
  int Max = 0;
  bool Clamped = false;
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
  void Scale(int Value, int Index);

 protected:
  void Notify(void* item, TListNotification action) override;
};
