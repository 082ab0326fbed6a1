// The main-memory storage of a medium: stream bindings, page sizes, spawn and
// render streams, the start of an update and the page collect.
#include "ps_storage.h"
#include "ps_particle_declaration.h"

#include "cp_value_types.h"
#include "kr_assert.h"
#include "kr_mem.h"
#include "kr_perf_monitor.h"
#include "kr_profiler.h"
#include "kr_profiler_scope.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		struct SSizeRange
		{
			u32	m_Min, m_Max;
		};

		// Tiny, Small, Medium and Large fix the size, as both ends are equal; TinyGrowable and the
		// default leave AdaptPageSize a range to move in. Sizes are powers of two, which its shift
		// by log2 needs.
		SSizeRange	HintRange(u32 hint)
		{
			switch (hint)
			{
			case CParticleStorage_MainMemory::SizeHint_TinyGrowable:	return { 32, 2048 };
			case CParticleStorage_MainMemory::SizeHint_Tiny:			return { 32, 32 };
			case CParticleStorage_MainMemory::SizeHint_Small:			return { 128, 128 };
			case CParticleStorage_MainMemory::SizeHint_Medium:			return { 512, 512 };
			case CParticleStorage_MainMemory::SizeHint_Large:			return { 1024, 1024 };
			default:													return { 1024, 2048 };
			}
		}

		inline u32	Clamp(u32 v, u32 lo, u32 hi) { return v < lo ? lo : (v > hi ? hi : v); }

		// A three-component value reads as a packed array of its elements:
		// (x, y, z, x), (y, z, x, y), (z, x, y, z), (x, y, z, x).
		bool	IsThreeComponentType(u32 type)
		{
			return type == BaseType_Bool3 || type == BaseType_UByte3 || type == BaseType_Byte3 || type == BaseType_Int3 || type == BaseType_Float3;
		}

		// Reads the first three lanes only, so a second run on the same block changes nothing.
		// Fields that share a constant slot can therefore each ask for the expansion.
		void	ExpandThreeComponents(S64Bytes &block)
		{
			u32	lanes[4];
			memcpy(lanes, block.m_Bytes, sizeof(lanes));
			const u32	order[16] = { 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0, 1, 2, 0 };
			for (u32 i = 0; i < 16; ++i)
				memcpy(block.m_Bytes + 4 * i, &lanes[order[i]], 4);
		}

		// Frees a definition the storage replaced.
		void	DeleteDef(SParticleStreamDef *&def)
		{
			if (def != nullptr)
				Mem::Delete(def);
			def = nullptr;
		}
	}

	CStringId	CParticleStorage_MainMemory::StaticStorageClass()
	{
		static const CStringId	kId("MainMemory");
		return kId;
	}

	CStringId	CParticleStorage_MainMemory::ParticleIdInSimStreamName()
	{
		static const CStringId	kId("_ParticleIdInSim");
		return kId;
	}

	CStringId	CParticleStorage_MainMemory::SceneDtStreamName()
	{
		static const CStringId	kId("scene.dt");
		return kId;
	}

	// Switching off drops the box at once; switching on leaves it for a later update to fill.
	void	CParticleStorage::SetEnableBounds(bool enabled)
	{
		if (enabled == m_EnableBounds)
			return;
		m_EnableBounds = enabled;
		if (!enabled)
			m_Bounds.Reset();
	}

	CParticleStorage_MainMemory::CParticleStorage_MainMemory()
	:	CParticleStorage(StaticStorageClass())
	,	m_MainStream(1024)
	{
	}

	CParticleStorage_MainMemory::~CParticleStorage_MainMemory()
	{
		// The streams point to the definitions: they go first.
		for (CParticleStream_MainMemory &stream : m_RenderStreams)
			stream.Clear();
		for (CParticleStream_MainMemory &stream : m_SpawnStreams)
			stream.Clear();
		m_MainStream.Clear();
		DeleteDef(m_StreamDef);
		DeleteDef(m_SpawnStreamDef);
		DeleteDef(m_RenderStreamDef);
	}

	//----------------------------------------------------------------------------
	// Binding

	bool	CParticleStorage_MainMemory::BindStreamDef(const SParticleStreamDef *streamDef, const SParticleDeclaration *declaration,
													   const SParticleImplementationCache *implementation, u32 sizeHint)
	{
		QW_RELEASE_ASSERT(streamDef != nullptr);
		if (streamDef == nullptr)
			return false;

		// Everything new is built first: on a failure the storage keeps its
		// previous binding, which its streams still point to.
		SParticleStreamDef	*mainDef = Mem::New<SParticleStreamDef>();
		SParticleStreamDef	*spawnDef = Mem::New<SParticleStreamDef>();
		TArray<S64Bytes, TArrayStaticController<64>>	constants;
		TArray<CGuid>		constantIds;
		SParticleStreamDef::SStream	sceneDt;
		sceneDt.m_StorageSize = 4;
		sceneDt.m_Type = BaseType_Float;
		sceneDt.m_NameId = SceneDtStreamName();
		// A layer without streams has nothing to spawn either: its spawn
		// streams get no "scene.dt" of their own.
		bool	ok = mainDef != nullptr && spawnDef != nullptr && mainDef->CopyFrom(*streamDef) && spawnDef->CopyFrom(*streamDef) &&
					 (streamDef->m_Streams.Empty() || spawnDef->m_Streams.PushBack(sceneDt) != kInvalidIndex) &&
					 constantIds.Resize(spawnDef->m_Streams.Count());
		if (ok && declaration != nullptr)
		{
			const u32	valueCount = declaration->m_ConstantData.Count();
			ok = constants.Reserve(u64(valueCount) + valueCount / 2 + 8) && constants.Resize(valueCount);
			for (u32 v = 0; ok && v < valueCount; ++v)
			{
				static_assert(sizeof(declaration->m_ConstantData[0]) == 32);
				// The 32-byte value fills both halves of the 64-byte block. Three-component values
				// are laid out again below, because their 12-byte period does not divide 32 and
				// would break at the middle.
				memcpy(constants[v].m_Bytes, &declaration->m_ConstantData[v], 32);
				memcpy(constants[v].m_Bytes + 32, &declaration->m_ConstantData[v], 32);
			}
			// Fields and streams are paired by index, so the shorter list sets the limit. An entry
			// without a field, such as the added "scene.dt" when the declaration is no longer than
			// the stream list, keeps its default id.
			const u32	fieldCount = declaration->m_Fields.Count() < constantIds.Count() ? declaration->m_Fields.Count() : constantIds.Count();
			for (u32 i = 0; ok && i < fieldCount; ++i)
			{
				const SParticleDeclaration::SField	&field = declaration->m_Fields[i];
				constantIds[i] = field.m_ConstantSlot;
				// The range test also skips a field whose slot number names no constant.
				if (field.m_ConstantSlot < valueCount && IsThreeComponentType(field.m_Type))
					ExpandThreeComponents(constants[field.m_ConstantSlot]);
			}
		}
		if (!ok)
		{
			DeleteDef(mainDef);
			DeleteDef(spawnDef);
			return false;
		}

		// The old definitions and constants must outlive the rebinding below, since the streams
		// point to them until then. They are freed at the very end.
		SParticleStreamDef	*oldMain = m_StreamDef;
		SParticleStreamDef	*oldSpawn = m_SpawnStreamDef;
		TArray<S64Bytes, TArrayStaticController<64>>	oldConstants = std::move(m_ConstantData);
		m_StreamDef = mainDef;
		m_SpawnStreamDef = spawnDef;
		m_ConstantData = std::move(constants);
		m_ConstantIds = std::move(constantIds);

		// The page size is touched only when the hint changes, so a size reached by AdaptPageSize
		// survives a rebind with the same hint. The limits are stored first because SetPageSize
		// clamps against them: going from 1024 to Small gives 128.
		if (sizeHint != m_SizeHint)
		{
			m_SizeHint = sizeHint;
			const SSizeRange	range = HintRange(sizeHint);
			m_MinPageSize = range.m_Min;
			m_MaxPageSize = range.m_Max;
			const u32	current = m_MainStream.PageSize() < 2048 ? m_MainStream.PageSize() : 2048;
			SetPageSize(Clamp(current, range.m_Min, range.m_Max));
		}

		// The main stream keeps its particles; one value slot per main entry.
		m_MainStream.BindStreamDef(m_StreamDef, m_ConstantData.View(),
								   TStridedMemoryView<const CGuid>(m_ConstantIds.Data(), m_StreamDef->m_Streams.Count()), implementation);
		// Unlike the main stream, the spawn streams lose their particles here. The recorded ranges
		// go with them, as they would describe pages that are gone.
		for (u32 i = 0; i < 2; ++i)
		{
			CParticleStream_MainMemory	&spawn = m_SpawnStreams[i];
			spawn.Clear();
			_ForgetSpawnRanges(i);
			_FinishSpawnOrder(nullptr);
			spawn.BindStreamDef(m_SpawnStreamDef, m_ConstantData.View(), TStridedMemoryView<const CGuid>(m_ConstantIds.Data(), m_ConstantIds.Count()), implementation);
		}
		// The render streams' values were the old ones: they wait for the next
		// SetRenderStreams, which the medium makes right after a binding.
		for (CParticleStream_MainMemory &render : m_RenderStreams)
		{
			render.Clear();
			render.BindStreamDef(nullptr, TMemoryView<const S64Bytes>(), TStridedMemoryView<const CGuid>());
		}
		// Deleted only after both render streams were bound to no definition in the loop above.
		DeleteDef(m_RenderStreamDef);
		m_RenderConstantIds.Clean();

		DeleteDef(oldMain);
		DeleteDef(oldSpawn);
		oldConstants.Clean();
		return true;
	}

	// Returns true only when the main stream really took another size. With the Auto hint a
	// request for 3000 becomes 2048, and asking for the current size changes nothing.
	bool	CParticleStorage_MainMemory::SetPageSize(u32 pageSize)
	{
		if (m_SizeHint == SizeHint_Auto)
		{
			m_MinPageSize = 1024;
			m_MaxPageSize = 2048;
		}
		const u32	n = Clamp(pageSize, m_MinPageSize, m_MaxPageSize);
		const u32	old = m_MainStream.PageSize();
		if (old == n)
			return false;
		m_MainStream.SetPageSize(n);
		if (m_MainStream.PageSize() == old)
			return false;
		for (CParticleStream_MainMemory &spawn : m_SpawnStreams)
			spawn.SetPageSize(m_MainStream.PageSize());
		for (CParticleStream_MainMemory &render : m_RenderStreams)
			render.SetPageSize(n);
		return true;
	}

	bool	CParticleStorage_MainMemory::SetLocalizationStreams(TMemoryView<const u32> streams)
	{
		// A failed copy leaves an empty list, which StreamsUsable turns down; a half-filled list
		// would average the wrong streams.
		if (!m_LocalizationStreamIds.Copy(streams))
			m_LocalizationStreamIds.Clean();
		return true;
	}

	bool	CParticleStorage_MainMemory::SetRenderStreams(TMemoryView<const u8> flags)
	{
		// The copies still refer to the old render definition, so they are dropped before a new
		// one is built.
		for (CParticleStream_MainMemory &render : m_RenderStreams)
			render.Clear();
		SParticleStreamDef	*renderDef = Mem::New<SParticleStreamDef>();
		if (renderDef == nullptr || (m_StreamDef != nullptr && !renderDef->CopyFrom(*m_StreamDef)))
		{
			DeleteDef(renderDef);
			for (CParticleStream_MainMemory &render : m_RenderStreams)
				render.BindStreamDef(nullptr, TMemoryView<const S64Bytes>(), TStridedMemoryView<const CGuid>());
			DeleteDef(m_RenderStreamDef);
			return false;
		}
		// Unflagged streams keep their place (pages of the main and spawn
		// streams copy stream by stream) with a zero entry.
		const u32	count = renderDef->m_Streams.Count() < flags.Count() ? renderDef->m_Streams.Count() : flags.Count();
		bool		any = false;
		for (u32 i = 0; i < count; ++i)
		{
			if (flags[i] == 0)
				renderDef->m_Streams[i] = SParticleStreamDef::SStream();
			else
				any = true;
		}
		bool	ok = true;
		if (any)
		{
			// The blank entry pushed first stands where the spawn definition has "scene.dt", which
			// keeps the indices equal for spawn pages too. With 5 main streams, the blank is entry
			// 5 and the id stream entry 6; the copied 6 constant ids plus one make the matching 7.
			SParticleStreamDef::SStream	id;
			id.m_StorageSize = 4;
			id.m_Type = BaseType_UInt;
			id.m_NameId = ParticleIdInSimStreamName();
			ok = renderDef->m_Streams.PushBack(SParticleStreamDef::SStream()) != kInvalidIndex && renderDef->m_Streams.PushBack(id) != kInvalidIndex &&
				 m_RenderConstantIds.Copy(m_ConstantIds) && m_RenderConstantIds.PushBack(CGuid()) != kInvalidIndex;
			// Without a binding (no definition yet) the entries have no slot.
			while (ok && m_RenderConstantIds.Count() < renderDef->m_Streams.Count())
				ok = m_RenderConstantIds.PushBack(CGuid()) != kInvalidIndex;
		}
		// CollectPageToRenderStream takes an empty definition as nothing to do and reports
		// success. Having no flagged stream still returns true here; running out of memory returns
		// false.
		if (!any || !ok)
		{
			// Nothing is copied for rendering: the render side reads the main stream.
			renderDef->m_Streams.Clean();
			m_RenderConstantIds.Clean();
		}
		for (CParticleStream_MainMemory &render : m_RenderStreams)
			render.BindStreamDef(renderDef, m_ConstantData.View(), TStridedMemoryView<const CGuid>(m_RenderConstantIds.Data(), m_RenderConstantIds.Count()));
		DeleteDef(m_RenderStreamDef);
		m_RenderStreamDef = renderDef;
		return ok;
	}

	//----------------------------------------------------------------------------
	// Updates

	bool	CParticleStorage_MainMemory::PrepareUpdate(const SUpdateTimeArgs &timeArgs, float dt)
	{
		(void)timeArgs;
		// The box starts inverted, so bounds added during the update are not widened by those of
		// the last frame.
		m_Bounds.m_Bounds = CParticleStorageBounds::Degenerate();
		m_RenderStreams[RenderIndex()].ReleasePages();
		_CarryOverNewborns(dt);
		// Newborns alone are enough for an update, even with an empty main stream.
		if (m_MainStream.ParticleCount() != 0 || m_SpawnStreams[0].ParticleCount() != 0 || m_SpawnStreams[1].ParticleCount() != 0)
		{
			if (m_SizeHint == SizeHint_Auto)
			{
				m_MinPageSize = 1024;
				m_MaxPageSize = 2048;
			}
			return true;
		}
		// Nothing is alive: what is left are empty pages, which are collected here because the
		// caller is told to skip the update.
		m_MainStream.LockPages();
		const bool	hasPages = m_MainStream.PageCount() != 0;
		m_MainStream.UnlockPages();
		if (hasPages)
			CollectPages(false);
		return false;
	}

	// Keeps the particles between 5 and 31 pages' worth. 40000 particles in pages of 1024 are 39
	// pages: after a wait the size doubles to 2048, which gives 19. As both directions land well
	// inside the band, the size does not swing back and forth.
	void	CParticleStorage_MainMemory::AdaptPageSize()
	{
		const float	frames = m_FramesSincePageSizeChange;
		m_FramesSincePageSizeChange = frames + 1.0f;
		const u32	pageSize = m_MainStream.PageSize();
		const u32	log2 = 31 - u32(__builtin_clz(pageSize));
		const u32	pages = m_MainStream.ParticleCount() >> log2;
		// Above 63 pages the change is immediate. Otherwise more than 49 earlier calls must have
		// passed since the last change, so a short burst does not cause a resize.
		if (pages > 63 || (frames > 49.0f && (pages < 5 || pages > 31)))
		{
			u32	next;
			if (pages > 31)
				next = 2 * pageSize < m_MaxPageSize ? 2 * pageSize : m_MaxPageSize;
			else
				next = pageSize / 2 > m_MinPageSize ? pageSize / 2 : m_MinPageSize;
			if (next != pageSize)
			{
				SetPageSize(next);
				m_FramesSincePageSizeChange = 0.0f;
			}
		}
		// Runs on every call, not just after a change, so pages still to be resized are worked off
		// over several updates.
		if (m_MainStream.PagesToResize() != 0)
			m_MainStream.ResizePages(2);
	}

	// The spawn ranges must go together with the spawn particles they describe. Definitions, page
	// size and render streams stay as they are.
	void	CParticleStorage_MainMemory::Clear()
	{
		m_MainStream.Clear();
		for (u32 i = 0; i < 2; ++i)
		{
			m_SpawnStreams[i].Clear();
			_ForgetSpawnRanges(i);
		}
		_FinishSpawnOrder(nullptr);
	}

	void	CParticleStorage_MainMemory::Reset()
	{
		m_Localization.Reset();
		Clear();
	}

	bool	CParticleStorage_MainMemory::Empty() const
	{
		// Copies in the render streams do not count, as they duplicate particles of the other
		// streams.
		return m_MainStream.ParticleCount() == 0 && m_SpawnStreams[0].ParticleCount() == 0 && m_SpawnStreams[1].ParticleCount() == 0;
	}

	void	CParticleStorage_MainMemory::MemoryFootprint(SMemoryFootprint &out) const
	{
		// Adds up capacities, not counts, so memory reserved but unused is included. The
		// localization tables go to a counter of their own.
		out.Clear();
		const CParticleStream_MainMemory	*streams[] = { &m_MainStream, &m_SpawnStreams[0], &m_SpawnStreams[1], &m_RenderStreams[0], &m_RenderStreams[1] };
		for (const CParticleStream_MainMemory *stream : streams)
		{
			SMemoryFootprint	part;
			stream->MemoryFootprint(part);
			out += part;
		}
		const SParticleStreamDef	*defs[] = { m_StreamDef, m_SpawnStreamDef, m_RenderStreamDef };
		for (const SParticleStreamDef *def : defs)
			out.m_Counters[0] += def != nullptr ? u64(def->m_Streams.Capacity()) * sizeof(SParticleStreamDef::SStream) : 0;
		out.m_Counters[0] += u64(m_ConstantData.Capacity()) * sizeof(S64Bytes) + u64(m_ConstantIds.Capacity()) * sizeof(CGuid) +
							 u64(m_LocalizationStreamIds.Capacity()) * sizeof(u32) + u64(m_RenderConstantIds.Capacity()) * sizeof(CGuid) +
							 u64(m_SpawnRanges[0].Capacity() + m_SpawnRanges[1].Capacity() + m_SpawnOrder.m_Ranges.Capacity()) * sizeof(SSpawnRange) +
							 u64(m_SpawnOrder.m_Starts.Capacity()) * sizeof(u32) + u64(m_SpawnOrder.m_Pages.Capacity()) * sizeof(CParticlePage*) +
							 u64(m_SpawnOrder.m_Filled.Capacity()) + u64(m_PageOrder.Capacity()) * sizeof(PParticlePage);
		out.m_Counters[8] += u64(m_Localization.m_PageRoom.Capacity()) * sizeof(u32) + u64(m_Localization.m_PageCentres.Capacity()) * sizeof(CFloat4) +
							 u64(m_Localization.m_CellPages.Capacity()) * sizeof(u32) + u64(m_Localization.m_CellScores.Capacity()) * sizeof(float);
	}

	//----------------------------------------------------------------------------
	// Spawn streams

	SParticleRange	CParticleStorage_MainMemory::AllocateNewParticles(u32 count, u32 minimum, u64 order)
	{
		// The read hold stays until ReleaseNewParticles: the receiving stream
		// cannot switch while the caller writes its particles.
		m_SpawnLock.LockRead();
		// Read under the hold, since SwitchSpawnStream changes the index under the write lock. The
		// hold is taken even when the range comes back empty, so ReleaseNewParticles is due in
		// that case too.
		const u32		index = SpawnIndex();
		SParticleRange	range;
		m_SpawnStreams[index].AllocateParticlesIFP(range, count, minimum);
		if (range.m_Count != 0)
			_RecordSpawnRange(index, range, order);
		return range;
	}

	void	CParticleStorage_MainMemory::SwitchSpawnStream()
	{
		// Waits until every caller of AllocateNewParticles has released its read hold, so nobody
		// is still writing into the stream that stops receiving.
		m_SpawnLock.LockWrite();
		__atomic_thread_fence(__ATOMIC_SEQ_CST);
		__atomic_store_n(&m_SpawnIndex, 1 - m_SpawnIndex, __ATOMIC_RELEASE);
		__atomic_thread_fence(__ATOMIC_SEQ_CST);
		// The stream that receives now starts a new list of ranges (what it may
		// keep from a merge that could not place it has none), written whole.
		_ForgetSpawnRanges(m_SpawnIndex);
		_FinishSpawnOrder(&m_SpawnStreams[m_SpawnIndex]);
		m_SpawnLock.UnlockWrite();
	}

	void	CParticleStorage_MainMemory::_CarryOverNewborns(float dt)
	{
		// Nothing of the update runs yet: no spawn and no kick allocates.
		if (m_SpawnStreams[0].ParticleCount() == 0 && m_SpawnStreams[1].ParticleCount() == 0)
			return;
		QW_PROFILE_SCOPE("CarryOverNewborns");
		m_SpawnLock.LockWrite();
		u32	receiving = SpawnIndex();
		CParticleStream_MainMemory	&retired = m_SpawnStreams[1 - receiving];
		if (retired.ParticleCount() != 0)
		{
			// A stream waiting for its merge is left as it would merge. Kept as
			// retired it would merge unevolved behind the main stream's evolve,
			// or never with no newborn evolve to retire it again.
			_FinishSpawnOrder(&retired);
			CParticleStream_MainMemory	&into = m_SpawnStreams[receiving];
			// With nothing in the receiving stream, making the retired one receive again is enough
			// and no page has to move. Neither stream keeps its list of ranges after the flip.
			if (into.ParticleCount() == 0)
			{
				receiving = 1 - receiving;
				__atomic_store_n(&m_SpawnIndex, receiving, __ATOMIC_RELEASE);
				_ForgetSpawnRanges(0);
				_ForgetSpawnRanges(1);
			}
			else
			{
				// Both hold newborns: the retired pages go behind the others
				// (without room for the list they wait one more frame).
				into.LockPages();
				retired.LockPages();
				m_PageOrder.Clear();
				// Reserved in full before either stream is changed, so a failure leaves both as
				// they were. The receiving stream's pages come first and keep their indices.
				bool	ok = m_PageOrder.Reserve(into.PageCount() + retired.PageCount());
				for (u32 p = 0; ok && p < into.PageCount(); ++p)
					m_PageOrder.PushBack(into.Pages()[p]);
				for (u32 p = 0; ok && p < retired.PageCount(); ++p)
					m_PageOrder.PushBack(retired.Pages()[p]);
				if (ok)
				{
					// Read before the swap, then added to one stream and taken from the other, so
					// the total over both stays the same.
					const u32	moved = retired.ParticleCount();
					// The list goes into the receiving stream and its old one comes back in
					// exchange. Cleared, that one is handed to the retired stream, which ends up
					// without pages.
					into._SwapPages(m_PageOrder);
					m_PageOrder.Clear();
					retired._SwapPages(m_PageOrder);
					into._AddParticleCount(s64(moved));
					retired._AddParticleCount(-s64(moved));
				}
				m_PageOrder.Clear();
				retired.UnlockPages();
				into.UnlockPages();
			}
		}
		CParticleStream_MainMemory	&waiting = m_SpawnStreams[receiving];
		waiting.LockPages();
		for (u32 p = 0; p < waiting.PageCount(); ++p)
		{
			CParticlePage	&page = *waiting.Page(p);
			const u32		sceneDt = page.StreamId(SceneDtStreamName());
			if (page.Count() == 0 || sceneDt == kInvalidIndex || page.ElementSize(sceneDt) != 4 || !page.PrepareForWriting())
				continue;
			// These newborns were there before the update began, so they get the whole step: with
			// dt 0.016 each one is set to 0.016, whatever part of a frame its spawn had written.
			float	*left = reinterpret_cast<float*>(page.StreamData(sceneDt));
			for (u32 i = 0; i < page.Count(); ++i)
				left[i] = dt;
		}
		waiting.UnlockPages();
		m_SpawnLock.UnlockWrite();
	}

	bool	CParticleStorage_MainMemory::RetiredSpawnStreamEmpty(u32 &index) const
	{
		// The index of the receiving stream is set whatever the result, so the caller can find the
		// retired one as 1 - index.
		index = SpawnIndex();
		return m_SpawnStreams[1 - index].ParticleCount() == 0;
	}

	//----------------------------------------------------------------------------
	// Bounds

	void	CParticleStorage_MainMemory::ResetEmptyBounds()
	{
		// An inverted box marks a storage without particles; otherwise the box of the last
		// particles would remain.
		if (m_MainStream.ParticleCount() == 0)
			m_Bounds.m_Bounds = CParticleStorageBounds::Degenerate();
		m_Bounds.Update();
	}

	// Built from the boxes kept on the pages, not from the particles, so it is only as exact as
	// they are. Without pages the result is the inverted box.
	CAABB	CParticleStorage_MainMemory::_PageBoundsUnion() const
	{
		CAABB	box = CParticleStorageBounds::Degenerate();
		m_MainStream.LockPages();
		for (u32 p = 0; p < m_MainStream.PageCount(); ++p)
			CParticleStorageBounds::Widen(box, m_MainStream.Page(p)->Bounds());
		m_MainStream.UnlockPages();
		return box;
	}

	void	CParticleStorage_MainMemory::MergePageBounds()
	{
		m_Bounds.m_Bounds = _PageBoundsUnion();
	}

	//----------------------------------------------------------------------------
	// Page collect

	bool	CParticleStorage_MainMemory::CollectPageToRenderStream(void *context, const CParticlePageView &range, CParticleStream_MainMemory &renderStream, u8 tag)
	{
		(void)context;
		const SParticleStreamDef	*renderDef = renderStream.StreamDef();
		if (renderDef == nullptr || renderDef->m_Streams.Empty())
			return true;
		CParticlePage	*source = range.m_Page;
		if (source == nullptr || range.m_Count == 0)
			return true;

		// Stays in place when the page has no owner or is not found in its list, so such ids do
		// not carry a real page index.
		u32	pageId = 0xFFFFFFFFu;
		if (CParticleStream_MainMemory *owner = source->Stream())
		{
			owner->LockPages();
			const u32	index = owner->IndexOfPage(source);
			owner->UnlockPages();
			if (index != kInvalidIndex)
				pageId = index | (u32(tag & 1) << 16);
		}
		const u32	idStream = renderStream.StreamIndexFromName(ParticleIdInSimStreamName());

		// Up to four pages made at once, then one at a time.
		PParticlePage	pages[4];
		u32				pageCount = 0;
		{
			renderStream.LockPages();
			u32	covered = 0;
			// A range of 5000 with pages of 1024 gets four pages here, covering 4096, under a
			// single lock. The loop below makes a fifth for the other 904.
			while (pageCount < 4 && covered < range.m_Count)
			{
				pages[pageCount] = renderStream.CreatePage(true);
				if (pages[pageCount] == nullptr)
					break;
				covered += pages[pageCount]->Capacity();
				++pageCount;
			}
			renderStream.UnlockPages();
		}

		u32		copied = 0;
		bool	ok = true;
		bool	noted = false;
		for (u32 p = 0; copied < range.m_Count; ++p)
		{
			PParticlePage	page;
			if (p < pageCount)
				page = pages[p];
			else
			{
				// Reported once per call, however many extra pages follow.
				if (!noted)
				{
					CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Overhead from the page collect caused by pending page resize");
					noted = true;
				}
				renderStream.LockPages();
				page = renderStream.CreatePage(true);
				renderStream.UnlockPages();
			}
			if (page == nullptr)
			{
				ok = false;
				break;
			}
			// The box of the whole source page is taken over even for a part of it, so it may be
			// larger than the copied particles need.
			page->m_BoundsMin = source->m_BoundsMin;
			page->m_BoundsMax = source->m_BoundsMax;
			page->m_UserValue = source->m_UserValue;
			const u32	left = range.m_Count - copied;
			const u32	n = left < page->Capacity() ? left : page->Capacity();
			const u32	first = page->Count();
			if (!page->AppendParticlesFrom(*source, range.m_FirstIndex + copied, n))
			{
				ok = false;
				break;
			}
			if (idStream < page->StreamCount() && page->ElementSize(idStream) == 4 && page->StreamData(idStream) != nullptr)
			{
				u32			*ids = reinterpret_cast<u32*>(page->StreamData(idStream)) + first;
				// The low 15 bits hold the particle index, the page index starts at bit 15 and the
				// tag lands in bit 31. Page 3, tag 1 and index 5 give 0x80000000 | 0x18000 | 5 =
				// 0x80018005. The index must stay below 32768, or it would run into the page bits.
				const u32	base = (pageId << 15) | (range.m_FirstIndex + copied);
				for (u32 i = 0; i < n; ++i)
					ids[i] = base + i;
			}
			copied += n;
		}
		// Counts what was copied even when the loop broke off early, so the stream's total matches
		// its pages; the return value tells the caller that the range is incomplete.
		renderStream._AddParticleCount(copied);
		return ok && copied == range.m_Count;
	}
}
