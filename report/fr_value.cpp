/*
 * Supplies the report's answers to the expression parser: the values of names, the results of
 * function and procedure calls, and the display text of a view's expression. ResolveVariable tries
 * in turn the OnGetValue event, the dictionary, built-in names such as PAGE# and DATE, runtime
 * script variables, page values and object properties, and named constants. As a last resort it
 * evaluates the name as an expression. ResolveFunction tries function libraries, then the built-in
 * procedures, then OnUserFunction. The running build's value state carries the name under
 * evaluation, the current expression and the last value between calls. InstallValueResolution
 * wires the parser and dictionary callbacks to whichever report is running when they fire.
 */
#include "report/fr_value.h"

#include "report/fr_band.h"
#include "report/fr_dict.h"
#include "report/fr_fmt.h"
#include "report/fr_funcs.h"
#include "report/fr_globals.h"
#include "report/fr_intrp.h"
#include "report/fr_memo.h"
#include "report/fr_page.h"
#include "report/fr_report.h"
#include "report/fr_utils.h"
#include "report/fr_view.h"
#include "toolkit/core/exceptions.h"
#include "toolkit/core/text.h"

namespace {

// Number of the library text that begins the error for a name nothing resolves; the quoted name
// follows it.
constexpr int kTextUndefinedVariable = 55439;

// Restores the name under evaluation however the evaluation ends.
class EvaluatingScope {
 public:
  // Holds a reference into the running build's value state, so that build must outlive the scope.
  explicit EvaluatingScope(const AnsiString& name)
      : state_(frRunningBuild().Value), saved_(state_.Evaluating) {
    state_.Evaluating = name;
  }
  ~EvaluatingScope() { state_.Evaluating = saved_; }
  // The scope is not copyable, because a copy would restore the saved name a second time.
  EvaluatingScope(const EvaluatingScope&) = delete;
  EvaluatingScope& operator=(const EvaluatingScope&) = delete;

 private:
  TfrValueState& state_;
  AnsiString saved_;
};

// Evaluates an argument's text as an expression with the running build host's parser, so array
// names and indexes may be expressions, not only literals.
Variant ValueOfText(const Variant& text) { return frBuildHost().Parser().EvaluateText(VarToStr(text)); }

// True while the build is only registering. Unresolved names then give 0, and ExpandValue returns
// empty text.
bool Registering() { return frBuildOrNone().Registering; }

// LINE# and LINETHROUGH# count in the band itself, or for a band without a
// record source in the first band of its chain.
const TfrBand* CountingBand() {
  const TfrBand* band = frCurrentBand();
  // A missing band, a band with its own record source, or a band without a page counts for itself.
  // Otherwise the page's first band of the same type answers, with a fallback to the band itself
  // when none is found.
  if (band == nullptr || band->Source != nullptr || band->Page == nullptr) return band;
  const TfrBand* head = band->Page->BandOfType(band->Type);
  return head != nullptr ? head : band;
}

// The index part of an array element's name: a string as it is, anything
// else as its whole number.
AnsiString ArrayIndexText(const Variant& index) {
  // For example, the number 3 gives "3", while the string "x" stays "x".
  if (index.VarType() == varString) return VarToStr(index);
  return IntToStr(index.AsInteger());
}

AnsiString ArrayElementName(const Variant& array_name, const Variant& index_text) {
  // The index text is evaluated first and the array name is trimmed, so array Tot with index text
  // 1+1 gives the runtime variable Arr_Tot_2.
  return "Arr_" + Trim(VarToStr(array_name)) + "_" + ArrayIndexText(ValueOfText(index_text));
}

// A dot selects an object's indexed property instead of an array of runtime variables.
bool HasDot(const Variant& text) { return VarToStr(text).find('.') != AnsiString::npos; }

// The object an argument text names by its path, and the property part.
TfrObject* ObjectOfPath(const Variant& path, AnsiString& property) {
  TfrObject* object = nullptr;
  // The path is trimmed first, and a nullptr result means no object resolved.
  ResolveObjectPath(Trim(VarToStr(path)), object, property);
  return object;
}

}  // namespace

// ---- Names --------------------------------------------------------------------

Variant TfrReport::ResolveVariable(const AnsiString& name) {
  Variant value;
  // The OnGetValue handler wins when it sets anything; leaving the value empty passes the name on.
  if (OnGetValue) {
    OnGetValue(name, value);
    if (!value.IsEmpty()) return value;
  }
  const TfrBuildContext& build = frBuildOrNone();
  TfrDataDictionary& dictionary = Dictionary();
  // The dictionary's cache and variables come before the built-in names, so a dictionary variable
  // hides a built-in of the same name.
  if (dictionary.GetCachedValue(name, value)) return value;
  if (dictionary.IsVariable(name)) return dictionary.GetValue(name);

  const TfrReportInfo& info = Template.Info;
  // VALUE is the last value that ExpandValue computed.
  if (name == "VALUE") return build.Value.LastValue;
  // BuiltPageIndex counts from 0, so the first page shows as 1.
  if (name == "PAGE#") return build.BuiltPageIndex + 1;
  if (name == "DATE") return Variant::FromDate(build.BuildDate);
  if (name == "TIME") return Variant::FromDate(build.BuildTime);
  if (name == "LINE#" || name == "LINETHROUGH#") {
    const TfrBand* band = CountingBand();
    // Both counters come from CountingBand; with no current band they give 0.
    if (band == nullptr) return 0;
    return name == "LINE#" ? band->RowNo : band->RowThrough;
  }
  if (name == "COLUMN#") return build.CurPage != nullptr ? build.CurPage->CrossColumn : 0;
  if (name == "CURRENT#") return build.CurPage != nullptr ? build.CurPage->CurrentRecord : 0;
  if (name == "TOTALPAGES") return build.TotalPages;
  if (name == "REPORTCOMMENT") return info.Comment;
  if (name == "REPORTNAME") return info.Name;
  if (name == "REPORTAUTOR") return info.Autor;
  if (name == "VMAJOR") return info.VMajor;
  if (name == "VMINOR") return info.VMinor;
  if (name == "VRELEASE") return info.VRelease;
  if (name == "VBUILD") return info.VBuild;
  if (name == "REPORTDATE") return Variant::FromDate(info.Created);
  if (name == "REPORTLASTCHANGE") return Variant::FromDate(info.LastChange);
  if (name == "CALCWIDTH") {
    TfrView* view = build.CurView;
    if (view == nullptr) return 0;
    // A memo's CALCWIDTH is the width its text needs, while any other view answers with its own
    // Width.
    if (auto* memo = dynamic_cast<TfrMemoView*>(view)) return memo->CalcWidth(memo->Memo);
    return view->Width;
  }

  // Script variables come after the built-ins, so a script variable named PAGE# is never reached.
  TfrVariables& script_variables = frGlobals().RuntimeVariables;
  const int index = script_variables.IndexOfVariable(name);
  if (index >= 0) return script_variables.VariableValueAt(index);

  value = ResolvePageVariable(name);
  if (!value.IsEmpty()) return value;
  // The name is evaluated as an expression, such as "A + 1". EvaluatingScope records the name, so
  // if that evaluation asks for the same name again this test fails. The recursion then ends with
  // 0 while registering, or with EParserError otherwise.
  if (name != frBuildOrNone().Value.Evaluating) {
    EvaluatingScope scope(name);
    return frBuildHost().Parser().EvaluateText(name);
  }
  if (Registering()) return 0;
  throw EParserError(LoadReportString(kTextUndefinedVariable) + " \"" + name + "\"");
}

Variant TfrReport::ResolvePageVariable(const AnsiString& name) {
  const TfrBuildContext& build = frBuildOrNone();
  const TfrPage* page = build.CurPage;
  if (name == "CURY") return page != nullptr ? page->CurY : 0;
  // FREESPACE is the room left below the current position: CurBottom 1000 and CurY 640 give 360.
  if (name == "FREESPACE") return page != nullptr ? page->CurBottom - page->CurY : 0;
  if (name == "FINALPASS") return build.FinalPass;
  if (name == "PAGEHEIGHT") return page != nullptr ? page->CurBottom : 0;
  if (name == "PAGEWIDTH") return page != nullptr ? page->Limits.Right : 0;

  TfrObject* object = nullptr;
  AnsiString property;
  ResolveObjectPath(name, object, property);
  // An object path answers only when its object has that property; otherwise the named constants
  // are tried.
  if (object != nullptr && object->FindProperty(property) != nullptr) return object->FetchProperty(property);
  const TfrVariables& constants = frGlobals().NamedConstants;
  const int index = constants.IndexOfVariable(name);
  if (index >= 0) return constants.VariableValueAt(index);
  // Unassigned is empty, which tells ResolveVariable to keep looking.
  return Unassigned();
}

// ---- Calls --------------------------------------------------------------------

Variant TfrReport::ResolveFunction(const AnsiString& name, const Variant& p1, const Variant& p2,
                                   const Variant& p3) {
  // The result starts as the string "0", which is what a name that nothing handles returns.
  Variant value = "0";
  // A library that handles the name ends the call, and RunProcedure and OnUserFunction are not
  // reached.
  if (CallLibraryFunction(name, p1, p2, p3, value)) return value;
  RunProcedure(name, p1, p2, p3, value);
  // OnUserFunction runs after the built-ins, even when one of them handled the name, and may
  // overwrite the value.
  if (OnUserFunction) OnUserFunction(name, p1, p2, p3, value);
  return value;
}

void TfrReport::RunProcedure(const AnsiString& name, const Variant& p1, const Variant& p2, const Variant& p3,
                             Variant& value) {
  const TfrBuildContext& build = frBuildOrNone();
  TfrGlobals& globals = frGlobals();
  if (name == "STOPREPORT") {
    Terminated = true;
  } else if (name == "NEWPAGE") {
    // NEWPAGE and NEWCOLUMN only count requests on the current band; without a band they do
    // nothing.
    if (build.CurBand != nullptr) ++build.CurBand->NewPageRequests;
  } else if (name == "NEWCOLUMN") {
    if (build.CurBand != nullptr) ++build.CurBand->NewColumnRequests;
  } else if (name == "SHOWBAND") {
    if (build.CurPage != nullptr) build.CurPage->PrintBandByName(Trim(VarToStr(p1)));
  } else if (name == "INC" || name == "DEC") {
    // INC and DEC receive the variable's name, not its value, and store its current value plus or
    // minus 1.
    const AnsiString variable = Trim(VarToStr(p1));
    Variant current;
    TInterpretator& interpreter = frBuildHost().Interpreter();
    interpreter.ReadScriptVariable(AnsiUpperCase(variable), current);
    interpreter.WriteScriptVariable(variable, name == "INC" ? current + 1 : current - 1);
  } else if (name == "SETARRAY") {
    // A dotted first argument sets an object's indexed property through SETINDEXPROPERTY, with the
    // evaluated index and value. Otherwise the value goes to the runtime variable named by
    // ArrayElementName.
    if (HasDot(p1)) {
      AnsiString property;
      if (TfrObject* object = ObjectOfPath(p1, property))
        object->InvokeMethod("SETINDEXPROPERTY", AnsiUpperCase(property), ValueOfText(p2), ValueOfText(p3));
    } else {
      globals.RuntimeVariables.AssignVariable(ArrayElementName(p1, p2), ValueOfText(p3));
    }
  } else if (name == "GETARRAY") {
    if (HasDot(p1)) {
      AnsiString property;
      if (TfrObject* object = ObjectOfPath(p1, property))
        value = object->InvokeMethod("GETINDEXPROPERTY", AnsiUpperCase(property), ValueOfText(p2), Null());
    } else {
      const TfrVariables& variables = globals.RuntimeVariables;
      const int index = variables.IndexOfVariable(ArrayElementName(p1, p2));
      // A missing element reads as Unassigned rather than raising an error.
      value = index >= 0 ? variables.VariableValueAt(index) : Unassigned();
    }
  } else {
    // Any other name may be Object.Method: ResolveObjectPath splits it, and the object's method
    // receives all three arguments. A name that resolves to no object leaves value unchanged.
    TfrObject* object = nullptr;
    AnsiString method;
    ResolveObjectPath(name, object, method);
    if (object != nullptr) value = object->InvokeMethod(method, p1, p2, p3);
  }
}

// ---- Display text ---------------------------------------------------------------

AnsiString TfrReport::ExpandValue(const AnsiString& text, TfrView* view) {
  TfrValueState& state = frRunningBuild().Value;
  // Evaluating is cleared, so the recursion guard in ResolveVariable starts fresh for each
  // displayed text.
  state.Evaluating.clear();
  uint32_t format = view != nullptr ? view->FormatWord : 0;
  AnsiString format_text = view != nullptr ? view->FormatText : AnsiString();
  // Most texts carry no inline format: they are their own expression, not a copy.
  AnsiString before_mark;
  // Text after " #" is an inline format that overrides the view's format word and text. For "Total
  // #N", Total is evaluated and N is parsed as the format.
  const size_t mark = text.find(" #");
  if (mark != AnsiString::npos) {
    before_mark = text.substr(0, mark);
    ParseInlineFormat(text.substr(mark + 2), format, format_text);
  }
  const AnsiString& expression = mark != AnsiString::npos ? before_mark : text;
  state.CurrentExpression = expression;
  Variant value = ResolveVariable(expression);
  // LastValue is what the name VALUE returns. It is stored before zero hiding, so it keeps a 0.
  state.LastValue = value;
  // With flHideZeros set, a value that is not a string and equals 0 shows as empty text.
  if (view != nullptr && (view->Flags & flHideZeros) != 0 && value.VarType() != varString) {
    try {
      if (value == Variant(0)) value = AnsiString();
    } catch (const std::exception&) {
      // A value that cannot be compared with 0 is shown as it is.
    }
  }
  // While registering, the value is still resolved and stored in LastValue, but no text is
  // formatted.
  if (Registering()) return {};
  return ApplyDisplayFormat(value, format, format_text);
}

AnsiString TfrReport::ApplyDisplayFormat(const Variant& value, uint32_t format, const AnsiString& format_text) {
  // Forwards to the free function of the same name; the scope operator keeps this member from
  // calling itself.
  return ::ApplyDisplayFormat(value, format, format_text);
}

// ---- Callbacks --------------------------------------------------------------------

namespace {

// Returns nullptr when no report runs, and the callbacks then leave the value untouched.
TfrReport* Running() { return frCurrentReport(); }

}  // namespace

void InstallValueResolution(TfrReport& report) {
  TfrGlobals& globals = frGlobals();
  TfrParser& parser = *globals.ReportParser;
  // The lambdas capture nothing and reach the report through Running() when they fire, not through
  // the report passed in here.
  parser.ValueCallback = [](const AnsiString& name, Variant& value) {
    if (TfrReport* r = Running()) value = r->ResolveVariable(name);
  };
  parser.FunctionCallback = [](const AnsiString& name, const Variant& p1, const Variant& p2, const Variant& p3,
                               Variant& value) {
    if (TfrReport* r = Running()) value = r->ResolveFunction(name, p1, p2, p3);
  };

  TfrDataDictionary& dictionary = report.Dictionary();
  // Lets the dictionary read runtime script variables; false tells it the name is not one of them.
  dictionary.Links.ScriptVariable = [](const AnsiString& name, Variant& value) {
    const TfrVariables& variables = frGlobals().RuntimeVariables;
    const int index = variables.IndexOfVariable(name);
    if (index < 0) return false;
    value = variables.VariableValueAt(index);
    return true;
  };
  // Dictionary expressions are evaluated by the running build host's parser.
  dictionary.Links.Evaluate = [](const AnsiString& expression) {
    return frBuildHost().Parser().EvaluateText(expression);
  };
}
