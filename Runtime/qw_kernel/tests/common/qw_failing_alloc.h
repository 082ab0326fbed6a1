// CScopedFailingAlloc for the test binaries of the libraries above the
// kernel: allocations fail on demand while it is in scope.
#pragma once

#include "containers_failing_alloc.h"
