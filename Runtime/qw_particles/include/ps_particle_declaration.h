// SParticleDeclaration: the compiled interface of one particle layer, what
// the rest of the runtime knows of a layer's particles without reading its
// scripts. Every layer descriptor embeds one; the descriptor builds (from a
// graph or a timeline), the compile-cache reader and the usage analysis of
// the compiled scripts fill it, and the storage, the CPU updater, the script
// functions, the renderers and the compile-cache writer read it.
//
// Lists (all TArray: growth N + N/2 + 8, a failed append leaves the list as
// it was and the adder answers kInvalidIndex):
// - m_Fields: the particle streams (name, base type, bytes per particle,
//   flags; the constant and range slots index the two pools below). Field
//   flag bit 0: used by a script or a renderer; bit 2: still a candidate
//   constant; bits 3 to 5: set by the usage analysis.
// - m_Attributes, m_Samplers: the effect attributes and samplers the layer
//   reads; m_SecondaryAttributes, m_SecondarySamplers: the second groups the
//   front end reports (build time only).
// - m_Events (and m_RootEvent, the event the particles are spawned with):
//   name, flags (bit 0: referenced by a script), payloads (name, base type,
//   flags, kind, range slot) and an opaque build-data pointer.
// - m_SpatialLayers: local name, full name, cell size and payloads.
// - m_Renderers: one list per renderer class (Billboard, Ribbon, Mesh,
//   Triangle, Decal, Light, Sound).
// - m_SpawnStage, m_Stages: usage of spatial layers and events per program.
// - m_ConstantData (32-byte IR constants), m_RangeData (64-byte value
//   ranges): interned pools, 64-byte aligned; entries never move or go away,
//   since the slots above hold their indices.
//
// Look-ups by name take a CStringId; the null id 0 never matches (except in
// SEvent::FindPayload, which compares 0 like any id). The pointer forms
// answer the shared invalid record, which callers compare against and never
// modify. Indices are the identities the compiled programs and the storage
// use: once given out they stay valid.
//
// Name indexes: lists that grow past a few entries are indexed by name
// (first occurrence wins), so that adders that merge by name and the
// look-ups stay constant time. An index is kept by the adders; a list
// changed by other means (a take-over exchanging lists, a direct append)
// is noticed by its count and storage address, and then scanned until the
// next adder rebuilds the index. Names of records are never changed in
// place.
//
// Clear empties everything for a rebuild except the two pools and the
// random-seed modifier (a rebuild in place reuses its pool entries by value).
// Equality compares what the compiled programs depend on: stages, fields
// (name, type, size), attributes (name, type), events (name, payloads),
// spatial layers, samplers (name, definition), the pools, m_UsageFlags and
// m_BuildMode; not the renderers, the root event, the spawn stage nor the
// other scalars.
//
// No lock: the owning descriptor serialises writers; once built, the
// declaration is only read, from any thread. Nothing here logs.
#pragma once

#include "kr_types.h"
#include "kr_string.h"
#include "kr_string_id.h"
#include "kr_string_localized.h"
#include "kr_containers_array.h"
#include "kr_containers_small_array.h"
#include "kr_containers_hash.h"
#include "kr_memoryviews.h"
#include "cp_ir_value_range.h"
#include "cp_ir_module.h"
#include "ps_nodegraph_renderer_descriptions.h"

namespace Flarewisp
{
	class CBaseObject;

	namespace Nodegraph
	{
		struct SFrontendSampler;
		struct SFrontendAttribute;
		class CFrontendStageTable;
	}

	// Name id to first index over one list of a declaration; see the header
	// comment. Small lists are not indexed: a scan is faster.
	class CParticleDeclarationNameIndex
	{
	public:
		static constexpr u32	kMinIndexedCount = 16;

		// The index of the first record of `list` whose `name` member is
		// `nameId`; kInvalidIndex when none (or for id 0).
		template<typename T>
		u32		Find(const TArray<T> &list, CStringId T::*name, CStringId nameId) const;
		// After an adder appended the last record of `list` (`oldData` being
		// the list's storage before the append): indexes it, or rebuilds the
		// index when the list had changed by other means. An index that cannot
		// allocate is dropped (look-ups then scan).
		template<typename T>
		void	Appended(const TArray<T> &list, const void *oldData, CStringId T::*name);
		void	Reset();
		u64		AllocatedSize() const;

	private:
		bool	_InSync(const void *data, u32 count) const { return m_Valid && m_Data == data && m_Count == count; }
		template<typename T>
		void	_Rebuild(const TArray<T> &list, CStringId T::*name);

		THashMap<CStringId, u32>	m_Map;
		const void					*m_Data = nullptr;
		u32							m_Count = 0;
		bool						m_Valid = false;
	};

	struct SParticleDeclaration
	{
		// The 20 bytes an editor attaches to an attribute or sampler, kept
		// verbatim.
		struct SEditorData
		{
			u32		m_Word0 = 0;
			u64		m_Value = 0;
			u32		m_Word1 = 0;
			u32		m_Word2 = 0;
		};

		// m_FeatureFlags: what the layer was compiled to honour, one bit per
		// switch of its build options. The effect ORs its layers' bits, and
		// its instances ignore a teleport request, time scale or visibility
		// that none of its layers was built for (the scripts of such a layer
		// read the time scale 1 and rendering on).
		enum EFeatureFlags : u32
		{
			FeatureFlag_Deterministic = 1u << 0,	// per-particle random contexts ("--determinism")
			FeatureFlag_Teleport = 1u << 1,			// the instance's teleport requests ("--fx-teleport")
			FeatureFlag_TimeScale = 1u << 2,		// the instance's time scale ("--fx-time-scale")
			FeatureFlag_Visibility = 1u << 3,		// the instance's visibility ("--fx-visibility")
		};

		// m_UsageFlags: what the programs read of their instance's transforms
		// beyond its matrices, which the effect instance data decomposes
		// only for the effects whose layers ask for it (the effect ORs its
		// layers' bits).
		enum EUsageFlags : u32
		{
			Usage_EffectOrientations = 1u << 0,		// its rotations (and with them its scales)
			Usage_EffectScales = 1u << 1,			// its scales
		};

		static constexpr u32	kEditorValue0Default = 0x80000000u;
		static constexpr u32	kRendererClassCount = 7;	// ERendererClass, Billboard to Sound

		//--------------------------------------------------------------------
		// Records

		struct SStage
		{
			struct SSpatialLayerUsage
			{
				u32		m_InsertCount = 0;		// insertions per particle
				bool	m_HasQuery = false;

				bool	operator==(const SSpatialLayerUsage &o) const { return m_InsertCount == o.m_InsertCount && m_HasQuery == o.m_HasQuery; }
			};
			struct SEventUsage
			{
				u32		m_InitPayloadCount = 0;
				bool	m_BuildsAllPayloads = false;

				bool	operator==(const SEventUsage &o) const { return m_InitPayloadCount == o.m_InitPayloadCount && m_BuildsAllPayloads == o.m_BuildsAllPayloads; }
			};

			TArray<SSpatialLayerUsage>	m_SpatialLayerUsage;	// in the order of m_SpatialLayers
			TArray<SEventUsage>			m_EventUsage;			// in the order of m_Events
			u32							m_EventBuiltPayloadsCount = 0;
			u32							m_EventGeneratorCount = 0;

			SStage() = default;
			SStage(SStage &&) = default;
			SStage	&operator=(SStage &&) = default;
			SStage(const SStage &) = delete;
			SStage	&operator=(const SStage &) = delete;

			// Both usage lists element by element, then the two counters.
			bool	operator==(const SStage &other) const;
			bool	operator!=(const SStage &other) const { return !(*this == other); }
		};

		struct SField
		{
			enum EFlags : u32
			{
				Flag_Used = 1u << 0,
				Flag_ConstantCandidate = 1u << 2,
			};

			CStringId	m_NameId;
			u32			m_Type = 0;				// EBaseTypeID of one value
			u32			m_StorageSize = 0;		// bytes per particle
			u32			m_Flags = 0;
			u32			m_ConstantSlot = kInvalidIndex;		// into m_ConstantData: a constant field takes no storage
			u32			m_RangeSlot = kInvalidIndex;		// into m_RangeData

			SField() = default;
			SField(CStringId nameId, u32 type, u32 storageSize, u32 flags)
			:	m_NameId(nameId), m_Type(type), m_StorageSize(storageSize), m_Flags(flags) {}
		};

		struct SAttribute
		{
			CStringId			m_NameId;
			u32					m_Type = 0;				// EBaseTypeID
			u32					m_DataSemantic = 0;
			u32					m_Flags = 0;			// bit 0 read by a script; bits 1 to 5 from the description
			// Float lanes for float types and orientations, int lanes otherwise,
			// in the runtime frame as the front end compiled them: the default
			// as the layer reads it, the bounds (applying as flag bits 1 and 2
			// say) converted lane by lane (SAttributeStorage::ConvertBounds).
			u32					m_Min[4] = {};
			u32					m_Max[4] = {};
			u32					m_Default[4] = {};
			// The default as the export stores it (frame 0, an orientation's
			// Euler angles in radians), for the baker's attribute export; not
			// known (m_HasStoredDefault false) for a declaration read from a
			// compile cache.
			u32					m_StoredDefault[4] = {};
			bool				m_HasStoredDefault = false;
			CStringLocalized	m_Description;
			CStringLocalized	m_Category;
			TArray<CString>		m_EnumList;
			u32					m_EditorValue0 = kEditorValue0Default;
			u32					m_EditorValue1 = 0;
			TSmallArray<u64, 2>	m_SourceLocations;
			SEditorData			m_EditorData;

			SAttribute() = default;
			SAttribute(CStringId nameId, u32 type, u32 flags) : m_NameId(nameId), m_Type(type), m_Flags(flags) {}
			~SAttribute();
			SAttribute(const SAttribute &) = delete;
			SAttribute	&operator=(const SAttribute &) = delete;
		};

		struct SEvent
		{
			// Payload kinds.
			enum EPayloadKind : u32 { PayloadKind_Generic = 0, PayloadKind_XFormsPositions, PayloadKind_XFormsOrientations, PayloadKind_EmittedCount };
			static constexpr u32	kFlag_CheckPayloads = 1u;

			struct SPayload
			{
				CStringId	m_NameId;
				u32			m_Type = 0;				// EBaseTypeID
				u32			m_Flags = 0;
				u32			m_Kind = PayloadKind_Generic;
				u32			m_RangeSlot = kInvalidIndex;	// into the owner's range table

				bool	operator==(const SPayload &o) const
				{
					return m_NameId == o.m_NameId && m_Type == o.m_Type && m_Flags == o.m_Flags &&
						   m_Kind == o.m_Kind && m_RangeSlot == o.m_RangeSlot;
				}
			};

			CStringId			m_NameId;
			u32					m_Flags = 0;
			TArray<SPayload>	m_Payloads;
			const CBaseObject	*m_BuildData = nullptr;		// attached by the descriptor build; never read here

			SEvent() = default;
			explicit SEvent(CStringId nameId) : m_NameId(nameId) {}
			SEvent(const SEvent &) = delete;
			SEvent	&operator=(const SEvent &) = delete;
			SEvent(SEvent &&) = default;
			SEvent	&operator=(SEvent &&) = default;

			// Every member copied, range slots included. False when the payload
			// list cannot be copied (this one is then left with an empty list).
			bool	CopyFrom(const SEvent &other);
			// The index of the payload of that name (id 0 included), or
			// kInvalidIndex.
			u32		FindPayload(CStringId nameId) const;
			// The first payload of that kind, or kInvalidIndex.
			u32		FindPayloadByKind(u32 kind) const;
			// Every member equal (flags, build data and range slots included).
			bool	operator==(const SEvent &other) const;
			bool	operator!=(const SEvent &other) const { return !(*this == other); }
		};

		struct SSampler
		{
			enum ESamplerType : u32
			{
				SamplerType_None = 0,
				SamplerType_AnimTrack, SamplerType_Audio, SamplerType_Curve, SamplerType_EventStream, SamplerType_Geometry,
				SamplerType_Image, SamplerType_ImageAtlas, SamplerType_Grid, SamplerType_Text, SamplerType_VectorField,
			};
			static constexpr u32	kFlag_Plain = 1u << 1;		// declared by the layer, not an exported attribute sampler

			CStringId			m_NameId;
			CStringLocalized	m_Description;
			CStringLocalized	m_Category;
			u32					m_Flags = 0;
			u32					m_UsageFlags = 0;		// the sampling functions the scripts call
			u32					m_Type = SamplerType_None;
			const CBaseObject	*m_Definition = nullptr;	// not owned; identifies the sampler
			CString				m_Data;
			u32					m_EditorValue0 = kEditorValue0Default;
			u32					m_EditorValue1 = 0;
			TSmallArray<u64, 2>	m_SourceLocations;
			SEditorData			m_EditorData;

			SSampler(CStringId nameId, const CBaseObject *definition) : m_NameId(nameId), m_Definition(definition) {}
			// A nameless entry over a data text and a kind (the front end's
			// temporary declarations for default and path samplers).
			SSampler(const CString &data, u32 type) : m_Type(type), m_Data(data) {}
			~SSampler();
			SSampler(const SSampler &) = delete;
			SSampler	&operator=(const SSampler &) = delete;

			// m_UsageFlags bits, by sampler type.
			enum EUsage : u32
			{
				Usage_CurveSample = 0x1,			// "sample", "derive", "integrate"
				Usage_CurveSampleCDF = 0x2,			// "sampleCDF"
				Usage_CurveGeodesic = 0x4,			// "geodesicCursor", "geodesicLength"
				Usage_ImageSample = 0x4,			// "sample", "sampleChannel", "read", "readChannel"
				Usage_ImageDensity = 0x8,			// "sampleDensity", "remapDensity"
				// Geometry: component bits, then what else the shape must provide.
				Usage_GeometryPosition = 0x1,
				Usage_GeometryVelocity = 0x2,
				Usage_GeometryNormal = 0x4,
				Usage_GeometryTangent = 0x8,
				Usage_GeometryTexcoord0 = 0x10,
				Usage_GeometryTexcoordOther = 0x20,
				Usage_GeometryColor0 = 0x40,
				Usage_GeometryColorOther = 0x80,
				Usage_GeometryPCoords = 0x400,		// parametric coordinates are needed
				Usage_GeometryPCoordsFromUV = 0x800,
				Usage_GeometryIntersect = 0x1000,
				Usage_GeometryProject = 0x2000,
				Usage_GeometryContains = 0x4000,
				Usage_GeometryDistanceField = 0x8000,
				Usage_GeometryVertex = 0x10000,
				Usage_GeometrySurface = 0x20000,	// also "meshTriangleIDToVertexIDs"
				Usage_GeometryVolume = 0x40000,		// also "meshTetraIDToVertexIDs"
			};

			// The kind of a script compiler sampler base type (14 Curve to 23
			// EventStream); SamplerType_None for any other id.
			static u32	TypeFromBaseType(u32 baseTypeId);
			// The m_UsageFlags bits a call of the sampling function `function`
			// on a sampler of that type needs; 0 for names and types that need
			// nothing. Geometry names "sample[Vertex|Surface|Volume]<component>"
			// set the domain bit (none for a plain "sample"), Usage_GeometryPCoords
			// and the component's bit; an unknown component sets nothing.
			static u32	UsageFlagsOf(u32 samplerType, CStringView function);
		};

		// The name an attribute or attribute sampler of the layer is exported
		// under by its effect: the declared name without its four-character
		// prefix ("__a_Shape" is "Shape"); a name of four characters or fewer is
		// the empty name.
		static const char	*UnprefixedName(CStringId name);

		struct SSpatialLayer
		{
			struct SPayload
			{
				CStringId	m_NameId;
				u32			m_Type = 0;		// EBaseTypeID

				bool	operator==(const SPayload &o) const { return m_NameId == o.m_NameId && m_Type == o.m_Type; }
			};

			CStringId			m_LocalNameId;		// the name the layer's scripts use
			CString				m_Name;				// the layer's full name
			float				m_CellSize = 0.0f;
			TArray<SPayload>	m_Payloads;

			SSpatialLayer() = default;
			explicit SSpatialLayer(CStringId localNameId) : m_LocalNameId(localNameId) {}
			SSpatialLayer(SSpatialLayer &&) = default;
			SSpatialLayer	&operator=(SSpatialLayer &&) = default;
			SSpatialLayer(const SSpatialLayer &) = delete;
			SSpatialLayer	&operator=(const SSpatialLayer &) = delete;

			u32		FindPayload(CStringId nameId) const;
		};

		// One renderer of the layer (ps_renderer_declaration.h).
		typedef SRendererDeclaration	SRenderer;

		typedef TArray<SCompilerIRConstant, TArrayStaticController<64>>	CConstantPool;
		typedef TArray<SValueRange, TArrayStaticController<64>>			CRangePool;

		// The records answered by the pointer look-ups when nothing matches.
		static const SField		s_InvalidField;
		static const SAttribute	s_InvalidAttribute;
		static const SSampler	s_InvalidSampler;
		static const SEvent		s_InvalidEvent;

		//--------------------------------------------------------------------
		// Members

		SStage					m_SpawnStage;
		TSmallArray<SStage, 1>	m_Stages;			// one per row of compiled evolve programs
		TArray<SField>			m_Fields;
		TArray<SAttribute>		m_Attributes;
		TArray<SEvent>			m_Events;
		SEvent					m_RootEvent;		// the event the particles are spawned with
		TArray<SSampler>		m_Samplers;
		TArray<SSpatialLayer>	m_SpatialLayers;
		TArray<SRenderer>		m_Renderers[kRendererClassCount];
		u32						m_DebugDrawLineCountMax = 0;	// "debug.drawLine" call sites
		u32						m_DebugDrawValueCountMax = 0;	// "debug.drawValue" call sites
		TArray<SSampler>		m_SecondarySamplers;
		TArray<SAttribute>		m_SecondaryAttributes;
		CConstantPool			m_ConstantData;
		CRangePool				m_RangeData;
		u32						m_UsageFlags = 0;		// EUsageFlags the programs need
		bool					m_HasEvolutionSideEffects = false;
		bool					m_NeedsEvolveOnDeath = false;
		bool					m_IsFrameSubdividable = true;
		u32						m_BuildMode = 2;
		bool					m_Built = false;
		u32						m_FeatureFlags = 0;		// EFeatureFlags the build options allowed
		u32						m_RandomSeedModifier = 0;

		SParticleDeclaration() = default;
		~SParticleDeclaration() = default;
		SParticleDeclaration(const SParticleDeclaration &) = delete;
		SParticleDeclaration	&operator=(const SParticleDeclaration &) = delete;

		//--------------------------------------------------------------------
		// Whole declaration

		void	Clear();
		bool	operator==(const SParticleDeclaration &other) const;
		bool	operator!=(const SParticleDeclaration &other) const { return !(*this == other); }
		// Bytes of heap storage held (statistics).
		u64		GetMemoryFootprint() const;

		//--------------------------------------------------------------------
		// Look-ups (id 0 or no match: kInvalidIndex or the invalid record)

		u32		FindFieldIndex(CStringId nameId) const;
		u32		FindAttributeIndex(CStringId nameId) const;
		u32		FindSamplerIndex(CStringId nameId) const;
		u32		FindEventIndex(CStringId nameId) const;
		u32		FindSpatialLayerIndex(CStringId localNameId) const;
		const SField		&FindField(CStringId nameId) const;
		const SAttribute	&FindAttribute(CStringId nameId) const;
		const SSampler		&FindSampler(CStringId nameId) const;
		const SEvent		&FindEvent(CStringId nameId) const;
		// Exact comparison of all bytes.
		u32		FindConstant(const SCompilerIRConstant &value) const;
		u32		FindRange(const SValueRange &range) const;

		//--------------------------------------------------------------------
		// Adders: the record's index, kInvalidIndex when memory runs out

		// Appends (no look-up by name); both slots invalid, the range slot from
		// AddRange when a range is given.
		u32		AddField(CStringId nameId, u32 type, u32 storageSize, u32 flags, const SValueRange *range = nullptr);
		// The existing field of that name gets the flags ORed in and the larger
		// storage size; else a copy is appended.
		u32		AddOrMergeField(const SField &field);
		u32		AddAttribute(CStringId nameId, u32 type);
		u32		AddSampler(CStringId nameId, const CBaseObject *definition);
		// Appends a default event (no look-up by name).
		u32		AddEvent(CStringId nameId);
		// The existing event of that name (name not 0), unchanged; else a copy
		// with every payload's range slot invalid (they belong to the source's
		// range table).
		u32		AddEvent(const SEvent &event);
		// Appends a default spatial layer (no look-up by name).
		u32		AddSpatialLayer(CStringId localNameId);
		// Unique by local name like AddEvent of a record; copies the name and
		// the payloads.
		u32		AddSpatialLayer(const SSpatialLayer &layer);
		// A zeroed stage appended to m_Stages.
		u32		AddStage();
		// The index of an equal entry, else appended.
		u32		AddConstant(const SCompilerIRConstant &value);
		u32		AddRange(const SValueRange &range);

		// The front end's sampler and attribute records, appended in order to
		// m_Samplers / m_Attributes, or to the secondary lists. False at the
		// first failed append (the records appended so far stay).
		bool	AppendSamplers(TMemoryView<const Nodegraph::SFrontendSampler> samplers, bool secondary = false);
		bool	AppendAttributes(TMemoryView<const Nodegraph::SFrontendAttribute> attributes, bool secondary = false);

		//--------------------------------------------------------------------
		// Usage analysis

		// Completes the declaration from the compiled stage programs, stage by
		// stage, slot 0 to 5 (empty slots skipped): a read attribute or event
		// gets flag bit 0 (an event also counts as a side effect of its
		// program); a written external that is no field yet becomes one (flags
		// Flag_ConstantCandidate); a field an external reads gets Flag_Used; a
		// candidate stays one only while every program touching it stores the
		// same constant, and ends with that constant slot; the externals'
		// ranges are unioned into the range slot of fields that have none.
		// Calls: "insert" makes the layer not frame-subdividable, calls on a
		// sampler add its usage bits, "self.kill" and "self.readKillBit" mark
		// "self.metaData", "effect.orientation" / "effect.scale" / the axes
		// ("effect.axis...") and the transforms between the effect's frame
		// and the world ("xform_...", "dxformdx_...", "dxformdt_...") set
		// Usage_EffectOrientations / Usage_EffectScales / both, a function
		// with side effects sets m_HasEvolutionSideEffects (and, in slot 5,
		// m_NeedsEvolveOnDeath). Per stage, the most "debug.drawLine" and
		// "debug.drawValue" call sites of one program are added to the debug
		// draw counts. False when memory runs out (the declaration is then
		// partly completed and the build is abandoned).
		bool	GatherUsage(const Nodegraph::CFrontendStageTable &stages);

	private:
		CParticleDeclarationNameIndex	m_FieldNames;
		CParticleDeclarationNameIndex	m_AttributeNames;
		CParticleDeclarationNameIndex	m_SamplerNames;
		CParticleDeclarationNameIndex	m_EventNames;
		CParticleDeclarationNameIndex	m_SpatialLayerNames;
	};

	// The attribute and sampler records hold no pointer into themselves (their
	// strings, lists and localized texts point to separate blocks), so the
	// lists move them as bytes; this is what lets them live in a TArray
	// although localized strings have no move constructor.
	template<>
	struct TIsBitwiseRelocatable<SParticleDeclaration::SAttribute> { static constexpr bool value = true; };
	template<>
	struct TIsBitwiseRelocatable<SParticleDeclaration::SSampler> { static constexpr bool value = true; };
}
