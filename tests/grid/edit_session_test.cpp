// The edit session on its own: a stand-in grid and a stand-in editor record
// what the session asks of them; the columns are laid out by the column
// tests' stand-in over an in-memory data set.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "grid/rs_column.h"
#include "grid/rs_fieldlist.h"
#include "grid/rs_grid_edit_session.h"
#include "tests/grid/grid_support.h"
#include "tests/grid/layout_test_host.h"
#include "toolkit/db/memdataset.h"

namespace edit_session_test {

// Declared ahead because FieldsConsumer keeps a pointer to FakeEditor, and its ValuePosted,
// defined after the editor, calls SetPendingAction through it.
class FakeEditor;

// Answers for the editor's field list: a value posted is counted, and may
// change the move that follows (as an AfterFieldPost handler may).
struct FieldsConsumer : IvpFieldVisionConsumer {
  // Set by FakeEditor's constructor. It is dereferenced only when ClearMoveOnPost is true, so it
  // must be set before any post with that flag.
  FakeEditor* Editor = nullptr;
  // Counts ValuePosted calls. The tests expect one per End whose PostEdit returned true, and none
  // when it wrote nothing or threw.
  int Posted = 0;
  // When true, a reported post resets the editor's pending action to feaNone. The "move taken
  // back" case therefore expects no "move" entry after "release;".
  bool ClearMoveOnPost = false;
  bool CanEditValue() override { return true; }
  bool CanStartEdit() override { return true; }
  void EditStarted() override {}
  void ValuePosted() override;
  bool UpdateCaptionAlignment() override { return false; }
  void PopupMenuChanged() override {}
  void VisionChanged(TvpFieldVision*) override {}
  void FieldsChanged() override {}
  void UpdateActive() override {}
  void ViewChanged() override {}
  void ImagesChanged() override {}
  void ButtonChanged() override {}
  void EditStyleChanged() override {}
};

// Every logging override appends a tag ending in ';' to the host's shared log, so a test checks
// the call order as one string. OpenEdit and HideEdit also record the session's Shown or Hiding
// flag at the moment they are called.
class FakeEditor final : public IgpSessionEditor {
 public:
  // Keeps references to the session and the log, both members of FakeSessionHost. That host also
  // owns this editor through a unique_ptr, so the references stay valid for the editor's whole
  // life.
  FakeEditor(const TgpEditSession& session, std::string& log) : session_(session), log_(log) {
    consumer.Editor = this;
  }

  bool Focused = false;
  // What PostEdit does: 1 writes a value, 0 writes none, -1 fails.
  int PostResult = 1;
  FieldsConsumer consumer;
  // Built from &consumer, which is declared just above and so already constructed when this member
  // is initialised.
  TgpFieldList fields{&consumer, ckEdit};
  TgpColumn* GoneColumn = nullptr;

  bool EditorFocused() const override { return Focused; }
  void AttachTo(TgpColumn*, bool WantTabs) override { log_ += WantTabs ? "attach tabs;" : "attach;"; }
  void UpdateBounds() override { log_ += "bounds;"; }
  // The tests expect "open shown;", so Shown() is already true when OpenEdit runs.
  void OpenEdit() override { log_ += session_.Shown() ? "open shown;" : "open;"; }
  void HideEdit() override { log_ += session_.Hiding() ? "hide hiding;" : "hide;"; }
  void ReleaseData() override { log_ += "release;"; }
  void ReloadEditText() override { log_ += "reload;"; }
  void SelectText() override { log_ += "select;"; }
  TgpFieldList& EditFields() override { return fields; }
  // "post;" is logged before the throw, so a refused post still shows in the log. The exception
  // leaves session.End, which the failed-post test catches with EXPECT_THROW.
  bool PostEdit() override {
    log_ += "post;";
    if (PostResult < 0) throw std::runtime_error("refused");
    return PostResult == 1;
  }
  // One stored action, starting at feaNone. FieldsConsumer::ValuePosted may overwrite it with
  // feaNone while a post is in progress.
  void SetPendingAction(TgpFieldEditAction Action) override { pending_ = Action; }
  TgpFieldEditAction PendingAction() const override { return pending_; }
  // Always true, so every move the host logs ends in " extend;".
  bool ExtendOnMove() const override { return true; }
  // Recorded for any column, not only the edited one, so the ColumnGoing test can check that the
  // editor hears of both.
  void ColumnGoing(TgpColumn* Column) override { GoneColumn = Column; }
  bool SwitchHeldBy(uint16_t) override { return false; }
  void SwitchKeyDown(uint16_t&, TShiftState) override {}
  void SwitchKeyUp(uint16_t&, TShiftState) override {}
  void SwitchPress(TShiftState, int, int) override {}
  void SwitchMove(TShiftState, int, int) override {}
  void SwitchRelease(TMouseButton, TShiftState, int, int) override {}

 private:
  const TgpEditSession& session_;
  std::string& log_;
  TgpFieldEditAction pending_ = feaNone;
};

void FieldsConsumer::ValuePosted() {
  ++Posted;
  if (ClearMoveOnPost) Editor->SetPendingAction(feaNone);
}

// Columns over an open in-memory data set of numbered rows.
struct DataLayoutHost : LayoutHost {
  DataLayoutHost() {
    grid_support::OpenNumbered(ds, 5);
  }
  // The override is const but hands out a mutable pointer, hence the cast over the member data
  // set.
  TDataSet* HostDataSet() const override { return const_cast<TMemDataSet*>(&ds); }
  TMemDataSet ds{nullptr};
};

// Owns the data set and columns, the editor, and the session. The session is declared last, so it
// is built after everything it may reach through the host reference and destroyed first.
struct FakeSessionHost : IgpEditSessionHost {
  FakeSessionHost() {
    // Column(0) is bound to field "N" and Column(1) to "P". Each column is named first and then
    // rebound.
    for (const char* name : {"N", "P"}) {
      TgpColumn* column = columns.Columns.Add();
      column->SetFieldName(name);
      column->Rebind();
    }
  }
  // No range check: only indexes 0 and 1 exist.
  TgpColumn* Column(int i) { return columns.Columns.Items(i); }

  bool LinkActive() const override { return Active; }
  TDataSet* DataSet() const override { return const_cast<TMemDataSet*>(&columns.ds); }
  // True in edit or insert mode. The Commit and Cancel tests reach these modes with StartEdit and
  // StartAppend.
  bool DataSetEditing() const override {
    const TDataSetMode mode = columns.ds.CurrentMode();
    return mode == dsEdit || mode == dsInsert;
  }
  // Counts each call and answers AllowEdit. The table at 161 shows the call is skipped for an
  // inactive link, a missing column or a read-only column, but made when the grid refuses.
  bool DoBeforeFieldEdit(TgpColumn*) override {
    ++BeforeEdits;
    return AllowEdit;
  }
  // Each call replaces the held editor. The tests expect exactly one call per shown session, even
  // when Show moves it to another column.
  IgpSessionEditor* MakeEditor() override {
    ++EditorsMade;
    editor = std::make_unique<FakeEditor>(session, Log);
    return editor.get();
  }
  bool EditorWantsTabs() const override { return Tabs; }
  void InitEdit() override { Log += "init;"; }
  void FocusGrid() override { Log += "focus grid;"; }
  bool AlwaysShowOption() const override { return AlwaysShow; }
  TgpCursorType CursorType() const override { return gctSensitive; }
  bool HasRows() const override { return true; }
  // The action is logged as its integer value; for example, the tests expect feaMoveDown to appear
  // as "move 5 extend;".
  void MoveFocus(TgpFieldEditAction Action, bool Extend) override {
    Log += "move " + std::to_string(Action) + (Extend ? " extend;" : ";");
  }
  // The index is ignored. Setting ColumnShown to false makes the edited column count as scrolled
  // out of view.
  bool IsColumnShown(int) const override { return ColumnShown; }
  TgpColumn* CurrentColumn() const override { return nullptr; }
  int CurrentRow() const override { return 0; }
  int ActiveRow() const override { return 0; }

  DataLayoutHost columns;
  bool Active = true;
  bool AllowEdit = true;
  bool Tabs = true;
  bool AlwaysShow = false;
  bool ColumnShown = true;
  int BeforeEdits = 0;
  int EditorsMade = 0;
  std::string Log;
  std::unique_ptr<FakeEditor> editor;
  TgpEditSession session{*this};
};

TEST(EditSession, AnEditorIsShownOnlyWhereTheLinkTheColumnAndTheGridAllow) {
  struct Case {
    const char* name;
    bool active, column, read_only, allow;
    bool shown;
    int before_edits;
  };
  // before_edits is 1 only in the cases where link, column and read-only state all pass. That
  // includes the refusing case, whose refusal also leaves Column() null.
  const Case cases[] = {
      {"everything allows", true, true, false, true, true, 1},
      {"no active link", false, true, false, true, false, 0},
      {"no column", true, false, false, true, false, 0},
      {"a read-only column", true, true, true, true, false, 0},
      {"the grid's BeforeFieldEdit refuses", true, true, false, false, false, 1},
  };
  for (const Case& c : cases) {
    FakeSessionHost host;
    host.Active = c.active;
    host.AllowEdit = c.allow;
    // Column(1) is the "P" column. The "no column" case passes null, so no read-only flag is set
    // on it.
    TgpColumn* column = c.column ? host.Column(1) : nullptr;
    if (column != nullptr) column->SetReadOnly(c.read_only);
    EXPECT_EQ(host.session.Show(column), c.shown) << c.name;
    EXPECT_EQ(host.session.Shown(), c.shown) << c.name;
    EXPECT_EQ(host.session.Column(), c.shown ? column : nullptr) << c.name;
    EXPECT_EQ(host.BeforeEdits, c.before_edits) << c.name;
    // A refused edit makes no editor.
    EXPECT_EQ(host.EditorsMade, c.shown ? 1 : 0) << c.name;
  }
}

TEST(EditSession, ShowingAttachesPlacesTellsTheGridAndThenOpens) {
  FakeSessionHost host;
  ASSERT_TRUE(host.session.Show(host.Column(0)));
  // The editor opens with the session already shown: the focus it takes
  // makes the grid ask.
  EXPECT_EQ(host.Log, "attach tabs;bounds;init;open shown;");
  // A second Show while shown repeats the attach, bounds, init and open steps on the new column
  // without making an editor. Tabs false now logs a plain "attach;".
  host.Log.clear();
  host.Tabs = false;
  ASSERT_TRUE(host.session.Show(host.Column(1)));
  EXPECT_EQ(host.Log, "attach;bounds;init;open shown;");
  EXPECT_EQ(host.session.Column(), host.Column(1));
  EXPECT_EQ(host.EditorsMade, 1);
}

TEST(EditSession, HidingGivesTheFocusBackOnlyWhenTheEditorHadIt) {
  for (bool focused : {true, false}) {
    FakeSessionHost host;
    ASSERT_TRUE(host.session.Show(host.Column(0)));
    host.editor->Focused = focused;
    host.Log.clear();
    host.session.Hide();
    // "focus grid;" appears only when the editor held the focus. It sits between hide and release,
    // and HideEdit sees Hiding true even though it is false again once Hide returns.
    EXPECT_EQ(host.Log, focused ? "hide hiding;focus grid;release;" : "hide hiding;release;") << focused;
    EXPECT_FALSE(host.session.Shown());
    EXPECT_FALSE(host.session.Hiding());
    EXPECT_EQ(host.session.Column(), nullptr);
  }
  // Never shown: nothing to hide, and nothing breaks.
  FakeSessionHost host;
  host.session.Hide();
  EXPECT_FALSE(host.session.Shown());
  EXPECT_EQ(host.Log, "");
}

TEST(EditSession, ACancelKeepsAnAlwaysShownEditorWithItsTextReloaded) {
  struct Case {
    const char* name;
    bool always, keep;
    const char* log;
    bool shown;
  };
  // Keeping needs both AlwaysShow and the keep argument. Either one alone hides and releases the
  // editor as usual.
  const Case cases[] = {
      {"kept", true, true, "reload;select;", true},
      {"keep asked, not always shown", false, true, "hide hiding;release;", false},
      {"always shown, keep not asked", true, false, "hide hiding;release;", false},
  };
  for (const Case& c : cases) {
    FakeSessionHost host;
    host.AlwaysShow = c.always;
    ASSERT_TRUE(host.session.Show(host.Column(0)));
    host.Log.clear();
    host.session.End(feaCancel, c.keep);
    EXPECT_EQ(host.Log, c.log) << c.name;
    EXPECT_EQ(host.session.Shown(), c.shown) << c.name;
  }
}

TEST(EditSession, EndingWithAPostWritesThenMovesAsTheActionSays) {
  struct Case {
    const char* name;
    TgpFieldEditAction action;
    int post_result;
    bool clear_move;
    const char* log;
    int posted;
  };
  // Post results: 1 writes a value, 0 writes none, -1 fails. A move action is logged after release
  // even when nothing was written, as the feaNextTab case shows.
  const Case cases[] = {
      {"post", feaPost, 1, false, "post;hide hiding;release;", 1},
      {"post writing nothing", feaPost, 0, false, "post;hide hiding;release;", 0},
      {"post and move left", feaMoveLeft, 1, false, "post;hide hiding;release;move 2 extend;", 1},
      {"post and move down", feaMoveDown, 1, false, "post;hide hiding;release;move 5 extend;", 1},
      {"a move that nothing was written for still moves", feaNextTab, 0, false,
       "post;hide hiding;release;move 7 extend;", 0},
      // The handler told of the post takes the move back.
      {"move taken back", feaMoveDown, 1, true, "post;hide hiding;release;", 1},
  };
  for (const Case& c : cases) {
    FakeSessionHost host;
    ASSERT_TRUE(host.session.Show(host.Column(0)));
    host.editor->PostResult = c.post_result;
    host.editor->consumer.ClearMoveOnPost = c.clear_move;
    host.Log.clear();
    host.session.End(c.action, false);
    EXPECT_EQ(host.Log, c.log) << c.name;
    EXPECT_FALSE(host.session.Shown()) << c.name;
    EXPECT_EQ(host.editor->consumer.Posted, c.posted) << c.name;
    // After each End the field list holds no open value change.
    EXPECT_EQ(host.editor->fields.ValueChangeCount(), 0) << c.name;
  }
}

TEST(EditSession, AFailedPostLeavesTheEditorOpenWithItsTextSelected) {
  FakeSessionHost host;
  ASSERT_TRUE(host.session.Show(host.Column(0)));
  host.editor->PostResult = -1;
  host.Log.clear();
  // The throw stops End before hiding, so the editor stays shown. "select;" is logged before the
  // exception leaves.
  EXPECT_THROW(host.session.End(feaMoveDown, false), std::runtime_error);
  EXPECT_EQ(host.Log, "post;select;");
  EXPECT_TRUE(host.session.Shown());
  EXPECT_EQ(host.editor->consumer.Posted, 0);
  // The value change was closed: a later post is reported again.
  EXPECT_EQ(host.editor->fields.ValueChangeCount(), 0);
  // A successful post after the failure is counted, so the earlier failure left no value change
  // open.
  host.editor->PostResult = 1;
  host.session.End(feaPost, false);
  EXPECT_EQ(host.editor->consumer.Posted, 1);
}

TEST(EditSession, AKeptEditorIsPlacedAgainAfterItsMove) {
  FakeSessionHost host;
  host.AlwaysShow = true;
  ASSERT_TRUE(host.session.Show(host.Column(0)));
  host.Log.clear();
  host.session.End(feaMoveDown, true);
  // A kept editor is not hidden. It is placed again after the move, then its text is reloaded and
  // selected.
  EXPECT_EQ(host.Log, "post;move 5 extend;bounds;reload;select;");
  EXPECT_TRUE(host.session.Shown());
}

TEST(EditSession, ReshowingFollowsTheCellOrEndsWhenTheColumnIsGone) {
  struct Case {
    const char* name;
    bool visible, shown_in_grid;
    const char* log;
    bool shown;
  };
  const Case cases[] = {
      {"still shown", true, true, "bounds;reload;select;", true},
      {"scrolled out of view", true, false, "hide hiding;release;", false},
      {"hidden", false, true, "hide hiding;release;", false},
  };
  for (const Case& c : cases) {
    FakeSessionHost host;
    ASSERT_TRUE(host.session.Show(host.Column(1)));
    // The two case fields independently make the edited column unfit to show. Either one makes
    // Reshow hide the editor instead of placing it.
    host.Column(1)->SetVisible(c.visible);
    host.ColumnShown = c.shown_in_grid;
    host.Log.clear();
    host.session.Reshow();
    EXPECT_EQ(host.Log, c.log) << c.name;
    EXPECT_EQ(host.session.Shown(), c.shown) << c.name;
  }
}

TEST(EditSession, ACommitPostsTheRecordAndDropsAnEmptyInsert) {
  FakeSessionHost host;
  TMemDataSet& ds = host.columns.ds;
  ASSERT_TRUE(host.session.Show(host.Column(0)));
  // Edit mode makes DataSetEditing true, so Commit posts the record and returns it to browse with
  // the new value.
  ds.StartEdit();
  ds.FieldNamed("N")->SetIntegerValue(41);
  host.session.Commit();
  EXPECT_EQ(ds.CurrentMode(), dsBrowse);
  EXPECT_EQ(ds.FieldNamed("N")->GetIntegerValue(), 41);
  EXPECT_FALSE(host.session.Posting());

  const int rows = ds.StoredRowCount();
  // An insert with no value set is dropped on Commit: the stored row count is unchanged. The next
  // append with N set adds one row.
  ds.StartAppend();
  host.session.Commit();
  EXPECT_EQ(ds.CurrentMode(), dsBrowse);
  EXPECT_EQ(ds.StoredRowCount(), rows);
  ds.StartAppend();
  ds.FieldNamed("N")->SetIntegerValue(6);
  host.session.Commit();
  EXPECT_EQ(ds.StoredRowCount(), rows + 1);

  // Nothing being edited: the commit ends the edit instead.
  host.Log.clear();
  // The data set is now in browse mode, so Commit ends the edit and hides the editor instead.
  host.session.Commit();
  EXPECT_EQ(host.Log, "hide hiding;release;");
  EXPECT_FALSE(host.session.Shown());
}

TEST(EditSession, ACancelDropsTheRecordsChangesOrElseTheEdit) {
  FakeSessionHost host;
  TMemDataSet& ds = host.columns.ds;
  ASSERT_TRUE(host.session.Show(host.Column(0)));
  ds.StartEdit();
  ds.FieldNamed("N")->SetIntegerValue(99);
  host.Log.clear();
  // In edit mode Cancel drops the record's change and leaves the editor shown. The second Cancel,
  // with nothing being edited, hides it.
  host.session.Cancel();
  EXPECT_EQ(ds.CurrentMode(), dsBrowse);
  EXPECT_EQ(ds.FieldNamed("N")->GetIntegerValue(), 1);
  // The record's change went; the editor stays for the data set to reload.
  EXPECT_TRUE(host.session.Shown());
  host.session.Cancel();
  EXPECT_FALSE(host.session.Shown());
}

TEST(EditSession, AColumnGoingTakesTheEditorWithItOnlyWhenItIsTheEditedOne) {
  FakeSessionHost host;
  ASSERT_TRUE(host.session.Show(host.Column(0)));
  // A column other than the edited one reaches the editor but keeps the session shown. The edited
  // column ends the session and clears Column().
  host.session.ColumnGoing(host.Column(1));
  EXPECT_TRUE(host.session.Shown());
  EXPECT_EQ(host.editor->GoneColumn, host.Column(1));
  host.session.ColumnGoing(host.Column(0));
  EXPECT_FALSE(host.session.Shown());
  EXPECT_EQ(host.session.Column(), nullptr);
  EXPECT_EQ(host.editor->GoneColumn, host.Column(0));
}

}  // namespace edit_session_test
