// The class descriptors of the standard controls, menus, dialogs and image
// lists, and their registration: a stored form names each by its own class
// and reading it makes the same class again.
#include "toolkit/core/typinfo.h"
#include "toolkit/ui/comctrls.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/customctrl.h"
#include "toolkit/ui/dialogs.h"
#include "toolkit/ui/extctrls.h"
#include "toolkit/ui/forms.h"
#include "toolkit/ui/hintwnd.h"
#include "toolkit/ui/maskedit.h"
#include "toolkit/ui/memo.h"
#include "toolkit/ui/menus.h"
#include "toolkit/ui/stdctrls.h"

// A descriptor that publishes nothing of its own.
#define KIV7_UI_CLASS_INFO(Class, Parent)                                            \
  const TClassInfo& Class::StaticClassInfo() {                                       \
    static const TClassInfo info(kClassOf<Class>, #Class, &Parent::StaticClassInfo()); \
    return info;                                                                     \
  }

// Each class's StaticClassInfo builds its descriptor once, on its first call, and links it to the
// parent's descriptor through the parent's own StaticClassInfo. That call builds the parent first
// when needed, so the order of these lines does not matter. The parent named here is the class's
// base in its header, for example TStaticText under TLabel and TButton under TWinControl.
KIV7_UI_CLASS_INFO(TControl, TComponent)
KIV7_UI_CLASS_INFO(TWinControl, TControl)
KIV7_UI_CLASS_INFO(TGraphicControl, TControl)
KIV7_UI_CLASS_INFO(TCustomControl, TWinControl)
KIV7_UI_CLASS_INFO(TForm, TWinControl)
KIV7_UI_CLASS_INFO(TProgressBar, TWinControl)
KIV7_UI_CLASS_INFO(TImageList, TComponent)
KIV7_UI_CLASS_INFO(TToolButton, TControl)
KIV7_UI_CLASS_INFO(TToolBar, TWinControl)
KIV7_UI_CLASS_INFO(TTabSheet, TWinControl)
KIV7_UI_CLASS_INFO(TPageControl, TWinControl)
KIV7_UI_CLASS_INFO(TOpenDialog, TComponent)
KIV7_UI_CLASS_INFO(TSaveDialog, TOpenDialog)
KIV7_UI_CLASS_INFO(TColorDialog, TComponent)
KIV7_UI_CLASS_INFO(TImage, TControl)
KIV7_UI_CLASS_INFO(TPanel, TCustomControl)
KIV7_UI_CLASS_INFO(TBevel, TGraphicControl)
KIV7_UI_CLASS_INFO(THintWindow, TCustomControl)
KIV7_UI_CLASS_INFO(TCustomMaskEdit, TCustomControl)
KIV7_UI_CLASS_INFO(TMemo, TWinControl)
KIV7_UI_CLASS_INFO(TMenuItem, TComponent)
KIV7_UI_CLASS_INFO(TMenu, TComponent)
KIV7_UI_CLASS_INFO(TMainMenu, TMenu)
KIV7_UI_CLASS_INFO(TPopupMenu, TMenu)
KIV7_UI_CLASS_INFO(TLabel, TControl)
KIV7_UI_CLASS_INFO(TStaticText, TLabel)
KIV7_UI_CLASS_INFO(TButton, TWinControl)
KIV7_UI_CLASS_INFO(TCheckBox, TWinControl)
KIV7_UI_CLASS_INFO(TRadioButton, TWinControl)
KIV7_UI_CLASS_INFO(TListBox, TWinControl)
KIV7_UI_CLASS_INFO(TComboBox, TWinControl)
KIV7_UI_CLASS_INFO(TGroupBox, TWinControl)
KIV7_UI_CLASS_INFO(TScrollBar, TWinControl)

#undef KIV7_UI_CLASS_INFO

namespace {

// The call runs while this unit's statics are initialised, and its result is kept only so that it
// runs. Each of the 33 descriptors defined above appears here in the same order, so every class
// this unit describes is registered. Each &X::StaticClassInfo() in the list builds its descriptor
// on first use. The descriptors therefore exist before registration, whatever order the program's
// units are initialised in.
const bool kRegistered = RegisterClasses({
    &TControl::StaticClassInfo(),
    &TWinControl::StaticClassInfo(),
    &TGraphicControl::StaticClassInfo(),
    &TCustomControl::StaticClassInfo(),
    &TForm::StaticClassInfo(),
    &TProgressBar::StaticClassInfo(),
    &TImageList::StaticClassInfo(),
    &TToolButton::StaticClassInfo(),
    &TToolBar::StaticClassInfo(),
    &TTabSheet::StaticClassInfo(),
    &TPageControl::StaticClassInfo(),
    &TOpenDialog::StaticClassInfo(),
    &TSaveDialog::StaticClassInfo(),
    &TColorDialog::StaticClassInfo(),
    &TImage::StaticClassInfo(),
    &TPanel::StaticClassInfo(),
    &TBevel::StaticClassInfo(),
    &THintWindow::StaticClassInfo(),
    &TCustomMaskEdit::StaticClassInfo(),
    &TMemo::StaticClassInfo(),
    &TMenuItem::StaticClassInfo(),
    &TMenu::StaticClassInfo(),
    &TMainMenu::StaticClassInfo(),
    &TPopupMenu::StaticClassInfo(),
    &TLabel::StaticClassInfo(),
    &TStaticText::StaticClassInfo(),
    &TButton::StaticClassInfo(),
    &TCheckBox::StaticClassInfo(),
    &TRadioButton::StaticClassInfo(),
    &TListBox::StaticClassInfo(),
    &TComboBox::StaticClassInfo(),
    &TGroupBox::StaticClassInfo(),
    &TScrollBar::StaticClassInfo()});

}  // namespace
