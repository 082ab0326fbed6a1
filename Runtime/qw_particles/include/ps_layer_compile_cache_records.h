// The records under a layer compile cache's root (ps_layer_compile_cache.h):
// one small base object per stage, stage usage, field, attribute, event,
// event payload, spatial layer, spatial-layer payload, renderer, renderer
// stream and renderer property of a compiled layer.
//
// Every record derives from CBaseObject alone and declares its own fields,
// in the order of the members below, all in the category "General" with no
// bounds and no help text. Field indices are the member's position in its
// class (the first is 0). Enumerations are stored as int and read back as
// 0 unless set; the ones with a value list say so. Links hold counted
// references; no record links back to its parent.
//
// Writers set fields through CBaseObject::SetField by index (see
// ps_layer_compile_cache_writers.h); the descriptor loader reads the members
// directly, so what a loaded file holds is checked by the reader, never
// trusted here.
#pragma once

#include "hbo_declaration.h"
#include "hbo_types.h"
#include "kr_string.h"
#include "kr_string_localized.h"
#include "mt_vector.h"

namespace Flarewisp
{
	// How one stage uses one spatial layer.
	class CLayerCompileCacheStageSpatialLayerUsage : public HBO::TBaseObjectConstructor<CLayerCompileCacheStageSpatialLayerUsage>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCacheStageSpatialLayerUsage);
	public:
		CLayerCompileCacheStageSpatialLayerUsage();
		~CLayerCompileCacheStageSpatialLayerUsage() override;

		u32		m_InsertCount = 0;		// "InsertCount"
		bool	m_HasQuery = false;		// "HasQuery"
	};

	// How one stage uses one event.
	class CLayerCompileCacheStageEventUsage : public HBO::TBaseObjectConstructor<CLayerCompileCacheStageEventUsage>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCacheStageEventUsage);
	public:
		CLayerCompileCacheStageEventUsage();
		~CLayerCompileCacheStageEventUsage() override;

		u32		m_InitPayloadCount = 0;			// "InitPayloadCount"
		bool	m_BuildsAllPayloads = false;	// "BuildsAllPayloads"
	};

	// One execution stage: its usage lists follow the layer's spatial-layer
	// and event lists, entry for entry.
	class CLayerCompileCacheStage : public HBO::TBaseObjectConstructor<CLayerCompileCacheStage>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCacheStage);
	public:
		CLayerCompileCacheStage();
		~CLayerCompileCacheStage() override;

		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheStageSpatialLayerUsage>>	m_SpatialLayerUsage;
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheStageEventUsage>>		m_EventUsage;
		u32		m_EventBuiltPayloadsCount = 0;
		u32		m_EventGeneratorCount = 0;
	};

	// One particle field. The name is a key: 0xFFFFFFFF for none, bit 31 set
	// for a name the particles library numbers, else an index into the
	// root's "StringTable". The slots are -1 for none.
	class CLayerCompileCacheField : public HBO::TBaseObjectConstructor<CLayerCompileCacheField>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCacheField);
	public:
		CLayerCompileCacheField();
		~CLayerCompileCacheField() override;

		u32		m_FieldNameID = 0;
		u32		m_FieldType = 0;
		u32		m_FieldStorageSize = 0;
		u32		m_FieldFlags = 0;
		s32		m_FieldConstantSlot = 0;	// constant slot of the root's "ConstantData"
		s32		m_FieldRangeSlot = 0;		// range of the root's "RangeData"
	};

	// One attribute. Only one bounds triple is meaningful: the float one
	// when the scalar type of AttrType is float, the integer one otherwise.
	class CLayerCompileCacheAttrib : public HBO::TBaseObjectConstructor<CLayerCompileCacheAttrib>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCacheAttrib);
	public:
		CLayerCompileCacheAttrib();
		~CLayerCompileCacheAttrib() override;

		CString				m_AttrName;
		CStringLocalized	m_AttrDescription;
		u32					m_AttrType = 0;			// EBaseTypeID
		s32					m_AttrDataSemantic = 0;	// EDataSemantic
		u32					m_AttrFlags = 0;
		CInt4				m_AttrMinI4 = CInt4(0);
		CInt4				m_AttrMaxI4 = CInt4(0);
		CInt4				m_AttrDefaultValueI4 = CInt4(0);
		CFloat4				m_AttrMinF4 = CFloat4(0.0f);
		CFloat4				m_AttrMaxF4 = CFloat4(0.0f);
		CFloat4				m_AttrDefaultValueF4 = CFloat4(0.0f);
	};

	// One payload of an event. PayloadFootprintInBytes is written 0 and
	// never read; PayloadKind is 0 to 4; PayloadRangeSlot is a range of the
	// root's "RangeData" or 0xFFFFFFFF.
	class CLayerCompileCacheEventPayload : public HBO::TBaseObjectConstructor<CLayerCompileCacheEventPayload>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCacheEventPayload);
	public:
		CLayerCompileCacheEventPayload();
		~CLayerCompileCacheEventPayload() override;

		CString		m_PayloadName;
		u32			m_PayloadType = 0;
		u32			m_PayloadFootprintInBytes = 0;
		u32			m_PayloadFlags = 0;
		u32			m_PayloadKind = 0;
		u32			m_PayloadRangeSlot = 0;
	};

	// One event of the layer, or its root event. EventPayloadSizeInBytes is
	// always written 0.
	class CLayerCompileCacheEvent : public HBO::TBaseObjectConstructor<CLayerCompileCacheEvent>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCacheEvent);
	public:
		CLayerCompileCacheEvent();
		~CLayerCompileCacheEvent() override;

		CString		m_EventName;
		u32			m_EventFlags = 0;
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheEventPayload>>	m_EventPayload;
		u32			m_EventPayloadSizeInBytes = 0;
	};

	class CLayerCompileCacheSpatialLayerPayload : public HBO::TBaseObjectConstructor<CLayerCompileCacheSpatialLayerPayload>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCacheSpatialLayerPayload);
	public:
		CLayerCompileCacheSpatialLayerPayload();
		~CLayerCompileCacheSpatialLayerPayload() override;

		CString		m_PayloadName;
		u32			m_PayloadType = 0;
	};

	class CLayerCompileCacheSpatialLayer : public HBO::TBaseObjectConstructor<CLayerCompileCacheSpatialLayer>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCacheSpatialLayer);
	public:
		CLayerCompileCacheSpatialLayer();
		~CLayerCompileCacheSpatialLayer() override;

		CString		m_SpatialLayerName;
		CString		m_SpatialLayerLocalName;
		float		m_SpatialLayerCellSize = 0.0f;
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheSpatialLayerPayload>>	m_SpatialLayerPayload;
	};

	// One particle stream a renderer reads. A semantic of 100 or more names
	// the renderer's additional field number Semantic - 100, whose name and
	// type are then set.
	class CLayerCompileCacheRendererParticleInput : public HBO::TBaseObjectConstructor<CLayerCompileCacheRendererParticleInput>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCacheRendererParticleInput);
	public:
		static constexpr u32	kFirstAdditionalSemantic = 100;

		CLayerCompileCacheRendererParticleInput();
		~CLayerCompileCacheRendererParticleInput() override;

		u32			m_Semantic = 0;
		u32			m_IndexInStorage = 0;
		CString		m_AdditionalFieldName;
		s32			m_AdditionalFieldType = 0;		// EBaseTypeID
	};

	// One feature property of a renderer: numeric types keep their 16
	// bytes (booleans as all-ones or zero words), string types their text.
	class CLayerCompileCacheRendererProperty : public HBO::TBaseObjectConstructor<CLayerCompileCacheRendererProperty>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCacheRendererProperty);
	public:
		CLayerCompileCacheRendererProperty();
		~CLayerCompileCacheRendererProperty() override;

		CString		m_PropertyName;
		s32			m_PropertyType = 0;			// ERendererFeaturePropertyType
		CUint4		m_PropertyValueNumeric = CUint4(0u);
		CString		m_PropertyValueStr;
		s32			m_PropertySemantic = 0;		// EDataSemantic
	};

	// One renderer: its kind (ERendererClass, 0 Billboard to 6 Sound), the
	// streams and properties it reads, its material and the renderer
	// interfaces the material's features name.
	class CLayerCompileCacheRenderer : public HBO::TBaseObjectConstructor<CLayerCompileCacheRenderer>, public CBaseObject
	{
		HBO_DECLARE_CLASS(CLayerCompileCacheRenderer);
	public:
		CLayerCompileCacheRenderer();
		~CLayerCompileCacheRenderer() override;

		// Sets InterfacePaths from the material named by MaterialPath, loaded
		// through the record's context: the purified, non-empty
		// RendererInterfacePath of every feature, each text once. True with
		// nothing to do (no path, no loadable material); else the setter's
		// result.
		bool	GatherInterfacePaths();

		s32			m_RendererClass = 0;
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheRendererParticleInput>>	m_Streams;
		HBO::TFieldArray<HBO::TClassLink<CLayerCompileCacheRendererProperty>>		m_Properties;
		u32			m_RendererUID = 0;
		CString		m_MaterialPath;
		HBO::TFieldArray<CString>	m_InterfacePaths;
	};

	typedef TRefPtr<CLayerCompileCacheStageSpatialLayerUsage>	PLayerCompileCacheStageSpatialLayerUsage;
	typedef TRefPtr<CLayerCompileCacheStageEventUsage>			PLayerCompileCacheStageEventUsage;
	typedef TRefPtr<CLayerCompileCacheStage>					PLayerCompileCacheStage;
	typedef TRefPtr<CLayerCompileCacheField>					PLayerCompileCacheField;
	typedef TRefPtr<CLayerCompileCacheAttrib>					PLayerCompileCacheAttrib;
	typedef TRefPtr<CLayerCompileCacheEventPayload>				PLayerCompileCacheEventPayload;
	typedef TRefPtr<CLayerCompileCacheEvent>					PLayerCompileCacheEvent;
	typedef TRefPtr<CLayerCompileCacheSpatialLayerPayload>		PLayerCompileCacheSpatialLayerPayload;
	typedef TRefPtr<CLayerCompileCacheSpatialLayer>				PLayerCompileCacheSpatialLayer;
	typedef TRefPtr<CLayerCompileCacheRendererParticleInput>	PLayerCompileCacheRendererParticleInput;
	typedef TRefPtr<CLayerCompileCacheRendererProperty>			PLayerCompileCacheRendererProperty;
	typedef TRefPtr<CLayerCompileCacheRenderer>					PLayerCompileCacheRenderer;
}
