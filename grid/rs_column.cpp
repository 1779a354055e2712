// One grid column: its published settings and what a change of each does,
// title states and sort order, footers, copying between columns, the
// column as the consumer of its field list, and the rectangles of its title,
// cells and footer.
#include <algorithm>

#include "grid/rs.h"
#include "grid/rs_std.h"
#include "grid/rs_str.h"
#include "toolkit/core/filer.h"
#include "toolkit/core/typinfo.h"
#include "toolkit/ui/menus.h"

// ---- Reflection types ---------------------------------------------------------------------

const TTypeInfo& TvpDefAlignmentType() {
  static const TTypeInfo t =
      TTypeInfo::Enumeration("TvpDefAlignment", {"talDefault", "talLeftJustify", "talRightJustify", "talCenter"});
  return t;
}

const TTypeInfo& TvpDefLayoutType() {
  static const TTypeInfo t = TTypeInfo::Enumeration("TvpDefLayout", {"tlaDefault", "tlaTop", "tlaCenter", "tlaBottom"});
  return t;
}

namespace {

const TTypeInfo& VisualOptionType() {
  static const TTypeInfo t = TTypeInfo::Enumeration(
      "TgpColumnVisualOption", {"cvoForeColorFill", "cvoNoCaption", "cvoNoFooterMarker", "cvoWordWrap", "cvoOwnerDraw"});
  return t;
}

const TTypeInfo& BehaviorOptionType() {
  static const TTypeInfo t = TTypeInfo::Enumeration(
      "TgpColumnBehaviorOption", {"cboNoTitleStates", "cboNoFooterStates", "cboFixedWidth", "cboStandalone",
                                  "cboNoDragging", "cboNoCustomizing", "cboNoSelecting"});
  return t;
}

const TTypeInfo& MappingOptionType() {
  static const TTypeInfo t =
      TTypeInfo::Enumeration("TgpColumnMappingOption", {"cioImportCaption", "cioImportDomain"});
  return t;
}

// The footer markers, in footer-state order (fsCount and fsNone have none).
AnsiString FooterMarker(TgpColumnFooterState state) { return ListItem(rsLoadStr(SFooterMarkers), state, ';'); }

// talDefault and talLeftJustify both give left. UpdateCaptionAlignment resolves talDefault before
// it calls this.
TAlignment ToAlignment(TvpDefAlignment value) {
  switch (value) {
    case talRightJustify:
      return taRightJustify;
    case talCenter:
      return taCenter;
    default:
      return taLeftJustify;
  }
}

// Anything other than top or bottom, tlaDefault included, gives the centre.
TLayout ToLayout(TvpDefLayout value) {
  switch (value) {
    case tlaTop:
      return tlTop;
    case tlaBottom:
      return tlBottom;
    default:
      return tlCenter;
  }
}

}  // namespace

const TTypeInfo& TgpColumnVisualOptionsType() {
  static const TTypeInfo t = TTypeInfo::SetOf("TgpColumnVisualOptions", VisualOptionType());
  return t;
}

const TTypeInfo& TgpColumnBehaviorOptionsType() {
  static const TTypeInfo t = TTypeInfo::SetOf("TgpColumnBehaviorOptions", BehaviorOptionType());
  return t;
}

const TTypeInfo& TgpColumnMappingOptionsType() {
  static const TTypeInfo t = TTypeInfo::SetOf("TgpColumnMappingOptions", MappingOptionType());
  return t;
}

const TTypeInfo& TgpColumnFixedType() {
  static const TTypeInfo t = TTypeInfo::Enumeration("TgpColumnFixed", {"cfNone", "cfLeft"});
  return t;
}

const TTypeInfo& TgpColumnTitleStateType() {
  static const TTypeInfo t =
      TTypeInfo::Enumeration("TgpColumnTitleState", {"tsSortedNone", "tsSortedUp", "tsSortedDown"});
  return t;
}

const TTypeInfo& TgpColumnFooterStateType() {
  static const TTypeInfo t = TTypeInfo::Enumeration("TgpColumnFooterState",
                                                    {"fsAverage", "fsCount", "fsMax", "fsMin", "fsSum", "fsNone"});
  return t;
}

const TTypeInfo& TgpColumnFooterStatesType() {
  static const TTypeInfo t = TTypeInfo::SetOf("TgpColumnFooterStates", TgpColumnFooterStateType());
  return t;
}

// ---- TgpFooterAttrs -----------------------------------------------------------------------

const TClassInfo& TgpFooterAttrs::StaticClassInfo() {
  static const TClassInfo info(kClassOf<TgpFooterAttrs>, "TgpFooterAttrs", &TPersistent::StaticClassInfo());
  return info;
}

// Every setter, Reset and Assign fire OnChange even when the value is unchanged; a column wires
// this to repaint itself.
void TgpFooterAttrs::Changed() {
  if (OnChange) OnChange();
}

void TgpFooterAttrs::SetColor(TColor value) {
  color_ = value;
  Changed();
}

void TgpFooterAttrs::SetFontColor(TColor value) {
  font_color_ = value;
  Changed();
}

void TgpFooterAttrs::SetFontStyle(TFontStyles value) {
  font_style_ = value;
  Changed();
}

void TgpFooterAttrs::SetFontName(const AnsiString& value) {
  font_name_ = value;
  Changed();
}

void TgpFooterAttrs::Reset() {
  color_ = font_color_ = clNone;
  font_style_ = TFontStyles();
  font_name_.clear();
  Changed();
}

// A source of another class goes to the base Assign. A footer source copies all four values and
// fires one change.
void TgpFooterAttrs::Assign(const TPersistent* source) {
  auto* other = dynamic_cast<const TgpFooterAttrs*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  color_ = other->color_;
  font_color_ = other->font_color_;
  font_style_ = other->font_style_;
  font_name_ = other->font_name_;
  Changed();
}

// ---- The column as consumer of its field list ----------------------------------------------

class TgpColumn::Consumer_ final : public IvpFieldVisionConsumer {
 public:
  // Forwards the field list's callbacks to the column that owns it. It holds a reference, so it
  // lives only as long as that column.
  explicit Consumer_(TgpColumn& column) : column_(column) {}

  // Editable only when neither the column nor its host is read-only; a column without a host is
  // judged by its own flag alone.
  bool CanEditValue() override {
    IgpColumnsHost* host = column_.Host();
    return !column_.ReadOnly() && (host == nullptr || !host->HostReadOnly());
  }
  // The vision's BeforeEdit runs first and can veto; only after it passes is the host asked.
  bool CanStartEdit() override {
    if (!column_.EffectiveVision()->DoBeforeEdit(*column_.FieldList())) return false;
    IgpColumnsHost* host = column_.Host();
    return host == nullptr || host->DoBeforeFieldEdit(&column_);
  }
  void EditStarted() override {}
  void ValuePosted() override {
    if (IgpColumnsHost* host = column_.Host()) host->ColumnValuePosted(&column_);
  }
  bool UpdateCaptionAlignment() override { return column_.UpdateCaptionAlignment(); }
  void PopupMenuChanged() override {}
  // The field list reports the vision now in effect. A vision chosen outside an import clears
  // cioImportDomain, so a later import does not overwrite it; a mapper import sets importing_ and
  // keeps the flag.
  void VisionChanged(TvpFieldVision* Vision) override {
    column_.vision_ = Vision;
    IgpColumnsHost* host = column_.Host();
    if (!column_.importing_ && host != nullptr && host->HasMapper()) {
      column_.options_mapping_.Exclude(cioImportDomain);
    }
    column_.Rebind();
    column_.Remeasure();
  }
  void FieldsChanged() override { column_.Rebind(); }
  void UpdateActive() override { column_.UpdateActive(); }
  void ViewChanged() override { column_.RepaintColumn(); }
  void ImagesChanged() override { column_.Remeasure(); }
  void ButtonChanged() override {}
  void EditStyleChanged() override {}

 private:
  TgpColumn& column_;
};

// ---- TgpColumn: construction ---------------------------------------------------------------

const TClassInfo& TgpColumn::StaticClassInfo() {
  using C = TgpColumn;
  static const TClassInfo info(kClassOf<C>, "TgpColumn", &TCollectionItem::StaticClassInfo(), [](TPublisher<C>& p) {
    // Vision and Caption are left out of storage while the mapper supplies them, that is, while
    // the matching import option is set and the host has a mapper.
    auto has_mapper = [](const C& c) {
      IgpColumnsHost* host = c.Host();
      return host != nullptr && host->HasMapper();
    };
    p.String("FieldName", &C::FieldName, &C::SetFieldName);
    p.Object("Vision", TvpFieldVision::StaticClassInfo(), &C::Vision, &C::SetVision)
        .StoredWhen([has_mapper](const TPersistent& o) {
          auto& c = static_cast<const C&>(o);
          return c.Vision() != nullptr && !(c.OptionsMapping().Contains(cioImportDomain) && has_mapper(c));
        });
    p.Ordinal("OptionsVisual", TgpColumnVisualOptionsType(), &C::OptionsVisual, &C::SetOptionsVisual).WithDefault(0);
    p.Ordinal("OptionsBehavior", TgpColumnBehaviorOptionsType(), &C::OptionsBehavior, &C::SetOptionsBehavior)
        .WithDefault(0);
    p.Ordinal("OptionsMapping", TgpColumnMappingOptionsType(), &C::OptionsMapping, &C::SetOptionsMapping)
        .WithDefault(TgpColumnMappingOptions{cioImportCaption, cioImportDomain}.Bits());
    p.Ordinal("Fixed", TgpColumnFixedType(), &C::Fixed, &C::SetFixed).WithDefault(cfNone);
    p.String("DisplayFormat", &C::DisplayFormat, &C::SetDisplayFormat);
    p.String("EditFormat", &C::EditFormat, &C::SetEditFormat);
    p.String("Caption", &C::Caption, &C::SetCaption).StoredWhen([has_mapper](const TPersistent& o) {
      auto& c = static_cast<const C&>(o);
      return !c.Caption().empty() && !(c.OptionsMapping().Contains(cioImportCaption) && has_mapper(c));
    });
    p.Ordinal("CaptionAlignment", TvpDefAlignmentType(), &C::CaptionAlignment, &C::SetCaptionAlignment)
        .WithDefault(talDefault);
    // Reading a picture makes the glyph; it is written only while it holds one.
    p.Object("TitleGlyph", TBitmap::StaticClassInfo(), [](const C& c) { return const_cast<C&>(c).TitleGlyph(); },
             &C::SetTitleGlyph)
        .StoredWhen([](const TPersistent& o) {
          const TBitmap* glyph = static_cast<const C&>(o).TitleGlyphIfAny();
          return glyph != nullptr && !glyph->Empty();
        });
    // -1 means no title image.
    p.Integer("TitleImageIndex", &C::TitleImageIndex, &C::SetTitleImageIndex).WithDefault(-1);
    p.Ordinal("TitleState", TgpColumnTitleStateType(), &C::TitleState, &C::SetTitleState).WithDefault(tsSortedNone);
    // The footer state comes before the footer text: setting the state
    // clears the text, so in the other order a stored text would be lost
    // when the column is read back.
    p.Ordinal("FooterState", TgpColumnFooterStateType(), &C::FooterState, &C::SetFooterState).WithDefault(fsNone);
    p.String("FooterText", &C::FooterText, &C::SetFooterText);
    p.Ordinal("FooterTextAlignment", TvpDefAlignmentType(), &C::FooterTextAlignment, &C::SetFooterTextAlignment)
        .WithDefault(talDefault);
    // By default every footer state is offered.
    p.Ordinal("FooterStates", TgpColumnFooterStatesType(), &C::FooterStates, &C::SetFooterStates)
        .WithDefault(TgpColumnFooterStates{fsAverage, fsCount, fsMax, fsMin, fsSum, fsNone}.Bits());
    p.Integer("Tag", &C::Tag, &C::SetTag).WithDefault(0);
    p.Integer("Width", &C::Width, &C::SetWidth).WithDefault(45);
    p.Integer("LayoutLevel", &C::LayoutLevel, &C::SetLayoutLevel).WithDefault(0);
    p.Integer("LayoutIndex", &C::LayoutIndex, &C::SetLayoutIndex).WithDefault(0);
    p.Boolean("ReadOnly", &C::ReadOnly, &C::SetReadOnly).WithDefault(false);
    p.Ordinal("Color", TypeInfoTColor(), &C::Color, &C::SetColor).WithDefault(clNone);
    p.Ordinal("Alignment", TvpDefAlignmentType(), &C::Alignment, &C::SetAlignment).WithDefault(talDefault);
    p.Ordinal("VertAlignment", TvpDefLayoutType(), &C::VertAlignment, &C::SetVertAlignment).WithDefault(tlaDefault);
    // Reading a sub-property makes the font; it is written only while it exists.
    p.Object("Font", TChildFont::StaticClassInfo(), [](const C& c) { return const_cast<C&>(c).Font(); },
             &C::SetFont)
        .StoredWhen([](const TPersistent& o) { return static_cast<const C&>(o).FontIfAny() != nullptr; });
    // Any persistent object is accepted but kept only if it is a popup menu; anything else sets no
    // menu.
    p.Object(
        "PopupMenu", TComponent::StaticClassInfo(), [](const C& c) -> TPersistent* { return c.PopupMenu(); },
        [](C& c, TPersistent* v) { c.SetPopupMenu(dynamic_cast<TPopupMenu*>(v)); });
    p.Boolean("Visible", &C::Visible, &C::SetVisible).WithDefault(true);
  });
  return info;
}

TgpColumn::TgpColumn(TCollection* collection)
    : TCollectionItem(collection),
      consumer_(std::make_unique<Consumer_>(*this)),
      footer_attrs_(std::make_unique<TgpFooterAttrs>()) {
  footer_attrs_->OnChange = [this] { RepaintColumn(); };
  // Built after consumer_ exists, since the field list is handed that consumer.
  field_list_ = std::make_unique<TgpFieldList>(consumer_.get(), ckColumn);
  field_list_->SetColumn(this);
  // Inside a grid's collection, the column sizes its per-row cell attributes to the host's row
  // count and shares the host's attributes and data link.
  if (IgpColumnsHost* host = Host()) {
    cell_attrs_.Resize(host->RowCount());
    field_list_->SetAttrs(host->HostAttrs());
    field_list_->SetDataLink(host->HostDataLink());
  }
}

TgpColumn::~TgpColumn() {
  TgpColumns* columns = Columns();
  if (columns != nullptr && columns->host_ != nullptr) {
    try {
      columns->host_->ColumnGoing(this);
    } catch (...) {
      // A destructor cannot report; the column goes all the same.
    }
  }
  // Without a host, or while an update is under way, the column just leaves its collection and no
  // relayout is started here.
  bool relayout = columns != nullptr && columns->host_ != nullptr && columns->UpdateCount() == 0;
  if (!relayout) {
    SetCollection(nullptr);
    return;
  }
  // A dying column first leaves its group, so that the columns after it keep
  // their places; the grid lays out once it is gone.
  columns->BeginChanges();
  try {
    if (!visible_) columns->ShowHidden(this);
    columns->MakeGroup(this, nullptr);
  } catch (...) {
    // A destructor cannot report; the relayout below still runs.
  }
  field_list_.reset();
  SetCollection(nullptr);
  try {
    columns->EndChanges();
  } catch (...) {
    // A destructor cannot report; the column is gone all the same.
  }
}

// nullptr when the column is in no collection or in one that is not a TgpColumns.
TgpColumns* TgpColumn::Columns() const { return dynamic_cast<TgpColumns*>(Collection()); }

IgpColumnsHost* TgpColumn::Host() const {
  TgpColumns* columns = Columns();
  return columns != nullptr ? columns->Host() : nullptr;
}

TDBGridPro* TgpColumn::Grid() const {
  IgpColumnsHost* host = Host();
  return host != nullptr ? host->HostGrid() : nullptr;
}

IvpFieldVisionConsumer* TgpColumn::Consumer() const { return consumer_.get(); }

// Read from the field list rather than from vision_, which holds what the field list last
// reported.
TvpFieldVision* TgpColumn::EffectiveVision() const { return field_list_->Vision(); }

bool TgpColumn::Gridless() const { return Host() == nullptr; }

bool TgpColumn::Loading() const {
  IgpColumnsHost* host = Host();
  return host != nullptr && host->HostLoading();
}

// Setters that only store in a free-standing collection, while loading or
// while the collection is being updated.
namespace {
bool StoreOnly(const TgpColumns* columns, bool loading) {
  return columns == nullptr || columns->Host() == nullptr || loading || columns->UpdateCount() != 0;
}
}  // namespace

// ---- Binding, repaint, caption --------------------------------------------------------------

void TgpColumn::Rebind() {
  // Resolves the name against the host's data set (none without a grid), caches the field and
  // recomputes activity. Caption, alignment and repaint follow only inside a grid.
  IgpColumnsHost* host = Host();
  field_list_->ResolveFields(host != nullptr ? host->HostDataSet() : nullptr);
  field_ = field_list_->Field();
  UpdateActive();
  if (host == nullptr) return;
  UpdateCaptionAlignment();
  RepaintColumn();
}

void TgpColumn::UpdateActive() {
  IgpColumnsHost* host = Host();
  // Active needs a host with an active link; only then may the vision turn it off, as the
  // check-box vision does for a blob field.
  bool active = host != nullptr && host->LinkActive();
  if (active) EffectiveVision()->CanShow(*field_list_, active);
  field_list_->SetActive(active);
}

void TgpColumn::RepaintColumn() {
  // Skipped while an Assign runs, without a grid, or while the host loads. EndAssign's rebind
  // repaints once assigning_ is cleared.
  if (assigning_ || Gridless() || Loading()) return;
  Host()->InvalidateColumn(Index());
}

void TgpColumn::Remeasure() {
  if (assigning_ || Gridless() || Loading()) return;
  // When the host's recalculation reports a change, the whole grid is invalidated; otherwise only
  // this column is.
  if (Host()->RecalcMetrics()) {
    Host()->InvalidateAll();
  } else {
    RepaintColumn();
  }
}

bool TgpColumn::UpdateCaptionAlignment() {
  TvpFieldVision* vision = EffectiveVision();
  TgpFieldList& fields = *field_list_;
  AnsiString caption = caption_;
  // An empty caption asks the vision for a default without storing it in caption_.
  if (caption.empty()) vision->GetDefaultCaption(fields, caption);
  // The vision's own alignment overrides the column's, and the vision's default is used only when
  // both are talDefault. A check-box vision in a column left at talDefault gives taCenter.
  TvpDefAlignment wanted = vision->Alignment() != talDefault ? vision->Alignment() : alignment_;
  TAlignment alignment = wanted != talDefault ? ToAlignment(wanted) : vision->GetDefaultAlignment(fields);
  TLayout layout;
  IgpColumnsHost* host = Host();
  // Vertical order: the column's setting, then the vision's default, then, when that is tlaDefault
  // inside a grid, the host's alignment.
  if (vert_alignment_ != tlaDefault) {
    layout = ToLayout(vert_alignment_);
  } else {
    TvpDefLayout by_vision = vision->GetDefaultLayout(fields);
    layout = by_vision != tlaDefault || host == nullptr ? ToLayout(by_vision) : host->HostVertAlignment();
  }
  // All three are written every time; the result only says whether any of them differs from what
  // the field list had.
  bool changed = caption != fields.Caption() || alignment != fields.Alignment() || layout != fields.Layout();
  fields.SetCaption(caption);
  fields.SetAlignment(alignment);
  fields.SetLayout(layout);
  return changed;
}

void TgpColumn::ImportFromMapper() {
  IgpColumnsHost* host = Host();
  // Nothing is imported without a grid, while loading, without a mapper, without a field name, or
  // with no mapping option set.
  if (host == nullptr || host->HostLoading() || !host->HasMapper()) return;
  if (field_name_.empty() || options_mapping_.Empty()) return;
  // importing_ is held True for the import, so SetVision and SetCaption do not clear the mapping
  // flags they clear for a change made by hand.
  TScopedValue<bool> importing(importing_, true, false);
  TvpFieldVision* vision = nullptr;
  AnsiString caption;
  host->MapperEntry(field_list_.get(), vision, caption);
  if (options_mapping_.Contains(cioImportDomain)) SetVision(vision);
  if (options_mapping_.Contains(cioImportCaption)) SetCaption(caption);
}

// ---- Setters ----------------------------------------------------------------------------

void TgpColumn::SetFieldName(const AnsiString& value) {
  // The name always reaches the field list; rebinding and mapper import wait for a grid that is
  // not loading.
  if (value == field_name_) return;
  field_name_ = value;
  field_list_->SetFieldName(value);
  if (Gridless() || Loading()) return;
  Rebind();
  ImportFromMapper();
}

void TgpColumn::SetVision(TvpFieldVision* value) {
  // The value goes only to the field list; vision_ changes when the field list reports back
  // through the consumer's VisionChanged.
  if (value == vision_) return;
  field_list_->SetVision(value);
}

void TgpColumn::SetOptionsVisual(TgpColumnVisualOptions value) {
  if (value == options_visual_) return;
  options_visual_ = value;
  RepaintColumn();
}

void TgpColumn::SetOptionsBehavior(TgpColumnBehaviorOptions value) {
  if (value == options_behavior_) return;
  // changed holds just the options that flipped: turning cboFixedWidth on while cboNoDragging
  // stays set gives {cboFixedWidth}.
  TgpColumnBehaviorOptions changed = TgpColumnBehaviorOptions::FromBits(value.Bits() ^ options_behavior_.Bits());
  options_behavior_ = value;
  TgpColumns* columns = Columns();
  // While the collection is being updated its groups may not match the
  // columns yet; the relayout at the end of the update takes the options.
  if (StoreOnly(columns, Loading())) return;
  // A change of fixed width or standalone refreshes the group's flags and rebuilds the group
  // around this column.
  if (changed.Contains(cboFixedWidth) || changed.Contains(cboStandalone)) {
    columns->UpdateGroupFlags(group_);
    columns->MakeGroup(this, group_);
  }
  // A change of selectability rebuilds the selectable set; if this column is current, the host
  // selects the nearest selectable column.
  if (changed.Contains(cboNoSelecting)) {
    columns->RebuildSelectable();
    IgpColumnsHost* host = Host();
    if (host->CurrentColumnIndex() == Index()) host->SelectColumn(columns->NearestSelectable());
  }
}

void TgpColumn::SetOptionsMapping(TgpColumnMappingOptions value) {
  if (value == options_mapping_) return;
  options_mapping_ = value;
  ImportFromMapper();
}

void TgpColumn::SetFixed(TgpColumnFixed value) {
  if (value == fixed_) return;
  fixed_ = value;
  if (StoreOnly(Columns(), Loading())) return;
  // Fixing is applied across the whole collection, not to this column alone.
  Columns()->ApplyFixed();
}

void TgpColumn::SetDisplayFormat(const AnsiString& value) {
  if (value == display_format_) return;
  display_format_ = value;
  field_list_->SetDisplayFormat(value);
  RepaintColumn();
}

void TgpColumn::SetEditFormat(const AnsiString& value) {
  if (value == edit_format_) return;
  edit_format_ = value;
  field_list_->SetEditFormat(value);
}

void TgpColumn::SetCaption(const AnsiString& value) {
  if (value == caption_) return;
  caption_ = value;
  IgpColumnsHost* host = Host();
  if (host == nullptr) return;
  // A caption set by hand is no longer taken from the mapper.
  if (!importing_ && host->HasMapper()) options_mapping_.Exclude(cioImportCaption);
  UpdateCaptionAlignment();
  RepaintColumn();
}

void TgpColumn::SetCaptionAlignment(TvpDefAlignment value) {
  if (value == caption_alignment_) return;
  caption_alignment_ = value;
  RepaintColumn();
}

TBitmap* TgpColumn::TitleGlyph() {
  if (title_glyph_ == nullptr) {
    title_glyph_ = std::make_unique<TBitmap>();
    // A picture read into the glyph changes the title's height as a set one does.
    title_glyph_->OnChange = [this] { Remeasure(); };
  }
  return title_glyph_.get();
}

// nullptr drops the glyph, and any other bitmap is copied in, not kept. In both cases the image
// index becomes -1 and the title is measured once, even when value is the column's own glyph.
void TgpColumn::SetTitleGlyph(const TBitmap* value) {
  if (value == nullptr) {
    title_glyph_.reset();
  } else if (TBitmap* glyph = TitleGlyph(); value != glyph) {
    // Measured once, below.
    TScopedValue<std::function<void()>> quiet(glyph->OnChange, nullptr);
    glyph->Assign(*value);
  }
  title_image_index_ = -1;
  Remeasure();
}

void TgpColumn::SetTitleImageIndex(int value) {
  // A new image index drops the glyph. TitleHeightNeeded prefers a non-empty glyph, so the index
  // only counts without one.
  if (value == title_image_index_) return;
  title_image_index_ = value;
  title_glyph_.reset();
  Remeasure();
}

void TgpColumn::SetTitleState(TgpColumnTitleState value) {
  if (value == title_state_) return;
  // Leaving the unsorted state takes the next number from the host's counter: with the counter at
  // 2, the column gets sort order 3 and the counter becomes 3. Moving between up and down keeps
  // the existing order.
  if (IgpColumnsHost* host = Host(); host != nullptr && title_state_ == tsSortedNone) {
    host->SetSortCounter(host->SortCounter() + 1);
    sort_order_ = host->SortCounter();
  }
  title_state_ = value;
  // Back to unsorted, the order becomes -1 and no counter value is returned.
  if (value == tsSortedNone) sort_order_ = -1;
  RepaintColumn();
}

// With ResetOthers, every column, this one included, is first set unsorted, so this column then
// draws a fresh sort order. Titles are invalidated, and the host is told only when Notify is set.
void TgpColumn::ChangeTitleState(TgpColumnTitleState State, bool ResetOthers, bool Notify) {
  if (State == title_state_) return;
  TgpColumns* columns = Columns();
  if (ResetOthers && columns != nullptr) {
    for (int i = 0; i < columns->Count(); ++i) columns->Items(i)->SetTitleState(tsSortedNone);
  }
  SetTitleState(State);
  IgpColumnsHost* host = Host();
  if (host == nullptr) return;
  host->InvalidateTitles();
  if (Notify) host->DoTitleStateChange(this);
}

// Read back from storage. The host's counter is set to each value read, so it ends at the last
// value read.
void TgpColumn::ReadSortOrder(int value) {
  sort_order_ = value;
  if (IgpColumnsHost* host = Host()) host->SetSortCounter(value);
}

// SortOrder is written only while it is not -1, that is, while the column has an order.
void TgpColumn::DeclareExtraProperties(TFiler& filer) {
  TCollectionItem::DeclareExtraProperties(filer);
  filer.DefineProperty(
      "SortOrder", [this](TReader& r) { ReadSortOrder(static_cast<int>(r.ReadInteger())); },
      [this](TWriter& w) { w.WriteInteger(sort_order_); }, sort_order_ != -1);
}

void TgpColumn::SetFooterText(const AnsiString& value) {
  if (value == footer_text_) return;
  footer_text_ = value;
  RepaintColumn();
}

void TgpColumn::SetFooterTextAlignment(TvpDefAlignment value) {
  if (value == footer_text_alignment_) return;
  footer_text_alignment_ = value;
  RepaintColumn();
}

void TgpColumn::SetFooterState(TgpColumnFooterState value) {
  if (value == footer_state_) return;
  footer_state_ = value;
  // A new state empties the footer text.
  footer_text_.clear();
  RepaintColumn();
}

void TgpColumn::SetFooterStates(TgpColumnFooterStates value) { footer_states_ = value; }

// The marker is the state's item in a semicolon-separated list. An empty marker or
// cvoNoFooterMarker shows the bare text; otherwise a marker M and text 12 show as M=12.
AnsiString TgpColumn::FooterDisplayText() const {
  AnsiString marker = FooterMarker(footer_state_);
  if (marker.empty() || options_visual_.Contains(cvoNoFooterMarker)) return footer_text_;
  return marker + "=" + footer_text_;
}

void TgpColumn::SetColor(TColor value) {
  if (value == color_) return;
  color_ = value;
  RepaintColumn();
}

void TgpColumn::SetAlignment(TvpDefAlignment value) {
  if (value == alignment_) return;
  alignment_ = value;
  // Without a grid, the value is only stored.
  if (Gridless()) return;
  UpdateCaptionAlignment();
  RepaintColumn();
}

void TgpColumn::SetVertAlignment(TvpDefLayout value) {
  if (value == vert_alignment_) return;
  vert_alignment_ = value;
  if (Gridless()) return;
  UpdateCaptionAlignment();
  RepaintColumn();
}

// Created on first request; each change of the font remeasures the column.
TChildFont* TgpColumn::Font() {
  if (font_ == nullptr) {
    font_ = std::make_unique<TChildFont>();
    font_->OnChange = [this](TChildFont*) { Remeasure(); };
  }
  return font_.get();
}

// nullptr drops an existing font and remeasures. Any other font is copied into the column's own
// font, which is created if needed.
void TgpColumn::SetFont(const TChildFont* value) {
  if (value == nullptr) {
    if (font_ == nullptr) return;
    font_.reset();
    Remeasure();
    return;
  }
  if (value != font_.get()) Font()->Assign(value);
}

// The rectangle methods stack lines of these heights, each followed by one pixel of rule.
void TgpColumn::SetLineHeights(int title, int cell, int footer) {
  title_line_height_ = title;
  cell_line_height_ = cell;
  footer_line_height_ = footer;
}

void TgpColumn::SetWidth(int value) {
  // Widths under 2 are raised to 2.
  value = std::max(value, 2);
  if (value == width_) return;
  TgpColumns* columns = Columns();
  // A hidden or ungrouped column, or one that only stores, just takes the width.
  if (!visible_ || group_ == nullptr || StoreOnly(columns, Loading())) {
    width_ = value;
    return;
  }
  // The column itself must take the new width, so a fixed width is lifted
  // for the change.
  bool fixed_width = options_behavior_.Contains(cboFixedWidth);
  options_behavior_.Exclude(cboFixedWidth);
  columns->UpdateGroupFlags(group_);
  {
    // Restores the fixed-width flag and the group's flags even if the resize throws.
    TScopeExit restore([&] {
      if (fixed_width) options_behavior_.Include(cboFixedWidth);
      columns->UpdateGroupFlags(group_);
    });
    // When the column is alone in its line, the group takes the new width; otherwise its line is
    // resized around this column.
    if (columns->IsAloneInLine(this)) {
      columns->ResizeGroup(group_, value);
    } else {
      columns->ResizeLine(group_, columns->LineOf(this), 0, true, value, this);
    }
  }
  columns->Changed();
}

void TgpColumn::SetPopupMenu(TPopupMenu* value) { popup_menu_ = value; }

void TgpColumn::SetVisible(bool value) {
  if (value == visible_) return;
  TgpColumns* columns = Columns();
  if (StoreOnly(columns, Loading()) || group_ == nullptr) {
    visible_ = value;
    // Inside a grid that is not loading, the collection is told of the change even when the value
    // is only stored.
    if (columns != nullptr && columns->Host() != nullptr && !Loading()) Changed(false);
    return;
  }
  if (value) {
    // The other columns of the line give up the room the column comes back to.
    int line = columns->LineOf(this);
    if (line != -1) columns->ResizeLine(group_, line, -width_, true, 0, nullptr);
    visible_ = true;
  } else {
    // Read before visible_ is cleared. A column alone in its line hands no width to other columns.
    bool alone = columns->IsAloneInLine(this);
    int line = columns->LineOf(this);
    visible_ = false;
    if (!alone && line != -1) columns->ResizeLine(group_, line, width_, true, 0, nullptr);
  }
  Changed(false);
}

void TgpColumn::SetLayoutLevel(int value) {
  if (value != layout_level_) SetLayoutPosition(value, layout_index_);
}

void TgpColumn::SetLayoutIndex(int value) {
  if (value != layout_index_) SetLayoutPosition(layout_level_, value);
}

// Outside a grid, while loading or updating, or without a group, level and index are only stored;
// otherwise MoveColumn does the move.
void TgpColumn::SetLayoutPosition(int level, int index) {
  if (StoreOnly(Columns(), Loading()) || group_ == nullptr) {
    layout_level_ = level;
    layout_index_ = index;
    return;
  }
  Columns()->MoveColumn(this, group_, level, index);
}

// ---- Copying ------------------------------------------------------------------------------

void TgpColumn::EndAssign() {
  // The flag is cleared first, so the rebind repaints; then the mapper import runs and the change
  // is reported once.
  assigning_ = false;
  Rebind();
  ImportFromMapper();
  Changed(false);
}

void TgpColumn::Assign(const TPersistent* source) {
  auto* src = dynamic_cast<const TgpColumn*>(source);
  if (src == nullptr) {
    TCollectionItem::Assign(source);
    return;
  }
  if (src == this) return;
  // While assigning_ is set, repaints and remeasures are skipped. The guard runs EndAssign even if
  // a copy throws.
  assigning_ = true;
  {
    TScopeExit assigned([this] { EndAssign(); });
    width_ = src->width_;
    layout_level_ = src->layout_level_;
    layout_index_ = src->layout_index_;
    line_no_ = src->line_no_;
    line_pos_ = src->line_pos_;
    visible_ = src->visible_;
    caption_ = src->caption_;
    if (src->title_glyph_ != nullptr) {
      TitleGlyph()->Assign(*src->title_glyph_);
    } else {
      title_glyph_.reset();
    }
    caption_alignment_ = src->caption_alignment_;
    title_image_index_ = src->title_image_index_;
    title_state_ = src->title_state_;
    sort_order_ = src->sort_order_;
    footer_text_ = src->footer_text_;
    footer_text_alignment_ = src->footer_text_alignment_;
    footer_state_ = src->footer_state_;
    footer_states_ = src->footer_states_;
    options_visual_ = src->options_visual_;
    color_ = src->color_;
    alignment_ = src->alignment_;
    // Font and vision go through their setters. SetFieldName may already rebind and import here,
    // and EndAssign does both again once every value is in place.
    SetFont(src->font_.get());
    popup_menu_ = src->popup_menu_.get();
    read_only_ = src->read_only_;
    SetVision(src->vision_);
    SetFieldName(src->field_name_);
    // Copied directly after SetVision, so a cioImportDomain that VisionChanged cleared ends up as
    // in the source.
    options_behavior_ = src->options_behavior_;
    options_mapping_ = src->options_mapping_;
    tag_ = src->tag_;
  }
}

// Mask 0 copies everything. Otherwise only the groups named by the cpm bits are copied:
// cpmSize|cpmVisible copies geometry and visibility alone. nullptr or the column itself copies
// nothing.
void TgpColumn::AssignMasked(const TgpColumn* Source, unsigned Mask) {
  if (Mask == 0) {
    Assign(Source);
    return;
  }
  if (Source == nullptr || Source == this) return;
  assigning_ = true;
  {
    TScopeExit assigned([this] { EndAssign(); });
    if (Mask & cpmSize) {
      width_ = Source->width_;
      layout_level_ = Source->layout_level_;
      layout_index_ = Source->layout_index_;
      line_no_ = Source->line_no_;
      line_pos_ = Source->line_pos_;
    }
    if (Mask & cpmVisible) visible_ = Source->visible_;
    if (Mask & cpmStates) {
      title_state_ = Source->title_state_;
      sort_order_ = Source->sort_order_;
      footer_state_ = Source->footer_state_;
    }
    if (Mask & cpmView) {
      options_visual_ = Source->options_visual_;
      color_ = Source->color_;
      alignment_ = Source->alignment_;
      SetFont(Source->font_.get());
    }
    if (Mask & cpmFieldName) SetFieldName(Source->field_name_);
    if (Mask & cpmVision) SetVision(Source->vision_);
    if (Mask & cpmBehavior) options_behavior_ = Source->options_behavior_;
  }
}

void TgpColumn::SetIndex(int index) {
  TgpColumns* columns = Columns();
  // Outside a grid, during a collection operation, or without a group, the plain collection move
  // applies.
  if (columns == nullptr || columns->Host() == nullptr || columns->OperationCode() != 0 || group_ == nullptr) {
    TCollectionItem::SetIndex(index);
    return;
  }
  // In a grid a column moves with its whole group.
  TgpGroupInfo* target = columns->Items(index)->group_;
  if (target == nullptr) {
    TCollectionItem::SetIndex(index);
    return;
  }
  // A target column in this column's own group leaves the order unchanged.
  if (target == group_) return;
  TgpGroupInfo* before = target;
  // Moving left lands before the target's group; moving right lands before the group after it, or
  // at the end when the target's group is last.
  if (index > Index()) before = target->Index + 1 < columns->GroupCount() ? columns->Groups(target->Index + 1) : nullptr;
  columns->MoveGroup(group_, before);
}

// ---- Editing --------------------------------------------------------------------------------

bool TgpColumn::StartCellEdit() {
  IgpColumnsHost* host = Host();
  // Refused for a read-only column, without a grid, or when the host cannot use the current
  // record.
  if (read_only_ || host == nullptr || !host->CanUseCurrentRecord(false)) return false;
  host->SelectColumn(Index());
  // The editor opens only if this column really became current and is active.
  if (field_list_->Active() && host->CurrentColumnIndex() == Index()) return host->ShowEditor(this);
  return false;
}

// ---- Geometry -------------------------------------------------------------------------------

int TgpColumn::TitleHeightNeeded(int Lines, int Margins) {
  IgpColumnsHost* host = Host();
  // A grid without a window measures text as 13 pixels high.
  int text_height = host != nullptr ? host->TitleTextHeight() : 13;
  // Lines of text plus margins, raised to fit an image plus 2: two lines of 13 with margins 4 give
  // 30, and a glyph 32 high raises that to 34.
  int result = Margins + Lines * text_height;
  int image = 0;
  if (title_glyph_ != nullptr && !title_glyph_->Empty()) {
    // A non-empty glyph wins over an image index.
    image = title_glyph_->Height();
  } else if (host != nullptr && title_image_index_ != -1) {
    image = host->TitleImageHeight();
  }
  if (image != 0) result = std::max(result, image + 2);
  return result;
}

namespace {

// The horizontal extent every rectangle of a shown column starts from; false
// when the column is not shown (hidden, or scrolled out of the window).
bool ColumnSpan(const TgpColumn& c, TRect& r) {
  r = TRect();
  if (!c.Visible() || c.Group() == nullptr || !c.Group()->InView || c.Host() == nullptr) return false;
  r.Left = c.Group()->ScreenX + c.LineOffset();
  r.Right = r.Left + c.Width();
  return true;
}

// Title and footer boxes stretched over the lines around them. Line 0 reaches
// up over the band's top margin, so that the boxes of a group tile its band
// with no gap and no overlap.
void ExtendBox(const TgpColumn& c, TRect& r, int vline, int top_margin, int bottom_margin) {
  if (c.LastInLine()) r.Right += vline;
  if (c.LineNo() == 0) r.Top -= top_margin;
  r.Bottom += c.InLastLine() ? bottom_margin : 1;
}

}  // namespace

// Empty when the column is not shown or there is no title band. Lines stack from the title top,
// each its height plus one: title top 2, line height 18 and line_no_ 1 give top 21 and bottom 39.
TRect TgpColumn::TitleRect(bool Extended) const {
  TRect r;
  if (!ColumnSpan(*this, r)) return TRect();
  TgpColumnMetrics m = Host()->HostMetrics();
  if (m.TitleBand == 0) return TRect();
  r.Top = m.TitleTop + (title_line_height_ + 1) * line_no_;
  r.Bottom = r.Top + title_line_height_;
  if (Extended) {
    ExtendBox(*this, r, m.VLineWidth, m.TitleTop, m.TitleBottom);
  } else if (!low_level_.LastInLine) {
    // Unextended, a column that is not last in its line gives its right pixel to the vertical
    // rule.
    r.Right -= 1;
  }
  return r;
}

TRect TgpColumn::CellRect(int Row, bool Extended, bool Inclusive) const {
  TRect r;
  if (!ColumnSpan(*this, r)) return TRect();
  TgpColumnMetrics m = Host()->HostMetrics();
  // Row 0 starts under the title band, and each row adds RowHeight. With TitleBand 20, line height
  // 17, line_no_ 0, Row 2 and RowHeight 18, the cell runs from 56 to 73.
  r.Top = m.TitleBand + (cell_line_height_ + 1) * line_no_ + Row * m.RowHeight;
  r.Bottom = r.Top + cell_line_height_;
  if (Extended) {
    if (low_level_.LastInLine) r.Right += m.VLineWidth;
    // Extended covers the rules: the vertical one when last in line, and the horizontal one below
    // the last line (one pixel otherwise).
    r.Bottom += low_level_.InLastLine ? m.HLineWidth : 1;
  } else if (!Inclusive) {
    if (!low_level_.LastInLine) r.Right -= 1;
  } else if (!low_level_.InLastLine) {
    r.Bottom += 1;
  }
  return r;
}

TRect TgpColumn::FooterRect(bool Absolute, bool Extended) const {
  TRect r;
  if (!ColumnSpan(*this, r)) return TRect();
  TgpColumnMetrics m = Host()->HostMetrics();
  if (m.FooterBand == 0) return TRect();
  // A footer starting at x 0 is moved to 1.
  if (r.Left == 0) r.Left = 1;
  r.Top = m.FooterTop + (footer_line_height_ + 1) * line_no_;
  // Absolute adds DataBottom and FreeSpace, turning the band-relative top into one measured from
  // the top of the grid's client area.
  if (Absolute) r.Top += m.DataBottom + m.FreeSpace;
  r.Bottom = r.Top + footer_line_height_;
  if (Extended) {
    ExtendBox(*this, r, m.VLineWidth, m.FooterTop, m.FooterBottom);
  } else if (!low_level_.LastInLine) {
    r.Right -= 1;
  }
  return r;
}
