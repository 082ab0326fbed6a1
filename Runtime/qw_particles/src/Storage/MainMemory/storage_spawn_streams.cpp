// The main-memory storage's layout binding, its spawn streams and their merge
// into the main stream, and the page operations the update's tasks use.
#include "ps_storage.h"
#include "ps_descriptor.h"

#include "kr_mem.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// Accepts only powers of two from 32 to 2048. For 48, 48 & 47 is 32 and not 0, so it is
		// refused.
		bool	IsPageCapacity(u32 n) { return n >= 32 && n <= 2048 && (n & (n - 1)) == 0; }

		// For each stream of `to`, the stream of `from` of the same name (and
		// element size), or kInvalidIndex; false when the map cannot be made.
		bool	MapStreams(const CParticlePage &to, const CParticlePage &from, TArray<u32> &map)
		{
			if (!map.Resize(to.StreamCount()))
				return false;
			for (u32 s = 0; s < to.StreamCount(); ++s)
			{
				const u32	f = from.StreamId(to.StreamName(s));
				// A stream with element size 0 stays unmapped even when both sides agree, since it
				// has no per-particle bytes to copy.
				map[s] = f != kInvalidIndex && from.ElementSize(f) == to.ElementSize(s) && to.ElementSize(s) != 0 ? f : kInvalidIndex;
			}
			return true;
		}
	}

	CStringId	CParticleStorage_MainMemory::SceneDtStreamName()
	{
		static const CStringId	kId("scene.dt");
		return kId;
	}

	//----------------------------------------------------------------------------
	// Pages

	u32	CParticlePage::StreamId(CStringId name) const
	{
		// An empty name finds nothing, so a stream bound without a name cannot be reached through
		// this lookup.
		if (name == CStringId())
			return kInvalidIndex;
		for (u32 i = 0; i < m_StreamNames.Count(); ++i)
		{
			if (m_StreamNames[i] == name)
				return i;
		}
		return kInvalidIndex;
	}

	void	CParticlePage::Swap(u32 i, u32 j)
	{
		if (i == j)
			return;
		for (u32 s = 0; s < m_Streams.Count(); ++s)
		{
			const u32	size = m_ElementSizes[s];
			u8			*data = m_Streams[s];
			if (size == 0 || data == nullptr)
				continue;
			u8	tmp[64];
			u8	*a = data + u64(i) * size;
			u8	*b = data + u64(j) * size;
			// Elements larger than the buffer pass through it in pieces: 100 bytes take one piece
			// of 64 and one of 36.
			for (u32 done = 0; done < size; done += sizeof(tmp))
			{
				const u32	n = size - done < sizeof(tmp) ? size - done : u32(sizeof(tmp));
				memcpy(tmp, a + done, n);
				memcpy(a + done, b + done, n);
				memcpy(b + done, tmp, n);
			}
		}
	}

	TStridedMemoryView<const u8>	CParticlePage::StreamForReading(const CParticlePageView &range, u32 stream)
	{
		const CParticlePage	*page = range.m_Page;
		// The sum is taken in 64 bits so that a large first index cannot wrap around and pass the
		// capacity check.
		if (page == nullptr || stream >= page->StreamCount() || range.m_Count == 0 || u64(range.m_FirstIndex) + range.m_Count > page->Capacity())
			return TStridedMemoryView<const u8>();
		const u32	stride = page->ElementSize(stream);
		const u8	*data = page->StreamData(stream);
		if (data == nullptr || stride < 4)
			return TStridedMemoryView<const u8>();
		return TStridedMemoryView<const u8>(data + u64(stride) * range.m_FirstIndex, range.m_Count, stride);
	}

	// Takes no lock itself; CollectPages holds the page lock around it. The stream's particle
	// count is left alone because the pages that go hold no particles.
	void	CParticleStream_MainMemory::RemoveEmptyPages()
	{
		// Walking from the end keeps a removal from shifting pages that are still to be visited.
		for (u32 i = m_Pages.Count(); i-- > 0; )
		{
			if (m_Pages[i]->Count() == 0)
				m_Pages.Remove(i);
		}
	}

	//----------------------------------------------------------------------------
	// Storage

	bool	CParticleStorage_MainMemory::BindStreamDef(const SParticleStreamDef *streams, u32 storageSizeHint)
	{
		if (streams == nullptr)
			return true;
		// A hint that is no valid page capacity is ignored, and the capacity already set stays.
		if (IsPageCapacity(storageSizeHint))
			m_PageCapacity = storageSizeHint;
		const u32	count = streams->m_Streams.Count();
		TArray<u32>			sizes;
		TArray<CStringId>	names;
		// The extra slot is for the scene.dt stream that may be appended below.
		if (!sizes.Reserve(count + 1) || !names.Reserve(count + 1))
			return false;
		for (const SParticleStreamDef::SStream &s : streams->m_Streams)
		{
			sizes.PushBack(s.m_StorageSize);
			names.PushBack(s.m_NameId);
		}
		// The main stream is laid out before scene.dt is appended, so only the two spawn streams
		// get that extra stream.
		if (!m_Stream.SetPageLayout(sizes.View(), names.View(), m_PageCapacity))
			return false;
		if (streams->FindStream(SceneDtStreamName()) == kInvalidIndex)
		{
			sizes.PushBack(4);
			names.PushBack(SceneDtStreamName());
		}
		return m_SpawnStreams[0].SetPageLayout(sizes.View(), names.View(), m_PageCapacity) &&
			   m_SpawnStreams[1].SetPageLayout(sizes.View(), names.View(), m_PageCapacity);
	}

	bool	CParticleStorage_MainMemory::IsEmpty()
	{
		return m_Stream.ParticleCount() == 0 && m_SpawnStreams[0].ParticleCount() == 0 && m_SpawnStreams[1].ParticleCount() == 0;
	}

	void	CParticleStorage_MainMemory::ClearParticles()
	{
		m_Stream.ClearParticles();
		m_SpawnStreams[0].ClearParticles();
		m_SpawnStreams[1].ClearParticles();
	}

	SParticleRange	CParticleStorage_MainMemory::AllocateNewParticles(u32 count, u32 minimum)
	{
		// The read lock is still held on return, also when the range comes back empty. The kick
		// task calls ReleaseNewParticles in both cases; a lock kept here would block
		// SwitchSpawnStream.
		m_SpawnLock.LockRead();
		SParticleRange	range;
		m_SpawnStreams[SpawnIndex()].AllocateParticlesIFP(range, count, minimum);
		return range;
	}

	void	CParticleStorage_MainMemory::SwitchSpawnStream()
	{
		// The write lock waits for the spawners that hold the read lock, so none is still filling
		// the stream that is retired here.
		m_SpawnLock.LockWrite();
		__atomic_store_n(&m_SpawnIndex, 1u - m_SpawnIndex, __ATOMIC_RELEASE);
		m_SpawnLock.UnlockWrite();
	}

	bool	CParticleStorage_MainMemory::RetiredSpawnStreamEmpty(u32 &index)
	{
		// Hands back the index of the stream now taking spawns; the emptiness reported is that of
		// the other one.
		index = SpawnIndex();
		return m_SpawnStreams[1 - index].ParticleCount() == 0;
	}

	// Copies the source's particles into whatever free room the main stream has, splitting a page
	// over several destinations if needed. Returns false at the first particles that cannot be
	// placed; they stay in the source for a later merge.
	bool	CParticleStorage_MainMemory::MergeStream(CParticleStream_MainMemory &source, bool localized)
	{
		(void)localized;
		bool				ok = true;
		TArray<u32>			map;
		const CParticlePage	*mapped = nullptr;
		source.LockPages();
		for (u32 p = 0; p < source.PageCount() && ok; ++p)
		{
			CParticlePage	&from = *source.Pages()[p];
			u32				done = 0;
			while (done < from.Count())
			{
				SParticleRange	to;
				// A minimum of 1 accepts a page with a single free slot, so existing pages fill up
				// before a new one is made.
				m_Stream.AllocateParticlesIFP(to, from.Count() - done, 1);
				// The map is rebuilt only when the destination page changes. Reusing it for the
				// next source page relies on all pages of the source sharing one layout.
				const bool	mappable = to.m_Count != 0 && (to.m_Page.Get() == mapped || MapStreams(*to.m_Page, from, map));
				if (!mappable)
				{
					// What does not fit stays in the spawn page, at its front.
					for (u32 i = done; i < from.Count(); ++i)
						from.Swap(i - done, i);
					// With 5 particles and 3 already merged, slots 3 and 4 were swapped to 0 and
					// 1, and the page is cut to 2.
					from.TrashFrom(from.Count() - done);
					ok = false;
					break;
				}
				mapped = to.m_Page.Get();
				for (u32 s = 0; s < to.m_Page->StreamCount(); ++s)
				{
					const u32	size = to.m_Page->ElementSize(s);
					if (size == 0 || to.m_Page->StreamData(s) == nullptr)
						continue;
					u8	*dst = to.m_Page->StreamData(s) + u64(size) * to.m_FirstIndex;
					// A stream without a counterpart keeps the zeros AllocateParticlesIFP wrote.
					if (map[s] != kInvalidIndex && from.StreamData(map[s]) != nullptr)
						memcpy(dst, from.StreamData(map[s]) + u64(size) * done, u64(size) * to.m_Count);
				}
				done += to.m_Count;
			}
			if (ok)
				from.TrashFrom(0);
		}
		source.UnlockPages();
		return ok;
	}

	void	CParticleStorage_MainMemory::CollectPages(bool localized)
	{
		(void)localized;
		m_Stream.LockPages();
		m_Stream.RemoveEmptyPages();
		m_Stream.UnlockPages();
	}
}
