// The constructor and splitter nodes: vectors to and from their components.
//
// - CParticleNodeConstructor ("Construct Vector 2D/3D/4D"): output Value
//   (auto), inputs X, Y, Z, W (auto), as many as Dimension.
// - CParticleNodeSplitter ("Split Vector ..."): input Value, outputs X..W.
//
// Dimension (2, 3 or 4 offered; default 4) is refused above 4; the pins
// follow it whenever Dimension or Mode is assigned (surplus component pins
// are deleted last first, connected or not), a stored 0 building one pin and
// a loaded value above 4 four. Mode (the axis convention of a 3D vector)
// applies only at Dimension 3 but is hashed always. Hash share: Dimension,
// Mode. A node loaded from a file keeps the pins it holds until assigned.
#pragma once

#include "ps_nodegraph_node.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	namespace Nodegraph
	{
		enum ECoordinateAccess : s32
		{
			CoordinateAccess_XYZ = 0,
			CoordinateAccess_SUF_RightHanded,
			CoordinateAccess_SFU_RightHanded,
			CoordinateAccess_SUF_LeftHanded,
			CoordinateAccess_SFU_LeftHanded,
		};
	}

	class CParticleNodeConstructor : public HBO::TBaseObjectConstructor<CParticleNodeConstructor>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeConstructor);
	public:
		static constexpr u32	kMaxDimension = 4;

		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(m_Dimension); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }

		static TRefPtr<CParticleNodeConstructor>	CreateInGraph(CParticleNodeGraph *graph, u32 dimension);
		// "Construct " then "Vector 2D", "Vector 3D" or "Vector 4D"; the prefix
		// alone for another dimension.
		static CStringUnicode	StaticTitle(u32 dimension);
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		// Makes the input pins match Dimension; false when a pin cannot be
		// added (the pins added before stay).
		bool			RebuildPins();

		bool			_OnDimensionModified();
		bool			_AcceptDimension(const void *value, bool array);
		u32				_ModeState() const { return m_Dimension == 3 ? Nodegraph::FieldState_Shown : Nodegraph::FieldState_Hidden; }

		u32				m_Dimension = 4;
		Nodegraph::ECoordinateAccess	m_Mode = Nodegraph::CoordinateAccess_XYZ;
	};

	class CParticleNodeSplitter : public HBO::TBaseObjectConstructor<CParticleNodeSplitter>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeSplitter);
	public:
		static constexpr u32	kMaxDimension = 4;

		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(m_Dimension); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }

		static TRefPtr<CParticleNodeSplitter>	CreateInGraph(CParticleNodeGraph *graph, u32 dimension);
		// "Split " then "Vector 2D" ... as the constructor's.
		static CStringUnicode	StaticTitle(u32 dimension);
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		// Makes the output pins match Dimension.
		bool			RebuildPins();

		bool			_OnDimensionModified();
		bool			_AcceptDimension(const void *value, bool array);
		u32				_ModeState() const { return m_Dimension == 3 ? Nodegraph::FieldState_Shown : Nodegraph::FieldState_Hidden; }

		u32				m_Dimension = 4;
		Nodegraph::ECoordinateAccess	m_Mode = Nodegraph::CoordinateAccess_XYZ;
	};

	typedef TRefPtr<CParticleNodeConstructor>	PParticleNodeConstructor;
	typedef TRefPtr<CParticleNodeSplitter>		PParticleNodeSplitter;
}
