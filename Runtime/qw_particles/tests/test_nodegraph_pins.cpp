#include "ps_test_support.h"
