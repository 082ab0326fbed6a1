#include "ps_storage.h"

#include "kr_mem.h"
#include "kr_assert.h"

#include <cstring>

namespace Flarewisp
{
	CParticlePage::CParticlePage(TMemoryView<const u32> elementSizes, u32 capacity, TMemoryView<const CStringId> names)
	:	m_Capacity(capacity)
	{
		if (!m_ElementSizes.Reserve(elementSizes.Count()) || !m_Streams.Reserve(elementSizes.Count()) ||
			!m_StreamNames.Reserve(elementSizes.Count()))
			return;
		for (u32 i = 0; i < elementSizes.Count(); ++i)
		{
			const u64	bytes = u64(elementSizes[i]) * capacity;
			u8			*data = bytes != 0 ? static_cast<u8*>(Mem::_RawAlloc(bytes, 16)) : nullptr;
			if (bytes != 0 && data == nullptr)
				return;
			if (data != nullptr)
				memset(data, 0, bytes);
			m_ElementSizes.PushBack(elementSizes[i]);
			m_Streams.PushBack(data);
			m_StreamNames.PushBack(i < names.Count() ? names[i] : CStringId());
		}
		m_Valid = true;
	}

	SParticleStreamField	CParticlePage::StreamField(u32 stream) const
	{
		SParticleStreamField	field;
		if (stream >= m_Streams.Count())
			return field;
		field.m_Data = m_Streams[stream];
		field.m_Count = m_Streams[stream] != nullptr ? m_Capacity : 0;
		field.m_Stride = m_ElementSizes[stream];
		field.m_NameId = m_StreamNames[stream];
		return field;
	}

	SParticleStreamField	CParticlePage::RawStreamForWriting(u32 stream) const
	{
		QW_RELEASE_ASSERT(ReadyToWrite());
		return StreamField(stream);
	}

	TStridedMemoryView<u8>	CParticlePageView::StreamForWriting(u32 streamId) const
	{
		if (m_Page == nullptr || streamId == kInvalidIndex || m_Count == 0)
			return TStridedMemoryView<u8>();
		const SParticleStreamField	field = m_Page->RawStreamForWriting(streamId);
		if (field.m_Data == nullptr || field.m_Count == 0)
			return TStridedMemoryView<u8>();
		return TStridedMemoryView<u8>(static_cast<u8*>(field.m_Data) + u64(field.m_Stride) * m_FirstIndex, m_Count, field.m_Stride);
	}

	const CAABB	&CParticleStorage::Bounds() const
	{
		static const CAABB	kNoParticles(CFloat3(3.4028235e38f), CFloat3(-3.4028235e38f));
		return kNoParticles;
	}

	u32	CParticleStorage_MainMemory::StreamIdFromName(const CParticlePage *page, CStringId nameId)
	{
		if (page == nullptr || nameId == CStringId())
			return kInvalidIndex;
		for (u32 i = 0; i < page->StreamCount(); ++i)
		{
			if (page->StreamName(i) == nameId)
				return i;
		}
		return kInvalidIndex;
	}

	CParticlePage::~CParticlePage()
	{
		for (u32 i = 0; i < m_Streams.Count(); ++i)
			Mem::_RawFree(m_Streams[i]);
	}

	u32	CParticlePage::_AppendLocked(u32 count)
	{
		const u32	first = m_Count;
		if (count > m_Capacity - first)
			return kInvalidIndex;
		for (u32 s = 0; s < m_Streams.Count(); ++s)
		{
			if (m_Streams[s] != nullptr)
				memset(m_Streams[s] + u64(first) * m_ElementSizes[s], 0, u64(count) * m_ElementSizes[s]);
		}
		_SetCountLocked(first + count);
		return first;
	}

	void	CParticlePage::_SwapRemoveLocked(u32 index)
	{
		const u32	last = m_Count - 1;
		if (index != last)
		{
			for (u32 s = 0; s < m_Streams.Count(); ++s)
			{
				const u32	size = m_ElementSizes[s];
				if (size != 0)
					memcpy(m_Streams[s] + u64(index) * size, m_Streams[s] + u64(last) * size, size);
			}
		}
		_SetCountLocked(last);
	}

	u32	CParticleStream_MainMemory::ParticleCount()
	{
		CCriticalSectionScope	lock(m_PagesLock);
		u32	total = 0;
		for (u32 i = 0; i < m_Pages.Count(); ++i)
			total += m_Pages[i]->Count();
		return total;
	}

	bool	CParticleStream_MainMemory::AppendParticles(TMemoryView<const u32> elementSizes, u32 pageCapacity, u32 count, FFill fill, void *user,
														TMemoryView<const CStringId> names)
	{
		if (pageCapacity == 0)
			return count == 0;
		CCriticalSectionScope	lock(m_PagesLock);
		while (count > 0)
		{
			CParticlePage	*page = m_Pages.Empty() ? nullptr : m_Pages[m_Pages.Count() - 1].Get();
			if (page == nullptr || page->Count() == page->Capacity())
			{
				PParticlePage	fresh = Mem::New<CParticlePage>(elementSizes, pageCapacity, names);
				if (fresh == nullptr || !fresh->Valid() || m_Pages.PushBack(fresh) == kInvalidIndex)
					return false;
				page = fresh.Get();
			}
			CCriticalSectionScope	pageLock(page->Lock());
			const u32	n = count < page->Capacity() - page->Count() ? count : page->Capacity() - page->Count();
			const u32	first = page->_AppendLocked(n);
			if (fill != nullptr)
				fill(user, page, first, n);
			count -= n;
		}
		return true;
	}

	bool	CParticleStream_MainMemory::SetPageLayout(TMemoryView<const u32> elementSizes, TMemoryView<const CStringId> names, u32 pageCapacity)
	{
		CCriticalSectionScope	lock(m_PagesLock);
		m_LayoutCapacity = 0;
		if (pageCapacity == 0 || pageCapacity > 65536 || !m_LayoutSizes.Copy(elementSizes) || !m_LayoutNames.Copy(names))
		{
			m_LayoutSizes.Clear();
			m_LayoutNames.Clear();
			return false;
		}
		m_LayoutCapacity = pageCapacity;
		return true;
	}

	void	CParticleStream_MainMemory::AllocateParticlesIFP(SParticleRange &out, u32 wanted, u32 minimum)
	{
		out = SParticleRange();
		if (wanted == 0)
			return;
		const u32	needed = (minimum == 0 || minimum > wanted) ? wanted : minimum;
		CCriticalSectionScope	lock(m_PagesLock);
		if (m_LayoutCapacity == 0)
			return;
		CParticlePage	*page = nullptr;
		for (u32 i = 0; i < m_Pages.Count() && page == nullptr; ++i)
		{
			CParticlePage	*candidate = m_Pages[i].Get();
			if (candidate->Capacity() - candidate->Count() >= needed)
				page = candidate;
		}
		if (page == nullptr)
		{
			PParticlePage	fresh = Mem::New<CParticlePage>(m_LayoutSizes.View(), m_LayoutCapacity, m_LayoutNames.View());
			if (fresh == nullptr || !fresh->Valid() || m_Pages.PushBack(fresh) == kInvalidIndex)
				return;
			page = fresh.Get();
		}
		CCriticalSectionScope	pageLock(page->Lock());
		const u32	room = page->Capacity() - page->Count();
		const u32	n = wanted < room ? wanted : room;
		if (n == 0)
			return;
		out.m_FirstIndex = page->_AppendLocked(n);
		out.m_Count = n;
		out.m_Page = page;
	}

	void	CParticleStream_MainMemory::ClearParticles()
	{
		CCriticalSectionScope	lock(m_PagesLock);
		for (u32 i = 0; i < m_Pages.Count(); ++i)
		{
			CCriticalSectionScope	pageLock(m_Pages[i]->Lock());
			m_Pages[i]->_SetCountLocked(0);
		}
	}

	CStringId	CParticleStorage_MainMemory::StaticStorageClass()
	{
		static const CStringId	kId("MainMemory");
		return kId;
	}
}
