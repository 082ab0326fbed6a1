// The evaluation context of the CPU updater and its scratch memory.
#include "ps_updater_cpu_eval_contexts.h"
#include "ps_particles_internals.h"
#include "ps_mediums.h"

#include "kr_assert.h"
#include "kr_mem.h"

#include <emmintrin.h>

namespace Flarewisp
{
	namespace
	{
		// Prepares a context for evaluating particles and lends it working memory that is reused
		// between evaluations. SetupEvCtx fills in the medium, page, time and effect data, the
		// evaluation then takes scratch memory and keyed temporary buffers, and Reset ends it.
		// Scratch requests go to a bump stack first, then to reusable blocks. Reset rewinds the
		// stack and unbinds the buffers but keeps their memory, which only the destructors free
		// for good. A context serves one evaluation at a time, and every SetupEvCtx must be
		// matched by a Reset.
		constexpr u32	kAlign = 64;
		// No scratch block or temporary buffer is made smaller than this, so small requests that
		// grow a little need no new allocation.
		constexpr u32	kMinBlock = 256;

		// Rounded up to 64 bytes; 0 when that overflows 32 bits.
		u32		RoundUp64(u64 size)
		{
			// The sum is done in 64 bits so that it cannot wrap: 100 becomes 128, 0 stays 0, and
			// 0xFFFFFFC1 becomes 0x100000000, which the next line reports as 0.
			const u64	r = (size + kAlign - 1) & ~u64(kAlign - 1);
			return r > 0xFFFFFFFFu ? 0 : u32(r);
		}

		// A fresh block of at least `size` bytes to replace `data` (whose
		// contents are not kept); false, `data` untouched, when out of memory.
		bool	ReplaceBlock(u8 *&data, u32 &capacity, u32 size)
		{
			// The new block is had before the old one is freed, so a failure leaves the caller
			// with its old block and capacity. Call it only on a block nobody is using, because
			// the old address dies.
			u8	*fresh = static_cast<u8*>(Mem::_RawAlloc(size, kAlign));
			if (fresh == nullptr)
				return false;
			Mem::_RawFree(data);
			data = fresh;
			capacity = size;
			return true;
		}

		// capacity x 1.5 until it holds `size`, rounded up to 64; 0 on overflow.
		u32		GrownCapacity(u32 capacity, u32 size)
		{
			u64	c = capacity != 0 ? capacity : kMinBlock;
			// From 256 to hold 1000: 384, 576, 864, 1296, then rounded up to 1344. The running
			// value is 64-bit, so growth past 4 GiB shows as the 0 from RoundUp64 instead of
			// wrapping.
			while (c < size)
				c += c / 2;
			return RoundUp64(c);
		}
	}

	const SFlagRef	CParticleEvaluationContext::s_NoCancel;

	// Linear search that returns the first element of that kind, or kInvalidIndex when there is
	// none, so test the result before indexing with it.
	u32	SEventPayloadView::FindKind(u32 kind) const
	{
		for (u32 i = 0; i < m_Elements.Count(); ++i)
		{
			if (m_Elements[i].m_Kind == kind)
				return i;
		}
		return kInvalidIndex;
	}

	// Returns the value all elements share, cast to s32, or -1 when the view is empty or two
	// elements differ. SetupEvCtx uses it to learn whether a page belongs to a single effect
	// instance.
	s32	_ContainsSameValue(const TStridedMemoryView<const u32> &values)
	{
		if (values.Empty())
			return -1;
		const u32	first = values[0];
		const u32	count = values.Count();
		if (values.Stride() == sizeof(u32))
		{
			// Packed IDs (the "EffectID" stream): a branchless scan the compiler
			// vectorises; pages mostly hold one instance.
			const u32		*ids = values.Data();
			// XOR with the first ID gives zero exactly where an ID matches, and OR keeps every
			// difference met. The loop never exits early; each of the accumulators takes 4 of the
			// 16 IDs per round.
			const __m128i	splat = _mm_set1_epi32(s32(first));
			__m128i			d0 = _mm_setzero_si128(), d1 = d0, d2 = d0, d3 = d0;
			u32				i = 0;
			for (; i + 16 <= count; i += 16)
			{
				d0 = _mm_or_si128(d0, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + i)), splat));
				d1 = _mm_or_si128(d1, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + i + 4)), splat));
				d2 = _mm_or_si128(d2, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + i + 8)), splat));
				d3 = _mm_or_si128(d3, _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ids + i + 12)), splat));
			}
			const __m128i	d = _mm_or_si128(_mm_or_si128(d0, d1), _mm_or_si128(d2, d3));
			// A lane equal to zero compares to all ones, so the mask is 0xFFFF only if no lane
			// ever differed. With fewer than 16 IDs the accumulators are still zero and the loop
			// below decides alone.
			u32				diff = _mm_movemask_epi8(_mm_cmpeq_epi32(d, _mm_setzero_si128())) != 0xFFFF ? 1u : 0u;
			// Handles the last 0 to 15 IDs: for a count of 35, the vector loop covers 0 to 31 and
			// this one 32 to 34.
			for (; i < count; ++i)
				diff |= ids[i] ^ first;
			return diff == 0 ? s32(first) : -1;
		}
		// With stride 0 every index reads the same element, so the first value is the answer
		// without a scan.
		if (values.Stride() != 0)
		{
			for (u32 i = 1; i < count; ++i)
			{
				if (values[i] != first)
					return -1;
			}
		}
		return s32(first);
	}

	//----------------------------------------------------------------------------
	// Scratch allocator

	CScratchAllocator::~CScratchAllocator()
	{
		for (u32 i = 0; i < m_Blocks.Count(); ++i)
			Mem::_RawFree(m_Blocks[i].m_Data);
		Mem::_RawFree(m_Bump);
	}

	// Small requests come from the bump stack while it has room; others take the first unused
	// block, grown if needed, or a new one. Handles from kBumpHandleBase up are stack offsets and
	// lower ones are block indices. On failure the handle is returned as constructed. The memory
	// is not cleared.
	CScratchAllocator::SHandle	CScratchAllocator::Alloc(u32 size)
	{
		SHandle	handle;
		const u32	rounded = RoundUp64(size);
		if (size != 0 && rounded == 0)
			return handle;
		if (size <= kBumpMaxAlloc && m_Bump == nullptr && m_StackSize != 0 && !m_StackFailed)
		{
			// The stack is made at its first use, once.
			m_Bump = static_cast<u8*>(Mem::_RawAlloc(m_StackSize, kAlign));
			// Remembers the failure, so later small requests go straight to the blocks instead of
			// trying the allocation again.
			m_StackFailed = m_Bump == nullptr;
		}
		if (size <= kBumpMaxAlloc && m_Bump != nullptr && m_BumpUsed + rounded <= m_StackSize)
		{
			handle.m_Handle = kBumpHandleBase + m_BumpUsed;
			handle.m_Data = m_Bump + m_BumpUsed;
			handle.m_Size = rounded;
			// Advancing by the rounded size keeps each offset a multiple of 64: with 128 bytes
			// used, a request for 100 gets offset 128 and leaves 256 used.
			m_BumpUsed += rounded;
			return handle;
		}
		for (u32 i = 0; i < m_Blocks.Count(); ++i)
		{
			SBlock	&block = m_Blocks[i];
			if (block.m_UseCount != 0)
				continue;
			if (block.m_Size < size)
			{
				u64	grown = block.m_Size;
				while (grown < size)
					grown += grown / 2 != 0 ? grown / 2 : kMinBlock;
				const u32	capacity = RoundUp64(grown);
				// The block has no user, so its memory may be replaced. If it cannot grow it stays
				// as it was, and the search goes on to the next unused block.
				if (capacity == 0 || !ReplaceBlock(block.m_Data, block.m_Size, capacity))
					continue;
			}
			++block.m_UseCount;
			handle.m_Handle = i;
			handle.m_Data = block.m_Data;
			handle.m_Size = block.m_Size;
			return handle;
		}
		const u32	capacity = rounded > kMinBlock ? rounded : kMinBlock;
		SBlock		block;
		if (!ReplaceBlock(block.m_Data, block.m_Size, capacity))
			return handle;
		const u32	index = m_Blocks.PushBack(block);
		// An index that reached kBumpHandleBase would be read as a stack offset by Release, so the
		// block is taken out again and freed.
		if (index == kInvalidIndex || index >= kBumpHandleBase)
		{
			if (index != kInvalidIndex)
				m_Blocks.PopBack();
			Mem::_RawFree(block.m_Data);
			return handle;
		}
		// Counted on the stored element, since `block` is only a local copy.
		++m_Blocks[index].m_UseCount;
		handle.m_Handle = index;
		handle.m_Data = block.m_Data;
		handle.m_Size = block.m_Size;
		return handle;
	}

	// Gives a block back for reuse without freeing it. A stack handle is merely cleared; its bytes
	// return all together when the bump stack is reset.
	void	CScratchAllocator::Release(SHandle &handle)
	{
		if (handle.m_Handle < kBumpHandleBase && handle.m_Handle < m_Blocks.Count() && m_Blocks[handle.m_Handle].m_UseCount != 0)
			--m_Blocks[handle.m_Handle].m_UseCount;
		handle = SHandle();
	}

	//----------------------------------------------------------------------------
	// Evaluation context

	CParticleEvaluationContext::~CParticleEvaluationContext()
	{
		// Runs the release hooks while the buffers' memory still exists; only then is it freed.
		ReleaseTempBuffers();
		for (u32 i = 0; i < m_TempBuffers.Count(); ++i)
			Mem::_RawFree(m_TempBuffers[i].m_Data);
	}

	// Rewrites the context for one evaluation; a null medium leaves the collection, scene and
	// effect data null as well. The page view is kept as a pointer, so the caller's object must
	// live until the evaluation ends.
	void	CParticleEvaluationContext::SetupEvCtx(Threads::SThreadContext *threadContext, CParticleMedium *medium, CAsynchronousJob *job,
												   const TStridedMemoryView<const u32> &effectIDs, const CParticlePageView *pageView, SPendingRequestList *requestLocation,
												   const TStridedMemoryView<const float> &timeWindowStart, const TStridedMemoryView<const float> &timeWindowEnd,
												   const TStridedMemoryView<const float> &timeScales, const SUpdateSimArgs &simArgs, bool updatingExisting)
	{
		CParticleMediumCollection	*collection = medium != nullptr ? medium->Collection() : nullptr;

		m_SceneContext.m_EvalContext = this;
		m_SceneContext.m_MediumCollection = collection;
		m_SceneContext.m_Scene = collection != nullptr ? collection->Scene() : nullptr;
		m_SceneContext.m_EffectData = collection != nullptr ? &collection->EffectData() : nullptr;
		m_SceneContext.m_EffectIDs = effectIDs;
		m_SceneContext.m_EffectID = _ContainsSameValue(effectIDs);

		m_ParticleContext.m_EvalContext = this;
		m_ParticleContext.m_SceneContext = &m_SceneContext;
		m_ParticleContext.m_Medium = medium;
		m_ParticleContext.m_PageView = pageView;
		// The cached value belongs to the previous set-up, so it is marked as not computed.
		m_ParticleContext.m_LodBiasMinCached = false;
		m_ParticleContext.m_LodBiasMin = 0.0f;

		m_ThreadContext = threadContext;
		m_Medium = medium;
		m_Job = job;
		m_PageView = pageView;
		m_RequestLocation = requestLocation;
		m_TimeWindowStart = timeWindowStart;
		m_TimeWindowEnd = timeWindowEnd;
		m_TimeScales = timeScales;
		m_SimArgs = simArgs;
		m_Dt = simArgs.Dt();
		m_Time = simArgs.Time();
		m_UpdatingExisting = updatingExisting;
		m_Flags = 0;
		m_EventPayloadView = nullptr;
		m_SpawnerFields = nullptr;
		m_AtomicCounter = 0;
		// Every evaluation ends with Reset: a stack still in use means one is
		// running on this context, so its scratch and buffers stay where they
		// are and the misuse is reported.
		if (m_Scratch.StackPointer() != 0)
		{
			static bool	ignored = false;
			if (!ignored && Assert::HandleSite(&ignored, QW_SOURCE_FILE, __PRETTY_FUNCTION__, __LINE__, "m_ScratchStackPointer == 0", "m_ScratchStackPointer == 0",
											   "m_ScratchStackPointer == 0"))
				QW_DEBUG_BREAK();
		}
		m_Scratch.SetStackSize(CParticlesInternals::EvalScratchSize());
	}

	void	CParticleEvaluationContext::SetupEvCtx(Threads::SThreadContext *threadContext, CParticleMedium *medium, CAsynchronousJob *job,
												   const TStridedMemoryView<const u32> &effectIDs, const CParticlePageView *pageView, u32 location,
												   const TStridedMemoryView<const float> &timeWindowStart, const TStridedMemoryView<const float> &timeWindowEnd,
												   const TStridedMemoryView<const float> &timeScales, const SUpdateSimArgs &simArgs, bool updatingExisting)
	{
		// The cast picks the overload that takes a request list, here null. The location number is
		// stored after that call.
		SetupEvCtx(threadContext, medium, job, effectIDs, pageView, static_cast<SPendingRequestList*>(nullptr), timeWindowStart, timeWindowEnd, timeScales,
				   simArgs, updatingExisting);
		m_Location = location;
	}

	void	CParticleEvaluationContext::Reset()
	{
		ReleaseTempBuffers();
		m_Scratch.ResetBump();
		__atomic_store_n(&m_AtomicCounter, 0u, __ATOMIC_RELAXED);
	}

	// Also drops the medium, job, page and cancel pointers, so an idle context does not keep
	// addresses that may die before its next use. Other members keep their values until the next
	// SetupEvCtx.
	void	CParticleEvaluationContext::ResetAndClear()
	{
		Reset();
		m_Medium = nullptr;
		m_Job = nullptr;
		m_PageView = nullptr;
		m_SpawnerFields = nullptr;
		m_CancelFlag = nullptr;
		m_ParticleContext.m_Medium = nullptr;
		m_ParticleContext.m_PageView = nullptr;
	}

	// Reuses an unbound buffer with the same key, whatever slot it had before, or adds one. Bound
	// buffers are skipped, so acquiring a key twice before release gives separate memory. The view
	// spans the whole capacity, which can exceed `size`, and its old contents are not cleared.
	bool	CParticleEvaluationContext::AcquireTempBuffer(CStringId key, u32 size, TMemoryView<u8> &outView, u32 slot)
	{
		for (u32 i = 0; i < m_TempBuffers.Count(); ++i)
		{
			STempBuffer	&buffer = m_TempBuffers[i];
			if (buffer.m_Bound || buffer.m_Key != key)
				continue;
			if (buffer.m_Size < size)
			{
				const u32	capacity = GrownCapacity(buffer.m_Size, size);
				if (capacity == 0 || !ReplaceBlock(buffer.m_Data, buffer.m_Size, capacity))
					return false;
			}
			buffer.m_Bound = true;
			buffer.m_Slot = slot;
			outView = TMemoryView<u8>(buffer.m_Data, buffer.m_Size);
			return true;
		}
		const u32	rounded = RoundUp64(size);
		if (size != 0 && rounded == 0)
			return false;
		STempBuffer	buffer;
		buffer.m_Key = key;
		if (!ReplaceBlock(buffer.m_Data, buffer.m_Size, rounded > kMinBlock ? rounded : kMinBlock))
			return false;
		const u32	index = m_TempBuffers.PushBack(buffer);
		if (index == kInvalidIndex)
		{
			Mem::_RawFree(buffer.m_Data);
			return false;
		}
		m_TempBuffers[index].m_Bound = true;
		m_TempBuffers[index].m_Slot = slot;
		outView = TMemoryView<u8>(buffer.m_Data, buffer.m_Size);
		return true;
	}

	// Finds only buffers bound since the last release. `size` is checked against capacity, not the
	// size first asked for: a buffer acquired for 100 bytes has 256, so a search for 200 succeeds.
	bool	CParticleEvaluationContext::FindTempBuffer(CStringId key, u32 size, TMemoryView<u8> &outView, u32 slot) const
	{
		for (u32 i = 0; i < m_TempBuffers.Count(); ++i)
		{
			const STempBuffer	&buffer = m_TempBuffers[i];
			if (buffer.m_Bound && buffer.m_Key == key && buffer.m_Slot == slot && buffer.m_Size >= size)
			{
				outView = TMemoryView<u8>(buffer.m_Data, buffer.m_Size);
				return true;
			}
		}
		return false;
	}

	bool	CParticleEvaluationContext::FindBoundTempBuffer(CStringId key, TMemoryView<u8> &outView, u32 slot) const
	{
		// A size of 0 passes the capacity test for every buffer, so key and slot alone decide.
		return FindTempBuffer(key, 0, outView, slot);
	}

	void	CParticleEvaluationContext::ReleaseTempBuffers()
	{
		for (u32 i = 0; i < m_TempBuffers.Count(); ++i)
		{
			STempBuffer	&buffer = m_TempBuffers[i];
			if (buffer.m_Bound && buffer.m_OnRelease != nullptr)
			{
				const FTempBufferRelease	hook = buffer.m_OnRelease;
				// The hook is cleared before it is called, so it runs once and is not inherited by
				// the next user of this buffer. The buffer stays bound during the call, which
				// keeps AcquireTempBuffer from handing it out.
				buffer.m_OnRelease = nullptr;
				hook(buffer.m_Data);
			}
			buffer.m_Bound = false;
		}
		m_EventCallCounter = 0;
	}

	// The buffer must already be bound under this key and slot, otherwise the result is false and
	// nothing is registered. A second hook replaces the first; ReleaseTempBuffers calls it with
	// the buffer's data.
	bool	CParticleEvaluationContext::SetTempBufferReleaseHook(CStringId key, u32 slot, FTempBufferRelease hook)
	{
		for (u32 i = 0; i < m_TempBuffers.Count(); ++i)
		{
			STempBuffer	&buffer = m_TempBuffers[i];
			if (buffer.m_Bound && buffer.m_Key == key && buffer.m_Slot == slot)
			{
				buffer.m_OnRelease = hook;
				return true;
			}
		}
		return false;
	}
}
