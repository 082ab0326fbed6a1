// The transform nodes: a value from one coordinate space to another.
//
// - CParticleNodeTransform: input and output Value (float3); InputSpace
//   (default Local_Emitter), OutputSpace (World), TransformMode (Full) and
//   ApplyScale (the emitter's scale and mirroring). Hash share: the four as
//   32-bit words.
// - CParticleNodeTransformOrientation: input and output Value
//   (orientation); InputSpace, OutputSpace. Hash share: the two words.
//
// Both are titled "XForm". Spaces 2 and 3 (bit 1 set) are the emitter's
// local spaces; the front end warns about identical and local-to-local pairs.
#pragma once

#include "ps_nodegraph_node.h"
#include "ps_nodegraph_fields.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	namespace Nodegraph
	{
		enum ETransformSpace : u32
		{
			TransformSpace_World = 0,
			TransformSpace_WorldPrev = 1,
			TransformSpace_Local_Emitter = 2,
			TransformSpace_LocalPrev_Emitter = 3,
		};
		inline bool	IsLocalSpace(u32 space) { return (space & 2u) != 0; }

		enum ETransformMode : u32 { TransformMode_Translate = 0, TransformMode_Rotate = 1, TransformMode_Full = 2 };
	}

	class CParticleNodeTransform : public HBO::TBaseObjectConstructor<CParticleNodeTransform>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeTransform);
	public:
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;

		static TRefPtr<CParticleNodeTransform>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		u32				m_InputSpace = Nodegraph::TransformSpace_Local_Emitter;
		u32				m_OutputSpace = Nodegraph::TransformSpace_World;
		u32				m_TransformMode = Nodegraph::TransformMode_Full;
		bool			m_ApplyScale = false;
	};

	class CParticleNodeTransformOrientation : public HBO::TBaseObjectConstructor<CParticleNodeTransformOrientation>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeTransformOrientation);
	public:
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }
		CStringUnicode	PinDescription(u32 pinIndex, bool input) const override;

		static TRefPtr<CParticleNodeTransformOrientation>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		u32				m_InputSpace = Nodegraph::TransformSpace_Local_Emitter;
		u32				m_OutputSpace = Nodegraph::TransformSpace_World;
	};

	typedef TRefPtr<CParticleNodeTransform>				PParticleNodeTransform;
	typedef TRefPtr<CParticleNodeTransformOrientation>	PParticleNodeTransformOrientation;
}
