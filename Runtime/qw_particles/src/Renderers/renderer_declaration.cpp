// Renderer declarations: look-ups and the filling of renderer properties.
#include "ps_renderer_declaration.h"
#include "ps_nodegraph_template_export.h"
#include "ps_nodegraph_frontend_context.h"

#include "ge_coordinate_frame.h"

#include <cstring>

namespace Flarewisp
{
	//----------------------------------------------------------------------------
	// Properties

	void	SRendererProperty::Reset()
	{
		// Name, path, type and semantic all return to defaults, so a property object that is
		// filled a second time keeps nothing of its earlier use.
		m_Name = CStringId();
		// The whole store is zeroed because SetupFromExport later writes only the components its
		// type has; an Int2, for example, fills two words and leaves the others at zero.
		std::memset(m_Value, 0, sizeof(m_Value));
		m_Path = CString();
		m_Type = kDefaultType;
		m_Semantic = 0;
	}

	// Copies sizeof(m_Value) bytes whatever the property's type, so the source must have that many
	// readable bytes even for a single bool or int. Type and path stay as they were.
	void	SRendererProperty::SetValueRaw(const void *bytes16)
	{
		std::memcpy(m_Value, bytes16, sizeof(m_Value));
	}

	// Replaces the value only: name, type and semantic keep what SetupFromExport gave them. No
	// coordinate-frame conversion happens here, unlike in SetupFromExport.
	void	SRendererProperty::SetValue(const Nodegraph::SExportValue &value)
	{
		using namespace Nodegraph;
		const SDataTypeInfo	&info = DataTypeInfo(value.m_Type);
		if ((info.m_Flags & DataTypeFlag_SamplerData) != 0)
		{
			// Sampler data is a resource reference, so it goes to the path and the numeric store
			// is left untouched.
			m_Path = value.m_Resource;
			return;
		}
		switch (info.m_ScalarType)
		{
		case DataType_Bool:
			// The compile-time bool sits in the first word, widened to 0 or 1.
			reinterpret_cast<u8*>(m_Value)[0] = value.m_Value[0] != 0 ? 1 : 0;
			break;
		// The switch is on the scalar type, so vectors need no cases of their own: the full store
		// is copied whatever the width.
		case DataType_Int:
		case DataType_Float:
			std::memcpy(m_Value, value.m_Value, sizeof(m_Value));
			break;
		// Other scalar types leave the previous value in place.
		default:
			break;
		}
	}

	namespace
	{
		using Nodegraph::EDataType;

		// PropertyType_None tells SetupFromExport that the export type has no renderer property
		// counterpart. The results for Int to Int4 and Float to Float4 are also used there to work
		// out component counts.
		u32		PropertyTypeOf(EDataType type)
		{
			switch (type)
			{
			case Nodegraph::DataType_Bool:				return PropertyType_Bool;
			case Nodegraph::DataType_Int:				return PropertyType_Int;
			case Nodegraph::DataType_Int2:				return PropertyType_Int2;
			case Nodegraph::DataType_Int3:				return PropertyType_Int3;
			case Nodegraph::DataType_Int4:				return PropertyType_Int4;
			case Nodegraph::DataType_Float:				return PropertyType_Float;
			case Nodegraph::DataType_Float2:			return PropertyType_Float2;
			case Nodegraph::DataType_Float3:			return PropertyType_Float3;
			case Nodegraph::DataType_Float4:			return PropertyType_Float4;
			case Nodegraph::DataType_Orientation:		return PropertyType_Orientation;
			case Nodegraph::DataType_DataImage:			return PropertyType_ImagePath;
			case Nodegraph::DataType_DataImageAtlas:	return PropertyType_ImageAtlasPath;
			case Nodegraph::DataType_DataGeometry:		return PropertyType_GeometryPath;
			case Nodegraph::DataType_DataAudio:			return PropertyType_AudioPath;
			default:									return PropertyType_None;
			}
		}
	}

	void	SRendererProperty::SetupFromExport(const CParticleNodeTemplateExport &e)
	{
		typedef CParticleNodeTemplateExport	CExport;
		Reset();
		const EDataType	type = e.ExportedType();
		m_Name = CStringId(e.m_ExportedName);
		// An orientation is given semantic 1 whatever the export declares; other types pass their
		// own semantic through.
		m_Semantic = type == Nodegraph::DataType_Orientation ? 1u : u32(e.m_Semantic);
		const u32	propertyType = PropertyTypeOf(type);
		// An unsupported type stops here with name and semantic set, the default type, a zero
		// value and an empty path.
		if (propertyType == PropertyType_None)
			return;
		m_Type = propertyType;

		// Coordinates and scales are authored in frame 0 (right-handed, Y up).
		const ECoordinateFrame	global = CCoordinateFrame::GlobalFrame();
		const bool				isCoordinate = e.m_Semantic == CExport::Semantic_3DCoordinate;
		const bool				isScale = e.m_Semantic == CExport::Semantic_3DScale;
		switch (type)
		{
		case Nodegraph::DataType_Bool:
			// Only the first byte is written, which is the byte GetPropertyValueB reads back.
			reinterpret_cast<u8*>(m_Value)[0] = e.m_DefaultB.x() ? 1 : 0;
			break;
		case Nodegraph::DataType_Int:
		case Nodegraph::DataType_Int2:
		case Nodegraph::DataType_Int4:
			// The distance between enum values gives the component count: Int2 is one past Int, so
			// 1 + 1 = 2 words are copied. This needs the Int to Int4 property types to stay
			// consecutive and in order.
			std::memcpy(m_Value, &e.m_DefaultI, (propertyType - PropertyType_Int + 1) * sizeof(s32));
			break;
		case Nodegraph::DataType_Float:
		case Nodegraph::DataType_Float2:
		case Nodegraph::DataType_Float4:
			// Same rule for floats: Float4 is three past Float, so 3 + 1 = 4 floats are copied.
			std::memcpy(m_Value, &e.m_DefaultF, (propertyType - PropertyType_Float + 1) * sizeof(float));
			break;
		case Nodegraph::DataType_Int3:
		{
			// Three-component values have their own case because they alone can be coordinates or
			// scales that must be turned into the global frame. With another semantic the vector
			// is stored as authored.
			CInt3	v(e.m_DefaultI.x(), e.m_DefaultI.y(), e.m_DefaultI.z());
			if (isCoordinate || isScale)
				v = CCoordinateFrame::TransposeInt3(Right_Handed_Y_Up, global, v, isScale);
			std::memcpy(m_Value, &v, sizeof(v));
			break;
		}
		case Nodegraph::DataType_Float3:
		{
			CFloat3	v(e.m_DefaultF.x(), e.m_DefaultF.y(), e.m_DefaultF.z());
			if (isCoordinate || isScale)
				v = CCoordinateFrame::TransposeVector(Right_Handed_Y_Up, global, v, isScale);
			std::memcpy(m_Value, &v, sizeof(v));
			break;
		}
		case Nodegraph::DataType_Orientation:
		{
			const CFloat3	angles(e.m_DefaultF.x(), e.m_DefaultF.y(), e.m_DefaultF.z());
			// The authored Euler angles are stored as a quaternion, so GetPropertyValueQ can hand
			// out a pointer straight into the store.
			const CQuaternion	q = CCoordinateFrame::TransposeQuaternion(Right_Handed_Y_Up, global, CCoordinateFrame::QuaternionFromEulerAngles(angles, global));
			std::memcpy(m_Value, &q, sizeof(q));
			break;
		}
		default:
			// What remains after the numeric cases are the image, atlas, geometry and audio types,
			// whose default is a path; their numeric store stays zero.
			m_Path = e.m_DefaultValueData;
			break;
		}
	}

	//----------------------------------------------------------------------------
	// Declaration look-ups

	const SRendererProperty	*SRendererDeclaration::FindProperty(CStringId name) const
	{
		// An empty name finds nothing, even though a property that was only reset has an empty
		// name too.
		if (name.Empty())
			return nullptr;
		for (const SRendererProperty &p : m_Properties)
		{
			// With duplicate names the first one wins. The returned pointer goes into
			// m_Properties, so it must not be kept across a change to that array.
			if (p.m_Name == name)
				return &p;
		}
		return nullptr;
	}

	const SRendererAdditionalInput	*SRendererDeclaration::FindAdditionalInput(CStringId name) const
	{
		if (name.Empty())
			return nullptr;
		for (const SRendererAdditionalInput &a : m_AdditionalInputs)
		{
			if (a.m_Name == name)
				return &a;
		}
		return nullptr;
	}

	u32		SRendererDeclaration::GetStreamId(u32 semantic) const
	{
		// The first input with this semantic decides; kInvalidIndex means that no input carries
		// it.
		for (const SRendererInput &input : m_Inputs)
		{
			if (input.m_Semantic == semantic)
				return input.m_StreamId;
		}
		return kInvalidIndex;
	}

	u32		SRendererDeclaration::GetAdditionalInputStreamId(CStringId name) const
	{
		const SRendererAdditionalInput	*input = FindAdditionalInput(name);
		if (input == nullptr)
			return kInvalidIndex;
		// An additional input is found among m_Inputs by a semantic derived from its position: the
		// third entry, index 2, has semantic kFirstAdditionalInput + 2. Reordering
		// m_AdditionalInputs without m_Inputs would therefore mix up streams. The sum is taken in
		// 64 bits so that it cannot wrap before the comparison.
		const u64	slot = u64(kFirstAdditionalInput) + u64(input - m_AdditionalInputs.Data());
		return slot < kInvalidIndex ? GetStreamId(u32(slot)) : kInvalidIndex;
	}

	bool	SRendererDeclaration::GetPropertyValueB(CStringId name, bool defaultValue) const
	{
		const SRendererProperty	*p = FindProperty(name);
		// The default answers only for a missing property. None of these getters looks at m_Type,
		// so the caller must ask for the type the property was declared with.
		return p != nullptr ? reinterpret_cast<const u8*>(p->m_Value)[0] != 0 : defaultValue;
	}

	s32		SRendererDeclaration::GetPropertyValueI(CStringId name, s32 defaultValue) const
	{
		const SRendererProperty	*p = FindProperty(name);
		return p != nullptr ? p->ValueI()[0] : defaultValue;
	}

	float	SRendererDeclaration::GetPropertyValueF(CStringId name, float defaultValue) const
	{
		const SRendererProperty	*p = FindProperty(name);
		return p != nullptr ? p->ValueF()[0] : defaultValue;
	}

	namespace
	{
		// Gives a view into the property's own store, not a copy, so it follows later SetValue
		// calls and ends with the property. The default pointer comes back unchanged, null
		// included.
		template<typename T>
		const T	*ValueOr(const SRendererProperty *p, const T *defaultValue)
		{
			return p != nullptr ? reinterpret_cast<const T*>(p->m_Value) : defaultValue;
		}
	}

	const CInt2		*SRendererDeclaration::GetPropertyValueI2(CStringId name, const CInt2 *d) const { return ValueOr(FindProperty(name), d); }
	const CInt3		*SRendererDeclaration::GetPropertyValueI3(CStringId name, const CInt3 *d) const { return ValueOr(FindProperty(name), d); }
	const CInt4		*SRendererDeclaration::GetPropertyValueI4(CStringId name, const CInt4 *d) const { return ValueOr(FindProperty(name), d); }
	const CFloat2	*SRendererDeclaration::GetPropertyValueF2(CStringId name, const CFloat2 *d) const { return ValueOr(FindProperty(name), d); }
	const CFloat3	*SRendererDeclaration::GetPropertyValueF3(CStringId name, const CFloat3 *d) const { return ValueOr(FindProperty(name), d); }
	const CFloat4	*SRendererDeclaration::GetPropertyValueF4(CStringId name, const CFloat4 *d) const { return ValueOr(FindProperty(name), d); }
	const CQuaternion	*SRendererDeclaration::GetPropertyValueQ(CStringId name, const CQuaternion *d) const { return ValueOr(FindProperty(name), d); }

	const CString	*SRendererDeclaration::GetPropertyValuePath(CStringId name, const CString *d) const
	{
		const SRendererProperty	*p = FindProperty(name);
		// For a property that holds no resource this is a pointer to its empty path, not the
		// default.
		return p != nullptr ? &p->m_Path : d;
	}
}
