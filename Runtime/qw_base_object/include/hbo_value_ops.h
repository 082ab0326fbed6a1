// Generic operations on field values, by type word: each is one switch over
// the generic type code with a single-value and an array branch (bit 31).
// Codes above 19 are refused: the operation does nothing and returns false.
//
// Equality is bit for bit for numbers (0.0 and -0.0 differ, equal NaN bits
// are equal), by content for strings, by identity for links, by count then
// element for arrays. Array copies size the destination's storage exactly
// (16-byte aligned) and share string buffers and link targets.
#pragma once

#include "hbo_field_definition.h"

namespace Flarewisp
{
	namespace HBO
	{
		bool	ConstructValue(u32 typeWord, void *storage);
		bool	DestroyValue(u32 typeWord, void *value);
		bool	EqualValues(u32 typeWord, const void *a, const void *b);
		// True, even when an array copy could not be allocated (the destination
		// is then empty); AssignValueChecked reports that failure.
		bool	AssignValue(u32 typeWord, void *dst, const void *src);
		bool	AssignValueChecked(u32 typeWord, void *dst, const void *src);
		bool	SwapValues(u32 typeWord, void *a, void *b);
		// The field's range (codes 7 to 18; float bounds let NaN through), then
		// its accept callback. With `isArray`, `value` is a whole TFieldArray and
		// every element must pass (an empty array passes).
		bool	CheckValue(const CFieldDefinition &field, CBaseObject *object, const void *value, bool isArray);
		// Not null, and every character an identifier character; "" passes.
		bool	IsValidName(const char *text);

		// The range rule alone on one value (one element for an array field's
		// type word); true for codes without a range.
		bool	_InRange(u32 typeWord, const SFieldProperties &props, const void *value);
	}
}
