// What the node-graph class definitions share: the field descriptions of the
// data-type and simulation-hint enumerations, and the setting of a UTF-16
// text from a wide literal.
//
// Descriptions compose with `|` left to right; named values keep the order in
// which they are composed, which is the order editors show:
//
//   def->AddField("Type", proto->m_Type, Nodegraph::DataTypeFieldDesc() |
//                 HBO::FieldProp_Description("Pin type"));
//
// Field states (Nodegraph::EFieldState) are answered by member functions
// `u32 State() const`; the object model's ignore query sees a field as
// ignored whenever that state is not "shown" (see the classes' _IsIgnored).
#pragma once

#include "ps_nodegraph_types.h"

#include "hbo_field_properties.h"

#include <initializer_list>
#include <utility>

namespace Flarewisp
{
	namespace Nodegraph
	{
		// Default "auto", then the 27 named values in declaration order.
		HBO::TFieldDesc<EDataType>			DataTypeFieldDesc();

		// Default 0 and the named values, for the "Simulation Hints.Advanced"
		// fields of template, layer and portal nodes (their help texts and
		// callbacks are the classes' own).
		HBO::TFieldDesc<ESimLocationHint>	SimLocationHintFieldDesc();		// "Auto" 0, "CPU" 1, "GPU" 2
		HBO::TFieldDesc<EStorageSizeHint>	StorageSizeHintFieldDesc();		// "Auto" 0, "TinyGrowable" 1, "Tiny" 2, "Small" 3, "Medium" 4, "Large" 5
		HBO::TFieldDesc<ELocalizationHint>	LocalizationHintFieldDesc();	// "Default" 0, "Localized" 1, "NotLocalized" 2
		HBO::TFieldDesc<EDeterminismHint>	DeterminismHintFieldDesc();		// "Auto" 0, "Disabled" 3, "Enabled" 1, "Enabled_Fixed" 2

		// An enumeration's default and its named values, in the order given.
		template<typename E>
		HBO::TFieldDesc<E>	EnumFieldDesc(E defaultValue, std::initializer_list<std::pair<const char*, E>> values)
		{
			HBO::TFieldDesc<E>	desc = HBO::FieldProp_Default<E>(defaultValue);
			for (const auto &v : values)
				desc = desc | HBO::FieldProp_EnumValue<E>(v.first, v.second);
			return desc;
		}

		// Titles, documentation and keywords come from wide literals: a null or
		// empty literal leaves `out` the empty (null) string.
		void	SetFromWide(CStringUnicode &out, const wchar_t *text);
		CStringUnicode	FromWide(const wchar_t *text);
	}
}
