// CParticleSamplerDescriptor: the reference-counted base of the runtime
// objects that hold a sampler's data and answer its sampling operations
// (one class per kind, built from a resource descriptor or by an inline
// factory). It carries the id of its sampler kind.
//
// Nodegraph::NextUniqueID: the process-wide counter that sampler kinds and
// descriptors draw identifiers from; it returns its previous value and
// increments atomically.
//
// Sampler kinds: every runtime class of one kind carries the kind's id,
// drawn once from that counter the first time it is asked for (a thread-safe
// one-time guard) and fixed for the life of the process; the ids of two kinds
// never meet. Particles start-up draws four of them early (curve, shape, text,
// event stream); the others are drawn by the first runtime object of the kind.
#pragma once

#include "kr_types.h"
#include "kr_refcounter.h"

namespace Flarewisp
{
	class CParticleSamplerDescriptor : public CRefCountedObject
	{
	public:
		explicit CParticleSamplerDescriptor(u32 samplerKindID) : m_SamplerKindID(samplerKindID) {}
		~CParticleSamplerDescriptor() override {}

		u32		SamplerKindID() const { return m_SamplerKindID; }

	protected:
		u32		m_SamplerKindID;
	};
	typedef TRefPtr<CParticleSamplerDescriptor>	PParticleSamplerDescriptor;

	namespace Nodegraph
	{
		u32		NextUniqueID();
	}

	// The sampler kinds, in the order of their resource descriptors' remap indices.
	enum ESamplerKind : u32
	{
		SamplerKind_Curve = 0,
		SamplerKind_DoubleCurve,
		SamplerKind_Shape,
		SamplerKind_AnimTrack,
		SamplerKind_Image,
		SamplerKind_ImageAtlas,
		SamplerKind_VectorField,
		SamplerKind_Audio,
		SamplerKind_Text,
		SamplerKind_EventStream,
		SamplerKind_Grid,
		SamplerKind_Count
	};

	namespace SamplerKinds
	{
		// The kind's id, drawn on first use; kInvalidIndex for no kind.
		u32		KindID(ESamplerKind kind);
		// The id when already drawn, else kInvalidIndex (draws nothing).
		u32		DrawnKindID(ESamplerKind kind);
	}
}
