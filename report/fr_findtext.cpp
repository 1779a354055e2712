#include "report/fr_findtext.h"

#include <algorithm>

#include "report/fr_class.h"
#include "report/fr_emf.h"
#include "report/fr_page.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/gfx/metafile.h"

namespace {

// The metafile a search canvas hands its base and never fills.
struct UnusedMetafile {
  TMetafile unused;
};

// A metafile canvas that keeps nothing: it numbers the drawing calls as a
// metafile records them and looks for the search text in each text drawn.
// Searching hundreds of pages then costs no copies of records.
class TextSearchCanvas : private UnusedMetafile, public TMetafileCanvas {
 public:
  TextSearchCanvas(const AnsiString& text, bool case_sensitive, int from_record)
      : TMetafileCanvas(unused), text_(text), case_sensitive_(case_sensitive), from_(from_record) {}

  const std::optional<TfrTextHit>& Hit() const { return hit_; }

  void FillRect(const TRect&) override { ++records_; }
  void Rectangle(int, int, int, int) override { ++records_; }
  void Ellipse(int, int, int, int) override { ++records_; }
  void Polygon(const TPoint*, int count) override { records_ += count > 0; }
  void PolyPolygon(const TPoint*, const int* counts, int rings, TFillRule) override {
    // Recorded when some ring has points, as the recording does.
    records_ += std::any_of(counts, counts + rings, [](int n) { return n > 0; });
  }
  void TextOut(int x, int y, const AnsiString& text) override {
    const int index = records_++;
    if (hit_ || index < from_ || text_.empty()) return;
    const bool contains = case_sensitive_ ? text.find(text_) != AnsiString::npos
                                          : AnsiUpperCase(text).find(text_) != AnsiString::npos;
    if (contains) hit_ = TfrTextHit{index, Bounds(x, y, TextWidth(text), TextHeight(text))};
  }
  void Draw(int, int, TBitmap&) override { ++records_; }
  void SetPixel(int, int, TColor) override { ++records_; }
  void PushClip(const TRect&) override { ++records_; }
  void PopClip() override { ++records_; }

 protected:
  void Line(int, int, int, int) override { ++records_; }

 private:
  AnsiString text_;
  bool case_sensitive_;
  int from_;
  int records_ = 0;
  std::optional<TfrTextHit> hit_;
};

// Whether drawing the page could show the text: a text object draws pieces
// of its lines and nothing else, pictures and lines draw no text; objects of
// other classes may draw any text.
bool MayShowText(const TfrPage& page, const AnsiString& text, bool case_sensitive) {
  for (const auto& view : page.Objects) {
    switch (view->TypeCode) {
      case gtMemo:
        for (int i = 0; i < view->Memo.Count(); ++i) {
          const AnsiString& line = view->Memo.Strings(i);
          if ((case_sensitive ? line : AnsiUpperCase(line)).find(text) != AnsiString::npos) return true;
        }
        break;
      case gtPicture:
      case gtLine:
      case gtBand:
      case gtSubReport: break;
      default: return true;
    }
  }
  return false;
}

}  // namespace

std::optional<TfrTextHit> FindTextOnPage(TfrEMFPages& pages, int index, const AnsiString& text,
                                         bool case_sensitive, int from_record) {
  TfrPageInfo& page = pages.Pages(index);
  const bool was_visible = page.Visible;
  TextSearchCanvas canvas(text, case_sensitive, std::max(0, from_record));
  page.Visible = true;
  // Most pages of a long report lack the text; they are not drawn at all.
  pages.ObjectsToPage(index);
  if (!page.Page || MayShowText(*page.Page, text, case_sensitive))
    pages.DrawPage(index, &canvas, Rect(0, 0, page.Metrics.PageWidth, page.Metrics.PageHeight));
  if (!was_visible) {
    // Drawing a page the preview does not show frees its objects again.
    page.Visible = false;
    pages.DrawPage(index, &canvas, TRect{});
  }
  return canvas.Hit();
}
