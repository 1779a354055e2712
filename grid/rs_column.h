// One grid column: its settings, state and footer attributes, and the
// reflection types of what it publishes.
#pragma once

#include <functional>
#include <memory>

#include "grid/rs_cellattrs.h"
#include "grid/rs_groupinfo.h"
#include "toolkit/core/alignment.h"
#include "toolkit/core/classes.h"
#include "toolkit/gfx/graphics.h"

struct TTypeInfo;
class TChildFont;
class TDBGridPro;
class TField;
class TgpColumns;
class TgpFieldList;
class IgpColumnsHost;
class IvpFieldVisionConsumer;
class TPopupMenu;
class TvpFieldVision;

enum TgpColumnVisualOption { cvoForeColorFill, cvoNoCaption, cvoNoFooterMarker, cvoWordWrap, cvoOwnerDraw };
using TgpColumnVisualOptions = TSet<TgpColumnVisualOption>;
enum TgpColumnBehaviorOption {
  cboNoTitleStates,
  cboNoFooterStates,
  cboFixedWidth,
  cboStandalone,
  cboNoDragging,
  cboNoCustomizing,
  cboNoSelecting
};
using TgpColumnBehaviorOptions = TSet<TgpColumnBehaviorOption>;
enum TgpColumnMappingOption { cioImportCaption, cioImportDomain };
using TgpColumnMappingOptions = TSet<TgpColumnMappingOption>;
enum TgpColumnTitleState { tsSortedNone, tsSortedUp, tsSortedDown };
enum TgpColumnFooterState { fsAverage, fsCount, fsMax, fsMin, fsSum, fsNone };
using TgpColumnFooterStates = TSet<TgpColumnFooterState>;

// Reflection types of the column's published settings.
const TTypeInfo& TvpDefAlignmentType();
const TTypeInfo& TvpDefLayoutType();
const TTypeInfo& TgpColumnVisualOptionsType();
const TTypeInfo& TgpColumnBehaviorOptionsType();
const TTypeInfo& TgpColumnMappingOptionsType();
const TTypeInfo& TgpColumnFixedType();
const TTypeInfo& TgpColumnTitleStateType();
const TTypeInfo& TgpColumnFooterStateType();
const TTypeInfo& TgpColumnFooterStatesType();

// What TgpColumn::AssignMasked copies, bit by bit (0 copies everything, as Assign).
inline constexpr unsigned cpmSize = 0x01;       // Width, LayoutLevel, LayoutIndex, line and position
inline constexpr unsigned cpmVisible = 0x02;    // Visible
inline constexpr unsigned cpmStates = 0x04;     // TitleState, SortOrder, FooterState
inline constexpr unsigned cpmView = 0x08;       // OptionsVisual, Color, Alignment, Font
inline constexpr unsigned cpmNothing = 0x10;    // copies nothing
inline constexpr unsigned cpmFieldName = 0x20;  // FieldName
inline constexpr unsigned cpmVision = 0x40;     // Vision
inline constexpr unsigned cpmBehavior = 0x80;   // OptionsBehavior
// The mask of the saved column layouts: size, states, view and field name.
inline constexpr unsigned cpmLayoutStore = cpmSize | cpmStates | cpmView | cpmFieldName;

// Colours, style and face of a column's footer; clNone and empty are unset.
class TgpFooterAttrs : public TPersistent {
  KIV7_PERSISTENT(TgpFooterAttrs)

 public:
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  TColor FontColor() const { return font_color_; }
  void SetFontColor(TColor value);
  TFontStyles FontStyle() const { return font_style_; }
  void SetFontStyle(TFontStyles value);
  const AnsiString& FontName() const { return font_name_; }
  void SetFontName(const AnsiString& value);
  // All four unset.
  void Reset();
  // Takes another TgpFooterAttrs's four values.
  void Assign(const TPersistent* source) override;
  // Runs after every change (the column repaints).
  std::function<void()> OnChange;

 private:
  void Changed();
  TColor color_ = clNone;
  TColor font_color_ = clNone;
  TFontStyles font_style_;
  AnsiString font_name_;
};

// One column of a grid: the field it shows and through which vision, its
// title and footer, colours and font, width and place in the layout.
class TgpColumn : public TCollectionItem {
  KIV7_PERSISTENT(TgpColumn)

 public:
  explicit TgpColumn(TCollection* collection);
  ~TgpColumn() override;

  // ---- published settings (setters ignore the current value)
  const AnsiString& FieldName() const { return field_name_; }
  void SetFieldName(const AnsiString& value);
  // The attached vision; nullptr means the default one.
  TvpFieldVision* Vision() const { return vision_; }
  void SetVision(TvpFieldVision* value);
  TgpColumnVisualOptions OptionsVisual() const { return options_visual_; }
  void SetOptionsVisual(TgpColumnVisualOptions value);
  TgpColumnBehaviorOptions OptionsBehavior() const { return options_behavior_; }
  void SetOptionsBehavior(TgpColumnBehaviorOptions value);
  TgpColumnMappingOptions OptionsMapping() const { return options_mapping_; }
  void SetOptionsMapping(TgpColumnMappingOptions value);
  TgpColumnFixed Fixed() const { return fixed_; }
  void SetFixed(TgpColumnFixed value);
  const AnsiString& DisplayFormat() const { return display_format_; }
  void SetDisplayFormat(const AnsiString& value);
  const AnsiString& EditFormat() const { return edit_format_; }
  void SetEditFormat(const AnsiString& value);
  const AnsiString& Caption() const { return caption_; }
  void SetCaption(const AnsiString& value);
  TvpDefAlignment CaptionAlignment() const { return caption_alignment_; }
  void SetCaptionAlignment(TvpDefAlignment value);
  // Made (empty, transparent) on first read.
  TBitmap* TitleGlyph();
  // The glyph when it exists.
  TBitmap* TitleGlyphIfAny() const { return title_glyph_.get(); }
  // Copies the bitmap; nullptr frees the glyph. Either way TitleImageIndex -1.
  void SetTitleGlyph(const TBitmap* value);
  int TitleImageIndex() const { return title_image_index_; }
  void SetTitleImageIndex(int value);
  TgpColumnTitleState TitleState() const { return title_state_; }
  void SetTitleState(TgpColumnTitleState value);
  const AnsiString& FooterText() const { return footer_text_; }
  void SetFooterText(const AnsiString& value);
  TvpDefAlignment FooterTextAlignment() const { return footer_text_alignment_; }
  void SetFooterTextAlignment(TvpDefAlignment value);
  TgpColumnFooterState FooterState() const { return footer_state_; }
  // Clears FooterText.
  void SetFooterState(TgpColumnFooterState value);
  TgpColumnFooterStates FooterStates() const { return footer_states_; }
  void SetFooterStates(TgpColumnFooterStates value);
  // A number for the program's own use.
  int Tag() const { return tag_; }
  void SetTag(int value) { tag_ = value; }
  int Width() const { return width_; }
  // Values below 2 become 2; in a grid the line or the group absorbs the change.
  void SetWidth(int value);
  int LayoutLevel() const { return layout_level_; }
  void SetLayoutLevel(int value);
  int LayoutIndex() const { return layout_index_; }
  void SetLayoutIndex(int value);
  bool ReadOnly() const { return read_only_; }
  void SetReadOnly(bool value) { read_only_ = value; }
  TColor Color() const { return color_; }
  void SetColor(TColor value);
  TvpDefAlignment Alignment() const { return alignment_; }
  void SetAlignment(TvpDefAlignment value);
  TvpDefLayout VertAlignment() const { return vert_alignment_; }
  void SetVertAlignment(TvpDefLayout value);
  // Made on first read; its changes remeasure the grid.
  TChildFont* Font();
  TChildFont* FontIfAny() const { return font_.get(); }
  // Copies the font; nullptr frees it.
  void SetFont(const TChildFont* value);
  TPopupMenu* PopupMenu() const { return popup_menu_; }
  void SetPopupMenu(TPopupMenu* value);
  bool Visible() const { return visible_; }
  void SetVisible(bool value);

  // ---- state
  // The order in which sorted columns were sorted; -1 when not sorted.
  int SortOrder() const { return sort_order_; }
  // Stores only (the grid renumbers after loading).
  void SetSortOrder(int value) { sort_order_ = value; }
  TgpFieldList* FieldList() const { return field_list_.get(); }
  // The field list's vision (the default vision when none is attached).
  TvpFieldVision* EffectiveVision() const;
  // The first resolved field; nullptr when none.
  TField* Field() const { return field_; }
  // The column's group; nullptr when the group shows no column.
  TgpGroupInfo* Group() const { return group_; }
  // Line in the group and position in the line; -1 when hidden.
  int LineNo() const { return line_no_; }
  int LinePos() const { return line_pos_; }
  bool LastInLine() const { return low_level_.LastInLine; }
  bool InLastLine() const { return low_level_.InLastLine; }
  // x inside its line; -1 when hidden.
  int LineOffset() const { return low_level_.LineOffset; }
  TgpColumn* PrevVisible() const { return low_level_.PrevVisible; }
  TgpColumn* NextVisible() const { return low_level_.NextVisible; }
  // Per-line heights of the column's group, set by the grid's metrics.
  int TitleLineHeight() const { return title_line_height_; }
  int CellLineHeight() const { return cell_line_height_; }
  int FooterLineHeight() const { return footer_line_height_; }
  void SetLineHeights(int title, int cell, int footer);
  TgpCellAttrsList& CellAttrs() { return cell_attrs_; }
  TgpFooterAttrs& FooterAttrs() { return *footer_attrs_; }
  // Values are being copied (no repaints).
  bool Assigning() const { return assigning_; }
  // Values are coming from the mapper.
  bool Importing() const { return importing_; }

  TgpColumns* Columns() const;
  // The grid of the column's collection; nullptr for a free-standing one.
  TDBGridPro* Grid() const;
  IgpColumnsHost* Host() const;
  // The column as the consumer of its field list.
  IvpFieldVisionConsumer* Consumer() const;

  // ---- operations
  // Resolves the fields in the grid's data set, then active state, caption and repaint.
  void Rebind();
  // Field list Active := a grid with an active link whose vision can show the fields.
  void UpdateActive();
  void RepaintColumn();
  void Remeasure();
  // Caption text, alignment and layout into the field list; True when any changed.
  bool UpdateCaptionAlignment();
  void ImportFromMapper();
  bool IsSelectable() const { return visible_ && !options_behavior_.Contains(cboNoSelecting); }
  int TitleHeightNeeded(int Lines, int Margins);
  TRect TitleRect(bool Extended) const;
  TRect CellRect(int Row, bool Extended, bool Inclusive) const;
  TRect FooterRect(bool Absolute, bool Extended) const;
  bool StartCellEdit();
  // Paints the title (or footer) into Canvas, moved by the offsets, as the
  // grid's designer lays it out; Clipped tells whether its text needs more
  // room than it has.
  void PaintTitle(TCanvas& Canvas, int OffsetX, int OffsetY, bool& Clipped);
  void PaintFooter(TCanvas& Canvas, int OffsetX, int OffsetY, bool& Clipped);
  // The footer as the painter shows it: the state's marker, "=" and FooterText.
  AnsiString FooterDisplayText() const;
  // Sets the state as a title click does: optionally every other column to
  // tsSortedNone first, then OnTitleStateChange when Notify.
  void ChangeTitleState(TgpColumnTitleState State, bool ResetOthers, bool Notify);

  void Assign(const TPersistent* source) override;
  // Copies what Mask names (cpm* bits); 0 is Assign.
  void AssignMasked(const TgpColumn* Source, unsigned Mask);
  // A move in the collection moves the column's whole group.
  void SetIndex(int index) override;
  // "SortOrder", written when it is not -1.
  void DeclareExtraProperties(TFiler& filer) override;

 private:
  friend class TgpColumns;
  class Consumer_;
  bool Gridless() const;
  bool Loading() const;
  // Stores the position, or in a laid-out grid moves the column there.
  void SetLayoutPosition(int level, int index);
  void ReadSortOrder(int value);
  void EndAssign();

  AnsiString field_name_;
  TvpFieldVision* vision_ = nullptr;
  TgpColumnVisualOptions options_visual_;
  TgpColumnBehaviorOptions options_behavior_;
  TgpColumnMappingOptions options_mapping_{cioImportCaption, cioImportDomain};
  TgpColumnFixed fixed_ = cfNone;
  AnsiString display_format_;
  AnsiString edit_format_;
  AnsiString caption_;
  TvpDefAlignment caption_alignment_ = talDefault;
  std::unique_ptr<TBitmap> title_glyph_;
  int title_image_index_ = -1;
  TgpColumnTitleState title_state_ = tsSortedNone;
  AnsiString footer_text_;
  TvpDefAlignment footer_text_alignment_ = talDefault;
  TgpColumnFooterState footer_state_ = fsNone;
  TgpColumnFooterStates footer_states_{fsAverage, fsCount, fsMax, fsMin, fsSum, fsNone};
  int tag_ = 0;
  int width_ = 45;
  // The width the last scaling of its line gave the column, fraction and
  // all: the columns' shares of a width keep their fractions from one
  // resize of a neighbour to the next (TgpColumns::ExactWidth).
  double exact_width_ = 0;
  int layout_level_ = 0;
  int layout_index_ = 0;
  bool read_only_ = false;
  TColor color_ = clNone;
  TvpDefAlignment alignment_ = talDefault;
  TvpDefLayout vert_alignment_ = tlaDefault;
  std::unique_ptr<TChildFont> font_;
  TComponentRef<TPopupMenu> popup_menu_;
  bool visible_ = true;

  int sort_order_ = -1;
  std::unique_ptr<Consumer_> consumer_;
  std::unique_ptr<TgpFieldList> field_list_;
  TField* field_ = nullptr;
  TgpGroupInfo* group_ = nullptr;
  int line_no_ = 0;
  int line_pos_ = 0;
  TgpColumnLowLevelInfo low_level_;
  int title_line_height_ = 0;
  int cell_line_height_ = 0;
  int footer_line_height_ = 0;
  TgpCellAttrsList cell_attrs_;
  std::unique_ptr<TgpFooterAttrs> footer_attrs_;
  bool assigning_ = false;
  bool importing_ = false;
};
