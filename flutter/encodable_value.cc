#include "flutter/encodable_value.h"

#include <functional>

namespace flutter {

bool operator<(const CustomValue& a, const CustomValue& b) {
  return std::less<const CustomValue*>()(&a, &b);
}

namespace {

int Compare(const EncodableValue& a, const EncodableValue& b);

// Three-way comparison of two payloads of one alternative: negative, zero
// (equivalent) or positive. Written three-way, not as two less-than tests per
// level, so that nested maps and lists compare in linear time.
template <typename T>
int CompareScalars(const T& a, const T& b) {
  if (a < b) return -1;
  if (b < a) return 1;
  return 0;  // Also for NaN, which is neither less nor greater.
}

template <typename T>
int CompareSequences(const T& a, const T& b) {
  auto x = a.begin();
  auto y = b.begin();
  for (; x != a.end() && y != b.end(); ++x, ++y) {
    int order = CompareScalars(*x, *y);
    if (order != 0) return order;
  }
  return CompareScalars(a.size(), b.size());
}

struct PayloadCompare {
  const EncodableValueVariant& other;

  template <typename T>
  const T& Other() const {
    return *std::get_if<T>(&other);
  }

  int operator()(const std::monostate&) const { return 0; }
  int operator()(const std::string& a) const {
    // char_traits<char> compares bytes as unsigned char.
    int order = a.compare(Other<std::string>());
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
  }
  int operator()(const EncodableValueList& a) const {
    const EncodableValueList& b = Other<EncodableValueList>();
    for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
      int order = Compare(a[i], b[i]);
      if (order != 0) return order;
    }
    return CompareScalars(a.size(), b.size());
  }
  int operator()(const EncodableValueMap& a) const {
    const EncodableValueMap& b = Other<EncodableValueMap>();
    auto x = a.begin();
    auto y = b.begin();
    for (; x != a.end() && y != b.end(); ++x, ++y) {
      int order = Compare(x->first, y->first);
      if (order == 0) order = Compare(x->second, y->second);
      if (order != 0) return order;
    }
    return CompareScalars(a.size(), b.size());
  }
  int operator()(const CustomValue& a) const {
    return CompareScalars(a, Other<CustomValue>());
  }
  template <typename T>
  int operator()(const std::vector<T>& a) const {
    return CompareSequences(a, Other<std::vector<T>>());
  }
  template <typename T>
  int operator()(const T& a) const {
    return CompareScalars(a, Other<T>());
  }
};

int Compare(const EncodableValue& a, const EncodableValue& b) {
  if (a.index() != b.index()) return a.index() < b.index() ? -1 : 1;
  return std::visit(PayloadCompare{b.variant()}, a.variant());
}

}  // namespace

bool operator<(const EncodableValue& a, const EncodableValue& b) {
  return Compare(a, b) < 0;
}

}  // namespace flutter
