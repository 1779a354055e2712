// The serial port component on a form: the link dialog's CommPortDriver1 is
// stored with the form and read back with the settings it was given.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "app/CPDrv.h"
#include "tests/support/published_values.h"
#include "tests/support/testsupport.h"
#include "toolkit/core/typinfo.h"

namespace cpdrv_published_test {

// A form holding one port component.
struct Form {
  TComponent root{nullptr};
  TCommPortDriver* port = new TCommPortDriver(&root);
  Form() {
    root.SetName("Form2");
    port->SetName("CommPortDriver1");
  }
};

// The link dialog's form class as a designer makes it: it publishes its
// handlers of the port's events, which note each call.
class TPortForm : public TComponent {
  KIV7_PERSISTENT(TPortForm)

 public:
  explicit TPortForm(TComponent* owner) : TComponent(owner) {
    SetName("Form2");
    port->SetName("CommPortDriver1");
  }
  TCommPortDriver* port = new TCommPortDriver(this);
  std::string received;
  void CommPortDriver1ReceiveData(TComponent* sender, const void*, uint32_t size) {
    if (sender == port) received += "data " + std::to_string(size) + " ";
  }
  void CommPortDriver1ReceivePacket(TComponent* sender, const void*, uint32_t size) {
    if (sender == port) received += "packet " + std::to_string(size) + " ";
  }
};

const TClassInfo& TPortForm::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TPortForm>, "TPortForm", &TComponent::StaticClassInfo(),
                               [](TPublisher<TPortForm>& p) {
                                 p.Method("CommPortDriver1ReceiveData", &TPortForm::CommPortDriver1ReceiveData);
                                 p.Method("CommPortDriver1ReceivePacket", &TPortForm::CommPortDriver1ReceivePacket);
                               });
  return info;
}

using published_values::ValueText;

// Every value property of the component, as text, in publication order.
std::vector<std::pair<std::string, std::string>> AllValues(TCommPortDriver* port) {
  std::vector<std::pair<std::string, std::string>> values;
  for (const TPropInfo* prop : port->ClassInfo()->Properties())
    if (prop->Kind() != tkMethod) values.emplace_back(prop->Name, ValueText(port, prop->Name));
  return values;
}

TEST(CommPortPublishing, AConfiguredPortStreamsOutAndBackWithTheSameSettings) {
  // Each case sets its properties in order; the first is never the default.
  // The copy read back must hold every setting the original holds, also
  // those the setters derive from each other.
  const std::vector<std::vector<std::pair<const char*, const char*>>> cases = {
      {{"Port", "pnCOM1"}},
      {{"Port", "pnCOM16"}},
      {{"Port", "pnCustom"}},
      {{"PortName", "\\\\.\\COM30"}},
      {{"PortName", "/dev/ttyUSB0"}},
      {{"BaudRate", "br115200"}},
      {{"BaudRate", "brCustom"}},
      {{"BaudRateValue", "250000"}},
      {{"BaudRateValue", "115200"}},
      {{"DataBits", "db7BITS"}},
      {{"StopBits", "sb2BITS"}},
      {{"StopBits", "sb1HALFBITS"}},
      {{"Parity", "ptEVEN"}},
      {{"Parity", "ptSPACE"}},
      {{"HwFlow", "hfNONE"}},
      {{"HwFlow", "hfRTSCTS"}},
      {{"SwFlow", "sfXONXOFF"}},
      {{"InBufSize", "4096"}},
      {{"InBufSize", "128"}, {"PacketSize", "3000"}},
      {{"OutBufSize", "8192"}},
      {{"PacketSize", "64"}},
      {{"PacketTimeout", "300"}},
      // A time-out the default delay would correct, stored before the
      // shorter delay it was valid for.
      {{"PollingDelay", "20"}, {"PacketTimeout", "25"}},
      {{"PollingDelay", "200"}},
      {{"PacketMode", "pmPass"}},
      {{"EnableDTROnOpen", "False"}},
      {{"OutputTimeout", "65535"}},
      {{"InputTimeout", "70000"}},
      {{"CheckLineStatus", "True"}},
      // The link dialog's own settings.
      {{"PortName", "\\\\.\\COM1"}, {"BaudRate", "br115200"}, {"StopBits", "sb2BITS"}, {"HwFlow", "hfNONE"}},
  };
  for (const auto& settings : cases) {
    std::string what;
    for (const auto& [name, value] : settings) what += std::string(name) + "=" + value + " ";
    SCOPED_TRACE(what);
    Form original;
    {
      Form fresh;
      ASSERT_NE(ValueText(fresh.port, settings[0].first), settings[0].second) << "the case would test the default";
    }
    for (const auto& [name, value] : settings)
      published_values::SetValueText(original.root, original.port, name, value);
    const std::string text = testsupport::FormText(&original.root);
    EXPECT_NE(text.find("object CommPortDriver1: TCommPortDriver"), std::string::npos) << text;
    Form copy;
    testsupport::ReadFormText(text, &copy.root);
    EXPECT_EQ(AllValues(copy.port), AllValues(original.port)) << text;
  }
}

// The names a stored form uses, in the component's order, and a form that
// names handlers for the events reads.
TEST(CommPortPublishing, PublishesTheSettingsAndEventsInOrder) {
  std::vector<std::string> names;
  for (const auto& prop : TCommPortDriver::StaticClassInfo().OwnProperties()) names.push_back(prop->Name);
  EXPECT_EQ(names, (std::vector<std::string>{
                       "Port", "PortName", "BaudRate", "BaudRateValue", "DataBits", "StopBits", "Parity", "HwFlow",
                       "SwFlow", "InBufSize", "OutBufSize", "PacketSize", "PacketTimeout", "PacketMode",
                       "PollingDelay", "EnableDTROnOpen", "OutputTimeout", "InputTimeout", "CheckLineStatus",
                       "OnReceiveData", "OnReceivePacket"}));
  TPortForm form(nullptr);
  const std::string text =
      "object Form2: TPortForm\n"
      "  object CommPortDriver1: TCommPortDriver\n"
      "    BaudRate = br115200\n"
      "    OnReceiveData = CommPortDriver1ReceiveData\n"
      "    OnReceivePacket = CommPortDriver1ReceivePacket\n"
      "  end\n"
      "end\n";
  EXPECT_NO_THROW(testsupport::ReadFormText(text, &form));
  EXPECT_EQ(form.port->BaudRateValue(), 115200u);
}

// The events bind the form's published methods by their stored names, are
// written by those names and read back into another form call its methods;
// handlers set in code are not written, and a name the form does not publish
// is a read error.
TEST(CommPortPublishing, EventsStreamAsTheFormsMethodNames) {
  TPortForm first(nullptr);
  testsupport::ReadFormText(
      "object Form2: TPortForm\n  object CommPortDriver1: TCommPortDriver\n"
      "    OnReceiveData = CommPortDriver1ReceiveData\n    OnReceivePacket = CommPortDriver1ReceivePacket\n"
      "  end\nend\n",
      &first);
  const std::string text = testsupport::FormText(&first);
  EXPECT_NE(text.find("OnReceiveData = CommPortDriver1ReceiveData"), std::string::npos) << text;
  EXPECT_NE(text.find("OnReceivePacket = CommPortDriver1ReceivePacket"), std::string::npos) << text;
  TPortForm second(nullptr);
  testsupport::ReadFormText(text, &second);
  const char bytes[] = "abc";
  second.port->OnReceiveData(second.port, bytes, 3);
  second.port->OnReceivePacket(second.port, bytes, 2);
  EXPECT_EQ(second.received, "data 3 packet 2 ");
  EXPECT_EQ(first.received, "");

  second.port->OnReceiveData = [](TComponent*, const void*, uint32_t) {};
  const std::string in_code = testsupport::FormText(&second);
  EXPECT_EQ(in_code.find("OnReceiveData"), std::string::npos) << in_code;
  EXPECT_NE(in_code.find("OnReceivePacket = CommPortDriver1ReceivePacket"), std::string::npos) << in_code;

  TPortForm third(nullptr);
  EXPECT_THROW(testsupport::ReadFormText("object Form2: TPortForm\n  object CommPortDriver1: TCommPortDriver\n"
                                         "    OnReceiveData = CommPortDriver1Other\n  end\nend\n",
                                         &third),
               EReadError);
  EXPECT_FALSE(third.port->OnReceiveData);
}

}  // namespace cpdrv_published_test
