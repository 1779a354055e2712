/*
 * Gives the report engine its toolbar controls and a store for window positions. Form positions go
 * to and from a registry ini section named after the form's class. TfrSpeedButton keeps its press
 * state across mouse events, shares down state with the other buttons of its group, and paints
 * through TButtonGlyph. TButtonGlyph cuts state images out of a horizontal glyph strip into a
 * TGlyphList taken from a shared TGlyphCache. The cache and the pattern and off-screen bitmaps are
 * shared through weak observers, so each lives only while a glyph or button holds it. TfrTBButton
 * and TfrTBSeparator align themselves across a toolbar panel.
 */
#include "report/fr_ctrls.h"

#include <algorithm>

#include "toolkit/core/colors.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/core/units.h"
#include "toolkit/ui/publish.h"
#include "toolkit/sys/settings.h"
#include "toolkit/ui/extctrls.h"
#include "toolkit/ui/forms.h"
#include "toolkit/ui/stdctrls.h"

namespace {

// The section is the form's class name, so all forms of one class share one stored position.
AnsiString FormSection(const TForm& form) { return "Form\\" + form.ClassName(); }

}  // namespace

const AnsiString& frRegRootKey() {
  static const AnsiString root = "Software\\ReportEngine";
  return root;
}

void SaveFormPosition(TForm& form, const std::string& file_path) {
  TRegistryIniFile ini(frRegRootKey(), file_path);
  const AnsiString section = FormSection(form);
  ini.WriteInteger(section, "XPosition", form.Left());
  ini.WriteInteger(section, "YPosition", form.Top());
  ini.WriteInteger(section, "Width", form.Width());
  ini.WriteInteger(section, "Height", form.Height());
  ini.WriteBool(section, "Maximized", form.WindowState() == wsMaximized);
}

// A stored Maximized of true, or no entry, leaves the window state as it is. Each missing value
// falls back to the form's current bound.
void RestoreFormPosition(TForm& form, const std::string& file_path) {
  const TRegistryIniFile ini(frRegRootKey(), file_path);
  const AnsiString section = FormSection(form);
  if (!ini.ReadBool(section, "Maximized", true)) form.SetWindowState(wsNormal);
  int width = ini.ReadInteger(section, "Width", form.Width());
  int height = ini.ReadInteger(section, "Height", form.Height());
  // A size no window can have would leave it invisible.
  if (width < 1) width = form.Width();
  if (height < 1) height = form.Height();
  const int top = ini.ReadInteger(section, "YPosition", form.Top());
  const int left = ini.ReadInteger(section, "XPosition", form.Left());
  form.SetBounds(left, top, width, height);
}

// ---- Toolbar controls ------------------------------------------------------------

TColor GreyOf(TColor color) {
  // Red is taken from the low byte and blue from the third byte.
  const int r = color & 0xFF, g = (color >> 8) & 0xFF, b = (color >> 16) & 0xFF;
  // The weights add up to 256, so the shift divides by 256 and keeps grey within 0..255. Pure
  // white gives (255*256)>>8 = 255.
  const int grey = (r * 77 + g * 150 + b * 29) >> 8;
  return grey | (grey << 8) | (grey << 16);
}

// Copies pixel by pixel and skips each pixel equal to the transparent colour. It works without a
// mask, at the cost of one call per pixel.
void DrawTransparent(TCanvas& canvas, int x, int y, TBitmap& image, TColor transparent) {
  TCanvas& source = image.Canvas();
  for (int j = 0; j < image.Height(); ++j)
    for (int i = 0; i < image.Width(); ++i) {
      const TColor pixel = source.Pixel(i, j);
      if (pixel != transparent) canvas.SetPixel(x + i, y + j, pixel);
    }
}

namespace {

// Draws the left and top edges in the first colour and the right and bottom edges in the second,
// starting at the bottom-left corner.
void FrameRect(TCanvas& canvas, const TRect& r, TColor top_left, TColor bottom_right) {
  canvas.Pen().SetColor(top_left);
  canvas.MoveTo(r.Left, r.Bottom - 1);
  canvas.LineTo(r.Left, r.Top);
  canvas.LineTo(r.Right - 1, r.Top);
  canvas.Pen().SetColor(bottom_right);
  canvas.LineTo(r.Right - 1, r.Bottom - 1);
  canvas.LineTo(r.Left - 1, r.Bottom - 1);
}

// Where glyph and caption stand along one axis of `length`.
void PlaceOnAxis(int length, int glyph, int caption, int margin, int spacing, int& glyph_pos, int& caption_pos) {
  // Spacing is dropped when either part is missing. For example, with length 22, glyph 16, caption
  // 0, margin -1 and spacing 4, spacing becomes 0 and margin is (22-16)/2 = 3. The glyph stands at
  // 3 and the caption at 19.
  if (glyph == 0 || caption == 0) spacing = 0;
  // A margin or spacing of -1 takes a share of the free length. With both at -1, margin and
  // spacing each take a third of it.
  if (margin == -1 && spacing == -1) {
    const int third = (length - glyph - caption) / 3;
    margin = spacing = third;
  } else if (margin == -1) {
    margin = (length - glyph - spacing - caption) / 2;
  } else if (spacing == -1) {
    spacing = (length - margin - glyph - caption) / 2;
  }
  glyph_pos = margin;
  caption_pos = margin + glyph + spacing;
}

// Where the buttons find what they share. It only observes: the glyph cache
// is held by the glyphs with images in it, the bitmaps by the buttons, and
// each goes with its last holder, never at the program's end.
struct SharedButtonParts {
  std::weak_ptr<TGlyphCache> cache;
  std::weak_ptr<TfrButtonBitmaps> bitmaps;
};
using SharedButtonPartsUnit = TUnitObject<SharedButtonParts>;

// The part alive that `live` observes, or a new one when none is.
template <class T>
std::shared_ptr<T> JoinShared(std::weak_ptr<T> SharedButtonParts::*live) {
  // Get makes the unit's SharedButtonParts object on first use. The observer then points at
  // whichever part is created here.
  std::weak_ptr<T>& observer = SharedButtonPartsUnit::Get("fr_ctrls").*live;
  std::shared_ptr<T> held = observer.lock();
  if (held == nullptr) {
    held = std::make_shared<T>();
    observer = held;
  }
  return held;
}

// The part alive that `live` observes; nullptr when none is.
template <class T>
T* LiveShared(std::weak_ptr<T> SharedButtonParts::*live) {
  // IfMade gives nullptr before any Get, so this never creates the unit object or a part.
  const SharedButtonParts* parts = SharedButtonPartsUnit::IfMade();
  return parts != nullptr ? (parts->*live).lock().get() : nullptr;
}

// The side of the shared off-screen bitmap. Buttons larger in either direction paint directly on
// their own canvas.
constexpr int kOffScreenSize = 100;

}  // namespace

// The bitmaps all buttons paint with, each made on first use.
struct TfrButtonBitmaps {
  // 8 × 8: the button face with white where x and y have the same parity.
  std::unique_ptr<TBitmap> pattern;
  // Made on first use in OffScreen(), so it stays null until some button has painted through it.
  std::unique_ptr<TBitmap> off_screen;

  TBitmap& Pattern() {
    if (pattern == nullptr) {
      pattern = std::make_unique<TBitmap>();
      pattern->SetSize(8, 8);
      TCanvas& canvas = pattern->Canvas();
      canvas.Brush().SetColor(clBtnFace);
      canvas.FillRect(TRect{0, 0, 8, 8});
      for (int y = 0; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
          if ((x & 1) == (y & 1)) canvas.SetPixel(x, y, clWhite);
    }
    return *pattern;
  }

  TBitmap& OffScreen() {
    if (off_screen == nullptr) {
      off_screen = std::make_unique<TBitmap>();
      off_screen->SetSize(kOffScreenSize, kOffScreenSize);
    }
    return *off_screen;
  }
};

// ---- Glyph images ----------------------------------------------------------------

TGlyphList::TGlyphList(int width, int height) : TImageList(nullptr) {
  SetWidth(width);
  SetHeight(height);
}

int TGlyphList::AddMasked(TBitmap& image, TColor mask_color) {
  // Reuses the first slot freed by Delete. It replaces that slot's image instead of growing the
  // list, so indices held by other glyphs stay valid.
  const auto free = std::find(used_.begin(), used_.end(), false);
  int index;
  if (free != used_.end()) {
    index = int(free - used_.begin());
    ReplaceMasked(index, image, mask_color);
    used_[size_t(index)] = true;
  } else {
    index = TImageList::AddMasked(image, mask_color);
    used_.push_back(true);
  }
  // used_count_ counts live slots only, and ReturnList frees the list when it reaches 0.
  ++used_count_;
  return index;
}

void TGlyphList::Delete(int index) {
  // Out-of-range or already freed indices are ignored. Delete only marks the slot free, and the
  // image stays until AddMasked replaces it.
  if (index < 0 || index >= int(used_.size()) || !used_[size_t(index)]) return;
  used_[size_t(index)] = false;
  --used_count_;
}

TGlyphList* TGlyphCache::GetList(int width, int height) {
  for (const auto& list : lists_)
    if (list->Width() == width && list->Height() == height) return list.get();
  lists_.push_back(std::make_unique<TGlyphList>(width, height));
  return lists_.back().get();
}

void TGlyphCache::ReturnList(TGlyphList* list) {
  // A list with images still in use stays in the cache.
  if (list == nullptr || list->UsedCount() != 0) return;
  std::erase_if(lists_, [list](const auto& held) { return held.get() == list; });
}

const TGlyphCache* GlyphCache() { return LiveShared(&SharedButtonParts::cache); }

TButtonGlyph::TButtonGlyph() {
  // Any change to the bitmap drops the cached images and rereads the transparent colour and the
  // strip count.
  original_.OnChange = [this] { GlyphChanged(); };
}

TButtonGlyph::~TButtonGlyph() {
  original_.OnChange = nullptr;
  Invalidate();
}

void TButtonGlyph::SetGlyph(const TBitmap& value) { original_.Assign(value); }

int TButtonGlyph::StripCount() const {
  // A strip is a bitmap whose width is a whole multiple of its height. Each square is one state
  // image.
  if (original_.Empty() || original_.Width() % original_.Height() != 0) return 0;
  const int count = original_.Width() / original_.Height();
  // A 64×16 bitmap gives 4. An 80×16 bitmap gives 5, which is more than the states and so is
  // counted as 1. A 40×16 bitmap gives 0, because 40 is not a multiple of 16.
  return count < 5 ? count : 1;
}

void TButtonGlyph::GlyphChanged() {
  Invalidate();
  // The bottom-left pixel names the transparent colour. An empty bitmap gets a fixed colour
  // instead.
  transparent_ = original_.Empty() ? 0x008080 : original_.Canvas().Pixel(0, original_.Height() - 1);
  // A bitmap that is not a strip leaves the previous glyph count in place.
  if (StripCount() != 0) num_glyphs_ = StripCount();
  if (OnChange) OnChange();
}

void TButtonGlyph::SetNumGlyphs(int value) {
  // For example, 7 becomes 4 and 0 becomes 1. The cached images are dropped because they were cut
  // from the old division of the strip.
  value = std::clamp(value, 1, 4);
  if (num_glyphs_ == value) return;
  Invalidate();
  num_glyphs_ = value;
}

void TButtonGlyph::Invalidate() {
  if (list_ == nullptr) return;
  // Frees each cached state image and resets its index to -1, so CreateButtonGlyph builds it again
  // on next use.
  for (int& index : indices_) {
    list_->Delete(index);
    index = -1;
  }
  cache_->ReturnList(list_);
  list_ = nullptr;
  // The cache goes with the last glyph that has images in it.
  cache_.reset();
}

// Builds the image for one state on first use, then returns its cached index. It gives -1 when
// there is no bitmap.
int TButtonGlyph::CreateButtonGlyph(TfrButtonState state) {
  int& slot = indices_[static_cast<size_t>(state)];
  if (slot != -1) return slot;
  if (original_.Empty()) return -1;
  const int width = Width();
  const int height = Height();
  // An inactive state is drawn from the first image. A down state needs at least three images to
  // have its own. Any index past the strip's count falls back to the first image.
  int index = state == bsInactive ? 0 : static_cast<int>(state);
  if (state == bsDown && num_glyphs_ < 3) index = 0;
  if (index >= num_glyphs_) index = 0;
  TBitmap image;
  image.SetSize(width, height);
  TCanvas& source = original_.Canvas();
  TCanvas& target = image.Canvas();
  const TColor face = ColorToRGB(clBtnFace);
  if (state == bsDisabled) {
    // Embossed: the image's shape in white one pixel down and right, then in
    // the shadow grey.
    const int from = num_glyphs_ > 1 ? width : 0;
    target.Brush().SetColor(transparent_);
    target.FillRect(TRect{0, 0, width, height});
    // The white pass is drawn one pixel down and right first, so the grey pass laid on top leaves
    // only a white edge at the bottom right.
    for (const auto& [dx, color] : {std::pair{1, ColorToRGB(clBtnHighlight)}, std::pair{0, ColorToRGB(clBtnShadow)}})
      for (int j = 0; j < height; ++j)
        for (int i = 0; i < width; ++i) {
          const TColor pixel = source.Pixel(from + i, j);
          if (pixel != transparent_ && pixel != face && i + dx < width && j + dx < height)
            target.SetPixel(i + dx, j + dx, color);
        }
  } else {
    for (int j = 0; j < height; ++j)
      for (int i = 0; i < width; ++i) {
        TColor pixel = source.Pixel(index * width + i, j);
        // Only coloured pixels turn grey. The transparent colour and the face colour stay as they
        // are, so the mask still applies.
        if (state == bsInactive && pixel != transparent_ && pixel != face) pixel = GreyOf(pixel);
        target.SetPixel(i, j, pixel);
      }
  }
  if (list_ == nullptr) {
    // The glyph holds the cache only while it has images in it. Invalidate lets it go again.
    cache_ = JoinShared(&SharedButtonParts::cache);
    list_ = cache_->GetList(width, height);
  }
  slot = list_->AddMasked(image, transparent_);
  return slot;
}

void TButtonGlyph::Draw(TCanvas& canvas, int x, int y, TfrButtonState state) {
  const int index = CreateButtonGlyph(state);
  // Nothing is drawn when no image could be made.
  if (index != -1) list_->Draw(canvas, x, y, index);
}

// ---- Speed buttons ---------------------------------------------------------------

TfrSpeedButton::TfrSpeedButton(TComponent* owner)
    : TGraphicControl(owner), bitmaps_(JoinShared(&SharedButtonParts::bitmaps)) {
  // A new glyph bitmap or glyph count repaints the button.
  glyph_.OnChange = [this] { Invalidate(); };
  SetBounds(0, 0, 22, 22);
}

// Returns the glyph's images to the shared list before the button goes.
TfrSpeedButton::~TfrSpeedButton() { glyph_.Invalidate(); }

const TBitmap* TfrSpeedButton::SharedOffScreen() {
  const TfrButtonBitmaps* bitmaps = LiveShared(&SharedButtonParts::bitmaps);
  // Gives nullptr when no button holds the bitmaps, or when no button has painted off-screen yet.
  return bitmaps != nullptr ? bitmaps->off_screen.get() : nullptr;
}

const TClassInfo& TfrFontProperties::StaticClassInfo() {
  using C = TfrFontProperties;
  static const TClassInfo info(kClassOf<C>, "TFont", &TPersistent::StaticClassInfo(), [](TPublisher<C>& p) {
    p.Ordinal("Color", TypeInfoTColor(), &C::Color, &C::SetColor);
    p.Integer("Height", &C::Height, &C::SetHeight);
    p.String("Name", &C::Name, &C::SetName);
    p.Ordinal("Style", TFontStylesType(), &C::Style, &C::SetStyle);
  });
  return info;
}

const TClassInfo& TfrSpeedButton::StaticClassInfo() {
  using C = TfrSpeedButton;
  static const TTypeInfo layout =
      TTypeInfo::Enumeration("TButtonLayout", {"blGlyphLeft", "blGlyphRight", "blGlyphTop", "blGlyphBottom"});
  // GroupIndex before Down: only a button of a group can be read in as down.
  static const TClassInfo info(kClassOf<C>, "TfrSpeedButton", &TComponent::StaticClassInfo(), [](TPublisher<C>& p) {
    p.Boolean("AllowAllUp", &C::AllowAllUp, &C::SetAllowAllUp).WithDefault(false);
    p.Integer("GroupIndex", &C::GroupIndex, &C::SetGroupIndex).WithDefault(0);
    p.Boolean("Down", &C::Down, &C::SetDown).WithDefault(false);
    p.Boolean("Flat", &C::Flat, &C::SetFlat).WithDefault(false);
    p.String("Caption", [](const C& c) { return c.Caption(); }, [](C& c, const AnsiString& v) { c.SetCaption(v); });
    p.Boolean("Enabled", [](const C& c) { return c.Enabled(); }, [](C& c, bool v) { c.SetEnabled(v); })
        .WithDefault(true);
    // Written only when it is the button's own.
    p.Object("Font", TfrFontProperties::StaticClassInfo(),
             [](const C& c) -> TPersistent* { return const_cast<C&>(c).FontProperties(); })
        .StoredWhen([](const TPersistent& o) { return !static_cast<const C&>(o).ParentFont(); });
    // Read before NumGlyphs, which a stored strip sets and a stored count then
    // overrides.
    p.Object("Glyph", TBitmap::StaticClassInfo(),
             [](const C& c) -> TPersistent* { return const_cast<C&>(c).GlyphBitmap(); });
    p.Boolean("GrayedInactive", &C::GrayedInactive, &C::SetGrayedInactive).WithDefault(true);
    p.Ordinal("Layout", layout, &C::Layout, &C::SetLayout).WithDefault(blGlyphLeft);
    p.Integer("Margin", &C::Margin, &C::SetMargin).WithDefault(-1);
    // Written when it is not what the glyph's strip gives on reading.
    p.Integer("NumGlyphs", &C::NumGlyphs, &C::SetNumGlyphs).StoredWhen([](const TPersistent& o) {
      const TButtonGlyph& glyph = static_cast<const C&>(o).ButtonGlyph();
      // For example, a 64×16 glyph with NumGlyphs 4 is not written, but one with NumGlyphs 2 is. A
      // non-strip glyph is compared against 1.
      return glyph.NumGlyphs() != std::max(glyph.StripCount(), 1);
    });
    p.Boolean("ParentFont", &C::ParentFont, &C::SetParentFont).WithDefault(true);
    p.Boolean("ParentShowHint", &C::ParentShowHint, &C::SetParentShowHint).WithDefault(true);
    // Written only when it is the button's own.
    p.Boolean("ShowHint", [](const C& c) { return c.ShowHint(); }, &C::SetShowHint)
        .StoredWhen([](const TPersistent& o) { return !static_cast<const C&>(o).ParentShowHint(); });
    p.Integer("Spacing", &C::Spacing, &C::SetSpacing).WithDefault(4);
    p.Boolean("Visible", [](const C& c) { return c.Visible(); }, [](C& c, bool v) { c.SetVisible(v); })
        .WithDefault(true);
    static const TTypeInfo mouse = TTypeInfo::Simple("TMouseEvent", tkMethod);
    static const TTypeInfo mouse_move = TTypeInfo::Simple("TMouseMoveEvent", tkMethod);
    p.Event("OnClick", TypeInfoTNotifyEvent(), &C::OnClick);
    p.Event("OnDblClick", TypeInfoTNotifyEvent(), &C::OnDblClick);
    p.Event("OnMouseDown", mouse, &C::OnMouseDown);
    p.Event("OnMouseMove", mouse_move, &C::OnMouseMove);
    p.Event("OnMouseUp", mouse, &C::OnMouseUp);
    p.Event("OnMouseEnter", TypeInfoTNotifyEvent(), &C::OnMouseEnter);
    p.Event("OnMouseLeave", TypeInfoTNotifyEvent(), &C::OnMouseLeave);
  });
  return info;
}

void TfrSpeedButton::SetParent(TWinControl* parent) {
  TGraphicControl::SetParent(parent);
  // Reapplies the new parent's font and hint when the button follows them.
  if (parent_font_) SetParentFont(true);
  if (parent_show_hint_) SetParentShowHint(true);
}

void TfrSpeedButton::SetParentFont(bool value) {
  parent_font_ = value;
  if (!value || Parent() == nullptr) return;
  // taking_font_ keeps FontChanged from treating the inherited font as the button's own.
  taking_font_ = true;
  Font().Assign(Parent()->Font());
  taking_font_ = false;
}

void TfrSpeedButton::SetParentShowHint(bool value) {
  parent_show_hint_ = value;
  // Calls the base setter directly, so parent_show_hint_ stays set.
  if (value && Parent() != nullptr) TGraphicControl::SetShowHint(Parent()->ShowHint());
}

void TfrSpeedButton::SetShowHint(bool value) {
  // A hint set directly makes the setting the button's own.
  parent_show_hint_ = false;
  TGraphicControl::SetShowHint(value);
}

void TfrSpeedButton::FontChanged() {
  TGraphicControl::FontChanged();
  // Any font change not made by SetParentFont ends inheritance from the parent.
  if (!taking_font_) parent_font_ = false;
  Invalidate();
}

void TfrSpeedButton::SetAllowAllUp(bool value) {
  if (allow_all_up_ == value) return;
  allow_all_up_ = value;
  GroupChanged();
}

void TfrSpeedButton::SetGroupIndex(int value) {
  if (group_index_ == value) return;
  group_index_ = value;
  GroupChanged();
}

void TfrSpeedButton::SetDown(bool value) {
  // A button outside a group never stays down.
  if (group_index_ == 0) value = false;
  if (value == down_) return;
  // A down button goes up here only when its group allows all up. Otherwise it stays down until
  // another button of the group goes down.
  if (down_ && !allow_all_up_) return;
  down_ = value;
  state_ = value ? bsExclusive : bsUp;
  Invalidate();
  // Only going down is reported, which raises the other buttons of the group.
  if (value) GroupChanged();
}

// Tells the other buttons of the group on the same parent: they go up when
// this one is down, and take its AllowAllUp.
void TfrSpeedButton::GroupChanged() {
  if (group_index_ == 0 || Parent() == nullptr) return;
  TWinControl* parent = Parent();
  for (int i = 0; i < parent->ControlCount(); ++i) {
    auto* other = dynamic_cast<TfrSpeedButton*>(parent->Controls(i));
    if (other == nullptr || other == this || other->group_index_ != group_index_) continue;
    if (down_ && other->down_) {
      other->down_ = false;
      other->state_ = bsUp;
      other->Invalidate();
    }
    // Every button of the group ends up with the AllowAllUp of the button changed last.
    other->allow_all_up_ = allow_all_up_;
  }
}

void TfrSpeedButton::SetFlat(bool value) {
  if (flat_ == value) return;
  flat_ = value;
  Invalidate();
}

void TfrSpeedButton::SetGrayedInactive(bool value) {
  if (grayed_inactive_ == value) return;
  grayed_inactive_ = value;
  Invalidate();
}

void TfrSpeedButton::SetLayout(TButtonLayout value) {
  if (layout_ == value) return;
  layout_ = value;
  Invalidate();
}

void TfrSpeedButton::SetMargin(int value) {
  // Values below -1 are ignored. -1 means centring, as handled by PlaceOnAxis.
  if (value < -1 || margin_ == value) return;
  margin_ = value;
  Invalidate();
}

void TfrSpeedButton::SetSpacing(int value) {
  if (spacing_ == value) return;
  spacing_ = value;
  Invalidate();
}

void TfrSpeedButton::SetNumGlyphs(int value) {
  const int before = glyph_.NumGlyphs();
  glyph_.SetNumGlyphs(value);
  if (glyph_.NumGlyphs() != before) Invalidate();
}

void TfrSpeedButton::SetGlyph(const TBitmap& value) { glyph_.SetGlyph(value); }

void TfrSpeedButton::SetEnabled(bool value) {
  TGraphicControl::SetEnabled(value);
  state_ = value ? (down_ ? bsExclusive : bsUp) : bsDisabled;
  // Builds the image for the new state ahead of the next paint.
  glyph_.CreateButtonGlyph(value ? bsUp : bsDisabled);
  Invalidate();
}

void TfrSpeedButton::CaptionChanged() {
  TGraphicControl::CaptionChanged();
  Invalidate();
}

TfrButtonState TfrSpeedButton::PaintState() const {
  if (!Enabled()) return bsDisabled;
  // A flat button with GrayedInactive set paints grey unless the mouse is over it or it is being
  // pressed.
  if (grayed_inactive_ && flat_ && !mouse_in_ && state_ != bsDown) return bsInactive;
  // A state_ left at bsDisabled while the control is enabled is painted as down or up.
  if (state_ == bsDisabled) return down_ && group_index_ != 0 ? bsExclusive : bsUp;
  return state_;
}

void TfrSpeedButton::Paint() {
  TCanvas& canvas = Canvas();
  // The shared bitmap is only 100×100, so larger buttons paint directly, without double buffering.
  if (Width() > kOffScreenSize || Height() > kOffScreenSize) {
    PaintOn(canvas);
    return;
  }
  TBitmap& off_screen = bitmaps_->OffScreen();
  TCanvas& target = off_screen.Canvas();
  // The off-screen canvas is shared, so it takes this button's font before each paint.
  target.Font().Assign(canvas.Font());
  PaintOn(target);
  // Copies only the button's own rectangle out of the shared bitmap.
  canvas.DrawPart(0, 0, off_screen, TRect{0, 0, Width(), Height()});
}

void TfrSpeedButton::LayoutGlyphAndCaption(TCanvas& canvas, TPoint& glyph_at, TPoint& caption_at) const {
  const int glyph_width = glyph_.Width();
  const int glyph_height = glyph_.Height();
  const AnsiString caption = Caption();
  const int caption_width = caption.empty() ? 0 : canvas.TextWidth(caption);
  const int caption_height = caption.empty() ? 0 : canvas.TextHeight(caption);
  const bool horizontal = layout_ == blGlyphLeft || layout_ == blGlyphRight;
  const int along = horizontal ? Width() : Height();
  const int glyph_along = horizontal ? glyph_width : glyph_height;
  const int caption_along = horizontal ? caption_width : caption_height;
  int glyph_pos = 0, caption_pos = 0;
  PlaceOnAxis(along, glyph_along, caption_along, margin_, spacing_, glyph_pos, caption_pos);
  if (layout_ == blGlyphRight || layout_ == blGlyphBottom) {
    // Mirrors the positions so that the glyph comes last. For example, with along 22, glyph 16 and
    // glyph_pos 3, the glyph moves to 22-3-16 = 3.
    glyph_pos = along - glyph_pos - glyph_along;
    caption_pos = along - caption_pos - caption_along;
  }
  if (horizontal) {
    glyph_at = {glyph_pos, (Height() - glyph_height) / 2};
    caption_at = {caption_pos, (Height() - caption_height) / 2};
  } else {
    glyph_at = {(Width() - glyph_width) / 2, glyph_pos};
    caption_at = {(Width() - caption_width) / 2, caption_pos};
  }
}

void TfrSpeedButton::PaintOn(TCanvas& canvas) {
  const TfrButtonState state = PaintState();
  const TRect client{0, 0, Width(), Height()};
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect(client);
  // A flat button looks sunk only while it is being pressed. A classic button also looks sunk
  // while it stays down.
  const bool pressed = state == bsDown || (!flat_ && state == bsExclusive);
  if (!flat_) {
    // The classic button face: raised when up, sunk when pressed or down.
    FrameRect(canvas, client, pressed ? clBtnShadow : clBtnHighlight, pressed ? clBtnHighlight : clBtnShadow);
  }
  const bool exclusive = flat_ ? Enabled() && down_ && !mouse_in_ && (state == bsExclusive || state == bsInactive)
                               : state == bsExclusive;
  if (exclusive) {
    // The checkered face of a button that stays down, inside its rim.
    TBitmap& pattern = bitmaps_->Pattern();
    // The clip keeps the pattern from covering the one-pixel rim.
    canvas.PushClip(TRect{1, 1, Width() - 1, Height() - 1});
    for (int y = 0; y < Height(); y += pattern.Height())
      for (int x = 0; x < Width(); x += pattern.Width()) canvas.Draw(x, y, pattern);
    canvas.PopClip();
  }
  // A pressed face moves the glyph and the caption one pixel down and right.
  const int offset = pressed ? 1 : 0;
  const AnsiString caption = Caption();
  TPoint glyph_at, caption_at;
  LayoutGlyphAndCaption(canvas, glyph_at, caption_at);
  const int gx = glyph_at.x, gy = glyph_at.y, cx = caption_at.x, cy = caption_at.y;
  glyph_.Draw(canvas, gx + offset, gy + offset, state);
  if (!caption.empty()) {
    canvas.Brush().SetStyle(bsClear);
    if (!Enabled()) {
      canvas.Font().SetColor(clWhite);
      // A disabled caption is drawn white one pixel down and right, then grey over it, so it looks
      // embossed.
      canvas.TextOut(cx + 1, cy + 1, caption);
      canvas.Font().SetColor(0x808080);
    } else {
      canvas.Font().SetColor(Font().Color());
    }
    canvas.TextOut(cx + offset, cy + offset, caption);
    canvas.Brush().SetStyle(bsSolid);
  }
  // A flat button shows a rim only while the mouse is over it or it is down.
  if (flat_ && Enabled() && (mouse_in_ || down_ || state == bsDown)) {
    const bool sunk = state == bsDown || down_;
    FrameRect(canvas, client, sunk ? clBtnShadow : clBtnHighlight, sunk ? clBtnHighlight : clBtnShadow);
  }
}

void TfrSpeedButton::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::MouseDown(button, shift, x, y);
  // A double click does not start a press.
  if (button != mbLeft || !Enabled() || shift.Contains(ssDouble)) return;
  // A button that is already down keeps its exclusive look while the mouse is held.
  if (!down_) {
    state_ = bsDown;
    Invalidate();
  }
  dragging_ = true;
}

void TfrSpeedButton::MouseMove(TShiftState shift, int x, int y) {
  TGraphicControl::MouseMove(shift, x, y);
  if (!dragging_) return;
  // While the mouse is held, the face follows the pointer: it is pressed inside and up outside,
  // and a down button stays exclusive.
  const TfrButtonState next = Inside(x, y) ? (down_ ? bsExclusive : bsDown) : (down_ ? bsExclusive : bsUp);
  if (next != state_) {
    state_ = next;
    Invalidate();
  }
}

void TfrSpeedButton::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  TGraphicControl::MouseUp(button, shift, x, y);
  if (!dragging_ || button != mbLeft) return;
  dragging_ = false;
  // Releasing inside the button toggles it only in a group. A button without a group springs back.
  if (Inside(x, y) && group_index_ != 0) {
    SetDown(!down_);
  }
  state_ = down_ ? bsExclusive : bsUp;
  Invalidate();
}

void TfrSpeedButton::DblClick() {
  // Double clicks are passed on only while the button is down.
  if (down_) TGraphicControl::DblClick();
}

void TfrSpeedButton::MouseEnter() {
  // Hover is tracked only for flat, enabled buttons, so MouseLeave has nothing to undo for the
  // others.
  if (!flat_ || !Enabled()) return;
  mouse_in_ = true;
  if (OnMouseEnter) OnMouseEnter(this);
  Invalidate();
}

void TfrSpeedButton::MouseLeave() {
  if (!mouse_in_) return;
  mouse_in_ = false;
  if (OnMouseLeave) OnMouseLeave(this);
  Invalidate();
}

TAlign ToolbarAlign(const TWinControl& panel) {
  const TWinControl* holder = panel.Parent();
  const TAlign edge = holder != nullptr ? holder->Align() : alNone;
  // A bar docked on a left or right edge stacks its controls from the top. Any other bar lines
  // them up from the left.
  return edge == alLeft || edge == alRight ? alTop : alLeft;
}

namespace {

void PlaceOnToolbar(TControl& control, TWinControl* parent) {
  // Only panels are treated as toolbars. Other parents leave the alignment as it is.
  if (parent != nullptr && dynamic_cast<TPanel*>(parent) != nullptr) control.SetAlign(ToolbarAlign(*parent));
}

}  // namespace

const TClassInfo& TfrTBButton::StaticClassInfo() {
  using C = TfrTBButton;
  static const TClassInfo info(kClassOf<C>, "TfrTBButton", &TfrSpeedButton::StaticClassInfo(), [](TPublisher<C>& p) {
    PublishControlProperty(p, "Align").WithDefault(alLeft);
    // The default matches the constructor, so a flat toolbar button writes no Flat value.
    p.Boolean("Flat", &C::Flat, &C::SetFlat).WithDefault(true);
  });
  return info;
}

const TClassInfo& TfrTBSeparator::StaticClassInfo() {
  using C = TfrTBSeparator;
  static const TClassInfo info(kClassOf<C>, "TfrTBSeparator", &TComponent::StaticClassInfo(), [](TPublisher<C>& p) {
    PublishControlProperty(p, "Align").WithDefault(alLeft);
    p.Boolean("DrawBevel", &C::DrawBevel, &C::SetDrawBevel).WithDefault(true);
    // NoDefault makes the size always written, so a stored separator keeps its own size.
    p.Integer("Height", &C::Height, &C::SetHeight).NoDefault();
    p.Integer("Width", &C::Width, &C::SetWidth).NoDefault();
  });
  return info;
}

TfrTBButton::TfrTBButton(TComponent* owner) : TfrSpeedButton(owner) {
  SetAlign(alLeft);
  SetFlat(true);
}

// Aligned before it joins the panel, so that it keeps its own size across
// the bar.
void TfrTBButton::SetParent(TWinControl* parent) {
  PlaceOnToolbar(*this, parent);
  TfrSpeedButton::SetParent(parent);
}

TfrTBSeparator::TfrTBSeparator(TComponent* owner) : TGraphicControl(owner) {
  SetBounds(0, 0, 8, 8);
  SetAlign(alLeft);
}

void TfrTBSeparator::SetParent(TWinControl* parent) {
  PlaceOnToolbar(*this, parent);
  TGraphicControl::SetParent(parent);
}

void TfrTBSeparator::SetDrawBevel(bool value) {
  if (draw_bevel_ == value) return;
  draw_bevel_ = value;
  Invalidate();
}

void TfrTBSeparator::Paint() {
  TCanvas& canvas = Canvas();
  canvas.Brush().SetColor(clBtnFace);
  canvas.FillRect(TRect{0, 0, Width(), Height()});
  if (!draw_bevel_) return;
  const bool horizontal = Align() == alTop || Align() == alBottom;
  // Draws a shadow line, then a highlight line one pixel below it or to its right, across the
  // middle. For example, a horizontal separator of height 8 gets lines at y 3 and 4.
  for (const auto& [shift, color] : {std::pair{0, clBtnShadow}, std::pair{1, clBtnHighlight}}) {
    canvas.Pen().SetColor(color);
    if (horizontal) {
      const int y = Height() / 2 - 1 + shift;
      canvas.MoveTo(2, y);
      canvas.LineTo(Width() - 2, y);
    } else {
      const int x = Width() / 2 - 1 + shift;
      canvas.MoveTo(x, 2);
      canvas.LineTo(x, Height() - 2);
    }
  }
}

// Registered as the unit loads, so that a stored form names them by class.
namespace {
// The constant forces RegisterClasses to run during static initialisation of the unit.
const bool kFrCtrlsClassesRegistered = RegisterClasses(
    {&TfrSpeedButton::StaticClassInfo(), &TfrTBButton::StaticClassInfo(), &TfrTBSeparator::StaticClassInfo()});
}  // namespace
