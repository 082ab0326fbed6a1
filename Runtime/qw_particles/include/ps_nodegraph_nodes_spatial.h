// Spatial layers: the layer declaration node with its storage entries, and
// the nodes that insert into a layer, build its payload and query it.
//
// - CParticleNodeSpatialLayerStorage: not a node; one payload element of a
//   layer (SelfName, Type, Description), an object of the layer's file listed
//   by the layer's Storage. A change of its name or type notifies the layer.
// - CParticleNodeSpatialLayer: names a layer (SelfName; Global shares it with
//   every effect of the project), its grid's CellSize and its Storage.
//   Output Value ("spatialLayer"). LayerName() is the project-wide name: null
//   without SelfName, SelfName when Global, else the file's path + "/" +
//   SelfName. Hash share: CellSize, SelfName, then per non-null entry its Type
//   and SelfName; Global and descriptions do not enter it. Deleting the node
//   removes its storage entries too.
// - CParticleNodeSpatialInsert: inputs Layer, Payload, Location; no output.
// - CParticleNodeSpatialPayloadAppend: inputs Payload, Value; output Payload.
//   PayloadType retypes every input but "Payload" (not on Build: loaded pins
//   keep their stored types). Hash share: PayloadType, the two override bits,
//   PayloadName.
// - CParticleNodeSpatialQuery: inputs Layer, Location, Radius, NeighborIndex
//   (hidden), outputs Payload (hidden), Value, HasData; InnerRadius and Kernel
//   appear when a query type asks for them. Build and every QueryType /
//   PayloadType change of a built node refresh the optional pins: pins a type
//   does not use are disabled unless connected (Radius even when connected),
//   never deleted, never inserted before position 2. A QueryType outside 0-10
//   uses the pins of "Min". Hash share: QueryType, PayloadType, PayloadName.
#pragma once

#include "ps_nodegraph_node.h"
#include "ps_nodegraph_fields.h"

namespace Flarewisp
{
	class CParticleNodeGraph;
	class CCompilerTypeLibrary;
	class CCompilerSymbolRegistry;
	class CStringId;

	class CParticleNodeSpatialLayerStorage : public HBO::TBaseObjectConstructor<CParticleNodeSpatialLayerStorage>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CParticleNodeSpatialLayerStorage);
	public:
		bool			_OnEntryModified() { NotifyReferencers(); return true; }

		static u32		SelfNameFieldIndex();
		static u32		TypeFieldIndex();

		CStringUnicode			m_Description;
		CString					m_SelfName;
		Nodegraph::EDataType	m_Type = Nodegraph::DataType_Float;
	};

	class CParticleNodeSpatialLayer : public HBO::TBaseObjectConstructor<CParticleNodeSpatialLayer>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeSpatialLayer);
	public:
		bool			VirtualLink() override;
		u32				_ExecStageState() const override { return 2; }
		u32				_ExecFrequencyState() const override { return 2; }
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		const CStringLocalized	*DisplayName() const override;
		SKeywords		Keywords() const override { return StaticKeywords(); }
		void			DeleteNode() override;

		static TRefPtr<CParticleNodeSpatialLayer>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		CString			LayerName() const;
		// The first entry named `name` (bytes), or the invalid index.
		u32				FindStorage(CStringView name) const;
		// That entry's index, created with `type` when missing (an existing
		// entry keeps its Type); the invalid index for an empty name or a failure.
		u32				AddStorage(CStringView name, Nodegraph::EDataType type);
		CParticleNodeSpatialLayerStorage	*Storage(u32 index) const;
		u32				StorageCount() const { return m_Storage.Count(); }
		// Declares `nameId` as a script symbol of type "SpatialLayerType"
		// (nothing for id 0 or a library without that type).
		void			DeclareLayerSymbol(const CCompilerTypeLibrary *types, CCompilerSymbolRegistry *symbols, CStringId nameId) const;

		bool			_OnSelfNameModified();
		static u32		StorageFieldIndex();

		CString			m_SelfName;
		bool			m_Global = false;
		float			m_CellSize = 0.75f;
		HBO::TFieldArray<HBO::TClassLink<CParticleNodeSpatialLayerStorage>>	m_Storage;

	private:
		CStringLocalized	m_DisplayName;
	};

	class CParticleNodeSpatialInsert : public HBO::TBaseObjectConstructor<CParticleNodeSpatialInsert>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeSpatialInsert);
	public:
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }

		static TRefPtr<CParticleNodeSpatialInsert>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();
	};

	class CParticleNodeSpatialPayloadAppend : public HBO::TBaseObjectConstructor<CParticleNodeSpatialPayloadAppend>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeSpatialPayloadAppend);
	public:
		bool			VirtualLink() override;
		void			HashSpecificData(CMD5 &md5) override;
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		const CStringLocalized	*DisplayName() const override;
		SKeywords		Keywords() const override { return StaticKeywords(); }

		static TRefPtr<CParticleNodeSpatialPayloadAppend>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		void			_RefreshValuePinType();
		bool			_OnPayloadNameModified();
		bool			_OnPayloadTypeModified();
		u32				_ForceTypeOverrideState() const { return m_ForceOverride ? 0u : 1u; }

		CString					m_PayloadName;
		Nodegraph::EDataType	m_PayloadType = Nodegraph::DataType_Auto;
		bool					m_ForceOverride = false;
		bool					m_ForceTypeOverride = false;

	private:
		CStringLocalized	m_DisplayName;
	};

	class CParticleNodeSpatialQuery : public HBO::TBaseObjectConstructor<CParticleNodeSpatialQuery>, public CParticleNode
	{
		HBO_DECLARE_CLASS(CParticleNodeSpatialQuery);
	public:
		enum ESpatialQueryType : s32
		{
			Query_NeighborCount = 0,
			Query_NeighborCount2 = 1,
			Query_CountInCell = 2,
			Query_Closest = 3,
			Query_Closest2 = 4,
			Query_GetFromCell = 5,
			Query_Sum = 6,
			Query_SumDirectional = 7,
			Query_Average = 8,
			Query_Min = 9,
			Query_Max = 10,
		};

		void			HashSpecificData(CMD5 &md5) override;
		bool			Build() override;
		CStringUnicode	Title() const override { return StaticTitle(); }
		CStringUnicode	Documentation() const override { return StaticDocumentation(); }
		SKeywords		Keywords() const override { return StaticKeywords(); }
		void			_OnFieldModified(CParticleNodePinAbstract *pin) override;

		static TRefPtr<CParticleNodeSpatialQuery>	CreateInGraph(CParticleNodeGraph *graph);
		static CStringUnicode	StaticTitle();
		static CStringUnicode	StaticDocumentation();
		static SKeywords		StaticKeywords();

		// "int" for the counting types (0-2), else PayloadType.
		Nodegraph::EDataType	ValueType() const;
		void			_RefreshQueryPins();
		bool			_OnQueryPinsFieldModified();
		u32				_PayloadFieldState() const { return u32(m_QueryType) <= 2 ? 2u : 0u; }

		ESpatialQueryType		m_QueryType = Query_Closest;
		CString					m_PayloadName;
		Nodegraph::EDataType	m_PayloadType = Nodegraph::DataType_Float;
	};

	typedef TRefPtr<CParticleNodeSpatialLayerStorage>	PParticleNodeSpatialLayerStorage;
	typedef TRefPtr<CParticleNodeSpatialLayer>			PParticleNodeSpatialLayer;
	typedef TRefPtr<CParticleNodeSpatialInsert>			PParticleNodeSpatialInsert;
	typedef TRefPtr<CParticleNodeSpatialPayloadAppend>	PParticleNodeSpatialPayloadAppend;
	typedef TRefPtr<CParticleNodeSpatialQuery>			PParticleNodeSpatialQuery;
}
