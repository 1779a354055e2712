// fuzz-deps: kiv7_report
// Reads random records of the text, picture, band, sub-report and line
// objects, of every stream version and both record modes. Every input must end
// in an object or in one of the toolkit's exceptions, without reading past
// the record's bytes; an object that was read must write a record that reads
// back, to its last byte, into an object writing the same bytes; a text,
// picture or line object the page readers would take draws onto a raster
// canvas as the preview draws it, and onto a PDF page as a print to PDF draws
// it. A crash, a sanitizer report, another exception or a changed record is
// a finding.
#include <cstdint>
#include <memory>
#include <string>

#include "report/fr_context.h"
#include "report/fr_host.h"
#include "report/fr_memo.h"
#include "report/fr_views.h"
#include "tests/report/record_fuzz_support.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/exceptions.h"

namespace {

using record_fuzz::Require;

std::unique_ptr<TfrView> Make(int kind) {
  switch (kind) {
    case gtMemo: return std::make_unique<TfrMemoView>();
    case gtPicture: return std::make_unique<TfrPictureView>();
    case gtBand: return std::make_unique<TfrBandView>();
    case gtSubReport: return std::make_unique<TfrSubReportView>();
    default: return std::make_unique<TfrLineView>();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  // The objects read name themselves and measure their texts as in the
  // engine's own work.
  TfrEngineHost host;
  TfrBuildScope work(nullptr, host);
  // The first byte picks the version, the second the kind (0 to 4) and the
  // record mode (bit 3).
  const int version = record_fuzz::VersionOf(data[0]);
  const int kind = (data[1] & 7) % 5;
  const uint8_t mode = (data[1] & 8) ? rmPrepared : rmTemplate;

  TMemoryStream in;
  record_fuzz::Load(in, data, size, 2);
  std::unique_ptr<TfrView> view = Make(kind);
  view->RecordMode = mode;
  try {
    view->ReadRecord(in, version);
  } catch (const Exception&) {
    return 0;
  }
  Require(in.Position() <= in.Size());

  record_fuzz::ReadBack(*view, [kind] { return Make(kind); });
  // Drawn as a built page's object, when the page readers would let it in;
  // bands and sub-reports are drawn by the designer alone.
  if (mode == rmPrepared && kind != gtBand && kind != gtSubReport && view->GeometryInPageRange()) {
    // Its text is what the record holds.
    view->ExpandedMemo.Assign(view->Memo);
    frRunningBuild().EngineMode = emPrinting;
    view->DrawTo(&record_fuzz::RasterCanvas());
    // And as a print to PDF draws it, its fonts at their point sizes.
    view->ToPrinter = true;
    record_fuzz::DrawOnPdfPage([&](TCanvas& canvas) { view->DrawTo(&canvas); });
    view->ToPrinter = false;
    frRunningBuild().EngineMode = emDesigning;
  }
  return 0;
}
