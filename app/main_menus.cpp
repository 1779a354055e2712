// The main window's menus and tool bar, written as tables: each row names a
// component, its caption, its keys and the handler it runs.
#include <span>

#include "app/main.h"
#include "app/tool_images.h"
#include "toolkit/core/text.h"

namespace {

using TClick = void (TForm1::*)(TComponent*);

// An item of a menu. A row without an item is a dividing line; a row of the
// main menu without a handler is a title on the bar, and the rows after it
// are its items.
struct MenuRow {
  TMenuItem* TForm1::*item;
  const char* name;
  const char* caption;  // UTF-8
  TClick click = nullptr;
  TShortCut shortcut = 0;
};

}  // namespace

void TForm1::BuildMenus() {
  const TShortCut ctrl_n = ShortCut('N', {ssCtrl}), ctrl_o = ShortCut('O', {ssCtrl}),
                  ctrl_s = ShortCut('S', {ssCtrl}), ctrl_p = ShortCut('P', {ssCtrl}), f1 = ShortCut(VK_F1, {});
  const MenuRow line = {nullptr, nullptr, nullptr};
  const MenuRow main_menu[] = {
      {&TForm1::N1, "N1", "Файл"},
      {&TForm1::N2, "N2", "Создать", &TForm1::N2Click, ctrl_n},
      {&TForm1::N3, "N3", "Открыть", &TForm1::N3Click, ctrl_o},
      {&TForm1::N4, "N4", "Дополнить", &TForm1::N4Click},
      {&TForm1::N5, "N5", "Сохранить", &TForm1::N5Click, ctrl_s},
      {&TForm1::N7, "N7", "Закрыть", &TForm1::N7Click},
      line,
      {&TForm1::N8, "N8", "Предварительный просмотр", &TForm1::N8Click},
      {&TForm1::N9, "N9", "Печать", &TForm1::N9Click, ctrl_p},
      line,
      {&TForm1::N11, "N11", "Выход", &TForm1::N11Click},
      {&TForm1::N12, "N12", "Вид"},
      {&TForm1::N27, "N27", "Выровнять столбцы", &TForm1::N23Click},
      line,
      {&TForm1::N29, "N29", "Задать цвет", &TForm1::N17Click},
      {&TForm1::N30, "N30", "Убрать цвет", &TForm1::N18Click},
      {&TForm1::N31, "N31", "Убрать все цвета", &TForm1::N19Click},
      line,
      {&TForm1::N33, "N33", "Убрать сортировку", &TForm1::N33Click},
      {&TForm1::N13, "N13", "Правка"},
      {&TForm1::N34, "N34", "Удалить строки", &TForm1::N21Click},
      {&TForm1::N35, "N35", "Сервис"},
      {&TForm1::Excel1, "Excel1", "Экспорт в Excel", &TForm1::Excel1Click},
      {&TForm1::N37, "N37", "Перенумеровать строки", &TForm1::N37Click},
      {&TForm1::N14, "N14", "Справка"},
      {&TForm1::N24, "N24", "Помощь", &TForm1::N24Click, f1},
      line,
      {&TForm1::N26, "N26", "О программе", &TForm1::N26Click},
  };
  // The grids' context menu: printing and the column and row commands.
  const MenuRow popup_menu[] = {
      {&TForm1::N22, "N22", "Печать", &TForm1::N22Click},
      line,
      {&TForm1::N17, "N17", "Задать цвет", &TForm1::N17Click},
      {&TForm1::N18, "N18", "Убрать цвет", &TForm1::N18Click},
      {&TForm1::N19, "N19", "Убрать все цвета", &TForm1::N19Click},
      line,
      {&TForm1::N23, "N23", "Выровнять столбцы", &TForm1::N23Click},
      line,
      {&TForm1::N21, "N21", "Удалить", &TForm1::N21Click},
  };
  auto build = [this](TMenuItem& root, std::span<const MenuRow> rows) {
    TMenuItem* parent = &root;
    for (const MenuRow& row : rows) {
      auto* item = new TMenuItem(this);
      if (!row.item) {
        item->SetCaption("-");
        parent->Add(item);
        continue;
      }
      item->SetName(row.name);
      item->SetCaption(Utf8ToAnsi(row.caption));
      if (row.shortcut) item->SetShortCut(row.shortcut);
      this->*row.item = item;
      if (!row.click) {
        root.Add(item);
        parent = item;
        continue;
      }
      parent->Add(item);
      item->OnClick = [this, click = row.click](TComponent* s) { (this->*click)(s); };
    }
  };
  MainMenu1 = new TMainMenu(this);
  MainMenu1->SetName("MainMenu1");
  build(MainMenu1->Items(), main_menu);
  PopupMenu1 = new TPopupMenu(this);
  PopupMenu1->SetName("PopupMenu1");
  build(PopupMenu1->Items(), popup_menu);
}

void TForm1::BuildToolBar() {
  // The buttons in the order of their pictures. A button with a twin runs
  // its menu item's handler, whatever that is at the time.
  const struct {
    TToolButton* TForm1::*button;
    const char* name;
    const char* hint;  // UTF-8
    TMenuItem* TForm1::*twin;
  } buttons[] = {
      {&TForm1::ToolButton1, "ToolButton1", "Создать", &TForm1::N2},
      {&TForm1::ToolButton2, "ToolButton2", "Открыть", &TForm1::N3},
      {&TForm1::ToolButton3, "ToolButton3", "Сохранить", &TForm1::N5},
      {&TForm1::ToolButton4, "ToolButton4", "Предварительный просмотр", &TForm1::N8},
      {&TForm1::ToolButton5, "ToolButton5", "Печать", &TForm1::N9},
      {&TForm1::ToolButton6, "ToolButton6", "Помощь", nullptr},
  };
  ImageList1 = new TImageList(this);
  ImageList1->SetName("ImageList1");
  AddToolImages(*ImageList1);
  ToolBar1 = new TToolBar(this);
  ToolBar1->SetName("ToolBar1");
  ToolBar1->SetParent(this);
  ToolBar1->SetImages(ImageList1);
  int image = 0;
  for (const auto& row : buttons) {
    auto* button = new TToolButton(this);
    button->SetName(row.name);
    button->SetParent(ToolBar1);
    button->SetImageIndex(image++);
    button->SetHint(Utf8ToAnsi(row.hint));
    this->*row.button = button;
    if (row.twin) {
      button->OnClick = [item = this->*row.twin](TComponent* s) {
        if (item->OnClick) item->OnClick(s);
      };
    } else {
      button->OnClick = [this](TComponent* s) { ToolButton6Click(s); };
    }
  }
}
