// The leaf records of the layer compile cache: their class definitions.
#include "ps_layer_compile_cache_records.h"

#include "hbo_class_definition.h"

namespace Flarewisp
{
	// Registers the leaf records of the layer compile cache with the HBO object system, so that
	// they can be created inside a file and their members reached as named fields. The classes
	// follow one pattern: make a definition under the class's own name, bind each name to a member
	// of the instance passed in, then finalize. The names are a contract with the cache writers,
	// which find field indices by these same strings, so renaming one means changing both places.
	// Larger records hold lists of links to the smaller ones, as a stage does with its usage
	// records.
	CLayerCompileCacheStageSpatialLayerUsage::CLayerCompileCacheStageSpatialLayerUsage() {}
	CLayerCompileCacheStageSpatialLayerUsage::~CLayerCompileCacheStageSpatialLayerUsage() {}

	// The fields are bound through the members of p, which is used without a null check, so the
	// caller has to pass an instance. The result is null when the definition cannot be created;
	// otherwise it is whatever finalizing returns.
	HBO::CClassDefinition	*CLayerCompileCacheStageSpatialLayerUsage::BuildClassDefinition(CLayerCompileCacheStageSpatialLayerUsage *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerCompileCacheStageSpatialLayerUsage>("CLayerCompileCacheStageSpatialLayerUsage");
		// Leaves before the AddField chain, which would otherwise be called through a null
		// pointer.
		if (def == nullptr)
			return nullptr;
		// WriteStage creates one of these records per spatial layer usage of a stage and sets both
		// fields. It finds them by these strings through SStageFields, so the spelling has to
		// agree in both places.
		def->AddField("InsertCount", p->m_InsertCount)
			.AddField("HasQuery", p->m_HasQuery);
		// Finalizing comes after the last AddField, so a new field belongs in the chain above this
		// call.
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerCompileCacheStageSpatialLayerUsage)

	CLayerCompileCacheStageEventUsage::CLayerCompileCacheStageEventUsage() {}
	CLayerCompileCacheStageEventUsage::~CLayerCompileCacheStageEventUsage() {}

	HBO::CClassDefinition	*CLayerCompileCacheStageEventUsage::BuildClassDefinition(CLayerCompileCacheStageEventUsage *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerCompileCacheStageEventUsage>("CLayerCompileCacheStageEventUsage");
		if (def == nullptr)
			return nullptr;
		// Both values are copied from one entry of the stage's event usage list. Their indices are
		// looked up on this class and mean nothing on the spatial usage record, even though one
		// struct holds both sets.
		def->AddField("InitPayloadCount", p->m_InitPayloadCount)
			.AddField("BuildsAllPayloads", p->m_BuildsAllPayloads);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerCompileCacheStageEventUsage)

	CLayerCompileCacheStage::CLayerCompileCacheStage() {}
	CLayerCompileCacheStage::~CLayerCompileCacheStage() {}

	HBO::CClassDefinition	*CLayerCompileCacheStage::BuildClassDefinition(CLayerCompileCacheStage *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerCompileCacheStage>("CLayerCompileCacheStage");
		if (def == nullptr)
			return nullptr;
		// The first two fields are lists of links to the two usage records above; the other two
		// are plain counts. WriteStage sets the counts in the opposite order, which does no harm
		// because each index is found by name and not by position.
		def->AddField("SpatialLayerUsage", p->m_SpatialLayerUsage)
			.AddField("EventUsage", p->m_EventUsage)
			.AddField("EventBuiltPayloadsCount", p->m_EventBuiltPayloadsCount)
			.AddField("EventGeneratorCount", p->m_EventGeneratorCount);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerCompileCacheStage)

	CLayerCompileCacheField::CLayerCompileCacheField() {}
	CLayerCompileCacheField::~CLayerCompileCacheField() {}

	HBO::CClassDefinition	*CLayerCompileCacheField::BuildClassDefinition(CLayerCompileCacheField *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerCompileCacheField>("CLayerCompileCacheField");
		if (def == nullptr)
			return nullptr;
		def->AddField("FieldNameID", p->m_FieldNameID)
			.AddField("FieldType", p->m_FieldType)
			.AddField("FieldStorageSize", p->m_FieldStorageSize)
			.AddField("FieldFlags", p->m_FieldFlags)
			.AddField("FieldConstantSlot", p->m_FieldConstantSlot)
			.AddField("FieldRangeSlot", p->m_FieldRangeSlot);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerCompileCacheField)

	CLayerCompileCacheAttrib::CLayerCompileCacheAttrib() {}
	CLayerCompileCacheAttrib::~CLayerCompileCacheAttrib() {}

	HBO::CClassDefinition	*CLayerCompileCacheAttrib::BuildClassDefinition(CLayerCompileCacheAttrib *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerCompileCacheAttrib>("CLayerCompileCacheAttrib");
		if (def == nullptr)
			return nullptr;
		// The minimum, maximum and default are declared twice, as an I4 set and as an F4 set,
		// beside a single AttrType. A further bound would need a field in both sets.
		def->AddField("AttrName", p->m_AttrName)
			.AddField("AttrDescription", p->m_AttrDescription)
			.AddField("AttrType", p->m_AttrType)
			.AddField("AttrDataSemantic", p->m_AttrDataSemantic)
			.AddField("AttrFlags", p->m_AttrFlags)
			.AddField("AttrMinI4", p->m_AttrMinI4)
			.AddField("AttrMaxI4", p->m_AttrMaxI4)
			.AddField("AttrDefaultValueI4", p->m_AttrDefaultValueI4)
			.AddField("AttrMinF4", p->m_AttrMinF4)
			.AddField("AttrMaxF4", p->m_AttrMaxF4)
			.AddField("AttrDefaultValueF4", p->m_AttrDefaultValueF4);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerCompileCacheAttrib)

	CLayerCompileCacheEventPayload::CLayerCompileCacheEventPayload() {}
	CLayerCompileCacheEventPayload::~CLayerCompileCacheEventPayload() {}

	HBO::CClassDefinition	*CLayerCompileCacheEventPayload::BuildClassDefinition(CLayerCompileCacheEventPayload *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerCompileCacheEventPayload>("CLayerCompileCacheEventPayload");
		if (def == nullptr)
			return nullptr;
		// PayloadRangeSlot is either kInvalidIndex or an index into the declaration's range data,
		// and both the writer and the reader check this. The reader also refuses a PayloadKind
		// above 4. WriteEvent stores PayloadFootprintInBytes as 0, so the field carries no
		// measured size at that point.
		def->AddField("PayloadName", p->m_PayloadName)
			.AddField("PayloadType", p->m_PayloadType)
			.AddField("PayloadFootprintInBytes", p->m_PayloadFootprintInBytes)
			.AddField("PayloadFlags", p->m_PayloadFlags)
			.AddField("PayloadKind", p->m_PayloadKind)
			.AddField("PayloadRangeSlot", p->m_PayloadRangeSlot);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerCompileCacheEventPayload)

	CLayerCompileCacheEvent::CLayerCompileCacheEvent() {}
	CLayerCompileCacheEvent::~CLayerCompileCacheEvent() {}

	HBO::CClassDefinition	*CLayerCompileCacheEvent::BuildClassDefinition(CLayerCompileCacheEvent *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerCompileCacheEvent>("CLayerCompileCacheEvent");
		if (def == nullptr)
			return nullptr;
		// EventPayload links to payload records in the order of the event's own payload list, and
		// ReadEventPayloads restores them by position, so reordering the links reorders the
		// payloads. WriteEvent stores EventPayloadSizeInBytes as 0.
		def->AddField("EventName", p->m_EventName)
			.AddField("EventFlags", p->m_EventFlags)
			.AddField("EventPayload", p->m_EventPayload)
			.AddField("EventPayloadSizeInBytes", p->m_EventPayloadSizeInBytes);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerCompileCacheEvent)

	CLayerCompileCacheSpatialLayerPayload::CLayerCompileCacheSpatialLayerPayload() {}
	CLayerCompileCacheSpatialLayerPayload::~CLayerCompileCacheSpatialLayerPayload() {}

	HBO::CClassDefinition	*CLayerCompileCacheSpatialLayerPayload::BuildClassDefinition(CLayerCompileCacheSpatialLayerPayload *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerCompileCacheSpatialLayerPayload>("CLayerCompileCacheSpatialLayerPayload");
		if (def == nullptr)
			return nullptr;
		// These names also occur in the event payload class. The two do not clash, because an
		// index is looked up on a particular class and used only on records of that class.
		def->AddField("PayloadName", p->m_PayloadName)
			.AddField("PayloadType", p->m_PayloadType);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerCompileCacheSpatialLayerPayload)

	CLayerCompileCacheSpatialLayer::CLayerCompileCacheSpatialLayer() {}
	CLayerCompileCacheSpatialLayer::~CLayerCompileCacheSpatialLayer() {}

	HBO::CClassDefinition	*CLayerCompileCacheSpatialLayer::BuildClassDefinition(CLayerCompileCacheSpatialLayer *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerCompileCacheSpatialLayer>("CLayerCompileCacheSpatialLayer");
		if (def == nullptr)
			return nullptr;
		// SpatialLayerName comes from the layer's name as it stands, while SpatialLayerLocalName
		// is the text of a string id. SpatialLayerPayload links to the payload records defined
		// above.
		def->AddField("SpatialLayerName", p->m_SpatialLayerName)
			.AddField("SpatialLayerLocalName", p->m_SpatialLayerLocalName)
			.AddField("SpatialLayerCellSize", p->m_SpatialLayerCellSize)
			.AddField("SpatialLayerPayload", p->m_SpatialLayerPayload);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerCompileCacheSpatialLayer)

	CLayerCompileCacheRendererParticleInput::CLayerCompileCacheRendererParticleInput() {}
	CLayerCompileCacheRendererParticleInput::~CLayerCompileCacheRendererParticleInput() {}

	HBO::CClassDefinition	*CLayerCompileCacheRendererParticleInput::BuildClassDefinition(CLayerCompileCacheRendererParticleInput *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerCompileCacheRendererParticleInput>("CLayerCompileCacheRendererParticleInput");
		if (def == nullptr)
			return nullptr;
		// The two Additional fields are written only for a semantic at or above
		// kFirstAdditionalSemantic. For a lower one WriteRendererStream leaves them as they were
		// when the record was created.
		def->AddField("Semantic", p->m_Semantic)
			.AddField("IndexInStorage", p->m_IndexInStorage)
			.AddField("AdditionalFieldName", p->m_AdditionalFieldName)
			.AddField("AdditionalFieldType", p->m_AdditionalFieldType);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerCompileCacheRendererParticleInput)

	CLayerCompileCacheRendererProperty::CLayerCompileCacheRendererProperty() {}
	CLayerCompileCacheRendererProperty::~CLayerCompileCacheRendererProperty() {}

	HBO::CClassDefinition	*CLayerCompileCacheRendererProperty::BuildClassDefinition(CLayerCompileCacheRendererProperty *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerCompileCacheRendererProperty>("CLayerCompileCacheRendererProperty");
		if (def == nullptr)
			return nullptr;
		// A property has one value but two fields for it. WriteRendererProperty puts types up to
		// 11 in PropertyValueNumeric and types 12 to 15 in PropertyValueStr, and writes the other
		// field as zero or empty text, so a reader needs PropertyType to know which one counts.
		def->AddField("PropertyName", p->m_PropertyName)
			.AddField("PropertyType", p->m_PropertyType)
			.AddField("PropertyValueNumeric", p->m_PropertyValueNumeric)
			.AddField("PropertyValueStr", p->m_PropertyValueStr, HBO::FieldProp_Semantic(13))
			.AddField("PropertySemantic", p->m_PropertySemantic);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerCompileCacheRendererProperty)

	CLayerCompileCacheRenderer::CLayerCompileCacheRenderer() {}
	CLayerCompileCacheRenderer::~CLayerCompileCacheRenderer() {}

	HBO::CClassDefinition	*CLayerCompileCacheRenderer::BuildClassDefinition(CLayerCompileCacheRenderer *p)
	{
		HBO::CClassDefinition	*def = HBO::NewClassDefinition<CLayerCompileCacheRenderer>("CLayerCompileCacheRenderer");
		if (def == nullptr)
			return nullptr;
		// InterfacePaths is derived data: GatherInterfacePaths fills it from the material file
		// named by MaterialPath. MaterialPath therefore has to be set first, and a later change to
		// it leaves the old list in place until the paths are gathered again.
		def->AddField("RendererClass", p->m_RendererClass)
			.AddField("Streams", p->m_Streams)
			.AddField("Properties", p->m_Properties)
			.AddField("RendererUID", p->m_RendererUID)
			.AddField("MaterialPath", p->m_MaterialPath)
			.AddField("InterfacePaths", p->m_InterfacePaths);
		return HBO::FinalizeClassDefinition(def, p);
	}
	HBO_DEFINE_CLASS(CLayerCompileCacheRenderer)
}
