// The error that the modules' errors derive from.
#pragma once

#include "oxsgmeshexport.h"

#include <stdexcept>
#include <string>

/// The base of every module's error (OxSgImportError, OxSgWriteError, OxSgViewError): a caller
/// that uses several modules catches their failures in one place. what() is the module's
/// message, unchanged.
class VORNOXSGMESH_EXPORT OxSgError : public std::runtime_error {
public:
  explicit OxSgError(const std::string& message);
  OxSgError(const OxSgError&) = default;
  OxSgError& operator=(const OxSgError&) = default;
  ~OxSgError() override;
};
