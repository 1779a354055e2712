// The context of one piece of report work (a build, a print, a preview
// drawing, a template read): what it has reached, its counters and its
// drawing mode, held by a scope for exactly as long as the work runs.
#pragma once

#include <cstdint>
#include <exception>
#include <vector>

#include "toolkit/core/exceptions.h"
#include "toolkit/core/variant.h"

class TComponent;
class TfrBand;
class TfrPage;
class TfrReport;
class TfrView;

// EngineMode values.
inline constexpr int emDesigning = 0;
inline constexpr int emPrinting = 1;

class TfrKeptCurrent;
class TfrBuildHost;

// The error flag and text of one build or template read: the first failure
// of an expression, shown when the work ends.
struct TfrErrorState {
  bool ErrorFlag = false;
  AnsiString ErrorText;
};

// The classes a work's reads found nobody to make: the flag, and their names
// each followed by a carriage return. They are the work's own: a work inside
// another (a template read from an object's record of an outer read) starts
// with none of the other's and leaves the other's as they were.
struct TfrMissingClasses {
  bool ClassNotFound = false;
  AnsiString Names;

  TfrMissingClasses() = default;
  TfrMissingClasses(const TfrMissingClasses&) {}
  TfrMissingClasses& operator=(const TfrMissingClasses&) {
    ClassNotFound = false;
    Names.clear();
    return *this;
  }
};

// What value resolution (fr_value.h) keeps between the calls of one work.
struct TfrValueState {
  // The name being evaluated as an expression: a name that comes back to
  // itself is undefined.
  AnsiString Evaluating;
  // VALUE: what the last bracketed text of a text object resolved to.
  Variant LastValue;
  // The bracketed text being resolved.
  AnsiString CurrentExpression;
};

// What one build, print, preview drawing or template read works on: the report,
// page, band and object it has reached, and the running build's counters. Held
// by a TfrBuildScope for exactly as long as that work runs, so nothing of it
// can be reached once the work is over (or the objects it names are freed).
struct TfrBuildContext {
  // emPrinting while pages are built, drawn, printed or exported: objects
  // draw as on paper. emDesigning while a template is read, and in a work
  // that says nothing; a work inside another starts with the other's mode.
  int EngineMode = emDesigning;
  TfrReport* CurReport = nullptr;
  // The component that owns CurReport (the application's main form): names
  // without a top-level part are looked up from it.
  TComponent* ReportOwner = nullptr;
  TfrPage* CurPage = nullptr;
  TfrBand* CurBand = nullptr;
  TfrView* CurView = nullptr;
  // What the work needs of the rest of the engine; nullptr only in a copy
  // made with none running, whose reach for it raises.
  TfrBuildHost* Host = nullptr;
  TfrErrorState Error;
  TfrValueState Value;
  TfrMissingClasses Missing;
  // The 0-based index of the built page being filled; PAGE# is this + 1.
  int BuiltPageIndex = 0;
  // TOTALPAGES: the page count of the first of two passes, 0 in any other build.
  int TotalPages = 0;
  // DATE and TIME: when the running build started.
  double BuildDate = 0;
  double BuildTime = 0;
  // Set while the first of two passes runs.
  bool FirstPass = false;
  // Set while the first of two passes builds a page: fills and frames are
  // not painted.
  bool PaintsSkipped = false;
  // Set while the last (or only) pass runs.
  bool FinalPass = false;
  // A dialog page of the running build was closed with Cancel.
  bool DialogCancelled = false;
  // The next template page goes on printing on the last built page, from the
  // position and with the bottom the previous template page ended at.
  bool ContinueOnPrevPage = false;
  int PrevPageCurY = 0;
  int PrevPageCurBottom = 0;
  // The last page's footer has been printed already.
  bool FooterPrinted = false;
  // Objects told about every printed text object (their flags hold flWantHook).
  std::vector<TfrView*> Listeners;
  // The aggregate calls of the bands are being collected, for Target.
  bool Registering = false;
  TfrBand* Target = nullptr;

  // Whether a scope holds this very context and has not ended: false for a
  // copy, for the empty context of frBuildOrNone and after the scope's end.
  bool Live() const;

 private:
  friend class TfrBuildScope;
  friend void frForgetInBuilds(const void* object);
  // Nothing reached in a report's work stays when the report changes or goes.
  void StartReport(TfrReport* report);
  friend class TfrKeptCurrent;
  // The innermost keeper that will put something of this context back; a
  // copy of a context starts without any.
  struct KeeperChain {
    TfrKeptCurrent* innermost = nullptr;
    KeeperChain() = default;
    KeeperChain(const KeeperChain&) {}
    KeeperChain& operator=(const KeeperChain&) { return *this; }
  };
  KeeperChain keepers_;
  // Set by the scope only; a copy of a context starts unmarked.
  struct LiveMark {
    uint32_t value = 0;
    LiveMark() = default;
    LiveMark(const LiveMark&) {}
    LiveMark& operator=(const LiveMark&) { return *this; }
  };
  LiveMark live_;
};

// Installs a context for the work of its lifetime on top of the running ones
// and, when it ends, makes the one it covered current again. Scopes end in
// the reverse order of their start.
class TfrBuildScope {
 public:
  enum Start {
    // Everything empty but the report and the host.
    kFresh,
    // A copy of the running context (empty when none runs), the report and
    // the host replaced when given: what the work changes goes when it ends.
    kCopy,
  };
  TfrBuildScope(TfrReport* report, TfrBuildHost& host, Start start = kFresh);
  // With a null host the context keeps the running one's (kCopy only: a
  // fresh context without a host raises).
  TfrBuildScope(TfrReport* report, TfrBuildHost* host, Start start);
  TfrBuildScope(TfrReport* report, Start start) : TfrBuildScope(report, nullptr, start) {}
  ~TfrBuildScope();
  TfrBuildScope(const TfrBuildScope&) = delete;
  TfrBuildScope& operator=(const TfrBuildScope&) = delete;

  TfrBuildContext& Context() { return context_; }

 private:
  friend TfrBuildContext* frBuildContext();
  friend void frForgetInBuilds(const void* object);
  TfrBuildContext context_;
  TfrBuildScope* covered_;
};

// Work that changes the current page, band or object of a running context for
// a while and then puts the covered one back (a sub-report played inside its
// owner's band, headers printed amid a row) keeps it here: one freed during
// the work is forgotten instead of coming back. Keepers of a context end in
// the reverse order of their start, before the context's scope ends.
class TfrKeptCurrent {
 public:
  TfrKeptCurrent(const TfrKeptCurrent&) = delete;
  TfrKeptCurrent& operator=(const TfrKeptCurrent&) = delete;

 protected:
  TfrKeptCurrent(TfrBuildContext& context, void* kept);
  ~TfrKeptCurrent();
  TfrBuildContext& context_;
  // nullptr once the kept one was freed.
  void* kept_;

 private:
  friend void frForgetInBuilds(const void* object);
  TfrKeptCurrent* covered_;
};

// Keeps the value of one of a context's CurPage, CurBand or CurView and puts
// it back when it ends.
template <typename T>
class TfrKeepCurrent : TfrKeptCurrent {
 public:
  TfrKeepCurrent(TfrBuildContext& context, T* TfrBuildContext::*member)
      : TfrKeptCurrent(context, context.*member), member_(member) {}
  ~TfrKeepCurrent() { context_.*member_ = static_cast<T*>(kept_); }

 private:
  T* TfrBuildContext::*member_;
};

// The context of the innermost running scope; nullptr when none runs.
TfrBuildContext* frBuildContext();
// The innermost context for work that only runs inside a scope; raises
// Exception when none runs.
TfrBuildContext& frRunningBuild();
// The innermost context to read, or an empty one when no scope runs.
const TfrBuildContext& frBuildOrNone();
// The current report, page, band and object of the innermost context;
// nullptr when no scope runs.
TfrReport* frCurrentReport();
TfrPage* frCurrentPage();
TfrBand* frCurrentBand();
TfrView* frCurrentView();
// Whether the current report was stopped, by the user or by an error of its build.
bool frBuildStopped();
// Records an exception of the build and stops the current report, which ends
// every loop at its next stop test.
void frRecordBuildError(const std::exception& error);
// Whether the running work draws as on paper (emPrinting); false with none running.
bool frPrinting();
// A report, page, band or object about to be freed leaves every running
// context (a report takes its page, band and object with it).
void frForgetInBuilds(const void* object);
