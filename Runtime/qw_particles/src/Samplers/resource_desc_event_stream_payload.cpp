// The EventStream payload: its class definition, value counts, value range
// and hash contribution.
#include "ps_samplers_event_stream.h"
#include "ps_nodegraph_fields.h"
#include "samplers_node_internal.h"

#include "cp_ir_value_range.h"
#include "hbo_class_definition.h"
#include "kr_checksum.h"

#include <cstring>

namespace Flarewisp
{
	typedef CResourceDescriptor_EventStream_Payload	CPayload;

	CPayload::CResourceDescriptor_EventStream_Payload() {}
	CPayload::~CResourceDescriptor_EventStream_Payload() {}

	// The names given here to the three value arrays are also the lookup keys in FieldIndexF4,
	// FieldIndexI4 and FieldIndexB4, so a rename has to be made in both places. The arrays share
	// _OnValuesModified, which compares before it notifies; SelfName and Type use
	// _OnFieldModified, which notifies at once.
	HBO::CClassDefinition	*CPayload::BuildClassDefinition(CPayload *p)
	{
		typedef CPayload	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CResourceDescriptor_EventStream_Payload");
		if (def == nullptr)
			return nullptr;
		const auto	onValues = HBO::FieldProp_OnModified(&C::_OnValuesModified);
		def->AddField("Description", p->m_Description, HBO::FieldProp_Semantic(HBO::kSemantic_Description) | HBO::FieldProp_Description("Description of the payload"))
			.AddField("SelfName", p->m_SelfName, HBO::FieldProp_Default<CString>(CString()) | HBO::FieldProp_OnModified(&C::_OnFieldModified) |
					  HBO::FieldProp_Description("Determines if the payload is enabled or disabled (falls-through its data)"))
			.AddField("Type", p->m_Type, Nodegraph::EnumFieldDesc<EType>(Type_Float, {
						{ "float", Type_Float }, { "float2", Type_Float2 }, { "float3", Type_Float3 }, { "float4", Type_Float4 },
						{ "int", Type_Int }, { "int2", Type_Int2 }, { "int3", Type_Int3 }, { "int4", Type_Int4 },
						{ "bool", Type_Bool }, { "bool2", Type_Bool2 }, { "bool3", Type_Bool3 }, { "bool4", Type_Bool4 },
						{ "orientation", Type_Orientation } }) | HBO::FieldProp_OnModified(&C::_OnFieldModified))
			.SetCategory("Internal")
			.AddField("ValuesF4", p->m_ValuesF4, onValues)
			.AddField("ValuesI4", p->m_ValuesI4, onValues)
			.AddField("ValuesB4", p->m_ValuesB4, onValues);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CResourceDescriptor_EventStream_Payload)

	CPayload::EArray	CPayload::ArrayOf(u32 type)
	{
		// Picks the one array that carries the values of a type. The component count plays no
		// part: a float2 payload keeps its values in m_ValuesF4 as whole CFloat4 entries, and an
		// orientation counts as float data. A number outside the enum gives Array_None, which the
		// callers treat as having no values.
		switch (type)
		{
		case Type_Float: case Type_Float2: case Type_Float3: case Type_Float4: case Type_Orientation:
			return Array_F4;
		case Type_Int: case Type_Int2: case Type_Int3: case Type_Int4:
			return Array_I4;
		case Type_Bool: case Type_Bool2: case Type_Bool3: case Type_Bool4:
			return Array_B4;
		default:
			return Array_None;
		}
	}

	namespace
	{
		// The index is searched by name on the first call and then kept in a function static, so
		// later resizes skip the search.
		u32		FieldIndexF4() { static const u32 s = CPayload::FindFieldIndex(CStringView("ValuesF4")); return s; }
		u32		FieldIndexI4() { static const u32 s = CPayload::FindFieldIndex(CStringView("ValuesI4")); return s; }
		u32		FieldIndexB4() { static const u32 s = CPayload::FindFieldIndex(CStringView("ValuesB4")); return s; }

		// Empties the array through the setter when it holds values.
		template<typename T>
		bool	EmptyArray(CPayload &payload, const HBO::TFieldArray<T> &array, u32 index)
		{
			if (array.Empty())
				return true;
			const HBO::TFieldArray<T>	empty;
			return payload.SetField(index, &empty);
		}

		// Sets the array to its first min(count, n) values, then `fill` up to n.
		template<typename T>
		bool	ResizeArray(CPayload &payload, const HBO::TFieldArray<T> &array, u32 index, u32 n, const T &fill)
		{
			if (array.Count() == n)
				return true;
			// The new contents are built aside and handed over in one SetField, so the payload's
			// array stays as it was when Reserve fails.
			HBO::TFieldArray<T>	resized;
			if (!resized.Reserve(n))
				return false;
			// Growing 3 values to n = 5 keeps 3 and appends `fill` twice; shrinking 5 values to n
			// = 2 keeps the first 2 and the loop adds nothing.
			const u32	kept = array.Count() < n ? array.Count() : n;
			resized.PushBack(TMemoryView<const T>(array.Data(), kept));
			while (resized.Count() < n)
				resized.PushBack(fill);
			return payload.SetField(index, &resized);
		}

		// Copies the raw bits of four 32-bit lanes, so the same u32 arrays can hold integer or
		// float bounds. `value` must point at 16 readable bytes.
		void	LaneBits(const void *value, u32 out[4]) { memcpy(out, value, 16); }
	}

	// Leaves the array of the current type with n entries and the other two empty. The steps are
	// chained with &&, so the first failure skips the rest and returns false with the earlier
	// steps already applied. A type without an array changes nothing and gives true.
	bool	CPayload::SetValueCount(u32 n)
	{
		switch (ArrayOf(m_Type))
		{
		case Array_B4:
			return EmptyArray(*this, m_ValuesF4, FieldIndexF4()) &&
				   EmptyArray(*this, m_ValuesI4, FieldIndexI4()) &&
				   ResizeArray(*this, m_ValuesB4, FieldIndexB4(), n, CBool4(false));
		case Array_I4:
			return EmptyArray(*this, m_ValuesF4, FieldIndexF4()) &&
				   ResizeArray(*this, m_ValuesI4, FieldIndexI4(), n, CInt4(0)) &&
				   EmptyArray(*this, m_ValuesB4, FieldIndexB4());
		case Array_F4:
			// New orientations start as the identity quaternion (0, 0, 0, 1), since four zeros
			// describe no rotation.
			return ResizeArray(*this, m_ValuesF4, FieldIndexF4(), n, m_Type == Type_Orientation ? CFloat4(0.0f, 0.0f, 0.0f, 1.0f) : CFloat4(0.0f)) &&
				   EmptyArray(*this, m_ValuesI4, FieldIndexI4()) &&
				   EmptyArray(*this, m_ValuesB4, FieldIndexB4());
		default:
			return true;
		}
	}

	bool	CPayload::UpdateValueRange()
	{
		// Clearing first means that an empty array, or a type without one, ends with both bounds
		// at 0.
		memset(m_RangeMin, 0, sizeof(m_RangeMin));
		memset(m_RangeMax, 0, sizeof(m_RangeMax));
		switch (ArrayOf(m_Type))
		{
		case Array_I4:
			if (!m_ValuesI4.Empty())
			{
				// Starting from the first entry and not from 0 keeps the bounds tight: the values
				// 3 and 7 give 3 to 7, not 0 to 7.
				CInt4	lo = m_ValuesI4[0], hi = m_ValuesI4[0];
				for (const CInt4 &v : m_ValuesI4)
				{
					for (u32 k = 0; k < 4; ++k)
					{
						if (v[k] < lo[k])
							lo[k] = v[k];
						if (v[k] > hi[k])
							hi[k] = v[k];
					}
				}
				LaneBits(&lo, m_RangeMin);
				LaneBits(&hi, m_RangeMax);
			}
			break;
		case Array_F4:
			if (!m_ValuesF4.Empty())
			{
				CFloat4	lo = m_ValuesF4[0], hi = m_ValuesF4[0];
				for (const CFloat4 &v : m_ValuesF4)
				{
					for (u32 k = 0; k < 4; ++k)
					{
						// Written so that a NaN value replaces both bounds.
						lo[k] = lo[k] < v[k] ? lo[k] : v[k];
						hi[k] = hi[k] > v[k] ? hi[k] : v[k];
					}
				}
				LaneBits(&lo, m_RangeMin);
				LaneBits(&hi, m_RangeMax);
			}
			break;
		case Array_B4:
			if (!m_ValuesB4.Empty())
			{
				// Bool bounds are masks. The minimum starts with its bits set and is ANDed, so it
				// stays ~0u when the lane is true in each entry; the maximum starts at the cleared
				// 0 and is ORed, so one true entry is enough. A lane holding both true and false
				// ends with 0 and ~0u.
				for (u32 k = 0; k < 4; ++k)
					m_RangeMin[k] = ~0u;
				for (const CBool4 &v : m_ValuesB4)
				{
					const u8	*bytes = reinterpret_cast<const u8*>(&v);
					for (u32 k = 0; k < 4; ++k)
					{
						const u32	mask = bytes[k] != 0 ? ~0u : 0u;
						m_RangeMin[k] &= mask;
						m_RangeMax[k] |= mask;
					}
				}
			}
			break;
		default:
			break;
		}
		return true;
	}

	SValueRange	CPayload::ValueRange() const
	{
		SValueRange	r;
		for (u32 k = 0; k < 4; ++k)
		{
			// The bounds leave as stored bits, to be read according to the payload type: a float
			// bound of 1.0f arrives as 0x3F800000.
			r.Min[k] = m_RangeMin[k];
			r.Max[k] = m_RangeMax[k];
			r.MinInclusive[k] = 1;
			r.MaxInclusive[k] = 1;
		}
		return r;
	}

	bool	CPayload::_OnValuesModified()
	{
		// UpdateValueRange overwrites the bounds in place, so the old ones are saved first for the
		// comparison below.
		u32	oldMin[4], oldMax[4];
		memcpy(oldMin, m_RangeMin, sizeof(oldMin));
		memcpy(oldMax, m_RangeMax, sizeof(oldMax));
		UpdateValueRange();
		const void	*values = nullptr;
		u32			count = 0;
		switch (ArrayOf(m_Type))
		{
		case Array_F4:	values = m_ValuesF4.Data(); count = m_ValuesF4.Count(); break;
		case Array_I4:	values = m_ValuesI4.Data(); count = m_ValuesI4.Count(); break;
		case Array_B4:	values = m_ValuesB4.Data(); count = m_ValuesB4.Count(); break;
		default:		break;
		}
		// Overwriting 0, 5, 10 with 0, 6, 10 in the same storage changes neither address, count
		// nor bounds, so referencers are not notified. Moved storage, another count or a new bound
		// does notify them. The remembered pointer is compared here, not read through.
		const bool	moved = values != m_SeenValues || count != m_SeenCount;
		m_SeenValues = values;
		m_SeenCount = count;
		if (moved || memcmp(oldMin, m_RangeMin, sizeof(oldMin)) != 0 || memcmp(oldMax, m_RangeMax, sizeof(oldMax)) != 0)
			NotifyReferencers();
		return true;
	}

	bool	CPayload::_OnFieldModified()
	{
		NotifyReferencers();
		return true;
	}

	void	CPayload::HashContent(CMD5 &md5) const
	{
		// The type goes in ahead of the values because equal bytes can mean different data: an
		// int4 of zeros and a float4 of zeros have the same bits.
		const u32	block[4] = { u32(m_Type), 0, 0, 0 };
		md5.Update(block, sizeof(block));
		md5.Update(m_SelfName.Data(), m_SelfName.Length());
		// Entries are whole vectors whatever the component count.
		switch (ArrayOf(m_Type))
		{
		case Array_F4:	SamplerNode::HashElements(md5, m_ValuesF4.Data(), m_ValuesF4.Count(), u32(sizeof(CFloat4))); break;
		case Array_I4:	SamplerNode::HashElements(md5, m_ValuesI4.Data(), m_ValuesI4.Count(), u32(sizeof(CInt4))); break;
		case Array_B4:	SamplerNode::HashElements(md5, m_ValuesB4.Data(), m_ValuesB4.Count(), u32(sizeof(CBool4))); break;
		default:		break;
		}
	}
}
