// The records node emission keeps of what flows along event and spatial
// wires, which are no values: event threads (chains of payload records, one
// chain per event pin), spatial payloads (per spatial-payload pin), spatial
// queries waiting for their layer, and the events recorded at portals.
//
// Event threads: several sources can feed one event pin, so a pin's payload
// is a chain of records linked by m_Next, starting at the first record keyed
// by the pin. A built record has the expression that fires the event
// (trigger, generate) as builder; an unbuilt one stands for the payload the
// layer itself received. Nodes on an event wire derive new records for their
// output pin, so every pin has its own chain.
//
// The records live in the generation context (m_Payloads, m_SpatialPayloads,
// m_SpatialQueries, m_PendingEvents) and die with it; syntax-tree nodes
// belong to the syntax-tree context.
#pragma once

#include "ps_nodegraph_pin.h"
#include "ps_samplers_resource_desc.h"

#include "kr_containers_array.h"
#include "kr_string.h"
#include "kr_string_id.h"
#include "cp_message_stream.h"

namespace Flarewisp
{
	class CCompilerASTNode;
	class CCompilerASTNodeSymbolName;
	class CParticleNodeSpatialQuery;

	namespace Nodegraph
	{
		enum EPayloadBuiltin : u32
		{
			PayloadBuiltin_Generic = 0,
			PayloadBuiltin_XFormsPositions = 1,
			PayloadBuiltin_XFormsOrientations = 2,
			PayloadBuiltin_EmittedCount = 3,
		};

		// One element of an event thread's payload.
		struct SPayloadRecordElement
		{
			enum EFlags : u32
			{
				Flag_Written = 1u << 0,
				Flag_Read = 1u << 1,
				Flag_Inherited = 1u << 2,		// from the payload the layer received
				Flag_NoUnusedWarning = 1u << 3,
			};
			CStringId			m_Name;
			u32					m_Type = 0;			// EDataType; 0 takes the value's type
			CCompilerASTNode	*m_Values[4] = {};	// A, B, and C, D of interpolated appends
			CCompilerASTNode	*m_Built = nullptr;	// the element's build call
			u32					m_Flags = 0;
			u32					m_Builtin = PayloadBuiltin_Generic;
			u8					m_Untagged = 0;
		};

		struct SPayloadRecord
		{
			const CParticleNodePinOut		*m_Key = nullptr;
			CCompilerASTNode				*m_Builder = nullptr;
			PResourceDescriptor				m_Owner;		// the event stream of a stream generator's thread
			u8								m_Untagged = 0;
			u8								m_Unbuilt = 0;
			u32								m_Next = kInvalidIndex;
			TArray<SPayloadRecordElement>	m_Elements;

			u32		FindElement(CStringId name) const;
		};

		struct SSpatialRecordElement
		{
			enum EFlags : u32 { Flag_Written = 1u << 0, Flag_ClearedOnWrite = 1u << 2 };
			CStringId			m_Name;
			u32					m_Type = 0;
			CCompilerASTNode	*m_Value = nullptr;
			SCompilerLocation	m_Location;
			u32					m_Flags = 0;
		};

		struct SSpatialPayloadRecord
		{
			TArray<const CParticleNodePinOut*>	m_Pins;		// the last one carries it now
			// Filled by the insert node, bound after the emission.
			CCompilerASTNode					*m_Layer = nullptr;
			CCompilerASTNode					*m_Position = nullptr;
			CCompilerASTNodeSymbolName			*m_Insert = nullptr;
			CCompilerASTNode					*m_InsertAccess = nullptr;
			TArray<SSpatialRecordElement>		m_Elements;

			u32		FindElement(CStringId name) const;
		};

		// A query waiting for its layer. Its results are member accesses of the
		// layer on placeholder calls, held by the initialisers of the output
		// locals (m_ResultHolder, m_HasDataHolder) so that an unbound query can
		// be replaced by its default.
		struct SSpatialQueryRecord
		{
			CCompilerASTNode					*m_Layer = nullptr;
			CCompilerASTNode					*m_Result = nullptr;
			CCompilerASTNodeSymbolName			*m_Call = nullptr;
			CCompilerASTNode					*m_HasData = nullptr;
			CCompilerASTNodeSymbolName			*m_HasDataCall = nullptr;
			CCompilerASTNode					*m_ResultHolder = nullptr;
			CCompilerASTNode					*m_HasDataHolder = nullptr;
			CCompilerASTNode					*m_Position = nullptr;
			CCompilerASTNode					*m_InnerRadius = nullptr;
			CCompilerASTNode					*m_Radius = nullptr;
			CCompilerASTNode					*m_NeighborIndex = nullptr;
			CCompilerASTNode					*m_Kernel = nullptr;
			const CParticleNodePinOut			*m_PayloadPin = nullptr;
			const CParticleNodeSpatialQuery		*m_Node = nullptr;
			SCompilerLocation					m_Location;
		};

		// An event recorded at an event-graph portal: the layer-graph front end
		// makes it an event of the effect's event graph.
		struct SPendingEvent
		{
			CString						m_PinName;
			CString						m_NodePrefix;
			SCompilerLocation			m_Location;
			u32							m_FirstRecord = kInvalidIndex;		// a detached chain of m_Payloads
		};
	}
}
