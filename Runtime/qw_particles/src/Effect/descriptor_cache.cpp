// A layer descriptor rebuilt from the layer's compile cache, without
// compiling: the inverse of BuildLayerCompileCache. The cache comes from a
// file and is outside input: every count, slot, kind and link is checked
// before it sizes or indexes anything, and any violation drops the whole
// descriptor (nothing is logged; a baked layer that does not load is
// simply absent). What reads well record by record must still agree as a
// whole before the layer's settings apply: its fields, renderer inputs and
// programs are checked against each other (descriptor_cache_checks.h), and
// the caller is told what disagrees (the connection map refuses the effect).
#include "descriptor_cache_checks.h"
#include "ps_descriptor.h"
#include "ps_descriptor_cache_programs.h"
#include "ps_effect.h"
#include "ps_compile_cache_names.h"
#include "ps_compile_targets.h"
#include "ps_layer_compile_cache.h"
#include "ps_layer_compile_cache_writers.h"
#include "ps_units.h"

#include "cp_value_types.h"
#include "kr_call_context.h"
#include "kr_mem.h"
#include "kr_profiler_scope.h"
#include "kr_units.h"

#include <atomic>
#include <string.h>

namespace Flarewisp
{
	namespace
	{
		// Turns the linked records of a layer's compile cache into a CParticleDescriptor.
		// FromCache creates the descriptor, ReadDeclaration fills its declaration and
		// implementation list by list, CheckDeclaration compares the results with each other, and
		// ApplySettings marks the layer built. The Read helpers write straight into that one
		// descriptor and return false at the first bad record; they undo nothing, because
		// FromCache then lets go of the half-filled object. Order matters: constant and range data
		// are sized before the fields that index them, and the settings come last because they
		// publish the built state.
		typedef SParticleDeclaration	SDecl;

		// Above this an additional renderer input index would size the list to
		// billions of entries.
		static constexpr u32	kMaxAdditionalInput = 0xFFFFu;
		// One past the last base type, so it cannot be mistaken for a real one. It marks an entry
		// of the additional-input list that no record has filled.
		static constexpr u32	kNoAdditionalType = u32(BaseType_Last) + 1;

		// Gives null when the slot holds an object of another class, so one null test covers the
		// class check too. Records a list needs are refused on null; the spawn stage, the root
		// event and a sampler's default resource may be absent.
		template<typename C, typename L>
		const C	*Linked(const L &link)
		{
			// A loaded file may put an object of any class in a slot.
			return HBO::Cast<C>(static_cast<const HBO::PLinkValue&>(link).Get());
		}

		// Used after a name from the file has become an id, to refuse a record whose id does not
		// carry exactly the file's text. The length test for zero keeps memcmp away from the data
		// pointers of empty strings.
		bool	SameText(CStringId id, const CString &text)
		{
			const CStringView	a = id.ToStringView();
			const CStringView	b = text.View();
			return a.Length() == b.Length() && (a.Length() == 0 || memcmp(a.Data(), b.Data(), a.Length()) == 0);
		}

		// -1 is the file's "no slot". With a count of 3, the values -1, 0, 1 and 2 pass, while 3
		// and -2 fail; with a count of 0 only -1 passes.
		bool	ValidSlot(s32 slot, u32 count) { return slot == -1 || (slot >= 0 && u32(slot) < count); }
		// Call it only on a slot ValidSlot has accepted: any other negative number would turn into
		// a huge index here instead of kInvalidIndex.
		u32		StoredSlot(s32 slot) { return slot == -1 ? kInvalidIndex : u32(slot); }

		// Usage entries are matched by position, so a link that does not resolve fails the stage;
		// skipping it would leave a default entry standing in for a real layer or event.
		bool	ReadStage(SDecl::SStage &stage, const CLayerCompileCacheStage &record)
		{
			const u32	spatialCount = record.m_SpatialLayerUsage.Count();
			const u32	eventCount = record.m_EventUsage.Count();
			if (!stage.m_SpatialLayerUsage.Resize(spatialCount) || !stage.m_EventUsage.Resize(eventCount))
				return false;
			for (u32 i = 0; i < spatialCount; ++i)
			{
				const CLayerCompileCacheStageSpatialLayerUsage	*usage = Linked<CLayerCompileCacheStageSpatialLayerUsage>(record.m_SpatialLayerUsage[i]);
				if (usage == nullptr)
					return false;
				stage.m_SpatialLayerUsage[i].m_InsertCount = usage->m_InsertCount;
				stage.m_SpatialLayerUsage[i].m_HasQuery = usage->m_HasQuery;
			}
			for (u32 i = 0; i < eventCount; ++i)
			{
				const CLayerCompileCacheStageEventUsage	*usage = Linked<CLayerCompileCacheStageEventUsage>(record.m_EventUsage[i]);
				if (usage == nullptr)
					return false;
				stage.m_EventUsage[i].m_InitPayloadCount = usage->m_InitPayloadCount;
				stage.m_EventUsage[i].m_BuildsAllPayloads = usage->m_BuildsAllPayloads;
			}
			stage.m_EventBuiltPayloadsCount = record.m_EventBuiltPayloadsCount;
			stage.m_EventGeneratorCount = record.m_EventGeneratorCount;
			return true;
		}

		// Needs m_ConstantData and m_RangeData at their final size, since the slots are checked
		// against their counts. A field name comes from its key: either a number held in the key
		// itself or an entry of the cache's string table.
		bool	ReadFields(SDecl &decl, const CLayerCompileCache &cache)
		{
			const TMemoryView<const CString>	strings = cache.m_StringTable.View();
			for (const auto &link : cache.m_Fields)
			{
				const CLayerCompileCacheField	*record = Linked<CLayerCompileCacheField>(link);
				if (record == nullptr)
					return false;
				// A number past the last one is refused here, so that a hostile
				// file never reaches the name mapping's assertion.
				const u32		key = record->m_FieldNameID;
				// The invalid key is ruled out before its numbered bit is looked at, so it is
				// never taken for a number. It goes on to NameFromCacheKey like a string key, and
				// an empty result is refused below.
				const bool		numbered = key != CompileCacheNames::kInvalidKey && (key & CompileCacheNames::kKeyNumbered) != 0;
				if (numbered && (key & ~CompileCacheNames::kKeyNumbered) > CompileCacheNames::kMaxFieldNumber)
					return false;
				const CStringId	name = NameFromCacheKey(key, strings);
				if (name.Empty() ||
					!ValidSlot(record->m_FieldConstantSlot, decl.m_ConstantData.Count()) ||
					!ValidSlot(record->m_FieldRangeSlot, decl.m_RangeData.Count()))
					return false;
				const u32	index = decl.AddField(name, record->m_FieldType, record->m_FieldStorageSize, record->m_FieldFlags);
				if (index == kInvalidIndex)
					return false;
				// The slots were checked before AddField, so a stored slot is either inside its
				// array or kInvalidIndex, and later readers need only test for the latter.
				decl.m_Fields[index].m_ConstantSlot = StoredSlot(record->m_FieldConstantSlot);
				decl.m_Fields[index].m_RangeSlot = StoredSlot(record->m_FieldRangeSlot);
			}
			return true;
		}

		bool	ReadAttributes(SDecl &decl, const CLayerCompileCache &cache)
		{
			for (const auto &link : cache.m_Attribs)
			{
				// The type is used to look up BaseTypeDesc further down, so it is refused here
				// first, negative values included.
				const CLayerCompileCacheAttrib	*record = Linked<CLayerCompileCacheAttrib>(link);
				if (record == nullptr || !Compiler::IsValidBaseType(s32(record->m_AttrType)) || s32(record->m_AttrType) < 0)
					return false;
				const CStringId	name(record->m_AttrName);
				const u32		index = decl.AddAttribute(name, record->m_AttrType);
				if (index == kInvalidIndex)
					return false;
				SDecl::SAttribute	&attribute = decl.m_Attributes[index];
				if (!SameText(attribute.m_NameId, record->m_AttrName))
					return false;
				attribute.m_DataSemantic = u32(record->m_AttrDataSemantic);
				attribute.m_Flags = record->m_AttrFlags;
				if (!attribute.m_Description.Assign(record->m_AttrDescription))
					return false;
				// The record holds each limit twice, as floats and as integers, and only the pair
				// matching the type is used. The bits are copied unconverted into m_Min, m_Max and
				// m_Default, so an integer maximum of 10 stays the integer 10 and does not become
				// the float pattern 0x41200000. Whoever reads these fields must go by the
				// attribute's type.
				const bool	isFloat = Compiler::BaseTypeDesc(s32(record->m_AttrType)).m_IsFloat != 0;
				static_assert(sizeof(attribute.m_Min) == sizeof(CFloat4) && sizeof(attribute.m_Min) == sizeof(CInt4));
				memcpy(attribute.m_Min, isFloat ? static_cast<const void*>(&record->m_AttrMinF4) : &record->m_AttrMinI4, sizeof(attribute.m_Min));
				memcpy(attribute.m_Max, isFloat ? static_cast<const void*>(&record->m_AttrMaxF4) : &record->m_AttrMaxI4, sizeof(attribute.m_Max));
				memcpy(attribute.m_Default, isFloat ? static_cast<const void*>(&record->m_AttrDefaultValueF4) : &record->m_AttrDefaultValueI4, sizeof(attribute.m_Default));
			}
			return true;
		}

		// Two lists of the file end up in the one m_Samplers array: samplers exposed as attributes
		// first, then the plain ones, which kFlag_Plain tells apart. A default resource that is
		// missing or of another class is passed on as null and does not fail the record.
		bool	ReadSamplers(SDecl &decl, const CLayerCompileCache &cache)
		{
			for (const auto &link : cache.m_AttribSamplers)
			{
				const CLayerCompileCacheAttribSampler	*record = Linked<CLayerCompileCacheAttribSampler>(link);
				if (record == nullptr)
					return false;
				const u32	index = decl.AddSampler(CStringId(record->m_AttrName), Linked<CResourceDescriptor>(record->m_AttrDefaultDefinition));
				if (index == kInvalidIndex)
					return false;
				SDecl::SSampler	&sampler = decl.m_Samplers[index];
				if (!SameText(sampler.m_NameId, record->m_AttrName) || !sampler.m_Description.Assign(record->m_AttrDescription))
					return false;
				sampler.m_UsageFlags = record->m_AttrUsageFlags;
				sampler.m_Type = u32(record->m_AttrDefaultType);
				sampler.m_Data = record->m_AttrDefaultData;
			}
			for (const auto &link : cache.m_Samplers)
			{
				const CLayerCompileCacheSampler	*record = Linked<CLayerCompileCacheSampler>(link);
				if (record == nullptr)
					return false;
				const u32	index = decl.AddSampler(CStringId(record->m_SamplerName), Linked<CResourceDescriptor>(record->m_Sampler));
				if (index == kInvalidIndex)
					return false;
				SDecl::SSampler	&sampler = decl.m_Samplers[index];
				sampler.m_Flags |= SDecl::SSampler::kFlag_Plain;
				sampler.m_UsageFlags = record->m_SamplerUsageFlags;
				sampler.m_Type = u32(record->m_SamplerType);
				sampler.m_Data = record->m_SamplerData;
			}
			return true;
		}

		// The event's m_NameId must be set before the call, as it is compared with the record's
		// name once the payloads have been read.
		bool	ReadEvent(SDecl &decl, SDecl::SEvent &event, const CLayerCompileCacheEvent &record)
		{
			return LayerCompileCache::ReadEventPayloads(decl, event, &record) && SameText(event.m_NameId, record.m_EventName);
		}

		bool	ReadEvents(SDecl &decl, const CLayerCompileCache &cache)
		{
			for (const auto &link : cache.m_Events)
			{
				const CLayerCompileCacheEvent	*record = Linked<CLayerCompileCacheEvent>(link);
				if (record == nullptr)
					return false;
				const u32	index = decl.AddEvent(CStringId(record->m_EventName));
				if (index == kInvalidIndex || !ReadEvent(decl, decl.m_Events[index], *record))
					return false;
			}
			// A cache without a root event is accepted, and m_RootEvent then keeps its initial
			// state.
			if (const CLayerCompileCacheEvent *root = Linked<CLayerCompileCacheEvent>(cache.m_RootEvent))
			{
				// The root event lives outside m_Events and does not go through AddEvent, so its
				// name is set by hand for the check in ReadEvent.
				decl.m_RootEvent.m_NameId = CStringId(root->m_EventName);
				if (!ReadEvent(decl, decl.m_RootEvent, *root))
					return false;
			}
			return true;
		}

		// A layer carries two names, and both must be present: the local one becomes the id it is
		// added under, the other is kept as a plain string.
		bool	ReadSpatialLayers(SDecl &decl, const CLayerCompileCache &cache)
		{
			for (const auto &link : cache.m_SpatialLayers)
			{
				const CLayerCompileCacheSpatialLayer	*record = Linked<CLayerCompileCacheSpatialLayer>(link);
				if (record == nullptr || record->m_SpatialLayerName.Empty())
					return false;
				const CStringId	localName(record->m_SpatialLayerLocalName);
				if (localName.Empty())
					return false;
				const u32	index = decl.AddSpatialLayer(localName);
				if (index == kInvalidIndex)
					return false;
				SDecl::SSpatialLayer	&layer = decl.m_SpatialLayers[index];
				layer.m_Name = record->m_SpatialLayerName;
				layer.m_CellSize = record->m_SpatialLayerCellSize;
				const u32	payloadCount = record->m_SpatialLayerPayload.Count();
				if (!layer.m_Payloads.Resize(payloadCount))
					return false;
				for (u32 i = 0; i < payloadCount; ++i)
				{
					const CLayerCompileCacheSpatialLayerPayload	*payload = Linked<CLayerCompileCacheSpatialLayerPayload>(record->m_SpatialLayerPayload[i]);
					if (payload == nullptr)
						return false;
					layer.m_Payloads[i].m_NameId = CStringId(payload->m_PayloadName);
					layer.m_Payloads[i].m_Type = payload->m_PayloadType;
				}
				// Both names are compared after being stored, so a copy that did not come through
				// whole refuses the layer.
				if (!SameText(layer.m_LocalNameId, record->m_SpatialLayerLocalName) || layer.m_Name != record->m_SpatialLayerName)
					return false;
			}
			return true;
		}

		// Each record goes into m_Inputs in file order. Those with a semantic at or past
		// kFirstAdditionalInput also describe a named field, placed in m_AdditionalInputs by its
		// semantic and not by its order in the file.
		bool	ReadRendererInputs(SDecl::SRenderer &renderer, const CLayerCompileCacheRenderer &record)
		{
			if (!renderer.m_Inputs.Reserve(record.m_Streams.Count()))
				return false;
			for (const auto &link : record.m_Streams)
			{
				const CLayerCompileCacheRendererParticleInput	*input = Linked<CLayerCompileCacheRendererParticleInput>(link);
				if (input == nullptr)
					return false;
				SRendererInput	entry;
				entry.m_Semantic = input->m_Semantic;
				entry.m_StreamId = input->m_IndexInStorage;
				if (renderer.m_Inputs.PushBack(entry) == kInvalidIndex)
					return false;
				const s32	semantic = s32(input->m_Semantic);
				if (semantic < s32(SDecl::SRenderer::kFirstAdditionalInput))
					continue;
				const u32	n = u32(semantic) - SDecl::SRenderer::kFirstAdditionalInput;
				// Tested before n sizes the list: one record with a large semantic would otherwise
				// decide how much memory is asked for.
				if (n > kMaxAdditionalInput)
					return false;
				TArray<Nodegraph::SRendererAdditionalField>	&additional = renderer.m_AdditionalInputs;
				const u32	oldCount = additional.Count();
				// The list only grows, so records may come in any order. If the first has n = 3,
				// the list gets four entries and 0 to 2 stay blank; a later n = 1 fills its gap
				// without resizing. If two records share an n, the later one wins.
				if (oldCount <= n)
				{
					if (!additional.Resize(u64(n) + 1))
						return false;
					// New entries are blanked explicitly, so that an index the file never
					// describes shows as an empty name with kNoAdditionalType.
					for (u32 i = oldCount; i <= n; ++i)
					{
						additional[i].m_Name = CStringId();
						additional[i].m_Type = kNoAdditionalType;
					}
				}
				additional[n].m_Name = CStringId(input->m_AdditionalFieldName);
				additional[n].m_Type = u32(input->m_AdditionalFieldType);
			}
			return true;
		}

		// Properties keep their file order. The type number decides which part of the record holds
		// the value, and a property of a type outside 0 to 15 is kept with its name, type and
		// semantic but no value copied.
		bool	ReadRendererProperties(SDecl::SRenderer &renderer, const CLayerCompileCacheRenderer &record)
		{
			if (!renderer.m_Properties.Reserve(record.m_Properties.Count()))
				return false;
			for (const auto &link : record.m_Properties)
			{
				const CLayerCompileCacheRendererProperty	*source = Linked<CLayerCompileCacheRendererProperty>(link);
				if (source == nullptr)
					return false;
				Nodegraph::SRendererProperty	property;
				property.m_Name = CStringId(source->m_PropertyName);
				property.m_Type = u32(source->m_PropertyType);
				property.m_Semantic = u32(source->m_PropertySemantic);
				// Types 0 and 1 are reduced to 0 or 1, so a stored 7 is held as 1 and the three
				// other words are not taken over.
				if (source->m_PropertyType == 0 || source->m_PropertyType == 1)
					property.m_Value[0] = source->m_PropertyValueNumeric[0] != 0 ? 1u : 0u;
				else if (source->m_PropertyType >= 2 && source->m_PropertyType <= 11)
				{
					// All four words are copied whatever the type, as raw bits; how many of them
					// count is for the reader of the type to know.
					for (u32 i = 0; i < 4; ++i)
						property.m_Value[i] = source->m_PropertyValueNumeric[i];
				}
				else if (source->m_PropertyType >= 12 && source->m_PropertyType <= 15)
					property.m_Path = source->m_PropertyValueStr;
				if (renderer.m_Properties.PushBack(static_cast<Nodegraph::SRendererProperty&&>(property)) == kInvalidIndex)
					return false;
			}
			return true;
		}

		bool	ReadRenderers(SDecl &decl, const CLayerCompileCache &cache)
		{
			for (const auto &link : cache.m_Renderers)
			{
				const CLayerCompileCacheRenderer	*record = Linked<CLayerCompileCacheRenderer>(link);
				// The class picks an element of the m_Renderers array, so both ends of its range
				// are checked before it is used as an index.
				if (record == nullptr || record->m_RendererClass < 0 || u32(record->m_RendererClass) >= SDecl::kRendererClassCount)
					return false;
				TArray<SDecl::SRenderer>	&list = decl.m_Renderers[record->m_RendererClass];
				const u32	index = list.PushBack(SDecl::SRenderer());
				if (index == kInvalidIndex)
					return false;
				// The reference is taken after the push, which may move the list, and is used only
				// until the next record is read.
				SDecl::SRenderer	&renderer = list[index];
				renderer.m_RendererUID = record->m_RendererUID;
				renderer.m_MaterialPath = record->m_MaterialPath;
				// With room reserved for every path, the pushes below do not need to grow the
				// list, which is why their results are not tested.
				if (!renderer.m_InterfacePaths.Reserve(record->m_InterfacePaths.Count()))
					return false;
				for (const CString &path : record->m_InterfacePaths)
					renderer.m_InterfacePaths.PushBack(path);
				if (!ReadRendererInputs(renderer, *record) || !ReadRendererProperties(renderer, *record))
					return false;
			}
			return true;
		}

		// Sorts a flat list of blobs into one entry per back-end name. Two blobs with the same
		// name share an entry, in file order, and a new name opens a new one. It is called once
		// for the layer's programs and once for the event programs.
		bool	ReadPrograms(TArray<SBackendPrograms> &table, const HBO::TFieldArray<HBO::TClassLink<CCompilerBlobCache>> &blobs)
		{
			for (const auto &link : blobs)
			{
				// Unlike the other lists, an empty or foreign link is skipped here: programs are
				// found by name, so a gap shifts nothing.
				const CCompilerBlobCache	*blob = Linked<CCompilerBlobCache>(link);
				if (blob == nullptr)
					continue;
				// Older caches name the list "<target>/<back end>".
				const CStringId	name(Compiler::ProgramListName(blob->m_ClassName.View()));
				u32	entry = kInvalidIndex;
				// The loop condition also tests entry, so the search stops at the first match and
				// a later pass cannot overwrite it.
				for (u32 i = 0; i < table.Count() && entry == kInvalidIndex; ++i)
					entry = table[i].m_Name == name ? i : kInvalidIndex;
				if (entry == kInvalidIndex)
					entry = BytecodeCache::AppendBackend(table, name);
				if (entry == kInvalidIndex)
					return false;
				// FromBlobCache also gives null for a blob that is present but unusable, and that
				// fails the whole list.
				const PBytecodeCache	program = CBytecodeCache::FromBlobCache(blob);
				if (program == nullptr || BytecodeCache::AppendProgram(table[entry], program.Get()) == kInvalidIndex)
					return false;
			}
			return true;
		}

		// The waiting states are stored as one flat run of words, kSlotCount for each stage, so
		// stage i starts at word i * kSlotCount.
		bool	ReadImplementation(SParticleImplementationCache &impl, const CLayerCompileCache &cache)
		{
			impl.m_ActiveEvaluatorMask = cache.m_ActiveEvaluatorMask;
			const u64	stageCount = cache.m_WaitingStates_StageCount;
			// Computed in 64 bits so that the product does not wrap. It is compared with the words
			// present before m_WaitingStates is sized, which keeps the stage count within what the
			// file really holds; surplus words are ignored.
			const u64	needed = stageCount * SParticleImplementationCache::kSlotCount;
			if (cache.m_WaitingStates_FlattenValues.Count() < needed || !impl.m_WaitingStates.Resize(stageCount))
				return false;
			const u32	*values = cache.m_WaitingStates_FlattenValues.Data();
			for (u64 i = 0; i < stageCount; ++i)
				memcpy(impl.m_WaitingStates[u32(i)].m_Slots, values + i * SParticleImplementationCache::kSlotCount, sizeof(impl.m_WaitingStates[0].m_Slots));
			return true;
		}

		// The part of the record that does not read, or null when it reads.
		const char	*ReadDeclaration(CParticleDescriptor &descriptor, const CLayerCompileCache &cache)
		{
			SDecl	&decl = descriptor.m_Declaration;
			// Attribute samplers and plain samplers share one array, so their counts are added, in
			// 64 bits to keep the sum from wrapping.
			if (!decl.m_Fields.Reserve(cache.m_Fields.Count()) ||
				!decl.m_Attributes.Reserve(cache.m_Attribs.Count()) ||
				!decl.m_Events.Reserve(cache.m_Events.Count()) ||
				!decl.m_Samplers.Reserve(u64(cache.m_Samplers.Count()) + cache.m_AttribSamplers.Count()))
				return "out of memory";

			const u32	constantWords = cache.m_ConstantData.Count();
			const u32	rangeWords = cache.m_RangeData.Count();
			// The copies below write whole words over these structs, so their sizes must match the
			// file's layout exactly: two CUint4 for a constant, four for a range.
			static_assert(sizeof(SCompilerIRConstant) == 2 * sizeof(CUint4) && sizeof(SValueRange) == 4 * sizeof(CUint4));
			// Six constant words make three constants; seven would leave half of one and are
			// refused, as are ten range words, which would make two and a half ranges.
			if ((constantWords % 2) != 0 || (rangeWords % 4) != 0)
				return "its constant or range data is not whole";
			if (!decl.m_ConstantData.Resize(constantWords / 2) || !decl.m_RangeData.Resize(rangeWords / 4))
				return "out of memory";
			// Empty arrays are skipped because memcpy must not be given a null pointer, even for
			// zero bytes.
			if (constantWords != 0)
				memcpy(static_cast<void*>(decl.m_ConstantData.Data()), cache.m_ConstantData.Data(), u64(constantWords) * sizeof(CUint4));
			if (rangeWords != 0)
				memcpy(static_cast<void*>(decl.m_RangeData.Data()), cache.m_RangeData.Data(), u64(rangeWords) * sizeof(CUint4));

			// The spawn stage is optional and kept apart from m_Stages. If it is there, it still
			// has to read in full.
			if (const CLayerCompileCacheStage *spawn = Linked<CLayerCompileCacheStage>(cache.m_SpawnStage))
			{
				if (!ReadStage(decl.m_SpawnStage, *spawn))
					return "its spawn stage record does not read";
			}
			for (const auto &link : cache.m_Stages)
			{
				const CLayerCompileCacheStage	*record = Linked<CLayerCompileCacheStage>(link);
				if (record == nullptr)
					return "a stage it lists is not a stage record of the file";
				const u32	index = decl.AddStage();
				if (index == kInvalidIndex || !ReadStage(decl.m_Stages[index], *record))
					return "its stage records do not read";
			}
			if (!ReadFields(decl, cache))
				return "its field records do not read";
			if (!ReadAttributes(decl, cache))
				return "its attribute records do not read";
			if (!ReadSamplers(decl, cache))
				return "its sampler records do not read";
			if (!ReadEvents(decl, cache))
				return "its event records do not read";
			if (!ReadSpatialLayers(decl, cache))
				return "its spatial-layer records do not read";
			// The renderer datas are created only once every renderer has been read; a failure of
			// either step is reported with the same text.
			if (!ReadRenderers(decl, cache) || !descriptor.CreateRendererDatas())
				return "its renderer records do not read";
			if (!ReadPrograms(descriptor.m_Implementation.m_Backends, cache.m_BlobCache_Backends) ||
				!ReadPrograms(descriptor.m_Implementation.m_EventBackends, cache.m_BlobCache_EventBackends))
				return "its program records do not read";
			if (!ReadImplementation(descriptor.m_Implementation, cache))
				return "its waiting states do not read";
			// Both calls work from what the descriptor already holds, so they stay behind the
			// steps that fill it.
			if (!descriptor.BuildStreamDef() || !descriptor.CreateSpatialDescriptors())
				return "its streams cannot be laid out";
			return nullptr;
		}

		// Call it only after CheckDeclaration has agreed. It has no way to report failure, and it
		// makes the descriptor count as built.
		void	ApplySettings(CParticleDescriptor &descriptor, const CLayerCompileCache &cache)
		{
			SDecl	&decl = descriptor.m_Declaration;
			decl.m_DebugDrawLineCountMax = cache.m_DebugDrawLineCountMax;
			decl.m_DebugDrawValueCountMax = cache.m_DebugDrawValueCountMax;
			decl.m_UsageFlags = cache.m_UsageFlags;
			decl.m_HasEvolutionSideEffects = cache.m_HasEvolutionSideEffects;
			decl.m_NeedsEvolveOnDeath = cache.m_NeedsEvolveOnDeath;
			decl.m_IsFrameSubdividable = cache.m_IsFrameSubdividable;
			decl.m_FeatureFlags = cache.m_FeatureFlags;
			decl.m_RandomSeedModifier = cache.m_RandomSeedModifier;
			// The usage and feature flags are held by the descriptor as well as by its
			// declaration; both are set from the same cache values so that they agree.
			descriptor.UsageFlags = cache.m_UsageFlags;
			descriptor.FeatureFlags = cache.m_FeatureFlags;

			decl.m_Built = true;
			descriptor.m_Usable = true;
			// Whoever sees the built state sees the whole declaration.
			std::atomic_thread_fence(std::memory_order_seq_cst);
			std::atomic_ref<u32>(descriptor.m_State).exchange(CParticleDescriptor::State_Built);

			descriptor.LayerName = cache.m_LayerName;
			descriptor.SetSimulationPreferences(u32(cache.m_PreferredSimLocation), u32(cache.m_PreferredStorageSize), u32(cache.m_PreferredLocalization));
			descriptor.LayerSimulationFenceId = cache.m_LayerSimulationFenceId;
			for (const u32 fence : cache.m_LayerSimulationFenceDependsOn)
				descriptor.AddSimulationFenceDependency(fence);
			descriptor.SetGPUMaxSpawnCount(cache.m_GPUMaxSpawnCount);
			descriptor.SetMicroUpdates(cache.m_MicroUpdatesMaxCount, cache.m_MicroUpdatesFixedDt, cache.m_MicroUpdatesTargetDt);
			// Stored in metres; the descriptor holds the host's unit. A
			// negative distance ("none") stays -1 whatever the unit.
			const float	ratio = Units::DistanceRatio(0, Units::GlobalDistanceUnit());
			// With a host that works in centimetres, a stored 5 becomes 500, while a stored -3
			// becomes -1. Each distance is treated by itself, so one may be "none" while the other
			// is set.
			const float	lodMin = cache.m_LODDistanceMin < 0.0f ? -1.0f : cache.m_LODDistanceMin * ratio;
			const float	lodMax = cache.m_LODDistanceMax < 0.0f ? -1.0f : cache.m_LODDistanceMax * ratio;
			descriptor.SetLODSettings(cache.m_LODMetricOverride, lodMin, lodMax);
			descriptor.SetPrewarmSettings(u32(cache.m_PrewarmPreferredSubdivision), cache.m_PrewarmMaxTickCount, cache.m_PrewarmMaxTickDelta);
		}
	}

	// Returns null on any failure, and the two out strings tell the kinds apart: outFailure is set
	// when the cache cannot be read, outDisagreement when it reads but its parts contradict each
	// other. Either pointer may be null. A null effect or cache gives null with both strings
	// untouched.
	TRefPtr<CParticleDescriptor>	CParticleDescriptor::FromCache(const CParticleEffect *effect, const CLayerCompileCache *cache, CString *outDisagreement,
																  CString *outFailure)
	{
		const CBaseObjectFile	*file = effect != nullptr ? effect->File() : nullptr;
		const char				*path = file != nullptr && !file->Path().Empty() ? file->Path().Str() : "<n/a>";
		// The path points into the file's own string, or to a literal when there is none, and the
		// note must stay in scope for the whole load to name the asset.
		CScopedCallContext		note("Asset", path);
		const auto	fail = [outFailure](const char *what) -> TRefPtr<CParticleDescriptor>
		{
			if (outFailure != nullptr)
				*outFailure = what;
			return nullptr;
		};
		if (effect == nullptr || cache == nullptr)
			return nullptr;
		// Exactly 128 events still pass. The test comes before the descriptor is created, so an
		// oversized cache costs no allocation.
		if (cache->m_Events.Count() > 128)
			return fail("it declares more than 128 events");

		// Held by a counted reference from the start, so each early return below also releases
		// what has been built so far.
		TRefPtr<CParticleDescriptor>	descriptor = Mem::New<CParticleDescriptor>(effect);
		if (descriptor == nullptr)
			return fail("out of memory");
		QW_PROFILE_SCOPE_COLOR("FromCache", 1.0f, 0.4f, 0.1f, 1.0f, 0);
		if (const char *failed = ReadDeclaration(*descriptor, *cache))
			return fail(failed);
		CString	disagreement;
		if (!LayerCompileCache::CheckDeclaration(effect, descriptor->m_Declaration, descriptor->m_Implementation, disagreement))
		{
			// A refusal without a text of its own is reported as "its records", so the caller can
			// tell a disagreement by the string not being empty.
			if (outDisagreement != nullptr)
				*outDisagreement = disagreement.Empty() ? CString("its records") : disagreement;
			return nullptr;
		}
		ApplySettings(*descriptor, *cache);
		return descriptor;
	}
}
