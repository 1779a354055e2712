// Painting grid cells through visions over real fields: a dBASE table with a
// memo file and the in-memory data set. Texts, their rows and sides are read
// back from the recording canvas; one pass is rendered into a bitmap.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "grid/rs_std.h"
#include "tests/grid/vision_support.h"
#include "toolkit/gfx/metafile.h"
#include "toolkit/ui/comctrls.h"

namespace vision_paint_test {

using namespace vision_support;

namespace {

// Rows are laid out this many pixels apart, and a text run's row is found as y / kRowHeight: a run
// at y = 41 belongs to row 2. A painted cell is one pixel shorter by default, so neighbouring
// rows' texts never share a band.
constexpr int kRowHeight = 20;
// The designer's cell margins: left, top, right, bottom.
const TRect kMargins = Rect(2, 1, 3, 1);

// Both the grid columns and the edits below use this font, so text widths and heights measured on
// a canvas in the tests match what was painted.
TFont ArialFont() {
  TFont font;
  font.SetName("Arial");
  font.SetSize(10);
  font.SetColor(clBlack);
  return font;
}

// One column of a grid over a data set: the data link with a window of every
// row, the column's field list, and the grid's painter.
struct Column {
  // The data link is tied to the source before its window is sized and before the field list takes
  // it. The field name and any vision are set before Bind attaches the consumer to the data set.
  // The painter reads its rows through this same link, so it and the field list see one record at
  // a time.
  Column(TDataSet& data_set, const char* field_name, TvpFieldVision* vision = nullptr) {
    source.SetDataSet(&data_set);
    link.ChangeDataSource(&source);
    link.ChangeWindowSize(static_cast<int>(kRows.size()));
    consumer.Fields.SetDataLink(&link);
    consumer.Fields.SetFieldName(field_name);
    if (vision) consumer.Fields.SetVision(vision);
    consumer.Bind(&data_set);
    painter.DataLink = &link;
    painter.RowHeight = kRowHeight;
  }

  // With no vision passed to the constructor, this is the vision the field list already held,
  // which the tests use as the default vision.
  TvpFieldVision& Vision() { return *consumer.Fields.Vision(); }

  // Paints rows first..last of a cell width wide into canvas.
  void Paint(TCanvas& canvas, int width = 120, int first = 0, int last = int(kRows.size()) - 1,
             const TvpOwnerDraw& owner_draw = {}, int cell_height = kRowHeight - 1) {
    // The paint source comes from the field list each call, and the column's own font is set as
    // its grid font. The rectangle passed is the first row's cell: for first = 1 and the default
    // height it is (0, 20, 120, 39).
    TvpPaintSource paint_source = consumer.Fields.PaintSource();
    paint_source.GridFont = &font;
    Vision().PaintCells(consumer.Fields, painter, canvas, paint_source, Rect(0, first * kRowHeight, width,
                                                                             first * kRowHeight + cell_height),
                        kMargins, first, last, owner_draw);
  }

  // The texts drawn, by row.
  std::map<int, std::vector<std::string>> PaintTexts(int width = 120) {
    // Text runs are grouped by row and turned into UTF-8 so expectations can be written as plain
    // literals. A row that draws nothing gets no entry, which is how the tests see a null value.
    TMetafile m;
    TMetafileCanvas canvas(m);
    Paint(canvas, width);
    std::map<int, std::vector<std::string>> out;
    for (const TMetaTextRun& run : m.TextRuns()) out[run.y / kRowHeight].push_back(AnsiToUtf8(run.text));
    return out;
  }

  TDataSource source{nullptr};
  TDataLink link;
  RecordingConsumer consumer;
  TgpPainter painter;
  // Members are built in declaration order before the constructor body runs, so the source, link
  // and consumer exist when the body wires them together.
  TFont font = ArialFont();
};

// The data sets under test, each made fresh.
struct DataSets {
  // Each DataSets holds a new in-memory set and a new dBASE table, so one test's cursor moves or
  // edits never reach another test.
  std::unique_ptr<TMemDataSet> mem = MemData();
  std::unique_ptr<TDbf> dbf = DbfData("vision_paint");
  std::vector<std::pair<const char*, TDataSet*>> All() { return {{"in memory", mem.get()}, {"dBASE", dbf.get()}}; }
};

// In each expected map, a missing row is a null in the test data: NAME and P have no text in row
// 1. N has a value in every row. P is shown with the locale's comma as the decimal separator.
TEST(VisionPaint, EveryRowShowsItsFieldTextNullsShowNothing) {
  DataSets sets;
  for (auto [what, ds] : sets.All()) {
    SCOPED_TRACE(what);
    const struct {
      const char* field;
      std::map<int, std::vector<std::string>> texts;
    } cases[] = {
        {"N", {{0, {"1"}}, {1, {"2"}}, {2, {"3"}}}},
        {"NAME", {{0, {"Иванов"}}, {2, {"Q"}}}},
        {"P", {{0, {"12,5"}}, {2, {"-3,25"}}}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.field);
      Column column(*ds, c.field);
      ASSERT_TRUE(column.consumer.Fields.Active());
      EXPECT_EQ(column.PaintTexts(), c.texts);
    }
  }
}

// Only row 0 is painted, so exactly one run is expected. P, right justified, must end at 120 − 3 =
// 117, and NAME must start at the left margin, 2.
TEST(VisionPaint, TextsSitByTheFieldsAlignmentInsideTheMargins) {
  DataSets sets;
  for (auto [what, ds] : sets.All()) {
    SCOPED_TRACE(what);
    for (const char* field : {"NAME", "P"}) {
      SCOPED_TRACE(field);
      Column column(*ds, field);
      TMetafile m;
      TMetafileCanvas canvas(m);
      column.Paint(canvas, 120, 0, 0);
      const auto runs = m.TextRuns();
      ASSERT_EQ(runs.size(), 1u);
      if (std::string(field) == "P") {
        EXPECT_EQ(column.consumer.Fields.Alignment(), taRightJustify);
        EXPECT_EQ(runs[0].x + canvas.TextWidth(runs[0].text), 120 - kMargins.Right);
      } else {
        EXPECT_EQ(column.consumer.Fields.Alignment(), taLeftJustify);
        EXPECT_EQ(runs[0].x, kMargins.Left);
      }
      // Centred vertically in the content rectangle of row 0.
      const int content_height = (kRowHeight - 1) - kMargins.Top - kMargins.Bottom;
      // content_height is 19 − 1 − 1 = 17. A text 15 pixels high should therefore start at 1 + (17
      // − 15) / 2 = 2. The tolerance of 1 allows for rounding the half pixel.
      const int text_height = canvas.TextHeight("Wg");
      EXPECT_NEAR(runs[0].y, kMargins.Top + (content_height - text_height) / 2, 1);
    }
  }
}

// The record is moved off the first row before painting, so the test shows painting returns the
// cursor to where it was, not to row 0. The second pass throws from OnDraw on row 1, while the
// painter sits on another record, and the active row must still be restored after the exception
// leaves PaintCells.
TEST(VisionPaint, TheDataSetStaysOnItsRecordAfterPainting) {
  DataSets sets;
  for (auto [what, ds] : sets.All()) {
    SCOPED_TRACE(what);
    Column column(*ds, "N");
    ds->GoNext();
    const int active_row = column.link.QueryActiveRow();
    const int n = ds->FieldNamed("N")->GetIntegerValue();
    TMetafile m;
    TMetafileCanvas canvas(m);
    column.Paint(canvas);
    EXPECT_EQ(column.link.QueryActiveRow(), active_row);
    EXPECT_EQ(ds->FieldNamed("N")->GetIntegerValue(), n);
    // Also when a handler raises halfway.
    column.Vision().OnDraw = [](TvpFieldVision*, TgpFieldList&, TgpPainter& p) {
      if (p.Row == 1) throw ERSError("draw failed");
    };
    EXPECT_THROW(column.Paint(canvas), ERSError);
    EXPECT_EQ(column.link.QueryActiveRow(), active_row);
    column.Vision().OnDraw = nullptr;
  }
}

// Only rows 1 and 2 are asked for, so N's first value never appears. Each text is tagged with the
// row band it was drawn in.
TEST(VisionPaint, OnlyTheRowsAskedForArePainted) {
  auto ds = MemData();
  Column column(*ds, "N");
  TMetafile m;
  TMetafileCanvas canvas(m);
  column.Paint(canvas, 120, 1, 2);
  std::vector<std::string> texts;
  for (const auto& run : m.TextRuns()) texts.push_back(AnsiToUtf8(run.text) + "@" + std::to_string(run.y / kRowHeight));
  EXPECT_EQ(texts, (std::vector<std::string>{"2@1", "3@2"}));
}

// None of these field lists is active: an empty name, or a memo field under the default vision.
// Painting must leave the metafile empty and never call OnDraw.
TEST(VisionPaint, InactiveColumnsPaintNothing) {
  auto ds = MemData();
  TMemoVision memo(nullptr);
  const struct {
    const char* what;
    const char* field;
    TvpFieldVision* vision;
  } cases[] = {
      {"empty field name", "", nullptr},
      {"a memo field under the default vision", "NOTE", nullptr},
      {"empty field name under the memo vision", "", &memo},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Column column(*ds, c.field, c.vision);
    EXPECT_FALSE(column.consumer.Fields.Active());
    bool drawn = false;
    column.Vision().OnDraw = [&](TvpFieldVision*, TgpFieldList&, TgpPainter&) { drawn = true; };
    TMetafile m;
    TMetafileCanvas canvas(m);
    column.Paint(canvas);
    EXPECT_TRUE(m.Empty());
    EXPECT_FALSE(drawn);
    column.Vision().OnDraw = nullptr;
  }
}

// A field name missing from the data set still gives an active list under TLiteVision. Without
// OnGetValue every row's text is empty, so no row has an entry. The handler reads N from the data
// set, so "row 1" to "row 3" prove each row is the current record while it is painted.
TEST(VisionPaint, AFieldTheDataSetLacksIsShownFromOnGetValue) {
  auto ds = MemData();
  TLiteVision vision(nullptr);
  Column column(*ds, "NO_SUCH", &vision);
  EXPECT_TRUE(column.consumer.Fields.Active());
  EXPECT_TRUE(column.PaintTexts().empty()) << "without a handler the text is empty";
  vision.OnGetValue = [&](TvpFieldVision*, TgpFieldList& fields, AnsiString& value, bool& is_null) {
    EXPECT_FALSE(is_null);
    // The row being painted is the data link's active record.
    value = "row " + ds->FieldNamed("N")->GetStringValue();
    EXPECT_EQ(&fields, &column.consumer.Fields);
  };
  EXPECT_EQ(column.PaintTexts(), (std::map<int, std::vector<std::string>>{{0, {"row 1"}}, {1, {"row 2"}}, {2, {"row 3"}}}));
}

// For each row the owner-draw callback runs before OnDraw. Row 1's OnDraw and row 2's owner draw
// clear DefaultDraw and write their own text. Row 2 gets no OnDraw call once the owner has taken
// over. OnGetText has already put "#" in front of the painter's text by the time OnDraw sees it.
TEST(VisionPaint, HandlersTakeOverInOrder) {
  auto ds = MemData();
  TLiteVision vision(nullptr);
  Column column(*ds, "N", &vision);
  std::vector<std::string> calls;
  vision.OnGetText = [&](TvpFieldVision*, TgpFieldList&, bool display, AnsiString& value) {
    EXPECT_TRUE(display);
    value = "#" + value;
  };
  vision.OnDraw = [&](TvpFieldVision*, TgpFieldList&, TgpPainter& p) {
    calls.push_back("OnDraw " + std::to_string(p.Row) + " " + p.Text);
    if (p.Row == 1) {
      p.DefaultDraw = false;
      p.Canvas->TextOut(p.TextRect.Left, p.TextRect.Top, "own");
    }
  };
  TvpOwnerDraw owner = [&](TgpPainter& p) {
    calls.push_back("OwnerDraw " + std::to_string(p.Row));
    if (p.Row == 2) {
      p.DefaultDraw = false;
      p.Canvas->TextOut(p.TextRect.Left, p.TextRect.Top, "grid's");
    }
  };
  TMetafile m;
  TMetafileCanvas canvas(m);
  column.Paint(canvas, 120, 0, 2, owner);
  EXPECT_EQ(calls, (std::vector<std::string>{"OwnerDraw 0", "OnDraw 0 #1", "OwnerDraw 1", "OnDraw 1 #2",
                                             "OwnerDraw 2"}));
  std::vector<std::string> texts;
  for (const auto& run : m.TextRuns()) texts.push_back(AnsiToUtf8(run.text));
  EXPECT_EQ(texts, (std::vector<std::string>{"#1", "own", "grid's"}));
}

// A vision that draws content of its own (a descendant's Draw).
struct MarkVision : TLiteVision {
  using TLiteVision::TLiteVision;
  // Fills the content rectangle for every row. For the value "2" it also stops the default text,
  // so that row gets a fill with no text.
  void DrawContent(TgpFieldList&, TfvPainter& p) override {
    p.Canvas->FillRect(p.ContentRect);
    if (p.Text == "2") p.DefaultDraw = false;
  }
};

// Each row's fill is recorded before its text. Row 1 has only the fill because DrawContent took
// over there.
TEST(VisionPaint, DrawContentRunsBeforeTheTextAndMayTakeOver) {
  auto ds = MemData();
  MarkVision vision(nullptr);
  Column column(*ds, "N", &vision);
  TMetafile m;
  TMetafileCanvas canvas(m);
  column.Paint(canvas);
  std::vector<std::string> ops;
  for (const TMetaRecord& r : m.Records()) {
    if (r.op == TMetaOp::FillRect) ops.push_back("fill " + std::to_string(r.rect.Top / kRowHeight));
    if (r.op == TMetaOp::TextOut) ops.push_back("text " + AnsiToUtf8(r.text));
  }
  EXPECT_EQ(ops, (std::vector<std::string>{"fill 0", "text 1", "fill 1", "fill 2", "text 3"}));
}

// A solid 8 × 8 picture matching the image list's size, so each added swatch is one whole image.
void Swatch(TBitmap& b, TColor color) {
  b.SetSize(8, 8);
  b.Canvas().Brush().SetColor(color);
  b.Canvas().FillRect(Rect(0, 0, 8, 8));
}

// Index 0 is the red swatch and index 1 the blue. The handler gives row 0 image 1 and row 2 state
// image 0, and row 1 gets neither. Each drawn picture is named by comparing its first pixel with
// the two swatch colours.
TEST(VisionPaint, ImagesChosenByHandlersAreDrawnBesideTheText) {
  auto ds = MemData();
  TImageList images(nullptr);
  images.SetWidth(8);
  images.SetHeight(8);
  TBitmap red, blue;
  Swatch(red, clRed);
  Swatch(blue, clBlue);
  images.AddMasked(red, clNone);
  images.AddMasked(blue, clNone);
  for (bool draw_images : {true, false}) {
    SCOPED_TRACE(draw_images ? "images drawn" : "DrawImages off");
    TLiteVision vision(nullptr);
    vision.SetImages(&images);
    vision.SetDrawImages(draw_images);
    vision.SetAlignImage(aiRight);
    Column column(*ds, "NAME", &vision);
    vision.OnDraw = [](TvpFieldVision*, TgpFieldList&, TgpPainter& p) {
      p.ImageIndex = p.Row == 0 ? 1 : -1;
      p.StateIndex = p.Row == 2 ? 0 : -1;
    };
    TMetafile m;
    TMetafileCanvas canvas(m);
    column.Paint(canvas);
    std::vector<std::string> pictures;
    for (const TMetaRecord& r : m.Records())
      if (r.op == TMetaOp::Draw)
        pictures.push_back(std::to_string(r.rect.Left) + "," + std::to_string(r.rect.Top / kRowHeight) + ":" +
                           (r.image[0] == 0xFF0000u ? "red" : r.image[0] == 0x0000FFu ? "blue" : "?"));
    if (draw_images) {
      // With the image aligned right, it sits against the right margin: 120 − 3 − 8 = 109. Its
      // text must end by 107.
      const std::string left = std::to_string(120 - kMargins.Right - 8);
      EXPECT_EQ(pictures, (std::vector<std::string>{left + ",0:blue", left + ",2:red"}));
      // The text keeps 2 pixels from the image on its right.
      for (const TMetaTextRun& run : m.TextRuns()) EXPECT_LE(run.x + canvas.TextWidth(run.text), 120 - 3 - 8 - 2);
    } else {
      EXPECT_TRUE(pictures.empty());
    }
  }
}

// The memo vision makes the layout top-aligned. In edit form the field's two lines are joined by
// CR LF. The cell is painted 59 pixels tall, so both lines fit, and the first starts at the top
// margin, 1.
TEST(VisionPaint, MemoFieldsShowTheirTextWrappedFromTheTopUnderTheMemoVision) {
  DataSets sets;
  for (auto [what, ds] : sets.All()) {
    SCOPED_TRACE(what);
    TMemoVision memo(nullptr);
    Column column(*ds, "NOTE", &memo);
    ASSERT_TRUE(column.consumer.Fields.Active());
    EXPECT_EQ(column.consumer.Fields.Layout(), tlTop);
    EXPECT_EQ(memo.FieldsText(column.consumer.Fields, false), Utf8ToAnsi("первая строка\r\nвторая строка"));
    // A cell three rows tall: the two lines start at the content's top.
    TMetafile m;
    TMetafileCanvas canvas(m);
    column.Paint(canvas, 200, 0, 0, {}, 3 * kRowHeight - 1);
    const auto runs = m.TextRuns();
    ASSERT_EQ(runs.size(), 2u);
    EXPECT_EQ(AnsiToUtf8(runs[0].text), "первая строка");
    EXPECT_EQ(AnsiToUtf8(runs[1].text), "вторая строка");
    EXPECT_EQ(runs[0].y, kMargins.Top);
    EXPECT_GT(runs[1].y, runs[0].y);
    EXPECT_TRUE(column.painter.WordWrap) << "wrapped without the column asking";
  }
}

// The second record holds nulls. NOTE is read through the memo vision and the others through the
// default vision. Both the display and the edit forms of the text must be empty.
TEST(VisionPaint, NullAndEmptyValuesOfEveryVisionGiveEmptyTexts) {
  auto ds = MemData();
  ds->GoNext();  // the row of nulls
  TMemoVision memo(nullptr);
  for (const char* field : {"NAME", "P", "NOTE"}) {
    SCOPED_TRACE(field);
    TvpFieldVision* vision = std::string(field) == "NOTE" ? static_cast<TvpFieldVision*>(&memo) : DefaultVision();
    RecordingConsumer c;
    c.Fields.SetVision(vision);
    c.Fields.SetFieldName(field);
    c.Bind(ds.get());
    ASSERT_TRUE(c.Fields.Field()->HoldsNull());
    EXPECT_EQ(vision->FieldsText(c.Fields, true), "");
    EXPECT_EQ(vision->FieldsText(c.Fields, false), "");
  }
}

// ---- Edits ---------------------------------------------------------------------------------

// An edit bound to one field of a data set.
struct EditOn {
  // Unlike Column, there is no data link here; the consumer binds straight to the data set, and
  // the field name and vision are set before that bind.
  EditOn(TDataSet& data_set, const char* field_name, TvpFieldVision* vision = nullptr) {
    consumer.Fields.SetFieldName(field_name);
    if (vision) consumer.Fields.SetVision(vision);
    consumer.Bind(&data_set);
    edit.Font = ArialFont();
  }
  TvpFieldVision& Vision() { return *consumer.Fields.Vision(); }
  // Paints into a 100 x 20 edit; the texts drawn.
  std::vector<TMetaTextRun> Paint(TMetafile& m) {
    TMetafileCanvas canvas(m);
    // The rectangle is the edit's whole client area, so the border and margin tests below measure
    // against 100 and 20.
    Vision().PaintEdit(edit, canvas, Rect(0, 0, 100, 20));
    return m.TextRuns();
  }
  RecordingConsumer consumer{ckEdit};
  EditStandIn edit{consumer};
};

// An in-place editor uses the designer's margins, so text lies between 2 and 97. An edit of its
// own keeps one pixel inside its border, so text lies between 1 and 99.
TEST(VisionPaintEdit, TextSitsInsideTheBorderOrTheDesignersMargins) {
  DataSets sets;
  for (auto [what, ds] : sets.All()) {
    SCOPED_TRACE(what);
    for (bool inplace : {false, true}) {
      SCOPED_TRACE(inplace ? "in-place editor" : "edit of its own");
      for (const char* field : {"NAME", "P"}) {
        SCOPED_TRACE(field);
        EditOn e(*ds, field);
        e.edit.Inplace = inplace;
        e.edit.Margins = kMargins;
        TMetafile m;
        const auto runs = e.Paint(m);
        ASSERT_EQ(runs.size(), 1u);
        // The measuring canvas is given the edit's font so its TextWidth equals the width that was
        // painted.
        TMetafileCanvas measure(m);
        measure.Font().Assign(e.edit.Font);
        const int left = inplace ? kMargins.Left : 1;
        const int right = inplace ? 100 - kMargins.Right : 99;
        if (std::string(field) == "P") {
          EXPECT_EQ(AnsiToUtf8(runs[0].text), "12,5");
          EXPECT_EQ(runs[0].x + measure.TextWidth(runs[0].text), right);
        } else {
          EXPECT_EQ(AnsiToUtf8(runs[0].text), "Иванов");
          EXPECT_EQ(runs[0].x, left);
        }
        EXPECT_EQ(runs[0].font.Color(), clBlack);
      }
    }
  }
}

// A password character replaces each of the six letters, and case is applied before it. Re-reading
// the field after each case shows the stored value keeps its original case.
TEST(VisionPaintEdit, CaseAndPasswordCharacterChangeOnlyWhatIsShown) {
  auto ds = MemData();
  const struct {
    TEditCharCase char_case;
    char password;
    const char* shown;
  } cases[] = {
      {ecNormal, 0, "Иванов"},
      {ecUpperCase, 0, "ИВАНОВ"},
      {ecLowerCase, 0, "иванов"},
      {ecNormal, '*', "******"},
      {ecUpperCase, '#', "######"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.shown);
    EditOn e(*ds, "NAME");
    e.edit.Case = c.char_case;
    e.edit.Password = c.password;
    TMetafile m;
    const auto runs = e.Paint(m);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_EQ(AnsiToUtf8(runs[0].text), c.shown);
    EXPECT_EQ(ds->FieldNamed("NAME")->GetStringValue(), Utf8ToAnsi("Иванов"));
  }
}

// OnGetEditFont always runs first, then the edit's own OnDraw. OnDrawEdit runs only while default
// drawing goes on. When the edit takes over, neither MarkVision's fill nor any text is drawn.
// Otherwise the red from the font handler reaches the text, here "1", the first record's N.
TEST(VisionPaintEdit, FontHandlersAndTheEditsOwnDrawingComeInOrder) {
  auto ds = MemData();
  MarkVision vision(nullptr);
  std::vector<std::string> calls;
  vision.OnGetEditFont = [&](TvpFieldVision*, TgpFieldList&, TFont& font) {
    calls.push_back("OnGetEditFont");
    font.SetColor(clRed);
  };
  vision.OnDrawEdit = [&](TvpFieldVision*, TgpFieldList&, TfvPainter& p) {
    calls.push_back("OnDrawEdit " + p.Text);
  };
  for (bool edit_takes_over : {false, true}) {
    SCOPED_TRACE(edit_takes_over ? "the edit draws itself" : "default drawing");
    calls.clear();
    EditOn e(*ds, "N", &vision);
    e.edit.OnDraw = [&](TfvPainter& p) {
      calls.push_back("edit's OnDraw");
      if (edit_takes_over) p.DefaultDraw = false;
    };
    TMetafile m;
    const auto runs = e.Paint(m);
    int fills = 0;
    for (const TMetaRecord& r : m.Records()) fills += r.op == TMetaOp::FillRect;
    if (edit_takes_over) {
      EXPECT_EQ(calls, (std::vector<std::string>{"OnGetEditFont", "edit's OnDraw"}));
      EXPECT_TRUE(runs.empty());
      EXPECT_EQ(fills, 0);
    } else {
      EXPECT_EQ(calls, (std::vector<std::string>{"OnGetEditFont", "edit's OnDraw", "OnDrawEdit 1"}));
      ASSERT_EQ(runs.size(), 1u);
      EXPECT_EQ(runs[0].font.Color(), clRed);
      EXPECT_EQ(fills, 1) << "the vision's content";
    }
  }
}

// Only the text colour is checked: a disabled edit paints with clGrayText instead of the font's
// black.
TEST(VisionPaintEdit, ADisabledEditShowsGreyText) {
  auto ds = MemData();
  EditOn e(*ds, "NAME");
  e.edit.Enabled = false;
  TMetafile m;
  const auto runs = e.Paint(m);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].font.Color(), clGrayText);
}

// A vision that marks edits whose field list is not active.
struct InactiveMark : TLiteVision {
  using TLiteVision::TLiteVision;
  // Writes a fixed marker so the test can tell that this override, not the normal text path, drew
  // the edit.
  void DrawInactive(TgpFieldList&, TfvPainter& p) override { p.Canvas->TextOut(0, 0, "inactive"); }
};

// The empty field name makes the list inactive. Painting then calls only DrawInactive, and
// OnDrawEdit is never called.
TEST(VisionPaintEdit, AnInactiveEditIsLeftToDrawInactive) {
  auto ds = MemData();
  InactiveMark vision(nullptr);
  bool drawn = false;
  vision.OnDrawEdit = [&](TvpFieldVision*, TgpFieldList&, TfvPainter&) { drawn = true; };
  EditOn e(*ds, "", &vision);
  ASSERT_FALSE(e.consumer.Fields.Active());
  TMetafile m;
  const auto runs = e.Paint(m);
  ASSERT_EQ(runs.size(), 1u);
  EXPECT_EQ(runs[0].text, "inactive");
  EXPECT_FALSE(drawn);
}

// The bitmap starts white. A pixel counts as ink when one colour channel falls below half, so the
// long name in row 0 must give more ink than "Q" in row 2, and the null in row 1 none. The last
// loop checks that the two columns of the left margin stay pure white.
TEST(VisionPaint, RenderedCellsShowInkOnlyWhereThereIsText) {
  auto ds = MemData();
  Column column(*ds, "NAME");
  TBitmap bitmap;
  bitmap.SetSize(120, 3 * kRowHeight);
  TCanvas& canvas = bitmap.Canvas();
  canvas.Brush().SetColor(clWhite);
  canvas.FillRect(Rect(0, 0, 120, 3 * kRowHeight));
  column.Paint(canvas);
  auto ink = [&](int row) {
    int dark = 0;
    for (int y = row * kRowHeight; y < (row + 1) * kRowHeight; ++y)
      for (int x = 0; x < 120; ++x)
        if ((ColorToRGB(canvas.Pixel(x, y)) & 0xFF) < 0x80) ++dark;
    return dark;
  };
  EXPECT_GT(ink(0), 20) << "\"Иванов\"";
  EXPECT_EQ(ink(1), 0) << "a null value";
  EXPECT_GT(ink(2), 3) << "\"Q\"";
  EXPECT_GT(ink(0), ink(2));
  // The text stays out of the left margin.
  for (int y = 0; y < 3 * kRowHeight; ++y)
    for (int x = 0; x < kMargins.Left; ++x) EXPECT_EQ(ColorToRGB(canvas.Pixel(x, y)), 0xFFFFFFu) << x << "," << y;
}

}  // namespace

}  // namespace vision_paint_test
