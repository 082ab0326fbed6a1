// Spatial layers: the storage entry and the layer node (names, storage,
// hash, the script declaration), the insert and payload-append nodes.
#include "ps_nodegraph_nodes_spatial.h"
#include "nodegraph_library.h"
#include "nodegraph_nodes_shared.h"

#include "hbo_class_definition.h"
#include "hbo_context.h"
#include "kr_path.h"
#include "cp_symbol_registry.h"
#include "cp_type_library.h"

namespace Flarewisp
{
	namespace
	{
		using namespace Nodegraph;

		// Defines the spatial layer node with its storage entries, and the nodes that insert into
		// a layer and append to a payload. A layer looks after its entries: AddStorage creates
		// them in the layer's file and links them, and DeleteNode unlinks them and removes them
		// from the file. LayerName separates local layers from global ones, while
		// DeclareLayerSymbol makes a layer known to the script compiler. Layers and appends show a
		// cached name, which is refreshed when the node is linked and whenever the name field
		// changes.
		typedef HBO::TFieldArray<HBO::TClassLink<CParticleNodeSpatialLayerStorage>>	CStorageLinks;

		void	RefreshNameCache(CStringLocalized &cache, const CString &name)
		{
			// The name is read as UTF-8 and stored as the English text only.
			const CStringLocalized	fresh(CStringLocalized::kEnglish, CStringUnicode::FromUTF8(name.Data(), name.Length()));
			cache.Assign(fresh);
		}
	}

	namespace Nodegraph
	{
		HBO::TFieldDesc<EDataType>	PayloadTypeFieldDesc(EDataType defaultValue, bool withAuto)
		{
			HBO::TFieldDesc<EDataType>	desc = HBO::FieldProp_Default<EDataType>(defaultValue);
			// Storage entries pass false, so "auto" is not offered for them; the append node
			// passes true because "auto" is also its default.
			if (withAuto)
				desc = desc | HBO::FieldProp_EnumValue<EDataType>("auto", DataType_Auto);
			static const EDataType	kTypes[] = { DataType_Float, DataType_Float2, DataType_Float3, DataType_Float4, DataType_Int, DataType_Int2,
												 DataType_Int3, DataType_Int4, DataType_Orientation };
			// Each label comes from DataTypeInfo, so the names offered here follow the type table
			// and need no list of their own.
			for (EDataType type : kTypes)
				desc = desc | HBO::FieldProp_EnumValue<EDataType>(DataTypeInfo(type).m_Name, type);
			return desc;
		}
	}

	//----------------------------------------------------------------------------
	// Storage entry

	HBO::CClassDefinition	*CParticleNodeSpatialLayerStorage::BuildClassDefinition(CParticleNodeSpatialLayerStorage *p)
	{
		typedef CParticleNodeSpatialLayerStorage	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeSpatialLayerStorage");
		if (def == nullptr)
			return nullptr;
		// SelfName and Type share one handler, so either change is treated alike. Both names are
		// looked up again by the index methods below and must stay the same in both places.
		def->AddField("Description", p->m_Description, HBO::FieldProp_Semantic(HBO::kSemantic_Description) | HBO::FieldProp_Description("Description of the storage"))
			.AddField("SelfName", p->m_SelfName, HBO::FieldProp_Default<CString>("") | HBO::FieldProp_Description("Name of the payload element that this storage entry holds") |
												  HBO::FieldProp_OnModified(&C::_OnEntryModified))
			.AddField("Type", p->m_Type, PayloadTypeFieldDesc(DataType_Float, false) | HBO::FieldProp_OnModified(&C::_OnEntryModified));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSpatialLayerStorage)

	u32		CParticleNodeSpatialLayerStorage::SelfNameFieldIndex() { static const u32 s_Index = FindFieldIndex("SelfName"); return s_Index; }
	u32		CParticleNodeSpatialLayerStorage::TypeFieldIndex() { static const u32 s_Index = FindFieldIndex("Type"); return s_Index; }

	//----------------------------------------------------------------------------
	// Layer

	HBO::CClassDefinition	*CParticleNodeSpatialLayer::BuildClassDefinition(CParticleNodeSpatialLayer *p)
	{
		typedef CParticleNodeSpatialLayer	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeSpatialLayer");
		if (def == nullptr)
			return nullptr;
		// CellSize has a minimum of 0.001, which keeps the grid's cells from being declared with
		// zero or negative size. SelfName has its own handler because the cached display name must
		// follow it.
		def->SetCategory("Definition")
			.AddField("SelfName", p->m_SelfName, HBO::FieldProp_OnModified(&C::_OnSelfNameModified) | HBO::FieldProp_Description("Name of the spatial layer"))
			.AddField("Global", p->m_Global, HBO::FieldProp_Default<bool>(false) | FieldProp_Notify() |
											 HBO::FieldProp_Description("When enabled, every other effect of the project can access this spatial layer. "
																		"Any other effect that defines a global spatial layer with the same `SelfName` and the same `CellSize` will share (merge with) this one."))
			.SetCategory("Storage")
			.AddField("CellSize", p->m_CellSize, HBO::FieldProp_Default<float>(0.75f) | HBO::FieldProp_Min<float>(0.001f) | FieldProp_Notify() |
												 HBO::FieldProp_Description("Size of the cells of the layer's grid. It depends on the radius of the spatial queries and directly drives performance: "
																			"a good start is 1.5 to 2 times the average query radius."))
			.SetCategory("Internal")
			.AddField("Storage", p->m_Storage, FieldProp_Notify());
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSpatialLayer)

	u32		CParticleNodeSpatialLayer::StorageFieldIndex() { static const u32 s_Index = FindFieldIndex("Storage"); return s_Index; }

	bool	CParticleNodeSpatialLayer::VirtualLink()
	{
		if (!CParticleNode::VirtualLink())
			return false;
		// DisplayName may be asked for before the name is ever edited, so the cache has to be
		// filled here as well as in the modification handler.
		RefreshNameCache(m_DisplayName, m_SelfName);
		return true;
	}

	bool	CParticleNodeSpatialLayer::_OnSelfNameModified()
	{
		// Refreshed before the notice goes out, so that whoever reacts to it reads the new name.
		RefreshNameCache(m_DisplayName, m_SelfName);
		return _NotifyModified();
	}

	const CStringLocalized	*CParticleNodeSpatialLayer::DisplayName() const
	{
		// A custom name takes precedence over the cached one. The result points at a member of the
		// node, so it must not be kept beyond the node's life.
		return m_CustomName.Empty() ? &m_DisplayName : &m_CustomName;
	}

	CStringUnicode	CParticleNodeSpatialLayer::StaticTitle() { return FromWide(L"SpatialLayer"); }
	CStringUnicode	CParticleNodeSpatialLayer::StaticDocumentation() { return CStringUnicode(); }
	CParticleNode::SKeywords	CParticleNodeSpatialLayer::StaticKeywords() { return ConstantKeywords("spatial layer"); }

	CParticleNodeSpatialLayerStorage	*CParticleNodeSpatialLayer::Storage(u32 index) const
	{
		// Null is the answer for an index past the end and also for a link that holds no storage
		// entry, so callers test the result even inside the count.
		return index < m_Storage.Count() ? HBO::Cast<CParticleNodeSpatialLayerStorage>(LinkedObject(m_Storage[index])) : nullptr;
	}

	void	CParticleNodeSpatialLayer::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		HashFloat(md5, m_CellSize);
		HashString(md5, m_SelfName);
		// Entries are hashed in list order, type before name, so reordering them changes the hash.
		// Links without an entry add nothing.
		for (u32 i = 0; i < m_Storage.Count(); ++i)
		{
			const CParticleNodeSpatialLayerStorage	*entry = Storage(i);
			if (entry == nullptr)
				continue;
			HashWord(md5, u32(entry->m_Type));
			HashString(md5, entry->m_SelfName);
		}
	}

	CString	CParticleNodeSpatialLayer::LayerName() const
	{
		// A layer without a name yields an empty string, even when it is local and has a file
		// path.
		if (m_SelfName.Empty())
			return CString();
		if (m_Global)
			return m_SelfName;
		// A local layer is prefixed with its file path, so layers called "Trail" in two files get
		// two names. A global "Trail" returns just "Trail" from any file, which is how they come
		// to share one name.
		CString	name = FilePath();
		CFilePath::JoinString(name, m_SelfName);
		return name;
	}

	u32		CParticleNodeSpatialLayer::FindStorage(CStringView name) const
	{
		// The index counts empty links too, so it can be passed straight to Storage().
		for (u32 i = 0; i < m_Storage.Count(); ++i)
		{
			const CParticleNodeSpatialLayerStorage	*entry = Storage(i);
			if (entry != nullptr && entry->m_SelfName == name)
				return i;
		}
		return kInvalidIndex;
	}

	u32		CParticleNodeSpatialLayer::AddStorage(CStringView name, EDataType type)
	{
		if (name.Empty())
			return kInvalidIndex;
		const u32	existing = FindStorage(name);
		// An entry of that name is returned as it is: `type` is not compared with it or applied to
		// it.
		if (existing != kInvalidIndex)
			return existing;
		if (CParticleNodeSpatialLayerStorage::m_Handler == nullptr)
			return kInvalidIndex;
		const TRefPtr<CParticleNodeSpatialLayerStorage>	entry = HBO::CContext::NewObject<CParticleNodeSpatialLayerStorage>(File());
		if (entry == nullptr)
			return kInvalidIndex;
		const CString	text(name);
		// Name and type are set before the entry joins the list, so the notice for the Storage
		// field finds it complete.
		entry->SetField(CParticleNodeSpatialLayerStorage::SelfNameFieldIndex(), &text);
		entry->SetField(CParticleNodeSpatialLayerStorage::TypeFieldIndex(), &type);
		CStorageLinks	copy;
		// The count before the addition is the new entry's place: with 2 entries present, the new
		// one gets index 2.
		const u32		index = m_Storage.Count();
		// The entry is added to a copy and the whole list is then set as a field, so the change is
		// announced. The chain stops at the first step that fails, and the entry created above is
		// then taken out of the file again.
		if (HBO::TValueTraits<CStorageLinks>::Assign(copy, m_Storage) &&
			copy.PushBack(HBO::TClassLink<CParticleNodeSpatialLayerStorage>(entry.Get())) != kInvalidIndex &&
			SetField(StorageFieldIndex(), &copy))
			return index;
		entry->RemoveFromFile();
		return kInvalidIndex;
	}

	void	CParticleNodeSpatialLayer::DeclareLayerSymbol(const CCompilerTypeLibrary *types, CCompilerSymbolRegistry *symbols, CStringId nameId) const
	{
		if (nameId.Empty() || types == nullptr || symbols == nullptr)
			return;
		const u32	typeId = types->FindTypeId("SpatialLayerType");
		// An id above this limit ends the method without declaring or reporting anything.
		if (typeId > 0x3FFFFFFFu)
			return;
		// The same form as the data objects of the sampler-data nodes: a
		// plain symbol of the layer type. Declared as a function overload it
		// would read as a function, and member calls on it would not type.
		SCompilerSymbol	declaration;
		declaration.m_Name = nameId;
		declaration.m_Type = typeId;
		declaration.m_Size = 8;
		declaration.m_Kind = 2;
		declaration.m_Restrictions = 2;
		symbols->AddSymbolIFN(declaration);
	}

	void	CParticleNodeSpatialLayer::DeleteNode()
	{
		// Holds the node until the base class has finished deleting it.
		const PParticleNode	hold(this);
		ClearReferencersAll();
		CStorageLinks	entries;
		// The links are copied first because the next step empties m_Storage, after which the
		// entries could not be found.
		const bool		copied = HBO::TValueTraits<CStorageLinks>::Assign(entries, m_Storage);
		const CStorageLinks	none;
		// The list is emptied before the entries leave the file, so the layer never links to an
		// entry that has been removed.
		SetField(StorageFieldIndex(), &none);
		if (copied)
		{
			for (u32 i = 0; i < entries.Count(); ++i)
			{
				if (CParticleNodeSpatialLayerStorage *entry = HBO::Cast<CParticleNodeSpatialLayerStorage>(LinkedObject(entries[i])))
					entry->RemoveFromFile();
			}
		}
		CParticleNode::DeleteNode();
	}

	TRefPtr<CParticleNodeSpatialLayer>	CParticleNodeSpatialLayer::CreateInGraph(CParticleNodeGraph *graph)
	{
		// A layer has no inputs and a single output, through which other nodes refer to it.
		return CreateCoreNode<CParticleNodeSpatialLayer>(graph, {}, { { "Value", DataType_SpatialLayer } });
	}

	//----------------------------------------------------------------------------
	// Insert

	HBO::CClassDefinition	*CParticleNodeSpatialInsert::BuildClassDefinition(CParticleNodeSpatialInsert *p)
	{
		return HBO::FinalizeClassDefinition(HBO::NewClassDefinition<CParticleNodeSpatialInsert>("CParticleNodeSpatialInsert"), p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSpatialInsert)

	CStringUnicode	CParticleNodeSpatialInsert::StaticTitle() { return FromWide(L"SpatialInsertion"); }
	CStringUnicode	CParticleNodeSpatialInsert::StaticDocumentation() { return CStringUnicode(); }
	CParticleNode::SKeywords	CParticleNodeSpatialInsert::StaticKeywords() { return ConstantKeywords("spatial insertion"); }

	TRefPtr<CParticleNodeSpatialInsert>	CParticleNodeSpatialInsert::CreateInGraph(CParticleNodeGraph *graph)
	{
		// Three inputs and no outputs: the node ends a chain. Layer and Payload have fixed types,
		// while Location starts as auto.
		return CreateCoreNode<CParticleNodeSpatialInsert>(graph, { { "Layer", DataType_SpatialLayer }, { "Payload", DataType_SpatialPayload }, { "Location", DataType_Auto } }, {});
	}

	//----------------------------------------------------------------------------
	// Payload append

	HBO::CClassDefinition	*CParticleNodeSpatialPayloadAppend::BuildClassDefinition(CParticleNodeSpatialPayloadAppend *p)
	{
		typedef CParticleNodeSpatialPayloadAppend	C;
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<C>("CParticleNodeSpatialPayloadAppend");
		if (def == nullptr)
			return nullptr;
		// PayloadName and PayloadType have handlers of their own because each must update
		// something before the notice: the cached name and the type of the value pin. The two
		// override switches only notify.
		def->SetCategory("Payload")
			.AddField("PayloadName", p->m_PayloadName, HBO::FieldProp_OnModified(&C::_OnPayloadNameModified) | HBO::FieldProp_Description("Name of the payload data element"))
			.AddField("PayloadType", p->m_PayloadType, PayloadTypeFieldDesc(DataType_Auto, true) | HBO::FieldProp_OnModified(&C::_OnPayloadTypeModified) |
													   HBO::FieldProp_Description("Type of the payload data element"))
			.AddField("ForceOverride", p->m_ForceOverride, HBO::FieldProp_Default<bool>(false) | FieldProp_Notify() |
														   HBO::FieldProp_Description("If enabled, no warning will be emitted when overriding a payload element of the same name and the same type. "
																					  "A warning is still emitted when the element of the same name has a different type."))
			.AddField("ForceTypeOverride", p->m_ForceTypeOverride, HBO::FieldProp_Default<bool>(false) | FieldProp_Notify() |
																   FieldProp_State<C, &C::_ForceTypeOverrideState>() |
																   HBO::FieldProp_Description("If enabled, no warning will be emitted when overriding a payload element of the same name but different type"));
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CParticleNodeSpatialPayloadAppend)

	bool	CParticleNodeSpatialPayloadAppend::VirtualLink()
	{
		if (!CParticleNode::VirtualLink())
			return false;
		// Runs only once the base class has linked the node; after a failed link the cache is left
		// as it was.
		RefreshNameCache(m_DisplayName, m_PayloadName);
		return true;
	}

	const CStringLocalized	*CParticleNodeSpatialPayloadAppend::DisplayName() const
	{
		return m_CustomName.Empty() ? &m_DisplayName : &m_CustomName;
	}

	bool	CParticleNodeSpatialPayloadAppend::_OnPayloadNameModified()
	{
		RefreshNameCache(m_DisplayName, m_PayloadName);
		return _NotifyModified();
	}

	bool	CParticleNodeSpatialPayloadAppend::_OnPayloadTypeModified()
	{
		// The pin gets its new type before the notice, so that listeners see node and pin agree.
		_RefreshValuePinType();
		return _NotifyModified();
	}

	void	CParticleNodeSpatialPayloadAppend::_RefreshValuePinType()
	{
		// Input pins other than "Payload" take the chosen type. Going from auto to float3 turns
		// "Value" into float3 and leaves "Payload" as it is. Pins that already have the type are
		// skipped, which avoids needless change notices.
		const EDataType	type = m_PayloadType;
		for (u32 i = 0; i < InputPinCount(); ++i)
		{
			CParticleNodePinIn	*pin = InputPin(i);
			if (pin == nullptr || pin->m_SelfName == CStringView("Payload") || pin->m_Type == type)
				continue;
			pin->SetField(CParticleNodePinAbstract::TypeFieldIndex(), &type);
			pin->SetField(CParticleNodePinAbstract::BaseTypeFieldIndex(), &type);
		}
	}

	void	CParticleNodeSpatialPayloadAppend::HashSpecificData(CMD5 &md5)
	{
		CParticleNode::HashSpecificData(md5);
		HashWord(md5, u32(m_PayloadType));
		// Both switches share one word: ForceOverride adds 1 and ForceTypeOverride adds 2, so the
		// four combinations give 0 to 3 and stay distinct.
		HashWord(md5, (m_ForceOverride ? 1u : 0u) | (m_ForceTypeOverride ? 2u : 0u));
		HashString(md5, m_PayloadName);
	}

	CStringUnicode	CParticleNodeSpatialPayloadAppend::StaticTitle() { return FromWide(L"SpatialPayloadAppend"); }
	CStringUnicode	CParticleNodeSpatialPayloadAppend::StaticDocumentation() { return CStringUnicode(); }
	CParticleNode::SKeywords	CParticleNodeSpatialPayloadAppend::StaticKeywords() { return ConstantKeywords("spatial payload append + +="); }

	TRefPtr<CParticleNodeSpatialPayloadAppend>	CParticleNodeSpatialPayloadAppend::CreateInGraph(CParticleNodeGraph *graph)
	{
		// The payload comes in and goes out again, so several appends can be chained, each adding
		// one element. "Value" starts as auto to agree with the default of PayloadType.
		return CreateCoreNode<CParticleNodeSpatialPayloadAppend>(graph, { { "Payload", DataType_SpatialPayload }, { "Value", DataType_Auto } },
																 { { "Payload", DataType_SpatialPayload } });
	}
}
