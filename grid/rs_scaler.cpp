#include "grid/rs_scaler.h"

#include <algorithm>

// ---- TScaleableItems -------------------------------------------------------------------

TScaleableItems::~TScaleableItems() { Clear(); }

void TScaleableItems::Notify(void* item, TListNotification action) {
  if (action == lnDeleted) delete static_cast<TScaleableItem*>(item);
}

TScaleableItem* TScaleableItems::Add(int Size, bool Fixed, int Min, int Max) {
  auto* item = new TScaleableItem;
  item->Size = Size;
  item->Min = Fixed ? Size : Min;
  item->Max = Fixed ? Size : Max;
  TList::Add(item);
  return item;
}

bool TScaleableItems::SetItemSize(TScaleableItem* Item, int Value) {
  bool accepted = Item->Min <= Value && Value <= Item->Max;
  if (!accepted) {
    Item->Clamped = true;
    Value = std::clamp(Value, Item->Min, std::max(Item->Min, Item->Max));
  }
  Item->Size = Value;
  return accepted;
}

namespace {

// Spreads D over items [from, to) in proportion to their sizes (sum is their
// total), pass after pass while a pass changes something, then pixel by
// pixel when little is left. D and sum follow what was moved.
void Spread(TScaleableItems& items, int from, int to, int& sum, int& D, bool second_pixel_pass) {
  int successes = 0;
  bool changed = true;
  while (D != 0 && changed) {
    changed = false;
    int moved = 0;
    // Items that can still take a share; a set whose sizes sum to 0 shares
    // equally among them rather than dividing by that sum.
    int open = 0;
    for (int i = from; i < to; ++i) {
      if (!items.Item(i)->Clamped) ++open;
    }
    for (int i = from; i < to && moved != D; ++i) {
      TScaleableItem* item = items.Item(i);
      if (item->Clamped) continue;
      int share = sum != 0 ? MulDiv(D, item->Size, sum) : MulDiv(D - moved, 1, open);
      --open;
      int old = item->Size;
      if (TScaleableItems::SetItemSize(item, item->Size + share)) {
        ++successes;
        if (item->Size != old) changed = true;
      }
      moved += item->Size - old;
    }
    sum += moved;
    D -= moved;
  }
  if (D == 0 || std::abs(D) >= successes / 2) return;
  auto pixel_pass = [&] {
    for (int i = from; i < to && D != 0; ++i) {
      TScaleableItem* item = items.Item(i);
      if (item->Clamped) continue;
      int step = Sign(D);
      if (TScaleableItems::SetItemSize(item, item->Size + step)) {
        D -= step;
        sum += step;
      }
    }
  };
  pixel_pass();
  if (second_pixel_pass && D != 0) pixel_pass();
}

}  // namespace

void TScaleableItems::Scale(int Value, int Index) {
  int n = Count();
  if (Index >= n) Index = -1;
  int sum_before = 0;
  int sum_after = 0;
  for (int i = 0; i < n; ++i) {
    if (Index >= 0 && i < Index) sum_before += Item(i)->Size;
    if (i > Index) sum_after += Item(i)->Size;
  }
  int D;
  if (Index >= 0) {
    TScaleableItem* item = Item(Index);
    int old = item->Size;
    SetItemSize(item, Value);
    D = old - item->Size;
  } else {
    D = Value - sum_after;
  }
  Spread(*this, Index + 1, n, sum_after, D, Index < 0);
  if (Index >= 0 && D != 0) {
    Spread(*this, 0, Index, sum_before, D, false);
    TScaleableItem* item = Item(Index);
    SetItemSize(item, item->Size + D);
  }
}
