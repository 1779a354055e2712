#include "grid/rs_scaler.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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
  item->Exact = Size;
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

// Less than this is no size left to spread.
constexpr double kNothing = 1e-9;

// Spreads D over the items [from, to) in proportion to their exact sizes,
// pass after pass while a pass changes something: an item a share would
// take past a limit is held at it and takes no more; D follows what was
// moved. Items whose sizes sum to 0 share equally.
void Spread(TScaleableItems& items, int from, int to, double& D) {
  bool changed = true;
  while (std::abs(D) > kNothing && changed) {
    changed = false;
    double sum = 0;
    int open = 0;
    for (int i = from; i < to; ++i) {
      if (items.Item(i)->Clamped) continue;
      sum += items.Item(i)->Exact;
      ++open;
    }
    if (open == 0) return;
    double moved = 0;
    for (int i = from; i < to; ++i) {
      TScaleableItem* item = items.Item(i);
      if (item->Clamped) continue;
      const double old = item->Exact;
      double next = old + (sum > 0 ? D * old / sum : D / open);
      if (next < item->Min || next > item->Max) {
        item->Clamped = true;
        next = std::clamp<double>(next, item->Min, std::max(item->Min, item->Max));
      }
      item->Exact = next;
      if (next != old) changed = true;
      moved += next - old;
    }
    D -= moved;
  }
}

}  // namespace

void TScaleableItems::ScaleTo(int Value, double Exact, int Index) {
  const int n = Count();
  if (Index >= n) Index = -1;
  int total = 0;
  double exact_total = 0;
  for (int i = 0; i < n; ++i) {
    total += Item(i)->Size;
    exact_total += Item(i)->Exact;
  }
  double D;
  if (Index >= 0) {
    TScaleableItem* item = Item(Index);
    const double old = item->Exact;
    SetItemSize(item, Value);
    item->Exact = item->Size;
    D = old - item->Exact;
  } else {
    D = Exact - exact_total;
    total = Value;
    exact_total = Exact;
  }
  Spread(*this, Index + 1, n, D);
  if (Index >= 0 && std::abs(D) > kNothing) {
    Spread(*this, 0, Index, D);
    TScaleableItem* item = Item(Index);
    item->Exact = std::clamp<double>(item->Exact + D, item->Min, std::max(item->Min, item->Max));
  }
  // Whole pixels from the running total, offset so that they add up to the
  // set's total in pixels: each item within a pixel of its exact size.
  double running = total - exact_total;
  int64_t dealt = 0;
  for (int i = 0; i < n; ++i) {
    TScaleableItem* item = Item(i);
    running += item->Exact;
    const int64_t upto = std::llround(running);
    item->Size = static_cast<int>(upto - dealt);
    dealt = upto;
  }
}
