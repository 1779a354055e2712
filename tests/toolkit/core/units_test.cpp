#include "toolkit/core/units.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace units_test {

// What the units' finalizers did, in order.
std::vector<std::string> g_freed;

const char kBase = 0;
const char kMiddle = 0;
const char kTop = 0;
void FreeBase() { g_freed.push_back("base"); }
void FreeMiddle() { g_freed.push_back("middle"); }
void FreeTop() { g_freed.push_back("top"); }

// Made in the order a library would make them: each after what it stands on.
void MakeAll() {
  RegisterUnit(&kBase, "base", FreeBase);
  RegisterUnit(&kMiddle, "middle", FreeMiddle);
  RegisterUnit(&kTop, "top", FreeTop);
}

struct Units : ::testing::Test {
  void SetUp() override {
    FinalizeUnits();
    g_freed.clear();
  }
  void TearDown() override { FinalizeUnits(); }
};

TEST_F(Units, ShutDownFreesTheNewestFirst) {
  MakeAll();
  RegisterUnit(&kBase, "base", FreeBase);  // made again: keeps its first place
  FinalizeUnits();
  EXPECT_EQ(g_freed, (std::vector<std::string>{"top", "middle", "base"}));
  EXPECT_TRUE(RegisteredUnits().empty());
}

TEST_F(Units, FreeingAUnitFreesWhatWasMadeAfterItFirstAndLeavesTheRest) {
  const struct {
    const char* what;
    const char* unit;
    std::vector<std::string> freed;
    std::vector<std::string> left;
  } cases[] = {
      {"the base", &kBase, {"top", "middle", "base"}, {}},
      {"the middle", &kMiddle, {"top", "middle"}, {"base"}},
      {"the newest", &kTop, {"top"}, {"base", "middle"}},
  };
  for (const auto& c : cases) {
    FinalizeUnits();
    MakeAll();
    g_freed.clear();
    FinalizeUnit(c.unit);
    EXPECT_EQ(g_freed, c.freed) << c.what;
    std::vector<std::string> left;
    for (const char* name : RegisteredUnits()) left.push_back(name);
    EXPECT_EQ(left, c.left) << c.what;
  }
}

TEST_F(Units, AUnitFreedTwiceOrNeverMadeIsNotFreedAgain) {
  RegisterUnit(&kBase, "base", FreeBase);
  FinalizeUnit(&kBase);
  FinalizeUnit(&kBase);
  FinalizeUnit(&kTop);
  EXPECT_EQ(g_freed, (std::vector<std::string>{"base"}));
}

// A unit whose objects free another unit they hold: the walk goes on with what
// is left and frees nothing twice.
const char kHolder = 0;
void FreeHolder() {
  g_freed.push_back("holder");
  FinalizeUnit(&kBase);
}

TEST_F(Units, AFinalizerMayFreeTheUnitsItHolds) {
  RegisterUnit(&kBase, "base", FreeBase);
  RegisterUnit(&kMiddle, "middle", FreeMiddle);
  RegisterUnit(&kHolder, "holder", FreeHolder);
  FinalizeUnits();
  EXPECT_EQ(g_freed, (std::vector<std::string>{"holder", "middle", "base"}));
}

#ifndef NDEBUG
const char kMaker = 0;
bool g_make_again = true;
void FreeAndMakeAgain() {
  if (g_make_again) RegisterUnit(&kBase, "base", FreeBase);
}

TEST_F(Units, AUnitMadeWhileTheUnitsAreFreedIsCaught) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  RegisterUnit(&kMaker, "maker", FreeAndMakeAgain);
  EXPECT_DEATH(FinalizeUnits(), "made its objects while the units were being freed");
  // Only the child died; here the unit is still recorded.
  g_make_again = false;
}
#endif

// One object a unit keeps, counted while alive.
struct Counted {
  Counted() { ++alive; }
  ~Counted() { --alive; }
  Counted(const Counted&) = delete;
  Counted& operator=(const Counted&) = delete;
  int value = 0;
  static inline int alive = 0;
};
using CountedUnit = TUnitObject<Counted>;

std::vector<std::string> Names(const std::vector<const char*>& units) { return {units.begin(), units.end()}; }

// A unit's object is made on first use, recorded in that order, and freed by
// the shut-down after what was made later; the next use makes it anew.
TEST_F(Units, AUnitsObjectIsMadeOnFirstUseAndFreedInOrder) {
  EXPECT_EQ(CountedUnit::IfMade(), nullptr);
  CountedUnit::Get("counted").value = 3;
  EXPECT_EQ(&CountedUnit::Get("counted"), CountedUnit::IfMade());
  EXPECT_EQ(Counted::alive, 1);
  RegisterUnit(&kTop, "top", FreeTop);
  EXPECT_EQ(Names(RegisteredUnits()), (std::vector<std::string>{"counted", "top"}));
  CountedUnit::Free();
  EXPECT_EQ(g_freed, (std::vector<std::string>{"top"}));
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_EQ(CountedUnit::IfMade(), nullptr);
  EXPECT_EQ(CountedUnit::Get("counted").value, 0);
  FinalizeUnits();
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_TRUE(RegisteredUnits().empty());
}

// A unit whose object needs set-up: its maker makes the units it stands on
// first, so the shut-down frees the object before them.
struct Assembled {
  explicit Assembled(int v) : value(v) {}
  int value;
};
int g_makes = 0;
using AssembledUnit = TUnitObject<Assembled>;
Assembled& AssembledObject() {
  return AssembledUnit::Get("assembled", [] {
    ++g_makes;
    RegisterUnit(&kBase, "base", FreeBase);
    auto object = std::make_unique<Assembled>(7);
    object->value *= 2;
    return object;
  });
}

TEST_F(Units, AnObjectMadeByItsMakerIsMadeOnceAfterWhatItStandsOn) {
  g_makes = 0;
  EXPECT_EQ(AssembledObject().value, 14);
  EXPECT_EQ(&AssembledObject(), AssembledUnit::IfMade());
  EXPECT_EQ(g_makes, 1);
  EXPECT_EQ(Names(RegisteredUnits()), (std::vector<std::string>{"base", "assembled"}));
  FinalizeUnit(&kBase);
  EXPECT_EQ(AssembledUnit::IfMade(), nullptr);
  EXPECT_TRUE(RegisteredUnits().empty());
}

TEST_F(Units, AReplacedObjectIsFreedAndTheUnitKeepsItsPlace) {
  CountedUnit::Replace("counted", std::make_unique<Counted>());
  CountedUnit::IfMade()->value = 1;
  RegisterUnit(&kTop, "top", FreeTop);
  const struct {
    const char* what;
    bool with_object;
    int alive;
  } cases[] = {{"another object", true, 1}, {"none", false, 0}, {"an object again", true, 1}};
  for (const auto& c : cases) {
    CountedUnit::Replace("counted", c.with_object ? std::make_unique<Counted>() : nullptr);
    EXPECT_EQ(Counted::alive, c.alive) << c.what;
    EXPECT_EQ(CountedUnit::IfMade() != nullptr, c.with_object) << c.what;
    if (c.with_object) {
      EXPECT_EQ(CountedUnit::IfMade()->value, 0) << c.what;
    }
    EXPECT_EQ(Names(RegisteredUnits()), (std::vector<std::string>{"counted", "top"})) << c.what;
  }
  EXPECT_TRUE(g_freed.empty());
  FinalizeUnits();
  EXPECT_EQ(g_freed, (std::vector<std::string>{"top"}));
  EXPECT_EQ(Counted::alive, 0);
}

TEST_F(Units, AnObjectFreedAloneLeavesTheUnitsMadeAfterIt) {
  CountedUnit::Get("counted");
  RegisterUnit(&kTop, "top", FreeTop);
  CountedUnit::FreeAlone();
  EXPECT_EQ(Counted::alive, 0);
  EXPECT_EQ(CountedUnit::IfMade(), nullptr);
  EXPECT_TRUE(g_freed.empty());
  EXPECT_EQ(Names(RegisteredUnits()), (std::vector<std::string>{"counted", "top"}));
  CountedUnit::Get("counted");  // made again in its first place
  EXPECT_EQ(Names(RegisteredUnits()), (std::vector<std::string>{"counted", "top"}));
  FinalizeUnits();
  EXPECT_EQ(g_freed, (std::vector<std::string>{"top"}));
  EXPECT_EQ(Counted::alive, 0);
}

// A unit's component, which may also end by its owner's hand.
struct Kept : TComponent {
  explicit Kept(TComponent* owner) : TComponent(owner) {}
  ~Kept() override;
};
using KeptUnit = TUnitObject<Kept>;
Kept::~Kept() { KeptUnit::Forget(this); }

// Hears of the component's end and asks the unit for it meanwhile.
struct Watcher : TComponent {
  Watcher() : TComponent(nullptr) {}
  void ReceiveComponentNotice(TComponent* component, TOperation operation) override {
    if (operation == opRemove && component == watched) {
      seen_while_ending = KeptUnit::IfMade();
      destroying = component->ComponentState().Contains(csDestroying);
    }
    TComponent::ReceiveComponentNotice(component, operation);
  }
  TComponent* watched = nullptr;
  Kept* seen_while_ending = nullptr;
  bool destroying = false;
};

TEST_F(Units, AComponentEndsByFreeAndIsKnownUntilItIsGone) {
  Kept& kept = KeptUnit::Get("kept", [] { return std::make_unique<Kept>(nullptr); });
  Watcher watcher;
  watcher.watched = &kept;
  kept.FreeNotification(&watcher);
  KeptUnit::Free();
  EXPECT_EQ(watcher.seen_while_ending, &kept);
  EXPECT_TRUE(watcher.destroying);
  EXPECT_EQ(KeptUnit::IfMade(), nullptr);
  EXPECT_TRUE(RegisteredUnits().empty());
}

TEST_F(Units, AComponentFreedByItsOwnerIsForgottenAndMadeAnew) {
  auto owner = std::make_unique<TComponent>(nullptr);
  KeptUnit::Get("kept", [&] { return std::make_unique<Kept>(owner.get()); });
  owner.reset();
  EXPECT_EQ(KeptUnit::IfMade(), nullptr);
  Kept* second = &KeptUnit::Get("kept", [] { return std::make_unique<Kept>(nullptr); });
  EXPECT_EQ(KeptUnit::IfMade(), second);
  EXPECT_EQ(Names(RegisteredUnits()), (std::vector<std::string>{"kept"}));
}

}  // namespace units_test
