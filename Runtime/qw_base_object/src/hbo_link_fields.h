// Walks over the link fields of an object, shared by linking, resolution,
// assignment bookkeeping and unloading.
#pragma once

#include "hbo_base_object.h"
#include "hbo_class_definition.h"

namespace Flarewisp
{
	namespace HBO
	{
		// f(field, value address, is array) for every link field, in field order.
		template<typename F>
		void	ForEachLinkField(const CBaseObject *object, F &&f)
		{
			const CClassDefinition	*def = object->GetClassDefinition();
			const u32	count = def != nullptr ? def->FieldCount() : 0;
			for (u32 i = 0; i < count; ++i)
			{
				const CFieldDefinition	*field = def->Field(i);
				const CFieldType		type = field->Type();
				if (type.SubType() == GenericType_Link)
					f(*field, const_cast<void*>(field->ValueAddress(object)), type.IsArray());
			}
		}

		// f(slot) for every link slot: single links and array elements, in order.
		template<typename F>
		void	ForEachLinkSlot(const CBaseObject *object, F &&f)
		{
			ForEachLinkField(object, [&](const CFieldDefinition &, void *value, bool isArray)
			{
				if (isArray)
				{
					for (PLinkValue &slot : *static_cast<TFieldArray<PLinkValue>*>(value))
						f(slot);
				}
				else
					f(*static_cast<PLinkValue*>(value));
			});
		}

		// The slots of one link field.
		template<typename F>
		void	ForEachSlotOfLinkField(const CBaseObject *object, const CFieldDefinition &field, F &&f)
		{
			void	*value = const_cast<void*>(field.ValueAddress(object));
			if (field.Type().IsArray())
			{
				for (PLinkValue &slot : *static_cast<TFieldArray<PLinkValue>*>(value))
					f(slot);
			}
			else
				f(*static_cast<PLinkValue*>(value));
		}
	}
}
