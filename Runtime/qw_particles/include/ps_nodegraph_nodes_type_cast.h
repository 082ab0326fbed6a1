// The type nodes: input and output Value (auto), and TargetType, a script
// base type (EBaseTypeID, default float 31).
//
// - CParticleNodeTypeCast ("Cast"): converts the value; offers float and int.
// - CParticleNodeReinterpret ("Reinterpret"): reads the value's bits as
//   another type; offers float, int and orientation.
//
// A stored TargetType outside those is handed to the compiler unchanged.
// Hash share of both: TargetType as one 32-bit word.
#pragma once

#include "ps_nodegraph_node.h"
#include "ps_nodegraph_fields.h"

namespace Flarewisp
{
	class CParticleNodeGraph;

	namespace Nodegraph
	{
		// The script base types the type nodes name (the compiler's numbering).
		enum EScriptBaseType : s32
		{
			ScriptType_Bool = 1, ScriptType_Bool2 = 2, ScriptType_Bool3 = 3, ScriptType_Bool4 = 4,
			ScriptType_Int = 25, ScriptType_Int2 = 26, ScriptType_Int3 = 27, ScriptType_Int4 = 28,
			ScriptType_Float = 31, ScriptType_Float2 = 32, ScriptType_Float3 = 33, ScriptType_Float4 = 34,
			ScriptType_Orientation = 36,
		};
	}

	class CParticleNodeTypeCast : public HBO::TBaseObjectConstructor<CParticleNodeTypeCast>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeTypeCast);
	public:
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }

		static TRefPtr<CParticleNodeTypeCast>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		Nodegraph::EScriptBaseType	m_TargetType = Nodegraph::ScriptType_Float;
	};

	class CParticleNodeReinterpret : public HBO::TBaseObjectConstructor<CParticleNodeReinterpret>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeReinterpret);
	public:
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }

		static TRefPtr<CParticleNodeReinterpret>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		Nodegraph::EScriptBaseType	m_TargetType = Nodegraph::ScriptType_Float;
	};

	typedef TRefPtr<CParticleNodeTypeCast>		PParticleNodeTypeCast;
	typedef TRefPtr<CParticleNodeReinterpret>	PParticleNodeReinterpret;
}
