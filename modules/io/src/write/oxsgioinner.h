// The io library's inner interface: what it lends the vornoxsg tool (the steps of writing a file
// safely: following its links, putting a finished file in place with signals held off).
// Exported for the tool from headers that are not installed; no part of the public API.
#pragma once

#define VORNOXSGIO_INNER __attribute__((visibility("default")))
