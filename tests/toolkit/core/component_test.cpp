// Ownership, names, free notification and collections of the component model.
#include "toolkit/core/component.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "toolkit/core/typinfo.h"

namespace component_test {

using Log = std::vector<std::string>;

// A component that writes its end into a log.
class TLogged : public TComponent {
  KIV7_PERSISTENT(TLogged)

 public:
  // The base constructor puts the component into its owner before SetName runs, so owners hear the
  // insertion while the name is still empty; the expectations with an empty name in
  // InsertAndRemoveMoveBetweenOwnersAndNotify depend on this order.
  TLogged(TComponent* owner, const std::string& name, Log* log) : TComponent(owner), log_(log) { SetName(name); }
  // Logs from the destructor body, before the base destructor runs, so Name() is still readable; a
  // null log skips logging for tests that only need the names.
  ~TLogged() override {
    if (log_ != nullptr) log_->push_back("~" + Name());
  }

 private:
  // Not owned: the log must outlive every component that writes to it.
  Log* log_;
};

// Built once on first call; the parent pointer chains TLogged's class info under TComponent's.
const TClassInfo& TLogged::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TLogged>, "TLogged", &TComponent::StaticClassInfo());
  return info;
}

// A component that holds a reference to another and clears it when told.
class THolder : public TComponent {
  KIV7_PERSISTENT(THolder)

 public:
  using TComponent::TComponent;
  // Calling the base's before-destruction step from the destructor means a holder deleted plainly
  // still goes through that step, not only one ended with Free.
  ~THolder() override { TComponent::BeforeDestruction(); }

  TComponent* Ref() const { return ref_; }
  // Unregistering from the old target before overwriting ref_ keeps that target from notifying
  // this holder later; assigning the same target twice unregisters and then registers again, and
  // nullptr just drops the old one.
  void SetRef(TComponent* value) {
    if (ref_ != nullptr) ref_->RemoveFreeNotification(this);
    ref_ = value;
    if (ref_ != nullptr) ref_->FreeNotification(this);
  }
  // Counts only the removals of the component currently referenced.
  int removals = 0;
  // True when the dying object still cast to TLogged, meaning its TLogged part had not yet been
  // destroyed when the notice came.
  bool saw_whole_object = false;
  // Every notice heard, with the component's name as it was at that moment.
  std::vector<std::pair<std::string, TOperation>> heard;

 protected:
  // Every notice is recorded, but only the removal of the current reference clears ref_, so
  // notices about siblings or owners leave it alone.
  void ReceiveComponentNotice(TComponent* component, TOperation operation) override {
    heard.emplace_back(component->Name(), operation);
    if (operation == opRemove && component == ref_) {
      ++removals;
      // During destruction the dynamic type falls back to each base as its destructor runs, so
      // this cast fails once ~TLogged has finished.
      saw_whole_object = dynamic_cast<TLogged*>(component) != nullptr;
      ref_ = nullptr;
    }
    // Forwarding keeps whatever bookkeeping the base does on notices.
    TComponent::ReceiveComponentNotice(component, operation);
  }

 private:
  TComponent* ref_ = nullptr;
};

const TClassInfo& THolder::StaticClassInfo() {
  static const TClassInfo info(kClassOf<THolder>, "THolder", &TComponent::StaticClassInfo());
  return info;
}

TEST(ComponentOwnership, OwnerDeletesWhatItOwnsInReverseOrderOfInsertion) {
  // Free deletes the owned components before any destructor of the owner runs;
  // a plain delete runs the owner's own destructor body first.
  struct Case {
    const char* what;
    bool use_free;
    Log expected;
  };
  // Trace for Free: Form's owned components die first, last inserted first (C, then B, then A),
  // and A's own children A2 and A1 die before A logs. With delete, Form's destructor body logs
  // before the base tears down what it owns.
  const Case cases[] = {
      {"Free", true, {"~C", "~B", "~A2", "~A1", "~A", "~Form"}},
      {"delete", false, {"~Form", "~C", "~B", "~A2", "~A1", "~A"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Log log;
    auto* form = new TLogged(nullptr, "Form", &log);
    auto* a = new TLogged(form, "A", &log);
    new TLogged(form, "B", &log);
    new TLogged(a, "A1", &log);
    new TLogged(a, "A2", &log);
    new TLogged(form, "C", &log);
    if (c.use_free) {
      // Form has no owner, so Free ends the whole tree.
      form->Free();
    } else {
      delete form;
    }
    EXPECT_EQ(log, c.expected);
  }
}

// The probe is owned by B, the deepest level, so its hook runs only after the teardown has reached
// the bottom of the tree.
TEST(ComponentOwnership, OwnedComponentsSeeTheirOwnerDestroying) {
  Log log;
  auto* form = new TLogged(nullptr, "Form", &log);
  auto* a = new TLogged(form, "A", &log);
  auto* b = new TLogged(a, "B", &log);
  // Captured by reference, so the probe's callback can set them while the tree is being torn down.
  bool a_seen = false, b_seen = false;
  // Read the flags on the way out through the log hook.
  struct Probe : TComponent {
    Probe(TComponent* owner, std::function<void()> f) : TComponent(owner), f_(std::move(f)) {}
    // The callback runs before the base step, so it reads A's and B's state while both objects are
    // still alive.
    void BeforeDestruction() override {
      f_();
      TComponent::BeforeDestruction();
    }
    std::function<void()> f_;
  };
  new Probe(b, [&] {
    a_seen = a->ComponentState().Contains(csDestroying);
    b_seen = b->ComponentState().Contains(csDestroying);
  });
  // The test expects csDestroying to be set on every level of the tree before any owned
  // component's before-destruction hook runs.
  form->Free();
  EXPECT_TRUE(a_seen);
  EXPECT_TRUE(b_seen);
}

TEST(ComponentOwnership, ExplicitDeletionLeavesTheOwner) {
  Log log;
  auto form = std::make_unique<TLogged>(nullptr, "Form", &log);
  auto* a = new TLogged(form.get(), "A", &log);
  auto* b = new TLogged(form.get(), "B", &log);
  auto* c = new TLogged(form.get(), "C", &log);
  // Deleting an owned component removes it from its owner's list and shifts later indexes down: C
  // moves from index 2 to index 1.
  delete b;
  ASSERT_EQ(form->ComponentCount(), 2);
  EXPECT_EQ(form->Components(0), a);
  EXPECT_EQ(form->Components(1), c);
  EXPECT_EQ(c->ComponentIndex(), 1);
  // Free on an owned component also leaves its owner.
  c->Free();
  EXPECT_EQ(form->ComponentCount(), 1);
  // Releasing the pointer from the unique_ptr keeps it from deleting Form a second time; the log
  // then reads B (deleted), C (freed), A (freed with Form), Form.
  form.release()->Free();
  EXPECT_EQ(log, (Log{"~B", "~C", "~A", "~Form"}));
}

TEST(ComponentOwnership, InsertAndRemoveMoveBetweenOwnersAndNotify) {
  // Both holders have no owner and are unnamed, so their own names are empty.
  auto first = std::make_unique<THolder>(nullptr);
  auto second = std::make_unique<THolder>(nullptr);
  auto* sibling = new THolder(second.get());
  auto* c = new TLogged(first.get(), "Moved", nullptr);
  // Moving C removes it from its first owner and inserts it into the second, with the notices
  // checked below.
  second->InsertComponent(c);
  EXPECT_EQ(c->Owner(), second.get());
  EXPECT_EQ(first->ComponentCount(), 0);
  EXPECT_EQ(second->ComponentCount(), 2);
  // The old owner heard the removal, the new owner and its components the insertion.
  // (Components are inserted before they get their names.)
  EXPECT_EQ(first->heard, (std::vector<std::pair<std::string, TOperation>>{{"", opInsert}, {"Moved", opRemove}}));
  // Second first heard the insertion of the unnamed sibling, then the insertion of Moved.
  EXPECT_EQ(second->heard, (std::vector<std::pair<std::string, TOperation>>{{"", opInsert}, {"Moved", opInsert}}));
  // The sibling is owned by second, so it hears second's new component as well, but not its own
  // insertion.
  EXPECT_EQ(sibling->heard, (std::vector<std::pair<std::string, TOperation>>{{"Moved", opInsert}}));
  // Afterwards C has no owner and index -1, so nothing will delete it but the test.
  second->RemoveComponent(c);
  EXPECT_EQ(c->Owner(), nullptr);
  EXPECT_EQ(c->ComponentIndex(), -1);
  delete c;

  // No ownership cycles.
  auto* inner = new TComponent(sibling);
  EXPECT_THROW(inner->InsertComponent(second.get()), EComponentError);
  EXPECT_THROW(inner->InsertComponent(inner), EComponentError);
  // Both refused insertions leave every owner as it was.
  EXPECT_EQ(inner->Owner(), sibling);
  EXPECT_EQ(second->Owner(), nullptr);
}

TEST(ComponentOwnership, ComponentIndexMoves) {
  auto form = std::make_unique<TComponent>(nullptr);
  auto* a = new TLogged(form.get(), "A", nullptr);
  auto* b = new TLogged(form.get(), "B", nullptr);
  auto* c = new TLogged(form.get(), "C", nullptr);
  // Moving C to the front shifts the others up by one: A, B, C becomes C, A, B.
  c->SetComponentIndex(0);
  EXPECT_EQ(form->Components(0), c);
  EXPECT_EQ(form->Components(1), a);
  EXPECT_EQ(form->Components(2), b);
  try {
    form->Components(3);
    FAIL() << "no error";
  } catch (const EListError& e) {
    // The message carries the offending index.
    EXPECT_EQ(e.Message(), "List index out of bounds (3)");
  }
}

TEST(ComponentNames, NamesAreIdentifiersUniqueWithoutCase) {
  struct Case {
    const char* name;
    const char* error;  // nullptr: accepted
  };
  // The cases show that an empty name is accepted without a clash check, that names clash
  // regardless of case while the message echoes the requested spelling, and that a leading digit,
  // a space, a dot or bytes above 127 make a name invalid.
  const Case cases[] = {
      {"Button1", nullptr},
      {"_tmp", nullptr},
      {"", nullptr},
      {"EXISTING", "A component named EXISTING already exists"},
      {"existing", "A component named existing already exists"},
      {"1abc", "Component name \"1abc\" is not a valid identifier"},
      {"a b", "Component name \"a b\" is not a valid identifier"},
      {"a.b", "Component name \"a.b\" is not a valid identifier"},
      {"\xCA\xED\xEE\xEF\xEA\xE0", "Component name \"\xCA\xED\xEE\xEF\xEA\xE0\" is not a valid identifier"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new owner for each case, so names accepted in earlier cases cannot clash; the stack object
    // deletes its children at the end of each iteration.
    TComponent form(nullptr);
    (new TComponent(&form))->SetName("Existing");
    auto* probe = new TComponent(&form);
    probe->SetName("Before");
    if (c.error == nullptr) {
      probe->SetName(c.name);
      EXPECT_EQ(probe->Name(), c.name);
    } else {
      try {
        probe->SetName(c.name);
        ADD_FAILURE() << "accepted";
      } catch (const EComponentError& e) {
        EXPECT_EQ(e.Message(), c.error);
      }
      // A refused name leaves the previous name in place.
      EXPECT_EQ(probe->Name(), "Before");
    }
  }
}

TEST(ComponentNames, FindComponentIgnoresCaseAndEmptyNames) {
  TComponent form(nullptr);
  auto* a = new TComponent(&form);
  a->SetName("Dbf1");
  // The unnamed component must not be found by an empty search string.
  new TComponent(&form);  // unnamed
  EXPECT_EQ(form.FindComponent("DBF1"), a);
  EXPECT_EQ(form.FindComponent("dbf1"), a);
  // An empty string finds nothing, even though an unnamed component exists.
  EXPECT_EQ(form.FindComponent(""), nullptr);
  EXPECT_EQ(form.FindComponent("Dbf2"), nullptr);
  // Renaming itself in another case is no clash; a second empty name is none either.
  a->SetName("DBF1");
  EXPECT_EQ(a->Name(), "DBF1");
  (new TComponent(&form))->SetName("");
}

TEST(ComponentNames, InsertingAClashingNameIsRefusedAndKeepsTheOldOwner) {
  TComponent first(nullptr), second(nullptr);
  (new TComponent(&second))->SetName("Grid");
  auto* c = new TComponent(&first);
  c->SetName("grid");
  // The clash is checked against the new owner's components before C leaves its old owner.
  EXPECT_THROW(second.InsertComponent(c), EComponentError);
  // After the refusal C is still owned by first and still counted there.
  EXPECT_EQ(c->Owner(), &first);
  EXPECT_EQ(first.ComponentCount(), 1);
}

// Who holds whom and how the held component dies.
enum class Ending { PlainDelete, Free, OwnerDeleted, SiblingsOwnerDeleted };

TEST(FreeNotification, HolderReferenceIsClearedWhoeverDeletesTheHeld) {
  struct Case {
    const char* what;
    Ending ending;
    // Checked only when true: on a plain delete the removal notice may arrive after TLogged's part
    // is gone.
    bool whole;  // the holder saw the dying object whole
  };
  const Case cases[] = {
      {"plain delete", Ending::PlainDelete, false},
      {"Free", Ending::Free, true},
      {"owner deleted", Ending::OwnerDeleted, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    auto holder = std::make_unique<THolder>(nullptr);
    auto* owner = new TComponent(nullptr);
    auto* held = new TLogged(owner, "Held", nullptr);
    holder->SetRef(held);
    // Registering a holder marks the held component with csFreeNotification.
    EXPECT_TRUE(held->ComponentState().Contains(csFreeNotification));
    switch (c.ending) {
      case Ending::PlainDelete:
        delete held;
        break;
      case Ending::Free:
        held->Free();
        break;
      // In the owner-deleted case the held component dies with its owner on the next line.
      default:
        break;
    }
    // Runs in every case; when the held component is already gone, the owner has nothing left to
    // delete and must not notify again.
    delete owner;
    EXPECT_EQ(holder->Ref(), nullptr);
    // Exactly one removal, however the held component died.
    EXPECT_EQ(holder->removals, 1);
    if (c.whole) {
      EXPECT_TRUE(holder->saw_whole_object);
    }
  }
}

TEST(FreeNotification, SiblingHolderHearsOnceWhenTheOwnerGoes) {
  // Held is inserted after the holder, so it dies first.
  auto* form = new TComponent(nullptr);
  auto* holder = new THolder(form);
  auto* held = new TLogged(form, "Held", nullptr);
  holder->SetRef(held);
  int removals = -1;
  struct Probe : TComponent {
    Probe(TComponent* owner, std::function<void()> f) : TComponent(owner), f_(std::move(f)) {}
    ~Probe() override { f_(); }
    std::function<void()> f_;
  };
  // The probe is deleted before the holder and after the held: read the count then.
  auto* probe = new Probe(form, [&] {
    removals = static_cast<int>(
        std::count(holder->heard.begin(), holder->heard.end(), std::make_pair(std::string("Held"), opRemove)));
  });
  // The order becomes holder, probe, held; reverse destruction then ends held, then probe, then
  // holder, so the probe counts while the holder is still alive.
  probe->SetComponentIndex(1);  // between holder and held
  form->Free();
  // One removal, even though the holder could hear of it both as the held component's sibling and
  // as a registered holder.
  EXPECT_EQ(removals, 1);
}

TEST(FreeNotification, DeletingTheHolderFirstLeavesNoRegistration) {
  auto* held = new TLogged(nullptr, "Held", nullptr);
  auto* holder = new THolder(nullptr);
  holder->SetRef(held);
  // The holder's end must unregister it from the held component, otherwise the next delete would
  // notify freed memory.
  delete holder;
  // Under the address sanitizer a registration left behind would be a use after free here.
  delete held;

  // The same with the holder owned by the held component's owner's child.
  auto* form = new TComponent(nullptr);
  auto* panel = new TComponent(form);
  auto* h2 = new THolder(panel);
  auto* held2 = new TLogged(form, "Held2", nullptr);
  h2->SetRef(held2);
  // Freeing the panel ends the holder first; deleting the form then destroys Held2, which must no
  // longer know of the holder.
  panel->Free();
  delete form;
}

TEST(FreeNotification, ReleasingTheReferenceUnregistersBothWays) {
  auto held = std::make_unique<TLogged>(nullptr, "Held", nullptr);
  auto other = std::make_unique<TLogged>(nullptr, "Other", nullptr);
  auto holder = std::make_unique<THolder>(nullptr);
  holder->SetRef(held.get());
  // Reassigning unregisters from the first target, so its end is not heard.
  holder->SetRef(other.get());
  held.reset();
  EXPECT_EQ(holder->removals, 0);
  EXPECT_EQ(holder->Ref(), other.get());
  // The held side also hears of the holder's end and drops it.
  holder.reset();
  other.reset();
}

TEST(FreeNotification, ManyHoldersOfOneComponentAllClear) {
  auto* held = new TLogged(nullptr, "Held", nullptr);
  std::vector<std::unique_ptr<THolder>> holders;
  for (int i = 0; i < 5; ++i) {
    holders.push_back(std::make_unique<THolder>(nullptr));
    holders.back()->SetRef(held);
  }
  // The holder that is destroyed early must be removed from Held's list of holders before Held's
  // end notifies that list.
  holders[2].reset();  // one holder goes first
  // The four remaining holders each hear the removal once.
  held->Free();
  for (size_t i = 0; i < holders.size(); ++i) {
    if (i == 2) continue;
    EXPECT_EQ(holders[i]->Ref(), nullptr) << i;
    EXPECT_EQ(holders[i]->removals, 1) << i;
  }
}

// A component whose only tie to others is a self-clearing reference.
class TRefHolder : public TComponent {
 public:
  using TComponent::TComponent;
  // Unlike THolder, no notice handling or SetRef call is needed: the reference clears itself.
  TComponentRef<TLogged> ref;
};

TEST(ComponentRef, ForgetsWhatIsDestroyedWhicheverSideGoesFirst) {
  // Each freeing step nulls the local pointer, so the cleanup below skips whatever is already
  // gone.
  enum Step { HoldA, HoldB, HoldNone, FreeA, DeleteA, FreeOwnerOfA, FreeHolder, SecondHoldsA, FreeSecond };
  const struct {
    const char* what;
    std::vector<Step> steps;
    // What each holder refers to at the end: 'A', 'B', '0' nothing, '-' the holder is gone.
    char holder, second;
  } cases[] = {
      {"target freed", {HoldA, FreeA}, '0', '0'},
      {"target deleted plainly", {HoldA, DeleteA}, '0', '0'},
      {"target's owner freed", {HoldA, FreeOwnerOfA}, '0', '0'},
      {"reassigned, then the old target freed", {HoldA, HoldB, FreeA}, 'B', '0'},
      {"reassigned to nothing, then the old target freed", {HoldA, HoldNone, FreeA}, '0', '0'},
      {"the same target twice", {HoldA, HoldA, FreeA}, '0', '0'},
      {"holder freed first", {HoldA, FreeHolder, FreeA}, '-', '0'},
      {"two refs to one target", {HoldA, SecondHoldsA, FreeA}, '0', '0'},
      {"two refs, one holder freed first", {HoldA, SecondHoldsA, FreeSecond, FreeOwnerOfA}, '0', '-'},
      {"two refs, the target kept", {HoldA, SecondHoldsA, HoldB}, 'B', 'A'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Log log;
    auto* owner = new TComponent(nullptr);
    TLogged* a = new TLogged(owner, "A", &log);
    auto b = std::make_unique<TLogged>(nullptr, "B", &log);
    auto* holder = new TRefHolder(nullptr);
    auto* second = new TRefHolder(nullptr);
    for (Step step : c.steps) {
      switch (step) {
        case HoldA: holder->ref = a; break;
        case HoldB: holder->ref = b.get(); break;
        case HoldNone: holder->ref = nullptr; break;
        case FreeA: a->Free(); a = nullptr; break;
        case DeleteA: delete a; a = nullptr; break;
        // Freeing the owner also destroys A, so both pointers become null.
        case FreeOwnerOfA: owner->Free(); owner = nullptr; a = nullptr; break;
        case FreeHolder: holder->Free(); holder = nullptr; break;
        case SecondHoldsA: second->ref = a; break;
        case FreeSecond: second->Free(); second = nullptr; break;
      }
    }
    auto seen = [&](TRefHolder* h) {
      if (h == nullptr) return '-';
      if (h->ref == nullptr) return '0';
      // B is matched by pointer; any other target is told by the first letter of its name, which
      // gives 'A' for A.
      return h->ref.get() == b.get() ? 'B' : h->ref->Name()[0];
    };
    EXPECT_EQ(seen(holder), c.holder);
    EXPECT_EQ(seen(second), c.second);
    // Whatever is left goes in any order; a registration left behind would be
    // a use after free under the address sanitizer.
    delete owner;
    b.reset();
    delete holder;
    delete second;
  }
}

TEST(ComponentRef, TheFreeHandlerRunsOnceAfterTheReferenceIsCleared) {
  enum Step { HoldA, HoldB, FreeA, FreeB, Drop };
  const struct {
    const char* what;
    std::vector<Step> steps;
    // What the handler saw on each run: 'A'/'B' the reference was not yet
    // cleared, '0' it read nullptr; then what the reference holds at the end.
    std::string runs;
    char at_end;
  } cases[] = {
      {"target freed", {HoldA, FreeA}, "0", '0'},
      {"reassigned: the old target's end is not heard", {HoldA, HoldB, FreeA}, "", 'B'},
      {"assigned nothing, then freed", {HoldA, Drop, FreeA}, "", '0'},
      {"the handler takes another", {HoldA, FreeA, FreeB}, "00", '0'},
      {"the reference goes first", {HoldA}, "", 'A'},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Log log;
    auto* a = new TLogged(nullptr, "A", &log);
    auto* b = new TLogged(nullptr, "B", &log);
    std::string runs;
    // Only one case switches on this; the handler clears the flag after one use, so it takes B at
    // most once.
    bool take_b = std::string(c.what) == "the handler takes another";
    auto ref = std::make_unique<TComponentRef<TLogged>>();
    TComponentRef<TLogged>* self = nullptr;
    // The handler reads self only when it runs, which happens after self is set below.
    ref = std::make_unique<TComponentRef<TLogged>>([&] {
      runs += self->get() == nullptr ? '0' : self->get()->Name()[0];
      if (take_b && b != nullptr) {
        *self = b;
        take_b = false;
      }
    });
    self = ref.get();
    for (Step step : c.steps) {
      switch (step) {
        case HoldA: *ref = a; break;
        case HoldB: *ref = b; break;
        case FreeA: a->Free(); a = nullptr; break;
        case FreeB: b->Free(); b = nullptr; break;
        case Drop: *ref = nullptr; break;
      }
    }
    EXPECT_EQ(runs, c.runs);
    EXPECT_EQ(ref->get() == nullptr ? '0' : ref->get()->Name()[0], c.at_end);
    // The reference is destroyed before the targets it may still hold; the second check of runs
    // proves that neither its destruction nor the targets' later ends run the handler.
    ref.reset();
    if (a != nullptr) a->Free();
    if (b != nullptr) b->Free();
    EXPECT_EQ(runs, c.runs);  // the reference's own end runs nothing
  }
}

TEST(ComponentRef, AHolderMayOwnWhatItRefersTo) {
  for (bool free : {true, false}) {
    SCOPED_TRACE(free ? "Free" : "delete");
    Log log;
    auto* holder = new TRefHolder(nullptr);
    // The holder both owns this component and refers to it.
    holder->ref = new TLogged(holder, "Owned", &log);
    EXPECT_EQ(holder->ref->Name(), "Owned");
    if (free) {
      holder->Free();
    } else {
      delete holder;
    }
    // Exactly one entry: the component the holder owns is destroyed once, whether the holder is
    // freed or deleted.
    EXPECT_EQ(log, Log{"~Owned"});
  }
}

TEST(ComponentState, LoadedClearsLoadingAndDesigningReachesOwnedComponents) {
  TComponent form(nullptr);
  auto* child = new TComponent(&form);
  form.SetComponentStateFlag(csLoading, true);
  form.SetComponentStateFlag(csReading, true);
  // Clears csLoading only; csReading stays set.
  form.FinishLoading();
  EXPECT_FALSE(form.ComponentState().Contains(csLoading));
  EXPECT_TRUE(form.ComponentState().Contains(csReading));
  // Designing is passed down to owned components in both directions.
  form.SetDesigning(true);
  EXPECT_TRUE(child->ComponentState().Contains(csDesigning));
  form.SetDesigning(false);
  EXPECT_FALSE(child->ComponentState().Contains(csDesigning));
}

// ---- Assign -------------------------------------------------------------------

class TPoint : public TPersistent {
  KIV7_PERSISTENT(TPoint)

 public:
  int x = 0;
  // Copies only from a TPoint; anything else goes to the base, which per EitherSideMayKnowTheOther
  // lets the source's AssignTo try before refusing.
  void Assign(const TPersistent* source) override {
    if (auto* p = dynamic_cast<const TPoint*>(source)) {
      x = p->x;
      return;
    }
    TPersistent::Assign(source);
  }
};
const TClassInfo& TPoint::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TPoint>, "TPoint", &TPersistent::StaticClassInfo());
  return info;
}

// Knows how to put itself into a TPoint, which does not know it.
class TPolar : public TPersistent {
  KIV7_PERSISTENT(TPolar)

 public:
  int r = 0;

 protected:
  // Writes r into a TPoint's x; for any other destination the base refuses, as the
  // TPoint-to-TPolar case shows.
  void AssignTo(TPersistent* dest) const override {
    if (auto* p = dynamic_cast<TPoint*>(dest)) {
      p->x = r;
      return;
    }
    TPersistent::AssignTo(dest);
  }
};
const TClassInfo& TPolar::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TPolar>, "TPolar", &TPersistent::StaticClassInfo());
  return info;
}

TEST(Assign, RefusalNamesBothClasses) {
  TPoint point;
  TPolar polar;
  TComponent component(nullptr);
  // The factory is the item maker the collection uses for new items.
  TCollection collection([](TCollection* c) { return new TCollectionItem(c); });
  struct Case {
    TPersistent* dest;
    const TPersistent* source;
    const char* error;
  };
  // A null source is named "nil"; otherwise the message names the source's class and then the
  // destination's.
  const Case cases[] = {
      {&point, nullptr, "Cannot assign a nil to a TPoint"},
      {&point, &component, "Cannot assign a TComponent to a TPoint"},
      {&polar, &point, "Cannot assign a TPoint to a TPolar"},
      {&component, &collection, "Cannot assign a TCollection to a TComponent"},
      {&collection, &point, "Cannot assign a TPoint to a TCollection"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    try {
      c.dest->Assign(c.source);
      ADD_FAILURE() << "accepted";
    } catch (const EConvertError& e) {
      EXPECT_EQ(e.Message(), c.error);
    }
  }
}

TEST(Assign, EitherSideMayKnowTheOther) {
  TPoint a, b;
  TPolar polar;
  b.x = 5;
  a.Assign(&b);
  EXPECT_EQ(a.x, 5);
  polar.r = 9;
  a.Assign(&polar);
  EXPECT_EQ(a.x, 9);
}

// ---- Collections -------------------------------------------------------------------

class TCaptionItem : public TCollectionItem {
  KIV7_PERSISTENT(TCaptionItem)

 public:
  using TCollectionItem::TCollectionItem;
  const AnsiString& Caption() const { return caption_; }
  void SetCaption(const AnsiString& value) {
    caption_ = value;
    // Passing false reports this item only; the log shows Update with the caption rather than
    // Update(all).
    Changed(false);
  }
  void Assign(const TPersistent* source) override {
    if (auto* item = dynamic_cast<const TCaptionItem*>(source)) {
      SetCaption(item->caption_);
      return;
    }
    TCollectionItem::Assign(source);
  }
  // Falls back to the base when the caption is empty; NamePathGoesThroughTheOwnersProperty shows
  // that this gives the class name.
  AnsiString DisplayName() const override { return caption_.empty() ? TCollectionItem::DisplayName() : caption_; }

 private:
  AnsiString caption_;
};
const TClassInfo& TCaptionItem::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TCaptionItem>, "TCaptionItem", &TCollectionItem::StaticClassInfo(),
                               [](TPublisher<TCaptionItem>& p) {
                                 // Publishes Caption as a string property through the getter and
                                 // the setter.
                                 p.String("Caption", &TCaptionItem::Caption, &TCaptionItem::SetCaption);
                               });
  return info;
}

// A collection that logs its hooks.
class TLoggedCollection : public TOwnedCollection {
 public:
  explicit TLoggedCollection(TPersistent* owner = nullptr)
      : TOwnedCollection(owner, [](TCollection* c) { return new TCaptionItem(c); }) {}
  Log log;
  TCaptionItem* Item(int i) const { return static_cast<TCaptionItem*>(Items(i)); }
  // Add reports "added" and Update(all), then SetCaption reports Update with the caption, which is
  // why the tests clear the log after setup.
  TCaptionItem* AddItem(const AnsiString& caption) {
    auto* item = static_cast<TCaptionItem*>(Add());
    item->SetCaption(caption);
    return item;
  }
  std::string Captions() const {
    std::string s;
    // Joins the captions with commas, as in "a,c,d".
    for (int i = 0; i < Count(); ++i) s += (i ? "," : "") + Item(i)->Caption();
    return s;
  }

 protected:
  void ItemChanged(TCollectionItem* item) override {
    // A null item means the whole collection changed.
    log.push_back(item == nullptr ? "Update(all)" : "Update(" + static_cast<TCaptionItem*>(item)->Caption() + ")");
  }
  void Notify(TCollectionItem* item, TCollectionNotification action) override {
    static const char* const names[] = {"added", "extracting", "deleting"};
    // Entries read action#ID; deleting the item with ID 1 logs "deleting#1".
    log.push_back(std::string(names[action]) + "#" + std::to_string(item->ID()));
  }
};

TEST(Collection, ChangeHooksFollowTheUpdateCounter) {
  struct Case {
    const char* what;
    std::function<void(TLoggedCollection&)> act;
    Log expected;
  };
  // Setup gives a ID 0 and b ID 1, so the next Add gets ID 2. Inside an update, add, delete and
  // extract notices still come at once, while change reports are held back and come as a single
  // Update(all) at the outermost EndChanges. Clear deletes from the last item to the first, and
  // deleting an item directly reports only its extraction.
  const std::vector<Case> cases = {
      {"add outside update", [](TLoggedCollection& c) { c.Add(); }, {"added#2", "Update(all)"}},
      {"item change outside update", [](TLoggedCollection& c) { c.Item(0)->SetCaption("x"); }, {"Update(x)"}},
      {"changes inside update come once at the end",
       [](TLoggedCollection& c) {
         c.BeginChanges();
         c.Add();
         c.Item(0)->SetCaption("x");
         c.Delete(1);
         c.EndChanges();
       },
       {"added#2", "deleting#1", "extracting#1", "Update(all)"}},
      {"nested update reports at the outer end",
       [](TLoggedCollection& c) {
         c.BeginChanges();
         c.BeginChanges();
         c.Item(1)->SetCaption("y");
         c.EndChanges();
         c.log.push_back("inner end");
         c.EndChanges();
       },
       {"inner end", "Update(all)"}},
      {"delete", [](TLoggedCollection& c) { c.Delete(0); }, {"deleting#0", "extracting#0", "Update(all)"}},
      {"clear", [](TLoggedCollection& c) { c.Clear(); },
       {"deleting#1", "extracting#1", "deleting#0", "extracting#0", "Update(all)"}},
      {"item deleted directly", [](TLoggedCollection& c) { delete c.Items(1); }, {"extracting#1", "Update(all)"}},
      {"move", [](TLoggedCollection& c) { c.Items(1)->SetIndex(0); }, {"Update(all)"}},
      {"end update without changes still reports", [](TLoggedCollection& c) {
         c.BeginChanges();
         c.EndChanges();
       },
       {"Update(all)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TLoggedCollection coll;
    coll.AddItem("a");
    coll.AddItem("b");
    coll.log.clear();
    c.act(coll);
    EXPECT_EQ(coll.log, c.expected);
    // Every case must leave the update counter balanced.
    EXPECT_EQ(coll.UpdateCount(), 0);
  }
}

TEST(Collection, IndexesIdsAndMoves) {
  TLoggedCollection coll;
  coll.AddItem("a");
  coll.AddItem("b");
  coll.AddItem("c");
  // IDs were a 0, b 1, c 2; deleting b leaves ID 1 unused, and d gets ID 3.
  coll.Delete(1);
  coll.AddItem("d");
  EXPECT_EQ(coll.Captions(), "a,c,d");
  EXPECT_EQ(coll.Item(2)->ID(), 3);  // IDs are never reused
  EXPECT_EQ(coll.NextID(), 4);
  EXPECT_EQ(coll.FindItemID(2), coll.Items(1));
  // The ID of the deleted item finds nothing.
  EXPECT_EQ(coll.FindItemID(1), nullptr);

  static_cast<TCaptionItem*>(coll.Insert(0))->SetCaption("first");
  // Count() is a valid insert position and appends; with five items, Insert(6) fails below.
  static_cast<TCaptionItem*>(coll.Insert(coll.Count()))->SetCaption("last");
  EXPECT_EQ(coll.Captions(), "first,a,c,d,last");
  // Moving "first" from index 0 to index 3 shifts a, c and d down by one.
  coll.Item(0)->SetIndex(3);
  EXPECT_EQ(coll.Captions(), "a,c,d,first,last");
  EXPECT_EQ(coll.Item(3)->Index(), 3);

  struct Bad {
    std::function<void()> act;
    const char* error;
  };
  const Bad bad[] = {
      {[&] { coll.Items(5); }, "List index out of bounds (5)"},
      {[&] { coll.Items(-1); }, "List index out of bounds (-1)"},
      {[&] { coll.Insert(6); }, "List index out of bounds (6)"},
      {[&] { coll.Delete(5); }, "List index out of bounds (5)"},
      {[&] { coll.Item(0)->SetIndex(5); }, "List index out of bounds (5)"},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.error);
    try {
      b.act();
      ADD_FAILURE() << "no error";
    } catch (const EListError& e) {
      EXPECT_EQ(e.Message(), b.error);
    }
  }
  // Each failed call leaves the items as they were.
  EXPECT_EQ(coll.Captions(), "a,c,d,first,last");
}

TEST(Collection, ItemsMoveBetweenCollectionsWithNewIds) {
  TLoggedCollection from, to;
  from.AddItem("a");
  auto* b = from.AddItem("b");
  to.AddItem("x");
  // The item leaves from and joins to; it gets an ID from its new collection, which had handed out
  // only ID 0 to "x", so it gets 1.
  b->SetCollection(&to);
  EXPECT_EQ(from.Captions(), "a");
  EXPECT_EQ(to.Captions(), "x,b");
  EXPECT_EQ(b->Collection(), &to);
  EXPECT_EQ(b->ID(), 1);
  // Detaching leaves the item with no collection and index -1, so the test must delete it.
  b->SetCollection(nullptr);
  EXPECT_EQ(b->Index(), -1);
  EXPECT_EQ(to.Count(), 1);
  delete b;
}

TEST(Collection, AssignCopiesItemsInOneChange) {
  TLoggedCollection source, target;
  source.AddItem("a");
  source.AddItem("\xC0\xE1\xE2");
  target.AddItem("old");
  target.log.clear();
  // Replaces "old" with copies of the source items.
  target.Assign(&source);
  EXPECT_EQ(target.Captions(), "a,\xC0\xE1\xE2");
  // The whole copy is reported as one Update(all), and it is the last entry logged.
  EXPECT_EQ(std::count(target.log.begin(), target.log.end(), "Update(all)"), 1);
  EXPECT_EQ(target.log.back(), "Update(all)");
}

class TGrid : public TComponent {
  KIV7_PERSISTENT(TGrid)

 public:
  using TComponent::TComponent;
  TLoggedCollection* Columns() const { return columns_.get(); }

 private:
  // The collection is created with the grid as its owner, which GetOwner and the name path below
  // rely on.
  std::unique_ptr<TLoggedCollection> columns_ = std::make_unique<TLoggedCollection>(this);
};
const TClassInfo& TGrid::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TGrid>, "TGrid", &TComponent::StaticClassInfo(), [](TPublisher<TGrid>& p) {
    // Publishing the collection as the "Columns" property supplies the property name in the item's
    // name path.
    p.Object("Columns", TCollection::StaticClassInfo(), &TGrid::Columns);
  });
  return info;
}

TEST(Collection, NamePathGoesThroughTheOwnersProperty) {
  TComponent form(nullptr);
  form.SetName("Form1");
  auto* grid = new TGrid(&form);
  grid->SetName("Grid1");
  grid->Columns()->AddItem("a");
  auto* b = grid->Columns()->AddItem("");
  // The path is the grid's name, the property name and the item's index; the form's name is not
  // part of it.
  EXPECT_EQ(b->GetNamePath(), "Grid1.Columns[1]");
  EXPECT_EQ(b->DisplayName(), "TCaptionItem");
  EXPECT_EQ(b->GetOwner(), grid->Columns());
  EXPECT_EQ(grid->Columns()->GetOwner(), grid);
  TLoggedCollection loose;
  // Without an owner, the path uses the collection's class name and the index.
  EXPECT_EQ(loose.AddItem("x")->GetNamePath(), "TOwnedCollection[0]");
}

}  // namespace component_test
