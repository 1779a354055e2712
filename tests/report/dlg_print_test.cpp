// The print dialog: its texts and printer list, the printer restored by
// Cancel, the copies steps, and typed page lists checked before it closes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDoubleSpinBox>
#include <QImage>
#include <QLabel>
#include <QPageSize>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>
#include <vector>

#include "dialog_support.h"
#include "printer_support.h"
#include "report/fr_ctrls.h"
#include "report/fr_emf.h"
#include "report/fr_prdlg.h"
#include "report/fr_srch.h"
#include "report/fr_prntr.h"
#include "report/fr_globals.h"
#include "report/fr_utils.h"
#include "tests/report/report_support.h"
#include "tests/support/pdf_words.h"
#include "tests/support/testsupport.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"
#include "toolkit/ui/dialogs.h"
#include "toolkit/ui/extctrls.h"
#include "toolkit/ui/hosted.h"
#include "toolkit/ui/printers.h"
#include "toolkit/ui/maskedit.h"
#include "toolkit/ui/stdctrls.h"

namespace dlg_print_test {

namespace {

// The tests pick printers by position in this list, so index 0 is "Office" and index 2, the last,
// is "Plotter".
std::vector<printer_test::FakeDevice> ThreePrinters() { return {{"Office"}, {"Lab"}, {"Plotter"}}; }

// Answers message boxes and keeps what they said.
class RecordingDialogs : public TDialogService {
 public:
  // Installs itself as the dialog service for as long as it lives and keeps the one it replaced;
  // the destructor puts that one back, so nested instances must end in reverse order of creation.
  RecordingDialogs() { previous_ = SetDialogService(this); }
  ~RecordingDialogs() override { SetDialogService(previous_); }
  // Keeps the text and answers OK at once, so a message box raised during a test returns without
  // anyone clicking it.
  int MessageBox(const AnsiString& text, const AnsiString&, unsigned) override {
    messages.push_back(text);
    return IDOK;
  }
  // Same as MessageBox: the text is kept and mrOk comes back straight away.
  int MessageDlg(const AnsiString& text, TMsgDlgType, TMsgDlgButtons) override {
    messages.push_back(text);
    return mrOk;
  }
  // File and colour dialogs and opening documents report failure without showing anything.
  bool ExecuteFileDialog(TOpenDialog&) override { return false; }
  bool ExecuteColorDialog(TColorDialog&) override { return false; }
  bool OpenDocument(const std::string&) override { return false; }
  std::vector<AnsiString> messages;

 private:
  TDialogService* previous_;
};

// Passes the step to run while the dialog is shown, and the optional later step, to
// dialog_test::RunModal and returns the modal result it reports. RefusedEntry uses the later step
// to check that the dialog is still open.
TModalResult RunDialog(TfrPrintForm& form, const std::function<void()>& act,
                       const std::function<void()>& then = nullptr) {
  return dialog_test::RunModal(form, act, then);
}

using dialog_test::Click;

// Runs the dialog: `enter` puts in a value the dialog must refuse and Return
// asks to print. The dialog says so once and stays open with the focus on
// `field`; Escape closes it. Returns what it said.
AnsiString RefusedEntry(TfrPrintForm& form, TWinControl* field, const std::function<void()>& enter) {
  // Lives for the whole run, so the refusal is recorded here and never shown on screen.
  RecordingDialogs dialogs;
  EXPECT_EQ(RunDialog(form,
                      [&] {
                        enter();
                        // Return goes to the widget that has the focus, usually the field just
                        // filled in, and asks the dialog to print.
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                      },
                      [&] {
                        EXPECT_TRUE(form.Visible());
                        EXPECT_EQ(QApplication::focusWidget(), field->Widget());
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                      }),
            mrCancel);
  EXPECT_EQ(dialogs.messages.size(), 1u);
  // The guard avoids indexing an empty vector when no message came; the size check above already
  // reports that failure.
  return dialogs.messages.empty() ? AnsiString() : dialogs.messages[0];
}

void ChooseItem(TComboBox* combo, int index) {
  // Chooses with the keyboard rather than setCurrentIndex, so the combo reacts as it would to a
  // user. Home goes to item 0, then one Down per step: index 2 gives Home, Down, Down.
  auto* box = static_cast<QComboBox*>(combo->Widget());
  box->setFocus();
  QTest::keyClick(box, Qt::Key_Home);
  for (int i = 0; i < index; ++i) QTest::keyClick(box, Qt::Key_Down);
}

// With printer 1 current before the form is built, the list shows exactly the three devices and
// selects the second, and the other controls start at their defaults.
TEST(PrintDialog, TextsAndThePrintersWithoutTheVirtualOne) {
  // The library texts come from the report globals.
  frGlobals();
  printer_test::GlobalPrinters printers(ThreePrinters());
  GlobalPrinterLayer().SetPrinterIndex(1);
  TfrPrintForm form(nullptr);
  form.AfterConstruction();
  EXPECT_EQ(form.ClientWidth(), 485);
  EXPECT_EQ(form.ClientHeight(), 226);
  // Each shown text is paired with the id of the library string it must equal. The loop also
  // requires it to be non-empty, so a missing string that comes out empty on both sides still
  // fails.
  const struct {
    AnsiString shown;
    int text;
  } texts[] = {
      {form.Caption(), 53040},           {form.GroupBox1->Caption(), 53041}, {form.PropButton->Caption(), 53042},
      {form.GroupBox3->Caption(), 53043}, {form.GroupBox2->Caption(), 53044}, {form.RB1->Caption(), 53045},
      {form.RB2->Caption(), 53046},      {form.RB3->Caption(), 53047},       {form.Label2->Caption(), 53048},
      {form.Label4->Caption(), 53049},   {form.Label1->Caption(), 53050},    {form.Label3->Caption(), 53051},
      {form.Label5->Caption(), 53052},   {form.Button1->Caption(), 55000},   {form.Button2->Caption(), 55001},
      {form.CB2->ItemAt(0), 53053},      {form.CB2->ItemAt(1), 53054},       {form.CB2->ItemAt(2), 53055},
  };
  for (const auto& t : texts) {
    EXPECT_EQ(t.shown, LoadReportString(t.text)) << t.text;
    EXPECT_FALSE(t.shown.empty()) << t.text;
  }
  // An ASSERT, so ItemAt(2) below is never reached on a shorter list.
  ASSERT_EQ(form.CB1->ItemCount(), 3);
  EXPECT_EQ(form.CB1->ItemAt(0), "Office");
  EXPECT_EQ(form.CB1->ItemAt(2), "Plotter");
  EXPECT_EQ(form.CB1->ItemIndex(), 1);
  EXPECT_EQ(form.CB2->ItemCount(), 3);
  EXPECT_EQ(form.CB2->ItemIndex(), 0);
  EXPECT_EQ(form.E1->Text(), "1");
  EXPECT_TRUE(form.CollateCB->Checked());
  EXPECT_TRUE(form.RB1->Checked());
}

TEST(PrintDialog, CancelRestoresThePrinterAndOkKeepsTheChosenOne) {
  printer_test::GlobalPrinters printers(ThreePrinters());
  // Two runs. Escape must take printer 2 back to the starting 0; Return must keep 2.
  for (const auto& [key, result, printer_after] :
       std::vector<std::tuple<Qt::Key, TModalResult, int>>{{Qt::Key_Escape, mrCancel, 0}, {Qt::Key_Return, mrOk, 2}}) {
    // The handler takes a copy: clang before 16 cannot capture a structured binding.
    const Qt::Key pressed = key;
    // Reset before each form is built, so the second run also starts from printer 0.
    GlobalPrinterLayer().SetPrinterIndex(0);
    TfrPrintForm form(nullptr);
    form.AfterConstruction();
    EXPECT_EQ(RunDialog(form,
                        [&] {
                          ChooseItem(form.CB1, 2);
                          // The choice reaches the printer layer at once.
                          EXPECT_EQ(GlobalPrinterLayer().PrinterIndex(), 2);
                          QTest::keyClick(QApplication::focusWidget(), pressed);
                        }),
              result);
    // Read after the dialog has closed: this is the index the form leaves behind.
    EXPECT_EQ(GlobalPrinterLayer().PrinterIndex(), printer_after);
  }
}

TEST(PrintDialog, CopiesStepUpWithoutBoundAndDownToOne) {
  printer_test::GlobalPrinters printers(ThreePrinters());
  TfrPrintForm form(nullptr);
  form.AfterConstruction();
  std::vector<AnsiString> seen;
  // Copies start at "1". Two up clicks give "3". Four down clicks stop at "1" instead of reaching
  // -1. An up click on the largest int leaves "2147483647" as it is.
  RunDialog(form, [&] {
    Click(form.frSpeedButton1);
    Click(form.frSpeedButton1);
    seen.push_back(form.E1->Text());
    for (int i = 0; i < 4; ++i) Click(form.frSpeedButton2);
    seen.push_back(form.E1->Text());
    // The largest 32-bit int; `seen` shows that the up button neither wraps it nor changes it.
    form.E1->SetText("2147483647");
    Click(form.frSpeedButton1);
    seen.push_back(form.E1->Text());
    form.E1->SetText("1");
    // A down click at "1" stays at 1. The collate click then clears the box, which starts checked.
    Click(form.frSpeedButton2);
    Click(form.CollateCB);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  });
  EXPECT_EQ(seen, (std::vector<AnsiString>{"3", "1", "2147483647"}));
  EXPECT_FALSE(form.CollateCB->Checked());
  // Runs after the dialog is closed: text that is not a number makes CopiesUp throw EConvertError
  // instead of stepping.
  form.E1->SetText("x");
  EXPECT_THROW(form.CopiesUp(), EConvertError);
}

TEST(PrintDialog, TypingPagesChoosesNumbersAndReadsBack) {
  printer_test::GlobalPrinters printers(ThreePrinters());
  TfrPrintForm form(nullptr);
  form.AfterConstruction();
  form.PageCount = 12;
  RecordingDialogs dialogs;
  EXPECT_EQ(RunDialog(form,
                      [&] {
                        // Clicking the page-list edit by itself must choose the page-list option
                        // (RB3) and clear RB1, as the checks after the run show.
                        Click(form.E2);
                        QTest::keyClicks(QApplication::focusWidget(), "1,3,5-12");
                        // Item 2 of the print choice, picked after typing, must survive closing
                        // with OK.
                        ChooseItem(form.CB2, 2);
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
                      }),
            mrOk);
  EXPECT_TRUE(form.RB3->Checked());
  EXPECT_FALSE(form.RB1->Checked());
  EXPECT_EQ(form.E2->Text(), "1,3,5-12");
  EXPECT_EQ(form.CB2->ItemIndex(), 2);
  // Twelve pages cover every number in "1,3,5-12", so no message may appear.
  EXPECT_TRUE(dialogs.messages.empty());
}

TEST(PrintDialog, ABadPageListIsRefusedInTheDialog) {
  printer_test::GlobalPrinters printers(ThreePrinters());
  // Each typed text is paired with a piece that the refusal message must contain; with 12 pages,
  // "2-13" and "0" name pages outside the report, and empty text is refused as well.
  const struct {
    const char* typed;
    const char* fragment;
  } cases[] = {
      {"1,,3", "Неверный список"},  {"5-3", "Неверный диапазон"}, {"0", "Страницы 0 нет"},
      {"2-13", "Страницы 13 нет"}, {"99999999999999999999", "нет в отчете"}, {"", "Неверный список"},
      {"1-,3", "Неверный список"},  {"a", "Неверный список"},      {"3,", "Неверный список"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.typed);
    // A fresh form for each case, so neither the text nor the focus from the previous case carries
    // over.
    TfrPrintForm form(nullptr);
    form.AfterConstruction();
    form.PageCount = 12;
    const AnsiString message = RefusedEntry(form, form.E2, [&] {
      // The typing goes to the focused widget, so choosing RB3 must put the focus into E2 for the
      // text to land there; RefusedEntry also expects E2 to be focused after the refusal.
      Click(form.RB3);
      QTest::keyClicks(QApplication::focusWidget(), c.typed);
    });
    // Messages are AnsiString, so the UTF-8 piece is converted before the search, and the message
    // is shown in UTF-8 if the check fails.
    EXPECT_NE(message.find(Utf8ToAnsi(c.fragment)), std::string::npos) << AnsiToUtf8(message);
  }
}

// Calls CheckPageList directly, without a dialog. Spaces around numbers and dashes are allowed,
// and "7-7" is a one-page range. With a page count of 0, "1000000" passes but "2147483648" does
// not, so 0 sets no page bound while the int range still does. "11-" fails at 10 pages because its
// start lies past the last page.
TEST(PrintDialog, PageListCheck) {
  const struct {
    const char* text;
    int pages;
    bool accepted;
  } cases[] = {
      {"1", 1, true},      {"1,3,5-12", 12, true}, {" 2 - 4 , 6 ", 6, true}, {"7-7", 7, true},
      {"1,,3", 5, false},  {"4-2", 5, false},      {"6", 5, false},          {"2147483648", 0, false},
      {"1000000", 0, true}, {"-3", 5, false},      {"1-2-3", 5, false},      {",1", 5, false},
      // Only the last range may run open to the last page.
      {"1, 8-", 10, true},  {"8 - ", 10, true},    {"2-,5", 5, false},       {"11-", 10, false},
  };
  for (const auto& c : cases) {
    AnsiString message;
    EXPECT_EQ(CheckPageList(c.text, c.pages, message), c.accepted) << c.text;
    // The message is filled exactly when the list is refused and stays empty when it is accepted.
    EXPECT_EQ(message.empty(), c.accepted) << c.text;
  }
}

TEST(PrintDialog, BadCopiesAreRefused) {
  printer_test::GlobalPrinters printers(ThreePrinters());
  TfrPrintForm form(nullptr);
  form.AfterConstruction();
  // Zero copies must be refused with a non-empty message, and the focus must go back to E1.
  EXPECT_FALSE(RefusedEntry(form, form.E1, [&] { form.E1->SetText("0"); }).empty());
}

// What a part of the shown dialog looks like.
QImage Picture(TControl* control) {
  // grab renders the widget as it is shown. Converting to RGB32 gives every pixel an opaque alpha,
  // so comparisons with qRgb values are exact.
  return static_cast<QWidget*>(control->Widget())->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Counts the pixels in `area` for which `which` is true. QRect's right and bottom are inclusive,
// so QRect(2, 0, 20, h) covers x = 2 to 21.
int CountPixels(const QImage& image, const QRect& area, const std::function<bool(QRgb)>& which) {
  int n = 0;
  // Clamping to the image lets callers pass areas larger than the grab, such as the full box
  // height.
  for (int y = std::max(0, area.top()); y <= std::min(image.height() - 1, area.bottom()); ++y)
    for (int x = std::max(0, area.left()); x <= std::min(image.width() - 1, area.right()); ++x)
      n += which(image.pixel(x, y));
  return n;
}

// qGray weighs the channels by brightness; below 100 counts as text ink.
bool IsDark(QRgb pixel) { return qGray(pixel) < 100; }

// The extent of the white pixels (the paper of the collation picture).
QRect WhiteExtent(const QImage& image) {
  // Starts as a null rectangle; OR-ing a null rectangle with another gives the other, so the first
  // white pixel starts the extent. With no white pixels the result stays null.
  QRect extent;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if (image.pixel(x, y) == qRgb(255, 255, 255)) extent |= QRect(x, y, 1, 1);
  return extent;
}

TEST(PrintDialog, ATemplateOfTheVirtualPrinterShowsTheCurrentPrinterWithItsIcon) {
  frGlobals();
  printer_test::GlobalPrinters printers(ThreePrinters());
  TfrPrinter& layer = GlobalPrinterLayer();
  // Makes printer 2 the current system printer before switching to the virtual one.
  layer.SetPrinterIndex(2);
  // The report's pages were made for the virtual printer; printing goes to
  // the current system printer all the same.
  layer.SetPrinterIndex(layer.VirtualPrinterIndex());
  TfrPrintForm form(nullptr);
  form.AfterConstruction();
  // The list has no entry for the virtual printer, so it selects the system printer that was
  // current before the switch.
  EXPECT_EQ(form.CB1->ItemIndex(), 2);
  EXPECT_EQ(RunDialog(form,
                      [&] {
                        // Grabbed while the dialog is shown, so the combo has painted its icon and
                        // its text.
                        const QImage box = Picture(form.CB1);
                        // The icon from left + 2: its silver body and white paper.
                        EXPECT_GE(CountPixels(box, QRect(2, 0, 20, box.height()),
                                              [](QRgb p) { return p == qRgb(192, 192, 192); }),
                                  40);
                        EXPECT_GE(CountPixels(box, QRect(2, 0, 20, box.height()),
                                              [](QRgb p) { return p == qRgb(255, 255, 255); }),
                                  20);
                        // The printer's name from left + 24.
                        EXPECT_GE(CountPixels(box, QRect(24, 0, 60, box.height()), IsDark), 30);
                        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
                      }),
            mrCancel);
  // Cancel leaves the layer on the virtual printer it started with.
  EXPECT_TRUE(layer.IsVirtual());
}

TEST(PrintDialog, AltWithALabelsAcceleratorFocusesItsControl) {
  frGlobals();
  printer_test::GlobalPrinters printers(ThreePrinters());
  TfrPrintForm form(nullptr);
  form.AfterConstruction();
  // Records the focused widget after each Alt press. The expected order is CB1, CB2, E1: the
  // controls the three labels lead to.
  std::vector<QWidget*> focused;
  RunDialog(form, [&] {
    // "&Имя:", "Вывести на &печать:", "Число &копий:".
    for (const char* letter : {"и", "п", "к"}) {
      const QString text = QString::fromUtf8(letter);
      // A letter key's code is the upper-case character, so Qt::Key is built from toUpper while
      // the event text stays lower case, as a real key press sends it.
      QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(text.toUpper()[0].unicode()), text,
                          Qt::AltModifier);
      focused.push_back(QApplication::focusWidget());
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  });
  EXPECT_EQ(focused, (std::vector<QWidget*>{form.CB1->Widget(), form.CB2->Widget(), form.E1->Widget()}));
}

TEST(PrintDialog, TheHintShowsWholeAndThePrintChoiceStandsBesideItsLabel) {
  frGlobals();
  printer_test::GlobalPrinters printers(ThreePrinters());
  TfrPrintForm form(nullptr);
  form.AfterConstruction();
  // The hint gets 225 x 33 pixels, and the height it needs for 225 pixels of width must fit into
  // 33, so the wrapped text is not clipped.
  EXPECT_EQ(form.Label2->BoundsRect(), Bounds(12, 84, 225, 33));
  auto* hint = static_cast<QLabel*>(form.Label2->Widget());
  EXPECT_LE(hint->heightForWidth(225), 33);
  RunDialog(form, [&] {
    const QImage picture = Picture(form.Label2);
    // Text on the right half of the first line and on the second line.
    EXPECT_GE(CountPixels(picture, QRect(120, 0, 105, 13), IsDark), 30);
    EXPECT_GE(CountPixels(picture, QRect(0, 14, 225, 14), IsDark), 30);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  });
  // The print choice starts 11 pixels right of the end of its label.
  EXPECT_EQ(form.CB2->Left(), form.Label5->Left() + form.Label5->Width() + 11);
}

TEST(PrintDialog, TheCollationPictureFollowsTheCheckBox) {
  frGlobals();
  printer_test::GlobalPrinters printers(ThreePrinters());
  TfrPrintForm form(nullptr);
  form.AfterConstruction();
  QRect collated, not_collated;
  RunDialog(form, [&] {
    // The white extent of each picture is its paper, so the extents before and after the toggle
    // tell the two pictures apart.
    collated = WhiteExtent(Picture(form.PB1));
    Click(form.CollateCB);
    // The toggle only schedules a repaint; processing events first makes the second grab show the
    // new picture.
    QApplication::processEvents();
    not_collated = WhiteExtent(Picture(form.PB1));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  });
  EXPECT_FALSE(form.CollateCB->Checked());
  // Collated: 74 x 53 from (8, 0); not collated: 92 x 40 from (0, 8).
  EXPECT_GE(collated.left(), 8);
  EXPECT_LE(collated.right(), 81);
  EXPECT_GE(collated.width(), 60);
  EXPECT_GE(not_collated.left(), 0);
  EXPECT_LE(not_collated.right(), 91);
  EXPECT_GE(not_collated.width(), 80);
  EXPECT_GE(not_collated.top(), 8);
  EXPECT_LE(not_collated.bottom(), 47);
}

TEST(PrintDialog, TheCopiesArrowsAreWholeBlackArrows) {
  frGlobals();
  printer_test::GlobalPrinters printers(ThreePrinters());
  TfrPrintForm form(nullptr);
  form.AfterConstruction();
  RunDialog(form, [&] {
    for (TControl* button : {static_cast<TControl*>(form.frSpeedButton1), static_cast<TControl*>(form.frSpeedButton2)}) {
      const QImage picture = Picture(button);
      const QRect all = picture.rect();
      // 7 + 5 + 3 + 1 pixels of the arrow, none of the olive around it.
      EXPECT_EQ(CountPixels(picture, all, [](QRgb p) { return p == qRgb(0, 0, 0); }), 16);
      EXPECT_EQ(CountPixels(picture, all, [](QRgb p) { return p == qRgb(128, 128, 0); }), 0);
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  });
}

TEST(ReportDialogs, AltWithTheFindLabelsAcceleratorFocusesTheText) {
  frGlobals();
  TfrPreviewSearchForm find(nullptr);
  find.AfterConstruction();
  QWidget* focused = nullptr;
  dialog_test::RunModal(find, [&] {
    // The focus is first put on CB1, so the Alt press must visibly move it to Edit1.
    static_cast<QWidget*>(find.CB1->Widget())->setFocus();
    // "Искать &текст".
    QTest::sendKeyEvent(QTest::Click, QApplication::focusWidget(), Qt::Key(QChar(u'Т').unicode()), QStringLiteral("т"),
                        Qt::AltModifier);
    focused = QApplication::focusWidget();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  });
  EXPECT_EQ(focused, find.Edit1->Widget());
}

// Every check box and radio button of the two dialogs has the room its
// text needs, inside its group.
TEST(ReportDialogs, NoChoiceTextIsCutOff) {
  frGlobals();
  printer_test::GlobalPrinters printers(ThreePrinters());
  TfrPrintForm print(nullptr);
  print.AfterConstruction();
  TfrPreviewSearchForm find(nullptr);
  find.AfterConstruction();
  // Looks at every component of both forms.
  for (TForm* form : {static_cast<TForm*>(&print), static_cast<TForm*>(&find)}) {
    for (int i = 0; i < form->ComponentCount(); ++i) {
      auto* control = dynamic_cast<TWinControl*>(form->Components(i));
      // A component that is not a TWinControl casts to null, and both casts of null give null, so
      // it is skipped as well.
      if (!dynamic_cast<TCheckBox*>(control) && !dynamic_cast<TRadioButton*>(control)) continue;
      SCOPED_TRACE(control->Name());
      // A size hint wider than the control means its text would be cut off; the next check keeps
      // the control inside its parent's client area.
      EXPECT_LE(control->Widget()->sizeHint().width(), control->Width());
      EXPECT_LE(control->Left() + control->Width(), control->Parent()->ClientWidth());
    }
  }
  EXPECT_EQ(AnsiToUtf8(find.CB1->Caption()), "Различать &регистр");
}

}  // namespace

namespace {

// The print dialog's named parts: the collate text on its own label, which a
// click or double click on it toggles the box by; the up and down buttons on
// their panel; the printer icon and the two collation pictures kept in hidden
// images that the printer list and the collation box paint from.
TEST(PrintDialog, TheCollateTextAndThePicturesHaveComponentsOfTheirOwn) {
  frGlobals();
  printer_test::GlobalPrinters printers(ThreePrinters());
  TfrPrintForm form(nullptr);
  form.AfterConstruction();
  const struct {
    const char* name;
    TControl* control;
    int width, height;  // of the picture; 0: not an image
  } parts[] = {
      {"Label3", form.Label3, 0, 0},
      {"Panel1", form.Panel1, 0, 0},
      {"Image1", form.Image1, 18, 16},
      {"CollateImg", form.CollateImg, 74, 53},
      {"NonCollateImg", form.NonCollateImg, 92, 40},
  };
  for (const auto& p : parts) {
    SCOPED_TRACE(p.name);
    EXPECT_EQ(form.FindComponent(p.name), p.control);
    // A width of 0 marks a control that is not an image, so only the existence check applies to
    // it.
    if (p.width == 0) continue;
    EXPECT_FALSE(p.control->Visible());
    // The static_cast is reached only by the entries with a size, which are the TImage ones.
    TBitmap& picture = static_cast<TImage*>(p.control)->Picture().Bitmap();
    EXPECT_EQ(picture.Width(), p.width);
    EXPECT_EQ(picture.Height(), p.height);
  }
  EXPECT_EQ(form.frSpeedButton1->Parent(), form.Panel1);
  EXPECT_EQ(form.frSpeedButton2->Parent(), form.Panel1);
  EXPECT_TRUE(form.CollateCB->Caption().empty());
  EXPECT_EQ(form.Label3->FocusControl(), form.CollateCB);

  // The collation box paints what the image holds: a red picture shows red.
  TBitmap red;
  red.SetSize(74, 53);
  red.Canvas().Brush().SetColor(clRed);
  red.Canvas().FillRect(Rect(0, 0, 74, 53));
  // Assigned before the dialog is shown, so PB1's first paint already uses the red picture.
  // Painted at x = 8, it fills QRect(8, 0, 74, 53): 74 x 53 = 3922 red pixels.
  form.CollateImg->Picture().Bitmap().Assign(red);
  std::vector<bool> checked;
  int red_pixels = 0;
  int label_ink = 0;
  RunDialog(form, [&] {
    const QImage picture = Picture(form.PB1);
    red_pixels = CountPixels(picture, QRect(8, 0, 74, 53), [](QRgb p) { return p == qRgb(255, 0, 0); });
    // Ink on Label3 shows that the collate text is drawn there, since CollateCB has no caption.
    label_ink = CountPixels(Picture(form.Label3), QRect(0, 0, form.Label3->Width(), form.Label3->Height()), IsDark);
    QWidget* label = form.Label3->Widget();
    // Each click on the label toggles the box, which starts checked: the first click gives false
    // and the second true.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(10, 6));
    checked.push_back(form.CollateCB->Checked());
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(10, 6));
    checked.push_back(form.CollateCB->Checked());
    // A double click as the window system sends it: press and release, then
    // the second press as a double click, and its release. The first press
    // clicks, the second double-clicks: two toggles.
    QTest::mouseClick(label, Qt::LeftButton, {}, QPoint(10, 6));
    QTest::mouseDClick(label, Qt::LeftButton, {}, QPoint(10, 6));
    QTest::mouseRelease(label, Qt::LeftButton, {}, QPoint(10, 6));
    // Click plus double click toggles twice, so true comes back; a double click counted as one
    // toggle would give false.
    checked.push_back(form.CollateCB->Checked());
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
  });
  EXPECT_EQ(red_pixels, 74 * 53);
  EXPECT_GE(label_ink, 30);
  EXPECT_EQ(checked, (std::vector<bool>{false, true, true}));
}

// The print dialog showing modally now.
TfrPrintForm* ModalPrintForm() { return dynamic_cast<TfrPrintForm*>(HostedControl(QApplication::activeModalWidget())); }

// Chooses A5, landscape and a top margin of 30 mm in the page set-up dialog
// showing now, and accepts it.
void ChooseA5LandscapeWithWideTopMargin() {
  QWidget* dialog = QApplication::activeModalWidget();
  ASSERT_NE(dialog, nullptr);
  // The page set-up dialog's parts are found by their object names; each ASSERT stops the helper
  // early if one is missing.
  auto* unit = dialog->findChild<QComboBox*>("unitCombo");
  ASSERT_NE(unit, nullptr);
  unit->setCurrentIndex(0);  // millimetres
  auto* size = dialog->findChild<QComboBox*>("pageSizeCombo");
  ASSERT_NE(size, nullptr);
  int a5 = size->findData(static_cast<int>(QPageSize::A5));
  // Falls back to an item whose text starts with "A5" when no item carries the QPageSize id as its
  // data.
  if (a5 < 0) a5 = size->findText("A5", Qt::MatchStartsWith);
  ASSERT_GE(a5, 0);
  size->setCurrentIndex(a5);
  auto* landscape = dialog->findChild<QRadioButton*>("landscape");
  ASSERT_NE(landscape, nullptr);
  landscape->click();
  auto* top = dialog->findChild<QDoubleSpinBox*>("topMargin");
  ASSERT_NE(top, nullptr);
  top->setValue(30.0);
  // Accepting closes the set-up dialog and ends the nested modal loop of the button click.
  static_cast<QDialog*>(dialog)->accept();
}

// "Свойства..." opens the page set-up for the PDF printer as for any other:
// the print that follows has the paper, orientation and margins chosen there.
TEST(PrintDialog, ThePropertiesButtonsPageSetupShapesThePrint) {
  report_test::ReportWork work;
  const std::string dir = testsupport::TempDir("print_dialog_page_setup");
  auto backend = std::make_unique<TPdfPrinterBackend>(dir);
  // The raw pointer is taken before ownership moves into TPrinter, so the files it writes can be
  // read afterwards.
  TPdfPrinterBackend* pdf = backend.get();
  SetPrinter(std::make_unique<TPrinter>(std::move(backend)));
  // Freed after the printer is swapped; the same pair of calls at the end puts fake printers back.
  FreeGlobalPrinterLayer();
  {
    TfrReport report(nullptr);
    report.ShowProgress = false;
    TfrPage* page = report.Pages().Add();
    report_test::AddBand(*page, btReportTitle, 0, 60, "Title");
    report_test::AddObject(*page, gtMemo, 0, 10, 300, 30, "Memo1", "Поле");
    ASSERT_TRUE(report.BuildReport());
    bool set_up = false;
    // The first step starts printing with the dialog; the second runs while the print form is
    // modal.
    dialog_test::WithModal([&] { report.PrintWithDialog(); },
                           [&] {
                             auto* form = ModalPrintForm();
                             ASSERT_NE(form, nullptr);
                             // The page set-up opens modally inside the button click, so
                             // mouseClick returns only after it closes. A zero-delay timer queued
                             // before the click runs inside that nested loop, fills in the set-up
                             // and accepts it.
                             QTimer::singleShot(0, [&] {
                               ChooseA5LandscapeWithWideTopMargin();
                               set_up = true;
                             });
                             QWidget* button = form->PropButton->Widget();
                             QTest::mouseClick(button, Qt::LeftButton, {}, button->rect().center());
                             // Set once the page set-up has been accepted.
                             EXPECT_TRUE(form->PageSetupDone);
                             QWidget* ok = form->Button1->Widget();
                             QTest::mouseClick(ok, Qt::LeftButton, {}, ok->rect().center());
                           });
    // Shows that the timer actually ran, that is, the set-up dialog was shown and filled in.
    EXPECT_TRUE(set_up);
  }
  ASSERT_EQ(pdf->Files().size(), 1u);
  std::string info;
  // pdfinfo lists the page size with the longer side first for landscape: A5, 148 x 210 mm, is 420
  // x 595 points, so landscape reads 595 x 420.
  ASSERT_EQ(testsupport::RunCommand("pdfinfo '" + pdf->Files()[0] + "'", &info), 0);
  EXPECT_NE(info.find("595 x 420 pts (A5)"), std::string::npos) << info;
  const std::vector<testsupport::PdfWord> words = testsupport::PdfWords(pdf->Files()[0]);
  // Only one word is expected on the page: the memo's text.
  ASSERT_EQ(words.size(), 1u);
  // The title band starts at the top margin, 30 mm (85 points) down; its
  // text 10 page pixels (8 points) lower.
  EXPECT_GE(words[0].y_min, 88.0);
  EXPECT_LE(words[0].y_min, 100.0);
  // Puts back a fake printer set with no devices, so later tests do not print into PDF files.
  SetPrinter(std::make_unique<TPrinter>(
      std::make_unique<printer_test::FakePrinters>(std::vector<printer_test::FakeDevice>{})));
  FreeGlobalPrinterLayer();
}

}  // namespace

}  // namespace dlg_print_test
