// Walks over the link fields of an object, shared by linking, resolution,
// assignment bookkeeping and unloading.
#pragma once

#include "hbo_base_object.h"

namespace Flarewisp
{
	namespace HBO
	{
		// f(field, value address, is array) for every link field, in field order.
		template<typename F>
		void	ForEachLinkField(const CBaseObject *object, F &&f)
		{
			const u32	count = object->FieldCount();
			for (u32 i = 0; i < count; ++i)
			{
				const CFieldDefinition	*field = object->GetFieldDefinition(i);
				const CFieldType		type = field->Type();
				if (type.SubType() == GenericType_Link)
					f(*field, const_cast<void*>(field->ValueAddress(object)), type.IsArray());
			}
		}

		// f(field, slot) for every link slot: single links and array elements, in order.
		template<typename F>
		void	ForEachLinkSlotOfField(const CBaseObject *object, F &&f)
		{
			ForEachLinkField(object, [&](const CFieldDefinition &field, void *value, bool isArray)
			{
				if (isArray)
				{
					for (PLinkValue &slot : *static_cast<TFieldArray<PLinkValue>*>(value))
						f(field, slot);
				}
				else
					f(field, *static_cast<PLinkValue*>(value));
			});
		}

		// Whether a link field may hold `target`: of its target class, or of a
		// class derived from it (any object when the field names none).
		inline bool	LinkAccepts(const CFieldDefinition &field, const CBaseObject *target)
		{
			CHandler	**handler = field.Properties().m_LinkHandler;
			return target == nullptr || handler == nullptr || *handler == nullptr || IsKindOf(*handler, target);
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
	}
}
