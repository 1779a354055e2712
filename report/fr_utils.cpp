/*
 * Resolves the dotted names used by templates and expressions into components, data sets with a
 * field, band record sources, and report objects with a property, and reads field values for the
 * report. Top-level names are looked up under frTopLevelOwner or, when that is unset, under
 * Application. One-part names are looked up under the owner passed in or under the report owner.
 * The file also splits ";" lists, converts passwords to and from hex, and writes the expression
 * error text into the running build's error state. It keeps a registry of function libraries, made
 * on first registration and capped at kMaxFunctionLibraries, plus a shared scratch canvas and
 * helpers that set up, enable and hit-test dialog controls.
 */
#include "report/fr_utils.h"

#include <algorithm>
#include <cctype>

#include "report/fr_buildhost.h"
#include "report/fr_context.h"
#include "report/fr_dbset.h"
#include "report/fr_dset.h"
#include "report/fr_globals.h"
#include "report/fr_texts.h"
#include "toolkit/core/component.h"
#include "toolkit/core/sysutils.h"
#include "toolkit/core/text.h"
#include "toolkit/core/units.h"
#include "toolkit/db/db.h"
#include "toolkit/db/fields.h"
#include "toolkit/ui/controls.h"
#include "toolkit/ui/forms.h"
#include "toolkit/ui/stdctrls.h"

// ---- Name resolution ---------------------------------------------------------

TComponent* frReportOwner() { return frBuildOrNone().ReportOwner; }

// Returns a reference to one static pointer, so callers set it by assignment. It starts as
// nullptr, which makes TopLevel fall back to Application.
TComponent*& frTopLevelOwner() {
  static TComponent* owner = nullptr;
  return owner;
}

namespace {

// Looks a name up among the components of frTopLevelOwner or, when that is nullptr, of
// Application. The result is nullptr when neither exists or the name is not found.
TComponent* TopLevel(const AnsiString& name) {
  TComponent* root = frTopLevelOwner() != nullptr ? frTopLevelOwner() : Application;
  return root != nullptr ? root->FindComponent(name) : nullptr;
}

// A FindComponent that tolerates a null owner, so chained calls such as ChildOf(ChildOf(top, a),
// b) stop quietly at the first missing link.
TComponent* ChildOf(TComponent* owner, const AnsiString& name) {
  return owner != nullptr ? owner->FindComponent(name) : nullptr;
}

}  // namespace

TComponent* FindComponentByPath(TComponent* owner, const AnsiString& name) {
  try {
    const size_t dot1 = name.find('.');
    // With no dot, the name is looked up under the given owner only, never at top level.
    if (dot1 == AnsiString::npos) return ChildOf(owner, name);
    // With a dot, the owner argument is ignored and the first part names a top-level component.
    // For example, "Form1.Dbf1" finds Dbf1 among Form1's components.
    TComponent* top = TopLevel(name.substr(0, dot1));
    const size_t dot2 = name.find('.', dot1 + 1);
    if (dot2 == AnsiString::npos) return ChildOf(top, name.substr(dot1 + 1));
    // Only the first two dots split: the rest is the last component's name.
    return ChildOf(ChildOf(top, name.substr(dot1 + 1, dot2 - dot1 - 1)), name.substr(dot2 + 1));
  } catch (const std::exception&) {
    // Any std::exception raised during the lookup is replaced by EClassNotFound naming the whole
    // path. A plain not-found result comes back as nullptr and is not thrown.
    throw EClassNotFound("Missing " + name);
  }
}

AnsiString UnquoteName(const AnsiString& text) {
  // The text needs more than two characters, so the bare pair "" is returned as it is. Only one
  // quote is stripped at each end, so "SERIAL" in quotes gives SERIAL.
  if (text.size() > 2 && text.front() == '"' && text.back() == '"') return text.substr(1, text.size() - 2);
  return text;
}

AnsiString ValidFieldName(TDataSet* data_set, const AnsiString& name) {
  if (data_set == nullptr) return {};
  TStringList names;
  data_set->ListFieldNames(names);
  // A closed data set without fields of its own still knows its columns.
  if (data_set->QueryFieldCount() == 0) {
    const TFieldDefs& defs = data_set->FieldDefs();
    for (int i = 0; i < defs.Count(); ++i) names.Add(defs.DefAt(i)->Name());
  }
  // The comparison ignores case, but the name is returned as the caller spelled it, not as the
  // data set lists it. An empty result means there is no such field.
  for (int i = 0; i < names.Count(); ++i)
    if (AnsiSameText(names.Strings(i), name)) return name;
  return {};
}

void ResolveDataSetAndField(const AnsiString& reference, TDataSet*& data_set, AnsiString& field) {
  // The quoted field name is one part, dots and all.
  const size_t quote = reference.find('"');
  // Without a quote, substr with npos takes the whole reference as head and quoted stays empty.
  const AnsiString head = reference.substr(0, quote);
  const AnsiString quoted = quote == AnsiString::npos ? AnsiString() : reference.substr(quote);
  std::vector<AnsiString> parts;
  size_t pos = 0;
  // Example: Form.Dbf1."A.B" has the head Form.Dbf1. and yields the parts Form, Dbf1 and "A.B".
  for (;;) {
    const size_t dot = head.find('.', pos);
    if (dot == AnsiString::npos) {
      parts.push_back(head.substr(pos) + quoted);
      break;
    }
    parts.push_back(head.substr(pos, dot - pos));
    pos = dot + 1;
  }
  // The field is cleared first, so every path that finds nothing leaves it empty.
  field.clear();
  auto as_data_set = [](TComponent* c) { return dynamic_cast<TDataSet*>(c); };
  // The number of dots chooses the form. Zero dots means a field of the data set passed in, one
  // means DataSet.Field under the report owner, two means TopLevel.DataSet.Field and three means
  // TopLevel.Container.DataSet.Field. More dots resolve nothing.
  switch (parts.size() - 1) {
    case 0:
      // A bare field keeps the incoming data set, which FieldIsNull sets to the default one. With
      // nullptr, the field stays empty.
      if (data_set != nullptr) field = ValidFieldName(data_set, UnquoteName(parts[0]));
      break;
    case 1:
      // data_set is overwritten even when the lookup fails or finds a component that is not a
      // TDataSet, which leaves nullptr.
      data_set = as_data_set(FindComponentByPath(frReportOwner(), parts[0]));
      field = ValidFieldName(data_set, UnquoteName(parts[1]));
      break;
    case 2:
      // When the top-level part is not found, data_set keeps its incoming value and field stays
      // empty.
      if (TComponent* top = TopLevel(parts[0])) {
        data_set = as_data_set(ChildOf(top, parts[1]));
        field = ValidFieldName(data_set, UnquoteName(parts[2]));
      }
      break;
    case 3:
      if (TComponent* top = TopLevel(parts[0])) {
        data_set = as_data_set(ChildOf(ChildOf(top, parts[1]), parts[2]));
        field = ValidFieldName(data_set, UnquoteName(parts[3]));
      }
      break;
    default:
      break;
  }
}

void ResolveBandDataSource(const AnsiString& text, TfrDataset*& source, bool& created) {
  // Both outputs are reset first, so an empty or unknown name returns nullptr with created false.
  source = nullptr;
  created = false;
  // A leading 1 to 9 means a record count: "25" becomes a new TfrUserDataset that ends after 25
  // records. Text that is not a whole number, such as "3a", gives StrToIntDef's default of 0. A
  // leading 0 or any other text is treated as a component name.
  if (!text.empty() && text[0] >= '1' && text[0] <= '9') {
    auto* counted = new TfrUserDataset(nullptr);
    counted->SetRangeEnd(reCount);
    counted->SetRangeEndCount(StrToIntDef(text, 0));
    source = counted;
    created = true;
  } else if (TComponent* found = FindComponentByPath(frReportOwner(), text)) {
    source = dynamic_cast<TfrDataset*>(found);
    // A component of that name that is not a TfrDataset is an error rather than a silent nullptr.
    if (source == nullptr) throw EInvalidCast("Invalid class typecast");
  }
  if (source != nullptr) {
    // The guard surrounds Open. Its action deletes only a source created here, never a found
    // component, and it clears both outputs.
    TScopeFail unopened([&] {
      if (created) delete source;
      source = nullptr;
      created = false;
    });
    source->Open();
  }
}

void ResolveObjectPath(const AnsiString& text, TfrObject*& object, AnsiString& property) {
  object = frCurrentView();
  // Without a dot, the whole text is a property of the current view.
  property = text;
  const size_t dot = text.find('.');
  if (dot != AnsiString::npos) {
    const AnsiString first = text.substr(0, dot);
    // The property part holds at most 255 characters after the first dot, and any further dots
    // stay in it.
    property = text.substr(dot + 1, 255);
    const AnsiString upper = AnsiUpperCase(first);
    // PAGE followed by a digit, in any letter case, names a template page by number:
    // "page2.Visible" gives TemplatePage(2). "PAGEX.Y" falls through to the object lookup.
    if (upper.size() > 4 && upper.compare(0, 4, "PAGE") == 0 && std::isdigit(static_cast<unsigned char>(upper[4]))) {
      object = frBuildHost().TemplatePage(StrToIntDef(first.substr(4), 0));
    } else {
      TfrView* named = frBuildHost().FindObject(first);
      if (named != nullptr) {
        object = named;
      } else {
        // When no object has that name, the first part may be a property of the current view
        // itself, as in "Font.Size". The object is then the view and the property is the whole
        // text. The property list is made before FindProperty is asked.
        TfrObject* current = frCurrentView();
        if (current != nullptr) EnsurePropertyList(*current);
        if (current != nullptr && current->FindProperty(first) != nullptr) {
          object = current;
          property = text;
        } else {
          // Nothing resolves here; a nullptr object is skipped by ResolvePageVariable and
          // RunProcedure.
          object = nullptr;
        }
      }
    }
  }
  // Every returned object has its property list made, so callers can use FindProperty or
  // FetchProperty at once.
  if (object != nullptr) EnsurePropertyList(*object);
}

// ---- Data access ---------------------------------------------------------------

TDataSet* GetDefaultDataSet() { return frBuildHost().DefaultDataSet(); }

Variant GetFieldValue(TField* field) {
  TDataSet* data_set = field->DataSet();
  // An inactive owning data set is activated before the field is read.
  if (data_set != nullptr && !data_set->QueryActive()) data_set->Activate();
  Variant value;
  // Fields with an OnGetText handler are read as display text, so the handler's text reaches the
  // report. Large integers also arrive as text.
  if (field->OnGetText || field->DataType() == ftLargeint)
    value = field->FormatForDisplay(true);
  else
    value = field->GetVariantValue();
  // A null or empty value becomes a typed blank so that expressions can compare or add it. String
  // types give "", booleans give false, and every other type gives 0.
  if (value.IsNull() || value.IsEmpty()) {
    switch (field->DataType()) {
      case ftString:
      case ftFixedChar:
      case ftWideString:
        return AnsiString();
      case ftBoolean:
        return false;
      default:
        return 0;
    }
  }
  return value;
}

TField* FieldNamedAt(TDataSet& data_set, const AnsiString& name, int& position) {
  const int count = data_set.QueryFieldCount();
  // position is a hint. If the field at that index has the name, with the exact match tried first
  // as the cheap case, it is returned without a search and position stays. Otherwise position
  // becomes the found index, or -1. For example, a hint of 5 in a set of 3 fields is ignored.
  if (position >= 0 && position < count) {
    TField* field = data_set.Fields(position);
    const AnsiString& at = field->FieldName();
    if (at == name || AnsiSameText(at, name)) return field;
  }
  position = -1;
  for (int i = 0; i < count; ++i) {
    TField* field = data_set.Fields(i);
    if (AnsiSameText(field->FieldName(), name)) {
      position = i;
      return field;
    }
  }
  return nullptr;
}

bool FieldIsNull(const AnsiString& reference) {
  TDataSet* data_set = GetDefaultDataSet();
  AnsiString field;
  ResolveDataSetAndField(reference, data_set, field);
  // The lookup starts from the default data set, so a bare field name refers to it. A reference
  // whose data set does not resolve counts as null.
  if (data_set == nullptr) return true;
  return data_set->FieldNamed(field)->HoldsNull();
}

// ---- Texts and lists ---------------------------------------------------------------

AnsiString LoadReportString(int id) {
  // A StringSource set on the report globals replaces the locale texts entirely. frGlobalsIfMade
  // avoids making the globals just to read a text.
  const TfrGlobals* globals = frGlobalsIfMade();
  if (globals != nullptr && globals->StringSource) return globals->StringSource(id);
  return LocaleObject().LoadText(id);
}

AnsiString NextListItem(std::string_view text, size_t& pos) {
  // Past the end, pos is clamped to the size and an empty item is returned, so repeated calls at
  // the end change nothing.
  if (pos >= text.size()) {
    pos = text.size();
    return {};
  }
  const size_t end = std::min(text.find(';', pos), text.size());
  AnsiString item(text.substr(pos, end - pos));
  // pos steps over the ";" but stays at the end when no ";" is left. Trace of "a;;b": "a" with pos
  // 2, then "" with pos 3, then "b" with pos 4, which is the size.
  pos = end < text.size() ? end + 1 : end;
  return item;
}

AnsiString PasswordToHex(std::string_view text) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  AnsiString out;
  out.reserve(text.size() * 2);
  for (unsigned char c : text) {
    // The high nibble comes before the low one: the byte 0x4F gives "4F", so the output is always
    // twice the input length.
    out += kDigits[c >> 4];
    out += kDigits[c & 15];
  }
  return out;
}

namespace {

// A character above "9" counts as a letter value, whatever it is.
int HexValue(char c) {
  const auto u = static_cast<unsigned char>(c);
  // Values are masked to 0-15, so any character yields a nibble: '7' gives 7, and both 'c' and 'C'
  // give 12.
  if (u <= '9') return (u - '0') & 15;
  return (std::toupper(u) - 'A' + 10) & 15;
}

}  // namespace

AnsiString HexToPassword(std::string_view text) {
  AnsiString out;
  // The test i + 1 < size stops before a lone last digit: "414" gives the single byte 0x41.
  for (size_t i = 0; i + 1 < text.size(); i += 2)
    out += static_cast<char>(HexValue(text[i]) * 16 + HexValue(text[i + 1]));
  return out;
}

void SplitList(std::string_view text, TStrings& list) {
  // The list is cleared first, so it holds only this text's items, and an empty text leaves it
  // empty. The loop ends when pos reaches the size, which is why "a;" has no empty last item.
  list.Clear();
  size_t pos = 0;
  while (pos < text.size()) list.Add(NextListItem(text, pos));
}

// ---- Error text -------------------------------------------------------------------

void BuildExpressionErrorText(const std::exception& error, const AnsiString& report_name,
                              const std::function<void()>& terminate) {
  TfrErrorState& state = frRunningBuild().Error;
  // The flag is set before the text is built, so it is raised even if building the text throws.
  state.ErrorFlag = true;
  TfrView* current = frCurrentView();
  // Numbered library texts head the sections. The current view's memo lines follow the first text,
  // each after a carriage return.
  AnsiString text = LoadReportString(55200);
  if (current != nullptr)
    for (int i = 0; i < current->Memo.Count(); ++i) text += "\r" + current->Memo.Strings(i);
  text += "\r\r" + LoadReportString(55201) + " " + report_name + "\r";
  if (current != nullptr) text += LoadReportString(55202) + " " + current->Name + "\r";
  // The exception's message comes last, after a blank line.
  text += "\r" + AnsiString(error.what());
  state.ErrorText = text;
  // terminate is optional; when it is empty, the error is only recorded.
  if (terminate) terminate();
}

// ---- Function-library registry ------------------------------------------------------

namespace {

// A registry entry. The class name identifies duplicates, and the shared library keeps its
// instance alive until the entry is erased.
struct RegisteredLibrary {
  AnsiString class_name;
  std::shared_ptr<TfrFunctionLibrary> library;
};

// Made with the first registration, freed by the units' shut-down after the
// report globals that registered the standard libraries.
using LibraryRegistry = TUnitObject<std::vector<RegisteredLibrary>>;

// Get makes the registry on first use. Only registration goes through it unconditionally;
// unregistering and the readers test IfMade first, so they never create it.
std::vector<RegisteredLibrary>& Libraries() { return LibraryRegistry::Get("fr_function_libraries"); }

}  // namespace

void RegisterFunctionLibrary(const AnsiString& class_name, const TfrFunctionLibraryFactory& make) {
  auto& libraries = Libraries();
  // A class name that is already registered returns before make runs, so no second instance is
  // built.
  for (const RegisteredLibrary& entry : libraries)
    if (entry.class_name == class_name) return;
  // The registry holds no more; a caller past the limit is refused, not overrun.
  if (static_cast<int>(libraries.size()) >= kMaxFunctionLibraries)
    throw EListError(Format("No more than %d function libraries can be registered", {kMaxFunctionLibraries}));
  // make runs only after both checks pass, and its shared_ptr is stored as returned.
  libraries.push_back({class_name, make()});
}

void UnregisterFunctionLibrary(const AnsiString& class_name,
                               const std::function<void(TfrFunctionLibrary&)>& forget) {
  // If nothing was ever registered, the function returns without making the registry.
  if (LibraryRegistry::IfMade() == nullptr) return;
  auto& libraries = Libraries();
  for (auto it = libraries.begin(); it != libraries.end();) {
    if (it->class_name == class_name) {
      // forget sees the library while its entry still holds it, before erase can release it.
      if (forget && it->library) forget(*it->library);
      // erase returns the next element, so every entry of that name is removed in one pass.
      it = libraries.erase(it);
    } else {
      ++it;
    }
  }
}

int FunctionLibraryCount() {
  const auto* libraries = LibraryRegistry::IfMade();
  return libraries != nullptr ? static_cast<int>(libraries->size()) : 0;
}

TfrFunctionLibrary* FunctionLibraryAt(int index) {
  // Indexes out of range, including any index when no registry exists, give nullptr. The returned
  // pointer stays owned by the registry.
  if (index < 0 || index >= FunctionLibraryCount()) return nullptr;
  return Libraries()[static_cast<size_t>(index)].library.get();
}

// ---- Scratch objects ---------------------------------------------------------------

TCanvas& frScratchCanvas() {
  // The bitmap is made once, as a function-local static on the first call, and every caller shares
  // it. Its 16 by 16 size only needs to give the canvas something to draw on.
  static TBitmap* bitmap = [] {
    auto* b = new TBitmap();
    b->SetSize(16, 16);
    return b;
  }();
  return bitmap->Canvas();
}

// ---- Dialog routines --------------------------------------------------------------

void SetUpReportDialog(TForm& form, const char* name, int client_width, int client_height) {
  form.SetName(name);
  form.SetBorderStyle(bsDialog);
  form.SetPosition(poScreenCenter);
  form.SetClientWidth(client_width);
  form.SetClientHeight(client_height);
  form.SetColor(clBtnFace);
  form.Font().SetName("MS Sans Serif");
  // As with Windows font heights, a negative height gives the character height in pixels rather
  // than the cell height.
  form.Font().SetHeight(-11);
}

void EnableControls(const std::vector<TControl*>& controls, bool enabled) {
  for (TControl* control : controls) {
    // Null entries are skipped, so the list may hold nullptr slots.
    if (control == nullptr) continue;
    control->SetEnabled(enabled);
    // Labels are tested first and change their font colour. Other windowed controls change their
    // background, and all remaining controls only change their enabled state.
    if (dynamic_cast<TLabel*>(control) != nullptr)
      control->Font().SetColor(enabled ? clWindowText : clGrayText);
    else if (dynamic_cast<TWinControl*>(control) != nullptr)
      control->SetColor(enabled ? clWindow : clBtnFace);
  }
}

TControl* FindControlAt(TWinControl* parent, TPoint point) {
  if (parent == nullptr) return nullptr;
  // Children are scanned from the last, which is drawn on top, so overlapping controls resolve to
  // the uppermost. point is in the parent's client coordinates. The rectangles are half-open, so
  // Right and Bottom lie outside.
  for (int i = parent->ControlCount() - 1; i >= 0; --i) {
    TControl* child = parent->Controls(i);
    if (child == nullptr || !child->Visible()) continue;
    const TRect r = child->BoundsRect();
    if (point.x < r.Left || point.x >= r.Right || point.y < r.Top || point.y >= r.Bottom) continue;
    auto* container = dynamic_cast<TWinControl*>(child);
    if (container != nullptr && container->ControlCount() > 0) {
      // The point is moved into the child's coordinates: (30, 40) over a child at Left 10, Top 20
      // becomes (20, 20). A container whose children all miss is not returned, and the search goes
      // on with the earlier siblings.
      if (TControl* inner = FindControlAt(container, TPoint{point.x - r.Left, point.y - r.Top})) return inner;
      continue;
    }
    // A visible hit with no children of its own, including an empty container, is the answer.
    return child;
  }
  return nullptr;
}
