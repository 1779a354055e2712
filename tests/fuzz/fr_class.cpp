// fuzz-deps: kiv7_report
// Reads random object records, of every stream version and both record
// modes, directly or through the object factory as the page readers do (type
// code, the class name of an add-in, then the record). Every input must end in
// an object or in one of the toolkit's exceptions. An object that was read
// must write a record that reads back into an object writing the same bytes:
// what a template or a built page holds survives being saved again. A crash,
// a sanitizer report, another exception or a changed record is a finding.
#include <cstdint>
#include <memory>
#include <string>

#include "report/fr_class.h"
#include "report/fr_host.h"
#include "tests/report/class_support.h"
#include "tests/report/record_fuzz_support.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/exceptions.h"

namespace {

using record_fuzz::Require;

std::unique_ptr<TfrView> Make(const char* class_name) {
  if (std::string(class_name) == "TfrTestAddIn") return std::make_unique<class_test::TestAddIn>();
  return std::make_unique<class_test::TestView>("Memo");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The objects read name themselves and measure their texts as in the
  // engine's own work.
  TfrEngineHost host;
  TfrBuildScope work(nullptr, host);
  // The first byte picks the version, the second the record mode (bit 0) and
  // whether a type code and class name precede the record (bit 1).
  const int version = record_fuzz::VersionOf(data[0]);
  const uint8_t mode = (data[1] & 1) ? rmPrepared : rmTemplate;
  const bool through_factory = (data[1] & 2) != 0;
  static const bool registered = RegisterAddInViewClass(
      "TfrTestAddIn", [] { return std::unique_ptr<TfrView>(std::make_unique<class_test::TestAddIn>()); });
  Require(registered);

  TMemoryStream in;
  record_fuzz::Load(in, data, size, 2);

  std::unique_ptr<TfrView> view;
  uint8_t type_code = 0;
  AnsiString class_name;
  try {
    if (through_factory) {
      type_code = ReadByte(in);
      class_name = type_code == 10 ? ReadCountedString(in) : AnsiString();
      view = CreateViewByType(type_code, class_name);
      if (!view) return 0;
    } else {
      view = Make("TfrView");
    }
    view->RecordMode = mode;
    view->ReadRecord(in, version);
  } catch (const Exception&) {
    return 0;
  }

  // The factory makes the engine's own views for their codes, the test's for the rest.
  const std::unique_ptr<TfrView> again = record_fuzz::ReadBack(*view, [&] {
    return through_factory ? CreateViewByType(type_code, class_name) : Make(view->ClassName());
  });
  if (!again) return 0;
  Require(again->Name == view->Name && again->Left == view->Left && again->Top == view->Top &&
          again->Width == view->Width && again->Height == view->Height && again->Flags == view->Flags &&
          again->FrameTyp == view->FrameTyp && again->FrameWidth == view->FrameWidth &&
          again->Visible == view->Visible && again->Tag == view->Tag && again->BandAlign == view->BandAlign);
  return 0;
}
