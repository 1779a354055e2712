/*
 * Builds the runtime type descriptions used to publish properties: the size-constraints class with
 * its four integer limits, and the enumeration, set and ordinal types of control properties. Each
 * accessor builds its description once, in a function-local static, and returns that same object
 * on every later call. The constraints class reports changes through OnChange and clamps a width
 * and height to its limits. The cursor type is an integer range whose named values map to and from
 * identifiers through a small table.
 */
#include "toolkit/ui/publish.h"

#include <array>
#include <utility>

#include "toolkit/core/text.h"

// ---- TSizeConstraints ---------------------------------------------------------------

const TClassInfo& TSizeConstraints::StaticClassInfo() {
  using S = TSizeConstraints;
  // The publisher lambda registers each limit with its getter, setter and a default of 0.
  static const TClassInfo info(kClassOf<S>, "TSizeConstraints", &TPersistent::StaticClassInfo(),
                               [](TPublisher<S>& p) {
                                 p.Integer("MaxHeight", &S::MaxHeight, &S::SetMaxHeight).WithDefault(0);
                                 p.Integer("MaxWidth", &S::MaxWidth, &S::SetMaxWidth).WithDefault(0);
                                 p.Integer("MinHeight", &S::MinHeight, &S::SetMinHeight).WithDefault(0);
                                 p.Integer("MinWidth", &S::MinWidth, &S::SetMinWidth).WithDefault(0);
                               });
  return info;
}

void TSizeConstraints::Set(int& field, int value) {
  // The early return means OnChange fires only on a real change; for example, setting 0 when the
  // field already holds 0 does nothing.
  if (value == field) return;
  field = value;
  if (OnChange) OnChange();
}

void TSizeConstraints::Assign(const TPersistent* source) {
  // A source that is not a TSizeConstraints, including null, gives a null cast and is passed to
  // the base Assign.
  auto* other = dynamic_cast<const TSizeConstraints*>(source);
  if (other == nullptr) {
    TPersistent::Assign(source);
    return;
  }
  // The fields are copied directly, bypassing Set, so OnChange fires exactly once even when
  // nothing differed.
  max_height_ = other->max_height_;
  max_width_ = other->max_width_;
  min_height_ = other->min_height_;
  min_width_ = other->min_width_;
  if (OnChange) OnChange();
}

// A limit of 0 or less means no limit on that side. Minimums are applied before maximums, so the
// maximum wins when they conflict: with min 100, max 50 and width 30, the width rises to 100 and
// then drops to 50.
void TSizeConstraints::Constrain(int& width, int& height) const {
  if (min_width_ > 0 && width < min_width_) width = min_width_;
  if (max_width_ > 0 && width > max_width_) width = max_width_;
  if (min_height_ > 0 && height < min_height_) height = min_height_;
  if (max_height_ > 0 && height > max_height_) height = max_height_;
}

// ---- Types ------------------------------------------------------------------------------

const TTypeInfo& TAlignType() {
  static const TTypeInfo t =
      TTypeInfo::Enumeration("TAlign", {"alNone", "alTop", "alBottom", "alLeft", "alRight", "alClient"});
  return t;
}

const TTypeInfo& TAnchorsType() {
  // The anchor kinds are built first as an enumeration, and TAnchors is then defined as a set over
  // them.
  static const TTypeInfo kind = TTypeInfo::Enumeration("TAnchorKind", {"akLeft", "akTop", "akRight", "akBottom"});
  static const TTypeInfo t = TTypeInfo::SetOf("TAnchors", kind);
  return t;
}

const TTypeInfo& TDragModeType() {
  static const TTypeInfo t = TTypeInfo::Enumeration("TDragMode", {"dmManual", "dmAutomatic"});
  return t;
}

const TTypeInfo& TDragKindType() {
  static const TTypeInfo t = TTypeInfo::Enumeration("TDragKind", {"dkDrag", "dkDock"});
  return t;
}

const TTypeInfo& TBiDiModeType() {
  static const TTypeInfo t = TTypeInfo::Enumeration(
      "TBiDiMode", {"bdLeftToRight", "bdRightToLeft", "bdRightToLeftNoAlign", "bdRightToLeftReadingOnly"});
  return t;
}

const TTypeInfo& TImeModeType() {
  static const TTypeInfo t =
      TTypeInfo::Enumeration("TImeMode", {"imDisable", "imClose", "imOpen", "imDontCare", "imSAlpha", "imAlpha", "imHira",
                                          "imSKata", "imKata", "imChinese", "imSHanguel", "imHanguel"});
  return t;
}

const TTypeInfo& TScrollStyleType() {
  static const TTypeInfo t =
      TTypeInfo::Enumeration("TScrollStyle", {"ssNone", "ssHorizontal", "ssVertical", "ssBoth"});
  return t;
}

const TTypeInfo& TEditCharCaseType() {
  static const TTypeInfo t = TTypeInfo::Enumeration("TEditCharCase", {"ecNormal", "ecUpperCase", "ecLowerCase"});
  return t;
}

namespace {

// The pointer shapes that have names here.
constexpr std::array<std::pair<int, const char*>, 6> kCursorNames{{{crDefault, "crDefault"},
                                                                   {crArrow, "crArrow"},
                                                                   {crDrag, "crDrag"},
                                                                   {crNoDrop, "crNoDrop"},
                                                                   {crHSplit, "crHSplit"},
                                                                   {crHelp, "crHelp"}}};

}  // namespace

const TTypeInfo& TCursorType() {
  // The lambda is invoked at once, so both conversion hooks are attached before the description is
  // stored in the static.
  static const TTypeInfo t = [] {
    TTypeInfo c = TTypeInfo::Ordinal("TCursor", tkInteger, -32768, 32767);
    // Maps a value to its name by a linear search of the table; any number without a name returns
    // false.
    c.IntToIdent = [](int64_t value, AnsiString& ident) {
      for (const auto& [number, name] : kCursorNames) {
        if (number == value) {
          ident = name;
          return true;
        }
      }
      return false;
    };
    // Names are matched case-insensitively through SameText, so "CRARROW" yields crArrow.
    c.IdentToInt = [](const AnsiString& ident, int64_t& value) {
      for (const auto& [number, name] : kCursorNames) {
        if (SameText(ident, name)) {
          value = number;
          return true;
        }
      }
      return false;
    };
    return c;
  }();
  return t;
}
