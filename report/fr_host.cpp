/*
 * Answers each build-host service from the running context: the current report, page and band, the
 * build context, and the process-wide globals. Each method checks for an absent report, page or
 * band. It then falls back to nullptr, nullopt, false, zero or doing nothing, so the services may
 * be called outside a run. Aggregate totals pass through the build target band: RegisterTotal
 * stores a total on it and records it on the printing band, where ReadTotal later finds it. Script
 * writes reach SetDictionaryVariable, SetDialogModalResult, SetCurY and ShowProgress, which are
 * called from TInterpretator::WriteScriptVariable.
 */
#include "report/fr_host.h"

#include <algorithm>

#include "report/fr_dbset.h"
#include "report/fr_band.h"
#include "report/fr_globals.h"
#include "report/fr_intrp.h"
#include "report/fr_page.h"
#include "report/fr_progr.h"
#include "report/fr_report.h"
#include "report/fr_view.h"
#include "toolkit/ui/forms.h"
#include "toolkit/ui/stdctrls.h"

namespace {

// A null band gives nullopt, which PrintingBand and CandidateBand hand on as "no band".
std::optional<TfrAggregateBand> DescribeBand(const TfrBand* band) {
  if (band == nullptr) return std::nullopt;
  return TfrAggregateBand{band->Name, band->Type, band->HoldsCrossCells()};
}

// The toolkit data set behind a record source, when it has one.
TDataSet* DataSetOf(TfrDataset* source) {
  // Only TfrDBDataSet sources have a toolkit data set. An EDSError from GetDataSet counts as
  // having none, so DefaultDataSet can fall back to the report's data set.
  auto* db = dynamic_cast<TfrDBDataSet*>(source);
  if (db == nullptr) return nullptr;
  try {
    return db->GetDataSet();
  } catch (const EDSError&) {
    return nullptr;
  }
}

}  // namespace

// ---- Objects ---------------------------------------------------------------------

void TfrEngineHost::BeginDraw(TfrView& view, TCanvas* canvas) { ::BeginDraw(view, canvas); }

void TfrEngineHost::DoBeforePrint(TfrView& view) {
  // The view's ExpandedMemo is handed along with the view; without a current report nothing
  // happens.
  if (TfrReport* report = frCurrentReport()) report->DoBeforePrint(&view.ExpandedMemo, &view);
}

void TfrEngineHost::RunScript(TfrView& view) {
  // The page build compiled every object's script in place.
  if (view.Script.Count() == 0) return;
  // When a build context exists, it records this view as the current object before the script
  // runs.
  if (TfrBuildContext* context = frBuildContext()) context->CurView = &view;
  Interpreter().RunScript(view.Script);
}

AnsiString TfrEngineHost::ExpandVariables(TfrView& view, const AnsiString& text) {
  AnsiString expanded = text;
  ::ExpandVariables(view, expanded);
  return expanded;
}

std::optional<TfrBandPlacement> TfrEngineHost::CurrentBand() {
  const TfrBand* band = frCurrentBand();
  // Only while printing. The height is the larger of Height and NeededHeight, so 40 and 55 give
  // 55.
  if (band == nullptr || !frPrinting()) return std::nullopt;
  return TfrBandPlacement{band->Top, std::max(band->Height, band->NeededHeight), band->Width, band->Type};
}

TfrView* TfrEngineHost::FindObject(const AnsiString& name) {
  TfrReport* report = frCurrentReport();
  return report != nullptr ? report->FindObject(name) : nullptr;
}

TfrObject* TfrEngineHost::TemplatePage(int index) {
  TfrReport* report = frCurrentReport();
  // Indices are 1-based: index 1 gives Pages(0), while 0 or any index past the page count gives
  // nullptr.
  if (report == nullptr || index < 1 || index > report->Pages().Count()) return nullptr;
  return report->Pages().Pages(index - 1);
}

TComponent* TfrEngineHost::FindDialogComponent(const AnsiString& name) {
  // Dialog controls are made on the hidden form, so a generated control name
  // must not be one of its components either.
  TfrGlobals* globals = frGlobalsIfMade();
  // Uses frGlobalsIfMade so a name check never builds the globals or the hidden form.
  return globals != nullptr ? globals->FindDialogComponent(name) : nullptr;
}

TDataSet* TfrEngineHost::DefaultDataSet() {
  TfrReport* report = frCurrentReport();
  if (const TfrBand* band = frCurrentBand()) {
    // A non-data band uses its OwnerDataBand. When that band has no toolkit data set, the report's
    // own data set is tried, and nullptr results when neither has one.
    const TfrBand* data = band->IsDataBandType() ? band : band->OwnerDataBand;
    if (data != nullptr)
      if (TDataSet* data_set = DataSetOf(data->Source)) return data_set;
  }
  return report != nullptr ? DataSetOf(report->Dataset()) : nullptr;
}

void TfrEngineHost::ExportObject(int, int, TfrView&) {}

void TfrEngineHost::ExportText(const TRect&, int, int, const AnsiString&, TfrMemoView&, uint16_t) {}

// ---- Drawing ---------------------------------------------------------------------

std::optional<std::pair<int, int>> TfrEngineHost::PageLimits() {
  TfrPage* page = frCurrentPage();
  if (page == nullptr) return std::nullopt;
  const TfrPageLimits limits = page->ComputeLimits();
  return std::pair<int, int>(limits.Left, limits.Right);
}

std::vector<TfrView*> TfrEngineHost::PageObjects() {
  std::vector<TfrView*> objects;
  if (TfrPage* page = frCurrentPage())
    for (const auto& view : page->Objects) objects.push_back(view.get());
  return objects;
}

// A view counts as loose only when its parent band has type btNone; a view with no parent is not
// loose.
bool TfrEngineHost::InLooseBand(TfrView& view) { return view.Parent != nullptr && view.Parent->Type == btNone; }

bool TfrEngineHost::CurrentBandStretched() {
  const TfrBand* band = frCurrentBand();
  return band != nullptr && band->Stretches;
}

AnsiString TfrEngineHost::ExpandValue(TfrView& view, const AnsiString& inner) {
  TfrReport* report = frCurrentReport();
  // Without a report the text comes back bracketed and unexpanded: "Total" gives "[Total]".
  return report != nullptr ? report->ExpandValue(inner, &view) : "[" + inner + "]";
}

// ---- Aggregates ------------------------------------------------------------------

bool TfrEngineHost::RegistrationMode() { return frBuildOrNone().Registering; }

std::optional<TfrAggregateBand> TfrEngineHost::PrintingBand() { return DescribeBand(frCurrentBand()); }

std::optional<TfrAggregateBand> TfrEngineHost::CandidateBand() { return DescribeBand(frBuildOrNone().Target); }

void TfrEngineHost::RegisterTotal(const AnsiString& key, const Variant& start) {
  // The total lives on the build target. The printing band only remembers that target as its
  // TotalsBand so ReadTotal can find it, and with no target nothing changes at all.
  TfrBand* target = frBuildOrNone().Target;
  TfrBand* printing = frCurrentBand();
  if (target == nullptr) return;
  target->SetTotal(key, start);
  if (printing != nullptr) printing->TotalsBand = target;
}

std::optional<Variant> TfrEngineHost::ReadTotal(const AnsiString& key) {
  TfrBand* printing = frCurrentBand();
  // Nullopt both when nothing prints and when the printing band never registered a total.
  if (printing == nullptr || printing->TotalsBand == nullptr) return std::nullopt;
  return printing->TotalsBand->GetTotal(key);
}

int TfrEngineHost::CurrentColumn() {
  TfrPage* page = frCurrentPage();
  // Column 0 outside a page.
  return page != nullptr ? page->CrossColumn : 0;
}

TfrVariables* TfrEngineHost::DictionaryVariables() {
  TfrReport* report = frCurrentReport();
  return report != nullptr ? &report->Dictionary().VariableTable : nullptr;
}

// ---- Scripts ---------------------------------------------------------------------

bool TfrEngineHost::SetDictionaryVariable(const AnsiString& name, const Variant& value) {
  TfrReport* report = frCurrentReport();
  if (report == nullptr) return false;
  TfrVariables& table = report->Dictionary().VariableTable;
  const int index = table.IndexOfVariable(name);
  // Only names already in the dictionary are set. An unknown name returns false, so
  // WriteScriptVariable tries its next case.
  if (index < 0) return false;
  table.SetVariableValueAt(index, value);
  return true;
}

void TfrEngineHost::SetDialogModalResult(int result) {
  TfrPage* page = frCurrentPage();
  // Ignored unless the current page is a dialog page whose form exists.
  if (page != nullptr && page->Type == ptDialog && page->DialogForm) page->DialogForm->SetModalResult(result);
}

void TfrEngineHost::SetCurY(int y) {
  TfrBand* band = frCurrentBand();
  // A band with pending new-page or new-column requests is told to keep CurY before the page's
  // CurY changes.
  if (band != nullptr && (band->NewPageRequests > 0 || band->NewColumnRequests > 0)) band->KeepCurY = true;
  if (TfrPage* page = frCurrentPage()) page->CurY = y;
}

void TfrEngineHost::ShowProgress(const AnsiString& text) {
  TfrReport* report = frCurrentReport();
  // The label changes only while the report's progress is running.
  if (report != nullptr && report->progress_running_) frProgressForm()->Label2->SetCaption(text);
}

// frGlobals makes the globals if needed; the reference is to their single parser.
TfrParser& TfrEngineHost::Parser() { return *frGlobals().ReportParser; }

TInterpretator& TfrEngineHost::Interpreter() { return *frGlobals().ReportInterpreter; }
