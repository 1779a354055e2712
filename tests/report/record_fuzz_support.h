// What the fuzz targets over report object records share: the stream versions
// the readers meet, the input as a stream, and the check that an object read
// writes a record that reads back into an object writing the same bytes.
#pragma once

#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iterator>
#include <memory>
#include <string>

#include "report/fr_class.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/exceptions.h"
#include "toolkit/gfx/graphics.h"
#include "toolkit/gfx/pdf_canvas.h"
#include "toolkit/ui/forms.h"

namespace record_fuzz {

// A finding ends the run.
inline void Require(bool condition) {
  if (!condition) std::abort();
}

// A raster surface like the preview's and the printer's: the targets draw
// what they read onto it at the page's own scale, so a place at the end of
// the coordinate range reaches the device as it would there. It is small;
// the device clips the rest.
inline TCanvas& RasterCanvas() {
  static TBitmap* bitmap = [] {
    Application->Initialize();  // the fonts need the application object
    auto* b = new TBitmap();
    b->SetSize(64, 64);
    return b;
  }();
  return bitmap->Canvas();
}

// A page of a PDF file as a print to PDF draws it, at a printer's
// resolution: `draw` draws onto its canvas, then the file is finished (every
// face drawn with embedded) and removed. A file of this process's own.
inline void DrawOnPdfPage(const std::function<void(TCanvas&)>& draw) {
  static const std::string path = "/tmp/kiv7-fuzz-" + std::to_string(::getpid()) + ".pdf";
  RasterCanvas();  // the fonts need the application object
  std::remove(path.c_str());
  {
    TPdfWriter writer(path, "Fuzz", 300);
    writer.BeginPage(595, 842);
    draw(writer.Canvas());
    writer.Finish();
  }
  std::remove(path.c_str());
}

// The stream versions the readers meet: zero-terminated texts before 23,
// names from 23 on, record versions and the newest fields from 24 on.
inline constexpr int kVersions[] = {21, 22, 23, 24, 25};
inline constexpr int kNewestVersion = kVersions[std::size(kVersions) - 1];

// The version an input byte picks.
inline int VersionOf(uint8_t byte) { return kVersions[byte % std::size(kVersions)]; }

// The input past its first `skip` bytes (which pick version and mode), read
// from its start.
inline void Load(TMemoryStream& in, const uint8_t* data, size_t size, size_t skip) {
  in.WriteBuffer(data + skip, static_cast<int64_t>(size - skip));
  in.SetPosition(0);
}

inline std::string Written(TfrView& view) {
  TMemoryStream out;
  if (view.RecordMode == rmPrepared) view.ExpandedMemo.Assign(view.Memo);
  view.WriteRecord(out);
  return std::string(out.Bytes());
}

// Writes view's record and reads it, at the newest version, into a new object
// of make, which must take it to the last byte and write the same bytes.
// Returns that object; nullptr when the record cannot be written (texts too
// long for the counted form: the writer says so).
inline std::unique_ptr<TfrView> ReadBack(TfrView& view, const std::function<std::unique_ptr<TfrView>()>& make) {
  std::string first;
  try {
    first = Written(view);
  } catch (const EWriteError&) {
    return nullptr;
  }
  std::unique_ptr<TfrView> again = make();
  again->RecordMode = view.RecordMode;
  TMemoryStream back;
  back.WriteBuffer(first.data(), static_cast<int64_t>(first.size()));
  back.SetPosition(0);
  try {
    again->ReadRecord(back, kNewestVersion);
  } catch (const Exception&) {
    Require(false);
  }
  Require(back.Position() == back.Size());
  Require(Written(*again) == first);
  return again;
}

}  // namespace record_fuzz
