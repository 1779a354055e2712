// Finding a text on a built page: the page is drawn onto a canvas that
// keeps nothing and looks at every text drawn, and a page whose objects
// cannot show the text is not drawn at all.
#pragma once

#include <optional>

#include "toolkit/core/text.h"
#include "toolkit/gfx/graphics.h"

class TfrEMFPages;

// One occurrence of a text on a built page: the index of the drawing record
// that holds it and its bounding rectangle, in page pixels.
struct TfrTextHit {
  int Record = 0;
  TRect Bounds;
};

// Finds `text` in the texts the page draws, from drawing record `from_record`
// on. `text` is upper case unless `case_sensitive` (the page's texts are
// compared upper-cased then). The page is drawn at its own size; its cached
// objects are freed afterwards unless the preview shows it.
std::optional<TfrTextHit> FindTextOnPage(TfrEMFPages& pages, int index, const AnsiString& text,
                                         bool case_sensitive, int from_record);
