/*
 * Keeps the edit's text, mask, selection and caret in buffer_, which the keyboard, mouse and
 * clipboard handlers all change. Each user edit checks CanChangeText, saves the old text as a
 * one-step undo, then UserChanged sets Modified and fires OnChange. Program-side SetText and
 * SetEditText fire OnChange but clear undo and leave Modified alone. Painting places the text by
 * alignment and caret scroll in TextLeft, and PositionAt runs that mapping backwards for mouse
 * clicks. The clipboard helpers convert between QString and 1251 AnsiString.
 */
#include "toolkit/ui/maskedit.h"

#include <QApplication>
#include <QClipboard>
#include <QGuiApplication>

#include "toolkit/core/text.h"
#include "toolkit/gfx/qt_canvas.h"

namespace {
// Counts every call, even when no sound can be made, so tests can see it.
unsigned beep_count = 0;
}

void MessageBeep(unsigned) {
  ++beep_count;
  if (qobject_cast<QApplication*>(QCoreApplication::instance())) QApplication::beep();
}

unsigned MessageBeepCount() { return beep_count; }

bool ClipboardText(AnsiString& text) {
  text.clear();
  // Without a GUI application there is no clipboard: the text is empty and the result is true.
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return true;
  const QString wide = QGuiApplication::clipboard()->text();
  text = FromQString(wide);
  // A character 1251 lacks would come back as '?'.
  return ToQString(text) == wide;
}

void SetClipboardText(const AnsiString& text) {
  if (!qobject_cast<QGuiApplication*>(QCoreApplication::instance())) return;
  QGuiApplication::clipboard()->setText(ToQString(text));
}

TCustomMaskEdit::TCustomMaskEdit(TComponent* owner) : TCustomControl(owner) {
  SetTabStop(true);
  SetColor(clWindow);
}

TCustomMaskEdit::~TCustomMaskEdit() = default;

void TCustomMaskEdit::SetText(const AnsiString& value) {
  buffer_.SetValue(value);
  // An undo would restore text from before the program's change, so it is dropped.
  has_undo_ = false;
  Invalidate();
  Change();
}

void TCustomMaskEdit::SetEditText(const AnsiString& value) {
  buffer_.SetText(value);
  has_undo_ = false;
  Invalidate();
  Change();
}

void TCustomMaskEdit::SetEditMask(const AnsiString& value) {
  // Returning early keeps the buffer from being reset by the same mask.
  if (value == edit_mask_) return;
  edit_mask_ = value;
  buffer_.SetMask(value);
  Invalidate();
}

void TCustomMaskEdit::SetAutoSize(bool value) {
  auto_size_ = value;
  AdjustHeight();
}

void TCustomMaskEdit::FontChanged() {
  TCustomControl::FontChanged();
  AdjustHeight();
}

void TCustomMaskEdit::AdjustHeight() {
  if (!auto_size_) return;
  // One text line, two frame insets and 2 pixels above and below: a 13-pixel line with an inset of
  // 2 gives 13 + 4 + 4 = 21.
  SetHeight(Canvas().TextHeight("0") + 2 * FrameInset() + 4);
}

void TCustomMaskEdit::SetCharCase(TEditCharCase value) {
  char_case_ = value;
  // Only the upper and lower cases rewrite the current text; ecNormal keeps it, and no OnChange or
  // undo results.
  if (value == ecUpperCase) buffer_.SetText(AnsiUpperCase(buffer_.Text()));
  if (value == ecLowerCase) buffer_.SetText(AnsiLowerCase(buffer_.Text()));
  Invalidate();
}

void TCustomMaskEdit::SetPasswordChar(char value) {
  password_char_ = value;
  Invalidate();
}

void TCustomMaskEdit::SetAlignment(TAlignment value) {
  alignment_ = value;
  Invalidate();
}

void TCustomMaskEdit::SetTextMargins(const TRect& margins) {
  margins_ = margins;
  Invalidate();
}

void TCustomMaskEdit::SetSelStart(int value) {
  buffer_.Select(value, value);
  Invalidate();
}

void TCustomMaskEdit::SetSelLength(int value) {
  // Keeps the start and puts the caret value characters after it.
  buffer_.Select(buffer_.SelStart(), buffer_.SelStart() + value);
  Invalidate();
}

void TCustomMaskEdit::Select(int anchor, int caret) {
  buffer_.Select(anchor, caret);
  Invalidate();
}

void TCustomMaskEdit::SelectAll() {
  buffer_.SelectAll();
  Invalidate();
}

void TCustomMaskEdit::ClearSelection() {
  // With nothing selected, or read-only, no undo snapshot is taken.
  if (buffer_.SelLength() == 0 || !CanChangeText()) return;
  Remember();
  if (buffer_.Delete()) UserChanged();
}

void TCustomMaskEdit::Remember() {
  undo_text_ = buffer_.Text();
  has_undo_ = true;
}

void TCustomMaskEdit::Undo() {
  if (!has_undo_ || !CanChangeText()) return;
  const AnsiString redo = buffer_.Text();
  // Swaps the texts, so a second Undo brings back what the first undid.
  buffer_.SetText(undo_text_);
  undo_text_ = redo;
  UserChanged();
}

void TCustomMaskEdit::CutToClipboard() {
  if (buffer_.SelLength() == 0) return;
  CopyToClipboard();
  // Goes through ClearSelection, so a read-only edit copies but keeps its text.
  ClearSelection();
}

void TCustomMaskEdit::CopyToClipboard() {
  // Nothing is copied while a password character hides the text.
  if (buffer_.SelLength() == 0 || password_char_ != 0) return;
  SetClipboardText(buffer_.SelText());
}

void TCustomMaskEdit::PasteFromClipboard() {
  if (!CanChangeText()) return;
  AnsiString text;
  // Only the first line of the clipboard goes into a single-line edit.
  const bool whole = ClipboardText(text);
  const size_t eol = text.find_first_of("\r\n");
  if (eol != AnsiString::npos) text.resize(eol);
  if (char_case_ == ecUpperCase) text = AnsiUpperCase(text);
  if (char_case_ == ecLowerCase) text = AnsiLowerCase(text);
  // The copy lets a failed Replace (mask or length) leave the edit untouched; on success its text
  // becomes the undo text.
  const TEditBuffer before = buffer_;
  if (!whole || !buffer_.Replace(text)) {
    buffer_ = before;
    MessageBeep(0);
    return;
  }
  undo_text_ = before.Text();
  has_undo_ = true;
  UserChanged();
}

void TCustomMaskEdit::Change() {
  if (OnChange) OnChange(this);
}

void TCustomMaskEdit::UserChanged() {
  modified_ = true;
  Invalidate();
  Change();
}

AnsiString TCustomMaskEdit::Shown() const {
  // One password character per character keeps widths and caret positions matched to the text
  // length.
  if (password_char_ != 0) return AnsiString(buffer_.Text().size(), password_char_);
  return buffer_.Text();
}

int TCustomMaskEdit::TextLeft(TCanvas& canvas, const AnsiString& shown) {
  const int left = margins_.Left + 1;
  const int right = ClientWidth() - margins_.Right - 1;
  const int width = canvas.TextWidth(shown);
  switch (alignment_) {
    // Right-aligned and centred text never scroll.
    case taRightJustify: return right - width;
    case taCenter: return left + (right - left - width) / 2;
    default: break;
  }
  // Free text longer than the edit scrolls so that the caret stays in view.
  const int caret_x = canvas.TextWidth(shown.substr(0, size_t(buffer_.Caret())));
  // With left 2, right 100 and the caret 120 pixels in, the text starts at -20 so the caret sits
  // at the right edge.
  if (left + caret_x > right) return right - caret_x;
  return left;
}

void TCustomMaskEdit::Paint() { PaintEditText(Canvas()); }

void TCustomMaskEdit::PaintEditText(TCanvas& canvas) {
  canvas.Font().Assign(Font());
  canvas.Brush().SetColor(Enabled() ? Color() : clBtnFace);
  canvas.Brush().SetStyle(bsSolid);
  canvas.FillRect(ClientRect());
  const AnsiString shown = Shown();
  // "Wg" measures ascent and descent; with a client height of 21, margins of 1 and a height of 13,
  // top = 1 + (21 - 2 - 13) / 2 = 4.
  const int height = canvas.TextHeight("Wg");
  const int top = margins_.Top + (ClientHeight() - margins_.Top - margins_.Bottom - height) / 2;
  const int x = TextLeft(canvas, shown);
  canvas.Brush().SetStyle(bsClear);
  canvas.Font().SetColor(Enabled() ? Font().Color() : clGrayText);
  canvas.TextOut(x, top, shown);
  // Selection and caret are drawn only while the edit has focus.
  if (!Focused()) return;
  if (buffer_.SelLength() > 0) {
    const AnsiString before = shown.substr(0, size_t(buffer_.SelStart()));
    const AnsiString selected = shown.substr(size_t(buffer_.SelStart()), size_t(buffer_.SelLength()));
    const int sx = x + canvas.TextWidth(before);
    canvas.Brush().SetColor(clHighlight);
    canvas.Brush().SetStyle(bsSolid);
    canvas.Font().SetColor(clHighlightText);
    // Redraws the selected characters over the plain text, on the highlight colour, at the width
    // of the text before them.
    canvas.TextOut(sx, top, selected);
  }
  const int cx = x + canvas.TextWidth(shown.substr(0, size_t(buffer_.Caret())));
  canvas.Pen().SetColor(clWindowText);
  canvas.MoveTo(cx, top);
  canvas.LineTo(cx, top + height);
}

int TCustomMaskEdit::PositionAt(int x) {
  TCanvas& canvas = Canvas();
  canvas.Font().Assign(Font());
  const AnsiString shown = Shown();
  const int left = TextLeft(canvas, shown);
  int best = 0;
  int best_distance = std::abs(x - left);
  // Checks each boundary between characters; strict less keeps the earlier position on a tie, so a
  // click halfway between two goes left.
  for (int i = 1; i <= int(shown.size()); ++i) {
    const int distance = std::abs(x - (left + canvas.TextWidth(shown.substr(0, size_t(i)))));
    if (distance < best_distance) best = i, best_distance = distance;
  }
  return best;
}

void TCustomMaskEdit::KeyDown(uint16_t& key, TShiftState shift) {
  TCustomControl::KeyDown(key, shift);
  const bool extend = shift.Contains(ssShift);
  const bool ctrl = shift.Contains(ssCtrl);
  switch (key) {
    case VK_LEFT:
      // Without Shift an arrow collapses a selection to its edge instead of moving from the caret.
      if (!extend && buffer_.SelLength() > 0)
        buffer_.MoveCaret(buffer_.SelStart(), false);
      else
        buffer_.MoveCaret(buffer_.Caret() - 1, extend);
      break;
    case VK_RIGHT:
      if (!extend && buffer_.SelLength() > 0)
        buffer_.MoveCaret(buffer_.SelStart() + buffer_.SelLength(), false);
      else
        buffer_.MoveCaret(buffer_.Caret() + 1, extend);
      break;
    case VK_HOME: buffer_.MoveCaret(0, extend); break;
    case VK_END: buffer_.MoveCaret(buffer_.Length(), extend); break;
    case VK_DELETE:
      // Shift+Delete cuts; below, Ctrl+Insert copies and Shift+Insert pastes.
      if (extend) {
        CutToClipboard();
      } else if (CanChangeText()) {
        Remember();
        if (buffer_.Delete()) UserChanged();
      }
      break;
    case VK_INSERT:
      if (ctrl)
        CopyToClipboard();
      else if (extend)
        PasteFromClipboard();
      else
        return;
      break;
    default: return;
  }
  // A handled key is cleared so nothing else acts on it; unhandled keys returned above with key
  // intact.
  key = 0;
  Invalidate();
}

void TCustomMaskEdit::KeyPress(char& key) {
  TCustomControl::KeyPress(key);
  switch (key) {
    // A key the base already consumed is left alone.
    case 0: return;
    // The control characters of Ctrl+A, Ctrl+C, Ctrl+V, Ctrl+X and Ctrl+Z.
    case '\x01': SelectAll(); key = 0; return;
    case '\x03': CopyToClipboard(); key = 0; return;
    case '\x16': PasteFromClipboard(); key = 0; return;
    case '\x18': CutToClipboard(); key = 0; return;
    case '\x1a': Undo(); key = 0; return;
    default: break;
  }
  if (key == '\b') {
    if (CanChangeText()) {
      Remember();
      if (buffer_.Backspace()) UserChanged();
    }
    key = 0;
    return;
  }
  // Other control characters pass on unhandled.
  if (static_cast<unsigned char>(key) < 0x20) return;
  if (!CanChangeText()) {
    MessageBeep(0);
    key = 0;
    return;
  }
  char ch = key;
  if (char_case_ == ecUpperCase) ch = AnsiUpperChar(ch);
  if (char_case_ == ecLowerCase) ch = AnsiLowerChar(ch);
  const TEditBuffer before = buffer_;
  // Type refuses a character the mask or length cannot take; undo is armed only when it is
  // accepted.
  if (buffer_.Type(ch)) {
    undo_text_ = before.Text();
    has_undo_ = true;
    UserChanged();
  } else {
    MessageBeep(0);
  }
  key = 0;
}

void TCustomMaskEdit::MouseDown(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) {
    if (!Focused()) SetFocus();
    // Shift+click extends from the anchor; selecting_ then makes MouseMove drag the caret until
    // the button goes up.
    buffer_.MoveCaret(PositionAt(x), shift.Contains(ssShift));
    selecting_ = true;
    Invalidate();
  }
  TCustomControl::MouseDown(button, shift, x, y);
}

void TCustomMaskEdit::MouseMove(TShiftState shift, int x, int y) {
  if (selecting_) {
    buffer_.MoveCaret(PositionAt(x), true);
    Invalidate();
  }
  TCustomControl::MouseMove(shift, x, y);
}

void TCustomMaskEdit::MouseUp(TMouseButton button, TShiftState shift, int x, int y) {
  if (button == mbLeft) selecting_ = false;
  TCustomControl::MouseUp(button, shift, x, y);
}

void TCustomMaskEdit::DoEnter() {
  TCustomControl::DoEnter();
  Invalidate();
}

void TCustomMaskEdit::DoExit() {
  TCustomControl::DoExit();
  // Losing focus mid-drag stops the drag, so later moves do not select.
  selecting_ = false;
  Invalidate();
}
