// Base object library stand-in: assertion hook, reference counting, string, result, journal.
#pragma once

#include "oxplatformexport.h"

#include <string>

/// Receives every failed precondition check: the repository-relative source path and the
/// line of the check. Null by default; the libraries never set it and always carry on.
typedef void (*kvt_assertion_handler_type)(const char* file, int line);
extern OXPLATFORM_EXPORT kvt_assertion_handler_type kvt_assertion_handler;

/// Calls the assertion hook when one is installed. Callers pass a literal path.
inline void kvt_report(const char* file, int line) {
  if (kvt_assertion_handler != nullptr) {
    kvt_assertion_handler(file, line);
  }
}

/// Base of reference-counted objects. Counts only: it never destroys itself; the holder
/// that sees the count reach 0 after remove_ref destroys the object.
class OXPLATFORM_EXPORT OxRCObj {
public:
  OxRCObj() = default;
  /// A copy is a new object: it starts without references.
  OxRCObj(const OxRCObj&)
      : n_refs_(0) {}
  /// Assignment copies a value, never the count.
  OxRCObj& operator=(const OxRCObj&) { return *this; }
  virtual ~OxRCObj();

  virtual void add_ref() const;
  virtual void remove_ref() const;
  virtual int n_refs() const;

private:
  mutable int n_refs_ = 0;
};

/// Root of the lower libraries' polymorphic classes.
class OXPLATFORM_EXPORT OxDynObj {
public:
  OxDynObj() = default;
  OxDynObj(const OxDynObj&) = default;
  OxDynObj& operator=(const OxDynObj&) = default;
  virtual ~OxDynObj();
};

class OxString;
class OxInterface;

/// Base of the lower libraries' value classes. The scene graph calls none of its own operations.
class OXPLATFORM_EXPORT OxObject : public OxDynObj, public OxRCObj {
public:
  OxObject() = default;
  OxObject(const OxObject&) = default;
  OxObject& operator=(const OxObject&) = default;
  ~OxObject() override;

  /// Name of the most derived class.
  virtual const char* identity() const;
  /// Interface lookup; the stand-ins offer none.
  virtual OxInterface* get_interface(const OxString* name) const;
  /// Change notification; the stand-ins have no observers.
  virtual void notify();
};

/// String value.
class OXPLATFORM_EXPORT OxString {
public:
  OxString() = default;
  OxString(const char* text);
  OxString(const OxString&) = default;
  OxString& operator=(const OxString&) = default;
  virtual ~OxString();

  const char* c_str() const { return text_.c_str(); }

  /// Exchanges the texts; never throws.
  void swap(OxString& other) noexcept { text_.swap(other.text_); }

  bool operator==(const OxString& other) const { return text_ == other.text_; }
  bool operator!=(const OxString& other) const { return !(*this == other); }

private:
  std::string text_;
};

/// Result of a validity check; the default value means "valid".
class OXPLATFORM_EXPORT OxResult {
public:
  OxResult() = default;
  explicit OxResult(int code)
      : code_(code) {}

  int code() const { return code_; }

  bool operator==(const OxResult& other) const { return code_ == other.code_; }
  bool operator!=(const OxResult& other) const { return !(*this == other); }

private:
  int code_ = 0;
};

/// Collects diagnostic text.
class OXPLATFORM_EXPORT OxJournal {
public:
  void write(const char* text);
  bool is_empty() const { return text_.empty(); }
  const std::string& text() const { return text_; }

private:
  std::string text_;
};

/// Level of diagnostic detail.
enum OxDebug { OX_DEBUG_NONE = 0, OX_DEBUG_SUMMARY = 1, OX_DEBUG_FULL = 2 };
