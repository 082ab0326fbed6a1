// The kick task: its pool and the copies its set-ups make.
#include "ps_updater_cpu_kick_event.h"

#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Serves both as the alignment of the block's allocation and as the rounding step of the
		// offsets inside it: a rounded offset gives an aligned address only because the block
		// itself starts on such a boundary.
		constexpr u64	kAlign = 64;

		// Needs kAlign to be a power of two, as the mask just clears the low bits: 0 stays 0, 1
		// becomes 64, 64 stays 64 and 65 becomes 128.
		inline u64	AlignUp(u64 x) { return (x + kAlign - 1) & ~(kAlign - 1); }

		// The value arrays an element of that mode holds per particle when
		// its event record is deferred: A; A and B; A, B, C and D.
		inline u32	DeferredArrayCount(u32 mode)
		{
			// The low byte alone picks the count, so a mode of 0x102 counts as 2 and gives two
			// arrays.
			switch (mode & 0xFFu)
			{
			case 0:		return 1;
			case 1:
			case 2:		return 2;
			default:	return 4;
			}
		}

		CParticleTask_KickEvent::CPool	g_Pool;
	}

	CParticleTask_KickEvent::CPool	&CParticleTask_KickEvent::Pool() { return g_Pool; }
	bool	CParticleTask_KickEvent::SetupPool() { return g_Pool.Setup(); }
	void	CParticleTask_KickEvent::DestroyPool() { g_Pool.Destroy(); }

	// _Clear keeps both blocks so that a task set up again can reuse them, which leaves their
	// final release to this destructor.
	CParticleTask_KickEvent::~CParticleTask_KickEvent()
	{
		if (m_Block != nullptr)
			Mem::_RawFree(m_Block, Mem::Alloc_Default, 0);
		if (m_LaunchData != nullptr)
			Mem::_RawFree(m_LaunchData, Mem::Alloc_Default, 0);
	}

	// Resets the state of one kick but keeps m_Block and its capacity for the next set-up. The
	// stream offsets keep their old values too, so they mean nothing until a set-up has rewritten
	// them.
	void	CParticleTask_KickEvent::_Clear()
	{
		// A task dropped before it ran still lists the job that waited for it.
		m_DependentObjects.ReleaseAll();
		m_Deferred = false;
		m_Scene = nullptr;
		m_Medium = nullptr;
		m_ParentJob = nullptr;
		m_EventIndex = 0;
		m_SimArgs = SUpdateSimArgs();
		m_Flag = 0;
		m_RequestFlags = 0;
		m_EventCount = 0;
		m_FirstEvent = 0;
		m_FirstParticle = 0;
		m_LastParticle = 0;
		m_OffsetInFirst = 0;
		m_FirstSpawnIndex = 0;
		m_EffectIDCount = 0;
		m_SelfIDCount = 0;
		m_RandomCount = 0;
		m_PayloadsOffset = 0;
		m_PayloadCount = 0;
	}

	// Asks for exactly the size needed, with no slack, so a later and larger kick allocates again.
	bool	CParticleTask_KickEvent::_Reserve(u64 size)
	{
		return _Grow(m_Block, m_BlockSize, size, size);
	}

	// Does not carry the old contents over, so a caller must grow first and write afterwards, and
	// must take its pointers into the block after the call. On failure the block and its capacity
	// stay as they were.
	bool	CParticleTask_KickEvent::_Grow(u8 *&block, u64 &capacity, u64 size, u64 grown)
	{
		if (size <= capacity)
			return true;
		// Offsets into the block are stored as u32. A total past this limit also exceeds any
		// capacity reached here, so it always fails, which covers offsets cut short while a set-up
		// was measuring.
		if (grown > 0xFFFFFFFFu)
			return false;
		u8	*fresh = static_cast<u8*>(Mem::_RawAlloc(grown, kAlign, Mem::Alloc_Default, 0));
		if (fresh == nullptr)
			return false;
		if (block != nullptr)
			Mem::_RawFree(block, Mem::Alloc_Default, 0);
		block = fresh;
		capacity = grown;
		return true;
	}

	void	CParticleTask_KickEvent::_Common(IParticleScene *scene, CParticleMedium *medium, CAsynchronousJob *job, u32 eventIndex, const SUpdateSimArgs &simArgs, u32 flag)
	{
		// Must come before the assignments, which it would otherwise wipe.
		_Clear();
		m_Scene = scene;
		m_Medium = medium;
		m_ParentJob = job;
		m_EventIndex = eventIndex;
		m_SimArgs = simArgs;
		m_Flag = flag;
	}

	// Sizes (write false) or copies (write true) the payload values of events
	// (inline) or particles (deferred) [first, first + count) of every filled
	// entry. An entry that does not hold that range is skipped.
	bool	CParticleTask_KickEvent::_CopyPayloads(const SEventKickPayloads &payloads, u32 first, u32 count, u32 pad, bool deferred, u64 &cursor, bool write)
	{
		// The copies' records first, then their values.
		cursor = AlignUp(cursor);
		// The measuring pass and the writing pass start from the same cursor, so both arrive at
		// the same offset here.
		const u64	records = cursor;
		// Room is taken for a record per entry, skipped ones included, so that record i always
		// belongs to entry i.
		cursor += u64(payloads.m_EntryCount) * sizeof(SPayloadCopy);
		if (write)
			m_PayloadsOffset = u32(records);
		for (u32 i = 0; i < payloads.m_EntryCount; ++i)
		{
			const ParticleScript::CPU::SEventBakedEntry	&e = *reinterpret_cast<const ParticleScript::CPU::SEventBakedEntry*>(
				reinterpret_cast<const u8*>(payloads.m_Entries) + u64(i) * payloads.m_EntryStride);
			SPayloadCopy	copy;
			copy.m_ValueSize = e.m_ValueSize;
			copy.m_Mode = e.m_Mode;
			// A value size of 0 marks a single 16-byte value shared by the whole range: it needs
			// no range test and is copied once.
			const bool		uniform = e.m_ValueSize == 0;
			// The sum is made in 64 bits so that it cannot wrap. With first 8 and count 4, an
			// entry must hold at least 12 values.
			const bool		usable = e.m_Data != nullptr && (uniform || u64(first) + count <= e.m_Count);
			const u32		arrays = (deferred && !uniform) ? DeferredArrayCount(e.m_Mode) : 1u;
			const u64		arrayBytes = uniform ? 16u : u64(count) * e.m_ValueSize;
			if (usable)
			{
				// Only the start of an entry's data is aligned. Its arrays then follow each other
				// without padding, m_ArrayStride bytes apart.
				cursor = AlignUp(cursor);
				if (write)
				{
					u8	*dst = m_Block + cursor;
					copy.m_ArrayCount = arrays;
					copy.m_ArrayStride = u32(arrayBytes);
					copy.m_Data = dst;
					if (uniform)
						memcpy(dst, e.m_Data, 16);
					else
					{
						// Deferred value arrays are pad(n) values apart in the element.
						const u64	srcStride = u64(pad) * e.m_ValueSize;
						// With 4-byte values, a pad of 16, first 2 and count 3, A is read from
						// byte 8 and B from byte 72. Each is 12 bytes long, and B lands at dst +
						// 12, so the copy drops the element's padding.
						for (u32 a = 0; a < arrays; ++a)
							memcpy(dst + a * arrayBytes, e.m_Data + a * srcStride + u64(first) * e.m_ValueSize, arrayBytes);
					}
				}
				// Advances in both passes, or the size reserved would not match what is written.
				cursor += arrays * arrayBytes;
			}
			// A skipped entry gets its record as well, with its size and mode filled in but no
			// data pointer set from the entry.
			if (write)
				memcpy(m_Block + records + u64(i) * sizeof(SPayloadCopy), &copy, sizeof(copy));
		}
		if (write)
			m_PayloadCount = payloads.m_EntryCount;
		return true;
	}

	bool	CParticleTask_KickEvent::Setup(IParticleScene *scene, CParticleMedium *medium, CAsynchronousJob *job, u32 eventIndex, const SUpdateSimArgs &simArgs,
										   const TStridedMemoryView<const float> &times, const TStridedMemoryView<const u32> &effectIDs,
										   const TStridedMemoryView<const u64> &selfIDs, const TStridedMemoryView<const u32> &randoms,
										   const SEventKickPayloads &payloads, u32 flag)
	{
		// The streams and payloads are copied into one block, in two passes: the first only moves
		// a cursor to find the offsets and the total, then the block is reserved, then the values
		// are written at those offsets.
		const u32	n = payloads.m_EventCount;
		// The times are the one stream that is required. A rejected call leaves the task cleared
		// rather than with its previous kick.
		if (n > kMaxEvents || times.Count() < n)
		{
			_Clear();
			return false;
		}
		_Common(scene, medium, job, eventIndex, simArgs, flag);
		m_EventCount = n;
		m_FirstEvent = payloads.m_FirstEvent;
		// An optional stream too short for all the events is left out whole, and its count of 0
		// tells so.
		const u32	effectCount = effectIDs.Count() >= n ? n : 0;
		const u32	selfCount = selfIDs.Count() >= n ? n : 0;
		const u32	randomCount = randoms.Count() >= n ? n : 0;

		// For 10 events with every stream present, the times start at 0, the effect IDs at 64, the
		// self IDs at 128, the randoms at 256 and the payloads at 320. An absent stream takes no
		// room and shares its offset with the next one.
		u64	cursor = 0;
		m_TimesOffset = u32(cursor);			cursor = AlignUp(cursor + u64(n) * 4);
		m_EffectIDsOffset = u32(cursor);		cursor = AlignUp(cursor + u64(effectCount) * 4);
		m_SelfIDsOffset = u32(cursor);			cursor = AlignUp(cursor + u64(selfCount) * 8);
		m_RandomsOffset = u32(cursor);			cursor = AlignUp(cursor + u64(randomCount) * 4);
		const u64	payloadStart = cursor;
		// The pad of 0 has no effect, because an inline entry has a single array. Without events
		// and entries the total is 0, and asking for 64 bytes instead still gives the task a
		// block.
		if (!_CopyPayloads(payloads, payloads.m_FirstEvent, n, 0, false, cursor, false) || !_Reserve(cursor == 0 ? kAlign : cursor))
		{
			_Clear();
			return false;
		}
		// Taken only now, since the reservation may have replaced the block.
		float	*t = reinterpret_cast<float*>(m_Block + m_TimesOffset);
		u32		*fx = reinterpret_cast<u32*>(m_Block + m_EffectIDsOffset);
		u64		*sx = reinterpret_cast<u64*>(m_Block + m_SelfIDsOffset);
		u32		*rx = reinterpret_cast<u32*>(m_Block + m_RandomsOffset);
		for (u32 i = 0; i < n; ++i)
			t[i] = times[i];
		for (u32 i = 0; i < effectCount; ++i)
			fx[i] = effectIDs[i];
		for (u32 i = 0; i < selfCount; ++i)
			sx[i] = selfIDs[i];
		for (u32 i = 0; i < randomCount; ++i)
			rx[i] = randoms[i];
		m_EffectIDCount = effectCount;
		m_SelfIDCount = selfCount;
		m_RandomCount = randomCount;
		// Rewound so that the writing pass repeats the offsets that were measured.
		cursor = payloadStart;
		_CopyPayloads(payloads, payloads.m_FirstEvent, n, 0, false, cursor, true);
		_ReserveSelfIDs();
		return true;
	}

	bool	CParticleTask_KickEvent::SetupWithPayloads(IParticleScene *scene, CParticleMedium *medium, CAsynchronousJob *job, u32 eventIndex, const SUpdateSimArgs &simArgs,
													   u32 eventCount, u32 firstParticle, u32 lastParticle, u32 offsetInFirst,
													   const float *carries, const float *amounts, const float *spacings, const float *startTimes, const float *endTimes,
													   const TStridedMemoryView<const u32> &effectIDs, const TStridedMemoryView<const u64> &selfIDs,
													   const TStridedMemoryView<const u32> &randomStates, const SEventKickPayloads &payloads, u32 flag)
	{
		const u32	recordCount = payloads.m_EventCount;
		// The particle range is inclusive and must lie within the record. This also keeps the
		// count below from wrapping.
		if (eventCount > kMaxEvents || lastParticle < firstParticle || lastParticle >= recordCount ||
			carries == nullptr || amounts == nullptr || spacings == nullptr || startTimes == nullptr || endTimes == nullptr)
		{
			_Clear();
			return false;
		}
		_Common(scene, medium, job, eventIndex, simArgs, flag);
		m_Deferred = true;
		m_EventCount = eventCount;
		m_FirstParticle = firstParticle;
		m_LastParticle = lastParticle;
		m_OffsetInFirst = offsetInFirst;
		// Particles 4 to 9 make 6, and in the copies particle 4 becomes index 0.
		const u32	count = lastParticle - firstParticle + 1;
		// A stream that does not reach the chunk's last particle is not passed on;
		// one of a single element serves every particle.
		auto	covered = [&](u32 streamCount) { return streamCount == 1 || streamCount > lastParticle; };
		// With a last particle of 9, a stream of 10 is taken, one of 9 is dropped and one of 1 is
		// spread over the range.
		const u32	effectCount = covered(effectIDs.Count()) ? count : 0;
		const u32	selfCount = covered(selfIDs.Count()) ? count : 0;
		const u32	randomCount = covered(randomStates.Count()) ? count : 0;

		u64	cursor = 0;
		// For 6 particles each array takes 24 bytes, rounded to 64, so the five start at 0, 64,
		// 128, 192 and 256.
		for (u32 a = 0; a < 5; ++a)
		{
			m_DeferredOffsets[a] = u32(cursor);
			cursor = AlignUp(cursor + u64(count) * 4);
		}
		m_EffectIDsOffset = u32(cursor);		cursor = AlignUp(cursor + u64(effectCount) * 4);
		m_SelfIDsOffset = u32(cursor);			cursor = AlignUp(cursor + u64(selfCount) * 8);
		m_RandomsOffset = u32(cursor);			cursor = AlignUp(cursor + u64(randomCount) * 4);
		const u64	payloadStart = cursor;
		// Computed from the whole record's count, not the chunk's, because it describes how the
		// source arrays are spaced.
		const u32	pad = ParticleScript::CPU::EventRecordPad(recordCount);
		// There is at least one particle here, so the total cannot be 0 as it can in Setup.
		if (!_CopyPayloads(payloads, firstParticle, count, pad, true, cursor, false) || !_Reserve(cursor))
		{
			_Clear();
			return false;
		}
		// The order fixes what each index of m_DeferredOffsets refers to, so code reading the
		// arrays must follow it.
		const float	*arrays[5] = { carries, amounts, spacings, startTimes, endTimes };
		for (u32 a = 0; a < 5; ++a)
			memcpy(m_Block + m_DeferredOffsets[a], arrays[a] + firstParticle, u64(count) * 4);
		// Repeats a single-element stream for each particle, so the copy can be indexed by
		// particle whatever the source's length.
		auto	at = [&](auto &view, u32 p) { return view.Count() == 1 ? view[0] : view[p]; };
		u32		*fx = reinterpret_cast<u32*>(m_Block + m_EffectIDsOffset);
		u64		*sx = reinterpret_cast<u64*>(m_Block + m_SelfIDsOffset);
		u32		*rx = reinterpret_cast<u32*>(m_Block + m_RandomsOffset);
		for (u32 i = 0; i < effectCount; ++i)
			fx[i] = at(effectIDs, firstParticle + i);
		for (u32 i = 0; i < selfCount; ++i)
			sx[i] = at(selfIDs, firstParticle + i);
		for (u32 i = 0; i < randomCount; ++i)
			rx[i] = at(randomStates, firstParticle + i);
		m_EffectIDCount = effectCount;
		m_SelfIDCount = selfCount;
		m_RandomCount = randomCount;
		cursor = payloadStart;
		_CopyPayloads(payloads, firstParticle, count, pad, true, cursor, true);
		_ReserveSelfIDs();
		return true;
	}
}
