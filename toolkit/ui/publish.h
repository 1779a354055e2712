// The control properties as published types, and the publishing of the
// usual ones by name, so that each control that publishes Font, Anchors or
// TabOrder publishes it the one way:
//
//   PublishControlProperties(p, "Align Anchors Font TabOrder TabStop");
//   PublishControlProperty(p, "Color").WithDefault(clWindow);
#pragma once

#include <stdexcept>

#include "toolkit/core/typinfo.h"
#include "toolkit/ui/customctrl.h"
#include "toolkit/ui/menus.h"
#include "toolkit/ui/stdctrls.h"

// TAlign, TAnchors, TDragMode, TDragKind and TBiDiMode by their member names.
const TTypeInfo& TAlignType();
const TTypeInfo& TAnchorsType();
const TTypeInfo& TDragModeType();
const TTypeInfo& TDragKindType();
const TTypeInfo& TBiDiModeType();
const TTypeInfo& TImeModeType();
// TScrollStyle (ssNone, ssHorizontal, ssVertical, ssBoth).
const TTypeInfo& TScrollStyleType();
// TEditCharCase (ecNormal, ecUpperCase, ecLowerCase).
const TTypeInfo& TEditCharCaseType();
// A pointer shape: an integer written by its name (crDrag) where it has one.
const TTypeInfo& TCursorType();

// Publishes one property of TControl (or of TWinControl and TCustomControl
// for TabOrder and TabStop) on C, with the toolkit's default; the caller may
// set another one on the result. An unknown name is a programming error.
template <class C>
TPropInfo& PublishControlProperty(TPublisher<C>& p, const AnsiString& name) {
  if (name == "Align") return p.Ordinal(name, TAlignType(), &C::Align, &C::SetAlign).WithDefault(alNone);
  if (name == "Anchors")
    return p.Ordinal(name, TAnchorsType(), &C::Anchors, &C::SetAnchors).WithDefault(TAnchors{akLeft, akTop}.Bits());
  if (name == "BiDiMode")
    return p.Ordinal(name, TBiDiModeType(), &C::BiDiMode, &C::SetBiDiMode).WithDefault(bdLeftToRight);
  if (name == "Color") return p.Ordinal(name, TypeInfoTColor(), &C::Color, &C::SetColor).WithDefault(clBtnFace);
  if (name == "Constraints") {
    return p.Object(
        name, TSizeConstraints::StaticClassInfo(), [](const C& c) { return const_cast<C&>(c).Constraints(); },
        [](C& c, TPersistent* v) { c.SetConstraints(dynamic_cast<TSizeConstraints*>(v)); });
  }
  if (name == "DragCursor") return p.Ordinal(name, TCursorType(), &C::DragCursor, &C::SetDragCursor).WithDefault(crDrag);
  if (name == "DragKind") return p.Ordinal(name, TDragKindType(), &C::DragKind, &C::SetDragKind).WithDefault(dkDrag);
  if (name == "DragMode") return p.Ordinal(name, TDragModeType(), &C::DragMode, &C::SetDragMode).WithDefault(dmManual);
  if (name == "Enabled") return p.Boolean(name, &C::Enabled, &C::SetEnabled).WithDefault(1);
  if (name == "Font") {
    return p.Object(
        name, TFont::StaticClassInfo(), [](const C& c) { return &const_cast<C&>(c).Font(); },
        [](C& c, TPersistent* v) { c.Font().Assign(v); });
  }
  if (name == "Hint") return p.String(name, &C::Hint, &C::SetHint);
  if (name == "ParentBiDiMode") return p.Boolean(name, &C::ParentBiDiMode, &C::SetParentBiDiMode).WithDefault(1);
  if (name == "ParentColor") return p.Boolean(name, &C::ParentColor, &C::SetParentColor).WithDefault(0);
  if (name == "ParentFont") return p.Boolean(name, &C::ParentFont, &C::SetParentFont).WithDefault(0);
  if (name == "ParentShowHint") return p.Boolean(name, &C::ParentShowHint, &C::SetParentShowHint).WithDefault(0);
  if (name == "PopupMenu") {
    // A menu is referenced, not owned: written by name.
    return p.Object(
        name, TComponent::StaticClassInfo(), [](const C& c) -> TPersistent* { return c.PopupMenu(); },
        [](C& c, TPersistent* v) { c.SetPopupMenu(dynamic_cast<TPopupMenu*>(v)); });
  }
  if (name == "ShowHint") return p.Boolean(name, &C::ShowHint, &C::SetShowHint).WithDefault(1);
  if (name == "Visible") return p.Boolean(name, &C::Visible, &C::SetVisible).WithDefault(1);
  if constexpr (std::is_base_of_v<TWinControl, C>) {
    // Its place among its siblings: always written, as the classic forms do.
    if (name == "TabOrder") return p.Integer(name, &C::TabOrder, &C::SetTabOrder).NoDefault();
    if (name == "ImeMode") return p.Ordinal(name, TImeModeType(), &C::ImeMode, &C::SetImeMode).WithDefault(imDontCare);
    if (name == "ImeName") return p.String(name, &C::ImeName, &C::SetImeName);
  }
  if constexpr (std::is_base_of_v<TCustomControl, C>) {
    if (name == "TabStop") return p.Boolean(name, &C::TabStop, &C::SetTabStop).WithDefault(0);
  }
  throw std::logic_error("no control property " + name);
}

// PublishControlProperty for each of the space-separated names, in order.
template <class C>
void PublishControlProperties(TPublisher<C>& p, const AnsiString& names) {
  size_t start = 0;
  while (start < names.size()) {
    size_t end = names.find(' ', start);
    if (end == AnsiString::npos) end = names.size();
    if (end > start) PublishControlProperty(p, names.substr(start, end - start));
    start = end + 1;
  }
}
