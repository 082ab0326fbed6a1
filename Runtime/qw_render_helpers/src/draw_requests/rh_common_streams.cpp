// The drawers' stream operations: scaling a float3 stream in place, and the
// copy of a stream's enabled elements.
#include "rh_common.h"

#include "kr_mem.h"
#include "kr_profiler_scope.h"

#include <cstring>

namespace Flarewisp
{
	void	Drawers::UniformScaleStream(const TStridedMemoryView<CFloat3> &view, float scale)
	{
		QW_PROFILE_SCOPE("Drawers::UniformScaleStream");
		// A factor of exactly one changes no value, so the stream is left unread and unwritten.
		if (scale == 1.0f)
			return;
		for (u32 i = 0; i < view.Count(); ++i)
		{
			CFloat3	&v = view[i];
			v = CFloat3(v.x() * scale, v.y() * scale, v.z() * scale);
		}
	}

	namespace
	{
		// Sizes the fill routine takes; others are copied element by element.
		bool	_FillableSize(u32 size) { return size == 1 || size == 2 || size == 3 || size == 4 || size == 6 || size == 8 || size == 12 || size == 16; }
	}

	// The result is not the number of elements written: a constant source and the plain copy
	// return destinationCount, while the masked copy returns a source position.
	u32		Drawers::CopyEnabledElements(void *destination, u32 elementSize, u32 destinationCount,
										 const void *source, u32 sourceStride, u32 sourceCount,
										 const TStridedMemoryView<const u8> &enableMask)
	{
		if (sourceCount == 0)
			return 0;
		u8			*dst = static_cast<u8*>(destination);
		const u8	*src = static_cast<const u8*>(source);
		// A zero stride means one source value for all elements: it is repeated over the whole
		// destination and the mask plays no part.
		if (sourceStride == 0)
		{
			if (_FillableSize(elementSize))
				Mem::FillPatternU32(dst, src, destinationCount, elementSize);
			else
			{
				for (u32 i = 0; i < destinationCount; ++i)
					memcpy(dst + u64(i) * elementSize, src, elementSize);
			}
			return destinationCount;
		}
		const bool	maskUsable = enableMask.Data() != nullptr && enableMask.Count() != 0 && enableMask.Stride() != 0;
		// The mask matters only when the destination is too small for the whole source; otherwise
		// the elements are copied as they lie, disabled ones included.
		if (destinationCount < sourceCount && maskUsable)
		{
			// Whole runs are copied at once, so the source must be packed at the element size.
			if (elementSize != sourceStride || destinationCount == 0)
				return 0;
			// The mask is read through its view: past its count, elements are disabled.
			const u32	examined = sourceCount < enableMask.Count() ? sourceCount : enableMask.Count();
			u32			written = 0;
			u32			i = 0;
			while (i < examined && written < destinationCount)
			{
				if (enableMask[i] == 0)
				{
					++i;
					continue;
				}
				u32	end = i + 1;
				while (end < examined && enableMask[end] != 0)
					++end;
				// With room for 3 and mask 1,1,0,1,1, the first run copies 2 elements and the
				// second is cut from 2 to 1.
				const u32	room = destinationCount - written;
				const u32	run = end - i < room ? end - i : room;
				memcpy(dst + u64(written) * elementSize, src + u64(i) * elementSize, u64(run) * elementSize);
				written += run;
				i = end;
			}
			return written < destinationCount ? sourceCount : i;
		}
		if (elementSize != sourceStride)
			return 0;
		const u32	copied = destinationCount < sourceCount ? destinationCount : sourceCount;
		memcpy(dst, src, u64(copied) * elementSize);
		return destinationCount;
	}
}
