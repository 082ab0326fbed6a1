// Writing a built layer descriptor as a layer compile cache: everything the
// cache reader turns back into a descriptor, field for field. Fields are
// named by keys (ps_compile_cache_names.h); a field without a predefined name
// gets a numbered name, and the externals of its programs are renamed to
// match, so the loaded programs still find their fields.
//
// Failures: a failed element stays linked in its list (a writer may have made
// some of its children) and the list goes on; any failure fails the build,
// which then removes the whole tree, blob caches included, leaving the file
// as it was. Only an element that could not be linked is removed on its own.
#include "ps_descriptor.h"
#include "ps_layer_compile_cache.h"
#include "ps_layer_compile_cache_writers.h"
#include "ps_compile_cache_names.h"
#include "ps_compile_cache_build_args.h"
#include "ps_samplers_event_stream.h"
#include "ps_effect_context.h"
#include "ps_bytecode_cache.h"
#include "ps_units.h"

#include "cp_value_types.h"
#include "hbo_context.h"
#include "hbo_file.h"
#include "kr_units.h"

#include <string.h>

namespace Flarewisp
{
	namespace
	{
		// Walks a built descriptor and its declaration and writes them as a tree of cache objects
		// in the given file. One builder holds the root object: plain settings go straight onto
		// it, while its lists of child objects are made one by one in WriteList and hung on the
		// root by AttachList. Fields must be written before programs, because both use the same
		// name-to-key map and the programs' externals are renamed from it. Results are gathered up
		// to the end, where a single failure unlinks descriptors the samplers borrowed and removes
		// the tree.
		template<typename C>
		using TLinkList = HBO::TFieldArray<HBO::TClassLink<C>>;

		// VectorsFromPool copies pool entries as raw bytes into CUint4 arrays, and the 2 and 4
		// here are the vectorsPerEntry values PoolData passes. If an entry changed size, the copy
		// would no longer fit the array made for it, so the compile stops instead.
		static_assert(sizeof(SCompilerIRConstant) == 2 * sizeof(CUint4));
		static_assert(sizeof(SValueRange) == 4 * sizeof(CUint4));

		// Field indices of the root class, looked up by text. A misspelt or renamed field is
		// therefore not a compile error: when a lookup gives kInvalidIndex, Set refuses the write
		// and the build fails at run time.
		struct SRootFields
		{
			u32	m_DebugDrawLineCountMax = CLayerCompileCache::FindFieldIndex("DebugDrawLineCountMax");
			u32	m_DebugDrawValueCountMax = CLayerCompileCache::FindFieldIndex("DebugDrawValueCountMax");
			u32	m_UsageFlags = CLayerCompileCache::FindFieldIndex("UsageFlags");
			u32	m_HasEvolutionSideEffects = CLayerCompileCache::FindFieldIndex("HasEvolutionSideEffects");
			u32	m_NeedsEvolveOnDeath = CLayerCompileCache::FindFieldIndex("NeedsEvolveOnDeath");
			u32	m_IsFrameSubdividable = CLayerCompileCache::FindFieldIndex("IsFrameSubdividable");
			u32	m_LayerName = CLayerCompileCache::FindFieldIndex("LayerName");
			u32	m_PreferredSimLocation = CLayerCompileCache::FindFieldIndex("PreferredSimLocation");
			u32	m_PreferredStorageSize = CLayerCompileCache::FindFieldIndex("PreferredStorageSize");
			u32	m_PreferredLocalization = CLayerCompileCache::FindFieldIndex("PreferredLocalization");
			u32	m_FeatureFlags = CLayerCompileCache::FindFieldIndex("FeatureFlags");
			u32	m_RandomSeedModifier = CLayerCompileCache::FindFieldIndex("RandomSeedModifier");
			u32	m_LODMetricOverride = CLayerCompileCache::FindFieldIndex("LODMetricOverride");
			u32	m_LODDistanceMin = CLayerCompileCache::FindFieldIndex("LODDistanceMin");
			u32	m_LODDistanceMax = CLayerCompileCache::FindFieldIndex("LODDistanceMax");
			u32	m_PrewarmPreferredSubdivision = CLayerCompileCache::FindFieldIndex("PrewarmPreferredSubdivision");
			u32	m_PrewarmMaxTickDelta = CLayerCompileCache::FindFieldIndex("PrewarmMaxTickDelta");
			u32	m_PrewarmMaxTickCount = CLayerCompileCache::FindFieldIndex("PrewarmMaxTickCount");
			u32	m_LayerSimulationFenceId = CLayerCompileCache::FindFieldIndex("LayerSimulationFenceId");
			u32	m_LayerSimulationFenceDependsOn = CLayerCompileCache::FindFieldIndex("LayerSimulationFenceDependsOn");
			u32	m_MicroUpdatesTargetDt = CLayerCompileCache::FindFieldIndex("MicroUpdatesTargetDt");
			u32	m_MicroUpdatesMaxCount = CLayerCompileCache::FindFieldIndex("MicroUpdatesMaxCount");
			u32	m_MicroUpdatesFixedDt = CLayerCompileCache::FindFieldIndex("MicroUpdatesFixedDt");
			u32	m_GPUMaxSpawnCount = CLayerCompileCache::FindFieldIndex("GPUMaxSpawnCount");
			u32	m_ConstantData = CLayerCompileCache::FindFieldIndex("ConstantData");
			u32	m_RangeData = CLayerCompileCache::FindFieldIndex("RangeData");
			u32	m_SpawnStage = CLayerCompileCache::FindFieldIndex("SpawnStage");
			u32	m_Stages = CLayerCompileCache::FindFieldIndex("Stages");
			u32	m_Fields = CLayerCompileCache::FindFieldIndex("Fields");
			u32	m_Attribs = CLayerCompileCache::FindFieldIndex("Attribs");
			u32	m_AttribSamplers = CLayerCompileCache::FindFieldIndex("AttribSamplers");
			u32	m_Samplers = CLayerCompileCache::FindFieldIndex("Samplers");
			u32	m_Events = CLayerCompileCache::FindFieldIndex("Events");
			u32	m_RootEvent = CLayerCompileCache::FindFieldIndex("RootEvent");
			u32	m_SpatialLayers = CLayerCompileCache::FindFieldIndex("SpatialLayers");
			u32	m_Renderers = CLayerCompileCache::FindFieldIndex("Renderers");
			u32	m_ActiveEvaluatorMask = CLayerCompileCache::FindFieldIndex("ActiveEvaluatorMask");
			u32	m_WaitingStates_StageCount = CLayerCompileCache::FindFieldIndex("WaitingStates_StageCount");
			u32	m_WaitingStates_FlattenValues = CLayerCompileCache::FindFieldIndex("WaitingStates_FlattenValues");
			u32	m_BlobCache_Backends = CLayerCompileCache::FindFieldIndex("BlobCache_Backends");
			u32	m_BlobCache_EventBackends = CLayerCompileCache::FindFieldIndex("BlobCache_EventBackends");
		};

		// The same kind of table for the child records. Each index belongs to the class it was
		// looked up on and means nothing on an object of another class.
		struct SRecordFields
		{
			u32	m_FieldNameID = CLayerCompileCacheField::FindFieldIndex("FieldNameID");
			u32	m_FieldType = CLayerCompileCacheField::FindFieldIndex("FieldType");
			u32	m_FieldStorageSize = CLayerCompileCacheField::FindFieldIndex("FieldStorageSize");
			u32	m_FieldFlags = CLayerCompileCacheField::FindFieldIndex("FieldFlags");
			u32	m_FieldConstantSlot = CLayerCompileCacheField::FindFieldIndex("FieldConstantSlot");
			u32	m_FieldRangeSlot = CLayerCompileCacheField::FindFieldIndex("FieldRangeSlot");
			u32	m_AttrName = CLayerCompileCacheAttrib::FindFieldIndex("AttrName");
			u32	m_AttrType = CLayerCompileCacheAttrib::FindFieldIndex("AttrType");
			u32	m_AttrDataSemantic = CLayerCompileCacheAttrib::FindFieldIndex("AttrDataSemantic");
			u32	m_AttrMinF4 = CLayerCompileCacheAttrib::FindFieldIndex("AttrMinF4");
			u32	m_AttrMaxF4 = CLayerCompileCacheAttrib::FindFieldIndex("AttrMaxF4");
			u32	m_AttrDefaultValueF4 = CLayerCompileCacheAttrib::FindFieldIndex("AttrDefaultValueF4");
			u32	m_AttrMinI4 = CLayerCompileCacheAttrib::FindFieldIndex("AttrMinI4");
			u32	m_AttrMaxI4 = CLayerCompileCacheAttrib::FindFieldIndex("AttrMaxI4");
			u32	m_AttrDefaultValueI4 = CLayerCompileCacheAttrib::FindFieldIndex("AttrDefaultValueI4");
			u32	m_AttrFlags = CLayerCompileCacheAttrib::FindFieldIndex("AttrFlags");
			u32	m_AttrDescription = CLayerCompileCacheAttrib::FindFieldIndex("AttrDescription");
			// Both this and m_AttrName look up "AttrName", but on different classes, so the two
			// indices must not be swapped. The same holds for the two "AttrDescription" entries.
			u32	m_ASName = CLayerCompileCacheAttribSampler::FindFieldIndex("AttrName");
			u32	m_ASDescription = CLayerCompileCacheAttribSampler::FindFieldIndex("AttrDescription");
			u32	m_ASDefaultType = CLayerCompileCacheAttribSampler::FindFieldIndex("AttrDefaultType");
			u32	m_ASUsageFlags = CLayerCompileCacheAttribSampler::FindFieldIndex("AttrUsageFlags");
			u32	m_ASDefaultDefinition = CLayerCompileCacheAttribSampler::FindFieldIndex("AttrDefaultDefinition");
			u32	m_ASDefaultData = CLayerCompileCacheAttribSampler::FindFieldIndex("AttrDefaultData");
			u32	m_Sampler = CLayerCompileCacheSampler::FindFieldIndex("Sampler");
			u32	m_SamplerData = CLayerCompileCacheSampler::FindFieldIndex("SamplerData");
			u32	m_SamplerType = CLayerCompileCacheSampler::FindFieldIndex("SamplerType");
			u32	m_SamplerName = CLayerCompileCacheSampler::FindFieldIndex("SamplerName");
			u32	m_SamplerUsageFlags = CLayerCompileCacheSampler::FindFieldIndex("SamplerUsageFlags");
			// This one is on the resource class itself, not on a cache record; CloneEventStream
			// uses it to give a copied stream its own payload list.
			u32	m_EventStreamPayload = CResourceDescriptor_EventStream::FindFieldIndex("Payload");
			u32	m_RendererClass = CLayerCompileCacheRenderer::FindFieldIndex("RendererClass");
			u32	m_RendererUID = CLayerCompileCacheRenderer::FindFieldIndex("RendererUID");
			u32	m_MaterialPath = CLayerCompileCacheRenderer::FindFieldIndex("MaterialPath");
			u32	m_Streams = CLayerCompileCacheRenderer::FindFieldIndex("Streams");
			u32	m_Properties = CLayerCompileCacheRenderer::FindFieldIndex("Properties");
		};

		// Apart: the blob-cache class belongs to the compiler library and is
		// only looked up when a program is written.
		struct SBlobFields
		{
			u32	m_ClassName = CCompilerBlobCache::FieldNumber(CCompilerBlobCache::Field_ClassName);
			u32	m_Identifier = CCompilerBlobCache::FieldNumber(CCompilerBlobCache::Field_Identifier);
		};
		const SBlobFields	&BlobFields() { static const SBlobFields fields; return fields; }

		// The table is filled on the first call and kept for the life of the process, so later
		// builds pay no text lookups. It also means the indices found by that first call are
		// final.
		const SRootFields	&RootFields() { static const SRootFields fields; return fields; }
		const SRecordFields	&RecordFields() { static const SRecordFields fields; return fields; }

		// Every write to a cache object's field by index goes through here, and an unknown index
		// counts as a failed write. The value type is deduced from the argument, so casts at the
		// calls, such as s32(...) on an enum, decide what type of value SetField is pointed at.
		template<typename _Value>
		bool	Set(CBaseObject *object, u32 index, const _Value &value)
		{
			return index != kInvalidIndex && object->SetField(index, &value);
		}

		// Decides which set of range and default fields an attribute uses. The comparison relies
		// on the float types from BaseType_Float to BaseType_Float4 lying next to each other in
		// the enum; the quaternion lies apart and is tested by itself.
		bool	IsFloatBased(u32 type)
		{
			return (type >= BaseType_Float && type <= BaseType_Float4) || type == BaseType_Quaternion;
		}

		// Reinterprets the four words bit for bit and converts nothing. The word 0x3F800000
		// becomes 1.0 in a CFloat4 but 1065353216 in a CInt4, so the caller must pick the vector
		// type that fits the attribute.
		template<typename _Vector>
		_Vector	VectorFromWords(const u32 (&words)[4])
		{
			static_assert(sizeof(_Vector) == sizeof(words));
			_Vector	v;
			memcpy(static_cast<void*>(&v), words, sizeof(words));
			return v;
		}

		// The pool's entries as `wordsPerEntry` vectors each, copied as bytes.
		template<typename _Entry>
		bool	VectorsFromPool(const _Entry *entries, u32 count, u32 vectorsPerEntry, HBO::TFieldArray<CUint4> &out)
		{
			// The product is taken in 64 bits so that it cannot wrap before Resize sees it.
			if (!out.Resize(u64(count) * vectorsPerEntry))
				return false;
			// An empty pool may have no storage, and memcpy must not be given a null pointer even
			// for zero bytes.
			if (count != 0)
				memcpy(static_cast<void*>(out.Data()), entries, u64(count) * sizeof(_Entry));
			return true;
		}

		// Holds the state of one build: the source, the root being filled, the field keys given so
		// far and the streams copied. The steps return false on failure but do not clean up the
		// tree themselves; BuildLayerCompileCache does that once, at the end.
		class CLayerCacheBuilder
		{
		public:
			// Keeps references and plain pointers only, so the descriptor, the root and the file
			// must outlive the builder. In BuildLayerCompileCache the root's TRefPtr is declared
			// first and is thus released after the builder is gone.
			CLayerCacheBuilder(const CParticleDescriptor &descriptor, CLayerCompileCache *root, CBaseObjectFile *file)
			:	m_Descriptor(descriptor), m_Declaration(descriptor.m_Declaration), m_Root(root), m_File(file) {}

			bool	Settings();
			bool	PoolData();
			bool	Stages();
			bool	Fields();		// false at once on a key that cannot be given
			bool	Attribs();
			bool	AttribSamplers();
			bool	Samplers();
			bool	Events();
			bool	SpatialLayers();
			bool	Renderers();
			bool	WaitingStates();
			// Must run after Fields, which fills m_Names.
			bool	Backends(bool hasTargets);
			bool	Aborted() const { return m_Abort; }
			// Before a failed build's tree is removed: unlinks the descriptors the
			// samplers share, which belong to the declaration, not to the build.
			void	DetachSharedDescriptors();

		private:
			// One child per input, filled by `write`. The list is set on the root
			// even after a failure, so that the tree removal finds every child;
			// when that set fails the children go one by one.
			template<typename C, typename F>
			bool	WriteList(u32 rootField, u32 count, F &&write);
			template<typename C>
			bool	AttachList(u32 rootField, TLinkList<C> &list, bool ok);
			bool	SamplerDescriptor(CLayerCompileCacheSampler *record, const CResourceDescriptor *resource);
			TRefPtr<CResourceDescriptor_EventStream>	CloneEventStream(const CResourceDescriptor_EventStream *source, bool &ok);
			bool	BlobCaches(u32 rootField, const TArray<SBackendPrograms> &table);
			bool	BlobCache(CCompilerBlobCache *record, CStringId className, const CBytecodeCache &program);

			const CParticleDescriptor	&m_Descriptor;
			const SParticleDeclaration	&m_Declaration;
			CLayerCompileCache			*m_Root;
			CBaseObjectFile				*m_File;
			// Fields adds a key for each field name; BlobCache only looks names up. An external
			// met before its field had a key would keep its old name.
			SFieldNameKeyMap			m_Names;
			bool						m_Abort = false;	// a field key could not be given
			// Compared by address in DetachSharedDescriptors and never read through, so an entry
			// whose clone has already been removed does no harm there.
			TArray<const CBaseObject*>	m_Clones;			// the event streams the build copied
		};

		// Creates, links and fills the children in that order. Linking comes before `write` so
		// that a child that fails halfway can still be reached from the list when the tree is
		// removed. A count of 0 still sets an empty list on the root.
		template<typename C, typename F>
		bool	CLayerCacheBuilder::WriteList(u32 rootField, u32 count, F &&write)
		{
			bool			ok = true;
			TLinkList<C>	list;
			// m_Abort is tested before each child, so when `write` sets it for child 3 of 10,
			// children 4 to 9 are never created.
			for (u32 i = 0; i < count && !m_Abort; i++)
			{
				const TRefPtr<C>	child = HBO::CContext::NewObject<C>(m_File);
				if (child == nullptr)
				{
					ok = false;
					// Goes on with the next input, so the finished list may be shorter than
					// `count`; the false result keeps such a list from being handed out.
					continue;
				}
				if (list.PushBack(HBO::TClassLink<C>(child.Get())) == kInvalidIndex)
				{
					// Not in the list, so removing the tree would miss it.
					child->RemoveFromFile();
					ok = false;
					continue;
				}
				// `write` stands on the left so that it runs even when an earlier child failed.
				ok = write(child.Get(), i) && ok;
			}
			return AttachList(rootField, list, ok && !m_Abort);
		}

		// Passes `ok` through when the list is set, so attaching a list does not hide an earlier
		// failure. If the set fails, nothing on the root leads to the children any more and they
		// are removed here.
		template<typename C>
		bool	CLayerCacheBuilder::AttachList(u32 rootField, TLinkList<C> &list, bool ok)
		{
			if (Set(m_Root, rootField, list))
				return ok;
			for (const HBO::TClassLink<C> &child : list)
				child->RemoveFromFile();
			return false;
		}

		// Writes the plain values, some from the descriptor and some from its declaration. The
		// chain stops at the first failed Set, and BuildLayerCompileCache then skips all later
		// steps, so no child objects exist yet when this fails.
		bool	CLayerCacheBuilder::Settings()
		{
			const SRootFields	&f = RootFields();
			const CParticleDescriptor	&d = m_Descriptor;
			// The cache holds metres, whatever unit the host works in; a
			// negative distance means "none" and is kept as -1 in any unit.
			const float	toMeters = Units::DistanceRatio(Units::GlobalDistanceUnit(), 0);
			// Zero is not negative and is converted like any other distance. With a ratio of 0.01,
			// a distance of 250 is stored as 2.5, while -250 is stored as -1 and not as -2.5.
			const float	lodMin = d.m_LODDistanceMin < 0.0f ? -1.0f : d.m_LODDistanceMin * toMeters;
			const float	lodMax = d.m_LODDistanceMax < 0.0f ? -1.0f : d.m_LODDistanceMax * toMeters;
			// The ids are copied into the array type the field takes, since the descriptor's own
			// container is a different one.
			HBO::TFieldArray<u32>	fenceDependsOn;
			if (!fenceDependsOn.Resize(d.LayerSimulationFenceDependsOn.Count()))
				return false;
			for (u32 i = 0; i < d.LayerSimulationFenceDependsOn.Count(); i++)
				fenceDependsOn[i] = d.LayerSimulationFenceDependsOn[i];
			return	Set(m_Root, f.m_DebugDrawLineCountMax, m_Declaration.m_DebugDrawLineCountMax) &&
					Set(m_Root, f.m_DebugDrawValueCountMax, m_Declaration.m_DebugDrawValueCountMax) &&
					Set(m_Root, f.m_UsageFlags, d.UsageFlags) &&
					Set(m_Root, f.m_HasEvolutionSideEffects, m_Declaration.m_HasEvolutionSideEffects) &&
					Set(m_Root, f.m_NeedsEvolveOnDeath, m_Declaration.m_NeedsEvolveOnDeath) &&
					Set(m_Root, f.m_IsFrameSubdividable, m_Declaration.m_IsFrameSubdividable) &&
					Set(m_Root, f.m_LayerName, d.LayerName) &&
					Set(m_Root, f.m_PreferredSimLocation, s32(d.m_PreferredSimLocation)) &&
					Set(m_Root, f.m_PreferredStorageSize, s32(d.m_PreferredStorageSize)) &&
					Set(m_Root, f.m_PreferredLocalization, s32(d.m_PreferredLocalization)) &&
					Set(m_Root, f.m_FeatureFlags, d.FeatureFlags) &&
					Set(m_Root, f.m_RandomSeedModifier, m_Declaration.m_RandomSeedModifier) &&
					Set(m_Root, f.m_LODMetricOverride, d.m_LODMetricsOverride) &&
					Set(m_Root, f.m_LODDistanceMin, lodMin) &&
					Set(m_Root, f.m_LODDistanceMax, lodMax) &&
					Set(m_Root, f.m_PrewarmPreferredSubdivision, s32(d.m_PrewarmPreferredSubdivision)) &&
					Set(m_Root, f.m_PrewarmMaxTickDelta, d.m_PrewarmMaxTickDelta) &&
					Set(m_Root, f.m_PrewarmMaxTickCount, d.m_PrewarmMaxTickCount) &&
					Set(m_Root, f.m_LayerSimulationFenceId, d.LayerSimulationFenceId) &&
					Set(m_Root, f.m_LayerSimulationFenceDependsOn, fenceDependsOn) &&
					Set(m_Root, f.m_MicroUpdatesTargetDt, d.m_MicroUpdatesTargetDt) &&
					Set(m_Root, f.m_MicroUpdatesMaxCount, d.m_MicroUpdatesMaxCount) &&
					Set(m_Root, f.m_MicroUpdatesFixedDt, d.m_MicroUpdatesFixedDt) &&
					Set(m_Root, f.m_GPUMaxSpawnCount, d.m_GPUMaxSpawnCount);
		}

		// Flattens both pools into CUint4 arrays: two vectors for each constant, four for each
		// range. Three constants thus give six vectors, and constant number 2 starts at vector 4.
		// The slots written by Fields count whole entries, not vectors.
		bool	CLayerCacheBuilder::PoolData()
		{
			const SRootFields	&f = RootFields();
			const u32	constantCount = m_Declaration.m_ConstantData.Count();
			const u32	rangeCount = m_Declaration.m_RangeData.Count();
			// Keeps the vector count within 32 bits: the largest count let through, 0x7FFFFFFF,
			// doubles to 0xFFFFFFFE, and one more would pass the end.
			bool	ok = constantCount < 0x80000000u;
			HBO::TFieldArray<CUint4>	vectors;
			ok = ok && VectorsFromPool(m_Declaration.m_ConstantData.Data(), constantCount, 2, vectors) && Set(m_Root, f.m_ConstantData, vectors);
			vectors.Clear();
			// The same limit for four vectors an entry: 0x3FFFFFFF times 4 is 0xFFFFFFFC. Since
			// `ok` leads the chain, the ranges are not tried once the constants have failed.
			ok = ok && rangeCount <= 0x3FFFFFFFu && VectorsFromPool(m_Declaration.m_RangeData.Data(), rangeCount, 4, vectors) && Set(m_Root, f.m_RangeData, vectors);
			return ok;
		}

		// The spawn stage is a single link on the root and the others form a list. A declaration
		// without stages gets no spawn stage record, but its empty stage list is still set.
		bool	CLayerCacheBuilder::Stages()
		{
			const SRootFields	&f = RootFields();
			bool	ok = true;
			if (!m_Declaration.m_Stages.Empty())
			{
				const TRefPtr<CLayerCompileCacheStage>	spawn = HBO::CContext::NewObject<CLayerCompileCacheStage>(m_File);
				// Linked to the root before WriteStage fills it, so a stage that fails partway
				// goes away with the tree. Only one that could not be linked is removed here.
				if (spawn == nullptr || !Set(m_Root, f.m_SpawnStage, HBO::TClassLink<CLayerCompileCacheStage>(spawn.Get())))
				{
					if (spawn != nullptr)
						spawn->RemoveFromFile();
					ok = false;
				}
				else
					ok = LayerCompileCache::WriteStage(spawn.Get(), m_Declaration.m_SpawnStage, m_File);
			}
			// Kept in its own variable so that the list is written even when the spawn stage
			// failed.
			const bool	stagesOk = WriteList<CLayerCompileCacheStage>(f.m_Stages, m_Declaration.m_Stages.Count(),
				[this](CLayerCompileCacheStage *record, u32 i) { return LayerCompileCache::WriteStage(record, m_Declaration.m_Stages[i], m_File); });
			return ok && stagesOk;
		}

		// Stores each field under the key that m_Names gives for its name. Those keys stay in the
		// map and later decide how BlobCache renames the programs' externals.
		bool	CLayerCacheBuilder::Fields()
		{
			const SRecordFields	&f = RecordFields();
			const u32	constantCount = m_Declaration.m_ConstantData.Count();
			const u32	rangeCount = m_Declaration.m_RangeData.Count();
			return WriteList<CLayerCompileCacheField>(RootFields().m_Fields, m_Declaration.m_Fields.Count(),
				[&](CLayerCompileCacheField *record, u32 i)
				{
					const SParticleDeclaration::SField	&field = m_Declaration.m_Fields[i];
					const u32	key = m_Names.KeyFromName(field.m_NameId);
					if (key == CompileCacheNames::kInvalidKey)
					{
						// This stops the list and, through Aborted, the whole build. Programs
						// written without the key could not be matched to the field.
						m_Abort = true;
						return false;
					}
					// A slot is either kInvalidIndex, for none, or an index into its pool. With
					// three constants, slots 0 to 2 and the invalid index pass, while 3 fails the
					// record instead of going into the cache as a reference past the end of the
					// pool.
					const bool	slotsOk = (field.m_ConstantSlot == kInvalidIndex || field.m_ConstantSlot < constantCount) &&
										  (field.m_RangeSlot == kInvalidIndex || field.m_RangeSlot < rangeCount);
					return	slotsOk &&
							Set(record, f.m_FieldNameID, key) &&
							Set(record, f.m_FieldType, field.m_Type) &&
							Set(record, f.m_FieldStorageSize, field.m_StorageSize) &&
							Set(record, f.m_FieldFlags, field.m_Flags) &&
							Set(record, f.m_FieldConstantSlot, s32(field.m_ConstantSlot)) &&	// the invalid index reads -1
							Set(record, f.m_FieldRangeSlot, s32(field.m_RangeSlot));
				});
		}

		// The minimum, maximum and default are held as raw words whatever the type, and go into
		// either the float or the integer fields, never both. The fields of the other kind are
		// left as the new record has them.
		bool	CLayerCacheBuilder::Attribs()
		{
			const SRecordFields	&f = RecordFields();
			return WriteList<CLayerCompileCacheAttrib>(RootFields().m_Attribs, m_Declaration.m_Attributes.Count(),
				[&](CLayerCompileCacheAttrib *record, u32 i)
				{
					const SParticleDeclaration::SAttribute	&attribute = m_Declaration.m_Attributes[i];
					bool	ok = Set(record, f.m_AttrName, attribute.m_NameId.ToString()) &&
								 Set(record, f.m_AttrType, attribute.m_Type) &&
								 Set(record, f.m_AttrDataSemantic, s32(attribute.m_DataSemantic));
					// Depends on the type alone, so a reader that applies the same test to
					// AttrType knows which three fields hold the values.
					if (IsFloatBased(attribute.m_Type))
						ok = ok && Set(record, f.m_AttrMinF4, VectorFromWords<CFloat4>(attribute.m_Min)) &&
								   Set(record, f.m_AttrMaxF4, VectorFromWords<CFloat4>(attribute.m_Max)) &&
								   Set(record, f.m_AttrDefaultValueF4, VectorFromWords<CFloat4>(attribute.m_Default));
					else
						ok = ok && Set(record, f.m_AttrMinI4, VectorFromWords<CInt4>(attribute.m_Min)) &&
								   Set(record, f.m_AttrMaxI4, VectorFromWords<CInt4>(attribute.m_Max)) &&
								   Set(record, f.m_AttrDefaultValueI4, VectorFromWords<CInt4>(attribute.m_Default));
					return	ok &&
							Set(record, f.m_AttrFlags, attribute.m_Flags) &&
							Set(record, f.m_AttrDescription, attribute.m_Description);
				});
		}

		// The declaration's samplers of one kind, by their layer-sampler flag.
		void	SamplersOfKind(const SParticleDeclaration &declaration, bool plain, TArray<const SParticleDeclaration::SSampler*> &out, bool &ok)
		{
			for (const SParticleDeclaration::SSampler &sampler : declaration.m_Samplers)
			{
				if (((sampler.m_Flags & SParticleDeclaration::SSampler::kFlag_Plain) != 0) == plain && out.PushBack(&sampler) == kInvalidIndex)
					ok = false;
			}
		}

		// Undoes a clone that could not be linked to its record. The payloads go first, since the
		// clone's own list is what leads to them.
		void	RemoveStreamClone(CResourceDescriptor_EventStream *clone)
		{
			for (const HBO::TClassLink<CResourceDescriptor_EventStream_Payload> &payload : clone->m_Payload)
			{
				if (payload != nullptr)
					payload->RemoveFromFile();
			}
			clone->RemoveFromFile();
		}

		// Gives null when the sampler's definition is not a resource descriptor; the callers then
		// store the sampler's raw data instead.
		const CResourceDescriptor	*ResourceOf(const SParticleDeclaration::SSampler &sampler)
		{
			return HBO::Cast<CResourceDescriptor>(sampler.m_Definition);
		}

		// Each record holds either a link to the default descriptor or the default data, not both.
		// The descriptor is linked as it is, not copied.
		bool	CLayerCacheBuilder::AttribSamplers()
		{
			const SRecordFields	&f = RecordFields();
			bool	ok = true;
			TArray<const SParticleDeclaration::SSampler*>	samplers;
			SamplersOfKind(m_Declaration, false, samplers, ok);
			return WriteList<CLayerCompileCacheAttribSampler>(RootFields().m_AttribSamplers, samplers.Count(),
				[&](CLayerCompileCacheAttribSampler *record, u32 i)
				{
					const SParticleDeclaration::SSampler	&sampler = *samplers[i];
					const CResourceDescriptor	*resource = ResourceOf(sampler);
					bool	written = Set(record, f.m_ASName, sampler.m_NameId.ToString()) &&
									  Set(record, f.m_ASDescription, sampler.m_Description) &&
									  Set(record, f.m_ASDefaultType, s32(sampler.m_Type)) &&
									  Set(record, f.m_ASUsageFlags, sampler.m_UsageFlags);
					// The const_cast is there because a link takes a non-const pointer; nothing
					// here changes the descriptor through it.
					if (resource != nullptr)
						return written && Set(record, f.m_ASDefaultDefinition, HBO::TClassLink<CResourceDescriptor>(const_cast<CResourceDescriptor*>(resource)));
					return written && Set(record, f.m_ASDefaultData, sampler.m_Data);
				}) && ok;
		}

		// A copy of an event stream in the cache's file, with copies of its
		// payloads: the stream belongs to the cache, not to its source file.
		// On failure the copies made so far stay linked from the returned
		// clone, for the caller to remove with the tree.
		TRefPtr<CResourceDescriptor_EventStream>	CLayerCacheBuilder::CloneEventStream(const CResourceDescriptor_EventStream *source, bool &ok)
		{
			const TRefPtr<CResourceDescriptor>	cloned = LayerCompileCache::CloneResourceDescriptor(source, m_File);
			TRefPtr<CResourceDescriptor_EventStream>	clone(HBO::Cast<CResourceDescriptor_EventStream>(cloned.Get()));
			if (clone == nullptr)
			{
				// A copy was made but is not an event stream. Nothing links to it, so it is
				// removed at once.
				if (cloned != nullptr)
					cloned->RemoveFromFile();
				ok = false;
				return nullptr;
			}
			TLinkList<CResourceDescriptor_EventStream_Payload>	payloads;
			for (const HBO::TClassLink<CResourceDescriptor_EventStream_Payload> &payload : source->m_Payload)
			{
				// An empty link in the source counts as a failure, since dropping it would leave
				// the copy with fewer payloads than the stream has.
				if (payload == nullptr)
				{
					ok = false;
					continue;
				}
				// Created from the payload's own handler, so the copy has the same class as the
				// source object, even if that is a derived one.
				const PBaseObject	copy = HBO::CContext::NewObjectFromHandler(payload->GetHandler(), nullptr, m_File);
				CResourceDescriptor_EventStream_Payload	*typed = HBO::Cast<CResourceDescriptor_EventStream_Payload>(copy.Get());
				// Either the class is wrong or the link could not be stored. In both cases no list
				// holds the copy, so it is removed here.
				if (typed == nullptr || payloads.PushBack(HBO::TClassLink<CResourceDescriptor_EventStream_Payload>(typed)) == kInvalidIndex)
				{
					if (copy != nullptr)
						copy->RemoveFromFile();
					ok = false;
					continue;
				}
				// Fields are copied by index, which makes sense only if both objects have the same
				// number of them. The copy is already linked by now, so a half-copied payload is
				// still found from the clone.
				bool	copied = copy->FieldCount() == payload->FieldCount();
				for (u32 field = 0; copied && field < copy->FieldCount(); field++)
					copied = copy->CopyFieldFrom(field, payload.Get(), field);
				ok = ok && copied;
			}
			// Replaces the clone's payload list with the copies made above. If that fails, the
			// clone does not lead to them and they have to be removed one by one.
			if (!Set(clone.Get(), RecordFields().m_EventStreamPayload, payloads))
			{
				for (const HBO::TClassLink<CResourceDescriptor_EventStream_Payload> &payload : payloads)
					payload->RemoveFromFile();
				ok = false;
			}
			return clone;
		}

		// A record gets its content in one of three ways: an event stream is copied into the
		// cache's file, another descriptor is linked and stays shared, and a sampler without a
		// descriptor stores its data. On a failed build only the shared ones must be kept from
		// removal, which is why the copies are noted in m_Clones.
		bool	CLayerCacheBuilder::Samplers()
		{
			const SRecordFields	&f = RecordFields();
			bool	ok = true;
			TArray<const SParticleDeclaration::SSampler*>	samplers;
			SamplersOfKind(m_Declaration, true, samplers, ok);
			return WriteList<CLayerCompileCacheSampler>(RootFields().m_Samplers, samplers.Count(),
				[&](CLayerCompileCacheSampler *record, u32 i)
				{
					const SParticleDeclaration::SSampler	&sampler = *samplers[i];
					const CResourceDescriptor	*resource = ResourceOf(sampler);
					bool	written = true;
					if (const CResourceDescriptor_EventStream *stream = HBO::Cast<CResourceDescriptor_EventStream>(resource))
					{
						// Passing `written` in lets a failed payload copy fail this record, while
						// the clone is still linked below so that it can be found for removal.
						const TRefPtr<CResourceDescriptor_EventStream>	clone = CloneEventStream(stream, written);
						if (clone != nullptr && m_Clones.PushBack(clone.Get()) == kInvalidIndex)
							written = false;
						if (clone != nullptr && !Set(record, f.m_Sampler, HBO::TClassLink<CResourceDescriptor>(clone.Get())))
						{
							// Without the link from the record the tree removal would miss the
							// clone and its payloads.
							RemoveStreamClone(clone.Get());
							written = false;
						}
					}
					else if (resource != nullptr)
						written = Set(record, f.m_Sampler, HBO::TClassLink<CResourceDescriptor>(const_cast<CResourceDescriptor*>(resource)));
					else
						written = Set(record, f.m_SamplerData, sampler.m_Data);
					return	written &&
							Set(record, f.m_SamplerType, s32(sampler.m_Type)) &&
							Set(record, f.m_SamplerName, sampler.m_NameId.ToString()) &&
							Set(record, f.m_SamplerUsageFlags, sampler.m_UsageFlags);
				}) && ok;
		}

		// Clears each sampler link that does not point to one of the build's own clones. It reads
		// the list through the root, so it depends on AttachList having set that list even after a
		// failure. If the build failed before Samplers ran, there is nothing to clear.
		void	CLayerCacheBuilder::DetachSharedDescriptors()
		{
			const u32	field = RecordFields().m_Sampler;
			for (const HBO::TClassLink<CLayerCompileCacheSampler> &record : m_Root->m_Samplers)
			{
				const CBaseObject	*linked = record != nullptr ? record->m_Sampler.Get() : nullptr;
				if (linked == nullptr)
					continue;
				bool	own = false;
				// A plain search is enough, since this runs only for a failed build.
				for (const CBaseObject *clone : m_Clones)
					own = own || clone == linked;
				if (!own)
					Set(record.Get(), field, HBO::TClassLink<CResourceDescriptor>());
			}
		}

		// The root event has its own link and does not appear in the event list. It is created and
		// filled even when the list has failed, and the list's result is joined in at the end.
		bool	CLayerCacheBuilder::Events()
		{
			const SRootFields	&f = RootFields();
			bool	ok = WriteList<CLayerCompileCacheEvent>(f.m_Events, m_Declaration.m_Events.Count(),
				[this](CLayerCompileCacheEvent *record, u32 i) { return LayerCompileCache::WriteEvent(record, m_Declaration.m_Events[i], m_Declaration, m_File); });
			const TRefPtr<CLayerCompileCacheEvent>	root = HBO::CContext::NewObject<CLayerCompileCacheEvent>(m_File);
			// As with the spawn stage, the link comes before the content, so WriteEvent may fail
			// partway and the record is still reachable.
			if (root == nullptr || !Set(m_Root, f.m_RootEvent, HBO::TClassLink<CLayerCompileCacheEvent>(root.Get())))
			{
				if (root != nullptr)
					root->RemoveFromFile();
				return false;
			}
			return LayerCompileCache::WriteEvent(root.Get(), m_Declaration.m_RootEvent, m_Declaration, m_File) && ok;
		}

		bool	CLayerCacheBuilder::SpatialLayers()
		{
			return WriteList<CLayerCompileCacheSpatialLayer>(RootFields().m_SpatialLayers, m_Declaration.m_SpatialLayers.Count(),
				[this](CLayerCompileCacheSpatialLayer *record, u32 i) { return LayerCompileCache::WriteSpatialLayer(record, m_Declaration.m_SpatialLayers[i], m_File); });
		}

		// The declaration keeps one renderer array for each class, while the cache has a single
		// list. The arrays are joined in class order and the class number is stored on each
		// record: two renderers in class 0 and one in class 2 give records marked 0, 0, 2.
		bool	CLayerCacheBuilder::Renderers()
		{
			struct SEntry
			{
				s32										m_Class;
				const SParticleDeclaration::SRenderer	*m_Renderer;
			};
			bool			ok = true;
			TArray<SEntry>	entries;
			for (u32 c = 0; c < SParticleDeclaration::kRendererClassCount; c++)
			{
				for (const SParticleDeclaration::SRenderer &renderer : m_Declaration.m_Renderers[c])
				{
					// The pointer goes into the declaration's array and stays good because nothing
					// changes the declaration during the build.
					if (entries.PushBack(SEntry{ s32(c), &renderer }) == kInvalidIndex)
						ok = false;
				}
			}
			const SRecordFields	&f = RecordFields();
			return WriteList<CLayerCompileCacheRenderer>(RootFields().m_Renderers, entries.Count(),
				[&](CLayerCompileCacheRenderer *record, u32 i)
				{
					const SParticleDeclaration::SRenderer	&renderer = *entries[i].m_Renderer;
					// The order matters for the last step: interface paths are gathered only once
					// the material path is on the record, and not at all if setting it failed.
					bool	written = Set(record, f.m_RendererClass, entries[i].m_Class) &&
									  Set(record, f.m_RendererUID, renderer.m_RendererUID) &&
									  Set(record, f.m_MaterialPath, renderer.m_MaterialPath) &&
									  record->GatherInterfacePaths();
					TLinkList<CLayerCompileCacheRendererParticleInput>	streams;
					for (const SRendererInput &input : renderer.m_Inputs)
					{
						// An input the layer does not store is not drawn from.
						if (input.m_StreamId != kInvalidIndex)
							written = LayerCompileCache::WriteRendererStream(m_File, streams, input, renderer) && written;
					}
					TLinkList<CLayerCompileCacheRendererProperty>	properties;
					// The helper is called before `written` is tested, so one bad property does
					// not stop the rest from being written.
					for (const Nodegraph::SRendererProperty &property : renderer.m_Properties)
						written = LayerCompileCache::WriteRendererProperty(m_File, properties, property) && written;
					// Set even when a stream has failed, so that removing the tree can reach the
					// streams through the record. The properties below follow the same rule.
					if (!Set(record, f.m_Streams, streams))
					{
						for (const HBO::TClassLink<CLayerCompileCacheRendererParticleInput> &stream : streams)
							stream->RemoveFromFile();
						written = false;
					}
					if (!Set(record, f.m_Properties, properties))
					{
						for (const HBO::TClassLink<CLayerCompileCacheRendererProperty> &property : properties)
							property->RemoveFromFile();
						written = false;
					}
					return written;
				}) && ok;
		}

		// Stores the per-stage slot tables as one flat array, stage after stage, with the stage
		// count beside it so that the rows can be split again.
		bool	CLayerCacheBuilder::WaitingStates()
		{
			const SRootFields	&f = RootFields();
			const SParticleImplementationCache	&implementation = m_Descriptor.m_Implementation;
			const u32	count = implementation.m_WaitingStates.Count();
			constexpr u32	kSlots = SParticleImplementationCache::kSlotCount;
			HBO::TFieldArray<u32>	values;
			if (!values.Resize(u64(count) * kSlots))
				return false;
			for (u32 i = 0; i < count; i++)
			{
				for (u32 j = 0; j < kSlots; j++)
					values[i * kSlots + j] = implementation.m_WaitingStates[i].m_Slots[j];
			}
			return	Set(m_Root, f.m_ActiveEvaluatorMask, implementation.m_ActiveEvaluatorMask) &&
					Set(m_Root, f.m_WaitingStates_StageCount, count) &&
					Set(m_Root, f.m_WaitingStates_FlattenValues, values);
		}

		// Writes one program: its class name, identifier, bytes, binding points, externals and
		// mangled calls. The bytes are stored unchanged; only the names in the externals may
		// differ from the live program.
		bool	CLayerCacheBuilder::BlobCache(CCompilerBlobCache *record, CStringId className, const CBytecodeCache &program)
		{
			const SBlobFields	&f = BlobFields();
			// A field's numbered name replaces its own name in the externals, so
			// the program finds the field under the name it will be loaded with.
			TArray<SCompilerRuntimeExternal>	externals;
			// The renaming works on a copy, because the program belongs to the descriptor and must
			// go on working under its present names.
			if (!externals.Copy(program.m_RuntimeExternals))
				return false;
			for (SCompilerRuntimeExternal &external : externals)
			{
				const u32	key = m_Names.FindKey(external.m_Name);
				// FindKey gives no new keys, so an external that is not a field of this layer is
				// found missing here and keeps its name.
				if (key == CompileCacheNames::kInvalidKey)
					continue;
				const CStringId	name = m_Names.NameFromKey(key);
				// A key for which the map returns no name also leaves the external as it is.
				if (!name.Empty())
					external.m_Name = name;
			}
			return	Set(record, f.m_ClassName, className.ToString()) &&
					Set(record, f.m_Identifier, program.m_Identifier) &&
					record->SetBlob(program.m_Blob.Data(), program.m_Blob.Count()) &&
					record->SetGPUBindingPoints(program.m_BindingPoints.View()) &&
					record->SetRuntimeExternals(externals.View()) &&
					record->SetRuntimeExternalMangledCalls(program.m_MangledCalls);
		}

		// Flattens a table of back ends into one list with a record per program, each repeating
		// its back end's name. Two back ends with three and one programs give four records, in
		// table order.
		bool	CLayerCacheBuilder::BlobCaches(u32 rootField, const TArray<SBackendPrograms> &table)
		{
			struct SEntry
			{
				CStringId				m_ClassName;
				const CBytecodeCache	*m_Program;
			};
			bool			ok = true;
			TArray<SEntry>	entries;
			for (const SBackendPrograms &backend : table)
			{
				for (const TRefPtr<CBytecodeCache> &program : backend.m_Programs)
				{
					// A program without bytes has nothing to load.
					if (program != nullptr && !program->m_Blob.Empty() && entries.PushBack(SEntry{ backend.m_Name, program.Get() }) == kInvalidIndex)
						ok = false;
				}
			}
			return WriteList<CCompilerBlobCache>(rootField, entries.Count(),
				[&](CCompilerBlobCache *record, u32 i) { return BlobCache(record, entries[i].m_ClassName, *entries[i].m_Program); }) && ok;
		}

		// With no targets both blob fields are left unset and the step succeeds, so the cache then
		// holds the layer's description without programs. Otherwise both tables are tried, and
		// either one can fail the step.
		bool	CLayerCacheBuilder::Backends(bool hasTargets)
		{
			if (!hasTargets)
				return true;
			const SRootFields	&f = RootFields();
			const bool	layerOk = BlobCaches(f.m_BlobCache_Backends, m_Descriptor.m_Implementation.m_Backends);
			const bool	eventOk = BlobCaches(f.m_BlobCache_EventBackends, m_Descriptor.m_Implementation.m_EventBackends);
			return layerOk && eventOk;
		}
	}

	// Needs a descriptor in State_Built with a built declaration, and a file to put the objects
	// in; otherwise it returns null before creating anything. On success the caller gets the root
	// with the tree linked below it, and null after any failure.
	TRefPtr<CLayerCompileCache>	CParticleDescriptor::BuildLayerCompileCache(const CParticleDescriptor *descriptor, const SCompileCacheBuildArgs &targets, CBaseObjectFile *file)
	{
		if (descriptor == nullptr || file == nullptr || descriptor->m_State != State_Built || !descriptor->m_Declaration.m_Built)
			return nullptr;
		// Stays in force until the function returns, so it covers the removal after a failed build
		// as well as the writing.
		const CScopedEffectAssetContext	asset(descriptor->m_Effect);
		TRefPtr<CLayerCompileCache>	root = HBO::CContext::NewObject<CLayerCompileCache>(file);
		if (root == nullptr)
			return nullptr;
		CLayerCacheBuilder	builder(*descriptor, root.Get(), file);
		bool	ok = builder.Settings();
		if (ok)
		{
			// Every list is written even after a failure; a field key that
			// cannot be given stops the build at once.
			ok = builder.PoolData() && ok;
			ok = builder.Stages() && ok;
			const bool	fieldsOk = builder.Fields();
			// The call is kept apart from the test only to read clearly; Fields has to run here in
			// any case, before Aborted is asked and before Backends uses the keys.
			ok = fieldsOk && ok;
			if (!builder.Aborted())
			{
				ok = builder.Attribs() && ok;
				ok = builder.AttribSamplers() && ok;
				ok = builder.Samplers() && ok;
				ok = builder.Events() && ok;
				ok = builder.SpatialLayers() && ok;
				ok = builder.Renderers() && ok;
				ok = builder.WaitingStates() && ok;
				ok = builder.Backends(!targets.m_Targets.Empty()) && ok;
			}
		}
		if (!ok)
		{
			// Must come before the removal, which would otherwise follow the sampler links into
			// descriptors that the declaration still uses.
			builder.DetachSharedDescriptors();
			CLayerCompileCache::RemoveFromFileRecursive(root);
			return nullptr;
		}
		return root;
	}
}
