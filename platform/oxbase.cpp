// Base object library stand-in.
#include "oxbase.h"

// Defines the assertion hook, empty until one is installed, and the base classes' out-of-line
// members: a plain reference count, neutral default answers and text that may start from null.
kvt_assertion_handler_type kvt_assertion_handler = nullptr;

OxRCObj::~OxRCObj() = default;

void OxRCObj::add_ref() const {
  ++n_refs_;
}

void OxRCObj::remove_ref() const {
  --n_refs_;
}

int OxRCObj::n_refs() const {
  return n_refs_;
}

OxDynObj::~OxDynObj() = default;

OxObject::~OxObject() = default;

const char* OxObject::identity() const {
  return "OxObject";
}

OxInterface* OxObject::get_interface(const OxString*) const {
  return nullptr;
}

void OxObject::notify() {}

OxString::OxString(const char* text)
    : text_(text != nullptr ? text : "") {}

OxString::~OxString() = default;

void OxJournal::write(const char* text) {
  // Appending a null pointer to a std::string is undefined, so null adds nothing.
  if (text != nullptr) {
    text_ += text;
  }
}
