// SDescriptorBuildArgs: everything one layer's descriptor build depends on.
// The layer-graph compile fills a record on its stack for every layer; the
// descriptor keeps a copy and rebuilds only when a later record differs from
// it (Equals). The graph front end reads the graph, the build options, the
// debug request and the compiler context, and appends its portal queries.
// The spatial-layer byte is the layer's share of its effect's compile
// configuration: 0 folds every spatial-layer query of the layer to its empty
// result.
//
// The node graph, the track, the scope path entries, the compiler context
// and the attribute declarations are borrowed: the effect and the shared
// compiler context outlive every compile of it.
//
// Equals compares every input of a build. The portal queries are an output
// of the build and take no part in it.
#pragma once

#include "ps_nodegraph_build_options.h"
#include "ps_nodegraph_portal_query.h"
#include "ps_nodegraph_types.h"
#include "ps_particle_declaration.h"

#include "cp_ir_value_range.h"

namespace Flarewisp
{
	class CBaseObject;
	class CParticleNodeGraph;
	class CParticleTimelineTrack;
	class CParticleAttributeSamplerDeclaration;
	struct SCompilerEnvironment;

	namespace Nodegraph
	{
		// The digest of the values that feed one input pin of the layer node
		// from the enclosing graphs.
		struct SPinInputDigest
		{
			CStringId	m_NameId;
			EDataType	m_Type = DataType_Auto;
			u8			m_Digest[16] = {};

			bool	operator==(const SPinInputDigest &o) const;
		};
	}

	struct SDescriptorBuildArgs
	{
		// A pinned attribute sampler of the effect: its attribute name and its
		// declaration (borrowed).
		struct SPinnedAttribute
		{
			CString										m_Name;
			const CParticleAttributeSamplerDeclaration	*m_Declaration = nullptr;

			bool	operator==(const SPinnedAttribute &o) const { return m_Declaration == o.m_Declaration && m_Name.View() == o.m_Name.View(); }
		};

		const CParticleNodeGraph				*m_Graph = nullptr;
		const CParticleTimelineTrack			*m_Track = nullptr;
		// The layer node (or the track), then the enclosing template nodes,
		// innermost first.
		TArray<const CBaseObject*>				m_ScopePath;
		SEffectBuildOptions						m_BuildOptions;
		const SCompilerEnvironment				*m_CompilerContext = nullptr;
		bool									m_EmitDebugInfo = false;		// asks the front end for debug IRs
		bool									m_EmitIntrospection = false;
		TArray<SParticleDeclaration::SEvent>	m_Events;
		SParticleDeclaration::SEvent			m_SpawnEvent;
		TArray<SValueRange>						m_Ranges;
		TArray<SPinnedAttribute>				m_PinnedAttributes;
		TArray<Nodegraph::SPinInputDigest>		m_PinDigests;
		u32										m_UnconnectedEventsMask = 0;	// bit i: event i has no target
		u8										m_EnableSpatialLayers = 1;
		TArray<Nodegraph::SPortalBuildQuery>	m_PortalQueries;

		SDescriptorBuildArgs() = default;
		SDescriptorBuildArgs(const SDescriptorBuildArgs &) = delete;
		SDescriptorBuildArgs	&operator=(const SDescriptorBuildArgs &) = delete;

		// Every field, the portal queries included; false when out of memory
		// (this record is then left as it was).
		bool	CopyFrom(const SDescriptorBuildArgs &other);
		// Same inputs: every field but the portal queries. Value ranges compare
		// bit for bit (lane words and inclusion flags).
		bool	Equals(const SDescriptorBuildArgs &other) const;

		// The index of a range equal to `range` in the table, appended when
		// missing; kInvalidIndex when the table cannot grow.
		u32		InternRange(const SValueRange &range);
	};
}
