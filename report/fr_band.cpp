/*
 * Prints one report band onto the pages being built, and keeps its running totals. Print is the
 * entry: it runs the band's script, carries out the page and column breaks the script asked for,
 * and measures the band (CalcBandHeight, StretchedHeight) to test whether it fits. It then calls
 * PrintBody, which places the objects whole (PrintObjects, PrintObject) or in pieces across pages
 * (PrintSplit), adds cross-tab cells (PrintCrossCells) and plays sub-reports (StartSubReports,
 * then RunSubReports, both using the FirstSubReport that PrintObjects sets). All of these share
 * the page's CurY, XAdjust and CurBottom and the running build's CurBand and CurView. Data bands
 * add values into Totals through AddTotals, ResetTotals clears them after the band prints, and
 * GetTotal reads them.
 */
#include "report/fr_band.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "report/fr_dset.h"
#include "report/fr_emf.h"
#include "report/fr_funcs.h"
#include "report/fr_intrp.h"
#include "report/fr_memo.h"
#include "report/fr_page.h"
#include "report/fr_report.h"
#include "report/fr_utils.h"
#include "report/fr_view.h"
#include "toolkit/ui/forms.h"
#include "toolkit/core/exceptions.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"

namespace {

// Returns nullptr for a view that cannot stretch, so every caller must check the result before
// calling CalcHeight, MinimumHeight or RemainingHeight.
TfrStretcheable* Stretchable(TfrView* view) { return dynamic_cast<TfrStretcheable*>(view); }

// Stretched objects follow their content when their band measures itself.
bool StretchesWithContent(TfrView* view) { return Stretchable(view) != nullptr && (view->Flags & flStretched) != 0; }

// Coordinates are summed in int64_t first so the addition cannot overflow, and are then saturated
// into int rather than wrapped: INT32_MAX plus 10 stays INT32_MAX.
int Clamp(int64_t value) {
  return static_cast<int>(std::clamp<int64_t>(value, INT32_MIN, INT32_MAX));
}

// The fields of a totals key: band name, code, expression, flag; a key of a
// band holding cross cells has the column in front.
std::vector<AnsiString> KeyFields(const AnsiString& key) {
  // Splits on every separator and keeps an empty field between two adjacent separators. A trailing
  // separator adds no empty last field, and an empty key gives no fields at all.
  std::vector<AnsiString> fields;
  size_t start = 0;
  for (size_t i = 0; i < key.size(); ++i) {
    if (key[i] != kAggregateSeparator) continue;
    fields.push_back(key.substr(start, i - start));
    start = i + 1;
  }
  if (start < key.size()) fields.push_back(key.substr(start));
  return fields;
}

// Key fields without the column prefix.
std::vector<AnsiString> PlainKeyFields(const AnsiString& key) {
  std::vector<AnsiString> fields = KeyFields(key);
  // Five or more fields means a column number leads the key, so it is dropped. Shorter keys are
  // padded with empty fields to four, so fields[0] to fields[3] can always be indexed: a key of
  // two fields gets two empty ones.
  if (fields.size() >= 5) fields.erase(fields.begin());
  while (fields.size() < 4) fields.emplace_back();
  return fields;
}

int KeyCode(const std::vector<AnsiString>& fields) {
  // The aggregate code is the first byte of field 1, read as unsigned. An empty field gives 0.
  return fields[1].empty() ? 0 : static_cast<unsigned char>(fields[1][0]);
}

void RunCompiledScript(const TStrings& script) {
  // An empty script never reaches the interpreter.
  if (script.Count() == 0) return;
  frBuildHost().Interpreter().RunScript(script);
}

// Lets the band-does-not-fit message go through frRecordBuildError as an exception object without
// being thrown.
class BandException : public Exception {
 public:
  using Exception::Exception;
};

// A listener may free listeners or add new ones while it hears: those told
// are the ones listening when the text was printed that still listen when
// their turn comes.
void TellListeners(TfrMemoView& printed) {
  const std::vector<TfrView*>& listening = frRunningBuild().Listeners;
  const std::vector<TfrView*> to_tell = listening;
  for (TfrView* listener : to_tell)
    if (std::ranges::find(listening, listener) != listening.end()) listener->AfterMemoPrinted(&printed);
}

}  // namespace

void RecordBandDoesNotFit(const AnsiString& band_name) {
  // The error is recorded rather than thrown, so the build goes on after it.
  frRecordBuildError(BandException(Format(Utf8ToAnsi("Полоса \"%s\" не помещается на странице"), {band_name})));
}

// ---- Construction and sources ---------------------------------------------------------

TfrBand::TfrBand(int type, TfrPage* page) : Page(page), Type(type) {}

// Owned datasets are closed and freed before the band leaves the running builds.
TfrBand::~TfrBand() {
  ReleaseSources();
  // No running context may name it once it is gone.
  frForgetInBuilds(this);
}

void TfrBand::BindSource(const AnsiString& text) {
  // A group header binds an expression, not a dataset. The text is compiled to postfix for
  // ResetTotals to evaluate into GroupValue, and any sources stay as they are.
  if (Type == btGroupHeader) {
    GroupExpr = frBuildHost().Parser().ToPostfix(text);
    return;
  }
  // Old sources are released before rebinding, so an owned dataset is freed before it can be
  // replaced.
  ReleaseSources();
  // A text holding ';' or only blanks names no dataset. OwnsSource records whether
  // ResolveBandDataSource created the dataset, which decides whether CloseSource deletes it.
  if (text.find(';') == AnsiString::npos && !Trim(text).empty()) {
    TfrDataset* source = nullptr;
    bool created = false;
    ResolveBandDataSource(Trim(text), source, created);
    Source = source;
    OwnsSource = created;
  }
  TfrReport* report = frCurrentReport();
  // In a simple report, a master data band with no source borrows the report's dataset without
  // owning it.
  if (Type == btMasterData && Source == nullptr && report != nullptr && report->ReportType == rtSimple &&
      report->Dataset() != nullptr) {
    Source = report->Dataset();
    OwnsSource = false;
  }
}

namespace {

// Takes references so that it nulls the caller's pointer and clears the ownership flag. With a
// null source only that reset happens.
void CloseSource(TfrDataset*& source, bool& owned) {
  if (source != nullptr) {
    try {
      // Errors from Close are swallowed, so ReleaseSources always reaches the column source and
      // the destructor completes.
      source->Close();
    } catch (const std::exception&) {
      // A source that fails to close is freed or dropped all the same.
    }
    if (owned) delete source;
  }
  source = nullptr;
  owned = false;
}

}  // namespace

void TfrBand::ReleaseSources() {
  CloseSource(Source, OwnsSource);
  CloseSource(ColumnSource, OwnsColumnSource);
}

bool TfrBand::IsBandUsed() const {
  // A band with a View counts as used. Without one, only a btNone band is used, and only when some
  // listed object names it as parent.
  if (View != nullptr) return true;
  if (Type != btNone) return false;
  return std::any_of(Objects.begin(), Objects.end(), [this](TfrView* v) { return v->Parent == this; });
}

bool TfrBand::HoldsCrossCells() const {
  // Cross cells are listed objects that belong to another band (a cross band), leaving out
  // sub-reports.
  return std::any_of(Objects.begin(), Objects.end(),
                     [this](TfrView* v) { return v->Parent != this && v->TypeCode != gtSubReport; });
}

int TfrBand::ColumnFooterHeight() const {
  // The room FitOrBreak keeps free below each band. It is 0 when the page has no column footer.
  const TfrBand* footer = Page->BandOfType(btColumnFooter);
  return footer != nullptr ? footer->Height : 0;
}

// ---- Printing -------------------------------------------------------------------------

bool TfrBand::Print() {
  TfrBuildContext& build = frRunningBuild();
  TfrReport* report = frCurrentReport();
  // MaySplit is restored on every return, because below it may be forced true for a band that no
  // page can hold whole.
  const bool saved_split = MaySplit;
  build.CurView = View;
  build.CurBand = this;
  // Starting NeededHeight at -1 lets the max with Height below begin from the designed height. The
  // request counters are zeroed so that only this run's script requests count.
  NeededHeight = -1;
  NewPageRequests = 0;
  NewColumnRequests = 0;
  if (report != nullptr && report->OnBeginBand) report->OnBeginBand(this);

  // A multi-column row left open by another band is closed first.
  if (TfrBand* prev = Page->PrevBand; prev != nullptr && prev != this && prev->IsBandUsed() && prev->ColumnIndex > 1) {
    // Returns XAdjust to the row's first column and moves down by one row of the other band.
    Page->XAdjust = prev->ColumnStartX;
    Page->CurY = Clamp(int64_t{Page->CurY} + prev->Height);
    prev->ColumnIndex = 1;
  }

  KeepCurY = false;
  // RunSubReports sets ScriptDone before it starts a new page, so a band continued there skips its
  // script once. The flag is cleared right after.
  if (!ScriptDone) {
    try {
      RunCompiledScript(Script);
    } catch (const std::exception& e) {
      frRecordBuildError(e);
    }
  }
  ScriptDone = false;
  // The position after the script, taken back when the script kept CurY across the breaks it asked
  // for.
  const int noted_y = Page->CurY;
  if (frBuildStopped()) {
    MaySplit = saved_split;
    return false;
  }

  const bool requested = NewPageRequests > 0 || NewColumnRequests > 0;
  for (int i = 0; i < NewPageRequests && !frBuildStopped(); ++i) {
    // Each page request is made as a column request from the last column. With 3 columns CurColumn
    // becomes 2; with 0 or 1 it becomes 0.
    Page->CurColumn = std::max(Page->Columns, 1) - 1;
    Page->StartNewColumn(this);
  }
  for (int i = 0; i < NewColumnRequests && !frBuildStopped(); ++i) Page->StartNewColumn(this);
  // With KeepCurY the band prints at the height reached before the breaks, not where the new page
  // or column starts.
  if (requested && KeepCurY) Page->CurY = noted_y;

  bool result = false;
  if (Visible) {
    // A column header marks where each new column restarts. A page footer is placed at the body's
    // current bottom.
    if (Type == btColumnHeader) Page->ColumnRestartY = Page->CurY;
    if (Type == btPageFooter) Top = Page->CurBottom;
    if (IsBandUsed()) {
      NeededHeight = std::max(NeededHeight, Height);
      // Page footers, overlays, column footers and btNone bands are placed without the fit test
      // and without measuring.
      const bool fit_tested =
          Type != btPageFooter && Type != btOverlay && Type != btColumnFooter && Type != btNone;
      // Measured before the test, so a band that may split knows its height too.
      const int needed = fit_tested ? CalcBandHeight() : NeededHeight;
      // For example CurY 900, needed 150 and CurBottom 1000 give 1050, which does not fit.
      if (fit_tested && !MaySplit && int64_t{Page->CurY} + needed > Page->CurBottom) {
        if (Page->Skip) {
          // A page played through a sub-report: its owner starts the next page.
          MaySplit = saved_split;
          return true;
        }
        // At the body top a break would gain nothing, so only a band lower down breaks. result
        // true reports the break.
        if (!Page->AtBodyTop()) {
          FitOrBreak(Page->CurY, NeededHeight, false);
          result = true;
        }
        // Where a fresh page or column starts it still does not fit: no page
        // takes it whole, so it is split rather than starting page after page.
        if (int64_t{Page->CurY} + needed > Page->CurBottom && Page->AtBodyTop()) MaySplit = true;
      }
      SubReportsDone = true;
      // A data band followed by bands without a source forms one record chain, printed body after
      // body. CalcBandHeight summed the same chain, so the fit test covered all of it. The chain
      // skips Child and PageAfter.
      if (IsDataBandType() && Source != nullptr && Next != nullptr && Next->Source == nullptr) {
        for (TfrBand* b = this; b != nullptr && !frBuildStopped(); b = b->Next) b->PrintBody();
      } else {
        PrintBody();
        if (Child != nullptr && !frBuildStopped()) Child->Print();
        if (!IsDataBandType() && Type != btGroupHeader && PageAfter && !frBuildStopped()) Page->StartNewPage();
      }
      // RunSubReports leaves SubReportsDone false when it hands unfinished sub-reports to the
      // owner of a skipped page; Print then returns true.
      if (!SubReportsDone) result = true;
    }
  } else {
    // A hidden band still prints its child when ChildWhenHidden is set. A hidden data band still
    // counts the totals flagged "1".
    if (ChildWhenHidden && Child != nullptr) Child->Print();
    if (IsDataBandType()) AddTotals();
    result = false;
  }

  if (!Repeating) {
    TfrEMFPages* built = report != nullptr ? report->EMFPages() : nullptr;
    // A page footer resets totals only on the last built page. With 5 built pages, index 4 resets
    // and index 2, reached through a cross-tab overflow, does not.
    if (Type != btPageFooter || built == nullptr || build.BuiltPageIndex >= built->Count() - 1) ResetTotals();
  }
  if (report != nullptr && report->OnEndBand) report->OnEndBand(this);
  MaySplit = saved_split;
  return result;
}

int TfrBand::CalcBandHeight() {
  int result = 0;
  // For a record chain (see Print) the stretched heights of all the chain's bands are summed.
  if (IsDataBandType() && Next != nullptr && Next->Source == nullptr) {
    int64_t sum = 0;
    for (TfrBand* b = this; b != nullptr; b = b->Next) sum += b->StretchedHeight();
    result = Clamp(sum);
  } else {
    result = Stretches ? StretchedHeight() : Height;
  }
  // NeededHeight only ever grows within one Print.
  NeededHeight = std::max(NeededHeight, result);
  return result;
}

int TfrBand::StretchedHeight() {
  // Measuring runs the objects' scripts, which may change their heights.
  std::vector<int> heights;
  heights.reserve(Objects.size());
  for (TfrView* v : Objects) heights.push_back(v->Height);
  int result = Height;
  auto measure = [&](bool cross_cells) {
    for (TfrView* v : Objects) {
      if (frBuildStopped()) break;
      // measure(false) looks only at the band's own objects; measure(true) also takes cross cells.
      // Only stretched, stretchable objects count.
      if ((!cross_cells && v->Parent != this) || !StretchesWithContent(v)) continue;
      frRunningBuild().CurView = v;
      // Object top plus content height: Top 20 with content 55 gives 75, which raises a band
      // Height of 60 to 75.
      result = std::max(result, Clamp(int64_t{v->Top} + Stretchable(v)->CalcHeight()));
    }
  };
  try {
    TfrBand* cross = Page->BandOfType(btCrossData);
    // The columns are walked from the cross data band's source, else from this band's
    // ColumnSource.
    TfrDataset* columns = cross != nullptr && cross->Source != nullptr ? cross->Source : ColumnSource;
    if (HoldsCrossCells() && Type != btPageFooter && cross != nullptr && cross->IsBandUsed() && columns != nullptr) {
      // Every column's cells may need another height.
      TfrReport* report = frCurrentReport();
      Page->CrossColumn = 1;
      if (report != nullptr && report->OnBeginColumn) report->OnBeginColumn(this);
      // Each column's record is current while the cells are measured. The width OnPrintColumn
      // returns plays no part in the height.
      for (columns->First(); !columns->Eof() && !frBuildStopped(); columns->Next()) {
        int width = 0;
        if (report != nullptr && report->OnPrintColumn) report->OnPrintColumn(Page->CrossColumn, width);
        measure(true);
        ++Page->CrossColumn;
      }
    } else {
      measure(false);
    }
  } catch (const std::exception& e) {
    // On an error the largest height found so far is still returned, and the heights are still
    // restored below.
    frRecordBuildError(e);
  }
  // Measuring leaves every object at its designed height.
  for (size_t i = 0; i < Objects.size(); ++i) Objects[i]->Height = heights[i];
  return result;
}

void TfrBand::PrintBody() {
  if (!IsBandUsed()) return;
  TfrBuildContext& build = frRunningBuild();
  build.CurBand = this;
  // During printing Top is the band's y on the page. The designed Top comes back at the end.
  const int saved_top = Top;
  if (!IsFixedPosition()) Top = Page->CurY;
  bool advanced_by_subreports = false;
  if (Stretches) {
    // A band measured by CalcBandHeight keeps that height; it is measured again only when
    // NeededHeight is still below Height.
    if (NeededHeight < Height) NeededHeight = std::max(Height, StretchedHeight());
    const int h = NeededHeight;
    std::vector<int> heights;
    heights.reserve(Objects.size());
    for (TfrView* v : Objects) {
      heights.push_back(v->Height);
      // Own stretched objects with positive height reach down to the band's bottom: h 120 and Top
      // 30 give Height 90. Zero-height objects keep 0.
      if (v->Parent == this && StretchesWithContent(v) && v->Height > 0) v->Height = h - v->Top;
    }
    PrintHeight = h;
    // The fit test may start a new column first, so Top is taken again from CurY.
    if (!MaySplit) FitOrBreak(Top, h, false);
    Top = Page->CurY;
    if (MaySplit) {
      PrintSplit();
    } else {
      advanced_by_subreports = PrintObjects();
      if (HoldsCrossCells() && Type != btPageFooter) PrintCrossCells();
    }
    for (size_t i = 0; i < Objects.size(); ++i) Objects[i]->Height = heights[i];
    // PrintSplit has advanced CurY itself, and PrintObjects returns true when sub-reports did, so
    // in those cases the band's height is not added again.
    if (!MaySplit && !advanced_by_subreports) Page->CurY = Clamp(int64_t{Page->CurY} + h);
  } else {
    // Fixed-position bands skip the fit test and never advance CurY.
    if (!IsFixedPosition() && !MaySplit) {
      FitOrBreak(Top, Height, false);
      Top = Page->CurY;
    }
    if (MaySplit) {
      PrintHeight = std::max(NeededHeight, Height);
      PrintSplit();
    } else {
      advanced_by_subreports = PrintObjects();
      if (HoldsCrossCells() && Type != btPageFooter) PrintCrossCells();
      if (!IsFixedPosition() && !advanced_by_subreports) Page->CurY = Clamp(int64_t{Page->CurY} + Height);
    }
  }

  // Another band printed in between starts the multi-column row afresh.
  if (Page->PrevBand != this) ColumnIndex = 1;
  Page->PrevBand = this;
  // In a multi-column band each record moves XAdjust one column right and CurY back up, so the
  // next record prints beside it. After the last column XAdjust returns to the row's start and
  // CurY stays below.
  if (View != nullptr && View->Columns > 1 && View->NewColumnAfter == 1) {
    if (ColumnIndex == 1) ColumnStartX = Page->XAdjust;
    ++ColumnIndex;
    if (ColumnIndex > View->Columns) {
      Page->XAdjust = ColumnStartX;
      ColumnIndex = 1;
    } else {
      // For example ColumnStartX 0, ColumnWidth 200, ColumnGap 10 and ColumnIndex 3 give XAdjust
      // 420.
      Page->XAdjust =
          Clamp(int64_t{ColumnStartX} + (int64_t{View->ColumnWidth} + View->ColumnGap) * (ColumnIndex - 1));
      Page->CurY = Clamp(int64_t{Page->CurY} - std::max(NeededHeight, Height));
    }
  }
  Top = saved_top;
  // Data bands count their totals once each time the body prints.
  if (IsDataBandType()) AddTotals();
}

bool TfrBand::PrintObjects() {
  size_t i = 0;
  for (; i < Objects.size(); ++i) {
    TfrView* v = Objects[i];
    // Objects print in list order up to the first visible sub-report. Objects from there on are
    // not printed here but handled through the sub-report slots.
    if (v->TypeCode == gtSubReport && v->Visible) break;
    if (frBuildStopped()) return false;
    PrintObject(*v);
  }
  if (i >= Objects.size()) return false;
  FirstSubReport = static_cast<int>(i);
  // The band's bottom on the page. Values below 1 become 0.
  int bottom = Clamp(int64_t{Page->CurY} + Height);
  if (bottom < 1) bottom = 0;
  const int page_before = frRunningBuild().BuiltPageIndex;
  StartSubReports();
  RunSubReports(false);
  // When the sub-reports stayed on the same built page and ended above the band's bottom, CurY
  // moves down to it so the band keeps its height. true tells the caller CurY has moved already.
  if (frRunningBuild().BuiltPageIndex == page_before && Page->CurY < bottom) Page->CurY = bottom;
  return true;
}

void TfrBand::PrintObject(TfrView& view) {
  // Other bands' objects are skipped here; PrintCrossBandCells reparents cross cells before
  // calling this.
  if (view.Parent != this) return;
  TfrBuildContext& build = frRunningBuild();
  build.CurView = &view;
  auto* memo = dynamic_cast<TfrMemoView*>(&view);
  const bool split_part = memo != nullptr && memo->PrintPhase == 2;
  // On the first pass nothing is drawn, only the object's script runs. Split parts (phase 2) skip
  // even that. A band that may split draws on the first pass too.
  if (build.FirstPass && !MaySplit) {
    if (split_part) return;
    try {
      frBuildHost().RunScript(view);
    } catch (const std::exception& e) {
      frRecordBuildError(e);
    }
    return;
  }
  const int saved_left = view.Left;
  const int saved_top = view.Top;
  // The object is moved into page coordinates for the write and moved back after. Left 10, XAdjust
  // 200 and Limits.Left 50 give 160.
  view.Left = Clamp(int64_t{view.Left} + Page->XAdjust - Page->Limits.Left);
  view.Top = Clamp(int64_t{view.Top} + Top);
  try {
    TfrReport* report = frCurrentReport();
    TfrEMFPages* built = report != nullptr ? report->EMFPages() : nullptr;
    // The object is appended to the current built page's stream. An index outside the built pages
    // writes nothing.
    if (built != nullptr && build.BuiltPageIndex >= 0 && build.BuiltPageIndex < built->Count()) {
      TfrPageInfo& info = built->Pages(build.BuiltPageIndex);
      TMemoryStream& stream = built->WritableStream(build.BuiltPageIndex);
      stream.Seek(0, soEnd);
      {
        TScopedValue<uint8_t> prepared(view.RecordMode, rmPrepared);
        view.PrintToPage(stream);
      }
      // The page's Page object is released once its stream has grown.
      info.Page.reset();
    }
    // Listeners hear about whole texts only, never about split parts.
    if (memo != nullptr && !split_part) TellListeners(*memo);
  } catch (const std::exception& e) {
    frRecordBuildError(e);
  }
  view.Left = saved_left;
  view.Top = saved_top;
}

bool TfrBand::FitOrBreak(int top, int height, bool test_only) {
  // A column footer never forces a break.
  if (Type == btColumnFooter) return false;
  // Fits when top plus height plus the column footer stays within CurBottom: 800 + 150 + 40 = 990
  // fits a bottom of 1000. test_only reports without starting a column.
  if (int64_t{top} + height + ColumnFooterHeight() <= Page->CurBottom) return false;
  if (!test_only) Page->StartNewColumn(this);
  return true;
}

// ---- Split print ----------------------------------------------------------------------

void TfrBand::MoveObjectsBelow(size_t index, int by) {
  // Only objects that start below the given object and whose Left lies within its horizontal span
  // are pushed down by 'by'.
  TfrView* given = Objects[index];
  const int64_t bottom = int64_t{given->Top} + given->Height;
  const int64_t right = int64_t{given->Left} + given->Width;
  for (size_t i = 0; i < Objects.size(); ++i) {
    if (i == index) continue;
    TfrView* v = Objects[i];
    if (v->Top >= bottom && v->Left >= given->Left && v->Left <= right) v->Top = Clamp(int64_t{v->Top} + by);
  }
}

namespace {

void SetSplitPart(TfrView& view) {
  // Phase 2 marks a memo as a continued part: PrintObject skips its first-pass script and tells no
  // listeners.
  if (auto* memo = dynamic_cast<TfrMemoView*>(&view)) memo->PrintPhase = 2;
}

}  // namespace

void TfrBand::PrintSplit() {
  const size_t n = Objects.size();
  // One entry per object: its designed top and height, whether it is placed, and whether it waits
  // for the last piece.
  split_.assign(n, SplitState{});
  for (size_t i = 0; i < n; ++i) {
    TfrView* v = Objects[i];
    split_[i].top = v->Top;
    split_[i].height = v->Height;
    // Objects of other bands are not this band's to place.
    split_[i].printed = v->Parent != this;
    // Bottom-aligned objects sit at the bottom of NeededHeight.
    if (v->BandAlign == baBottom) v->Top = NeededHeight - v->Height;
  }

  // A band that fits whole prints plainly, and PrintHeight stays as the caller set it.
  if (!FitOrBreak(Top, PrintHeight, true)) {
    PrintObjects();
  } else {
    // A text's parts on later pages show this record: each text takes its
    // values now, while the record, the band and its line number are current.
    for (TfrView* v : Objects) {
      auto* memo = dynamic_cast<TfrMemoView*>(v);
      if (memo == nullptr || v->Parent != this || memo->PrintPhase != 0) continue;
      frRunningBuild().CurView = v;
      const int top = v->Top, height = v->Height;
      try {
        memo->CalcHeight();
      } catch (const std::exception& e) {
        frRecordBuildError(e);
      }
      v->Top = top;
      v->Height = height;
    }
    int m = 0;
    for (int piece = 0;; ++piece) {
      // The room of this piece below Top, less the column footer and 2 units: CurBottom 1000,
      // footer 40 and Top 700 give 258.
      const int u = Clamp(int64_t{Page->CurBottom} - ColumnFooterHeight() - Top - 2);
      m = 0;
      if (u <= 0) {
        // No room at all: the next page may have some, a fresh one that has
        // none never will.
        if (piece > 0) {
          RecordBandDoesNotFit(Name);
          break;
        }
        FitOrBreak(Top, 10000, false);
        Top = Page->CurY;
        continue;
      }
      bool progress = false, no_page_takes = false;
      for (size_t i = 0; i < n && !frBuildStopped(); ++i) {
        SplitState& state = split_[i];
        if (state.printed) continue;
        TfrView* v = Objects[i];
        TfrStretcheable* s = Stretchable(v);
        const int y = v->Top;
        const int h = v->Height;
        // An object starting inside the piece prints whole when it ends above u (u 258: y 200 with
        // h 40 ends at 240). Otherwise a non-stretchable object moves to the next piece, and a
        // stretchable one prints clipped when that clip exceeds its minimum. Objects under it are
        // then pushed down by RemainingHeight, and it grows by the same amount.
        if (y >= 0 && y < u) {
          if (int64_t{y} + h < u) {
            PrintObject(*v);
            state.printed = true;
            m = std::max(m, y + h);
            progress = true;
          } else if (s == nullptr) {
            v->Top = u;
          } else {
            v->Height = u - y + 1;
            const int r = s->RemainingHeight();
            if (s->MinimumHeight() < v->Height) {
              SetSplitPart(*v);
              PrintObject(*v);
              progress = true;
            }
            v->Height = h;
            MoveObjectsBelow(i, r);
            v->Height = Clamp(int64_t{h} + r);
          }
        } else if (y < 0 && s != nullptr && int64_t{y} + h >= 0) {
          if (int64_t{y} + h < u) {
            v->Height = y + h;
            v->Top = 0;
            SetSplitPart(*v);
            state.printed = true;
            m = std::max(m, v->Height);
            progress = true;
            if (v->Flags & flStretched)
              state.waiting = true;
            else
              PrintObject(*v);
          } else if (s->MinimumHeight() > u) {
            // Not a line of the rest fits on a fresh page: no page ever takes it.
            no_page_takes = true;
            break;
          } else {
            v->Top = 0;
            v->Height = u;
            const int r = s->RemainingHeight();
            SetSplitPart(*v);
            PrintObject(*v);
            progress = true;
            v->Top = y;
            MoveObjectsBelow(i, r);
            v->Height = Clamp(int64_t{h} + r);
          }
        } else if (y >= u) {
          // Below this piece: it moves up and comes nearer with every piece.
          progress = true;
        }
      }
      if (no_page_takes) {
        RecordBandDoesNotFit(Name);
        break;
      }
      bool any_left = false;
      for (size_t i = 0; i < n; ++i) {
        if (split_[i].printed) continue;
        // Unplaced objects move up by the piece's room, so the next piece starts at 0 again: y 300
        // with u 258 becomes 42.
        Objects[i]->Top = Clamp(int64_t{Objects[i]->Top} - u);
        any_left = true;
      }
      if (!any_left || frBuildStopped()) break;
      // A piece after the first that placed nothing means no later page would do better.
      if (!progress && piece > 0) {
        // A fresh page took nothing of the band: another page would not either.
        RecordBandDoesNotFit(Name);
        break;
      }
      FitOrBreak(Top, 10000, false);
      Top = Page->CurY;
    }
    // CurY advances below by the height used on the last piece.
    PrintHeight = m;
  }

  // Waiting stretched parts are printed at the last piece's height.
  for (size_t i = 0; i < n; ++i) {
    if (!split_[i].waiting) continue;
    Objects[i]->Height = PrintHeight;
    PrintObject(*Objects[i]);
  }
  // Every object gets back its designed top, height and phase, ready for the next record.
  for (size_t i = 0; i < n; ++i) {
    Objects[i]->Top = split_[i].top;
    Objects[i]->Height = split_[i].height;
    if (auto* memo = dynamic_cast<TfrMemoView*>(Objects[i])) memo->PrintPhase = 0;
  }
  Page->CurY = Clamp(int64_t{Page->CurY} + PrintHeight);
}

// ---- Cross-tab cells ------------------------------------------------------------------

void TfrBand::PrintCrossCells() {
  TfrBuildContext& build = frRunningBuild();
  TfrReport* report = frCurrentReport();
  // CrossOverflow moves BuiltPageIndex on to later pages for columns past the right edge.
  // Restoring it lets the next row print on the row's own page.
  const int saved_index = build.BuiltPageIndex;
  Page->CrossColumn = 1;
  if (report != nullptr && report->OnBeginColumn) report->OnBeginColumn(this);
  TfrBand* header = Page->BandOfType(btCrossHeader);
  TfrBand* data = Page->BandOfType(btCrossData);
  TfrBand* footer = Page->BandOfType(btCrossFooter);
  // x is where the next cell starts: after the header, otherwise at the data or footer band's own
  // Left.
  int x = 0;
  auto run_script = [](TfrBand& band) {
    try {
      RunCompiledScript(band.Script);
    } catch (const std::exception& e) {
      frRecordBuildError(e);
    }
  };
  if (header != nullptr && header->IsBandUsed()) {
    run_script(*header);
    PrintCrossBandCells(*header, header->Left);
    x = header->Left + header->Width;
  }
  if (data != nullptr && data->IsBandUsed() && !frBuildStopped()) {
    if (x == 0) x = data->Left;
    TfrDataset* columns = data->Source != nullptr ? data->Source : ColumnSource;
    std::unique_ptr<TfrUserDataset> as_many;
    // A master footer without columns walks as many as the widest row did, taken from MaxColumns.
    if (columns == nullptr && Type == btMasterFooter) {
      // A footer under rows of columns gets as many columns as the rows had.
      as_many = std::make_unique<TfrUserDataset>(nullptr);
      as_many->SetRangeEnd(reCount);
      as_many->SetRangeEndCount(data->MaxColumns);
      columns = as_many.get();
    }
    if (columns != nullptr) {
      int walked = 0;
      try {
        // For each column, OnPrintColumn may change the width, the data script runs, a cell that
        // would pass the right edge goes to a later page, and then totals are counted.
        for (columns->First(); !columns->Eof() && !frBuildStopped(); columns->Next(), ++walked) {
          int width = data->Width;
          if (report != nullptr && report->OnPrintColumn) report->OnPrintColumn(Page->CrossColumn, width);
          run_script(*data);
          CrossOverflow(x, width);
          PrintCrossBandCells(*data, x);
          // The cross data band totals across the row; a data row per column.
          data->AddTotals();
          if (IsDataBandType()) AddTotals(Page->CrossColumn);
          x += width;
          ++Page->CrossColumn;
        }
      } catch (const std::exception& e) {
        frRecordBuildError(e);
      }
      // MaxColumns keeps the most columns any row walked, even when an error stopped the walk.
      data->MaxColumns = std::max(data->MaxColumns, walked);
    }
  }
  if (footer != nullptr && footer->IsBandUsed() && !frBuildStopped()) {
    if (x == 0) x = footer->Left;
    run_script(*footer);
    CrossOverflow(x, footer->Width);
    PrintCrossBandCells(*footer, x);
    // The cross footer's totals start over for each row.
    footer->ResetTotals();
  }
  build.BuiltPageIndex = saved_index;
  build.CurBand = this;
}

void TfrBand::PrintCrossBandCells(TfrBand& cross, int x) {
  TfrBuildContext& build = frRunningBuild();
  // The cross cells' expressions see this row's numbers.
  cross.RowNo = RowNo;
  cross.RowThrough = RowThrough;
  // ResetTotals on the cross data band then clears entries in this row band's Totals.
  if (cross.Type == btCrossData) cross.TotalsBand = this;
  // A cross footer's totals are its own; the other cells read the row's.
  build.CurBand = cross.Type == btCrossFooter ? &cross : this;
  for (TfrView* v : Objects) {
    if (v->Parent != &cross || frBuildStopped()) continue;
    const int saved_left = v->Left;
    // The cell is placed at x and counted as this band's so PrintObject accepts it, then given
    // back to the cross band.
    v->Left = Clamp(int64_t{v->Left} + x);
    v->Parent = this;
    PrintObject(*v);
    v->Parent = &cross;
    v->Left = saved_left;
  }
  build.CurBand = this;
}

void TfrBand::CrossOverflow(int& x, int width) {
  // For example x 700 and width 150 pass a right limit of 800.
  if (int64_t{x} + width <= Page->Limits.Right) return;
  TfrBuildContext& build = frRunningBuild();
  TfrReport* report = frCurrentReport();
  TfrEMFPages* built = report != nullptr ? report->EMFPages() : nullptr;
  x = Page->Limits.Left;
  // Taken before the index moves: it is true when the row was not on the first built page.
  const bool row_on_later_page = build.BuiltPageIndex > 0;
  ++build.BuiltPageIndex;
  // A page beyond those built is added with the overlay and page header printed on it. CurY and
  // CurBand are restored afterwards.
  if (built != nullptr && build.BuiltPageIndex >= built->Count()) {
    built->AddPage(*Page);
    const int saved_y = Page->CurY;
    const TfrKeepCurrent<TfrBand> row_band(build, &TfrBuildContext::CurBand);
    Page->PrintBand(Page->BandOfType(btOverlay));
    TfrBand* header = Page->BandOfType(btPageHeader);
    // When overflowing from built page 0, the header prints only with flBandOnFirstPage. From any
    // later page it always prints.
    if (header != nullptr && (row_on_later_page || (header->Flags & flBandOnFirstPage))) {
      Page->CurY = Page->Limits.Top;
      Page->PrintBand(header);
    }
    Page->CurY = saved_y;
  }
  // Progress is reported as a 1-based page number.
  if (report != nullptr) report->ReportProgress(build.BuiltPageIndex + 1);
  TfrBand* cross_header = Page->BandOfType(btCrossHeader);
  // A repeating cross header is printed again at the left of each new page.
  if (cross_header != nullptr && cross_header->IsBandUsed() && (cross_header->Flags & flBandRepeatHeader)) {
    PrintCrossBandCells(*cross_header, x);
    x += cross_header->Width;
  }
}

// ---- Sub-reports --------------------------------------------------------------------------

namespace {

TfrPage* SubReportPage(TfrView& view) {
  auto* sub = dynamic_cast<TfrSubReportView*>(&view);
  TfrReport* report = frCurrentReport();
  // nullptr for views that are not sub-reports, or when there is no report.
  if (sub == nullptr || report == nullptr) return nullptr;
  return report->Pages().Pages(sub->SubPage);
}

}  // namespace

void TfrBand::StartSubReports() {
  for (size_t i = static_cast<size_t>(FirstSubReport); i < Objects.size(); ++i) {
    const size_t slot = i - static_cast<size_t>(FirstSubReport);
    // Slots are counted from FirstSubReport, up to kMaxBandSubReports. A flag left true means
    // there is nothing to play in that slot.
    if (slot >= static_cast<size_t>(kMaxBandSubReports)) break;
    TfrView* v = Objects[i];
    SubReportFlags[slot] = true;
    if (v->TypeCode != gtSubReport || !v->Visible) continue;
    TfrPage* sub = SubReportPage(*v);
    if (sub == nullptr || sub == Page || !sub->Prepared) continue;
    // Only prepared sub-reports on another page have their records built, with Mode 1 while they
    // are built.
    sub->Mode = 1;
    sub->ClearRecords();
    sub->BuildPages();
    sub->Mode = 0;
    // The running page and band are set back to this band before the sub-report is placed.
    frRunningBuild().CurPage = Page;
    frRunningBuild().CurBand = this;
    // The sub-report starts at its object's place on the page and shares the page's bottom, limits
    // and margins, in one column.
    sub->CurY = Clamp(int64_t{v->Top} + Top);
    sub->CurBottom = Page->CurBottom;
    sub->XAdjust = Clamp(int64_t{Page->XAdjust} + v->Left);
    sub->Limits = Page->Limits;
    sub->UseMargins = Page->UseMargins;
    sub->Columns = 1;
    sub->CurColumn = 0;
    sub->PlayPosition = 0;
    SubReportFlags[slot] = false;
  }
}

bool TfrBand::RunSubReports(bool page_broke) {
  // first is clamped to the object count, so count is 0 when FirstSubReport lies beyond the list.
  const size_t first = std::min(Objects.size(), static_cast<size_t>(FirstSubReport));
  const size_t count = std::min(Objects.size() - first, static_cast<size_t>(kMaxBandSubReports));
  auto page_of = [&](size_t slot) { return SubReportPage(*Objects[first + slot]); };
  while (true) {
    // After a page break, unfinished sub-reports continue from the new page's top.
    if (page_broke)
      for (size_t slot = 0; slot < count; ++slot)
        if (TfrPage* sub = SubReportFlags[slot] ? nullptr : page_of(slot)) {
          sub->CurY = Page->CurY;
          sub->CurBottom = Page->CurBottom;
        }
    SubReportsDone = true;
    SubReportBottom = Page->CurY;
    bool progress = false;
    for (size_t slot = 0; slot < count; ++slot) {
      if (SubReportFlags[slot]) continue;
      TfrPage* sub = page_of(slot);
      if (sub == nullptr) {
        SubReportFlags[slot] = true;
        continue;
      }
      const size_t played = sub->PlayPosition;
      // PlayRecords returns true when the sub-report has finished; its bottom then counts toward
      // the band's.
      if (sub->PlayRecords()) {
        SubReportFlags[slot] = true;
        SubReportBottom = std::max(SubReportBottom, sub->CurY);
        progress = true;
      } else {
        SubReportsDone = false;
        progress = progress || sub->PlayPosition != played;
      }
    }
    if (SubReportsDone || frBuildStopped()) break;
    if (page_broke && !progress) {
      // A fresh page took nothing of the sub-reports: no further page would.
      RecordBandDoesNotFit(Name);
      break;
    }
    if (Page->Skip) {
      // This page is itself played through a sub-report: its owner breaks the page.
      Page->BandToContinue = this;
      return false;
    }
    // The band's script does not run again at its next Print (see Print).
    ScriptDone = true;
    Page->StartNewPage();
    page_broke = true;
  }
  // Records are cleared only once every sub-report is done.
  for (size_t slot = 0; slot < count; ++slot)
    if (TfrPage* sub = page_of(slot)) sub->ClearRecords();
  // CurY moves to whichever is lower, the sub-reports' bottom or NeededHeight below CurY: CurY
  // 300, SubReportBottom 450 and NeededHeight 80 give 450.
  Page->CurY = Clamp(int64_t{Page->CurY} + std::max(SubReportBottom - Page->CurY, NeededHeight));
  return true;
}

// ---- Running totals -----------------------------------------------------------------------

void TfrBand::AddTotals(int column) {
  try {
    // Template keys start with "0" and a separator. substr(2) drops those two characters, and the
    // column number takes their place. Each entry is made once, with the template's value and a
    // count of 0.
    if (column > 0) {
      // A column's entries are made from the template entries (column 0) on first use.
      const AnsiString prefix = IntToStr(column) + kAggregateSeparator;
      for (int i = 0, count = Totals.VariableCount(); i < count; ++i) {
        const AnsiString key = Totals.VariableNameAt(i);
        if (key.rfind(AnsiString("0") + kAggregateSeparator, 0) != 0) continue;
        const AnsiString own = prefix + key.substr(2);
        if (Totals.IndexOfVariable(own) < 0) SetTotal(own, Totals.VariableValueAt(i));
      }
    }
    // Consecutive entries with the same expression evaluate it once; only the last evaluated
    // expression is kept.
    AnsiString last_expression;
    Variant last_value;
    bool have_last = false;
    for (int i = 0; i < Totals.VariableCount(); ++i) {
      const AnsiString key = Totals.VariableNameAt(i);
      const std::vector<AnsiString> raw = KeyFields(key);
      const bool in_column = raw.size() >= 5;
      // Column entries count only in their own column's call; plain entries only when column is 0.
      if (in_column != (column > 0)) continue;
      if (in_column && raw[0] != IntToStr(column)) continue;
      const std::vector<AnsiString> fields = PlainKeyFields(key);
      const int code = KeyCode(fields);
      Variant value = 0;
      if (code != kAggregateCount) {
        if (have_last && fields[2] == last_expression) {
          value = last_value;
        } else {
          value = frBuildHost().Parser().EvaluateText(fields[2]);
          last_expression = fields[2];
          last_value = value;
          have_last = true;
        }
      }
      // When the band is hidden, only entries whose flag field is "1" are counted.
      if (!Visible && fields[3] != "1") continue;
      Variant total = Totals.VariableValueAt(i);
      if (VarIsClear(total)) total = 0;
      if (VarIsClear(value)) value = 0;
      // counts_ holds how many values each entry has taken since its reset. It drives the min and
      // max start and the average.
      const Variant counted = counts_.FetchVariable(key);
      const int added = counted.IsNull() ? 0 : counted.AsInteger();
      switch (code) {
        // The first value of a group is where its least and greatest start:
        // a start of 0 would stand above every negative value.
        case kAggregateMin:
          if (added == 0 || value < total) total = value;
          break;
        case kAggregateMax:
          if (added == 0 || value > total) total = value;
          break;
        case kAggregateCount: total = total + Variant(1); break;
        default: total = total + value; break;
      }
      Totals.SetVariableValueAt(i, total);
      counts_.AssignVariable(key, added + 1);
    }
  } catch (const std::exception& e) {
    frRecordBuildError(e);
  }
  // TotalsCount counts row prints, not per-column calls.
  if (column == 0) ++TotalsCount;
}

void TfrBand::ResetTotals() {
  if (Type == btGroupHeader) {
    try {
      // Each chained group header's value is taken again from its compiled expression, with that
      // header set as the current band.
      for (TfrBand* g = this; g != nullptr; g = g->Next) {
        frRunningBuild().CurBand = g;
        g->GroupValue = frBuildHost().Parser().EvalPostfix(g->GroupExpr);
      }
    } catch (const std::exception& e) {
      frRecordBuildError(e);
    }
    frRunningBuild().CurBand = this;
    return;
  }
  if (TotalsBand == nullptr) return;
  TfrVariables& totals = TotalsBand->Totals;
  for (int i = 0; i < totals.VariableCount(); ++i) {
    const AnsiString key = totals.VariableNameAt(i);
    const std::vector<AnsiString> fields = PlainKeyFields(key);
    // Only entries whose band-name field matches this band's Name, ignoring case, are cleared. Min
    // restarts from kMinTotalStart, others from 0, and their counts go to 0.
    if (!SameText(fields[0], Name)) continue;
    totals.SetVariableValueAt(i, KeyCode(fields) == kAggregateMin ? Variant(kMinTotalStart) : Variant(0));
    const int counted = TotalsBand->counts_.IndexOfVariable(key);
    if (counted >= 0) TotalsBand->counts_.SetVariableValueAt(counted, 0);
  }
  TotalsBand->TotalsCount = 0;
}

void TfrBand::SetTotal(const AnsiString& key, const Variant& value) {
  // A set value starts with a count of 0, so min, max and average treat it as having no values
  // yet.
  Totals.AssignVariable(key, value);
  counts_.AssignVariable(key, 0);
}

Variant TfrBand::GetTotal(const AnsiString& key) const {
  const int index = Totals.IndexOfVariable(key);
  // An unknown key reads as Null.
  if (index < 0) return Null();
  const int code = KeyCode(PlainKeyFields(key));
  const Variant counted = counts_.FetchVariable(key);
  const int added = counted.IsNull() ? 0 : counted.AsInteger();
  Variant value = Totals.VariableValueAt(index);
  switch (code) {
    case kAggregateAvg:
      // Records the entry counted, so that a footer that restarted another
      // footer's count does not change this average.
      if (added == 0) return Null();
      // The sum divided by the number of values taken: 30 over 3 values gives 10.
      return value / Variant(added);
    case kAggregateMin:
    case kAggregateMax:
      // With no values yet, min and max read as Null rather than their start value.
      if (added == 0) return Null();
      return value;
    default: return value;
  }
}
