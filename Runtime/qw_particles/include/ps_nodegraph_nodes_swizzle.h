// The swizzle and permute nodes.
//
// - CParticleNodeSwizzle: input and output Value (auto). Dimension (1-4,
//   default 4) and one mode per output channel, X, Y, Z, W (an input
//   channel, or the constant 0 or 1; Y, Z and W apply from dimensions 2, 3
//   and 4). Displays its pattern ("xyzw", "x1z") unless CustomName is set.
//   Hash share, five words: Dimension, X, then Y, Z and W where they apply
//   and 0 elsewhere, so hidden channels never move it.
// - CParticleNodePermute: inputs Value and Indices, output Value; no fields,
//   no hash share.
//
// Damaged files: a Dimension above 4 reads as 4 and a mode above 5 as 5
// (the constant 1) for the display name and the hash; the stored values are
// kept, so the file round-trips.
#pragma once

#include "ps_nodegraph_node.h"
#include "ps_nodegraph_fields.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	class CParticleNodeSwizzle : public HBO::TBaseObjectConstructor<CParticleNodeSwizzle>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeSwizzle);
	public:
		enum ESwizzleMode : s32 { Mode_X = 0, Mode_Y, Mode_Z, Mode_W, Mode_0, Mode_1 };

		bool			VirtualLink() override;
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(m_Dimension); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		const CStringLocalized	*DisplayName() const override { return m_CustomName.Empty() ? &m_DisplayName : &m_CustomName; }
		SKeywords		Keywords() const override { return StaticKeywords(); }

		// Dimension 0 asks for 4.
		static TRefPtr<CParticleNodeSwizzle>	CreateInGraph(CParticleNodeGraph *graph, u32 dimension);
		// "Swizzle Vector" for 0, "Swizzle Vector 1D" to "Swizzle Vector 4D",
		// "Swizzle " for anything else.
		static CStringUnicode	StaticTitle(u32 dimension);
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		// Dimension and the channel modes as the display and the hash read them.
		u32				ClampedDimension() const { return m_Dimension < 4 ? m_Dimension : 4; }
		u32				ClampedMode(u32 channel) const;
		// The pattern, one character per channel: "x", "y", "z", "w", "0", "1".
		void			PatternText(char out[5]) const;

		void			_RefreshDisplayName();
		bool			_OnSwizzleModified();
		template<u32 _Dimension>
		u32				_ChannelState() const { return m_Dimension >= _Dimension ? Nodegraph::FieldState_Shown : Nodegraph::FieldState_Hidden; }

		u32				m_Dimension = 4;
		ESwizzleMode	m_Modes[4] = { Mode_X, Mode_Y, Mode_Z, Mode_W };	// fields X, Y, Z, W

	private:
		CStringLocalized	m_DisplayName;		// not saved
	};

	class CParticleNodePermute : public HBO::TBaseObjectConstructor<CParticleNodePermute>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodePermute);
	public:
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }

		static TRefPtr<CParticleNodePermute>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();
	};

	typedef TRefPtr<CParticleNodeSwizzle>	PParticleNodeSwizzle;
	typedef TRefPtr<CParticleNodePermute>	PParticleNodePermute;
}
