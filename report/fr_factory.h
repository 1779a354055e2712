// The object factory: the view of a stored type code, or of an add-in's
// class name, made and numbered; a class nobody registered is reported by
// name rather than dropped. The numbering is process-wide state; the
// missing-class list is the running work's (fr_context.h).
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "toolkit/core/exceptions.h"

class TfrView;
struct TfrMissingClasses;

// A class's virtual constructor.
using TfrViewConstructor = std::function<std::unique_ptr<TfrView>()>;

// The constructor for a built-in type code 0 to 4, installed by the unit that
// defines that class. Other codes are ignored.
void SetBuiltInViewConstructor(int type_code, TfrViewConstructor constructor);
// Adds an add-in class for type code 10. False when the registry holds
// kMaxAddInClasses entries already.
bool RegisterAddInViewClass(const AnsiString& class_name, TfrViewConstructor constructor);
// Removes every entry of that class name.
void UnregisterAddInViewClass(const AnsiString& class_name);

// The object of a stored type code, with the next ObjectID; nullptr for codes 5
// to 9 and above 10. Code 10 looks class_name up case-sensitively. When no
// constructor claims the object (a class not registered, or a built-in code
// whose view has none installed) the class's name and a carriage return are
// appended to the missing-class list of the innermost running work and
// EClassNotFound is raised with that whole list (with no work running, with
// the one name), so a reader reports the object instead of dropping it.
std::unique_ptr<TfrView> CreateViewByType(int type_code, const AnsiString& class_name);
// The same, the missing class listed in `missing`: for a reader whose list
// is its own rather than the running work's.
std::unique_ptr<TfrView> CreateViewByType(int type_code, const AnsiString& class_name, TfrMissingClasses& missing);

// What the factory keeps for every report, held by the report globals
// (fr_globals.h); what one build reaches, and whether it draws as on paper,
// is its TfrBuildContext (fr_context.h).
struct TfrEngineState {
  // The last ObjectID given out; the first object gets 1.
  uint32_t ObjectIdCounter = 0;
};
// The state of the report globals, made with them on first use.
TfrEngineState& frEngine();
// Clears the missing-class flag and list of the innermost running work (the
// template reader does before reading); nothing with none running.
void ResetMissingClasses();
