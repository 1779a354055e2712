// The report library's components as a stored form holds them: each streams
// out as its own class with what it publishes, and a form read from that text
// gives the same values and writes the same text again. Events are bound in
// code; a form that names a handler for one reads.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "report/fr_dbset.h"
#include "report/fr_ctrls.h"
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

struct StreamCase {
  const char* what;
  Make make;
  std::function<void(TComponent&)> set;
  std::vector<std::string> written;  // lines the form's text holds
  std::function<void(TComponent&)> check;
};

template <class C>
Make Maker() {
  return [](TComponent& owner) -> TComponent* {
    auto* made = new C(&owner);
    made->SetName("Obj");
    return made;
  };
}

// The form's text with a line naming a handler for `event` on Obj.
std::string WithHandler(const std::string& text, const std::string& event) {
  const size_t end = text.rfind("  end");
  if (end == std::string::npos) return text;
  std::string named = text;
  named.insert(end, "    " + event + " = FormHandler\r\n");
  return named;
}

TEST(PublishedStreaming, ComponentsStreamOutAndBack) {
  frGlobals();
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
    c.set(*c.make(written));
    const std::string text = testsupport::FormText(&written);
    for (const std::string& line : c.written) EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
    TComponent read(nullptr);
    read.SetName("Form1");
    TComponent* target = c.make(read);
    testsupport::ReadFormText(text, &read);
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
      {"TfrTBSeparator", Maker<TfrTBSeparator>()},
  };
  for (const auto& [cls, make] : components) {
    SCOPED_TRACE(cls);
    TComponent written(nullptr);
    written.SetName("Form1");
    make(written);
    const std::string text = testsupport::FormText(&written);
    TComponent read(nullptr);
    testsupport::ReadFormText(text, &read);
    TComponent* made = read.FindComponent("Obj");
    ASSERT_NE(made, nullptr) << text;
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
  report->SetPreview(panel);
  const std::string text = testsupport::FormText(&written);
  EXPECT_NE(text.find("Preview = frPreview1"), std::string::npos) << text;
  TComponent read(nullptr);
  read.SetName("Form1");
  auto* report_read = new TfrReport(&read);
  report_read->SetName("frReport1");
  auto* panel_read = new TfrPreview(&read);
  panel_read->SetName("frPreview1");
  testsupport::ReadFormText(text, &read);
  EXPECT_EQ(report_read->Preview(), panel_read);
}

// A stored form that names a handler for any published event reads; one
// naming an event nobody publishes is refused.
TEST(PublishedStreaming, FormsNamingHandlersOfPublishedEventsRead) {
  frGlobals();
  const struct {
    Make make;
    std::vector<std::string> events;
  } components[] = {
      {Maker<TfrReport>(),
       {"OnBeginDoc", "OnEndDoc", "OnBeginPage", "OnEndPage", "OnBeginBand", "OnEndBand", "OnGetValue",
        "OnBeforePrint", "OnUserFunction", "OnProgress", "OnBeginColumn", "OnPrintColumn", "OnManualBuild",
        "OnObjectClick", "OnMouseOverObject", "OnPrintReport", "OnCustomizeObject"}},
      {Maker<TfrPreview>(), {"OnPageChanged"}},
      {Maker<TfrTBButton>(), {"OnClick", "OnMouseEnter"}},
      {Maker<TfrUserDataset>(), {"OnFirst", "OnNext", "OnPrior", "OnCheckEOF"}},
      {Maker<TfrDBDataSet>(), {"OnCheckEOF", "OnFirst", "OnNext", "OnPrior", "OnOpen", "OnClose"}},
  };
  for (const auto& component : components) {
    TComponent form(nullptr);
    form.SetName("Form1");
    component.make(form);
    const std::string text = testsupport::FormText(&form);
    for (const std::string& event : component.events) {
      SCOPED_TRACE(event);
      EXPECT_NO_THROW(testsupport::ReadFormText(WithHandler(text, event), &form)) << WithHandler(text, event);
    }
    EXPECT_ANY_THROW(testsupport::ReadFormText(WithHandler(text, "OnNothingAtAll"), &form));
  }
}

}  // namespace

}  // namespace publish_stream_test
