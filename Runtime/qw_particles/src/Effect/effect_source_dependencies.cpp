// The resource dependencies of an effect's source objects: every string
// field of the objects in the effect's file whose semantic code names a
// resource (or, for an input pin's value, whose pin type is sampler data).
// Paths go out exactly as stored (see ps_effect_dependencies.h).
#include "ps_effect.h"
#include "ps_nodegraph_node.h"
#include "ps_nodegraph_pin.h"

#include "hbo_field_definition.h"
#include "hbo_file.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Record types by semantic code 0 to 11 (others give 0).
		constexpr u32	kSemanticRecordTypes[] = { 0, 1, 4, 5, 9, 8, 3, 0, 0, 11, 13, 14 };

		// kInvalidIndex means that the pin type names no resource, and tells _SourceDependencyType
		// to fall back on the field's semantic.
		u32	PinRecordType(Nodegraph::EDataType type)
		{
			switch (type)
			{
			case Nodegraph::DataType_DataCurve:			return SResourceDependency::Type_Curve;
			case Nodegraph::DataType_DataGeometry:		return SResourceDependency::Type_Mesh;
			case Nodegraph::DataType_DataImage:			return SResourceDependency::Type_Image;
			case Nodegraph::DataType_DataImageAtlas:	return SResourceDependency::Type_ImageAtlas;
			case Nodegraph::DataType_DataAudio:			return SResourceDependency::Type_Audio;
			case Nodegraph::DataType_DataVectorField:	return SResourceDependency::Type_VectorField;
			case Nodegraph::DataType_DataGrid:			return SResourceDependency::Type_Grid;
			case Nodegraph::DataType_DataText:			return SResourceDependency::Type_Text;
			case Nodegraph::DataType_DataAnimPath:		return SResourceDependency::Type_AnimTrack;
			case Nodegraph::DataType_DataEventStream:	return SResourceDependency::Type_EventStream;
			default:									return kInvalidIndex;
			}
		}

		// A node answers for itself and an input pin for the node owning it. A pin without an
		// owner, and an object of any other class, counts as active.
		bool	IsActive(const CBaseObject *object)
		{
			if (const CParticleNode *node = HBO::Cast<CParticleNode>(object))
				return node->Active();
			if (const CParticleNodePinIn *pin = HBO::Cast<CParticleNodePinIn>(object))
			{
				const CParticleNode	*owner = pin->m_Owner.Get();
				return owner == nullptr || owner->Active();
			}
			return true;
		}

		// Reports one string value: UTF-16 values are converted first.
		bool	ReportValue(const TResourceDependencyCallback &callback, u32 code, const void *value, u32 type, bool active)
		{
			// The caller lets through just the two string codes, so whatever is not
			// GenericType_String can be cast to CStringUnicode.
			if (code == HBO::GenericType_String)
				return CParticleEffect::_ReportSourcePath(callback, *static_cast<const CString*>(value), type, active);
			return CParticleEffect::_ReportSourcePath(callback, static_cast<const CStringUnicode*>(value)->ToUTF8(), type, active);
		}
	}

	u32	CParticleEffect::_SourceDependencyType(const CBaseObject *object, u32 fieldIndex, u32 semantic)
	{
		if (const CParticleNodePinIn *pin = HBO::Cast<CParticleNodePinIn>(object))
		{
			// For an input pin only the field named ValueD goes by the pin's type, and only when
			// that type maps to a resource. Its other fields, and pins of other types, use the
			// semantic table below.
			const HBO::CFieldDefinition	*field = object->GetFieldDefinition(fieldIndex);
			if (field != nullptr && field->Name() != nullptr && strcmp(field->Name(), "ValueD") == 0)
			{
				const u32	type = PinRecordType(pin->Type());
				if (type != kInvalidIndex)
					return type;
			}
		}
		// Semantic 5 gives type 8, for instance, while 12 lies past the table and gives 0.
		return semantic < QW_ARRAY_COUNT(kSemanticRecordTypes) ? kSemanticRecordTypes[semantic] : 0u;
	}

	bool	CParticleEffect::_ReportSourcePath(const TResourceDependencyCallback &callback, const CString &path, u32 type, bool active)
	{
		// An empty path is skipped and counts as success, so an unset field does not turn the
		// overall result false.
		if (path.Empty())
			return true;
		return callback(SResourceDependency(path, type, active ? u64(SResourceDependency::Flag_Active) : 0u));
	}

	bool	CParticleEffect::GatherSourceResourceDependencies(const TResourceDependencyCallback &callback, const TResourceObjectFilter &filter) const
	{
		// Without a callback the call fails, but an effect without a file merely has nothing to
		// report and succeeds.
		if (callback.Empty())
			return false;
		const CBaseObjectFile	*file = File();
		if (file == nullptr)
			return true;
		bool	result = true;
		for (const PBaseObject &entry : file->Objects())
		{
			const CBaseObject	*object = entry.Get();
			// A filter that returns true leaves the object out. An empty filter keeps them all.
			if (object == nullptr || (!filter.Empty() && filter(object)))
				continue;
			const bool	active = IsActive(object);
			const u32	fieldCount = object->FieldCount();
			for (u32 f = 0; f < fieldCount; ++f)
			{
				const HBO::CFieldDefinition	*field = object->GetFieldDefinition(f);
				// Besides transient fields, one whose own callback returns non-zero for this
				// object is left out.
				if (field == nullptr || field->InvokeCallback(object) != 0 || (field->Flags() & HBO::FieldFlag_Transient) != 0)
					continue;
				const HBO::CFieldType	fieldType(object->FieldTypeCode(f));
				const u32				code = fieldType.SubType();
				if (code != HBO::GenericType_String && code != HBO::GenericType_StringUnicode)
					continue;
				// Zero and negative semantics both become 0, which the table maps to type 0.
				const s32	semantic = field->Properties().m_Semantic;
				const u32	type = _SourceDependencyType(object, f, semantic > 0 ? u32(semantic) : 0u);
				// A semantic from 1 to 16 is reported even when its type is 0, such as 7 or 12.
				// Outside that range the table yields 0, so only a ValueD field typed by its pin
				// gets through.
				if (!((semantic >= 1 && semantic <= 16) || type != 0))
					continue;
				const void	*data = object->FieldData(f);
				if (!fieldType.IsArray())
				{
					// The result is and-ed in without stopping: after the callback returns false
					// the remaining values are still reported, and the false is kept for the
					// return value.
					result &= ReportValue(callback, code, data, type, active);
					continue;
				}
				if (code == HBO::GenericType_String)
				{
					// The two string types need separate loops, because the elements are reached
					// through the array's real element type.
					for (const CString &value : *static_cast<const HBO::TFieldArray<CString>*>(data))
						result &= ReportValue(callback, code, &value, type, active);
				}
				else
				{
					for (const CStringUnicode &value : *static_cast<const HBO::TFieldArray<CStringUnicode>*>(data))
						result &= ReportValue(callback, code, &value, type, active);
				}
			}
		}
		return result;
	}
}
