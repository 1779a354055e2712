#pragma once

#include <memory>
#include <type_traits>
#include <utility>
#include <vector>

#include "toolkit/core/component.h"

// The process-wide objects of a unit (a library's defaults, its shared drop-down
// forms, caches) are made on first use. Whatever a unit makes, it makes after
// the units it stands on have made theirs, so the order of first use is an order
// in which every unit follows what it needs. Each unit records here how to free
// what it made; shutting down walks that order backwards, so a unit is freed
// before anything it was made from. The application's shut-down frees them all,
// while the GUI library and the timers are still there; nothing is left to
// static destruction.
//
// Leaf services that everything may reach until the very end (the timer
// schedule, code-page tables) are not units: they live to the end of the process.
// So are the tables that own only plain memory and reach no other object: the
// reflection descriptors (TClassInfo, TTypeInfo) and the class registry,
// constant lookup tables (paper sizes, function names, version strings), the
// registries of constructors, and the clock's replaceable sources. Static
// destruction may free them, since freeing one runs no code of another unit.
// Whatever holds a component, a form, a Qt object or a smart pointer, or a list
// of them, is a unit's object (scripts/check_layers.py refuses a static one).

// A unit's identity: the address of a variable of its own.
using TUnitKey = const void*;

// Records that `unit` has made its objects and that `finalize` frees them. A
// unit already recorded keeps its place. `finalize` may free other units, but
// must not make any. Units keep their objects through TUnitObject below, which
// calls this; only the tests of the order call it directly.
void RegisterUnit(TUnitKey unit, const char* name, void (*finalize)());
// Frees `unit` and, first, every unit recorded after it (they may stand on it),
// newest first. Nothing happens when the unit is not recorded (never made, or
// already freed); it is recorded again when it makes its objects again.
void FinalizeUnit(TUnitKey unit);
// Frees every recorded unit, newest first.
void FinalizeUnits();
// The names of the recorded units, oldest first.
std::vector<const char*> RegisteredUnits();

// The one object of type T a unit keeps: made on first use and recorded as a
// unit under `name`, freed by the units' shut-down (or Free), never by static
// destruction. Every object a unit keeps goes through it; RegisterUnit is its
// own. Tag tells apart units that keep objects of one type.
//
// An object is recorded once it is made, so whatever its making made first
// (the units it stands on) is freed after it. A component ends by Free, which
// announces its end while it is whole: those who hear it may still ask for it
// and find it (csDestroying), so it stays known until it is gone. Any other
// object is forgotten before it is deleted.
template <typename T, typename Tag = T>
class TUnitObject {
 public:
  // The object, made by T() on first use.
  static T& Get(const char* name) {
    return Get(name, [] { return std::make_unique<T>(); });
  }
  // The object, made on first use by `make`, which returns a
  // std::unique_ptr<T> (of T or a class derived from it) set up as the unit
  // wants it. While make runs the object is not yet known.
  template <typename Make>
  static T& Get(const char* name, Make&& make) {
    if (object_ == nullptr) Replace(name, std::forward<Make>(make)());
    return *object_;
  }
  // nullptr while it is not made (and once it is forgotten).
  static T* IfMade() { return object_; }
  // Takes `object` in place of the one held, which is freed after; recorded
  // under `name` when it first holds one, keeping its place after. With
  // nullptr the unit holds none until the next Get or Replace.
  static void Replace(const char* name, std::unique_ptr<T> object) {
    T* previous = object_;
    object_ = object.release();
    if (object_ != nullptr) RegisterUnit(&key_, name, Finalize);
    if (previous != nullptr) End(previous);
  }
  // Frees the object and, first, every unit recorded after it (FinalizeUnit).
  static void Free() { FinalizeUnit(&key_); }
  // Frees the object alone: the units made after it stay, and it keeps its
  // place among the units, where the next use makes it again.
  static void FreeAlone() { Finalize(); }
  // For an object that may end by other means (freed by its owner or by
  // itself): its destructor forgets it here, so the next use makes another.
  static void Forget(const T* object) {
    if (object_ == object) object_ = nullptr;
  }

 private:
  static void End(T* object) {
    if constexpr (std::is_base_of_v<TComponent, T>)
      object->Free();
    else
      delete object;
  }
  static void Finalize() {
    if constexpr (std::is_base_of_v<TComponent, T>) {
      if (object_ != nullptr) End(object_);
      object_ = nullptr;
    } else {
      End(std::exchange(object_, nullptr));
    }
  }
  static inline T* object_ = nullptr;
  static inline const char key_ = 0;
};
