/*
 * Supplies the run-time type descriptions of the range enums and the end-check event, the class
 * descriptions through which stored forms name record sources, and the base record source's walk.
 * TfrDataset keeps RecNo and decides the end only for a counted range. TfrUserDataset publishes
 * the range properties and four walk events for stored forms to set.
 */
#include "report/fr_dset.h"

#include "toolkit/core/typinfo.h"

const TTypeInfo& TypeInfoTRangeBegin() {
  // The names are listed in the order of the enum's values, so a stored name maps to its ordinal.
  static const TTypeInfo t = TTypeInfo::Enumeration("TRangeBegin", {"rbFirst", "rbCurrent"});
  return t;
}

const TTypeInfo& TypeInfoTCheckEOFEvent() {
  static const TTypeInfo t = TTypeInfo::Simple("TCheckEOFEvent", tkMethod);
  return t;
}

const TTypeInfo& TypeInfoTRangeEnd() {
  static const TTypeInfo t = TTypeInfo::Enumeration("TRangeEnd", {"reLast", "reCurrent", "reCount"});
  return t;
}

const TClassInfo& TfrDataset::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TfrDataset>, "TfrDataset", &TComponent::StaticClassInfo());
  return info;
}

const TClassInfo& TfrUserDataset::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TfrUserDataset>, "TfrUserDataset", &TfrDataset::StaticClassInfo(),
                               [](TPublisher<TfrUserDataset>& p) {
                                 PublishRecordSourceRange(p);
                                 p.Event("OnFirst", TypeInfoTNotifyEvent(), &TfrDataset::OnFirst);
                                 p.Event("OnNext", TypeInfoTNotifyEvent(), &TfrDataset::OnNext);
                                 p.Event("OnPrior", TypeInfoTNotifyEvent(), &TfrDataset::OnPrior);
                                 p.Event("OnCheckEOF", TypeInfoTCheckEOFEvent(), &TfrDataset::OnCheckEOF);
                               });
  return info;
}

TfrDataset::TfrDataset(TComponent* owner) : TComponent(owner) {}

TfrDataset::~TfrDataset() = default;

void TfrDataset::Open() {}

void TfrDataset::Close() {}

void TfrDataset::First() {
  rec_no_ = 0;
  if (OnFirst) OnFirst(this);
}

void TfrDataset::Next() {
  ++rec_no_;
  // Example with reCount and RangeEndCount 3: First sets 0, and three calls to Next reach 3. The
  // third call raises no OnNext, and Eof then reports true.
  if (range_end_ == reCount && rec_no_ >= range_end_count_) return;
  if (OnNext) OnNext(this);
}

void TfrDataset::Prior() {
  --rec_no_;
  if (OnPrior) OnPrior(this);
}

bool TfrDataset::Eof() {
  // For reLast and reCurrent the base answer is always false, so only OnCheckEOF or a descendant
  // can end such a walk.
  bool eof = range_end_ == reCount && rec_no_ >= range_end_count_;
  if (OnCheckEOF) OnCheckEOF(this, eof);
  return eof;
}

TfrUserDataset::TfrUserDataset(TComponent* owner) : TfrDataset(owner) {}

// Registered as the unit loads, so that a stored form names it by class.
namespace {
// Initializing this constant runs the registration during static initialization.
const bool kFrDsetClassesRegistered = RegisterClasses({&TfrUserDataset::StaticClassInfo()});
}  // namespace
