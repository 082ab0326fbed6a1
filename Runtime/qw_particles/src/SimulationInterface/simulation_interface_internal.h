// What the simulation-interface sources share: the checks' report form.
#pragma once

#include "kr_assert.h"

// A broken rule of a definition or a binding: reported as a failed
// assertion with the rule's condition text and a message, whatever the
// build's assertion level; the check goes on and its answer is false.
#define QW_SIM_INTERFACE_FAIL(conditionText, ...)	\
	((void)::Flarewisp::Assert::HandleFormat(QW_SOURCE_FILE, __PRETTY_FUNCTION__, __LINE__, conditionText, conditionText, __VA_ARGS__))
