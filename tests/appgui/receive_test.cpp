// The link dialog against the instrument simulator on a pseudo-terminal.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <chrono>
#include <thread>
#include <utility>
#include <vector>

#include <QApplication>
#include <QEvent>
#include <QMessageBox>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include "app/receive.h"
#include "tests/app/link_support.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/testsupport.h"
#include "toolkit/core/clock.h"
#include "toolkit/core/text.h"
#include "toolkit/sys/event_loop.h"
#include "toolkit/ui/dialogs.h"

namespace receive_test {

using linktest::ScopedEnv;
using linktest::Simulator;
using testsupport::RecordingDialogs;

// Converts the toolkit's ANSI strings to UTF-8, so captions and message texts can be compared with
// the UTF-8 literals in these tests.
std::string U(const AnsiString& ansi) { return AnsiToUtf8(ansi); }

// Records the text a label shows each time it is painted.
class PaintedTexts : public QObject {
 public:
  // The filter goes on the label's widget when this object is built, so only paints after that
  // point are seen. Only a raw pointer to the label is kept, so the label must outlive this
  // object.
  PaintedTexts(TLabel* label) : label_(label) { label->Widget()->installEventFilter(this); }
  // Holds captions in paint order. Empty captions are skipped, and a caption painted several times
  // in a row counts once: paints showing A, A, "", B, A give {A, B, A}.
  std::vector<std::string> texts;

 protected:
  // It always returns false, so the paint still reaches the label; the filter only watches. The
  // caption is read from the label at paint time, which gives what was actually on screen then.
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Paint) {
      const std::string text = U(label_->Caption());
      if (!text.empty() && (texts.empty() || texts.back() != text)) texts.push_back(text);
    }
    return false;
  }

 private:
  TLabel* label_;
};

// Each test gets its own temporary folder, a settings path through KIV7_SETTINGS, a port map
// through KIV7_PORTS, a dialog recorder and a fresh form. Members are built in declaration order,
// so dir exists before the paths and variables that use it.
struct LinkDialog : ::testing::Test {
  std::string dir = testsupport::TempDir("link_dialog");
  std::string sim_port = dir + "/instrument";
  ScopedEnv settings{"KIV7_SETTINGS", (dir + "/settings.ini").c_str()};
  std::unique_ptr<ScopedEnv> ports;
  RecordingDialogs dialogs;
  // Declared last, so the form is built after the environment and the recorder are in place.
  // Members are destroyed in reverse order, so it is also destroyed before them.
  TForm2 form{nullptr};

  void SetUp() override {
    // By default COM1 leads to the simulator's pseudo-terminal. The map is set before
    // AfterConstruction runs.
    MapPorts("COM1=" + sim_port);
    form.AfterConstruction();
  }
  void MapPorts(const std::string& map) {
    // The old binding is dropped before the new one is made. Without the reset, make_unique would
    // build the new one while the old still lived, and the old one's destruction would come after
    // it.
    ports.reset();
    ports = std::make_unique<ScopedEnv>("KIV7_PORTS", map.c_str());
  }
  // Shows the dialog modally, with a step run once it is up; a dialog
  // still up after max_ms is ended with -1 so a failure cannot hang.
  TModalResult Show(std::function<void()> step = nullptr, int max_ms = 15000) {
    // The step runs 200 ms later, from inside the modal loop that ShowModal enters. Its context is
    // the form's widget, so the step is not called once that widget is gone.
    if (step) QTimer::singleShot(200, form.Widget(), step);
    // The guard is a local timer, so it stops when Show returns and cannot end a later dialog. A
    // hung dialog ends with -1, which makes the caller's expectation of mrOk or mrCancel fail
    // instead of waiting.
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, [this] { form.SetModalResult(-1); });
    guard.start(max_ms);
    return form.ShowModal();
  }
};

TEST_F(LinkDialog, TransferEndsOkWithIdentityAndDump) {
  const std::string image = dir + "/image.bin";
  // The simulator writes the dump it sends to image.bin, which becomes the reference for the
  // received buffer.
  Simulator sim(sim_port, {"--press", "5", "--serial", "4321", "--subtype", "3", "--dump-out", image});
  ASSERT_TRUE(sim.Ready());
  EXPECT_FALSE(form.CheckBox1->Visible());
  EXPECT_EQ(Show(), mrOk);
  // The port is already closed when the dialog ends with mrOk.
  EXPECT_FALSE(form.CommPortDriver1->IsPortOpen());
  const TInstrumentIdentity& id = form.Identity();
  EXPECT_EQ(id.DeviceFamily, 18);
  EXPECT_EQ(id.DeviceSubtype, 3);
  EXPECT_EQ(id.DeviceSerial, 4321);
  EXPECT_EQ(id.DumpRecordCount, 5);
  const std::string expected = testsupport::ReadFile(image);
  ASSERT_FALSE(expected.empty());
  const TRecordDump& dump = form.Dump();
  // Only the first DumpLength bytes of the buffer are compared with the file.
  EXPECT_EQ(std::string(dump.DumpBuffer.begin(), dump.DumpBuffer.begin() + dump.DumpLength), expected);
  // What the dialog showed.
  EXPECT_EQ(U(form.Caption()), "Прием данных");
  EXPECT_EQ(U(form.StaticText2->Caption()), "Идет прием информации ...");
  EXPECT_EQ(U(form.StaticText5->Caption()), "ЛИВТ-КС7");
  EXPECT_EQ(form.StaticText1->Caption(), id.FirmwareDate);
  EXPECT_EQ(form.StaticText1->Caption().size(), 8u);  // dd.mm.yy
  EXPECT_EQ(form.ProgressBar1->Position(), 100);
  // A successful transfer records no message box and no dialog.
  EXPECT_TRUE(dialogs.boxes.empty());
  EXPECT_TRUE(dialogs.dialogs.empty());
}

TEST_F(LinkDialog, TheBarRisesWithTheCharactersOfTheAnnouncedRecords) {
  const struct {
    const char* what;
    std::vector<std::string> sim;
    size_t memory;  // bytes the records take
  } cases[] = {
      {"press records", {"--press", "60", "--subtype", "3"}, 60 * 22},
      {"acoustic records", {"--acoustic", "40"}, 40 * 32},
      {"bending records alone", {"--acoustic", "0", "--bending", "80"}, 80 * 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> args = c.sim;
    // Pieces with pauses, so the transfer takes a while as over a real line.
    args.insert(args.end(), {"--chunk", "64", "--delay-ms", "20"});
    Simulator sim(sim_port, args);
    ASSERT_TRUE(sim.Ready());
    // Every position the bar takes, with the characters received by then.
    std::vector<std::pair<int, size_t>> steps;
    auto* bar = static_cast<QProgressBar*>(form.ProgressBar1->Widget());
    // Each change of the bar's value is recorded with the character count at that moment. The
    // connection is removed after Show because the same form, and so the same bar, is reused by
    // the next case.
    const auto connection = QObject::connect(bar, &QProgressBar::valueChanged, [&](int value) {
      steps.emplace_back(value, form.Protocol().State().RxCount);
    });
    EXPECT_EQ(Show(), mrOk);
    QObject::disconnect(connection);
    ASSERT_FALSE(steps.empty());
    EXPECT_EQ(steps.back().first, 100);
    EXPECT_EQ(form.ProgressBar1->Position(), 100);
    // Example: 60 press records take 1320 bytes, so the reply is 2 + 2640 = 2642 characters.
    const size_t reply_chars = 2 + 2 * c.memory;  // 'S', the pairs, 'P'
    int previous = 0, halfway = -1;
    size_t distinct = 0;
    for (size_t k = 0; k < steps.size(); ++k) {
      const auto [value, received] = steps[k];
      EXPECT_GE(value, previous) << "step " << k;
      if (value != previous) ++distinct;
      previous = value;
      // The last step is the 100 set at the end marker; only the steps before it are checked
      // against the formula.
      if (k + 1 < steps.size()) {
        EXPECT_LT(value, 100) << "before the end marker";
        // The bar shows the share of the record characters received,
        // short of 100 until the end marker.
        if (value > 0) {
          // Subtracting 1 leaves out the leading 'S'. Example with 1320 bytes: 1321 characters
          // received gives 1320 * 100 / 2640 = 50. The value is capped at 99 and allowed to differ
          // by 1.
          EXPECT_NEAR(value, std::min(99.0, double(received - 1) * 100 / double(2 * c.memory)), 1.0);
        }
      }
      // halfway ends as the last value seen while at most half the reply had arrived, which is
      // 1321 characters for a 2642-character reply.
      if (received <= reply_chars / 2) halfway = value;
    }
    EXPECT_LE(halfway, 50) << "half-way through the reply";
    // How far below half depends on how often the port is read, not on the bar.
    EXPECT_GE(halfway, 20) << "half-way through the reply";
    // distinct counts every change of value, including the final move to 100.
    EXPECT_GE(distinct, 5u) << "the bar moves in many steps";
  }
}

// The form's probe on the open port: answered by an instrument, not by a
// silent one.
TEST_F(LinkDialog, TheProbeTellsWhetherTheInstrumentAnswers) {
  for (const bool silent : {false, true}) {
    SCOPED_TRACE(silent ? "silent" : "answering");
    // The answering simulator offers a single press record; the silent one answers nothing.
    Simulator sim(sim_port, silent ? std::vector<std::string>{"--silent"} : std::vector<std::string>{"--press", "1"});
    ASSERT_TRUE(sim.Ready());
    // The port is opened by hand, without the dialog, so Com_Connect probes a port that is already
    // open. It is closed at the end of each pass, before the next simulator is started.
    form.CommPortDriver1->SetPortName("\\\\.\\COM1");
    ASSERT_TRUE(form.CommPortDriver1->OpenPort());
    EXPECT_EQ(form.Com_Connect(), !silent);
    form.CommPortDriver1->ClosePort();
  }
}

TEST_F(LinkDialog, SilentInstrumentAndCancelEndWithThePortClosed) {
  Simulator sim(sim_port, {"--silent"});
  ASSERT_TRUE(sim.Ready());
  bool open_while_waiting = false;
  std::string status;
  // The step runs while the silent instrument is being waited for. It captures the port state and
  // the status text, then clicks Button1, the dialog's cancel button.
  EXPECT_EQ(Show([&] {
              open_while_waiting = form.CommPortDriver1->IsPortOpen();
              status = U(form.StaticText2->Caption());
              QTest::mouseClick(form.Button1->Widget(), Qt::LeftButton);
            }),
            mrCancel);
  EXPECT_TRUE(open_while_waiting);
  EXPECT_EQ(status, "Ожидание готовности прибора ...");
  EXPECT_FALSE(form.CommPortDriver1->IsPortOpen());
  // Cancelling stops Timer1 as well as closing the port.
  EXPECT_FALSE(form.Timer1->Enabled());
  EXPECT_TRUE(dialogs.dialogs.empty());
}

TEST_F(LinkDialog, ClosingTheWindowByTheSystemClosesThePortToo) {
  Simulator sim(sim_port, {"--silent"});
  ASSERT_TRUE(sim.Ready());
  // close() on the widget stands for the window system closing the window; it must give the same
  // result as the cancel button.
  EXPECT_EQ(Show([&] { form.Widget()->close(); }), mrCancel);
  EXPECT_FALSE(form.CommPortDriver1->IsPortOpen());
  EXPECT_FALSE(form.Timer1->Enabled());
}

TEST_F(LinkDialog, EachFailureShowsItsMessageAndCancelsWithThePortClosed) {
  const struct {
    const char* what;
    std::vector<std::string> sim;  // empty: no instrument on any port
    const char* dialog;            // an error dialog's text, or
    const char* box;               // a message box's text (captioned "Ошибка")
  } cases[] = {
      {"wrong family", {"--family", "17", "--press", "2"}, "Вы подключили не тот прибор !", nullptr},
      {"no data", {"--press", "0"}, "Нет данных для передачи!", nullptr},
      {"no instrument anywhere",
       {},
       nullptr,
       "Прибор не обнаружен! Проверте правильность подключения согласно инструкции!"},
  };
  for (const auto& c : cases) {
    // Each case reads its own recorder, so one case's messages are not counted in the next.
    RecordingDialogs seen;
    // The simulator lives only for one pass of the loop, so each case starts on a freshly started
    // instrument.
    std::unique_ptr<Simulator> sim;
    if (!c.sim.empty()) {
      // The map is set again in every case, because the no-instrument case points COM1 elsewhere.
      MapPorts("COM1=" + sim_port);
      sim = std::make_unique<Simulator>(sim_port, c.sim);
      ASSERT_TRUE(sim->Ready()) << c.what;
    } else {
      // Nothing in the test creates this path, so no port can answer.
      MapPorts("COM1=" + dir + "/absent");
    }
    EXPECT_EQ(Show(), mrCancel) << c.what;
    EXPECT_FALSE(form.CommPortDriver1->IsPortOpen()) << c.what;
    if (c.dialog) {
      ASSERT_EQ(seen.dialogs.size(), 1u) << c.what;
      EXPECT_EQ(U(seen.dialogs[0].text), c.dialog) << c.what;
      EXPECT_EQ(seen.dialogs[0].type, mtError) << c.what;
      EXPECT_TRUE(seen.boxes.empty()) << c.what;
    } else {
      ASSERT_EQ(seen.boxes.size(), 1u) << c.what;
      EXPECT_EQ(U(seen.boxes[0].text), c.box) << c.what;
      EXPECT_EQ(U(seen.boxes[0].caption), "Ошибка") << c.what;
      EXPECT_EQ(seen.boxes[0].flags, MB_OK | MB_ICONERROR) << c.what;
      EXPECT_TRUE(seen.dialogs.empty()) << c.what;
      // When the search fails, Label1 is left empty.
      EXPECT_EQ(U(form.Label1->Caption()), "") << c.what;
    }
  }
}

// The instrument's side of the line closing in the middle of the data reply
// ends the dialog at once as a damaged transfer, with the port closed.
TEST_F(LinkDialog, ALineThatGoesAwayEndsTheDialogAtOnce) {
  Simulator sim(sim_port, {"--acoustic", "30", "--vanish-after", "700"});
  ASSERT_TRUE(sim.Ready());
  // The time limit is a second short of kSilenceMs. The dialog must therefore end from the lost
  // line itself, before the silence watch could end it.
  EXPECT_EQ(Show(nullptr, int(kSilenceMs) - 1000), mrCancel);
  ASSERT_EQ(dialogs.dialogs.size(), 1u);
  EXPECT_EQ(U(dialogs.dialogs[0].text), "Ошибка приема данных!");
  EXPECT_EQ(dialogs.dialogs[0].type, mtError);
  EXPECT_TRUE(form.CommPortDriver1->LineLost());
  EXPECT_FALSE(form.CommPortDriver1->IsPortOpen());
  EXPECT_FALSE(form.SilenceTimer->Enabled());
  // Nothing from the partial reply is kept in the dump.
  EXPECT_EQ(form.Dump().DumpLength, 0u);
}

// A line gone quiet in the middle of the data reply: kSilenceMs after the
// last character the dialog ends as a damaged transfer, timed on the tick
// clock; the next transfer goes through on the freed port.
TEST_F(LinkDialog, ALineThatGoesQuietEndsTheDialogAfterTheSilence) {
  // The tick clock is replaced by a manual clock starting at 100000. From here on, the silence
  // timer moves only when AdvanceTimers is called.
  TManualClock clock(100000);
  ScopedTickClock scoped(clock.Source());
  {
    Simulator sim(sim_port, {"--acoustic", "30", "--stop-after", "700"});
    ASSERT_TRUE(sim.Ready());
    // ended_early starts true, so a step that returns before checking it also fails the
    // EXPECT_FALSE below.
    bool ended_early = true, watched = false;
    size_t received = 0;
    std::string status;
    const TModalResult result = Show([&] {
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // Waits up to 10 real seconds for 700 characters, moving the manual clock by 10 after each
      // sleep of about a millisecond.
      while (form.Protocol().State().RxCount < 700 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        AdvanceTimers(clock, 10);
      }
      received = form.Protocol().State().RxCount;
      status = U(form.StaticText2->Caption());
      watched = form.SilenceTimer->Enabled();
      if (!watched) return;
      // Moves to one tick short of DueTick, then one tick more. Example: with Now at 100500 and
      // DueTick at 105500, it advances 4999 and then 1. The protocol must not have ended before
      // that last tick.
      AdvanceTimers(clock, form.SilenceTimer->DueTick() - clock.Now() - 1);
      ended_early = form.Protocol().Ended();
      AdvanceTimers(clock, 1);
    });
    EXPECT_TRUE(watched) << "no silence watch once the reply began";
    EXPECT_EQ(result, mrCancel);
    EXPECT_EQ(received, 700u);
    EXPECT_EQ(status, "Идет прием информации ...");
    EXPECT_FALSE(ended_early);
    ASSERT_EQ(dialogs.dialogs.size(), 1u);
    EXPECT_EQ(U(dialogs.dialogs[0].text), "Ошибка приема данных!");
    EXPECT_FALSE(form.CommPortDriver1->IsPortOpen());
    EXPECT_NE(form.ProgressBar1->Position(), 100);
  }
  // A second transfer on the same form shows that the failed one left the port free.
  const std::string image = dir + "/image.bin";
  Simulator sim(sim_port, {"--acoustic", "4", "--dump-out", image});
  ASSERT_TRUE(sim.Ready());
  const TModalResult result = Show([&] {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The clock is manual, so the step has to keep driving the timers until the protocol ends.
    while (!form.Protocol().Ended() && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      AdvanceTimers(clock, 10);
    }
  });
  EXPECT_EQ(result, mrOk);
  const TRecordDump& dump = form.Dump();
  EXPECT_EQ(std::string(dump.DumpBuffer.begin(), dump.DumpBuffer.begin() + dump.DumpLength),
            testsupport::ReadFile(image));
}

// On the screen the refused transfer's box is captioned like the program's
// other error boxes.
TEST_F(LinkDialog, TheRefusedTransfersBoxOnTheScreenHasItsCaption) {
  // With these options the transfer is expected to end in the error box checked below.
  Simulator sim(sim_port, {"--acoustic", "6", "--extra", "40"});
  ASSERT_TRUE(sim.Ready());
  // ScreenDialogs is built in place for this test and reset right after polling stops, so it is
  // gone before the checks.
  std::optional<testsupport::ScreenDialogs> screen(std::in_place);
  std::string caption, text;
  QTimer poll;
  // Every 20 ms the poll scans the top-level widgets for a visible QMessageBox. It records the
  // box's caption and text, then closes it with done(0), so the modal dialog can go on.
  QObject::connect(&poll, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* box = qobject_cast<QMessageBox*>(w);
      if (!box || !box->isVisible()) continue;
      caption = box->windowTitle().toStdString();
      text = box->text().toStdString();
      box->done(0);
    }
  });
  poll.start(20);
  const TModalResult result = Show();
  poll.stop();
  screen.reset();
  EXPECT_EQ(result, mrCancel);
  EXPECT_EQ(text, "Ошибка приема данных!");
  EXPECT_EQ(caption, "Ошибка");
}

TEST_F(LinkDialog, IsAFixedDialogWithItsLabelsAndNoCloseBox) {
  EXPECT_EQ(form.BorderStyle(), bsDialog);
  EXPECT_TRUE(form.BorderIcons().Empty());
  EXPECT_EQ(form.Position(), poDesktopCenter);
  // As the window system gets it: no button on the frame, a fixed size.
  const QWidget* window = form.Widget();
  // None of the three frame button hints may be set.
  EXPECT_FALSE(window->windowFlags() &
               (Qt::WindowCloseButtonHint | Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
  // Equal minimum and maximum sizes mean the window cannot be resized.
  EXPECT_EQ(window->minimumSize(), window->maximumSize());
  const struct {
    TControl* control;
    const char* caption;
    TControl* parent;
  } texts[] = {
      {form.GroupBox1, "Информация", &form},
      {form.Label2, "Тип прибора:", form.GroupBox1},
      {form.Label3, "Версия ПО:", form.GroupBox1},
      {form.Label4, "Количество записей:", form.GroupBox1},
      {form.StaticText5, "", form.GroupBox1},
      {form.StaticText1, "", form.GroupBox1},
      {form.StaticText7, "", form.GroupBox1},
      {form.Button1, "Отмена", &form},
      {form.CheckBox1, "Сохранить двоичный файл", &form},
  };
  for (const auto& t : texts) {
    EXPECT_EQ(U(t.control->Caption()), t.caption) << t.control->Name();
    EXPECT_EQ(t.control->Parent(), t.parent) << t.control->Name();
  }
  EXPECT_TRUE(form.StaticText2->Font().Style().Contains(fsBold));
  EXPECT_EQ(form.ProgressBar1->Min(), 0);
  EXPECT_EQ(form.ProgressBar1->Max(), 100);
  EXPECT_TRUE(form.Button1->Cancel());
}

TEST_F(LinkDialog, PortSearchNamesThePortsInTurnUntilTheInstrumentAnswers) {
  Simulator sim(sim_port, {"--press", "2", "--subtype", "3"});
  ASSERT_TRUE(sim.Ready());
  // COM1 and COM2 lead to paths that are never created; only COM3 reaches the simulator.
  MapPorts("COM1=" + dir + "/absent1;COM2=" + dir + "/absent2;COM3=" + sim_port);
  // Built before Show, so every caption painted during the search is recorded. A caption that is
  // replaced before it is painted would not appear.
  PaintedTexts search(form.Label1);
  // The limit is longer than the default because two absent ports are tried first.
  EXPECT_EQ(Show(nullptr, 20000), mrOk);
  // One search caption per port tried, in map order, then the found caption naming COM3.
  EXPECT_EQ(search.texts, (std::vector<std::string>{
                              "Поиск прибора....ComPort №\\\\.\\COM1",
                              "Поиск прибора....ComPort №\\\\.\\COM2",
                              "Поиск прибора....ComPort №\\\\.\\COM3",
                              "Прибор найден ComPort №\\\\.\\COM3",
                          }));
  EXPECT_EQ(form.Identity().DeviceFamily, 18);
}

}  // namespace receive_test
