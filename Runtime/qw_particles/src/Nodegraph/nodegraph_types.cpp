// The data-type table, the declaration order of the data types, the shared
// field descriptions and the wide-literal helper.
#include "ps_nodegraph_fields.h"

#include "cp_value_types.h"

#include <string.h>

namespace Flarewisp
{
	namespace Nodegraph
	{
		namespace
		{
			// File-local short names keep the flag column of the table below narrow; rows with
			// neither flag carry 0.
			constexpr u32	kSampler = DataTypeFlag_SamplerData;
			constexpr u32	kSpatial = DataTypeFlag_Spatial;
		}

		// Indexed directly by EDataType value, as DataTypeFieldDesc() does with
		// kDataTypeInfos[type], so the rows must stay in enum order; a swapped pair would attach
		// the wrong name to a type. The second column gives the scalar type of a vector, so bool3
		// maps to DataType_Bool, while orientation maps to DataType_Auto and the data, spatial and
		// event types map to themselves. A base type of -1 marks types that have no BaseType
		// value, so test for it before using that column as an index.
		const SDataTypeInfo	kDataTypeInfos[DataType__Count] =
		{
			{ DataType_Auto,			DataType_Auto,			BaseType_Void,			0,			"auto" },
			{ DataType_Bool,			DataType_Bool,			BaseType_Bool,			0,			"bool" },
			{ DataType_Bool2,			DataType_Bool,			BaseType_Bool2,			0,			"bool2" },
			{ DataType_Bool3,			DataType_Bool,			BaseType_Bool3,			0,			"bool3" },
			{ DataType_Bool4,			DataType_Bool,			BaseType_Bool4,			0,			"bool4" },
			{ DataType_Int,				DataType_Int,			BaseType_Int,			0,			"int" },
			{ DataType_Int2,			DataType_Int,			BaseType_Int2,			0,			"int2" },
			{ DataType_Int3,			DataType_Int,			BaseType_Int3,			0,			"int3" },
			{ DataType_Int4,			DataType_Int,			BaseType_Int4,			0,			"int4" },
			{ DataType_Float,			DataType_Float,			BaseType_Float,			0,			"float" },
			{ DataType_Float2,			DataType_Float,			BaseType_Float2,		0,			"float2" },
			{ DataType_Float3,			DataType_Float,			BaseType_Float3,		0,			"float3" },
			{ DataType_Float4,			DataType_Float,			BaseType_Float4,		0,			"float4" },
			{ DataType_Orientation,		DataType_Auto,			BaseType_Quaternion,	0,			"orientation" },
			{ DataType_DataCurve,		DataType_DataCurve,		-1,						kSampler,	"dataCurve" },
			{ DataType_DataGeometry,	DataType_DataGeometry,	-1,						kSampler,	"dataGeometry" },
			{ DataType_DataImage,		DataType_DataImage,		-1,						kSampler,	"dataImage" },
			{ DataType_DataImageAtlas,	DataType_DataImageAtlas,	-1,					kSampler,	"dataImageAtlas" },
			{ DataType_DataAudio,		DataType_DataAudio,		-1,						kSampler,	"dataAudio" },
			{ DataType_DataVectorField,	DataType_DataVectorField,	-1,					kSampler,	"dataVectorField" },
			{ DataType_DataGrid,		DataType_DataGrid,		-1,						kSampler,	"dataGrid" },
			{ DataType_DataText,		DataType_DataText,		-1,						kSampler,	"dataText" },
			{ DataType_DataAnimPath,	DataType_DataAnimPath,	-1,						kSampler,	"dataAnimPath" },
			{ DataType_DataEventStream,	DataType_DataEventStream,	-1,					kSampler,	"dataEventStream" },
			{ DataType_SpatialLayer,	DataType_SpatialLayer,	-1,						kSpatial,	"spatialLayer" },
			{ DataType_SpatialPayload,	DataType_SpatialPayload,	-1,					kSpatial,	"spatialPayload" },
			{ DataType_Event,			DataType_Event,			-1,						0,			"event" },
		};

		// Sets the order in which DataTypeFieldDesc() adds the enum names. It differs from the
		// table order, with floats before ints before bools, so it can't be used to index
		// kDataTypeInfos. Each type must appear once: the array is sized by DataType__Count, so an
		// omitted entry still compiles and leaves a zero value at the end.
		const EDataType	kDataTypeDeclarationOrder[DataType__Count] =
		{
			DataType_Auto,
			DataType_Float, DataType_Float2, DataType_Float3, DataType_Float4,
			DataType_Int, DataType_Int2, DataType_Int3, DataType_Int4,
			DataType_Bool, DataType_Bool2, DataType_Bool3, DataType_Bool4,
			DataType_Orientation,
			DataType_DataCurve, DataType_DataGeometry, DataType_DataImage, DataType_DataImageAtlas, DataType_DataAudio,
			DataType_DataVectorField, DataType_DataGrid, DataType_DataText, DataType_DataAnimPath, DataType_DataEventStream,
			DataType_SpatialLayer, DataType_SpatialPayload, DataType_Event,
		};

		// Both pointers must be non-null and refer to at least kHashSize readable bytes, because
		// the length is fixed and nothing is checked here.
		bool	HashEquals(const u8 *a, const u8 *b)
		{
			return memcmp(a, b, kHashSize) == 0;
		}

		// Builds the description by folding one enum value per type onto the default, taking names
		// from kDataTypeInfos so that the text is kept in one place. A new type needs both a table
		// row and an entry in the declaration order.
		HBO::TFieldDesc<EDataType>	DataTypeFieldDesc()
		{
			HBO::TFieldDesc<EDataType>	desc = HBO::FieldProp_Default<EDataType>(DataType_Auto);
			// The operator returns the combined description, so the result has to be assigned back
			// on each pass or the added value would be lost.
			for (EDataType type : kDataTypeDeclarationOrder)
				desc = desc | HBO::FieldProp_EnumValue<EDataType>(kDataTypeInfos[type].m_Name, type);
			return desc;
		}

		HBO::TFieldDesc<ESimLocationHint>	SimLocationHintFieldDesc()
		{
			return HBO::FieldProp_Default<ESimLocationHint>(SimLocation_Auto) |
				   HBO::FieldProp_EnumValue<ESimLocationHint>("Auto", SimLocation_Auto) |
				   HBO::FieldProp_EnumValue<ESimLocationHint>("CPU", SimLocation_CPU) |
				   HBO::FieldProp_EnumValue<ESimLocationHint>("GPU", SimLocation_GPU);
		}

		// The quoted names are separate from the enumerator identifiers, so renaming an enumerator
		// leaves the text unchanged, and a new size needs its own line here.
		HBO::TFieldDesc<EStorageSizeHint>	StorageSizeHintFieldDesc()
		{
			return HBO::FieldProp_Default<EStorageSizeHint>(StorageSize_Auto) |
				   HBO::FieldProp_EnumValue<EStorageSizeHint>("Auto", StorageSize_Auto) |
				   HBO::FieldProp_EnumValue<EStorageSizeHint>("TinyGrowable", StorageSize_TinyGrowable) |
				   HBO::FieldProp_EnumValue<EStorageSizeHint>("Tiny", StorageSize_Tiny) |
				   HBO::FieldProp_EnumValue<EStorageSizeHint>("Small", StorageSize_Small) |
				   HBO::FieldProp_EnumValue<EStorageSizeHint>("Medium", StorageSize_Medium) |
				   HBO::FieldProp_EnumValue<EStorageSizeHint>("Large", StorageSize_Large);
		}

		// Here the default is Localization_Default, listed as "Default"; the other hints in this
		// group start from an "Auto" value.
		HBO::TFieldDesc<ELocalizationHint>	LocalizationHintFieldDesc()
		{
			return HBO::FieldProp_Default<ELocalizationHint>(Localization_Default) |
				   HBO::FieldProp_EnumValue<ELocalizationHint>("Default", Localization_Default) |
				   HBO::FieldProp_EnumValue<ELocalizationHint>("Localized", Localization_Localized) |
				   HBO::FieldProp_EnumValue<ELocalizationHint>("NotLocalized", Localization_NotLocalized);
		}

		HBO::TFieldDesc<EDeterminismHint>	DeterminismHintFieldDesc()
		{
			return HBO::FieldProp_Default<EDeterminismHint>(Determinism_Auto) |
				   HBO::FieldProp_EnumValue<EDeterminismHint>("Auto", Determinism_Auto) |
				   HBO::FieldProp_EnumValue<EDeterminismHint>("Disabled", Determinism_Disabled) |
				   HBO::FieldProp_EnumValue<EDeterminismHint>("Enabled", Determinism_Enabled) |
				   HBO::FieldProp_EnumValue<EDeterminismHint>("Enabled_Fixed", Determinism_Enabled_Fixed);
		}

		// Replaces the whole content of out. The text carries no length, so a non-null pointer
		// must lead to a zero-terminated string.
		void	SetFromWide(CStringUnicode &out, const wchar_t *text)
		{
			// Stops the build where wchar_t is 16 bits wide, as on Windows; there the cast below
			// would read two characters as one code point.
			static_assert(sizeof(wchar_t) == sizeof(u32), "wide literals are UTF-32");
			// The null test has to come first, since the second test reads through the pointer.
			if (text == nullptr || text[0] == 0)
			{
				out = CStringUnicode();		// null, not a kept empty buffer
				return;
			}
			// The cast only changes the pointer type and converts no characters, which is why the
			// size check above is needed.
			out = CStringUnicode::FromUTF32(reinterpret_cast<const u32*>(text));
		}

		// By-value form of SetFromWide() with the same rules, so both nullptr and L"" give a null
		// string.
		CStringUnicode	FromWide(const wchar_t *text)
		{
			CStringUnicode	s;
			SetFromWide(s, text);
			return s;
		}
	}
}
