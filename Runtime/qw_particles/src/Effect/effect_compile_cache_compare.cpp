// Structural comparison of layer compile caches (see the header).
#include "effect_compile_cache_compare.h"
#include "ps_layer_compile_cache.h"

#include "hbo_value_ops.h"

namespace Flarewisp
{
	namespace LayerCompileCache
	{
		namespace
		{
			// Borrowed pointers to two records still to be compared; the caller must keep both
			// trees alive and unchanged during the walk.
			struct SPair
			{
				const CBaseObject	*m_A;
				const CBaseObject	*m_B;
			};

			// No record of visited pairs is kept, so this limit is what ends a walk round a cycle.
			// A record linked from two places counts twice: 1,048,576 pairs pass, the next one
			// fails.
			constexpr u32	kMaxPairs = 1u << 20;

			const HBO::TFieldArray<HBO::PLinkValue>	*LinkArray(const CBaseObject *object, u32 index)
			{
				if (index == kInvalidIndex || object->FieldTypeCode(index) != (HBO::GenericType_Link | HBO::kTypeArrayBit))
					return nullptr;
				return static_cast<const HBO::TFieldArray<HBO::PLinkValue>*>(object->FieldData(index));
			}
		}

		// Only false is conclusive: a name that does not resolve to an array of links is skipped,
		// so true still needs EqualTrees. Neither cache may be null.
		bool	SameRecordCounts(const CLayerCompileCache *a, const CLayerCompileCache *b)
		{
			static const char	*const kLists[] = { "Fields", "Attribs", "Events", "SpatialLayers", "Samplers", "Renderers" };
			for (const char *name : kLists)
			{
				const u32	index = CLayerCompileCache::FindFieldIndex(name);
				const HBO::TFieldArray<HBO::PLinkValue>	*la = LinkArray(a, index);
				const HBO::TFieldArray<HBO::PLinkValue>	*lb = LinkArray(b, index);
				if (la != nullptr && lb != nullptr && la->Count() != lb->Count())
					return false;
			}
			return true;
		}

		bool	EqualTrees(const CLayerCompileCache *a, const CLayerCompileCache *b)
		{
			TArray<SPair>	stack;
			// Running out of memory answers "unequal", so a failed walk never passes two different
			// caches as the same.
			if (stack.PushBack(SPair{ a, b }) == kInvalidIndex)
				return false;
			u32	visited = 0;
			while (!stack.Empty())
			{
				const SPair	pair = stack.Last();
				stack.PopBack();
				// Also covers two null roots, and spares the walk below a shared record.
				if (pair.m_A == pair.m_B)
					continue;
				// The null tests must come before the handler calls. With equal handlers, the type
				// code read from A below also serves for B's field.
				if (pair.m_A == nullptr || pair.m_B == nullptr || pair.m_A->GetHandler() != pair.m_B->GetHandler() || ++visited > kMaxPairs)
					return false;
				const u32	fieldCount = pair.m_A->FieldCount();
				if (pair.m_B->FieldCount() != fieldCount)
					return false;
				for (u32 f = 0; f < fieldCount; ++f)
				{
					const HBO::CFieldType	type(pair.m_A->FieldTypeCode(f));
					const void				*va = pair.m_A->FieldData(f);
					const void				*vb = pair.m_B->FieldData(f);
					if (type.SubType() != HBO::GenericType_Link)
					{
						if (!HBO::EqualValues(type.Word(), va, vb))
							return false;
						continue;
					}
					const HBO::PLinkValue	*la = static_cast<const HBO::PLinkValue*>(va);
					const HBO::PLinkValue	*lb = static_cast<const HBO::PLinkValue*>(vb);
					// A single link is handled as an array of one, with the field itself as its
					// element.
					u32						count = 1;
					if (type.IsArray())
					{
						const HBO::TFieldArray<HBO::PLinkValue>	&aa = *static_cast<const HBO::TFieldArray<HBO::PLinkValue>*>(va);
						const HBO::TFieldArray<HBO::PLinkValue>	&ab = *static_cast<const HBO::TFieldArray<HBO::PLinkValue>*>(vb);
						// The loop below indexes both arrays by A's count: with 3 links against 2,
						// it would read past B's end.
						if (aa.Count() != ab.Count())
							return false;
						la = aa.Data();
						lb = ab.Data();
						count = aa.Count();
					}
					for (u32 i = 0; i < count; ++i)
					{
						const CBaseObject	*ta = la[i].Get();
						const CBaseObject	*tb = lb[i].Get();
						if (ta == tb)
							continue;
						// Resources are shared objects: equal only when identical.
						if (ta == nullptr || tb == nullptr || HBO::Cast<CResourceDescriptor>(ta) != nullptr || HBO::Cast<CResourceDescriptor>(tb) != nullptr)
							return false;
						if (stack.PushBack(SPair{ ta, tb }) == kInvalidIndex)
							return false;
					}
				}
			}
			return true;
		}
	}
}
