// CFrontendOutput: what one layer's front-end build produces besides its IR
// programs: the samplers, spatial layers, events and attributes the programs
// use, the payload the layer receives, the value ranges, the renderer
// descriptions and their locations. The layer descriptor owns it (created
// once, an object allocation), clears it before every build and reads it
// afterwards; the build's passes fill it.
//
// Payload element lists (events and the received payload): name id, data
// type, flags, builtin kind (0 generic, 1 transform positions, 2 transform
// orientations, 3 emitted count) and value-range index. Flag bit 1 marks an
// element a program reads, bit 4 one a transform call uses; the others come
// from the declaration. Appending sets the flags to 0 and the range to
// kInvalidIndex; a list that cannot grow answers kInvalidIndex.
//
// Spatial payload element lists: name id, data type and a spare word.
//
// Clearing releases every entry of every list and resets the counters, but
// keeps the owning effect.
//
// The output is also the layer's compile state that the IR optimiser hands
// to the script built-ins' hooks (SIROptimizerOptions::m_Output): they read
// the build's options and its arguments (the layer's compile configuration)
// through it; both are set by the descriptor for the time of a build.
#pragma once

#include "ps_nodegraph_renderer_descriptions.h"
#include "ps_nodegraph_types.h"
#include "ps_samplers_resource_desc.h"

#include "kr_refcounter.h"
#include "kr_string_id.h"
#include "kr_string_localized.h"
#include "cp_ir_value_range.h"
#include "cp_message_stream.h"

namespace Flarewisp
{
	class CParticleEffect;
	class CParticleNodeTemplateExport;
	struct SEffectBuildOptions;
	struct SDescriptorBuildArgs;

	namespace Nodegraph
	{
		struct SPayloadElement
		{
			enum EFlags : u32
			{
				Flag_ReadByProgram = 1u << 1,
				Flag_UsedByTransform = 1u << 4,
			};
			CStringId	m_NameId;
			EDataType	m_Type = DataType_Auto;
			u32			m_Flags = 0;
			u32			m_Builtin = 0;
			u32			m_RangeIndex = kInvalidIndex;
		};

		struct SPayloadElementList
		{
			TArray<SPayloadElement>	m_Elements;

			u32		Count() const { return m_Elements.Count(); }
			u32		Find(CStringId nameId) const;
			u32		Append(CStringId nameId, EDataType type, u32 builtin);
		};

		struct SSpatialPayloadElement
		{
			CStringId	m_NameId;
			EDataType	m_Type = DataType_Auto;
			u32			m_Spare = 0;
		};

		struct SSpatialPayloadList
		{
			TArray<SSpatialPayloadElement>	m_Elements;

			u32		Count() const { return m_Elements.Count(); }
			u32		Find(CStringId nameId) const;
			u32		Append(CStringId nameId, EDataType type);
		};

		// A sampler the programs use: its symbol name, its sampler-data kind
		// (14 "dataCurve" to 23 "dataEventStream"), the resource object that
		// identifies it for sharing, its path, its two texts and where it was
		// declared.
		// The two texts are held apart (localized strings cannot move), so that
		// the entries can.
		struct SFrontendSampler
		{
			CString				m_Name;
			u32					m_Kind = 0;
			PResourceDescriptor	m_Key;
			CString				m_Path;
			SCompilerLocation	m_Location;

			SFrontendSampler() = default;
			~SFrontendSampler();
			SFrontendSampler(SFrontendSampler &&other);
			SFrontendSampler	&operator=(SFrontendSampler &&other);
			SFrontendSampler(const SFrontendSampler &) = delete;
			SFrontendSampler	&operator=(const SFrontendSampler &) = delete;

			// Copies of both texts; false when out of memory (the texts are
			// then empty).
			bool					SetTexts(const CStringLocalized &first, const CStringLocalized &second);
			// Text 0 or 1; the empty text when none was set.
			const CStringLocalized	&Text(u32 index) const;

		private:
			CStringLocalized	*m_Texts = nullptr;		// two, an object allocation
		};

		struct SFrontendSpatialLayer
		{
			u32						m_Id = kInvalidIndex;
			CString					m_Name;
			float					m_CellSize = 0.0f;
			SSpatialPayloadList		m_Payload;
		};

		struct SFrontendEvent
		{
			// Spawn-kick states.
			enum EKickState : u32 { KickState_Unknown = 0, KickState_FixedCount = 1, KickState_NeverKicked = 2 };

			CStringId				m_NameId;
			SPayloadElementList		m_Payload;
			u32						m_KickState = KickState_Unknown;
			u32						m_KickCount = 0;
			PResourceDescriptor		m_Resource;		// the event stream that feeds the event, or null
		};

		// An attribute: its name, type and the export node that declared it;
		// its default value in the runtime coordinate frame (four 32-bit words:
		// bools widened to 0/1, ints, floats, an orientation as the quaternion
		// x, y, z, w), its range (meaningful where the flags, the export's, are
		// set; both bounds converted lane by lane as
		// SAttributeStorage::ConvertBounds does, so a component the frame
		// negates has its minimum in m_Max), the default as the export stores
		// it (frame 0, an orientation's Euler angles in radians: what the
		// baker writes into the effect's declaration, which an orientation's
		// quaternion cannot give back bit for bit), its coordinate meta word,
		// and its category and description.
		// The two texts are held apart (localized strings cannot move), so that
		// the entries can.
		struct SFrontendAttribute
		{
			CStringId							m_NameId;
			EDataType							m_Type = DataType_Auto;
			const CParticleNodeTemplateExport	*m_Export = nullptr;
			u32									m_Default[4] = {};
			u32									m_Min[4] = {};
			u32									m_Max[4] = {};
			u32									m_StoredDefault[4] = {};
			u8									m_HasMin = 0;
			u8									m_HasMax = 0;
			u32									m_MetaWord = 0;

			SFrontendAttribute() = default;
			~SFrontendAttribute();
			SFrontendAttribute(SFrontendAttribute &&other);
			SFrontendAttribute	&operator=(SFrontendAttribute &&other);
			SFrontendAttribute(const SFrontendAttribute &) = delete;
			SFrontendAttribute	&operator=(const SFrontendAttribute &) = delete;

			// Copies of both texts; false when out of memory (the texts are
			// then empty).
			bool					SetTexts(const CStringLocalized &category, const CStringLocalized &description);
			// The empty text when none was set.
			const CStringLocalized	&Category() const;
			const CStringLocalized	&Description() const;

		private:
			CStringLocalized	*m_Texts = nullptr;		// category, description; an object allocation
		};

		// The payload the layer receives, named "self".
		struct SFrontendReceivedPayload
		{
			CStringId				m_NameId;
			SPayloadElementList		m_Payload;
		};

		class CFrontendOutput
		{
		public:
			static constexpr u32	kMaxEvents = 128;

			explicit CFrontendOutput(const CParticleEffect *effect = nullptr);
			~CFrontendOutput();
			CFrontendOutput(const CFrontendOutput &) = delete;
			CFrontendOutput	&operator=(const CFrontendOutput &) = delete;

			// An object allocation of a new output; null when out of memory.
			static CFrontendOutput	*Create(const CParticleEffect *effect);
			static void				Destroy(CFrontendOutput *output);

			// Every list emptied, the counters reset; the effect stays.
			void	Clear();

			// The index of an equal range, appended when missing; kInvalidIndex
			// when the table cannot grow.
			u32		InternRange(const SValueRange &range);
			u32		FindEvent(CStringId nameId) const;
			u32		FindSpatialLayer(u32 id) const;
			u32		FindAttribute(CStringId nameId) const;

			TArray<SFrontendSampler>		m_Samplers;
			TArray<SFrontendSpatialLayer>	m_SpatialLayers;
			TArray<SFrontendEvent>			m_Events;
			TArray<SFrontendAttribute>		m_Attributes;
			SFrontendReceivedPayload		m_ReceivedPayload;
			s32								m_Value0 = 0;
			u32								m_Index0 = kInvalidIndex;
			u64								m_Value1 = 0;
			TArray<SValueRange>				m_Ranges;
			CFrontendRenderers				m_Renderers;
			TArray<SCompilerLocation>		m_RendererLocations;		// one per description, flat order
			TArray<SFrontendSampler>		m_RemovedSamplers;
			TArray<SFrontendAttribute>		m_RepeatedAttributes;
			const SEffectBuildOptions		*m_BuildOptions = nullptr;	// the build's options, set by the descriptor
			const SDescriptorBuildArgs		*m_BuildArgs = nullptr;		// the build's arguments, set with them
			const CParticleEffect			*m_Effect = nullptr;
			u32								m_StageCount = 0;
		};
	}
}
