// The about box with its version line, and the splash window.
#include <gtest/gtest.h>

#include <QTest>
#include <QTimer>
#include <QWidget>

#include "app/about.h"
#include "app/logo.h"
#include "tests/appgui/drive_support.h"
#include "toolkit/core/clock.h"
#include "toolkit/core/text.h"
#include "toolkit/sys/event_loop.h"

namespace about_logo_test {

TEST(FileVersion, IsTheFirstTranslationsValueOrZeros) {
  using S = TVersionString;
  const struct {
    const char* what;
    // The first braces hold the translations as language and code page pairs; the second hold the
    // version strings.
    TVersionResource resource;
    const char* version;
  } cases[] = {
      {"the program's own resource", ProgramVersionResource(), "1.0.2.0"},
      {"no translation", {{}, {S{0x0419, 0x04E3, "FileVersion", "1.0.2.0"}}}, "0.0.0.0"},
      {"translation without that value", {{{0x0409, 0x04B0}}, {S{0x0419, 0x04E3, "FileVersion", "1.0.2.0"}}},
       "0.0.0.0"},
      {"first translation wins",
       {{{0x0409, 0x04B0}, {0x0419, 0x04E3}},
        {S{0x0419, 0x04E3, "FileVersion", "2.0"}, S{0x0409, 0x04B0, "FileVersion", "3.1"}}},
       "3.1"},
      {"one character is too short", {{{0x0419, 0x04E3}}, {S{0x0419, 0x04E3, "FileVersion", "7"}}}, "0.0.0.0"},
      {"two characters do", {{{0x0419, 0x04E3}}, {S{0x0419, 0x04E3, "FileVersion", "7a"}}}, "7a"},
      {"names compare without case", {{{0x0419, 0x04E3}}, {S{0x0419, 0x04E3, "fileversion", "4.4"}}}, "4.4"},
  };
  for (const auto& c : cases) EXPECT_EQ(file_version_of(c.resource), c.version) << c.what;
}

TEST(AboutBox, ShowsNameVersionAndClosesWithOk) {
  Tform6 about(nullptr);
  EXPECT_EQ(AnsiToUtf8(about.Caption()), "О программе");
  EXPECT_EQ(AnsiToUtf8(about.Label1->Caption()), "ЛИВТ - КС7");
  EXPECT_TRUE(about.Label1->Font().Style().Contains(fsBold));
  EXPECT_EQ(AnsiToUtf8(about.Label2->Caption()), "Программа для передачи данных с приборов ЛИВТ-КС7");
  EXPECT_TRUE(about.Widget()->windowFlags() & Qt::Tool);
  EXPECT_FALSE(about.Widget()->windowFlags() & (Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  std::string shown;
  // A zero-delay shot runs only once ShowModal's loop is spinning, so Label3 is read as the user
  // sees it; the click on Button1 must then end the loop with mrOk.
  QTimer::singleShot(0, about.Widget(), [&] {
    shown = AnsiToUtf8(about.Label3->Caption());
    QTest::mouseClick(about.Button1->Widget(), Qt::LeftButton);
  });
  // If the click never closes the box, this 5000 ms fallback ends it with -1, so the mrOk check
  // fails instead of the test hanging.
  QTimer::singleShot(5000, about.Widget(), [&] { about.SetModalResult(-1); });
  EXPECT_EQ(about.ShowModal(), mrOk);
  EXPECT_EQ(shown, "Версия 1.0.2.0");
  EXPECT_EQ(AnsiToUtf8(about.Button1->Caption()), "Ок");
}

TEST(Splash, IsABorderless400By77PictureThatEndsAfter3000Ms) {
  // The manual clock, starting at 1000 and installed as the tick source, lets the splash's timer
  // advance only through AdvanceTimers.
  TManualClock clock(1000);
  ScopedTickClock scoped(clock.Source());
  TForm5 splash(nullptr);
  EXPECT_EQ(splash.Widget()->size(), QSize(400, 77));
  EXPECT_TRUE(splash.Widget()->windowFlags() & Qt::FramelessWindowHint);
  // The timer is off before ShowModal and off again afterwards, so only the modal run starts it.
  EXPECT_FALSE(splash.Timer1->Enabled());
  EXPECT_EQ(splash.Image1->Picture().Bitmap().Width(), 400);
  EXPECT_EQ(splash.Image1->Picture().Bitmap().Height(), 77);
  bool up_before_time = false;
  QTimer::singleShot(0, splash.Widget(), [&] {
    // At 2999 ms the splash must still be visible with no result; the one further millisecond
    // reaches 3000 ms, which must end it with mrOk.
    AdvanceTimers(clock, 2999);
    up_before_time = splash.Widget()->isVisible() && splash.ModalResult() == mrNone;
    AdvanceTimers(clock, 1);
  });
  QTimer::singleShot(5000, splash.Widget(), [&] { splash.SetModalResult(-1); });
  EXPECT_EQ(splash.ShowModal(), mrOk);
  EXPECT_TRUE(up_before_time);
  EXPECT_FALSE(splash.Timer1->Enabled());
}

TEST(Splash, PictureIsOurOwnDrawing) {
  TBitmap bitmap;
  DrawSplashPicture(bitmap);
  TCanvas& c = bitmap.Canvas();
  // The blue band at the left, the instrument's grey case, white title ink.
  EXPECT_EQ(c.Pixel(2, 2), RGB(10, 36, 106));
  EXPECT_EQ(c.Pixel(30, 60), RGB(212, 208, 200));
  int white = 0;
  // This counts white pixels over a 212 by 32 area of the title band; more than 100 are required
  // as a sign that the title ink is there.
  for (int y = 8; y < 40; ++y)
    for (int x = 88; x < 300; ++x) white += c.Pixel(x, y) == clWhite;
  EXPECT_GT(white, 100);
}

// Through the harness as a user meets them: the about box answered as a
// message box is (its text printed, its button pressed), and F1's box naming
// the help file looked for beside the program.
class AboutDrive : public drive_test::DriveTest {
 protected:
  AboutDrive() : DriveTest("about_drive") {}
};

TEST_F(AboutDrive, TheAboutBoxIsAnsweredAndHelpNamesItsFile) {
  // "answer ok" sets the reply for the next box, and "state" prints the table status once both
  // menu boxes have been answered.
  const std::string out = Drive("answer ok\nmenu О программе\nmenu Помощь\nstate\n");
  EXPECT_NE(out.find("message: О программе: ЛИВТ - КС7 Программа для передачи данных с приборов ЛИВТ-КС7 "
                     "Версия 1.0.2.0\n"),
            std::string::npos)
      << out;
  // The help file is looked for beside the drive binary, so the expected path is built from
  // KIV7_BINARY_DIR.
  EXPECT_NE(out.find("message: ЛИВТ  - КС7: Файл справки не найден: " + std::string(KIV7_BINARY_DIR) +
                     "/tools/kiv7_drive/kiv7.hlp\n"),
            std::string::npos)
      << out;
  // The commands after the boxes ran.
  EXPECT_NE(out.find("table=none"), std::string::npos) << out;
}

}  // namespace about_logo_test
