// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// A value or the Status that says why there is none: what a function returns
// when its caller must not be able to take the value without looking at the
// reason (the listing cache hands out a listing or why it could not be
// read). The small subset of C++23's std::expected this code needs; a
// reference type holds a reference (Expected<TDm_Disk&>).

#include <optional>
#include <type_traits>
#include <utility>

#include "core/base/error.h"
#include "core/base/status.h"

namespace tessary {

template <typename T>
class [[nodiscard]] Expected {
 public:
  Expected(T value) : value_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
  // `status` must not be Ok.
  Expected(Status status) : status_(std::move(status)) {}  // NOLINT(google-explicit-constructor)

  bool has_value() const { return value_.has_value(); }
  explicit operator bool() const { return has_value(); }

  // The value; throws tessary::Error built from the status when there is none.
  T& value() & {
    Require();
    return *value_;
  }
  const T& value() const& {
    Require();
    return *value_;
  }
  T&& value() && {
    Require();
    return std::move(*value_);
  }
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

  // Why there is no value; Ok when there is one.
  const Status& status() const { return status_; }

 private:
  void Require() const {
    if (!value_) throw Error(status_);
  }
  std::optional<T> value_;
  Status status_;
};

template <typename T>
class [[nodiscard]] Expected<T&> {
 public:
  Expected(T& value) : value_(&value) {}  // NOLINT(google-explicit-constructor)
  // `status` must not be Ok.
  Expected(Status status) : status_(std::move(status)) {}  // NOLINT(google-explicit-constructor)

  bool has_value() const { return value_ != nullptr; }
  explicit operator bool() const { return has_value(); }

  // The value; throws tessary::Error built from the status when there is none.
  T& value() const {
    if (value_ == nullptr) throw Error(status_);
    return *value_;
  }
  T& operator*() const { return *value_; }
  T* operator->() const { return value_; }
  // The value's address, nullptr when there is none: for a caller that
  // keeps the value as a pointer once it has looked at the status.
  T* get() const { return value_; }

  const Status& status() const { return status_; }

 private:
  T* value_ = nullptr;
  Status status_;
};

}  // namespace tessary
