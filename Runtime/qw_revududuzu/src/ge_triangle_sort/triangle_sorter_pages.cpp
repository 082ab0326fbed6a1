// The page walks of the element modes: a range of drawn elements is located
// in the pages and cut into one run per page, each run built into its part of
// the destination.
#include "ge_triangle_sorter.h"

namespace Flarewisp
{
	namespace
	{
		QW_FORCEINLINE void	_FillEntries(SSortEntry *destination, u32 count, u32 key)
		{
			for (u32 i = 0; i < count; ++i)
				destination[i] = SSortEntry{ key, 0 };
		}

		// The slots [slot, slotEnd) of one page's stream as a view of their own. An end beyond the
		// stream is cut to its count; a page without a stream, or a range with no slots, gives an
		// empty view.
		template<typename T>
		TStridedMemoryView<const T>	_RunStream(const TStridedMemoryView<const TStridedMemoryView<const T>> &pages, u32 page, u32 slot, u32 slotEnd)
		{
			if (page >= pages.Count())
				return TStridedMemoryView<const T>();
			const TStridedMemoryView<const T>	&stream = pages[page];
			const u32	end = slotEnd < stream.Count() ? slotEnd : stream.Count();
			if (slot >= end)
				return TStridedMemoryView<const T>();
			// With a stride of 0 the start stays on the one repeated value, while the count still
			// covers the run's slots.
			const u8	*start = reinterpret_cast<const u8*>(stream.Data()) + u64(slot) * stream.Stride();
			return TStridedMemoryView<const T>(reinterpret_cast<const T*>(start), end - slot, stream.Stride());
		}
	}

	// Finds the page by summing drawn counts, then turns the offset among its drawn elements into
	// a slot. An element past the last page gives the page count as its page.
	CTriangleSorter::SElementLocation	CTriangleSorter::LocateElement(u32 element) const
	{
		const u32	pageCount = m_PageDrawnCounts.Count();
		u64			total = 0;
		for (u32 p = 0; p < pageCount; ++p)
		{
			const u32	drawn = m_PageDrawnCounts[p];
			// The strict test passes over pages that draw nothing, and puts an element on a page
			// border at the start of the next page that draws. With counts 5, 0, 4, element 5 is
			// offset 0 of page 2.
			if (u64(element) < total + drawn)
			{
				const u32	offset = u32(element - total);
				u32			slot = offset;
				if (offset != 0 && p < m_PageEnabledMasks.Count())
				{
					const TStridedMemoryView<const u8>	&mask = m_PageEnabledMasks[p];
					// A mask as long as the drawn count has every slot drawn, so there the slot
					// equals the offset.
					if (mask.Data() != nullptr && mask.Count() != 0 && mask.Count() != drawn)
					{
						// The slot just after the drawn one that completes the offset.
						u32	seen = 0;
						slot = mask.Count();
						for (u32 i = 0; i < mask.Count(); ++i)
						{
							// For the mask 1 0 1 1 0 and offset 2, the second drawn slot is 2, so
							// the run starts at slot 3. The slot found may itself be disabled; the
							// compacting key path skips it.
							if (mask[i] != 0 && ++seen == offset)
							{
								slot = i + 1;
								break;
							}
						}
					}
				}
				return SElementLocation{ p, slot, offset };
			}
			total += drawn;
		}
		return SElementLocation{ pageCount, 0, 0 };
	}

	// Visits the runs of elements [start, start + count): buildRun(page, first
	// slot, end slot or kInvalidIndex for the page's end, entries) for each page
	// that holds some. Returns the number of elements the pages held.
	template<typename _Walk>
	u32		CTriangleSorter::_WalkPages(u32 start, u32 count, SSortEntry *destination, _Walk &&buildRun) const
	{
		if (count == 0)
			return 0;
		const SElementLocation	first = LocateElement(start);
		// The location one past the range, used to cut the final run.
		const SElementLocation	last = LocateElement(start + count);
		const u32	pageCount = m_PageDrawnCounts.Count();
		u32			page = first.m_Page;
		u32			slot = first.m_Slot;
		u32			offset = first.m_Offset;
		u32			done = 0;
		while (done < count && page < pageCount)
		{
			const u32	drawn = m_PageDrawnCounts[page];
			const u32	available = drawn > offset ? drawn - offset : 0;
			const u32	left = count - done;
			const u32	t = available < left ? available : left;
			if (t != 0)
			{
				// When the range ends on a page border, this location lies on a later page, so the
				// current run extends to its page's end.
				const u32	slotEnd = page == last.m_Page ? last.m_Slot : kInvalidIndex;
				buildRun(page, slot, slotEnd, TMemoryView<SSortEntry>(destination + done, t), start + done);
			}
			done += t;
			++page;
			// Pages after the first are entered at their beginning.
			slot = 0;
			offset = 0;
		}
		return done;
	}

	//----------------------------------------------------------------------------
	// Mode 1: the elements whose V vertices all lie below N; the others are fillers.

	namespace
	{
		// Counts the elements from start on whose vertices all lie below the limit. With 4
		// vertices each, a limit of 10 and start 1, six vertices remain and one element fits.
		u32	_ElementsThatFit(u32 start, u32 count, u32 verticesPerElement, u32 vertexCount)
		{
			if (verticesPerElement == 0)
				return count;		// elements without vertices always fit
			// Taken in 64 bits, so that a large start cannot wrap to a small vertex and seem to
			// fit.
			const u64	firstVertex = u64(start) * verticesPerElement;
			if (firstVertex >= vertexCount)
				return 0;
			const u64	fit = (vertexCount - firstVertex) / verticesPerElement;
			return fit < count ? u32(fit) : count;
		}
	}

	void	CTriangleSorter::_FillFromPositions(u32 start, u32 count, SSortEntry *destination) const
	{
		const u32	V = m_VerticesPerElement;
		const u32	fit = _ElementsThatFit(start, count, V, m_VertexCount);
		const u32	done = _WalkPages(start, fit, destination, [&](u32 page, u32 slot, u32 slotEnd, TMemoryView<SSortEntry> out, u32 element) {
			const TStridedMemoryView<const CFloat3>	stream = _RunStream(m_PagePositions, page, slot, slotEnd);
			// A stream with more slots than out has entries sends the key builder down its
			// compacting path, where the mask picks the drawn ones. The values are first vertices:
			// element x V, then V more for each entry.
			_BuildPositionKeys(out, stream, m_ViewPosition, _RunMask(page, slot, stream.Count()), element * V, V);
		});
		// Covers both the elements that do not fit and those that no page held, so all count
		// entries are defined.
		_FillEntries(destination + done, count - done, SortKeys::kFiller);
	}

	void	CTriangleSorter::_FillFromSortValues(u32 start, u32 count, SSortEntry *destination) const
	{
		const u32	V = m_VerticesPerElement;
		const u32	fit = _ElementsThatFit(start, count, V, m_VertexCount);
		const u32	done = _WalkPages(start, fit, destination, [&](u32 page, u32 slot, u32 slotEnd, TMemoryView<SSortEntry> out, u32 element) {
			const TStridedMemoryView<const float>	stream = _RunStream(m_PageSortValues, page, slot, slotEnd);
			_BuildSortValueKeys(out, stream, _RunMask(page, slot, stream.Count()), element * V, V);
		});
		// As for positions, the tail is filled up to count.
		_FillEntries(destination + done, count - done, SortKeys::kFiller);
	}

	//----------------------------------------------------------------------------
	// Modes 2 and 3: every element, its value from the indirection list.

	void	CTriangleSorter::_FillFromPositionsIndirect(u32 start, u32 count, SSortEntry *destination) const
	{
		const u32	*indirection = m_Indirection.Data();
		const u32	done = _WalkPages(start, count, destination, [&](u32 page, u32 slot, u32 slotEnd, TMemoryView<SSortEntry> out, u32 element) {
			const TStridedMemoryView<const CFloat3>	stream = _RunStream(m_PagePositions, page, slot, slotEnd);
			// The list is advanced to the run's first element, so entry k of the run reads its own
			// value. The vertex count is the limit: a value not below it makes an invalid entry.
			_BuildPositionKeysIndirect(out, stream, m_ViewPosition, _RunMask(page, slot, stream.Count()), indirection + element, m_VertexCount);
		});
		// Elements without a page get the same key and value as those whose indirection value is
		// out of range.
		_FillEntries(destination + done, count - done, SortKeys::kInvalidPosition);
	}

	void	CTriangleSorter::_FillFromSortValuesIndirect(u32 start, u32 count, SSortEntry *destination) const
	{
		const u32	*indirection = m_Indirection.Data();
		const u32	done = _WalkPages(start, count, destination, [&](u32 page, u32 slot, u32 slotEnd, TMemoryView<SSortEntry> out, u32 element) {
			const TStridedMemoryView<const float>	stream = _RunStream(m_PageSortValues, page, slot, slotEnd);
			_BuildSortValueKeysIndirect(out, stream, _RunMask(page, slot, stream.Count()), indirection + element, m_VertexCount);
		});
		// The invalid key differs by key source, so this one must match the sort-value builder.
		_FillEntries(destination + done, count - done, SortKeys::kInvalidSortValue);
	}

	//----------------------------------------------------------------------------

	TMemoryView<const u8>	CTriangleSorter::_RunMask(u32 page, u32 slot, u32 slotCount) const
	{
		// An empty mask disables nothing: the compacting path takes slots beyond the mask as
		// drawn.
		if (page >= m_PageEnabledMasks.Count())
			return TMemoryView<const u8>();
		const TStridedMemoryView<const u8>	&mask = m_PageEnabledMasks[page];
		if (mask.Data() == nullptr || slot >= mask.Count())
			return TMemoryView<const u8>();
		// Cut to the run's slots, so that entry 0 of the result belongs to the run's first slot;
		// the mask bytes are taken as contiguous.
		const u32	left = mask.Count() - slot;
		return TMemoryView<const u8>(mask.Data() + slot, slotCount < left ? slotCount : left);
	}

	void	CTriangleSorter::_FillElements(u32 start, u32 count, SSortEntry *destination) const
	{
		// The mode decides where values come from, vertex arithmetic or the indirection list, and
		// the key source decides which streams are read. A pair not handled here falls through to
		// the fillers below.
		if (_HasPages())
		{
			if (m_Mode == Elements)
			{
				if (m_KeySource == Positions)
					return _FillFromPositions(start, count, destination);
				if (m_KeySource == SortValues)
					return _FillFromSortValues(start, count, destination);
			}
			else if (m_Mode == Indirection || m_Mode == IndirectionTubeQuads)
			{
				if (m_KeySource == Positions)
					return _FillFromPositionsIndirect(start, count, destination);
				if (m_KeySource == SortValues)
					return _FillFromSortValuesIndirect(start, count, destination);
			}
		}
		// Nothing to make keys of: the range still gets defined entries to sort.
		_FillEntries(destination, count, SortKeys::kFiller);
	}
}
