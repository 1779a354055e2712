// The grid library's components that hold others they do not own: when the
// held one goes, by whichever way, the holder reads nullptr, lets go of what
// it built around it and keeps working with a new one.
#include <gtest/gtest.h>

#include <QApplication>
#include <QWidget>

#include <memory>
#include <vector>

#include "grid/rs.h"
#include "grid/rs_edit.h"
#include "grid/rs_img.h"
#include "grid/rs_ods.h"
#include "grid/rs_std.h"
#include "grid/rs_std_designer.h"
#include "grid/rs_toolform.h"
#include "tests/grid/grid_support.h"
#include "tests/support/held.h"
#include "toolkit/ui/comctrls.h"
#include "toolkit/ui/menus.h"
#include "toolkit/ui/stdctrls.h"

namespace {

using grid_support::MemGrid;
using testsupport::Held;
using testsupport::THeldEnd;

// Builds a data source with owner as its owner and points it at data_set, so a Held factory, which
// is handed only an owner, can make a source over a test's own rows.
TDataSource* SourceOver(TComponent* owner, TDataSet* data_set) {
  auto* source = new TDataSource(owner);
  source->SetDataSet(data_set);
  return source;
}

// A stand-alone edit over N of rows 1..3 on a shown form.
struct EditOnForm {
  // rows is declared first, so its data set and source exist before the form and the edit are
  // made. The edit gets only its field name here and each case links it to a source. Showing the
  // form and processing events puts the edit on screen before any case reads its Text.
  EditOnForm() : rows(3) {
    form.SetBounds(20, 20, 200, 60);
    edit = new TDBProdiEdit(&form);
    edit->SetParent(&form);
    edit->SetBounds(5, 5, 120, 21);
    edit->SetDataField("N");
    form.Show();
    QApplication::processEvents();
  }
  // The edit is deleted in the body, before the members are destroyed, so it goes while the form
  // and the data set it may be linked to still exist.
  ~EditOnForm() {
    delete edit;
  }
  // Declared before form and edit: constructed first and destroyed last, so the rows outlive both.
  MemGrid rows;
  TForm form{nullptr};
  // Made with the form as owner and parent; the destructor body deletes it.
  TDBProdiEdit* edit;
};

// Each case takes the end kind as a parameter, so one body can be run with whichever end it is
// given. A case builds a holder, hands it a component through Held, ends that component with End,
// checks that the holder's getter reads nullptr, then gives the holder a working replacement.
const testsupport::THolderCase kHolders[] = {
    {"a grid's data source",
     [](THeldEnd end) {
       MemGrid g(5);
       Held<TDataSource> source(end, [&](TComponent* owner) { return SourceOver(owner, &g.ds); });
       g.grid->SetDataSource(source.get());
       // Checked before the end, so the unlinked state afterwards comes from the source going.
       ASSERT_TRUE(g.grid->LinkActive());
       source.End();
       EXPECT_EQ(g.grid->DataSource(), nullptr);
       EXPECT_FALSE(g.grid->LinkActive());
       // Paints the grid while it has no data source.
       g.grid->Widget()->grab();
       // Relinking to the MemGrid's own source restores the rows. OpenNumbered left the data set
       // on its first record, so the first row shows N 1.
       g.grid->SetDataSource(&g.source);
       EXPECT_TRUE(g.grid->LinkActive());
       EXPECT_EQ(g.Shown().front(), 1);
     }},
    {"a grid's title images",
     [](THeldEnd end) {
       MemGrid g(5);
       testsupport::ExpectForgottenAndReplaced<TDBGridPro, TImageList>(
           end, *g.grid, &TDBGridPro::TitleImages, &TDBGridPro::SetTitleImages,
           [](TComponent* owner) { return new TImageList(owner); });
       g.grid->Widget()->grab();
     }},
    {"an edit's data source",
     [](THeldEnd end) {
       EditOnForm f;
       Held<TDataSource> source(end, [&](TComponent* owner) { return SourceOver(owner, &f.rows.ds); });
       f.edit->SetDataSource(source.get());
       // Record 1 is current, so the linked edit shows its N as the text "1".
       ASSERT_EQ(f.edit->Text(), "1");
       source.End();
       EXPECT_EQ(f.edit->DataSource(), nullptr);
       EXPECT_EQ(f.edit->Text(), "");
       f.edit->SetDataSource(&f.rows.source);
       EXPECT_EQ(f.edit->Text(), "1");
       f.edit->SetDataSource(nullptr);
     }},
    {"an edit's popup menu",
     [](THeldEnd end) {
       EditOnForm f;
       Held<TPopupMenu> menu(end, [](TComponent* owner) { return new TPopupMenu(owner); });
       f.edit->SetPopupMenu(menu.get());
       // TControl::PopupMenu is the underlying control's menu, so this checks that the edit passed
       // its menu down, not just that it stored it.
       ASSERT_EQ(f.edit->TControl::PopupMenu(), menu.get());
       menu.End();
       EXPECT_EQ(f.edit->PopupMenu(), nullptr);
       EXPECT_EQ(f.edit->TControl::PopupMenu(), nullptr);
       TPopupMenu next(nullptr);
       f.edit->SetPopupMenu(&next);
       EXPECT_EQ(f.edit->TControl::PopupMenu(), &next);
       // next is a local destroyed before f, so the edit is cleared of it first.
       f.edit->SetPopupMenu(nullptr);
     }},
    {"a picture vision's popup menu",
     [](THeldEnd end) {
       EditOnForm f;
       // Declared after f, so it is destroyed first; the edit is detached from it at the end of
       // the case.
       TImageVision vision(nullptr);
       f.edit->SetVision(&vision);
       Held<TPopupMenu> menu(end, [](TComponent* owner) { return new TPopupMenu(owner); });
       vision.SetPopupMenu(menu.get());
       // The vision's menu reaches the edit's control through SetVision.
       ASSERT_EQ(f.edit->TControl::PopupMenu(), menu.get());
       menu.End();
       EXPECT_EQ(vision.PopupMenu(), nullptr);
       // The edits of the vision fall back to the library's picture menu.
       EXPECT_EQ(f.edit->TControl::PopupMenu(), BlobContextMenu());
       f.edit->SetVision(nullptr);
     }},
    {"a vision's images",
     [](THeldEnd end) {
       TvpFieldVision vision(nullptr);
       testsupport::ExpectForgottenAndReplaced<TvpFieldVision, TImageList>(
           end, vision, &TvpFieldVision::Images, &TvpFieldVision::SetImages, [](TComponent* owner) {
             auto* list = new TImageList(owner);
             // A non-default width, so a replacement list is told apart from a default one.
             list->SetWidth(24);
             return list;
           });
     }},
    {"a tool form's active control and grid",
     [](THeldEnd end) {
       TForm owner(nullptr);
       // The tool form is owned by owner. The button and the grid are made on the tool form, so
       // they are controls it may hold.
       TVisionToolForm form(&owner);
       Held<TButton> button(end, testsupport::ControlOn<TButton>(&form));
       Held<TDBGridPro> grid(end, testsupport::ControlOn<TDBGridPro>(&form));
       form.SetActiveControl(button.get());
       form.SetDataGrid(grid.get());
       button.End();
       grid.End();
       EXPECT_EQ(form.ActiveControl(), nullptr);
       EXPECT_EQ(form.DataGrid(), nullptr);
       // Owned by owner and parented on the form, so the form accepts it as its active control.
       TButton next(&owner);
       next.SetParent(&form);
       form.SetActiveControl(&next);
       EXPECT_EQ(form.ActiveControl(), &next);
     }},
    {"a vision's drop-down form",
     [](THeldEnd end) {
       TToolFormVision vision(nullptr);
       // Each form made is the one attached too, until it goes.
       testsupport::ExpectForgottenAndReplaced<TToolFormVision, TVisionToolForm>(
           end, vision, &TToolFormVision::DropDown, &TToolFormVision::SetDropDown, [&](TComponent* owner) {
             EXPECT_EQ(vision.AttachedToolForm(), nullptr);
             auto* form = new TVisionToolForm(owner);
             vision.AttachToolForm(form);
             return form;
           });
       // Once the helper is done, no tool form stays attached to the vision.
       EXPECT_EQ(vision.AttachedToolForm(), nullptr);
     }},
    {"a grid's designer",
     [](THeldEnd end) {
       MemGrid g(5);
       Held<TStandardDesigner> designer(end, [](TComponent* owner) { return new TStandardDesigner(owner); });
       g.grid->SetDesigner(designer.get());
       // Before the end, the designer the grid uses is the one it was given.
       ASSERT_EQ(g.grid->EffectiveDesigner(), designer.get());
       designer.End();
       EXPECT_EQ(g.grid->Designer(), nullptr);
       // The grid falls back to the default designer, which draws it.
       EXPECT_EQ(g.grid->EffectiveDesigner(), DefaultGridDesigner());
       g.grid->Widget()->grab();
       EXPECT_EQ(g.Shown().front(), 1);
       TStandardDesigner next(nullptr);
       g.grid->SetDesigner(&next);
       EXPECT_EQ(g.grid->EffectiveDesigner(), &next);
       // Clearing the designer before next goes returns the grid to the default designer.
       g.grid->SetDesigner(nullptr);
       EXPECT_EQ(g.grid->EffectiveDesigner(), DefaultGridDesigner());
     }},
    {"a grid column's popup menu on another form",
     [](THeldEnd end) {
       MemGrid g(5);
       testsupport::ExpectForgottenAndReplaced<TgpColumn, TPopupMenu>(
           end, *g.grid->Columns()->Items(0), &TgpColumn::PopupMenu, &TgpColumn::SetPopupMenu,
           [](TComponent* owner) { return new TPopupMenu(owner); });
     }},
    {"a grid column's vision",
     [](THeldEnd end) {
       MemGrid g(5);
       TgpColumn* column = g.grid->Columns()->Items(0);
       Held<TLiteVision> vision(end, [](TComponent* owner) { return new TLiteVision(owner); });
       column->SetVision(vision.get());
       ASSERT_EQ(column->EffectiveVision(), vision.get());
       vision.End();
       EXPECT_EQ(column->Vision(), nullptr);
       // Both the column and its field list fall back to the default vision, and the grid still
       // paints and shows its rows.
       EXPECT_EQ(column->EffectiveVision(), DefaultVision());
       EXPECT_EQ(column->FieldList()->Vision(), DefaultVision());
       g.grid->Widget()->grab();
       EXPECT_EQ(g.Shown().front(), 1);
     }},
    {"an edit's vision, and the one it had before",
     [](THeldEnd end) {
       EditOnForm f;
       f.edit->SetDataSource(&f.rows.source);
       Held<TLiteVision> before(end, [](TComponent* owner) { return new TLiteVision(owner); });
       Held<TLiteVision> vision(end, [](TComponent* owner) { return new TLiteVision(owner); });
       f.edit->SetVision(before.get());
       // before is replaced by vision, so the edit no longer uses before when before ends.
       f.edit->SetVision(vision.get());
       ASSERT_EQ(f.edit->EffectiveVision(), vision.get());
       // The vision left behind has no say over the edit any more.
       before.End();
       EXPECT_EQ(f.edit->Vision(), vision.get());
       vision.End();
       EXPECT_EQ(f.edit->Vision(), nullptr);
       EXPECT_EQ(f.edit->EffectiveVision(), DefaultVision());
       f.edit->Widget()->grab();
       EXPECT_EQ(f.edit->Text(), "1");
       f.edit->SetDataSource(nullptr);
     }},
    {"an object data set's component",
     [](THeldEnd end) {
       TObjDataSet ds(nullptr);
       Held<TButton> shown(end, [](TComponent* owner) { return new TButton(owner); });
       ds.SetCompRef(shown.get());
       // Source reads the component that SetCompRef set.
       ASSERT_EQ(ds.Source(), shown.get());
       shown.End();
       EXPECT_EQ(ds.CompRef(), nullptr);
       EXPECT_EQ(ds.Source(), nullptr);
       TButton next(nullptr);
       ds.SetCompRef(&next);
       EXPECT_EQ(ds.Source(), &next);
       // next is a local, so the data set is cleared of it before it goes.
       ds.SetCompRef(nullptr);
     }},
};

TEST(HeldComponents, TheGridLibrarysHoldersForgetWhatGoesAndKeepWorking) {
  testsupport::RunForEveryEnd(kHolders);
}

}  // namespace
