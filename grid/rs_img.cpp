/*
 * Shows a blob field as a picture in grid cells and editors, and turns the field's bytes into a
 * picture and back. Reading goes through BlobToValue and ValueToGraphic; a picture that fails to
 * load counts as no picture, not as an error. Clipboard, file and preview actions work on the
 * editor's current value and call StartEdit before changing it. They set Changed so the edit sees
 * a new value. One popup menu is made on first use and shared by all editors. Each time it opens,
 * it finds the editor it popped up for and refreshes its items.
 */
#include "grid/rs_img.h"

#include <utility>
#include <filesystem>
#include <memory>

#include "toolkit/core/units.h"
#include "grid/rs_edit.h"
#include "grid/rs_env.h"
#include "grid/rs_str.h"
#include "toolkit/core/classes.h"
#include "toolkit/core/text.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/ui/clipbrd.h"
#include "toolkit/ui/comctrls.h"
#include "toolkit/ui/dialogs.h"
#include "toolkit/ui/extctrls.h"
#include "toolkit/ui/forms.h"
#include "toolkit/ui/menus.h"
#include "toolkit/ui/stdctrls.h"

// ---- Published types ---------------------------------------------------------------------

const TTypeInfo& TfvImgDisabledActionsType() {
  // The set type published for DisabledActions; its members are listed in order.
  static const TTypeInfo action = TTypeInfo::Enumeration(
      "TfvImgDisabledAction", {"vdaCut", "vdaCopy", "vdaPaste", "vdaClear", "vdaLoad", "vdaSave", "vdaPreview"});
  static const TTypeInfo t = TTypeInfo::SetOf("TfvImgDisabledActions", action);
  return t;
}

const TClassInfo& TImageVision::StaticClassInfo() {
  // Published properties with their stored defaults, and the events taken over from the base
  // vision, plus OnPreview.
  static const TClassInfo info(
      kClassOf<TImageVision>, "TImageVision", &TvpFieldVision::StaticClassInfo(), [](TPublisher<TImageVision>& p) {
        using V = TImageVision;
        p.Boolean("Stretch", &V::Stretch, &V::SetStretch).WithDefault(false);
        p.Boolean("Center", &V::Center, &V::SetCenter).WithDefault(true);
        p.Boolean("QuickDraw", &V::QuickDraw, &V::SetQuickDraw).WithDefault(true);
        p.Object("PopupMenu", TComponent::StaticClassInfo(), &V::PopupMenu,
                 [](V& o, TPersistent* v) { o.SetPopupMenu(dynamic_cast<TPopupMenu*>(v)); });
        p.Ordinal("DisabledActions", TfvImgDisabledActionsType(), &V::DisabledActions, &V::SetDisabledActions)
            .WithDefault(0);
        PublishVisionEvents(p, "OnDblClick OnGetText BeforeEdit BeforePost AfterPost OnInitEdit OnDraw OnDrawEdit "
                               "OnGetEditFont");
        PublishEvents(p, "TfvNotifyEvent OnPreview");
      });
  return info;
}

// ---- Picture routines --------------------------------------------------------------------

namespace {

// The folder of the last picture loaded, given to the next open dialog; empty until a load
// succeeds.
std::string g_last_picture_folder;

// The dialogs' filter: the kinds of picture the toolkit reads.
const char* const kPictureFilter =
    "All pictures (*.bmp;*.jpg;*.jpeg)|*.bmp;*.jpg;*.jpeg|Bitmaps (*.bmp)|*.bmp|JPEG pictures (*.jpg;*.jpeg)|*.jpg;*.jpeg";

// The field's bytes into value (null for a null or absent field).
void BlobToValue(TField* Field, TvpUniValue& Value) {
  // A field that is not a blob, or holds null, leaves Value untouched.
  auto* blob = dynamic_cast<TBlobField*>(Field);
  if (!blob || blob->HoldsNull()) return;
  TMemoryStream stream;
  blob->SaveToStream(stream);
  stream.SetPosition(0);
  Value.LoadFromStream(stream);
}

void ClearPicture(TPicture& Graphic) {
  Graphic.Bitmap().SetSize(0, 0);
  Graphic.Changed();
}

}  // namespace

// A null value empties the picture. A load that throws also leaves it empty, and the exception
// goes on to the caller.
void ValueToGraphic(const TvpUniValue& Value, TPicture& Graphic) {
  if (Value.IsNull()) {
    ClearPicture(Graphic);
    return;
  }
  const std::string_view bytes = Value.RawData();
  // A value that is no picture leaves an empty one, not the one before.
  TScopeFail cleared([&Graphic] { ClearPicture(Graphic); });
  Graphic.LoadFromBytes(bytes.data(), bytes.size());
}

void GraphicToValue(TvpUniValue& Value, TPicture& Graphic) {
  // An empty bitmap is stored as an empty value, not as zero bytes.
  if (Graphic.Bitmap().Empty()) {
    Value.Clear();
    return;
  }
  const std::string bytes = Graphic.Bitmap().SaveToBytes();
  TMemoryStream stream;
  stream.WriteBuffer(bytes.data(), static_cast<int64_t>(bytes.size()));
  stream.SetPosition(0);
  Value.LoadFromStream(stream);
}

// Shows the bitmap in a modal form sized to it plus a one-pixel margin on each side.
void ShowPicturePreview(TBitmap& Graphic) {
  TForm form(nullptr);
  form.SetCaption(rsLoadStr(SPicturePreviewCaption));
  form.SetBorderIcons(TBorderIcons{biSystemMenu});
  form.SetPosition(poScreenCenter);
  form.SetClientWidth(Graphic.Width() + 2);
  form.SetClientHeight(Graphic.Height() + 2);
  // The button behind the picture takes Enter and Escape.
  auto* button = new TButton(&form);
  button->SetParent(&form);
  // A 1 by 1 button sits under the image, which covers it from x = 1.
  button->SetBounds(0, 0, 1, 1);
  button->SetDefault(true);
  button->SetCancel(true);
  button->SetModalResult(mrOk);
  auto* image = new TImage(&form);
  image->SetParent(&form);
  image->SetBounds(1, 1, Graphic.Width(), Graphic.Height());
  image->SetCenter(true);
  image->Picture().Bitmap().Assign(Graphic);
  image->PictureChanged();
  form.SetColor(clWhite);
  form.ShowModal();
}

bool LoadPicture(TPicture& Graphic, IvpVisionEdit& Edit) {
  TOpenDialog dialog(nullptr);
  dialog.SetOptions(TOpenOptions{ofHideReadOnly, ofPathMustExist, ofFileMustExist, ofEnableSizing});
  dialog.SetFilter(kPictureFilter);
  dialog.SetDefaultExt("bmp");
  dialog.SetInitialDir(g_last_picture_folder);
  // The dialog may change the process's folder; later relative names must
  // not depend on where a picture was picked.
  std::error_code error;
  // current_path fails with an empty path, and then nothing is restored.
  const std::filesystem::path folder = std::filesystem::current_path(error);
  const bool confirmed = dialog.Execute();
  if (!folder.empty()) std::filesystem::current_path(folder, error);
  // Cancelling, or an edit that cannot start, returns false with the picture untouched.
  if (!confirmed || !Edit.EditFields().StartEdit(false)) return false;
  Graphic.LoadFromFile(dialog.FileName());
  // Reached only when LoadFromFile did not throw, so a failed load keeps the old folder.
  g_last_picture_folder = std::filesystem::path(dialog.FileName()).parent_path().string();
  return true;
}

bool SavePicture(std::string& FileName) {
  TSaveDialog dialog(nullptr);
  dialog.SetOptions(TOpenOptions{ofOverwritePrompt, ofHideReadOnly, ofPathMustExist, ofEnableSizing});
  dialog.SetFilter(kPictureFilter);
  dialog.SetDefaultExt("bmp");
  // FileName goes in as the suggested name and comes back as the chosen one.
  dialog.SetFileName(FileName);
  if (!dialog.Execute()) return false;
  FileName = dialog.FileName();
  return true;
}

const std::string& LastPictureFolder() { return g_last_picture_folder; }

void ClearLastPictureFolder() { g_last_picture_folder.clear(); }

// ---- TImageVision ------------------------------------------------------------------------

TImageVision::TImageVision(TComponent* owner) : TvpFieldVision(owner) { SetSelfDrawn(true); }

// Each setter notifies the view only when the value changes.
void TImageVision::SetStretch(bool value) {
  if (stretch_ == value) return;
  stretch_ = value;
  NotifyView();
}

void TImageVision::SetCenter(bool value) {
  if (center_ == value) return;
  center_ = value;
  NotifyView();
}

void TImageVision::SetQuickDraw(bool value) {
  if (quick_draw_ == value) return;
  quick_draw_ = value;
  NotifyView();
}

void TImageVision::SetPopupMenu(TPopupMenu* value) {
  if (popup_menu_ == value) return;
  popup_menu_ = value;
  NotifyPopupMenu();
}

// Tells every consumer of this vision that has one that the menu changed.
void TImageVision::NotifyPopupMenu() {
  for (int i = 0; i < ConsumerCount(); ++i)
    if (IvpFieldVisionConsumer* consumer = Consumers(i)->Consumer()) consumer->PopupMenuChanged();
}

// False both for a picture that fails to load and for an empty one.
bool TImageVision::ReadPicture(TgpFieldList& Fields, TPicture& Graphic) {
  TvpUniValue value(false, false);
  value.SetDataType(ftBlob);
  BlobToValue(Fields.Field(), value);
  try {
    ValueToGraphic(value, Graphic);
  } catch (const EInvalidGraphic&) {
    return false;
  }
  return !Graphic.Bitmap().Empty();
}

bool TImageVision::ReadEditPicture(IvpVisionEdit& Edit, TPicture& Graphic) {
  try {
    ValueToGraphic(Edit.CurrentValue(), Graphic);
  } catch (const EInvalidGraphic&) {
    return false;
  }
  return !Graphic.Bitmap().Empty();
}

// Acts only for a focused editor. The loaded picture goes into the editor's current value, marked
// as changed.
bool TImageVision::LoadFromFile(IvpVisionEdit& Edit, bool Focused) {
  if (!Focused) return false;
  TPicture picture;
  if (!LoadPicture(picture, Edit)) return false;
  TfvCurrentValue& value = Edit.CurrentValue();
  GraphicToValue(value, picture);
  value.Changed = true;
  return true;
}

bool TImageVision::SaveToFile(IvpVisionEdit& Edit, bool Focused) {
  if (!Focused) return false;
  TPicture picture;
  // Nothing to save without a valid picture in the editor.
  if (!ReadEditPicture(Edit, picture)) return false;
  std::string file_name;
  if (!SavePicture(file_name)) return false;
  picture.Bitmap().SaveToFile(file_name);
  return true;
}

void TImageVision::Preview(IvpVisionEdit& Edit, bool Focused) {
  if (!Focused) return;
  // An OnPreview handler replaces the built-in preview form.
  if (OnPreview) {
    OnPreview(this, Edit.EditFields());
    return;
  }
  TPicture picture;
  if (ReadEditPicture(Edit, picture)) ShowPicturePreview(picture.Bitmap());
}

void TImageVision::CanShow(TgpFieldList& Fields, bool& Active) {
  Active = dynamic_cast<TBlobField*>(Fields.Field()) != nullptr;
}

// The cell shows a picture, so its text is empty.
void TImageVision::GetText(TgpFieldList&, bool, AnsiString& Text) { Text.clear(); }

void TImageVision::LoadEditValue(IvpVisionEdit& Edit) { LoadBlobEditValue(Edit); }

// Loads the field into the editor's value and clears both change marks, so the freshly loaded
// value counts as unchanged.
void LoadBlobEditValue(IvpVisionEdit& Edit) {
  TfvCurrentValue& value = Edit.CurrentValue();
  value.Clear();
  value.SetDataType(ftBlob);
  BlobToValue(Edit.EditFields().Field(), value);
  value.Changed = false;
  value.TextModified = false;
}

void TImageVision::DrawContent(TgpFieldList& Fields, TfvPainter& Painter) {
  // The vision always draws the cell itself, even when there is no canvas to draw on.
  Painter.DefaultDraw = false;
  if (!Painter.Canvas) return;
  const bool edit_focused = !Painter.GridMode() && Painter.Attrs && Painter.Attrs->Focused;
  TPicture picture;
  IvpVisionEdit* edit = Fields.Edit();
  // A field that holds no valid picture shows an empty cell.
  const bool shown = edit_focused && edit ? ReadEditPicture(*edit, picture) : ReadPicture(Fields, picture);
  TRect area = Painter.CellRect;
  // In a grid or a column the picture is inset by one pixel on each side.
  if (Painter.GridMode() || Painter.HasColumn) area = Rect(area.Left + 1, area.Top + 1, area.Right - 1, area.Bottom - 1);
  TCanvas& canvas = *Painter.Canvas;
  if (shown && area.Width() > 0 && area.Height() > 0) {
    TBitmap& bitmap = picture.Bitmap();
    // The clip keeps a picture larger than the area inside the cell.
    canvas.PushClip(area);
    // Stretch takes precedence over Center; with neither, the picture sits at the top left.
    if (stretch_) {
      TBitmap scaled;
      scaled.AssignScaled(bitmap, area.Width(), area.Height());
      canvas.Draw(area.Left, area.Top, scaled);
    } else if (center_) {
      // An area 100 wide with a 60-pixel bitmap draws at Left + 20. A wider bitmap gets a negative
      // offset, and the clip trims both sides.
      canvas.Draw(area.Left + (area.Width() - bitmap.Width()) / 2, area.Top + (area.Height() - bitmap.Height()) / 2,
                  bitmap);
    } else {
      canvas.Draw(area.Left, area.Top, bitmap);
    }
    canvas.PopClip();
  }
  // A focused editor gets a frame in the button face colour and a focus rectangle; the pen and
  // brush are restored after the frame.
  if (edit_focused && !Painter.HasColumn) {
    const TBrushStyle brush_style = canvas.Brush().Style();
    const TColor pen_color = canvas.Pen().Color();
    canvas.Brush().SetStyle(bsClear);
    canvas.Pen().SetColor(clBtnFace);
    canvas.Rectangle(area.Left - 1, area.Top - 1, area.Right + 1, area.Bottom + 1);
    canvas.Pen().SetColor(pen_color);
    canvas.Brush().SetStyle(brush_style);
    Painter.DrawFocusRect(Painter.CellRect);
  }
}

void TImageVision::ClipboardAction(IvpVisionEdit& Edit, TfvClipboardAction Action) {
  // The table is indexed by the action's value, so the range check must come before the lookup.
  static const TfvImgDisabledAction kActionOf[] = {vdaCut, vdaCut, vdaCopy, vdaPaste, vdaClear};
  if (Action < cbaCut || Action > cbaClear || disabled_actions_.Contains(kActionOf[Action])) return;
  TPicture picture;
  const bool has_picture = ReadEditPicture(Edit, picture);
  TfvCurrentValue& value = Edit.CurrentValue();
  TgpFieldList& fields = Edit.EditFields();
  switch (Action) {
    case cbaCut:
      // Cut clears the value only when there was a picture to copy and editing could start.
      if (has_picture && fields.StartEdit(false)) {
        SetClipboardBitmap(picture.Bitmap());
        value.Clear();
        value.Changed = true;
      }
      break;
    case cbaCopy:
      if (has_picture) SetClipboardBitmap(picture.Bitmap());
      break;
    case cbaPaste:
      // The picture pasted must read from the clipboard, or the value stays as it was.
      if (ClipboardHasBitmap() && fields.StartEdit(false)) {
        TPicture pasted;
        if (ClipboardBitmap(pasted.Bitmap())) {
          GraphicToValue(value, pasted);
          value.Changed = true;
        }
      }
      break;
    case cbaClear:
      if (fields.StartEdit(false)) {
        value.Clear();
        value.Changed = true;
      }
      break;
  }
}

TvpDefLayout TImageVision::GetDefaultLayout(TgpFieldList&) { return tlaCenter; }

// The published menu, or the shared picture menu when none is set.
TPopupMenu* TImageVision::GetPopupMenu() { return popup_menu_ ? popup_menu_ : BlobContextMenu(); }

bool TImageVision::WantArrows() { return false; }

// ---- The picture menu ---------------------------------------------------------------------

namespace {

class TvpBlobMenu;
using BlobMenuUnit = TUnitObject<TvpBlobMenu>;

// Owned by the application, so that it goes before the windowing does.
class TvpBlobMenu : public TPopupMenu {
 public:
  // The application owns the menu, so it can free the menu itself.
  TvpBlobMenu() : TPopupMenu(Application) {}
  ~TvpBlobMenu() override {
    // After the menu is freed, the unit no longer hands it out.
    BlobMenuUnit::Forget(this);
  }
};

// The editor the menu popped up for; null when there is no menu or the component is not a
// TDBProdiEdit.
TDBProdiEdit* MenuEdit() {
  TvpBlobMenu* menu = BlobMenuUnit::IfMade();
  return menu ? dynamic_cast<TDBProdiEdit*>(menu->PopupComponent()) : nullptr;
}

void BlobMenuClick(int tag) {
  TDBProdiEdit* edit = MenuEdit();
  auto* vision = edit ? dynamic_cast<TImageVision*>(edit->EffectiveVision()) : nullptr;
  if (!vision) return;
  const bool focused = edit->Focused();
  switch (tag) {
    case 1:
    case 2:
    case 3:
    case 4:
      // As the edit's own clipboard keys do: editing starts before a change.
      if (tag != cbaCopy) edit->EditFields().StartEdit(true);
      vision->ClipboardAction(*edit, static_cast<TfvClipboardAction>(tag));
      break;
    case 5:
      vision->LoadFromFile(*edit, focused);
      break;
    case 6:
      vision->SaveToFile(*edit, focused);
      break;
    case 7:
      vision->Preview(*edit, focused);
      break;
  }
  // The editor repaints after every action, whether or not it changed anything.
  edit->Invalidate();
}

}  // namespace

void AddPictureMenuItems(TPopupMenu& Menu, const std::function<void(int Tag)>& Click) {
  Menu.SetImages(rsEnv()->ToolbarImages);
  // Each entry pairs a string resource with the tag the click handler receives; text 0 is a
  // separator.
  const struct {
    int text;  // 0: a separator
    int tag;
  } items[] = {{SCut, 1},         {SCopy, 2},          {SPaste, 3}, {SClear, 4}, {0, 0}, {SPictureLoad, 5},
               {SPictureSaveTo, 6}, {0, 0}, {SPicturePreview, 7}};
  for (const auto& d : items) {
    auto* item = new TMenuItem(&Menu);
    item->SetCaption(d.text ? rsLoadStr(d.text) : AnsiString("-"));
    item->SetTag(d.tag);
    // Separators have tag 0 and get no handler.
    if (d.tag) item->OnClick = [Click, tag = d.tag](TComponent*) { Click(tag); };
    Menu.Items().Add(item);
  }
}

void UpdatePictureMenuItems(TPopupMenu& Menu, bool HasPicture, bool CanEdit, TfvImgDisabledActions Disabled) {
  TMenuItem& items = Menu.Items();
  // Indexed by the item's tag, from 1 to 7; entry 0 is never read.
  static const TfvImgDisabledAction kActionOf[] = {vdaCut, vdaCut, vdaCopy, vdaPaste, vdaClear, vdaLoad, vdaSave,
                                                   vdaPreview};
  for (int i = 0; i < items.Count(); ++i) {
    TMenuItem* item = items.Items(i);
    const int tag = item->Tag();
    if (tag < 1 || tag > 7) continue;
    // Cut and clear need a picture and editing. Paste needs a clipboard bitmap and editing, and
    // load needs only editing. Copy, save and preview need a picture.
    const bool enabled = tag == 1 || tag == 4 ? HasPicture && CanEdit
                         : tag == 3          ? ClipboardHasBitmap() && CanEdit
                         : tag == 5          ? CanEdit
                                             : HasPicture;
    item->SetEnabled(enabled);
    item->SetVisible(!Disabled.Contains(kActionOf[tag]));
  }
  // The separators show where an item after them does.
  const auto shown = [&](int tag) {
    for (int i = 0; i < items.Count(); ++i)
      if (items.Items(i)->Tag() == tag) return items.Items(i)->Visible();
    return false;
  };
  // The first separator shows when load or save shows, the second when preview does.
  int separator = 0;
  for (int i = 0; i < items.Count(); ++i) {
    TMenuItem* item = items.Items(i);
    if (!item->IsLine()) continue;
    item->SetVisible(separator++ == 0 ? shown(5) || shown(6) : shown(7));
  }
}

TPopupMenu* BlobContextMenu() {
  // The menu is made on the first call and kept by the unit afterwards.
  return &BlobMenuUnit::Get("rs_img", [] {
    auto menu = std::make_unique<TvpBlobMenu>();
    AddPictureMenuItems(*menu, BlobMenuClick);
    // Each time it opens, the items follow the editor it opened for.
    menu->OnPopup = [](TComponent*) {
      if (TDBProdiEdit* edit = MenuEdit()) UpdateBlobContextMenu(*edit);
    };
    return menu;
  });
}

void UpdateBlobContextMenu(TDBProdiEdit& Edit) {
  auto* vision = dynamic_cast<TImageVision*>(Edit.EffectiveVision());
  TPicture picture;
  const bool has_picture = vision && vision->ReadEditPicture(Edit, picture);
  // Without a field there is nothing to act on.
  const TfvImgDisabledActions disabled =
      Edit.EditFields().Field() == nullptr
          ? TfvImgDisabledActions{vdaCut, vdaCopy, vdaPaste, vdaClear, vdaLoad, vdaSave, vdaPreview}
      : vision ? vision->DisabledActions()
               : TfvImgDisabledActions{};
  UpdatePictureMenuItems(*BlobContextMenu(), has_picture, Edit.EditFields().CanEdit(), disabled);
}

// Frees the shared menu, if it was made.
void FreeImageDefaults() { BlobMenuUnit::Free(); }

// Registered as the unit loads, so that a stored form names them by class.
namespace {
// Registers the vision class while the unit loads, so a stored form can name it by class.
const bool kRsImgClassesRegistered = RegisterClasses({&TImageVision::StaticClassInfo()});
}  // namespace
