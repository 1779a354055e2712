// The report library's components as a stored form holds them: each streams
// out as its own class with what it publishes, and a form read from that text
// gives the same values and writes the same text again. A handler named for
// an event binds the form's published method of that name.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "report/fr_ctrls.h"
#include "report/fr_dbset.h"
#include "report/fr_dset.h"
#include "report/fr_globals.h"
#include "report/fr_preview.h"
#include "report/fr_report.h"
#include "tests/support/testsupport.h"
#include "toolkit/core/exceptions.h"
#include "toolkit/ui/extctrls.h"

namespace publish_stream_test {

namespace {

// A component of the case's class, named as the form names it, on `owner`.
using Make = std::function<TComponent*(TComponent& owner)>;

// One component class's round trip. set changes published properties on the made component, and
// check verifies them after the text is read into a fresh form.
struct StreamCase {
  const char* what;
  Make make;
  std::function<void(TComponent&)> set;
  std::vector<std::string> written;  // lines the form's text holds
  std::function<void(TComponent&)> check;
};

// Every component is named Obj, which the expected "object Obj:" lines and FindComponent below
// rely on.
template <class C>
Make Maker() {
  return [](TComponent& owner) -> TComponent* {
    auto* made = new C(&owner);
    made->SetName("Obj");
    return made;
  };
}

// The form's text with a line naming a handler for `event` on Obj.
std::string WithHandler(const std::string& text, const std::string& event,
                        const std::string& handler = "FormHandler") {
  // With Obj as the form's only component, the last two-space "end" closes its nested block. The
  // handler line goes before it, indented one level deeper and ended with CRLF. Text without that
  // line comes back unchanged, so a later read sees no handler.
  const size_t end = text.rfind("  end");
  if (end == std::string::npos) return text;
  std::string named = text;
  named.insert(end, "    " + event + " = " + handler + "\r\n");
  return named;
}

TEST(PublishedStreaming, ComponentsStreamOutAndBack) {
  frGlobals();
  // The "as made" row sets nothing and checks that the preview panel's defaults, both scroll bars
  // and no toolbar, survive the round trip.
  const StreamCase cases[] = {
      {"a report", Maker<TfrReport>(),
       [](TComponent& c) {
         auto& r = static_cast<TfrReport&>(c);
         r.Title = "Protocol";
         r.ModalPreview = false;
       },
       {"object Obj: TfrReport", "ModalPreview = False", "Title = 'Protocol'"},
       [](TComponent& c) {
         auto& r = static_cast<TfrReport&>(c);
         EXPECT_EQ(r.Title, "Protocol");
         EXPECT_FALSE(r.ModalPreview);
       }},
      {"a preview panel", Maker<TfrPreview>(),
       [](TComponent& c) {
         auto& p = static_cast<TfrPreview&>(c);
         p.SetScrollBars(ssVertical);
         p.SetShowToolbar(true);
       },
       {"object Obj: TfrPreview", "ScrollBars = ssVertical", "ShowToolbar = True"},
       [](TComponent& c) {
         auto& p = static_cast<TfrPreview&>(c);
         EXPECT_EQ(p.ScrollBars(), ssVertical);
         EXPECT_TRUE(p.ShowToolbar());
       }},
      {"a preview panel as made", Maker<TfrPreview>(), [](TComponent&) {}, {"object Obj: TfrPreview"},
       [](TComponent& c) {
         auto& p = static_cast<TfrPreview&>(c);
         EXPECT_EQ(p.ScrollBars(), ssBoth);
         EXPECT_FALSE(p.ShowToolbar());
       }},
      {"a toolbar button", Maker<TfrTBButton>(),
       [](TComponent& c) {
         auto& b = static_cast<TfrTBButton&>(c);
         b.SetAlign(alTop);
         b.SetFlat(false);
       },
       {"object Obj: TfrTBButton", "Align = alTop", "Flat = False"},
       [](TComponent& c) {
         auto& b = static_cast<TfrTBButton&>(c);
         EXPECT_EQ(b.Align(), alTop);
         EXPECT_FALSE(b.Flat());
       }},
      {"a toolbar separator", Maker<TfrTBSeparator>(),
       [](TComponent& c) {
         auto& s = static_cast<TfrTBSeparator&>(c);
         s.SetAlign(alRight);
         s.SetDrawBevel(false);
         s.SetWidth(12);
         s.SetHeight(20);
       },
       {"object Obj: TfrTBSeparator", "Align = alRight", "DrawBevel = False", "Height = 20", "Width = 12"},
       [](TComponent& c) {
         auto& s = static_cast<TfrTBSeparator&>(c);
         EXPECT_EQ(s.Align(), alRight);
         EXPECT_FALSE(s.DrawBevel());
         EXPECT_EQ(s.Width(), 12);
         EXPECT_EQ(s.Height(), 20);
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TComponent written(nullptr);
    written.SetName("Form1");
    // The component is made on the written root and its properties are set before the root is
    // streamed.
    c.set(*c.make(written));
    const std::string text = testsupport::FormText(&written);
    // Each expected line only has to appear somewhere in the text; order and other lines are free.
    for (const std::string& line : c.written) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    TComponent read(nullptr);
    read.SetName("Form1");
    // The read root already holds an Obj of the same class, so reading fills that component, which
    // target then checks.
    TComponent* target = c.make(read);
    testsupport::ReadFormText(text, &read);
    // Writing the read form must reproduce the text exactly, so the round trip neither loses nor
    // adds anything.
    EXPECT_EQ(testsupport::FormText(&read), text);
    c.check(*target);
  }
}

// A form read into a root that lacks its components makes each by the class
// it was written under: the report's components are registered.
TEST(PublishedStreaming, AFormLackingItsComponentsMakesThemByClass) {
  frGlobals();
  const std::pair<const char*, Make> components[] = {
      {"TfrReport", Maker<TfrReport>()},           {"TfrPreview", Maker<TfrPreview>()},
      {"TfrSpeedButton", Maker<TfrSpeedButton>()}, {"TfrTBButton", Maker<TfrTBButton>()},
      {"TfrTBSeparator", Maker<TfrTBSeparator>()}, {"TfrUserDataset", Maker<TfrUserDataset>()},
      {"TfrDBDataSet", Maker<TfrDBDataSet>()},
  };
  for (const auto& [cls, make] : components) {
    SCOPED_TRACE(cls);
    TComponent written(nullptr);
    written.SetName("Form1");
    make(written);
    const std::string text = testsupport::FormText(&written);
    // The read root holds no components, so Obj exists after reading only if the class named in
    // the text was found and made.
    TComponent read(nullptr);
    testsupport::ReadFormText(text, &read);
    TComponent* made = read.FindComponent("Obj");
    ASSERT_NE(made, nullptr) << text;
    // The name must be the written class itself, not a base class.
    EXPECT_EQ(made->ClassName(), cls);
    EXPECT_EQ(testsupport::FormText(&read), text);
  }
}

// A report refers to the preview panel it shows its pages on by name.
TEST(PublishedStreaming, AReportKeepsItsPreviewPanel) {
  frGlobals();
  TComponent written(nullptr);
  written.SetName("Form1");
  auto* report = new TfrReport(&written);
  report->SetName("frReport1");
  auto* panel = new TfrPreview(&written);
  panel->SetName("frPreview1");
  // Both components sit on the same root, so the report writes its Preview by the panel's name.
  report->SetPreview(panel);
  const std::string text = testsupport::FormText(&written);
  EXPECT_NE(text.find("Preview = frPreview1"), std::string::npos) << text;
  TComponent read(nullptr);
  read.SetName("Form1");
  // Components with the same names are made in the read root first. The name in the text must
  // resolve to panel_read, the read form's own panel, not the panel that was written.
  auto* report_read = new TfrReport(&read);
  report_read->SetName("frReport1");
  auto* panel_read = new TfrPreview(&read);
  panel_read->SetName("frPreview1");
  testsupport::ReadFormText(text, &read);
  EXPECT_EQ(report_read->Preview(), panel_read);
}

// A form class that publishes a handler for each event of the cases below,
// as a designer names them: Handler<n> notes n when it is called.
class TEventsForm;

struct EventCase {
  Make make;
  const char* event;
  int tag;  // the handler's number
  // Registers Handler<tag> as a published method of TEventsForm.
  std::function<void(TPublisher<TEventsForm>&)> publish;
  std::function<void(TComponent&)> raise;  // calls the component's handler
};

class TEventsForm : public TComponent {
  KIV7_PERSISTENT(TEventsForm)

 public:
  explicit TEventsForm(TComponent* owner) : TComponent(owner) { SetName("Form1"); }
  // Tags in the order the form's handlers ran.
  std::vector<int> calls;

  // Record ignores its arguments. Args only gives each instantiation its event handler's parameter
  // list, so one template serves events of every signature.
  template <int Tag, class... Args>
  void Record(Args...) {
    calls.push_back(Tag);
  }
};

// The case of `event` on the component `make` makes, handled by Handler<Tag>
// taking Args.
template <int Tag, class... Args>
EventCase Handled(Make make, const char* event, std::function<void(TComponent&)> raise) {
  // The publish lambda captures nothing and builds the method name from Tag, so case 3 publishes
  // Handler3 bound to Record<3, int>.
  return EventCase{std::move(make), event, Tag,
                   [](TPublisher<TEventsForm>& p) {
                     p.Method(("Handler" + std::to_string(Tag)).c_str(), &TEventsForm::Record<Tag, Args...>);
                   },
                   std::move(raise)};
}

template <class C>
C& As(TComponent& c) {
  return static_cast<C&>(c);
}

const std::vector<EventCase>& EventCases() {
  using R = TfrReport;
  using B = TfrTBButton;
  using U = TfrUserDataset;
  using D = TfrDBDataSet;
  // Built once, on the first call. Tags 1 to 35 are all different, so every published method name
  // is unique. OnFirst, OnNext, OnPrior and OnCheckEOF appear for both dataset classes with
  // separate handlers. The raise lambdas pass null or zero arguments, which Record ignores.
  static const std::vector<EventCase> cases = {
      Handled<1>(Maker<R>(), "OnBeginDoc", [](TComponent& c) { As<R>(c).OnBeginDoc(); }),
      Handled<2>(Maker<R>(), "OnEndDoc", [](TComponent& c) { As<R>(c).OnEndDoc(); }),
      Handled<3, int>(Maker<R>(), "OnBeginPage", [](TComponent& c) { As<R>(c).OnBeginPage(0); }),
      Handled<4, int>(Maker<R>(), "OnEndPage", [](TComponent& c) { As<R>(c).OnEndPage(0); }),
      Handled<5, TfrBand*>(Maker<R>(), "OnBeginBand", [](TComponent& c) { As<R>(c).OnBeginBand(nullptr); }),
      Handled<6, TfrBand*>(Maker<R>(), "OnEndBand", [](TComponent& c) { As<R>(c).OnEndBand(nullptr); }),
      Handled<7, const AnsiString&, Variant&>(Maker<R>(), "OnGetValue",
                                              [](TComponent& c) {
                                                Variant value;
                                                As<R>(c).OnGetValue("N", value);
                                              }),
      Handled<8, TStrings*, TfrView*>(Maker<R>(), "OnBeforePrint",
                                      [](TComponent& c) { As<R>(c).OnBeforePrint(nullptr, nullptr); }),
      Handled<9, const AnsiString&, const Variant&, const Variant&, const Variant&, Variant&>(
          Maker<R>(), "OnUserFunction",
          [](TComponent& c) {
            Variant value;
            As<R>(c).OnUserFunction("F", Variant(), Variant(), Variant(), value);
          }),
      Handled<10, int>(Maker<R>(), "OnProgress", [](TComponent& c) { As<R>(c).OnProgress(1); }),
      Handled<11, TfrBand*>(Maker<R>(), "OnBeginColumn", [](TComponent& c) { As<R>(c).OnBeginColumn(nullptr); }),
      Handled<12, int, int&>(Maker<R>(), "OnPrintColumn",
                             [](TComponent& c) {
                               int width = 0;
                               As<R>(c).OnPrintColumn(1, width);
                             }),
      Handled<13, TfrPage*>(Maker<R>(), "OnManualBuild", [](TComponent& c) { As<R>(c).OnManualBuild(nullptr); }),
      Handled<14, TfrView*>(Maker<R>(), "OnObjectClick", [](TComponent& c) { As<R>(c).OnObjectClick(nullptr); }),
      Handled<15, TfrView*, int&>(Maker<R>(), "OnMouseOverObject",
                                  [](TComponent& c) {
                                    int cursor = 0;
                                    As<R>(c).OnMouseOverObject(nullptr, cursor);
                                  }),
      Handled<16>(Maker<R>(), "OnPrintReport", [](TComponent& c) { As<R>(c).OnPrintReport(); }),
      Handled<17, TComponent*>(Maker<R>(), "OnCustomizeObject", [](TComponent& c) { As<R>(c).OnCustomizeObject(&c); }),
      Handled<18, TComponent*, int>(Maker<TfrPreview>(), "OnPageChanged",
                                    [](TComponent& c) { As<TfrPreview>(c).OnPageChanged(&c, 1); }),
      Handled<19, TComponent*>(Maker<B>(), "OnClick", [](TComponent& c) { As<B>(c).OnClick(&c); }),
      Handled<20, TComponent*>(Maker<B>(), "OnDblClick", [](TComponent& c) { As<B>(c).OnDblClick(&c); }),
      Handled<21, TComponent*, TMouseButton, TShiftState, int, int>(
          Maker<B>(), "OnMouseDown", [](TComponent& c) { As<B>(c).OnMouseDown(&c, mbLeft, {}, 1, 1); }),
      Handled<22, TComponent*, TShiftState, int, int>(
          Maker<B>(), "OnMouseMove", [](TComponent& c) { As<B>(c).OnMouseMove(&c, {}, 1, 1); }),
      Handled<23, TComponent*, TMouseButton, TShiftState, int, int>(
          Maker<B>(), "OnMouseUp", [](TComponent& c) { As<B>(c).OnMouseUp(&c, mbLeft, {}, 1, 1); }),
      Handled<24, TComponent*>(Maker<B>(), "OnMouseEnter", [](TComponent& c) { As<B>(c).OnMouseEnter(&c); }),
      Handled<25, TComponent*>(Maker<B>(), "OnMouseLeave", [](TComponent& c) { As<B>(c).OnMouseLeave(&c); }),
      Handled<26, TComponent*>(Maker<U>(), "OnFirst", [](TComponent& c) { As<U>(c).OnFirst(&c); }),
      Handled<27, TComponent*>(Maker<U>(), "OnNext", [](TComponent& c) { As<U>(c).OnNext(&c); }),
      Handled<28, TComponent*>(Maker<U>(), "OnPrior", [](TComponent& c) { As<U>(c).OnPrior(&c); }),
      Handled<29, TComponent*, bool&>(Maker<U>(), "OnCheckEOF",
                                      [](TComponent& c) {
                                        bool eof = false;
                                        As<U>(c).OnCheckEOF(&c, eof);
                                      }),
      Handled<30, TComponent*, bool&>(Maker<D>(), "OnCheckEOF",
                                      [](TComponent& c) {
                                        bool eof = false;
                                        As<D>(c).OnCheckEOF(&c, eof);
                                      }),
      Handled<31, TComponent*>(Maker<D>(), "OnFirst", [](TComponent& c) { As<D>(c).OnFirst(&c); }),
      Handled<32, TComponent*>(Maker<D>(), "OnNext", [](TComponent& c) { As<D>(c).OnNext(&c); }),
      Handled<33, TComponent*>(Maker<D>(), "OnPrior", [](TComponent& c) { As<D>(c).OnPrior(&c); }),
      Handled<34, TComponent*>(Maker<D>(), "OnOpen", [](TComponent& c) { As<D>(c).OnOpen(&c); }),
      Handled<35, TComponent*>(Maker<D>(), "OnClose", [](TComponent& c) { As<D>(c).OnClose(&c); }),
  };
  return cases;
}

const TClassInfo& TEventsForm::StaticClassInfo() {
  // The class info publishes every case's handler under TComponent's info as parent, so each
  // TEventsForm publishes all 35 methods whatever component it holds.
  static const TClassInfo info(kClassOf<TEventsForm>, "TEventsForm", &TComponent::StaticClassInfo(),
                               [](TPublisher<TEventsForm>& p) {
                                 for (const EventCase& c : EventCases()) c.publish(p);
                               });
  return info;
}

// Each published event streams out and back by its handler's name: a form
// naming the form's published method binds it, writes it again by that
// name, and the handler read back calls that method of the form read into.
TEST(PublishedStreaming, EventsBindTheFormsMethodsAndStreamOutAndBack) {
  frGlobals();
  for (const EventCase& c : EventCases()) {
    SCOPED_TRACE(c.event);
    const std::string handler = "Handler" + std::to_string(c.tag);
    TEventsForm first(nullptr);
    c.make(first);
    // The handler line is spliced into the first form's own text and read back into that form,
    // which binds the event to its Handler<tag>.
    testsupport::ReadFormText(WithHandler(testsupport::FormText(&first), c.event, handler), &first);
    const std::string written = testsupport::FormText(&first);
    // The bound handler is written again under the method's name.
    EXPECT_NE(written.find(std::string(c.event) + " = " + handler), std::string::npos) << written;

    TEventsForm second(nullptr);
    TComponent* target = c.make(second);
    // Reading the text into a second form binds the handler by name to the second form's method.
    testsupport::ReadFormText(written, &second);
    EXPECT_EQ(testsupport::FormText(&second), written);
    EXPECT_NO_THROW(c.raise(*target));
    // Only the second form records the call and first.calls stays empty, so the handler belongs to
    // the form read into and is not carried over from the first.
    EXPECT_EQ(second.calls, std::vector<int>{c.tag});
    EXPECT_TRUE(first.calls.empty());
  }
}

// A handler the form does not publish is a read error; a name for an event
// nobody publishes is refused.
TEST(PublishedStreaming, AHandlerTheFormDoesNotPublishIsAReadError) {
  frGlobals();
  for (const EventCase& c : EventCases()) {
    SCOPED_TRACE(c.event);
    TEventsForm form(nullptr);
    c.make(form);
    const std::string text = testsupport::FormText(&form);
    // FormHandler, the default name WithHandler uses, is not among the published methods, so
    // binding it is an EReadError. An unknown event name only has to throw something.
    EXPECT_THROW(testsupport::ReadFormText(WithHandler(text, c.event), &form), EReadError);
    EXPECT_ANY_THROW(testsupport::ReadFormText(WithHandler(text, "OnNothingAtAll"), &form));
  }
}

}  // namespace

}  // namespace publish_stream_test
