/*
 * Makes views from stored type codes. Built-in codes 0 to 4 use a table of constructors that other
 * units install, and code 10 searches an add-in registry by exact name. Each view made gets the
 * next process-wide ObjectID. A code with no constructor adds its class name to a missing-class
 * list and raises EClassNotFound; the list is the innermost running work's, or a local one when
 * none runs.
 */
#include "report/fr_factory.h"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "report/fr_class.h"
#include "report/fr_context.h"
#include "report/fr_globals.h"

TfrEngineState& frEngine() { return frGlobals().Engine; }

void ResetMissingClasses() {
  if (TfrBuildContext* work = frBuildContext()) work->Missing = TfrMissingClasses();
}

namespace {

struct AddInClass {
  AnsiString name;
  TfrViewConstructor constructor;
};

// The classes of the built-in type codes, as a missing one is reported.
constexpr std::array<const char*, 5> kBuiltInClassNames = {"TfrMemoView", "TfrPictureView", "TfrBandView",
                                                           "TfrSubReportView", "TfrLineView"};

// A function-local static, so it exists before any unit installs into it; an empty slot means no
// class for that code.
std::array<TfrViewConstructor, 5>& BuiltInConstructors() {
  static std::array<TfrViewConstructor, 5> table;
  return table;
}

std::vector<AddInClass>& AddInClasses() {
  static std::vector<AddInClass> registry;
  return registry;
}

}  // namespace

void SetBuiltInViewConstructor(int type_code, TfrViewConstructor constructor) {
  if (type_code >= 0 && type_code < static_cast<int>(BuiltInConstructors().size()))
    BuiltInConstructors()[static_cast<size_t>(type_code)] = std::move(constructor);
}

bool RegisterAddInViewClass(const AnsiString& class_name, TfrViewConstructor constructor) {
  // The cap counts entries, not names: the same name registered twice takes two slots, and lookup
  // finds the first.
  if (static_cast<int>(AddInClasses().size()) >= kMaxAddInClasses) return false;
  AddInClasses().push_back({class_name, std::move(constructor)});
  return true;
}

void UnregisterAddInViewClass(const AnsiString& class_name) {
  std::erase_if(AddInClasses(), [&](const AddInClass& c) { return c.name == class_name; });
}

std::unique_ptr<TfrView> CreateViewByType(int type_code, const AnsiString& class_name) {
  TfrMissingClasses alone;
  TfrBuildContext* work = frBuildContext();
  return CreateViewByType(type_code, class_name, work != nullptr ? work->Missing : alone);
}

std::unique_ptr<TfrView> CreateViewByType(int type_code, const AnsiString& class_name, TfrMissingClasses& list) {
  auto missing = [&list](const AnsiString& name) {
    list.ClassNotFound = true;
    list.Names += name + '\r';
    // Throws, so the calls below never run on an empty slot or the end iterator.
    throw EClassNotFound(list.Names);
  };
  std::unique_ptr<TfrView> view;
  if (type_code >= 0 && type_code < static_cast<int>(BuiltInConstructors().size())) {
    const auto& make = BuiltInConstructors()[static_cast<size_t>(type_code)];
    if (!make) missing(kBuiltInClassNames[static_cast<size_t>(type_code)]);
    view = make();
  } else if (type_code == gtAddIn) {
    const auto& registry = AddInClasses();
    const auto found = std::find_if(registry.begin(), registry.end(),
                                    [&](const AddInClass& c) { return c.name == class_name; });
    if (found == registry.end()) missing(class_name);
    view = found->constructor();
    if (view) view->TypeCode = gtAddIn;
  }
  // Pre-increment: counter 0 gives ID 1. Codes 5 to 9 and above 10 leave view null and take no ID.
  if (view) view->ObjectID = ++frEngine().ObjectIdCounter;
  return view;
}
