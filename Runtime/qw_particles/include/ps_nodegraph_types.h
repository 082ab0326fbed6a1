// The node graph's shared types: the pin data types with their constant
// information table, field states, the simulation-hint enumerations of the
// template, layer and portal nodes, and content-hash comparison.
//
// Every pin, template export and type test carries a Nodegraph::EDataType,
// 0 ("auto") to 26 ("event"). The table below says, per type, which scalar
// it is made of, which script base type carries it, whether it is sampler
// data or spatial, and its text name (what editors show and messages print).
// A value read from a file outside 0-26 reads as "auto" through DataTypeInfo.
#pragma once

#include "kr_types.h"

namespace Flarewisp
{
	namespace Nodegraph
	{
		enum EDataType : s32
		{
			DataType_Auto = 0,
			DataType_Bool, DataType_Bool2, DataType_Bool3, DataType_Bool4,
			DataType_Int, DataType_Int2, DataType_Int3, DataType_Int4,
			DataType_Float, DataType_Float2, DataType_Float3, DataType_Float4,
			DataType_Orientation,
			DataType_DataCurve,
			DataType_DataGeometry,
			DataType_DataImage,
			DataType_DataImageAtlas,
			DataType_DataAudio,
			DataType_DataVectorField,
			DataType_DataGrid,
			DataType_DataText,
			DataType_DataAnimPath,
			DataType_DataEventStream,
			DataType_SpatialLayer,
			DataType_SpatialPayload,
			DataType_Event,
			DataType__Count,
		};
		static_assert(DataType_Event == 26);

		enum EDataTypeFlags : u32
		{
			DataTypeFlag_SamplerData = 1,		// "dataCurve" to "dataEventStream"
			DataTypeFlag_Spatial = 2,			// "spatialLayer", "spatialPayload"
		};

		struct SDataTypeInfo
		{
			EDataType	m_Type;
			EDataType	m_ScalarType;		// bool, int or float for vectors; 0 for auto and orientation; itself otherwise
			s32			m_ScriptType;		// the compiler's EBaseTypeID, -1 when no script value carries it
			u32			m_Flags;			// EDataTypeFlags
			const char	*m_Name;
		};

		// Indexed by EDataType.
		extern const SDataTypeInfo	kDataTypeInfos[DataType__Count];
		// The order in which declarations list the types (editors show this one).
		extern const EDataType		kDataTypeDeclarationOrder[DataType__Count];

		inline bool		IsValidDataType(s32 type) { return type >= 0 && type < DataType__Count; }
		// The entry of a type; "auto" for anything outside 0-26.
		inline const SDataTypeInfo	&DataTypeInfo(s32 type) { return kDataTypeInfos[IsValidDataType(type) ? type : 0]; }

		// Field states answered by the state queries of node-graph fields:
		// walkers of an object's fields skip every field that is not shown.
		enum EFieldState : u32
		{
			FieldState_Shown = 0,
			FieldState_Disabled = 1,
			FieldState_Hidden = 2,
		};

		// The simulation hints of template, layer and portal nodes. Their named
		// values are declared in the order of kSimulationHint*Names below, which
		// for the determinism hint is not numeric order.
		enum ESimLocationHint : s32 { SimLocation_Auto = 0, SimLocation_CPU = 1, SimLocation_GPU = 2 };
		enum EStorageSizeHint : s32 { StorageSize_Auto = 0, StorageSize_TinyGrowable, StorageSize_Tiny, StorageSize_Small, StorageSize_Medium, StorageSize_Large };
		enum ELocalizationHint : s32 { Localization_Default = 0, Localization_Localized = 1, Localization_NotLocalized = 2 };
		enum EDeterminismHint : s32 { Determinism_Auto = 0, Determinism_Enabled = 1, Determinism_Enabled_Fixed = 2, Determinism_Disabled = 3 };

		// Content hashes are 16-byte MD5 digests.
		static constexpr u32	kHashSize = 16;
		bool	HashEquals(const u8 *a, const u8 *b);
	}
}
