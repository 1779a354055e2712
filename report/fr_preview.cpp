/*
 * Shows a built report's pages in a window where they can be zoomed, scrolled, searched, saved,
 * printed and edited. TfrPreviewForm takes the built pages from the report into pages_, and Layout
 * gives each page a PreviewRect and each scroll bar its range. TfrPBox paints each page at
 * PreviewRect moved by ofs_x_/ofs_y_, which are the scroll positions negated, and passes mouse and
 * key input back to its Preview form. For saving, printing and editing, the pages are handed back
 * to the report for the call and then taken again. While placing_ is set, scrolling done by the
 * code itself does not pick a new current page. TfrPreview puts the form's panels inside a panel
 * of its own once Connect is called.
 */
#include "report/fr_preview.h"

#include <algorithm>
#include <cmath>
#include <exception>

#include "report/fr_ctrls.h"
#include "report/fr_emf.h"
#include "report/fr_page.h"
#include "report/fr_prdlg.h"
#include "report/fr_prntr.h"
#include "report/fr_report.h"
#include "report/fr_srch.h"
#include "report/fr_utils.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/ui/publish.h"
#include "toolkit/sys/files.h"
#include "toolkit/sys/settings.h"
#include "toolkit/ui/dialogs.h"
#include "toolkit/ui/focus.h"
#include "toolkit/ui/maskedit.h"
#include "toolkit/ui/menus.h"
#include "toolkit/ui/printers.h"
#include "toolkit/ui/stdctrls.h"

namespace {

// Library texts.
constexpr int kTextPageWidth = 53020;
constexpr int kTextWholePage = 53021;
constexpr int kTextTwoPages = 53022;
constexpr int kTextExit = 53023;
constexpr int kTextZoom = 53024;
constexpr int kTextLoad = 53025;
constexpr int kTextSave = 53026;
constexpr int kTextPrint = 53027;
constexpr int kTextFind = 53028;
constexpr int kTextEditPage = 53029;
constexpr int kTextRemovePageQuestion = 55005;
constexpr int kTextRemovePageCaption = 55006;
constexpr int kTextAddPage = 53030;
constexpr int kTextRemovePage = 53031;
constexpr int kTextHelp = 53032;
constexpr int kTextPage = 55004;
constexpr int kTextReportFile = 55211;

// Used by FormKeyDown to repeat the last search.
constexpr uint16_t VK_F3 = 0x72;
// The command HelpBtnClick sends, together with the clicked control's tag as the context.
constexpr int kHelpContextPopup = 8;
// The pointer of the help mode.
// Pixels between pages and around them.
constexpr int kGap = 10;
// The grey around the pages.
constexpr TColor kBoxColor = 0x808080;
// Width of the vertical bar and height of the horizontal one.
constexpr int kBarSize = 16;
// A zoom this small still shows something of a page in a box too small for it.
constexpr double kSmallestZoom = 0.01;

// Right and bottom edges are exclusive, so rectangles that only touch do not meet: (0,0,10,10) and
// (10,0,20,10) give false.
bool Meets(const TRect& a, const TRect& b) {
  return a.Left < b.Right && b.Left < a.Right && a.Top < b.Bottom && b.Top < a.Bottom;
}

TRect Moved(const TRect& r, int dx, int dy) { return Rect(r.Left + dx, r.Top + dy, r.Right + dx, r.Bottom + dy); }

// Rounds halves away from zero: Scaled(101, 0.5) is 51, from 50.5.
int Scaled(int length, double factor) { return static_cast<int>(std::lround(length * factor)); }

// Pages go back to the report for the time of a call and come back whatever
// the call does.
class LentPages {
 public:
  // ReturnPages empties pages_, so the form shows no pages (PageCount 0) for as long as this
  // object lives.
  explicit LentPages(TfrPreviewForm& form) : form_(form) { form_.ReturnPages(); }
  // Runs also when the guarded call throws, so the form gets the report's pages back, read into
  // memory by TakePages.
  ~LentPages() { form_.TakePages(form_.Report()); }
  LentPages(const LentPages&) = delete;
  LentPages& operator=(const LentPages&) = delete;

 private:
  TfrPreviewForm& form_;
};

// Called only inside catch handlers: the bare throw rethrows the exception being handled, so that
// a std::exception can be shown by the application.
void ReportError() {
  try {
    throw;
  } catch (const std::exception& e) {
    Application->ShowException(e);
  }
}

// The scroll box: the window's keys arrive here, Esc among them.
class TfrScrollBox : public TPanel {
 public:
  using TPanel::TPanel;

 protected:
  // Only Esc is claimed; the scroll box's OnKeyDown sends it to FormKeyDown, which turns it into
  // ExitBtnClick.
  bool WantSpecialKey(uint16_t key) const override { return key == VK_ESCAPE; }
};

}  // namespace

// Shared by every preview window for the whole run and created on first use: ZoomChosen and
// Configure write it, and ApplyZoom reads it, so a new window opens at the zoom chosen last.
TfrLastZoom& frLastZoom() {
  static TfrLastZoom zoom;
  return zoom;
}

// ---- TfrPBox ----------------------------------------------------------------------

TfrPBox::TfrPBox(TComponent* owner) : TPanel(owner) {
  SetBevelOuter(bvNone);
  // The tag is the help context that HelpBtnClick sends when this box is clicked in help mode.
  SetTag(207);
  SetColor(kBoxColor);
}

void TfrPBox::Paint() {
  TfrPreviewForm* f = Preview;
  // Layout clears paint_allowed_ while it moves the pages, and ShowPages clears it after a modal
  // preview has freed them, so nothing is drawn in either state.
  if (!f || !f->paint_allowed_) return;
  TCanvas& canvas = Canvas();
  TfrEMFPages* pages = f->pages_.get();
  // With no pages the whole box is filled with button face, not the grey of the page area.
  if (!pages || pages->Count() == 0) {
    canvas.Brush().SetColor(clBtnFace);
    canvas.Brush().SetStyle(bsSolid);
    canvas.FillRect(ClientRect());
    return;
  }
  const TRect box = ClientRect();
  // Only the part being repainted is cleared to grey; pages that do not meet it are skipped below.
  const TRect dirty = PaintRect();
  canvas.Brush().SetStyle(bsSolid);
  canvas.Brush().SetColor(kBoxColor);
  canvas.FillRect(dirty);
  for (int i = 0; i < pages->Count(); ++i) {
    TfrPageInfo& info = pages->Pages(i);
    const TRect r = Moved(info.PreviewRect, f->ofs_x_, f->ofs_y_);
    // Whatever its place on the box, a page that meets the box is shown.
    info.Visible = Meets(r, box);
    // A page off the box still goes to DrawPage, with an empty rectangle, as ForgetPageDrawings
    // does. Its Visible flag decides later whether the search highlight is drawn.
    if (!info.Visible) {
      pages->DrawPage(i, &canvas, TRect{});
      continue;
    }
    // The test rectangle is one pixel wider and taller to take in the shadow lines, so a dirty
    // strip that holds only the shadow still repaints the page.
    if (!Meets(Rect(r.Left, r.Top, r.Right + 1, r.Bottom + 1), dirty)) continue;
    canvas.Pen().SetColor(clBlack);
    canvas.Pen().SetStyle(psSolid);
    canvas.Pen().SetWidth(1);
    canvas.Brush().SetStyle(bsSolid);
    canvas.Brush().SetColor(clWhite);
    // A white page with a black frame; the two lines below add a one-pixel shadow just outside its
    // bottom and right edges.
    canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
    canvas.MoveTo(r.Left + 1, r.Bottom);
    canvas.LineTo(r.Right + 1, r.Bottom);
    canvas.MoveTo(r.Right, r.Top + 1);
    canvas.LineTo(r.Right, r.Bottom + 1);
    // The content is drawn into the page's printable area, PageDrawRect, moved by the same scroll
    // offsets as the frame.
    pages->DrawPage(i, &canvas, Moved(f->PageDrawRect(i), f->ofs_x_, f->ofs_y_));
  }
  // The highlight is drawn only for a hit on a page in range that the loop above marked as on the
  // box.
  if (f->found_ && f->found_page_ >= 0 && f->found_page_ < pages->Count() && pages->Pages(f->found_page_).Visible) {
    // The found text inverted: the page under it drawn again into a picture
    // of its own, turned to its negative and put back.
    const TRect found = Moved(f->FoundRect(), f->ofs_x_, f->ofs_y_);
    // FoundRect returns an empty rectangle when there is no hit or the page has no size; that
    // case, like a highlight outside the dirty part, draws nothing.
    if (found.Width() > 0 && found.Height() > 0 && Meets(found, dirty)) {
      TBitmap picture;
      picture.SetSize(found.Width(), found.Height());
      TCanvas& pc = picture.Canvas();
      // Subtracting the highlight's corner from the offsets puts that corner at (0,0) of the
      // picture: a highlight at (120,80) draws the page 120 pixels left and 80 pixels up.
      pages->DrawPage(f->found_page_, &pc, Moved(f->PageDrawRect(f->found_page_), f->ofs_x_ - found.Left,
                                                 f->ofs_y_ - found.Top));
      for (int y = 0; y < found.Height(); ++y)
        for (int x = 0; x < found.Width(); ++x) {
          const TColor c = pc.Pixel(x, y);
          // Inverts each RGB channel and clears the top byte, so white becomes black and black
          // becomes white.
          pc.SetPixel(x, y, static_cast<TColor>(~c & 0xFFFFFF));
        }
      canvas.Draw(found.Left, found.Top, picture);
    }
  }
}

void TfrPBox::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TPanel::MouseDown(button, shift, x, y);
  TfrPreviewForm* f = Preview;
  if (!f || !f->pages_) return;
  // 0-based index of the page under the point, or -1 between pages.
  const int page = f->PageAt(x, y);
  if (button == mbRight) {
    // The page-editing items show only when PageEditing holds; ZoomBtnClick hides them again for
    // the zoom menu.
    for (TMenuItem* item : {f->N4, f->N5, f->N6, f->N7}) item->SetVisible(f->PageEditing());
    // An embedding TfrPreview that has a popup menu of its own gets that menu instead of the zoom
    // menu.
    TPopupMenu* menu = f->Embedder && f->Embedder->PopupMenu() ? f->Embedder->PopupMenu() : f->ProcMenu;
    const TPoint at = ClientToScreen(TPoint{x, y});
    menu->Popup(at.x, at.y);
    return;
  }
  if (button != mbLeft) return;
  // DblClick sets the flag, so the press that comes with a double click is ignored once and starts
  // no drag.
  if (double_clicked_) {
    double_clicked_ = false;
    return;
  }
  // LastClickedPage is 1-based and is 0 when the press fell between pages; DblClick reads it.
  LastClickedPage = page + 1;
  if (page >= 0) {
    int cursor = crDefault;
    // When ObjectAtMouse reports the click as taken, no drag starts and the current page stays.
    if (f->ObjectAtMouse(page, x, y, true, cursor)) return;
  }
  // From here a drag scrolls the view in MouseMove until MouseUp clears down_.
  down_ = true;
  last_ = TPoint{x, y};
  if (page >= 0) f->SetCurrentPage(page + 1);
}

void TfrPBox::MouseMove(TShiftState shift, int x, int y) {
  TPanel::MouseMove(shift, x, y);
  TfrPreviewForm* f = Preview;
  if (!f || !f->pages_) return;
  if (down_) {
    // The pages follow the pointer: moving it 5 pixels right lowers the horizontal position by 5.
    // The bars' OnChange handlers then update the offsets and repaint.
    f->HScrollBar->SetPosition(f->HScrollBar->Position() - (x - last_.x));
    f->VScrollBar->SetPosition(f->VScrollBar->Position() - (y - last_.y));
    last_ = TPoint{x, y};
    return;
  }
  // The cursor over objects is asked for only when the report handles OnMouseOverObject; otherwise
  // the cursor is left as it is.
  if (!f->report_ || !f->report_->OnMouseOverObject) return;
  int cursor = crDefault;
  const int page = f->PageAt(x, y);
  if (page >= 0) f->ObjectAtMouse(page, x, y, false, cursor);
  SetCursor(cursor);
}

void TfrPBox::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TPanel::MouseUp(button, shift, x, y);
  down_ = false;
}

void TfrPBox::DblClick() {
  TPanel::DblClick();
  double_clicked_ = true;
  // Clearing down_ keeps a double click from leaving a drag running.
  down_ = false;
  if (!Preview || LastClickedPage <= 0) return;
  Preview->SetCurrentPage(LastClickedPage);
  // In page-editing mode, a double click on a page opens it in the editor.
  if (Preview->PageEditing()) Preview->EditPage();
}

void TfrPBox::MouseWheel(TShiftState shift, int delta, int x, int y) {
  TPanel::MouseWheel(shift, delta, x, y);
  if (!Preview) return;
  TScrollBar* bar = Preview->VScrollBar;
  // delta counts 120 per notch, so one notch up with SmallChange 10 and WheelMultiplier 3 moves 30
  // pixels up. Integer division makes a delta under 120 move nothing.
  bar->SetPosition(bar->Position() - delta / 120 * bar->SmallChange() * Preview->WheelMultiplier);
}

void TfrPBox::KeyDown(uint16_t& key, TShiftState shift) {
  if (Preview) Preview->FormKeyDown(key, shift);
  // FormKeyDown sets key to 0 when it handles it, so only keys it leaves go on to the panel.
  if (key != 0) TPanel::KeyDown(key, shift);
}

void TfrPBox::Resize() {
  TPanel::Resize();
  if (Preview) Preview->FormResize();
}

// ---- TfrPreviewForm ---------------------------------------------------------------

const TClassInfo& TfrPreviewForm::StaticClassInfo() {
  // No published properties; the entry lets RegisterClasses find the class by name.
  static const TClassInfo info(kClassOf<TfrPreviewForm>, "TfrPreviewForm", &TComponent::StaticClassInfo(),
                               [](TPublisher<TfrPreviewForm>&) {});
  return info;
}

namespace {

// A panel without edge, aligned on its parent.
TPanel* MakePanel(TComponent* owner, const char* name, TWinControl* parent, TAlign align, int width, int height) {
  auto* panel = PlaceControl(new TPanel(owner), name, parent, 0, 0, width, height);
  panel->SetBevelOuter(bvNone);
  panel->SetAlign(align);
  return panel;
}

TfrTBButton* MakeButton(TComponent* owner, const char* name, TWinControl* parent, int tag, int width,
                        std::function<void()> click) {
  auto* button = PlaceControl(new TfrTBButton(owner), name, parent, 0, 0, width, 27);
  button->SetTag(tag);
  button->SetGrayedInactive(false);
  // The callback is moved into the handler, so each button keeps its own copy.
  button->OnClick = [click = std::move(click)](TComponent*) { click(); };
  return button;
}

TfrTBSeparator* MakeSeparator(TComponent* owner, const char* name, TWinControl* parent) {
  auto* separator = PlaceControl(new TfrTBSeparator(owner), name, parent, 0, 0, 8, 27);
  separator->SetDrawBevel(false);
  return separator;
}

enum class Glyph { Load, Save, Print, PageSetup, Find, Help, PageUp, PageDown };

// The buttons' pictures, 16 x 16 on olive, the colour left out when drawn.
void DrawGlyph(TBitmap& bitmap, Glyph kind) {
  bitmap.SetSize(16, 16);
  TCanvas& c = bitmap.Canvas();
  c.Brush().SetStyle(bsSolid);
  c.Brush().SetColor(clOlive);
  c.FillRect(Rect(0, 0, 16, 16));
  c.Pen().SetColor(clBlack);
  c.Pen().SetWidth(1);
  // Each shape is outlined with the black pen and filled with the colour given.
  auto polygon = [&](std::initializer_list<TPoint> points, TColor fill) {
    c.Brush().SetColor(fill);
    c.Polygon(points.begin(), static_cast<int>(points.size()));
  };
  switch (kind) {
    case Glyph::Load:
      polygon({{1, 3}, {6, 3}, {7, 5}, {13, 5}, {13, 13}, {1, 13}}, 0x00C0E0);
      polygon({{3, 8}, {15, 8}, {13, 13}, {1, 13}}, clYellow);
      break;
    case Glyph::Save:
      polygon({{1, 1}, {14, 1}, {14, 14}, {1, 14}}, clNavy);
      polygon({{4, 1}, {11, 1}, {11, 6}, {4, 6}}, clWhite);
      polygon({{4, 9}, {11, 9}, {11, 14}, {4, 14}}, clSilver);
      break;
    case Glyph::Print:
      polygon({{4, 1}, {11, 1}, {11, 6}, {4, 6}}, clWhite);
      polygon({{1, 6}, {14, 6}, {14, 12}, {1, 12}}, clSilver);
      polygon({{4, 10}, {11, 10}, {11, 14}, {4, 14}}, clWhite);
      break;
    case Glyph::PageSetup:
      polygon({{3, 1}, {12, 1}, {12, 14}, {3, 14}}, clWhite);
      c.Pen().SetStyle(psDot);
      c.MoveTo(5, 4);
      c.LineTo(11, 4);
      c.MoveTo(5, 11);
      c.LineTo(11, 11);
      c.Pen().SetStyle(psSolid);
      break;
    case Glyph::Find:
      c.Brush().SetColor(clWhite);
      c.Ellipse(1, 1, 10, 10);
      c.Pen().SetWidth(2);
      c.MoveTo(9, 9);
      c.LineTo(14, 14);
      c.Pen().SetWidth(1);
      break;
    case Glyph::Help:
      c.Brush().SetStyle(bsClear);
      c.Font().SetName("Arial");
      c.Font().SetHeight(-14);
      c.Font().SetStyle(TFontStyles{fsBold});
      c.Font().SetColor(clNavy);
      c.TextOut(4, 0, "?");
      break;
    case Glyph::PageUp: polygon({{8, 4}, {13, 10}, {3, 10}}, clBlack); break;
    case Glyph::PageDown: polygon({{3, 5}, {13, 5}, {8, 11}}, clBlack); break;
  }
}

void SetGlyph(TfrSpeedButton* button, Glyph kind) {
  TBitmap bitmap;
  DrawGlyph(bitmap, kind);
  button->SetGlyph(bitmap);
}

}  // namespace

TfrPreviewForm::TfrPreviewForm(TComponent* owner) : TForm(owner) {
  SetName("frPreviewForm");
  SetCaption("Print preview");
  SetBounds(100, 80, 640, 480);
  SetWindowState(wsMaximized);

  TopPanel = MakePanel(this, "TopPanel", this, alTop, 640, 27);
  Panel1 = MakePanel(this, "Panel1", TopPanel, alClient, 640, 27);
  // Each button's tag is its help context for HelpBtnClick.
  ZoomBtn = MakeButton(this, "ZoomBtn", Panel1, 200, 64, [this] { ZoomBtnClick(); });
  frTBSeparator1 = MakeSeparator(this, "frTBSeparator1", Panel1);
  LoadBtn = MakeButton(this, "LoadBtn", Panel1, 201, 27, [this] { LoadBtnClick(); });
  SaveBtn = MakeButton(this, "SaveBtn", Panel1, 202, 27, [this] { SaveBtnClick(); });
  PrintBtn = MakeButton(this, "PrintBtn", Panel1, 203, 27, [this] { PrintBtnClick(); });
  // Shares tag 203 with PrintBtn, so help mode gives both the same context.
  PageSetupBtn = MakeButton(this, "PageSetupBtn", Panel1, 203, 27, [this] { PageSetupBtnClick(); });
  frTBSeparator2 = MakeSeparator(this, "frTBSeparator2", Panel1);
  FindBtn = MakeButton(this, "FindBtn", Panel1, 204, 27, [this] { FindBtnClick(); });
  frTBSeparator3 = MakeSeparator(this, "frTBSeparator3", Panel1);
  // Tag 0; HelpBtnClick also ignores a click on this button itself.
  HelpBtn = MakeButton(this, "HelpBtn", Panel1, 0, 27, [this] { HelpBtnClick(); });
  ExitBtn = MakeButton(this, "ExitBtn", Panel1, 205, 64, [this] { ExitBtnClick(); });
  ZoomBtn->SetCaption("100%");
  SetGlyph(LoadBtn, Glyph::Load);
  SetGlyph(SaveBtn, Glyph::Save);
  SetGlyph(PrintBtn, Glyph::Print);
  SetGlyph(PageSetupBtn, Glyph::PageSetup);
  SetGlyph(FindBtn, Glyph::Find);
  SetGlyph(HelpBtn, Glyph::Help);

  PreviewPanel = MakePanel(this, "PreviewPanel", this, alClient, 640, 453);
  RPanel = MakePanel(this, "RPanel", PreviewPanel, alRight, kBarSize, 437);
  // PgUp and PgDown sit under the vertical bar; PlaceBars sets their final places.
  PgUp = PlaceControl(new TfrSpeedButton(this), "PgUp", RPanel, 0, 0, kBarSize, kBarSize);
  SetGlyph(PgUp, Glyph::PageUp);
  PgUp->OnClick = [this](TComponent*) { PgUpClick(); };
  PgDown = PlaceControl(new TfrSpeedButton(this), "PgDown", RPanel, 0, 0, kBarSize, kBarSize);
  SetGlyph(PgDown, Glyph::PageDown);
  PgDown->OnClick = [this](TComponent*) { PgDownClick(); };
  VScrollBar = PlaceControl(new TScrollBar(this), "VScrollBar", RPanel, 0, 0, kBarSize, 100);
  VScrollBar->SetKind(sbVertical);
  BPanel = MakePanel(this, "BPanel", PreviewPanel, alBottom, 640, kBarSize);
  Bevel1 = PlaceControl(new TBevel(this), "Bevel1", BPanel, 0, 0, 100, kBarSize);
  Label1 = PlaceControl(new TLabel(this), "Label1", BPanel, 4, 1, 92, 13);
  Label1->SetTag(206);
  HScrollBar = PlaceControl(new TScrollBar(this), "HScrollBar", BPanel, 101, 0, 523, kBarSize);
  for (TScrollBar* bar : {VScrollBar, HScrollBar}) {
    // A starting range only; Layout sets each bar's maximum from the pages laid out.
    bar->SetMax(32000);
    bar->SetLargeChange(200);
    bar->SetSmallChange(10);
  }
  VScrollBar->OnChange = [this](TComponent*) { VScrollChange(); };
  HScrollBar->OnChange = [this](TComponent*) { HScrollChange(); };
  ScrollBox1 = PlaceControl(new TfrScrollBox(this), "ScrollBox1", PreviewPanel, 0, 0, 624, 437);
  ScrollBox1->SetBevelOuter(bvNone);
  ScrollBox1->SetAlign(alClient);
  ScrollBox1->SetTabStop(true);
  // Keys on the scroll box go to the same handler as keys on the paint box.
  ScrollBox1->OnKeyDown = [this](TComponent*, uint16_t& key, TShiftState shift) { FormKeyDown(key, shift); };
  PBox = PlaceControl(new TfrPBox(this), "PBox", ScrollBox1, 0, 0, 624, 437);
  // The box paints and scrolls only through this back pointer, and does nothing while it is null.
  PBox->Preview = this;
  PBox->SetAlign(alClient);

  ProcMenu = new TPopupMenu(this);
  ProcMenu->SetName("ProcMenu");
  struct ZoomItem {
    TMenuItem** item;
    const char* name;
    const char* caption;
    int tag;
  };
  // ZoomChosen treats a tag from kZoomPageWidth to kZoomTwoPages as a mode and any other tag as a
  // percentage, 75 giving a zoom of 0.75.
  const ZoomItem items[] = {{&N2001, "N2001", "200%", 200}, {&N1501, "N1501", "150%", 150},
                            {&N1001, "N1001", "100%", 100}, {&N751, "N751", "75%", 75},
                            {&N501, "N501", "50%", 50},     {&N251, "N251", "25%", 25},
                            {&N101, "N101", "10%", 10},     {&N1, "N1", "Page width", 1},
                            {&N2, "N2", "Whole page", 2},   {&N3, "N3", "Two pages", 3}};
  for (const ZoomItem& z : items) {
    auto* item = new TMenuItem(this);
    item->SetName(z.name);
    item->SetCaption(z.caption);
    item->SetTag(z.tag);
    const int tag = z.tag;
    // The tag is captured by value, so each item calls ZoomChosen with its own number.
    item->OnClick = [this, tag](TComponent*) { ZoomChosen(tag); };
    ProcMenu->Items().Add(item);
    *z.item = item;
  }
  // 100% is marked at first; CheckZoomItem later marks the item that matches the zoom in force.
  N1001->SetChecked(true);
  N4 = new TMenuItem(this);
  N4->SetName("N4");
  // A caption of "-" makes N4 a separator line before the page-editing items.
  N4->SetCaption("-");
  N5 = new TMenuItem(this);
  N5->SetName("N5");
  N6 = new TMenuItem(this);
  N6->SetName("N6");
  N7 = new TMenuItem(this);
  N7->SetName("N7");
  for (TMenuItem* item : {N4, N5, N6, N7}) ProcMenu->Items().Add(item);
  N5->OnClick = [this](TComponent*) { EditPage(); };
  N6->OnClick = [this](TComponent*) { AddPage(); };
  N7->OnClick = [this](TComponent*) { RemovePage(); };

  OpenDialog = new TOpenDialog(this);
  OpenDialog->SetName("OpenDialog");
  SaveDialog = new TSaveDialog(this);
  SaveDialog->SetName("SaveDialog");

  // The texts of the window, from the library.
  N1->SetCaption(LoadReportString(kTextPageWidth));
  N2->SetCaption(LoadReportString(kTextWholePage));
  N3->SetCaption(LoadReportString(kTextTwoPages));
  N5->SetCaption(LoadReportString(kTextEditPage));
  N6->SetCaption(LoadReportString(kTextAddPage));
  N7->SetCaption(LoadReportString(kTextRemovePage));
  ZoomBtn->SetHint(LoadReportString(kTextZoom));
  LoadBtn->SetHint(LoadReportString(kTextLoad));
  SaveBtn->SetHint(LoadReportString(kTextSave));
  PrintBtn->SetHint(LoadReportString(kTextPrint));
  FindBtn->SetHint(LoadReportString(kTextFind));
  HelpBtn->SetHint(LoadReportString(kTextHelp));
  ExitBtn->SetHint(LoadReportString(kTextExit));
  ExitBtn->SetCaption(LoadReportString(kTextExit));

  OnShow = [this](TComponent*) { FormShow(); };
  OnClose = [this](TComponent*, TCloseAction& action) { FormClose(action); };
  // The bars are placed once for the designed sizes; Layout places them again on every resize.
  PlaceBars();
}

// The owned controls may be gone already (an owner frees what its parts
// own before them), so only the pages are freed here.
TfrPreviewForm::~TfrPreviewForm() { pages_.reset(); }

int TfrPreviewForm::PageCount() const { return pages_ ? pages_->Count() : 0; }

void TfrPreviewForm::ShowPages(TfrReport* report) {
  TakePages(report);
  Configure();
  // Starts on page 1 with both scroll bars at 0.
  ApplyZoom(true);
  saved_help_file_ = Application->HelpFile();
  if (report && report->ModalPreview) {
    ShowModal();
    // The pages go with the window, which is freed once its events are
    // handled: the report is left without pages.
    pages_.reset();
    paint_allowed_ = false;
    // After ShowModal returns, the window has closed by ExitBtnClick or otherwise.
    ReleaseForm(this);
  } else {
    // A modeless window keeps the pages until it is closed; FormClose then releases it.
    Show();
  }
}

void TfrPreviewForm::TakePages(TfrReport* report) {
  report_ = report;
  if (!report_) return;
  // pages_ takes over the pages the report has built; they go back through ReturnPages.
  pages_ = report_->TakeBuiltPages();
  // The window paints its pages, where a file changed under them could not
  // be told of.
  pages_->ReadIntoMemory();
}

// The report is going away: its pages are dropped, and the view is refreshed empty unless the form
// itself is being destroyed.
void TfrPreviewForm::ReportGone() {
  pages_.reset();
  if (!ComponentState().Contains(csDestroying)) RefreshPages(false);
}

void TfrPreviewForm::ReturnPages() {
  // Without a report, the reset below frees the pages rather than returning them.
  if (report_ && pages_) report_->PutBuiltPages(std::move(pages_));
  pages_.reset();
}

void TfrPreviewForm::Configure() {
  if (!report_) return;
  const TfrPreviewButtons buttons = report_->PreviewButtons;
  // A toolbar still parented to the form means a window of its own. Once Connect has moved the
  // toolbar into a TfrPreview, Help and Exit are hidden.
  const bool own_toolbar = TopPanel->Parent() == this;
  ZoomBtn->SetVisible(buttons.Contains(pbZoom));
  LoadBtn->SetVisible(buttons.Contains(pbLoad));
  SaveBtn->SetVisible(buttons.Contains(pbSave));
  PrintBtn->SetVisible(buttons.Contains(pbPrint));
  FindBtn->SetVisible(buttons.Contains(pbFind));
  HelpBtn->SetVisible(buttons.Contains(pbHelp) && own_toolbar);
  ExitBtn->SetVisible(buttons.Contains(pbExit) && own_toolbar);
  PageSetupBtn->SetVisible(buttons.Contains(pbPageSetup));
  frTBSeparator1->SetVisible(ZoomBtn->Visible());
  // This separator stands between Find and Help and shows when either of them does.
  frTBSeparator3->SetVisible(FindBtn->Visible() || HelpBtn->Visible());
  // Print and page setup are greyed out when the system has no printers.
  PrintBtn->SetEnabled(GlobalPrinterLayer().HasSystemPrinters());
  PageSetupBtn->SetEnabled(PrintBtn->Enabled());
  for (TMenuItem* item : {N4, N5, N6, N7}) item->SetVisible(PageEditing());
  // Only the mode is set here; pzDefault keeps the zoom last chosen in any window.
  switch (report_->InitialZoom) {
    case pzPageWidth: frLastZoom().Mode = kZoomPageWidth; break;
    case pzOnePage: frLastZoom().Mode = kZoomWholePage; break;
    case pzTwoPages: frLastZoom().Mode = kZoomTwoPages; break;
    case pzDefault: break;
  }
  try {
    TRegistry registry;
    registry.OpenKey("\\Software\\ReportEngine\\" + Application->Title(), true);
  } catch (const std::exception&) {
    // A settings store that cannot be written costs nothing here.
  }
  for (TfrTBButton* button : {ZoomBtn, LoadBtn, SaveBtn, PrintBtn, FindBtn, HelpBtn, ExitBtn, PageSetupBtn})
    button->SetGrayedInactive(report_->GrayedButtons);
}

void TfrPreviewForm::CheckZoomItem() {
  TMenuItem* checked = nullptr;
  if (zoom_mode_ == kZoomPageWidth) checked = N1;
  else if (zoom_mode_ == kZoomWholePage) checked = N2;
  else if (zoom_mode_ == kZoomTwoPages) checked = N3;
  else
    for (TMenuItem* item : {N2001, N1501, N1001, N751, N501, N251, N101})
      if (item->Tag() == Scaled(100, zoom_)) checked = item;
  for (TMenuItem* item : {N2001, N1501, N1001, N751, N501, N251, N101, N1, N2, N3}) item->SetChecked(item == checked);
}

void TfrPreviewForm::ApplyZoom(bool reset) {
  // The zoom comes from the shared last zoom; fit modes recompute it in Layout below.
  zoom_ = frLastZoom().Factor;
  zoom_mode_ = frLastZoom().Mode;
  CheckZoomItem();
  if (reset) {
    cur_page_ = 1;
    ofs_x_ = ofs_y_ = 0;
    last_hpos_ = last_vpos_ = 0;
    // placing_ keeps VScrollChange from picking a current page while the bars are set to 0.
    placing_ = true;
    VScrollBar->SetPosition(0);
    HScrollBar->SetPosition(0);
    placing_ = false;
  }
  ShowPageInfo();
  Layout();
  // After Layout has moved every page, each page is marked off the box until Paint shows it again.
  ForgetPageDrawings();
  // Removing is offered only while more than one page is left, as RemovePage also requires.
  N7->SetEnabled(PageCount() > 1);
  PBox->Invalidate();
}

// Marks every page as off the box and draws each one with an empty rectangle on the scratch
// canvas, as Paint does for pages off the box; Paint sets Visible again for the pages it shows.
void TfrPreviewForm::ForgetPageDrawings() {
  if (!pages_) return;
  TCanvas& canvas = frScratchCanvas();
  for (int i = 0; i < pages_->Count(); ++i) {
    pages_->Pages(i).Visible = false;
    pages_->DrawPage(i, &canvas, TRect{});
  }
}

void TfrPreviewForm::ShowPageInfo() {
  Label1->SetCaption(LoadReportString(kTextPage) + " " + IntToStr(cur_page_) + "/" + IntToStr(PageCount()));
  // The embedding TfrPreview is told of every page number shown, 1-based.
  if (Embedder && Embedder->OnPageChanged) Embedder->OnPageChanged(Embedder, cur_page_);
}

// Clamps to 1..PageCount: 0 becomes 1, and 9 becomes 5 when there are 5 pages. Does nothing with
// no pages. It does not scroll; callers that want the page in view call ScrollToPage.
void TfrPreviewForm::SetCurrentPage(int page) {
  if (PageCount() == 0) return;
  cur_page_ = std::clamp(page, 1, PageCount());
  ShowPageInfo();
}

// Needs pages_ set and a valid index. With UseMargins the content fills the page rectangle;
// otherwise it fills the printable area inside the margins, scaled by the zoom. At zoom 0.5, with
// LeftOffset 20 and LeftMargin 40, the content starts 30 pixels right of the page's left edge.
TRect TfrPreviewForm::PageDrawRect(int index) const {
  const TfrPageInfo& page = pages_->Pages(index);
  const TRect& r = page.PreviewRect;
  if (page.UseMargins) return r;
  const PageMetrics& m = page.Metrics;
  const int left = r.Left + Scaled(m.LeftOffset + page.LeftMargin, zoom_);
  const int top = r.Top + Scaled(m.TopOffset + page.TopMargin, zoom_);
  return Bounds(left, top, Scaled(m.PrintableWidth - page.LeftMargin - page.RightMargin, zoom_),
                Scaled(m.PrintableHeight - page.TopMargin - page.BottomMargin, zoom_));
}

// Returns the first page whose shifted rectangle holds the point; the right and bottom edges count
// as outside.
int TfrPreviewForm::PageAt(int x, int y) const {
  for (int i = 0; i < PageCount(); ++i) {
    const TRect r = Moved(pages_->Pages(i).PreviewRect, ofs_x_, ofs_y_);
    if (x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom) return i;
  }
  return -1;
}

// Maps the box point to page units by undoing the offsets and the zoom: at zoom 2, a point 50
// pixels into the page is 25 units in. Layout keeps zoom_ at kSmallestZoom or above.
bool TfrPreviewForm::ObjectAtMouse(int page, int x, int y, bool clicked, int& cursor) {
  const TRect r = Moved(pages_->Pages(page).PreviewRect, ofs_x_, ofs_y_);
  const TPoint at{static_cast<int>(std::lround((x - r.Left) / zoom_)), static_cast<int>(std::lround((y - r.Top) / zoom_))};
  return pages_->ObjectAtPoint(page, at, clicked, cursor);
}

// PgDown sits at the panel's bottom with PgUp above it, and the vertical bar fills the rest. The
// horizontal bar runs to the panel's right, less the vertical bar's width while its panel shows.
// Negative sizes clamp to 0.
void TfrPreviewForm::PlaceBars() {
  PgDown->SetTop(std::max(0, RPanel->Height() - kBarSize));
  PgUp->SetTop(std::max(0, PgDown->Top() - kBarSize));
  VScrollBar->SetBounds(0, 0, kBarSize, PgUp->Top());
  const int right = RPanel->Visible() ? VScrollBar->Width() : 0;
  HScrollBar->SetWidth(std::max(0, BPanel->Width() - HScrollBar->Left() - right));
}

void TfrPreviewForm::FormResize() { Layout(); }

void TfrPreviewForm::Layout() {
  PlaceBars();
  if (PageCount() == 0) return;
  // Painting stays off until the new rectangles and scroll ranges are all set.
  paint_allowed_ = false;
  const int box_w = PBox->ClientWidth();
  const int box_h = PBox->ClientHeight();
  // Fit modes measure the current page, so with pages of mixed sizes the page in view is the one
  // that fits.
  const TfrPageInfo& current = pages_->Pages(cur_page_ - 1);
  // A page without a size on this device keeps the zoom it had.
  const int w = current.Metrics.PageWidth;
  const int h = current.Metrics.PageHeight;
  // With a box 820 wide and a page 1600 wide, page width gives (820-20)/1600 = 0.5 and two pages
  // gives (820-30)/3200, about 0.247.
  if (zoom_mode_ == kZoomPageWidth && w > 0) zoom_ = (box_w - 20) / static_cast<double>(w);
  if (zoom_mode_ == kZoomWholePage && h > 0) zoom_ = (box_h - 20) / static_cast<double>(h);
  if (zoom_mode_ == kZoomTwoPages && w > 0) zoom_ = (box_w - 30) / (2.0 * w);
  // The floor keeps a box narrower than the margins from giving a zero or negative zoom.
  zoom_ = std::max(zoom_, kSmallestZoom);
  ZoomBtn->SetCaption(IntToStr(Scaled(100, zoom_)) + "%");

  const int count = pages_->Count();
  if (zoom_mode_ == kZoomWholePage) {
    per_row_ = 1;
  } else if (zoom_mode_ == kZoomTwoPages) {
    per_row_ = 2;
  } else {
    per_row_ = 0;
    // Counts how many pages fit side by side: with a box 800 wide and pages 250 wide after the
    // zoom, x runs 270, 530, 790, 1050, so three fit.
    int x = kGap;
    for (int i = 0; i < count; ++i) {
      x += kGap + Scaled(pages_->Pages(i).Metrics.PageWidth, zoom_);
      if (x > box_w) break;
      ++per_row_;
    }
    per_row_ = std::max(per_row_, 1);
  }

  int y = kGap;
  int right = 0, bottom = 0;
  for (int first = 0; first < count; first += per_row_) {
    int x = kGap;
    int row_height = 0;
    for (int i = first; i < std::min(count, first + per_row_); ++i) {
      TfrPageInfo& page = pages_->Pages(i);
      const int pw = Scaled(page.Metrics.PageWidth, zoom_);
      const int ph = Scaled(page.Metrics.PageHeight, zoom_);
      // A lone page in its row is centred when it is narrower than the box; otherwise rows start
      // at the left gap.
      if (per_row_ == 1 && pw < box_w) x = (box_w - pw) / 2;
      page.PreviewRect = Bounds(x, y, pw, ph);
      x += pw + kGap;
      // A row is as tall as its tallest page, so pages of mixed sizes do not overlap.
      row_height = std::max(row_height, ph);
      right = std::max(right, page.PreviewRect.Right);
      bottom = std::max(bottom, page.PreviewRect.Bottom);
    }
    y += row_height + kGap;
  }

  placing_ = true;
  // The ranges let the right and bottom edges scroll to kGap inside the box: content 1200 wide in
  // a box 800 wide gives a maximum of 410. Content that fits gives 0, and the bar is disabled.
  const int hmax = right - box_w < 0 ? 0 : right - box_w + kGap;
  const int vmax = bottom - box_h < 0 ? 0 : bottom - box_h + kGap;
  HScrollBar->SetMax(hmax);
  HScrollBar->SetEnabled(hmax != 0);
  VScrollBar->SetMax(vmax);
  VScrollBar->SetEnabled(vmax != 0);
  // The offsets are read back from the bars after their ranges have changed.
  ofs_x_ = -HScrollBar->Position();
  ofs_y_ = -VScrollBar->Position();
  placing_ = false;
  // Focus goes to the scroll box so that keys reach FormKeyDown.
  if (Showing() && ScrollBox1->CanFocus()) ScrollBox1->SetFocus();
  // Each layout brings the current page's top back into view.
  ScrollToPage();
  paint_allowed_ = true;
  PBox->Invalidate();
}

void TfrPreviewForm::ScrollToPage() {
  if (PageCount() == 0) return;
  // A page of the last rows may not come up to the top; it stays the
  // current page all the same.
  const bool placing = placing_;
  // placing_ is put back as it was found, so a caller that had set it keeps it set.
  placing_ = true;
  // The page's top goes kGap below the window's top.
  VScrollBar->SetPosition(pages_->Pages(cur_page_ - 1).PreviewRect.Top - kGap);
  placing_ = placing;
  PBox->Invalidate();
}

void TfrPreviewForm::VScrollChange() {
  const int pos = VScrollBar->Position();
  ofs_y_ = -pos;
  last_vpos_ = pos;
  PBox->Invalidate();
  if (placing_ || PageCount() == 0) return;
  // The page at the window's top becomes current; the current page stays so
  // while it is there (the second page of a row among them).
  const int line = 11 - ofs_y_;
  auto spans = [&](int i) {
    const TRect& r = pages_->Pages(i).PreviewRect;
    return r.Top <= line && r.Bottom >= line;
  };
  // Checked first, so that a current page beside another in the same row is not replaced by the
  // first page of the row.
  if (spans(cur_page_ - 1)) return;
  for (int i = 0; i < PageCount(); ++i)
    if (spans(i)) {
      SetCurrentPage(i + 1);
      break;
    }
}

void TfrPreviewForm::HScrollChange() {
  const int pos = HScrollBar->Position();
  ofs_x_ = -pos;
  last_hpos_ = pos;
  PBox->Invalidate();
}

void TfrPreviewForm::ZoomBtnClick() {
  for (TMenuItem* item : {N4, N5, N6, N7}) item->SetVisible(false);
  // The menu drops below the button's bottom-left corner, without the page-editing items that a
  // right click shows.
  const TPoint at = ZoomBtn->ClientToScreen(TPoint{0, ZoomBtn->Height()});
  ProcMenu->Popup(at.x, at.y);
}

void TfrPreviewForm::ZoomChosen(int tag) {
  // A new zoom starts at the left edge; the vertical position is kept.
  ofs_x_ = 0;
  if (tag >= kZoomPageWidth && tag <= kZoomTwoPages) {
    zoom_mode_ = tag;
  } else {
    zoom_mode_ = kZoomFactor;
    zoom_ = tag / 100.0;
  }
  CheckZoomItem();
  placing_ = true;
  HScrollBar->SetPosition(0);
  placing_ = false;
  Layout();
  // Stored after Layout, so that a fit mode saves the zoom it computed.
  frLastZoom() = TfrLastZoom{zoom_, zoom_mode_};
  PBox->Invalidate();
}

void TfrPreviewForm::PgUpClick() {
  // On the first page nothing changes and nothing scrolls.
  if (cur_page_ <= 1) return;
  SetCurrentPage(cur_page_ - 1);
  ScrollToPage();
}

void TfrPreviewForm::PgDownClick() {
  if (cur_page_ >= PageCount()) return;
  SetCurrentPage(cur_page_ + 1);
  ScrollToPage();
}

void TfrPreviewForm::FormKeyDown(uint16_t& key, TShiftState shift) {
  // Esc closes the window even when there are no pages.
  if (key == VK_ESCAPE) {
    key = 0;
    ExitBtnClick();
    return;
  }
  if (PageCount() == 0) return;
  const bool ctrl = shift.Contains(ssCtrl);
  auto step = [](TScrollBar* bar, int by) { bar->SetPosition(bar->Position() + by); };
  // The key is cleared to mark it as handled, and put back at the end for keys not handled here.
  const uint16_t pressed = key;
  key = 0;
  switch (pressed) {
    case VK_UP: step(VScrollBar, -VScrollBar->SmallChange()); return;
    case VK_DOWN: step(VScrollBar, VScrollBar->SmallChange()); return;
    case VK_LEFT: step(HScrollBar, -HScrollBar->SmallChange()); return;
    case VK_RIGHT: step(HScrollBar, HScrollBar->SmallChange()); return;
    // A whole page in view pages by whole pages, not by a part of one.
    case VK_PRIOR:
      if (ctrl || zoom_mode_ == kZoomWholePage) PgUpClick();
      else step(VScrollBar, -VScrollBar->LargeChange());
      return;
    case VK_NEXT:
      if (ctrl || zoom_mode_ == kZoomWholePage) PgDownClick();
      else step(VScrollBar, VScrollBar->LargeChange());
      return;
    // Space opens the zoom menu.
    case VK_SPACE: ZoomBtnClick(); return;
    default: break;
  }
  if (ctrl) {
    switch (pressed) {
      // Ctrl+Home scrolls to the top, and VScrollChange then makes the top page current.
      case VK_HOME: VScrollBar->SetPosition(0); return;
      case VK_END:
        SetCurrentPage(PageCount());
        ScrollToPage();
        return;
      case 'O': LoadBtnClick(); return;
      case 'S': SaveBtnClick(); return;
      case 'F': FindBtnClick(); return;
      case 'P':
        if (PrintBtn->Enabled()) PrintBtnClick();
        return;
      // Ctrl+E is taken without doing anything.
      case 'E': return;
      default: break;
    }
  } else if (pressed == VK_F3) {
    if (!find_text_.empty()) {
      // Moved to another page since: the search goes on from that page's start.
      if (cur_page_ - 1 != search_page_) {
        search_page_ = cur_page_ - 1;
        search_record_ = 0;
      }
      // F3 repeats the last search and does nothing when none has been made.
      FindNext();
    }
    return;
  }
  key = pressed;
}

// ---- Search -----------------------------------------------------------------------

void TfrPreviewForm::FindBtnClick() {
  if (PageCount() == 0) return;
  // A new dialog every time, so that its text starts empty.
  TfrPreviewSearchForm dialog(nullptr);
  dialog.AfterConstruction();
  if (dialog.ShowModal() != mrOk) return;
  // The dialog's text, case choice and from-start choice go to StartSearch in that order.
  StartSearch(dialog.Edit1->Text(), dialog.CB1->Checked(), dialog.RB1->Checked());
}

void TfrPreviewForm::StartSearch(const AnsiString& text, bool case_sensitive, bool from_start) {
  case_sensitive_ = case_sensitive;
  // Without case sensitivity, the text is kept upper-cased and passed to FindTextOnPage with the
  // flag.
  find_text_ = case_sensitive ? text : AnsiUpperCase(text);
  if (from_start) {
    search_page_ = 0;
    search_record_ = 0;
  } else {
    // On the page of the last hit, the search goes on after that hit; on any other page it starts
    // from the page's first record.
    if (cur_page_ - 1 != search_page_) search_record_ = 0;
    search_page_ = cur_page_ - 1;
  }
  FindNext();
}

// Converts found_rect_ from page units to box pixels, without the scroll offsets. The content
// area's size is set against the page's size: an area 400 wide for a page 800 wide halves x, so a
// hit at Left 100 lands 50 pixels into the area.
TRect TfrPreviewForm::FoundRect() const {
  if (!found_ || !pages_ || found_page_ < 0 || found_page_ >= pages_->Count()) return TRect{};
  const TfrPageInfo& page = pages_->Pages(found_page_);
  const TRect area = PageDrawRect(found_page_);
  const int w = page.Metrics.PageWidth, h = page.Metrics.PageHeight;
  if (w <= 0 || h <= 0) return TRect{};
  const double kx = area.Width() / static_cast<double>(w);
  const double ky = area.Height() / static_cast<double>(h);
  return Rect(area.Left + Scaled(found_rect_.Left, kx), area.Top + Scaled(found_rect_.Top, ky),
              area.Left + Scaled(found_rect_.Right, kx), area.Top + Scaled(found_rect_.Bottom, ky));
}

void TfrPreviewForm::FindNext() {
  if (find_text_.empty() || PageCount() == 0) return;
  // Runs from the page of the last hit to the last page and does not wrap to the first. When no
  // page has the text, the previous hit and view stay as they were.
  for (int i = std::max(0, search_page_); i < PageCount(); ++i) {
    const int from = i == search_page_ ? search_record_ : 0;
    const std::optional<TfrTextHit> hit = FindTextOnPage(*pages_, i, find_text_, case_sensitive_, from);
    if (!hit) continue;
    found_ = true;
    found_page_ = i;
    found_rect_ = hit->Bounds;
    search_page_ = i;
    // The next search on this page starts after the record just found.
    search_record_ = hit->Record + 1;
    SetCurrentPage(i + 1);
    // The found text in view: its bottom at the window's bottom when it
    // would lie below it, else the page's top 10 pixels below the window's top.
    const TRect page = pages_->Pages(i).PreviewRect;
    const TRect text = FoundRect();
    int vpos = page.Top - kGap;
    // With the page top at 1000, a text bottom at 1700 and a box 600 high, position 990 would
    // leave the text below the window, so 1100 is used.
    if (text.Bottom - vpos > PBox->ClientHeight()) vpos = text.Bottom - PBox->ClientHeight();
    int hpos = page.Left - kGap;
    if (text.Right - hpos > PBox->ClientWidth()) hpos = text.Right - PBox->ClientWidth();
    // The found page stays current even where the view cannot bring it up.
    placing_ = true;
    VScrollBar->SetPosition(vpos);
    HScrollBar->SetPosition(hpos);
    placing_ = false;
    PBox->Invalidate();
    return;
  }
}

// ---- Files, printing, exit, help ---------------------------------------------------

bool TfrPreviewForm::PageEditing() const { return report_ && report_->ModifyPrepared && BuiltPageEditorInstalled(); }

void TfrPreviewForm::EditPage() {
  if (!PageEditing() || !pages_ || PageCount() == 0) return;
  TfrReport* report = report_;
  const int index = cur_page_ - 1;
  // The pages go back to the report for the editor, then are taken again and read into memory by
  // TakePages.
  ReturnPages();
  report->EditBuiltPage(index);
  TakePages(report);
  // false keeps the zoom and the page; a current page past the new end is clamped.
  RefreshPages(false);
}

void TfrPreviewForm::AddPage() {
  if (!PageEditing() || !pages_ || report_->Pages().Count() == 0) return;
  // InsertPage gets the current page's 0-based index and the report's first page.
  pages_->InsertPage(cur_page_ - 1, *report_->Pages().Pages(0));
  RefreshPages(false);
}

void TfrPreviewForm::RemovePage() {
  // The last page left cannot be removed.
  if (!PageEditing() || PageCount() <= 1) return;
  if (DialogService().MessageBox(LoadReportString(kTextRemovePageQuestion), LoadReportString(kTextRemovePageCaption),
                                 MB_YESNO | MB_ICONQUESTION) != IDYES)
    return;
  pages_->DeletePage(cur_page_ - 1);
  // true goes back to page 1 at the top and applies the zoom again.
  RefreshPages(true);
}

void TfrPreviewForm::RefreshPages(bool reset) {
  // Any search highlight is dropped, since the pages may have moved.
  found_ = false;
  found_page_ = -1;
  if (reset) {
    ApplyZoom(true);
    return;
  }
  // A current page beyond the end drops to the last page, or to 1 when there are no pages.
  if (cur_page_ > PageCount()) cur_page_ = std::max(1, PageCount());
  ShowPageInfo();
  Layout();
  PBox->Invalidate();
}

void TfrPreviewForm::LoadBtnClick() {
  if (!report_) return;
  OpenDialog->SetFilter(LoadReportString(kTextReportFile) + " (*.frp)|*.frp");
  if (!OpenDialog->Execute()) return;
  LoadFile(OpenDialog->FileName());
}

void TfrPreviewForm::LoadFile(const std::string& file_name) {
  if (!report_) return;
  // The report's own store is empty while the window holds the pages: the
  // file is read there, and the pages shown go only once it has been read.
  try {
    report_->LoadBuiltPages(file_name);
    report_->EMFPages()->ReadIntoMemory();
  } catch (...) {
    // On failure the half-read store is cleared, and the pages shown stay as they were.
    report_->EMFPages()->Clear();
    ReportError();
    return;
  }
  pages_ = report_->TakeBuiltPages();
  cur_page_ = 1;
  // A search made in the previous pages is not carried over to F3.
  find_text_.clear();
  RefreshPages(true);
}

void TfrPreviewForm::SaveBtnClick() {
  if (!report_ || PageCount() == 0) return;
  SaveDialog->SetFilter(LoadReportString(kTextReportFile) + " (*.frp)|*.frp");
  SaveDialog->SetFilterIndex(1);
  if (!SaveDialog->Execute()) return;
  SaveFile(SaveDialog->FileName());
}

void TfrPreviewForm::SaveFile(const std::string& file_name) {
  if (!report_ || !pages_) return;
  // Any extension typed is replaced: report.txt is saved as report.frp.
  const std::string name = ChangeFileExt(file_name, ".frp");
  try {
    // The pages are lent to the report only for the save, and come back even when it throws.
    LentPages lent(*this);
    report_->SaveBuiltPages(name);
  } catch (...) {
    ReportError();
  }
}

void TfrPreviewForm::PrintBtnClick() {
  if (!report_ || PageCount() == 0) return;
  TfrPrinter& layer = GlobalPrinterLayer();
  if (!layer.HasSystemPrinters()) return;
  TfrPrintForm dialog(nullptr);
  dialog.AfterConstruction();
  dialog.PageCount = PageCount();
  dialog.E1->SetText(IntToStr(report_->DefaultCopies));
  dialog.CollateCB->SetChecked(report_->DefaultCollate);
  dialog.Margins = report_->PageSetupMargins();
  // The printer index is remembered so that a printer chosen in the dialog can be detected.
  const int old_index = layer.PrinterIndex();
  // With the dialog turned off, printing goes ahead with the defaults loaded above.
  if (report_->ShowPrintDialog && dialog.ShowModal() != mrOk) return;
  bool rebuild = false;
  // A new printer rebuilds the report only when the report asks for it and was built here; a
  // failed switch cancels printing.
  if (report_->RebuildPrinter && layer.PrinterIndex() != old_index && report_->BuiltHere) {
    if (!report_->SwitchPrinter(old_index, layer.PrinterIndex())) return;
    rebuild = true;
  }
  if (dialog.PageSetupDone) {
    report_->ApplyPageSetup(dialog.Margins);
    rebuild = rebuild || report_->BuiltHere;
  }
  if (rebuild) {
    // The old pages are dropped first, then the report is built again and its new pages taken.
    pages_.reset();
    report_->BuildReport();
    TakePages(report_);
  }
  AnsiString list;
  // list stays empty unless the dialog asks for the current page or for a typed list.
  if (dialog.RB2->Checked()) list = IntToStr(cur_page_);
  else if (dialog.RB3->Checked()) list = dialog.E2->Text();
  // A copies text that is not a number gives 1.
  const int copies = StrToIntDef(dialog.E1->Text(), 1);
  // With nothing chosen in that box (index -1), 0 is used.
  const int odd_even = std::max(0, dialog.CB2->ItemIndex());
  try {
    LentPages lent(*this);
    report_->PrintBuiltPages(list, copies, odd_even, dialog.CollateCB->Checked());
  } catch (...) {
    ReportError();
  }
  // false keeps the zoom and the current page after printing.
  RefreshPages(false);
}

void TfrPreviewForm::PageSetupBtnClick() {
  if (!report_ || report_->Pages().Count() == 0) return;
  TPageMargins margins = report_->PageSetupMargins();
  if (!GlobalPrinterLayer().PageSetup(margins)) return;
  report_->ApplyPageSetup(margins);
  // A build that fails or is cancelled leaves the pages shown so far rather
  // than an empty window.
  if (!report_->BuildReport()) {
    (void)report_->TakeBuiltPages();
    return;
  }
  // TakePages asks the report for the pages just built.
  TakePages(report_);
  find_text_.clear();
  // true goes back to page 1 with the zoom applied again.
  RefreshPages(true);
}

void TfrPreviewForm::ExitBtnClick() {
  // A modal window ends with mrOk, back in ShowPages; a modeless one closes, and FormClose frees
  // it.
  if (Modal())
    SetModalResult(mrOk);
  else
    Close();
}

void TfrPreviewForm::HelpBtnClick() {
  // The next click names what help is asked for, on this window or not.
  CaptureNextClick(crHelp, [this](TControl* hit) {
    // A click on no control, or on the help button again, asks for no help; any other click sends
    // that control's tag as the help context.
    if (hit && hit != HelpBtn) Application->HelpCommand(kHelpContextPopup, hit->Tag());
  });
}

void TfrPreviewForm::FormShow() {
  RestoreFormPosition(*this);
  // The application's help file is swapped for the window's own, and FormClose puts it back.
  saved_help_file_ = Application->HelpFile();
  Application->SetHelpFile("FRuser.hlp");
}

void TfrPreviewForm::FormClose(TCloseAction& action) {
  SaveFormPosition(*this);
  Application->SetHelpFile(saved_help_file_);
  if (!Modal()) {
    // A modeless window is hidden and released; a modal one is left for ShowPages to release.
    action = caHide;
    ReleaseForm(this);
  }
}

// ---- TfrPreview ---------------------------------------------------------------------

const TClassInfo& TfrPreview::StaticClassInfo() {
  using C = TfrPreview;
  static const TTypeInfo page_changed = TTypeInfo::Simple("TfrPageChangedEvent", tkMethod);
  // Publishes ScrollBars (default ssBoth), ShowToolbar (default false) and OnPageChanged, each
  // read and written through the members named.
  static const TClassInfo info(kClassOf<C>, "TfrPreview", &TComponent::StaticClassInfo(), [](TPublisher<C>& p) {
    p.Ordinal("ScrollBars", TScrollStyleType(), &C::ScrollBars, &C::SetScrollBars).WithDefault(ssBoth);
    p.Boolean("ShowToolbar", &C::ShowToolbar, &C::SetShowToolbar).WithDefault(false);
    p.Event("OnPageChanged", page_changed, &C::OnPageChanged);
  });
  return info;
}

TfrPreview::TfrPreview(TComponent* owner) : TPanel(owner) {
  SetBevelOuter(bvLowered);
  // The embedded form is owned by this panel; Connect moves the form's panels into it.
  window_ = new TfrPreviewForm(this);
  // Embedder sends page changes and the right-click menu to this panel.
  window_->Embedder = this;
}

TfrPreview::~TfrPreview() = default;

void TfrPreview::SetScrollBars(TScrollStyle value) {
  scroll_bars_ = value;
  // Hiding the vertical bar also hides the page buttons in its panel; FormResize then lets the
  // horizontal bar take the freed width.
  window_->RPanel->SetVisible(value == ssVertical || value == ssBoth);
  window_->BPanel->SetVisible(value == ssHorizontal || value == ssBoth);
  window_->FormResize();
}

void TfrPreview::SetShowToolbar(bool value) {
  show_toolbar_ = value;
  // The toolbar moves only once Connect has moved the preview area here; before that, the value is
  // kept for Connect.
  if (window_->PreviewPanel->Parent() == this) window_->TopPanel->SetParent(value ? static_cast<TWinControl*>(this) : window_);
}

void TfrPreview::Connect(TfrReport* report) {
  if (show_toolbar_) window_->TopPanel->SetParent(this);
  window_->PreviewPanel->SetParent(this);
  // The same steps as ShowPages without a window of its own: pages taken, buttons set, zoom
  // applied from page 1.
  window_->TakePages(report);
  window_->Configure();
  window_->ApplyZoom(true);
  // In the embedded view the wheel scrolls three small steps per notch.
  window_->WheelMultiplier = 3;
}

void TfrPreview::Print() { window_->PrintBtnClick(); }

// Registered as the unit loads, so that a stored form names them by class.
namespace {
const bool kFrPreviewClassesRegistered =
    RegisterClasses({&TfrPreview::StaticClassInfo(), &TfrPreviewForm::StaticClassInfo()});
}  // namespace
