/*
 * Implements the base of stored objects, the ownership tree of components, weak component
 * references and item collections. TPersistent::Assign hands the copy to the source's AssignTo,
 * whose base version raises, so only pairs that a descendant overrides are accepted. A component
 * joins its owner's list on construction and leaves it in BeforeDestruction, which marks the
 * subtree as destroying, leaves the owner, tells every holder of a free notification, destroys
 * what it owns, then tells any holder again; registrations are kept on both sides. A TComponentRef
 * watches its target through a hidden unowned listener component. Collection items register with
 * their collection when made and unregister when destroyed, and each change reaches ItemChanged
 * only while no BeginChanges is pending.
 */
#include "toolkit/core/component.h"

#include <algorithm>
#include <cassert>
#include <memory>

#include "toolkit/core/scope.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"
#include "toolkit/core/typinfo.h"

namespace {

// Raises EListError with the index in its text; Components and CheckIndex use it for any index
// outside their list.
[[noreturn]] void ListIndexError(int index) {
  throw EListError(Format("List index out of bounds (%d)", {index}));
}

// Removes only the first occurrence and does nothing when the item is absent; the lists it serves
// hold each pointer at most once.
template <class T>
void EraseOne(std::vector<T*>& list, const T* item) {
  auto it = std::find(list.begin(), list.end(), item);
  if (it != list.end()) list.erase(it);
}

}  // namespace

// Empty is invalid; the first character must be an ASCII letter or underscore, and the rest may
// also be digits: "_a1" passes, while "1a" and "a-b" fail.
bool IsValidIdent(const AnsiString& s) {
  auto letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; };
  if (s.empty() || !letter(s[0])) return false;
  return std::all_of(s.begin() + 1, s.end(), [&](char c) { return letter(c) || (c >= '0' && c <= '9'); });
}

// ---- TPersistent --------------------------------------------------------------

TPersistent::~TPersistent() = default;

// Built once as a function-local static; TPersistent is the root, so it has no parent class info.
const TClassInfo& TPersistent::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TPersistent>, "TPersistent", nullptr);
  return info;
}

const AnsiString& TPersistent::ClassName() const { return ClassInfo()->ClassName(); }

bool TPersistent::InheritsFrom(const TClassInfo& cls) const { return ClassInfo()->InheritsFrom(cls); }

// A null source raises "Cannot assign a nil to a ..."; otherwise the source decides through
// AssignTo.
void TPersistent::Assign(const TPersistent* source) {
  if (source == nullptr) AssignError(nullptr);
  source->AssignTo(this);
}

void TPersistent::AssignTo(TPersistent* dest) const { dest->AssignError(this); }

// For example, a TFont source and a TBrush target give "Cannot assign a TFont to a TBrush".
void TPersistent::AssignError(const TPersistent* source) const {
  AnsiString source_name = source != nullptr ? source->ClassName() : AnsiString("nil");
  throw EConvertError(Format("Cannot assign a %s to a %s", {source_name, ClassName()}));
}

// Prefixes the owner's path recursively, so an object of class TX whose owner's path is "A" gives
// "A.TX"; an owner with an empty path adds nothing.
AnsiString TPersistent::GetNamePath() const {
  AnsiString result = ClassName();
  if (TPersistent* owner = GetOwner()) {
    AnsiString owner_path = owner->GetNamePath();
    if (!owner_path.empty()) result = owner_path + "." + result;
  }
  return result;
}

void TPersistent::DeclareExtraProperties(TFiler&) {}

// ---- TComponent ---------------------------------------------------------------

const TClassInfo& TComponent::StaticClassInfo() {
  // Name is not stored as a property: the stream's object header carries it.
  static const TClassInfo info(kClassOf<TComponent>, "TComponent", &TPersistent::StaticClassInfo(),
                               [](TPublisher<TComponent>& p) {
                                 p.String("Name", &TComponent::Name, &TComponent::SetName).NotStored();
                                 p.Integer("Tag", &TComponent::Tag, &TComponent::SetTag).WithDefault(0);
                               });
  return info;
}

TComponent::TComponent(TComponent* owner) {
  if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
  // Derived parts are gone here; run the steps with TComponent's own hooks.
  TComponent::BeforeDestruction();
}

// Runs BeforeDestruction while the object is still whole, so derived overrides of the hooks still
// apply; the destructor's second run then finds nothing to do. The component must have been made
// with new.
void TComponent::Free() {
  BeforeDestruction();
  delete this;
}

TPersistent* TComponent::GetOwner() const { return owner_; }

// An identical name is a no-op and an empty name skips validation. The owner rejects a duplicate
// before the change, so a raise leaves the old name.
void TComponent::SetName(const AnsiString& name) {
  if (name == name_) return;
  if (!name.empty() && !IsValidIdent(name)) {
    throw EComponentError(Format("Component name \"%s\" is not a valid identifier", {name}));
  }
  if (owner_ != nullptr) owner_->ValidateRename(this, name_, name);
  name_ = name;
}

TComponent* TComponent::Components(int index) const {
  if (index < 0 || index >= ComponentCount()) ListIndexError(index);
  return components_[static_cast<size_t>(index)];
}

// Returns -1 without an owner; otherwise this is in the owner's list, so find always hits.
int TComponent::ComponentIndex() const {
  if (owner_ == nullptr) return -1;
  auto& list = owner_->components_;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

// Clamps instead of raising: with 3 siblings, 7 becomes 2 and -1 becomes 0. The target is the
// final position, so moving A to 2 in [A,B,C] erases to [B,C] and inserts to [B,C,A].
void TComponent::SetComponentIndex(int index) {
  if (owner_ == nullptr) return;
  auto& list = owner_->components_;
  int count = static_cast<int>(list.size());
  index = std::clamp(index, 0, count - 1);
  int current = ComponentIndex();
  if (current == index) return;
  list.erase(list.begin() + current);
  list.insert(list.begin() + index, this);
}

// Searches only direct children, case-insensitively; an empty name never matches, so unnamed
// children never conflict.
TComponent* TComponent::FindComponent(const AnsiString& name) const {
  if (name.empty()) return nullptr;
  for (TComponent* c : components_) {
    if (SameText(c->name_, name)) return c;
  }
  return nullptr;
}

// Checks only components owned here. A rename that changes only letter case skips the search,
// since the old name already passed.
void TComponent::ValidateRename(TComponent* component, const AnsiString& current_name,
                                const AnsiString& new_name) const {
  if (component != nullptr && component->owner_ == this && !SameText(current_name, new_name)) {
    TComponent* other = FindComponent(new_name);
    if (other != nullptr && other != component) {
      throw EComponentError(Format("A component named %s already exists", {new_name}));
    }
  }
}

// Re-inserting an owned component is a no-op. The cycle walk goes up from this: if A owns B,
// B->InsertComponent(A) visits B then A and raises. Both checks come before leaving the old owner,
// so a raise leaves the component where it was.
void TComponent::InsertComponent(TComponent* component) {
  if (component == nullptr || component->owner_ == this) return;
  // An ownership cycle would delete its members forever.
  for (const TComponent* o = this; o != nullptr; o = o->owner_) {
    if (o == component) throw EComponentError("A component cannot own itself or one of its owners");
  }
  if (!component->name_.empty() && FindComponent(component->name_) != nullptr) {
    throw EComponentError(Format("A component named %s already exists", {component->name_}));
  }
  if (component->owner_ != nullptr) component->owner_->RemoveComponent(component);
  Insert(component);
  ReceiveComponentNotice(component, opInsert);
}

// Components owned elsewhere are ignored. The opRemove notice also cuts any free-notification link
// between this and the component, in both directions.
void TComponent::RemoveComponent(TComponent* component) {
  if (component == nullptr || component->owner_ != this) return;
  Remove(component);
  ReceiveComponentNotice(component, opRemove);
}

// Only the raw list and owner link; notices are left to InsertComponent.
void TComponent::Insert(TComponent* component) {
  // A component is in at most one owner's list, once.
  assert(component->owner_ == nullptr);
  assert(std::find(components_.begin(), components_.end(), component) == components_.end());
  components_.push_back(component);
  component->owner_ = this;
}

void TComponent::Remove(TComponent* component) {
  assert(component->owner_ == this);
  assert(std::count(components_.begin(), components_.end(), component) == 1);
  EraseOne(components_, component);
  component->owner_ = nullptr;
}

// Destroys owned components last first. BeforeDestruction normally takes the child out of this
// list through RemoveComponent; it is removed here only if it is still the last entry.
void TComponent::DestroyComponents() {
  while (!components_.empty()) {
    TComponent* last = components_.back();
    // Announce while the component is whole; it leaves this list on the way.
    last->BeforeDestruction();
    if (!components_.empty() && components_.back() == last) Remove(last);
    delete last;
  }
}

// Null and self are ignored, and AddFreeNotify skips duplicates, so calling twice still leaves one
// entry on each side.
void TComponent::FreeNotification(TComponent* component) {
  if (component == nullptr || component == this) return;
  AddFreeNotify(component);
  component->AddFreeNotify(this);
  // Registrations are kept on both sides, or a death would go unheard.
  assert(std::count(free_notifies_.begin(), free_notifies_.end(), component) == 1);
  assert(std::count(component->free_notifies_.begin(), component->free_notifies_.end(), this) == 1);
}

// Dropping a link that was never made is harmless.
void TComponent::RemoveFreeNotification(TComponent* component) {
  if (component == nullptr) return;
  DropFreeNotify(component);
  component->DropFreeNotify(this);
  assert(std::find(free_notifies_.begin(), free_notifies_.end(), component) == free_notifies_.end());
  assert(std::find(component->free_notifies_.begin(), component->free_notifies_.end(), this) ==
         component->free_notifies_.end());
}

void TComponent::AddFreeNotify(TComponent* component) {
  if (std::find(free_notifies_.begin(), free_notifies_.end(), component) == free_notifies_.end()) {
    free_notifies_.push_back(component);
  }
  // The flag is set on the first registration; DropFreeNotify never clears it.
  state_.Include(csFreeNotification);
}

void TComponent::DropFreeNotify(TComponent* component) { EraseOne(free_notifies_, component); }

// The notice goes to every owned component, which passes it on in turn, so the whole subtree under
// this hears it. Children are visited from the last to the first.
void TComponent::ReceiveComponentNotice(TComponent* component, TOperation operation) {
  if (operation == opRemove && component != nullptr) RemoveFreeNotification(component);
  // Pass it on; a handler may delete components, so re-check the bounds.
  for (size_t i = components_.size(); i > 0; --i) {
    if (i - 1 < components_.size()) components_[i - 1]->ReceiveComponentNotice(component, operation);
  }
}

void TComponent::SetComponentStateFlag(TComponentStateFlag flag, bool on) {
  if (on) {
    state_.Include(flag);
  } else {
    state_.Exclude(flag);
  }
}

// Sets the flag on the whole owned subtree.
void TComponent::SetDesigning(bool value) {
  SetComponentStateFlag(csDesigning, value);
  for (TComponent* c : components_) c->SetDesigning(value);
}

void TComponent::FinishLoading() { state_.Exclude(csLoading); }

// The early return makes a repeat call cost nothing and stops at subtrees that are already marked.
void TComponent::Destroying() {
  if (state_.Contains(csDestroying)) return;
  state_.Include(csDestroying);
  for (TComponent* c : components_) c->Destroying();
}

void TComponent::BeforeDestruction() {
  // Every step finds nothing left to do on a second run.
  Destroying();
  if (owner_ != nullptr) owner_->RemoveComponent(this);
  // Drops each link before telling its holder, so every pass shrinks the list and each holder is
  // told once; holders are taken from the back.
  const auto tell_holders = [this] {
    while (!free_notifies_.empty()) {
      TComponent* holder = free_notifies_.back();
      RemoveFreeNotification(holder);
      holder->ReceiveComponentNotice(this, opRemove);
    }
  };
  tell_holders();
  DestroyComponents();
  // What it owned may have made another component hold this one on the way
  // out (a holder told of a child's end takes the parent instead): those are
  // told too, or they would keep a pointer to freed memory.
  tell_holders();
  // Nothing may still reach the dying component: no owner, no registration,
  // nothing owned (a handler that re-registered or inserted would leave a
  // pointer to freed memory).
  assert(owner_ == nullptr);
  assert(free_notifies_.empty());
  assert(components_.empty());
}

// ---- TComponentRef ----------------------------------------------------------------

// Stands for the reference in the target's free-notification list.
class TComponentRefBase::TListener final : public TComponent {
 public:
  // The listener has no owner; only the reference creates and deletes it.
  explicit TListener(TComponentRefBase* ref) : TComponent(nullptr), ref_(ref) {}

 protected:
  // The base call cuts the link first. Only the removal of the current target clears target_, and
  // it is cleared before on_free_ runs, so the callback sees no target.
  void ReceiveComponentNotice(TComponent* component, TOperation operation) override {
    TComponent::ReceiveComponentNotice(component, operation);
    if (operation != opRemove || component != ref_->target_) return;
    ref_->target_ = nullptr;
    if (ref_->on_free_) ref_->on_free_();
  }

 private:
  TComponentRefBase* ref_;
};

// No listener means no target was ever set.
TComponentRefBase::~TComponentRefBase() {
  if (listener_ == nullptr) return;
  // Dropped quietly: the target need not hear of the listener's end.
  if (target_ != nullptr) listener_->RemoveFreeNotification(target_);
  delete listener_;
}

// The old registration is dropped before the new one is made. The listener is created on the first
// non-null target and kept for later targets, so listener_ is set whenever target_ is.
void TComponentRefBase::SetTarget(TComponent* target) {
  if (target == target_) return;
  if (target_ != nullptr) listener_->RemoveFreeNotification(target_);
  target_ = target;
  if (target_ == nullptr) return;
  if (listener_ == nullptr) listener_ = new TListener(this);
  listener_->FreeNotification(target_);
}

// ---- TCollectionItem ----------------------------------------------------------

const TClassInfo& TCollectionItem::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TCollectionItem>, "TCollectionItem", &TPersistent::StaticClassInfo());
  return info;
}

// InsertItem links the item and gives it the collection's next id.
TCollectionItem::TCollectionItem(TCollection* collection) {
  if (collection != nullptr) collection->InsertItem(this);
}

TCollectionItem::~TCollectionItem() {
  if (collection_ != nullptr) collection_->RemoveItem(this);
}

// Moving appends the item to the new collection under a fresh id; its id is not kept.
void TCollectionItem::SetCollection(TCollection* collection) {
  if (collection == collection_) return;
  if (collection_ != nullptr) collection_->RemoveItem(this);
  if (collection != nullptr) collection->InsertItem(this);
}

int TCollectionItem::Index() const {
  if (collection_ == nullptr) return -1;
  auto& list = collection_->items_;
  return static_cast<int>(std::find(list.begin(), list.end(), this) - list.begin());
}

// Unlike SetComponentIndex, an index outside 0..Count-1 raises, and it is checked only after the
// no-op case. B->SetIndex(0) in [A,B,C] gives [B,A,C], reported as a change of all items.
void TCollectionItem::SetIndex(int index) {
  if (collection_ == nullptr) return;
  int current = Index();
  if (current == index) return;
  collection_->CheckIndex(index, collection_->Count());
  auto& list = collection_->items_;
  list.erase(list.begin() + current);
  list.insert(list.begin() + index, this);
  Changed(true);
}

AnsiString TCollectionItem::DisplayName() const { return ClassName(); }

// Ignores the name and reports a change of this item only.
void TCollectionItem::SetDisplayName(const AnsiString&) { Changed(false); }

// For example, a collection whose path is "Form1.Columns" gives "Form1.Columns[2]" for its third
// item.
AnsiString TCollectionItem::GetNamePath() const {
  if (collection_ == nullptr) return ClassName();
  return Format("%s[%d]", {collection_->GetNamePath(), Index()});
}

TPersistent* TCollectionItem::GetOwner() const { return collection_; }

// all_items passes null to ItemChanged, meaning the whole collection.
void TCollectionItem::Changed(bool all_items) {
  if (collection_ == nullptr || collection_->update_count_ != 0) return;
  collection_->ItemChanged(all_items ? nullptr : this);
}

// ---- TCollection --------------------------------------------------------------

const TClassInfo& TCollection::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TCollection>, "TCollection", &TPersistent::StaticClassInfo());
  return info;
}

const TClassInfo& TOwnedCollection::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TOwnedCollection>, "TOwnedCollection", &TCollection::StaticClassInfo());
  return info;
}

TCollection::TCollection(TCollectionItemFactory item_factory) : factory_(std::move(item_factory)) {}

TCollection::~TCollection() {
  assert(update_count_ == 0 && "a collection was freed inside its own update");
  // Hooks of a dying collection resolve to the base and must not report changes.
  update_count_ = 1;
  while (!items_.empty()) delete items_.back();
}

// A factory that links the item itself through the item constructor needs no SetCollection; a
// factory that makes a detached item gets it inserted here.
TCollectionItem* TCollection::Add() {
  if (!factory_) throw EInvalidOperation("The collection has no item class");
  // The change is reported once the item is complete.
  TChangesScope update(*this);
  TCollectionItem* item = factory_(this);
  if (item == nullptr) throw EInvalidOperation("The collection's item factory made no item");
  if (item->collection_ != this) item->SetCollection(this);
  return item;
}

// index may equal Count to append. Add places the item last and SetIndex moves it: with 2 items,
// Insert(0) adds at 2 and then moves it to 0.
TCollectionItem* TCollection::Insert(int index) {
  CheckIndex(index, Count() + 1);
  TChangesScope update(*this);
  TCollectionItem* item = Add();
  item->SetIndex(index);
  return item;
}

// A Notify override first sees cnDeleting here, then cnExtracting for the same item from the
// destructor's RemoveItem.
void TCollection::Delete(int index) {
  CheckIndex(index, Count());
  TCollectionItem* item = items_[static_cast<size_t>(index)];
  Notify(item, cnDeleting);
  delete item;
}

void TCollection::Clear() {
  // An empty collection returns before the scope, so nothing is reported.
  if (items_.empty()) return;
  TChangesScope update(*this);
  while (!items_.empty()) Delete(Count() - 1);
}

// With no items, a probe is made by the factory without a collection and freed at once by the
// unique_ptr.
const TClassInfo* TCollection::ItemClass() const {
  if (!items_.empty()) return items_.front()->ClassInfo();
  const std::unique_ptr<TCollectionItem> probe(factory_(nullptr));
  return probe != nullptr ? probe->ClassInfo() : nullptr;
}

TCollectionItem* TCollection::Items(int index) const {
  CheckIndex(index, Count());
  return items_[static_cast<size_t>(index)];
}

// Ids come from next_id_, which only increases, so at most one item matches; a linear search, null
// when none.
TCollectionItem* TCollection::FindItemID(int id) const {
  for (TCollectionItem* item : items_) {
    if (item->id_ == id) return item;
  }
  return nullptr;
}

void TCollection::BeginChanges() { ++update_count_; }

// Nested pairs report once: after two BeginChanges the first EndChanges leaves 1 and reports
// nothing; the second reaches 0 and calls ItemChanged(nullptr).
void TCollection::EndChanges() {
  // An EndChanges without its BeginChanges is a caller's fault, ignored in release.
  assert(update_count_ > 0 && "EndChanges without BeginChanges");
  if (update_count_ > 0) --update_count_;
  Changed();
}

// A non-collection source goes through TPersistent::Assign. Self-assignment returns early because
// Clear would otherwise empty the source too. Copies are made by this collection's own factory and
// filled through each item's Assign.
void TCollection::Assign(const TPersistent* source) {
  auto* other = dynamic_cast<const TCollection*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  if (other == this) return;
  TChangesScope update(*this);
  Clear();
  for (TCollectionItem* from : other->items_) Add()->Assign(from);
}

// Finds the owner's published class property holding this collection, so an owner path "Form1" and
// property "Columns" give "Form1.Columns"; without such a property the class name is used.
AnsiString TCollection::GetNamePath() const {
  TPersistent* owner = GetOwner();
  if (owner == nullptr) return ClassName();
  AnsiString owner_path = owner->GetNamePath();
  if (owner_path.empty()) return ClassName();
  // The name of the owner's published property that holds this collection.
  for (const TPropInfo* prop : GetPropList(*owner->ClassInfo())) {
    if (prop->Kind() == tkClass && prop->GetObject && prop->GetObject(*owner) == this) {
      return owner_path + "." + prop->Name;
    }
  }
  return owner_path + "." + ClassName();
}

void TCollection::ItemChanged(TCollectionItem*) {}

void TCollection::Notify(TCollectionItem*, TCollectionNotification) {}

void TCollection::Changed() {
  if (update_count_ == 0) ItemChanged(nullptr);
}

// The item is linked and given its id before Notify, so a handler sees it complete.
void TCollection::InsertItem(TCollectionItem* item) {
  items_.push_back(item);
  item->collection_ = this;
  item->id_ = next_id_++;
  Notify(item, cnAdded);
  Changed();
}

void TCollection::RemoveItem(TCollectionItem* item) {
  Notify(item, cnExtracting);
  EraseOne(items_, item);
  item->collection_ = nullptr;
  Changed();
}

// Raises for any index outside [0, limit); Insert passes Count + 1 so that appending is allowed.
void TCollection::CheckIndex(int index, int limit) const {
  if (index < 0 || index >= limit) ListIndexError(index);
}
