// The modules' common error.
#include "oxsgerror_i.h"

OxSgError::OxSgError(const std::string& message)
    : std::runtime_error(message) {}

// Out of line: the class's type information lives in this library, once per process, so that a
// catch in one module's caller matches what another module throws.
OxSgError::~OxSgError() = default;
