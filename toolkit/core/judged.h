// A value decoded from bytes that cannot be trusted as they were read (a
// file's header, an entry of one of its tables): the value once its rules
// accepted it, or the reason they refused it. A decoder that returns one
// leaves its caller no way to hold a value nobody judged.
#pragma once

#include <cassert>
#include <optional>
#include <string>
#include <utility>

template <class T>
class TJudged {
 public:
  static TJudged Accept(T value) { return TJudged(std::move(value), std::string(), true); }
  static TJudged Refuse(std::string reason) { return TJudged(T(), std::move(reason), false); }
  // The value, refused for the fault its rules found in it, if any.
  static TJudged Judge(T value, std::optional<std::string> fault) {
    if (fault) return Refuse(std::move(*fault));
    return Accept(std::move(value));
  }

  bool Accepted() const { return accepted_; }
  explicit operator bool() const { return accepted_; }
  // Why the bytes were refused (empty when they were accepted).
  const std::string& Reason() const { return reason_; }
  // The accepted value; asking a refused one for it is a fault of the caller.
  const T& Value() const& {
    assert(accepted_ && "a refused value was used");
    return value_;
  }
  T&& Value() && {
    assert(accepted_ && "a refused value was used");
    return std::move(value_);
  }
  const T& operator*() const& { return Value(); }
  const T* operator->() const { return &Value(); }

 private:
  TJudged(T value, std::string reason, bool accepted)
      : value_(std::move(value)), reason_(std::move(reason)), accepted_(accepted) {}
  T value_;
  std::string reason_;
  bool accepted_;
};
