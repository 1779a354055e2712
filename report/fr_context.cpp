/*
 * Keeps a stack of build contexts, one per live TfrBuildScope, linked through each scope's
 * covered_ pointer and topped by g_innermost_scope. A scope builds its context fresh or as a copy
 * of the one beneath, marks it live, and pushes itself. Its destructor checks that it is the top
 * and pops it. The free functions read only the innermost context, except frForgetInBuilds, which
 * walks every scope and every keeper chain. Each context also holds its own stack of
 * TfrKeptCurrent keepers, which must unwind before the scope that owns the context ends.
 */
#include "report/fr_context.h"

#include <cassert>
#include <vector>

#include "report/fr_buildhost.h"
#include "report/fr_report.h"
#include "report/fr_utils.h"

namespace {

// Live() compares a context's mark with kLive. The destructor writes kEnded, so a reference kept
// past the scope's end no longer reads as live.
constexpr uint32_t kLive = 0x4C495645;
constexpr uint32_t kEnded = 0x454E4445;

// The innermost running scope; each scope knows the one it covers.
TfrBuildScope* g_innermost_scope = nullptr;

}  // namespace

TfrBuildScope::TfrBuildScope(TfrReport* report, TfrBuildHost& host, Start start)
    : TfrBuildScope(report, &host, start) {}

TfrBuildScope::TfrBuildScope(TfrReport* report, TfrBuildHost* host, Start start) : covered_(g_innermost_scope) {
  // A fresh context has nothing to take a host from.
  if (start == kFresh && host == nullptr) throw Exception("A fresh report work scope needs a build host");
  // With kCopy and no running scope, the context keeps its defaults, so it starts empty.
  if (start == kCopy && covered_ != nullptr) {
    assert(covered_->context_.Live());
    // The copy operators of Missing, keepers_ and live_ reset those parts, so the copy has no
    // missing classes, no keepers and no live mark until it is marked below.
    context_ = covered_->context_;
  }
  // kFresh always clears what was reached. A kCopy clears it only when given a different non-null
  // report. A null or equal report keeps the copied page, band and view.
  if (start == kFresh || (report != nullptr && report != context_.CurReport)) context_.StartReport(report);
  if (host != nullptr) context_.Host = host;
  context_.live_.value = kLive;
  // The context is marked live before it becomes reachable through g_innermost_scope.
  g_innermost_scope = this;
}

TfrBuildScope::~TfrBuildScope() {
  // A scope that ended out of turn would leave its context reachable.
  assert(g_innermost_scope == this && context_.Live());
  context_.live_.value = kEnded;
  // The covered scope becomes current again, and its context was never touched by this one.
  g_innermost_scope = covered_;
}

bool TfrBuildContext::Live() const { return live_.value == kLive; }

void TfrBuildContext::StartReport(TfrReport* report) {
  CurReport = report;
  // A null report also leaves a null owner.
  ReportOwner = report != nullptr ? report->Owner() : nullptr;
  CurPage = nullptr;
  CurBand = nullptr;
  CurView = nullptr;
}

TfrBuildContext* frBuildContext() {
  if (g_innermost_scope == nullptr) return nullptr;
  TfrBuildContext& context = g_innermost_scope->context_;
  assert(context.Live());
  return &context;
}

TfrBuildContext& frRunningBuild() {
  TfrBuildContext* context = frBuildContext();
  if (context == nullptr) throw Exception("The report engine runs no build");
  return *context;
}

const TfrBuildContext& frBuildOrNone() {
  // Never freed, so that no static destruction reaches into the engine.
  static const TfrBuildContext* const none = new TfrBuildContext;
  const TfrBuildContext* context = frBuildContext();
  return context != nullptr ? *context : *none;
}

namespace {

// Reads one pointer member of the innermost context through a pointer-to-member and gives nullptr
// when no scope runs.
template <typename T>
T* CurrentOf(T* TfrBuildContext::*member) {
  const TfrBuildContext* context = frBuildContext();
  return context != nullptr ? context->*member : nullptr;
}

}  // namespace

TfrReport* frCurrentReport() { return CurrentOf(&TfrBuildContext::CurReport); }
TfrPage* frCurrentPage() { return CurrentOf(&TfrBuildContext::CurPage); }
TfrBand* frCurrentBand() { return CurrentOf(&TfrBuildContext::CurBand); }
TfrView* frCurrentView() { return CurrentOf(&TfrBuildContext::CurView); }

bool frBuildStopped() {
  TfrReport* report = frCurrentReport();
  return report != nullptr && report->Terminated;
}

void frRecordBuildError(const std::exception& error) {
  TfrReport* report = frCurrentReport();
  // The callback sets Terminated, which frBuildStopped then reports.
  BuildExpressionErrorText(error, report != nullptr ? report->Name() : AnsiString(), [report] {
    if (report != nullptr) report->Terminated = true;
  });
}

bool frPrinting() { return frBuildOrNone().EngineMode == emPrinting; }

void frForgetInBuilds(const void* object) {
  if (object == nullptr) return;
  // Every scope is walked, not only the innermost, because kCopy contexts below may hold the same
  // pointers.
  for (TfrBuildScope* scope = g_innermost_scope; scope != nullptr; scope = scope->covered_) {
    TfrBuildContext& context = scope->context_;
    assert(context.Live());
    // StartReport(nullptr) also drops the page, band, view and owner that belong to that report.
    if (context.CurReport == object) context.StartReport(nullptr);
    if (context.ReportOwner == object) context.ReportOwner = nullptr;
    if (context.CurPage == object) context.CurPage = nullptr;
    if (static_cast<const void*>(context.CurBand) == object) context.CurBand = nullptr;
    if (context.CurView == object) context.CurView = nullptr;
    if (static_cast<const void*>(context.Target) == object) context.Target = nullptr;
    // std::erase removes every matching entry, so a listener added twice goes completely.
    std::erase(context.Listeners, object);
    // A cleared kept_ makes TfrKeepCurrent put back nullptr instead of the freed object.
    for (TfrKeptCurrent* keeper = context.keepers_.innermost; keeper != nullptr; keeper = keeper->covered_)
      if (keeper->kept_ == object) keeper->kept_ = nullptr;
  }
}

TfrKeptCurrent::TfrKeptCurrent(TfrBuildContext& context, void* kept)
    : context_(context), kept_(kept), covered_(context.keepers_.innermost) {
  assert(context.Live());
  // Pushes the keeper. The destructor pops it and asserts that keepers end in the reverse order of
  // their start.
  context.keepers_.innermost = this;
}

TfrKeptCurrent::~TfrKeptCurrent() {
  // A keeper that ended out of turn would leave the chain naming it.
  assert(context_.keepers_.innermost == this && context_.Live());
  context_.keepers_.innermost = covered_;
}

TfrBuildHost::~TfrBuildHost() = default;

TfrBuildHost& frBuildHost() {
  TfrBuildContext* context = frBuildContext();
  if (context == nullptr) throw Exception("The report engine runs no build");
  if (context->Host == nullptr) throw Exception("The running report work has no build host");
  return *context->Host;
}
