#include "typing_fixture.h"
