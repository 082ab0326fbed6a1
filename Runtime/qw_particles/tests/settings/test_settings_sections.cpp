// Behaviour of the sections declared from tables.
#include "settings_test_support.h"

#include <gtest/gtest.h>

using namespace QwSettingsTest;
