// Graphics widget and geometry library stand-in.
#include "oxge.h"

OxGeGraphicsWidget::~OxGeGraphicsWidget() = default;

OxGeObject::~OxGeObject() = default;
