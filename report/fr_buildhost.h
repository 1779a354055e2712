// What report objects, bands, aggregates and scripts need of the rest of
// the engine while a piece of report work runs (fr_context.h).
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "toolkit/core/exceptions.h"
#include "toolkit/core/variant.h"
#include "toolkit/gfx/graphics.h"

class TComponent;
class TDataSet;
class TfrMemoView;
class TfrObject;
class TfrParser;
class TfrView;

// The band being printed, as PrintToPage needs it for band alignment.
struct TfrBandPlacement {
  int Top = 0;
  // The band's height as computed for this print.
  int Height = 0;
  int Width = 0;
  int BandType = 0;
};

// A run-time band as the aggregates see it.
struct TfrAggregateBand {
  AnsiString Name;
  int BandType = 0;
  // The band holds objects of other bands (cross layouts).
  bool HoldsOtherBands = false;
};

class TfrVariables;
class TInterpretator;

// What report objects, bands, aggregates and scripts need of the rest of the
// engine (drawing, the report component, the run-time bands, the parser and
// interpreter, export filters). Every build, print, export, preview drawing
// and template read runs inside a TfrBuildScope that carries one; work that
// reaches for it with none running raises, so no path can leave a step out
// unnoticed. TfrEngineHost (fr_host.h) is the engine's own.
class TfrBuildHost {
 public:
  virtual ~TfrBuildHost();

  // ---- Objects
  // Stores the canvas, makes the object current and applies band alignment.
  virtual void BeginDraw(TfrView& view, TCanvas* canvas) = 0;
  // The report's before-print step (field content, then its OnBeforePrint event).
  virtual void DoBeforePrint(TfrView& view) = 0;
  // Runs the object's compiled Script.
  virtual void RunScript(TfrView& view) = 0;
  // A text with its bracketed expressions expanded.
  virtual AnsiString ExpandVariables(TfrView& view, const AnsiString& text) = 0;
  // The band being printed; nullopt when none is current.
  virtual std::optional<TfrBandPlacement> CurrentBand() = 0;
  // The template object of the current report named `name`, or nullptr.
  virtual TfrView* FindObject(const AnsiString& name) = 0;
  // Page N (1-based) of the current report's template, or nullptr.
  virtual TfrObject* TemplatePage(int index) = 0;
  // The component of that name on the hidden dialog form, or nullptr.
  virtual TComponent* FindDialogComponent(const AnsiString& name) = 0;
  // The data set a field name without a data set part belongs to, or nullptr.
  virtual TDataSet* DefaultDataSet() = 0;
  // An object and a text line handed to the active export filter.
  virtual void ExportObject(int left, int top, TfrView& view) = 0;
  virtual void ExportText(const TRect& paint_rect, int x, int y, const AnsiString& line, TfrMemoView& view,
                          uint16_t frame) = 0;

  // ---- Drawing
  // The left and right limits of the current page's printable area; nullopt
  // when no page is current.
  virtual std::optional<std::pair<int, int>> PageLimits() = 0;
  // The objects of that page in page order.
  virtual std::vector<TfrView*> PageObjects() = 0;
  // Whether an object belongs to the page's band of loose objects (type 22).
  virtual bool InLooseBand(TfrView& view) = 0;
  // Whether the band being printed has its stretch flag set.
  virtual bool CurrentBandStretched() = 0;
  // The text of one bracketed expression's value (TfrReport.ExpandValue):
  // `inner` is the text between the brackets.
  virtual AnsiString ExpandValue(TfrView& view, const AnsiString& inner) = 0;

  // ---- Aggregates
  // The report is collecting the aggregates of a page before its build.
  virtual bool RegistrationMode() = 0;
  // The band being printed (whose texts call the aggregate).
  virtual std::optional<TfrAggregateBand> PrintingBand() = 0;
  // The data band the collection is aimed at now.
  virtual std::optional<TfrAggregateBand> CandidateBand() = 0;
  // Stores the entry on the candidate band (TfrBand.SetTotal) and makes the
  // candidate the printing band's TotalsBand.
  virtual void RegisterTotal(const AnsiString& key, const Variant& start) = 0;
  // The entry of the printing band's TotalsBand (TfrBand.GetTotal); nullopt
  // when the printing band has no TotalsBand.
  virtual std::optional<Variant> ReadTotal(const AnsiString& key) = 0;
  // The cross-tab column being printed.
  virtual int CurrentColumn() = 0;
  // The current report's dictionary variables, whose values are expression
  // texts; nullptr when there is none.
  virtual TfrVariables* DictionaryVariables() = 0;

  // ---- Scripts
  // Sets a variable of the current report's data dictionary; false when the
  // dictionary does not hold the name (or there is no current report).
  virtual bool SetDictionaryVariable(const AnsiString& name, const Variant& value) = 0;
  // Sets the modal result of the current page's form when it is a dialog page.
  virtual void SetDialogModalResult(int result) = 0;
  // CURY: keeps the current band's position when it has pending new-page or
  // new-column requests, and moves the current page's position to `y`.
  virtual void SetCurY(int y) = 0;
  // PROGRESS: shows the text on the progress window's second line.
  virtual void ShowProgress(const AnsiString& text) = 0;
  // The report's parser and interpreter, whose callbacks resolve the names
  // and calls of the build.
  virtual TfrParser& Parser() = 0;
  virtual TInterpretator& Interpreter() = 0;
};

// The host of the innermost running scope; raises Exception when no scope
// runs or the innermost one has none.
TfrBuildHost& frBuildHost();
