// The published properties of a form's components as the round-trip tests
// name and compare them: an object by its path in the form, and a value as
// text.
#pragma once

#include <cctype>
#include <cstdio>
#include <string>

#include "toolkit/core/component.h"
#include "toolkit/core/typinfo.h"

namespace published_values {

// The object a path names: a component of the form, a sub-object of one
// ("Grid1.ParamsAutoSearch"), or an item of a collection by its number
// ("Grid1.Columns.0"); with add_items a collection shorter than the number
// grows to it.
inline TPersistent* FormObject(TComponent& root, const std::string& path, bool add_items = false) {
  size_t dot = path.find('.');
  TPersistent* object = root.FindComponent(path.substr(0, dot));
  while (object != nullptr && dot != std::string::npos) {
    const size_t start = dot + 1;
    dot = path.find('.', start);
    const std::string step = path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    if (auto* collection = dynamic_cast<TCollection*>(object); collection != nullptr && std::isdigit(step[0])) {
      const int index = std::stoi(step);
      while (add_items && collection->Count() <= index) collection->Add();
      object = collection->Items(index);
    } else {
      object = GetObjectProp(object, FindPropInfo(object, step));
    }
  }
  return object;
}

// A property's value as text: names for enumerations and sets, the
// referenced component's name ("nil" for none), numbers and texts as they
// are, integers with names (colours) by their names.
inline std::string ValueText(TPersistent* object, const std::string& name) {
  const TPropInfo& prop = FindPropInfo(object, name);
  switch (prop.Kind()) {
    case tkEnumeration: return GetEnumProp(object, prop);
    case tkSet: return GetSetProp(object, prop);
    case tkClass: {
      auto* component = dynamic_cast<TComponent*>(GetObjectProp(object, prop));
      return component != nullptr ? std::string(component->Name()) : "nil";
    }
    case tkLString:
    case tkString: return GetStrProp(object, prop);
    case tkFloat: {
      char text[32];
      std::snprintf(text, sizeof text, "%.17g", GetFloatProp(object, prop));
      return text;
    }
    default: {
      AnsiString ident;
      const int64_t value = GetOrdProp(object, prop);
      if (prop.PropType->IntToIdent != nullptr && prop.PropType->IntToIdent(value, ident)) return ident;
      return std::to_string(value);
    }
  }
}

// Sets a property from such a text; a component is found by its name in root.
inline void SetValueText(TComponent& root, TPersistent* object, const std::string& name, const std::string& value) {
  const TPropInfo& prop = FindPropInfo(object, name);
  switch (prop.Kind()) {
    case tkEnumeration: SetEnumProp(object, prop, value); return;
    case tkSet: SetSetProp(object, prop, value); return;
    case tkClass: SetObjectProp(object, prop, root.FindComponent(value)); return;
    case tkLString:
    case tkString: SetStrProp(object, prop, value); return;
    case tkFloat: SetFloatProp(object, prop, std::stod(value)); return;
    default: {
      int64_t number = 0;
      if (prop.PropType->IdentToInt == nullptr || !prop.PropType->IdentToInt(value, number)) number = std::stoll(value);
      SetOrdProp(object, prop, number);
      return;
    }
  }
}

}  // namespace published_values
