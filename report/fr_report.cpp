/*
 * Implements the report component: it publishes its properties and events for the component
 * streaming system, keeps the template's bytes inside the form's stored "ReportForm" property, and
 * builds pages from the template in one or two passes, then shows or hands over the built pages. A
 * build runs BuildReport, then RunPasses, RunOnePass and BuildBody. In a two-pass build the first
 * RunOnePass calls RunPasses again for the final pass, and the progress window, when shown, hosts
 * both passes. The template is copied to a memory stream before building and reloaded afterwards,
 * and a process-wide flag refuses a second build while one runs.
 */
#include "report/fr_report.h"

#include <cassert>

#include "report/fr_dbset.h"
#include "report/fr_dset.h"
#include "report/fr_band.h"
#include "report/fr_emf.h"
#include "report/fr_globals.h"
#include "report/fr_host.h"
#include "report/fr_intrp.h"
#include "report/fr_page.h"
#include "report/fr_preview.h"
#include "report/fr_progr.h"
#include "report/fr_texts.h"
#include "report/fr_utils.h"
#include "report/fr_value.h"
#include "toolkit/core/filereplace.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/sys/event_loop.h"
#include "toolkit/ui/dialogs.h"
#include "toolkit/ui/forms.h"
#include "toolkit/ui/stdctrls.h"

namespace {

// Report string identifiers passed to LoadReportString for the progress and preview captions.
constexpr int kTextFrom = 55199;
constexpr int kTextFirstPass = 55204;
constexpr int kTextBuildingPage = 55205;
constexpr int kTextPreview = 55207;

// Only one build runs in the process: the parser and interpreter it points
// at its report are shared.
bool g_build_running = false;

// Load and build errors reach the user through this box, titled with the report's error string.
void ShowError(const AnsiString& text) {
  DialogService().MessageBox(text, LoadReportString(kTextError), MB_OK | MB_ICONERROR);
}

// Marks a build running for its lifetime.
class BuildRunning {
 public:
  // Sets both the report's own flag (Building()) and the process-wide one. The destructor clears
  // both on every way out of BuildReport, exceptions included, so a failed build never leaves
  // later builds refused.
  explicit BuildRunning(bool& own) : own_(own) { own_ = g_build_running = true; }
  ~BuildRunning() { own_ = g_build_running = false; }
  BuildRunning(const BuildRunning&) = delete;
  BuildRunning& operator=(const BuildRunning&) = delete;

 private:
  bool& own_;
};

}  // namespace

// ---- Published properties --------------------------------------------------------------

const TTypeInfo& TypeInfoTfrPreviewZoom() {
  // Built on first call and shared afterwards; the names follow the enum's order, since the
  // published value is the ordinal.
  static const TTypeInfo t =
      TTypeInfo::Enumeration("TfrPreviewZoom", {"pzDefault", "pzPageWidth", "pzOnePage", "pzTwoPages"});
  return t;
}

const TTypeInfo& TypeInfoTfrPreviewButtons() {
  static const TTypeInfo member = TTypeInfo::Enumeration(
      "TfrPreviewButton", {"pbZoom", "pbLoad", "pbSave", "pbPrint", "pbFind", "pbHelp", "pbExit", "pbPageSetup"});
  static const TTypeInfo t = TTypeInfo::SetOf("TfrPreviewButtons", member);
  return t;
}

const TTypeInfo& TypeInfoTfrReportType() {
  static const TTypeInfo t = TTypeInfo::Enumeration("TfrReportType", {"rtSimple", "rtMultiple"});
  return t;
}

namespace {

// A published Boolean that is a plain member.
void PublishFlag(TPublisher<TfrReport>& p, const char* name, bool TfrReport::*member, bool default_value) {
  // Reads and writes the member through the pointer-to-member; any nonzero stored integer reads as
  // true, and the default is given as 1 or 0.
  p.Boolean(name, [member](const TfrReport& r) { return r.*member; },
            [member](TfrReport& r, int64_t v) { r.*member = v != 0; })
      .WithDefault(default_value ? 1 : 0);
}

}  // namespace

const TClassInfo& TfrReport::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TfrReport>, "TfrReport", &TComponent::StaticClassInfo(),
                               [](TPublisher<TfrReport>& p) {
    // Properties are declared in the order the header lists them, which it gives as their stored
    // order.
    p.Object("Dataset", TfrDataset::StaticClassInfo(), &TfrReport::Dataset, &TfrReport::SetDataset);
    p.Integer("DefaultCopies", [](const TfrReport& r) { return r.DefaultCopies; },
              [](TfrReport& r, int64_t v) { r.DefaultCopies = static_cast<int>(v); })
        .WithDefault(1);
    PublishFlag(p, "DefaultCollate", &TfrReport::DefaultCollate, true);
    PublishFlag(p, "GrayedButtons", &TfrReport::GrayedButtons, false);
    p.Ordinal("InitialZoom", TypeInfoTfrPreviewZoom(), [](const TfrReport& r) { return r.InitialZoom; },
              [](TfrReport& r, int64_t v) { r.InitialZoom = static_cast<TfrPreviewZoom>(v); })
        .WithDefault(pzDefault);
    PublishFlag(p, "MDIPreview", &TfrReport::MDIPreview, false);
    PublishFlag(p, "ModalPreview", &TfrReport::ModalPreview, true);
    PublishFlag(p, "ModifyPrepared", &TfrReport::ModifyPrepared, true);
    p.Object("Preview", TfrPreview::StaticClassInfo(),
             [](const TfrReport& r) -> TPersistent* { return r.preview_.get(); },
             [](TfrReport& r, TPersistent* v) { r.SetPreview(dynamic_cast<TfrPreview*>(v)); });
    p.Ordinal("PreviewButtons", TypeInfoTfrPreviewButtons(),
              [](const TfrReport& r) { return static_cast<int64_t>(r.PreviewButtons.Bits()); },
              [](TfrReport& r, int64_t v) { r.PreviewButtons = TfrPreviewButtons::FromBits(static_cast<uint64_t>(v)); })
        .WithDefault(127);
    PublishFlag(p, "PrintIfEmpty", &TfrReport::PrintIfEmpty, true);
    p.Ordinal("ReportType", TypeInfoTfrReportType(), [](const TfrReport& r) { return r.ReportType; },
              [](TfrReport& r, int64_t v) { r.ReportType = static_cast<TfrReportType>(v); })
        .WithDefault(rtSimple);
    PublishFlag(p, "ShowPrintDialog", &TfrReport::ShowPrintDialog, true);
    PublishFlag(p, "ShowProgress", &TfrReport::ShowProgress, true);
    PublishFlag(p, "StoreInDFM", &TfrReport::StoreInDFM, false);
    p.String("Title", [](const TfrReport& r) { return r.Title; },
             [](TfrReport& r, const AnsiString& v) { r.Title = v; });
    PublishFlag(p, "RebuildPrinter", &TfrReport::RebuildPrinter, false);
    // A stored handler name binds the form's published method of that name,
    // and a handler so bound is written by its name.
    using R = TfrReport;
    p.Event("OnBeginDoc", MethodTypeInfo("TfrBeginDocEvent"), &R::OnBeginDoc);
    p.Event("OnEndDoc", MethodTypeInfo("TfrEndDocEvent"), &R::OnEndDoc);
    p.Event("OnBeginPage", MethodTypeInfo("TfrPageEvent"), &R::OnBeginPage);
    p.Event("OnEndPage", MethodTypeInfo("TfrPageEvent"), &R::OnEndPage);
    p.Event("OnBeginBand", MethodTypeInfo("TfrBandEvent"), &R::OnBeginBand);
    p.Event("OnEndBand", MethodTypeInfo("TfrBandEvent"), &R::OnEndBand);
    p.Event("OnGetValue", MethodTypeInfo("TfrDetailEvent"), &R::OnGetValue);
    p.Event("OnBeforePrint", MethodTypeInfo("TfrBeforePrintEvent"), &R::OnBeforePrint);
    p.Event("OnUserFunction", MethodTypeInfo("TfrUserFunctionEvent"), &R::OnUserFunction);
    p.Event("OnProgress", MethodTypeInfo("TfrProgressEvent"), &R::OnProgress);
    p.Event("OnBeginColumn", MethodTypeInfo("TfrBandEvent"), &R::OnBeginColumn);
    p.Event("OnPrintColumn", MethodTypeInfo("TfrPrintColumnEvent"), &R::OnPrintColumn);
    p.Event("OnManualBuild", MethodTypeInfo("TfrManualBuildEvent"), &R::OnManualBuild);
    p.Event("OnObjectClick", MethodTypeInfo("TfrObjectClickEvent"), &R::OnObjectClick);
    p.Event("OnMouseOverObject", MethodTypeInfo("TfrMouseOverObjectEvent"), &R::OnMouseOverObject);
    p.Event("OnPrintReport", MethodTypeInfo("TfrPrintReportEvent"), &R::OnPrintReport);
    p.Event("OnCustomizeObject", TypeInfoTNotifyEvent(), &R::OnCustomizeObject);
  });
  return info;
}

// ---- Life -----------------------------------------------------------------------------

TfrReport::TfrReport(TComponent* owner)
    : TComponent(owner), host_(std::make_unique<TfrEngineHost>()), emf_pages_(std::make_unique<TfrEMFPages>(this)) {
  // The file name starts as the untitled text; the info reset then stamps the creation and change
  // times with the current time.
  Template.FileName = LoadReportString(kTextUntitled);
  ClearReportInfo();
}

TfrReport::~TfrReport() {
  // No running context may name it once it is gone.
  frForgetInBuilds(this);
}

void TfrReport::SetDataset(TfrDataset* value) { dataset_ = value; }

void TfrReport::SetPreview(TfrPreview* value) { preview_ = value; }

// ---- The stored template ----------------------------------------------------------------

void TfrReport::DeclareExtraProperties(TFiler& filer) {
  TComponent::DeclareExtraProperties(filer);
  filer.DefineBinaryProperty(
      "ReportForm", [this](TStream& stream) { ReadReportForm(stream); },
      [this](TStream& stream) { WriteReportForm(stream); }, true);
}

void TfrReport::ReadReportForm(TStream& stream) {
  // The marker is read only to move past it; its value is not checked.
  ReadDword(stream);
  // When StoreInDFM is false nothing follows the marker; StoreInDFM is stored earlier, so its
  // value is already set here.
  if (!StoreInDFM) return;
  const uint32_t length = ReadDword(stream);
  // The announced length must fit in what remains. For example, 12 bytes announced with 10 left
  // raises EReadError before any copying, leaving the held bytes untouched.
  if (length > static_cast<uint64_t>(stream.Size() - stream.Position()))
    throw EReadError("ReportForm holds fewer bytes than it announces");
  // The buffer is reused, so a second ReportForm in one load replaces the first rather than adding
  // to it.
  if (!held_template_)
    held_template_ = std::make_unique<TMemoryStream>();
  else
    held_template_->Clear();
  if (length > 0) held_template_->CopyFrom(stream, length);
  // Parsing waits for FinishLoading; rewinding here leaves the bytes ready for it.
  held_template_->SetPosition(0);
}

void TfrReport::WriteReportForm(TStream& stream) {
  // The marker is written even when no template follows, so the property always holds at least
  // four bytes.
  WriteDword(stream, kReportFormMarker);
  if (!StoreInDFM) return;
  TMemoryStream bytes;
  // The template goes to memory first because its length must be written before it.
  SaveTemplate(bytes);
  WriteDword(stream, static_cast<uint32_t>(bytes.Size()));
  bytes.SetPosition(0);
  stream.CopyFrom(bytes, bytes.Size());
}

void TfrReport::FinishLoading() {
  TComponent::FinishLoading();
  if (StoreInDFM && held_template_) {
    // Moving the bytes out empties held_template_, so a later FinishLoading without a new read
    // loads nothing. The buffer is freed when this block ends.
    std::unique_ptr<TMemoryStream> bytes = std::move(held_template_);
    bytes->SetPosition(0);
    LoadTemplate(*bytes);
  }
}

void TfrReport::ClearTemplate() {
  Template.Pages.Clear();
  Template.Dictionary.Clear();
  Template.TwoPassBuild = false;
}

void TfrReport::ClearReportInfo() { Template.Info.Reset(Now()); }

void TfrReport::LoadTemplate(TStream& stream) {
  // The scope gives the reader a build context naming this report and its host while it runs.
  TfrBuildScope scope(this, *host_);
  // A template from the form or the build's own copy is trusted; one from
  // anywhere else asks for its password when it is protected.
  const bool from_file = dynamic_cast<TMemoryStream*>(&stream) == nullptr;
  // Errors end here in a message box and are not rethrown, so callers can't tell a failed load
  // from a good one.
  try {
    Template.LoadFromStream(stream, from_file);
  } catch (const EClassNotFound& e) {
    ShowError(e.Message());
  } catch (const std::exception&) {
    ShowError(LoadReportString(kTextBadFormat));
  }
}

void TfrReport::SaveTemplate(TMemoryStream& stream) { Template.SaveToStream(stream); }

void TfrReport::LoadFromFile(const std::string& file_name) {
  TfrBuildScope scope(this, *host_);
  // Unlike LoadTemplate, only these two kinds are caught; any other exception reaches the caller.
  try {
    Template.LoadFromFile(file_name);
  } catch (const EClassNotFound& e) {
    ShowError(e.Message());
  } catch (const EfrFormatError&) {
    ShowError(LoadReportString(kTextBadFormat));
  }
}

void TfrReport::SaveToFile(const std::string& file_name) { Template.SaveToFile(file_name); }

// ---- Built pages -------------------------------------------------------------------------

std::unique_ptr<TfrEMFPages> TfrReport::TakeBuiltPages() {
  // The report is never left without a page store: a fresh empty one replaces what is taken.
  std::unique_ptr<TfrEMFPages> pages = std::move(emf_pages_);
  emf_pages_ = std::make_unique<TfrEMFPages>(this);
  return pages;
}

void TfrReport::PutBuiltPages(std::unique_ptr<TfrEMFPages> pages) {
  // A null hand-back also leaves an empty store, keeping emf_pages_ non-null.
  emf_pages_ = pages ? std::move(pages) : std::make_unique<TfrEMFPages>(this);
}

namespace {

TfrBuiltPageEditor& BuiltPageEditor() {
  // Function-local static: one editor for the whole process, created on first use.
  static TfrBuiltPageEditor editor;
  return editor;
}

}  // namespace

void SetBuiltPageEditor(TfrBuiltPageEditor editor) { BuiltPageEditor() = std::move(editor); }

bool BuiltPageEditorInstalled() { return static_cast<bool>(BuiltPageEditor()); }

bool TfrReport::EditBuiltPage(int index) {
  // Checks the index against the built pages: with 3 pages, indexes 0 to 2 reach the editor, while
  // 3 or -1 return false.
  if (!BuiltPageEditorInstalled() || index < 0 || index >= emf_pages_->Count()) return false;
  // A copy: the designer may install another edit while it runs.
  const TfrBuiltPageEditor edit = BuiltPageEditor();
  return edit(*this, index);
}

void TfrReport::LoadBuiltPages(const std::string& file_name) {
  // The file is opened outside the try, so an open failure propagates with its own message,
  // without the prefix.
  auto file = std::make_unique<TFileStream>(file_name, fmOpenRead | fmShareDenyWrite);
  try {
    emf_pages_->ReadBuiltFile(std::move(file));
  } catch (Exception& e) {
    // What the pages say of their damage means little without the file's name.
    e.SetMessage("Cannot read \"" + Utf8ToAnsi(file_name) + "\": " + e.Message());
    // throw; rethrows the same object, which now carries the prefixed message.
    throw;
  }
  // Reached only when the read succeeds.
  BuiltHere = false;
}

void TfrReport::SaveBuiltPages(const std::string& file_name) {
  // Commit is reached only when the write returns; an exception skips it.
  TReplaceFileStream file(file_name);
  emf_pages_->WriteBuiltFile(file);
  file.Commit();
}

// ---- Building -------------------------------------------------------------------------------

bool TfrReport::BuildReport() {
  // The engine's state belongs to the running build; a second one (from a
  // click handled inside the progress window's loop) would corrupt it.
  if (g_build_running) return false;
  // Declared after the check, so a refused build leaves both flags as they were.
  BuildRunning running(building_);
  // What the build reaches (report, page, band, object, counters) lives as
  // long as the build and no longer.
  TfrBuildScope scope(this, *host_);
  TfrBuildContext& build = scope.Context();

  SelectPrinterByName(Template.PrinterName);
  build.EngineMode = emPrinting;
  build.BuildDate = Date();
  build.BuildTime = Now();
  Template.Pages.AlignBands();
  build.CurPage = nullptr;
  build.CurBand = nullptr;
  build.CurView = nullptr;
  // DoublePass keeps the template's two-pass setting for the whole build, since RunPasses and
  // RunOnePass switch Template.TwoPassBuild between passes.
  DoublePass = Template.TwoPassBuild;
  InstallValueResolution(*this);

  // The build changes the template (compiled scripts, converted expressions,
  // relative positions); the copy puts it back afterwards. A template its own
  // writer refuses, or whose copy does not read, is not built; the copy read
  // now is kept, so that a reload that fails after the build (a read that ran
  // out of memory) puts the template back as it was all the same, and the
  // build's run-time bands go with the changed one while the record sources
  // they name are still there.
  TMemoryStream saved;
  TfrTemplate kept;
  try {
    SaveTemplate(saved);
    saved.SetPosition(0);
    // Reading the copy uses its own build context, nested inside the build's.
    TfrBuildScope reading(this, *host_);
    kept.LoadFromStream(saved);
  } catch (const EClassNotFound&) {
    // Objects of a class no longer registered: the reload says so.
  } catch (const std::exception& e) {
    // Any other failure, including one from the template's own writer, ends the build before any
    // handler runs, with no pages.
    ShowError(e.what());
    emf_pages_->Clear();
    return false;
  }

  bool result = false;
  try {
    // OnEndDoc is skipped when the passes throw.
    if (OnBeginDoc) OnBeginDoc();
    result = RunPasses(build);
    if (OnEndDoc) OnEndDoc();
  } catch (const std::exception& e) {
    BuildExpressionErrorText(e, Name());
    Terminated = true;
  }
  // The outcome below is decided from this copy, taken before the template is reloaded.
  const TfrErrorState copied = build.Error;

  saved.SetPosition(0);
  try {
    TfrBuildScope reloading(this, *host_);
    Template.LoadFromStream(saved);
  } catch (const EClassNotFound& e) {
    ShowError(e.Message());
  } catch (const std::exception&) {
    // Any other reload failure puts back the copy parsed before the build.
    Template.TakeFrom(kept);
  }
  // A cancelling dialog page or an error from the passes makes the result false and drops the
  // pages; the error is shown only after the template is restored.
  if (build.DialogCancelled) result = false;
  if (copied.ErrorFlag) {
    result = false;
    ShowError(copied.ErrorText);
    emf_pages_->Clear();
  } else if (build.DialogCancelled) {
    emf_pages_->Clear();
  }
  return result;
}

AnsiString TfrReport::ProgressCaption(int title_text) const {
  AnsiString caption = LoadReportString(title_text);
  // For example, a title "Sales" gives the caption text followed by " - Sales"; an empty title
  // gives the text alone.
  if (!Title.empty()) caption += " - " + Title;
  return caption;
}

bool TfrReport::RunProgressWindow(TfrBuildContext& build, int line_text) {
  const AnsiString prefix = LoadReportString(line_text);
  // Terminated is handed over so the window's Cancel can set it. The window starts RunOnePass
  // itself, and its modal result decides the return value.
  return RunInProgressWindow(ProgressCaption(kTextPreparing), prefix, prefix + "  1", &Terminated, progress_running_,
                             [this, &build] { RunOnePass(build); }) != mrCancel;
}

bool TfrReport::RunPasses(TfrBuildContext& build) {
  // Resets the per-pass state. The final pass of two enters here again from RunOnePass, so this
  // also clears the first pass's pages, whose count is already saved in TotalPages.
  Terminated = false;
  build.ContinueOnPrevPage = false;
  build.PrevPageCurY = build.PrevPageCurBottom = 0;
  build.FooterPrinted = false;
  build.FirstPass = false;
  build.FinalPass = true;
  build.BuiltPageIndex = 0;
  emf_pages_->Clear();
  // An OnProgress handler replaces the window entirely.
  const bool window = !OnProgress && ShowProgress;

  // First pass of two: its RunOnePass calls back here with TwoPassBuild cleared.
  if (Template.TwoPassBuild) {
    build.FirstPass = true;
    build.FinalPass = false;
    if (!window) {
      RunOnePass(build);
      return true;
    }
    return RunProgressWindow(build, kTextFirstPass);
  }
  if (!window) {
    // Restores the two-pass flag during the final pass of a two-pass build; in a one-pass build
    // DoublePass is false and this changes nothing.
    Template.TwoPassBuild = DoublePass;
    RunOnePass(build);
    return true;
  }
  // Final pass of two with a window: the window is already open because the first pass runs inside
  // it, so only its label changes and the pass runs directly.
  if (DoublePass) {
    // The second pass runs inside the window the first one opened.
    TfrProgressForm* form = frProgressForm();
    form->FirstCaption = LoadReportString(kTextBuildingPage);
    form->Label1->SetCaption(form->FirstCaption + "  1");
    Template.TwoPassBuild = true;
    RunOnePass(build);
    return true;
  }
  // A single pass has no known total.
  build.TotalPages = 0;
  return RunProgressWindow(build, kTextBuildingPage);
}

void TfrReport::RunOnePass(TfrBuildContext& build) {
  // The progress window starts the pass from a message it posts itself: the
  // build that made the context must still be running.
  assert(build.Live());
  try {
    // Errors stop the pass but don't propagate: the expression error text is recorded and
    // Terminated is set, so the code below still closes the window.
    BuildBody(build);
  } catch (const std::exception& e) {
    BuildExpressionErrorText(e, Name());
    Terminated = true;
  }
  // The final pass, which is also the only pass of a one-pass build, closes the progress window
  // with Cancel or OK.
  if (build.FinalPass) {
    if (progress_running_) frProgressForm()->SetModalResult(Terminated ? mrCancel : mrOk);
    return;
  }
  // After the first pass of two, the page count becomes the total that the final pass's progress
  // text shows.
  build.TotalPages = emf_pages_->Count();
  // Cleared so the nested RunPasses takes its final-pass branch, and set again on the way out.
  Template.TwoPassBuild = false;
  if (Terminated) {
    // A stopped first pass drops its pages and closes the window with Cancel without running the
    // final pass.
    emf_pages_->Clear();
    if (progress_running_) frProgressForm()->SetModalResult(mrCancel);
  } else {
    RunPasses(build);
  }
  Template.TwoPassBuild = true;
}

void TfrReport::BuildBody(TfrBuildContext& build) {
  // Lets pending messages, such as the window's Cancel, be handled before the pass starts.
  ProcessMessages();
  BuiltHere = true;
  build.EngineMode = emPrinting;
  build.CurReport = this;
  build.ReportOwner = Owner();
  Template.Dictionary.ClearCache();
  InstallValueResolution(*this);
  build.Error.ErrorFlag = false;

  TfrPages& pages = Template.Pages;
  // rtMultiple without a Dataset builds once, like rtSimple.
  const bool multiple = dataset_ != nullptr && ReportType == rtMultiple;
  if (multiple) {
    dataset_->Open();
    dataset_->First();
  }
  // Listeners, Skip flags and dialog cancellation are reset only on the first pass of a build, so
  // the final pass of two keeps what the first pass and its dialogs decided.
  const bool first_build_pass = !DoublePass || build.FirstPass;
  if (first_build_pass) {
    build.Listeners.clear();
    for (int i = 0; i < pages.Count(); ++i) pages.Pages(i)->Skip = false;
    build.DialogCancelled = false;
  }

  // Dialog pages are prepared first, in page order; one that cancels stops the rest and skips
  // building entirely.
  for (int i = 0; i < pages.Count() && !build.DialogCancelled; ++i) {
    TfrPage* page = pages.Pages(i);
    if (page->Type != ptDialog) continue;
    build.CurPage = page;
    page->PrepareBuild();
  }

  if (!build.DialogCancelled) {
    for (int i = 0; i < pages.Count(); ++i) {
      TfrPage* page = pages.Pages(i);
      if (page->Type != ptReport) continue;
      build.CurPage = page;
      page->PrepareBuild();
    }
    if (first_build_pass) {
      // Aggregates are registered once per build; an error while registering ends the build before
      // any page is built.
      for (int i = 0; i < pages.Count() && !build.Error.ErrorFlag; ++i) {
        TfrPage* page = pages.Pages(i);
        if (page->Type != ptReport) continue;
        build.CurPage = page;
        page->RegisterAggregates();
      }
      if (build.Error.ErrorFlag) Terminated = true;
    }
    // One round builds every page once; with rtMultiple it repeats for each record until the
    // Dataset reaches Eof.
    while (!Terminated) {
      ReportProgress(build.BuiltPageIndex + 1);
      for (int i = 0; i < pages.Count(); ++i) {
        TfrPage* page = pages.Pages(i);
        build.CurPage = page;
        // An invisible page only runs its script; a page is built only when it is a visible report
        // page not marked Skip.
        if (!page->Visible) page->RunScript(page->Script);
        if (!page->Skip && page->Type == ptReport && page->Visible) page->BuildPages();
        // When the next page prints onto the previous one, the index steps back by one and
        // ContinueOnPrevPage makes that page carry on the last built page. Otherwise the index
        // becomes the page count, so 5 built pages give 5, the next page to build.
        const bool continues = i + 1 < pages.Count() && pages.Pages(i + 1)->PrintToPrevPage;
        if (continues) {
          --build.BuiltPageIndex;
          build.ContinueOnPrevPage = true;
        } else {
          build.BuiltPageIndex = emf_pages_->Count();
          ReportProgress(build.BuiltPageIndex);
        }
        if (Terminated) break;
      }
      ReportProgress(build.BuiltPageIndex);
      // A simple report stops after one round.
      if (!multiple) break;
      dataset_->Next();
      if (dataset_->Eof()) break;
    }
  }

  // Every page is finished, even after a dialog cancel or a stop: report pages before dialog
  // pages, the reverse of the order they were prepared in.
  for (int i = 0; i < pages.Count(); ++i)
    if (pages.Pages(i)->Type == ptReport) pages.Pages(i)->FinishBuild();
  for (int i = 0; i < pages.Count(); ++i)
    if (pages.Pages(i)->Type == ptDialog) pages.Pages(i)->FinishBuild();
  if (multiple) dataset_->Close();
}

void TfrReport::ReportProgress(int n) {
  // A handler takes every step and replaces both the window text and the message pump.
  if (OnProgress) {
    OnProgress(n);
    return;
  }
  if (!ShowProgress) return;
  if (progress_running_) {
    TfrProgressForm* form = frProgressForm();
    AnsiString line = form->FirstCaption + "  " + IntToStr(n);
    const TfrBuildContext& build = frBuildOrNone();
    // The "from N" suffix appears only when a total is known: during the final pass of two, or
    // during an export.
    if ((DoublePass && build.FinalPass) || CurrentFilter != nullptr)
      line += " " + LoadReportString(kTextFrom) + " " + IntToStr(build.TotalPages);
    form->Label1->SetCaption(line);
  }
  // Pumping messages keeps the window responsive and lets its Cancel set Terminated in the middle
  // of a pass.
  ProcessMessages();
}

TfrView* TfrReport::FindObject(const AnsiString& name) const {
  const TfrPages& pages = Template.Pages;
  for (int i = 0; i < pages.Count(); ++i)
    if (TfrView* view = pages.Pages(i)->FindObject(name)) return view;
  return nullptr;
}

void TfrReport::DoBeforePrint(TStrings* memo, TfrView* view) {
  // Applies only to an object bound to a named field of a data set; a field that is not a blob
  // leaves the object as it is.
  if (view != nullptr && view->DataSet != nullptr && !view->DataField.empty()) {
    TField* field = FieldNamedAt(*view->DataSet, view->DataField, view->DataFieldPosition);
    if (IsBlobField(field)) view->LoadFromField(static_cast<TBlobField*>(field));
  }
  // The handler sees the object after its blob content is loaded.
  if (OnBeforePrint) OnBeforePrint(memo, view);
}

// ---- Showing ------------------------------------------------------------------------------

void TfrReport::BuildAndPreview() {
  // The result is ignored: a refused build still shows the pages the report already holds, and a
  // failed one has cleared them.
  BuildReport();
  ShowBuiltPages();
}

void TfrReport::ShowBuiltPages() {
  TfrBuildScope scope(this, *host_);
  scope.Context().EngineMode = emPrinting;
  // With no pages nothing opens, which covers a failed build.
  if (emf_pages_->Count() == 0) return;
  const bool designing = ComponentState().Contains(csDesigning);
  // At design time, or with no Preview panel, a new preview window is made; at design time it has
  // no owner, otherwise the report owns it.
  if (designing || preview_ == nullptr) {
    auto* form = new TfrPreviewForm(designing ? nullptr : this);
    form->AfterConstruction();
    AnsiString caption = LoadReportString(kTextPreview);
    if (!Title.empty()) caption += " - " + Title;
    form->SetCaption(caption);
    form->ShowPages(this);
    ProcessMessages();
  } else {
    preview_->Connect(this);
  }
}

// Registered as the unit loads, so that a stored form names them by class.
namespace {
// Registration runs while this constant is initialised, when the unit loads.
const bool kFrReportClassesRegistered = RegisterClasses({&TfrReport::StaticClassInfo()});
}  // namespace
