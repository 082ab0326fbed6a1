// Vector-field coordinate frames: converting a field's grid, bounds and value
// range between axis systems, and following the global frame.
#include "ps_resource_vector_field.h"

#include "ps_particles.h"

#include "kr_log.h"
#include "kr_profiler_scope.h"

#include <algorithm>

namespace Flarewisp
{
	namespace Helpers
	{
		namespace
		{
			void	TurnBounds(const SAxisSystem &from, const SAxisSystem &to, CFloat4 &boundsMin, CFloat4 &boundsMax)
			{
				const CFloat3	a = CCoordinateFrame::TransposeVector(from, to, CFloat3(boundsMin.x(), boundsMin.y(), boundsMin.z()));
				const CFloat3	b = CCoordinateFrame::TransposeVector(from, to, CFloat3(boundsMax.x(), boundsMax.y(), boundsMax.z()));
				// Turning an axis around swaps its ends, so the corners are sorted again: x from
				// -1 to 3 turns into 1 and -3, which must be stored as -3 to 1. The w parts are
				// carried over.
				boundsMin = CFloat4(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::min(a.z(), b.z()), boundsMin.w());
				boundsMax = CFloat4(std::max(a.x(), b.x()), std::max(a.y(), b.y()), std::max(a.z(), b.z()), boundsMax.w());
			}

			// Moves every cell of the source grid to its place in the destination
			// grid: destination axis i takes source axis a_i, counted from the far
			// end when the swizzle negates it.
			template<typename _Element>
			void	MoveCells(const _Element *src, _Element *dst, const u32 (&sizes)[4], const CInt3 &swizzle)
			{
				QW_PROFILE_SCOPE("_TransposeGrid");
				s64	axisOf[4], negated[4];
				u64	dstSizes[4];
				for (u32 i = 0; i < 3; ++i)
				{
					// Swizzle entries are 1-based with a sign, so zero is not a valid entry: -3
					// means source axis 2, reversed.
					const s32	s = swizzle[i];
					axisOf[i] = (s < 0 ? -s : s) - 1;
					negated[i] = s < 0 ? 1 : 0;
					dstSizes[i] = sizes[axisOf[i]];
				}
				// The fourth dimension is neither swapped nor reversed, so each frame of the grid
				// is rearranged on its own.
				axisOf[3] = 3;
				negated[3] = 0;
				dstSizes[3] = sizes[3];
				// Destination index = offset + sum over source axes a of c[a]·step[a].
				s64	step[4] = { 0, 0, 0, 0 };
				s64	offset = 0;
				s64	place = 1;
				for (u32 i = 0; i < 4; ++i)
				{
					// With sizes 4, 2, 3 and swizzle (1, -3, 2), the destination is 4 x 3 x 2, the
					// steps are x 1, z -4 and y 12, and the offset is 2 * 4 = 8. Source cell (1,
					// 1, 2) lands at 8 + 1 + 12 - 8 = 13, which is destination cell (1, 0, 1).
					step[axisOf[i]] = negated[i] ? -place : place;
					if (negated[i])
						offset += s64(dstSizes[i] - 1) * place;
					place *= s64(dstSizes[i]);
				}
				u64	srcIndex = 0;
				// The source is read in storage order with x fastest, so srcIndex simply counts up
				// while d jumps. Source and destination must be separate arrays, or cells would be
				// overwritten before being read.
				for (u32 f = 0; f < sizes[3]; ++f)
					for (u32 z = 0; z < sizes[2]; ++z)
						for (u32 y = 0; y < sizes[1]; ++y)
						{
							s64	d = offset + s64(f) * step[3] + s64(z) * step[2] + s64(y) * step[1];
							for (u32 x = 0; x < sizes[0]; ++x, ++srcIndex, d += step[0])
							{
								const _Element	*from = src + 3 * srcIndex;
								_Element		*to = dst + 3 * u64(d);
								// The three components move together as they are; the caller has
								// already turned the vectors themselves.
								to[0] = from[0];
								to[1] = from[1];
								to[2] = from[2];
							}
						}
			}

			// Conversion has two parts: each vector's components are turned in place, then the
			// cells move to their new positions through the scratch array. _Element is an unsigned
			// integer of the component's size, so moving a cell copies its bits exactly.
			template<typename _Element>
			bool	TransposeCells(const SAxisSystem &from, const SAxisSystem &to, u32 format, CUint4 &dimensions, u8 *data, const char *fromName, const char *toName)
			{
				const u32	sizes[4] = { dimensions.x(), dimensions.y(), dimensions.z(), dimensions.w() };
				u64	count = sizes[0];
				bool	overflow = false;
				for (u32 a = 1; a < 4; ++a)
					overflow |= __builtin_mul_overflow(count, u64(sizes[a]), &count);
				const u64	components = 3 * count;
				// The temporary array first: without it nothing is converted.
				_Element	*scratch = !overflow && count < (u64(1) << 32) ? static_cast<_Element*>(Mem::_RawAlloc(components * sizeof(_Element), 64, Mem::Alloc_Default, 0)) : nullptr;
				if (scratch == nullptr)
				{
					CLog::Log(LogLevel_Error, Particles::LogClass(), "[RESOURCE] : Out of memory, cannot transpose vector-field data from coordinate system '%s' to '%s'",
							  fromName != nullptr ? fromName : "", toName != nullptr ? toName : "");
					return false;
				}
				{
					QW_PROFILE_SCOPE("_TransposeVec3Stream");
					const u32	count = u32(components);
					switch (format)
					{
					case CVectorField::DataType_Fp32:	CCoordinateFrame::TransposeFrameFp32(from, to, TMemoryView<float>(reinterpret_cast<float*>(data), count)); break;
					case CVectorField::DataType_Fp16:	CCoordinateFrame::TransposeFrameFp16(from, to, TMemoryView<u16>(reinterpret_cast<u16*>(data), count)); break;
					default:							CCoordinateFrame::TransposeFrameU8SN(from, to, TMemoryView<u8>(data, count)); break;
					}
				}
				MoveCells(reinterpret_cast<const _Element*>(data), scratch, sizes, CCoordinateFrame::TransitionSwizzle(from, to, false));
				__builtin_memcpy(data, scratch, components * sizeof(_Element));
				Mem::_RawFree(scratch);
				// The dimensions change last, since MoveCells still needs the source sizes.
				const CUint3	permuted = CCoordinateFrame::PermuteAxes(from, to, CUint3(sizes[0], sizes[1], sizes[2]));
				dimensions = CUint4(permuted.x(), permuted.y(), permuted.z(), sizes[3]);
				return true;
			}
		}

		bool	TransposeGridFrame(const SAxisSystem &from, const SAxisSystem &to, u32 format, CUint4 &dimensions,
								   CFloat4 &boundsMin, CFloat4 &boundsMax, u8 *data, const char *fromName, const char *toName)
		{
			QW_PROFILE_SCOPE("TransposeGridFrame");
			// With equal axes, or an invalid axis system on either side, nothing is changed and
			// the call still succeeds.
			if (!from.Valid() || !to.Valid() || from == to)
				return true;
			const bool	none = dimensions.x() == 0 || dimensions.y() == 0 || dimensions.z() == 0 || dimensions.w() == 0;
			if (!none && data != nullptr)
			{
				bool	done;
				switch (format)
				{
				case CVectorField::DataType_Fp32:	done = TransposeCells<u32>(from, to, format, dimensions, data, fromName, toName); break;
				case CVectorField::DataType_Fp16:	done = TransposeCells<u16>(from, to, format, dimensions, data, fromName, toName); break;
				case CVectorField::DataType_U8SN:	done = TransposeCells<u8>(from, to, format, dimensions, data, fromName, toName); break;
				default:							done = true; break;	// nothing readable to move
				}
				if (!done)
					return false;
			}
			else
			{
				// With no data or an empty grid there are no cells to move, so only the dimensions
				// are permuted and the bounds turned.
				const CUint3	permuted = CCoordinateFrame::PermuteAxes(from, to, CUint3(dimensions.x(), dimensions.y(), dimensions.z()));
				dimensions = CUint4(permuted.x(), permuted.y(), permuted.z(), dimensions.w());
			}
			TurnBounds(from, to, boundsMin, boundsMax);
			return true;
		}

		// Both notices go out even when the axes already match, so listeners see a matching pair
		// for each call.
		void	ConvertToGlobalFrame(CVectorField &field)
		{
			if (field.m_OnCoordinateFrameChanging.Count() != 0)
				field.m_OnCoordinateFrameChanging.Broadcast(&field);
			field.SetCoordinateFrame(CCoordinateFrame::GlobalFrame());
			if (field.m_OnCoordinateFrameChanged.Count() != 0)
				field.m_OnCoordinateFrameChanged.Broadcast(&field);
		}

		// The same conversion as ConvertToGlobalFrame, without notifying the field's listeners.
		void	FollowGlobalFrame(CVectorField &field)
		{
			field.SetCoordinateFrame(CCoordinateFrame::GlobalFrame());
		}
	}

	bool	CVectorField::SetCoordinateFrame(ECoordinateFrame target)
	{
		const SAxisSystem	to = CCoordinateFrame::AxisSystemOf(target);
		// The comparison is between axes, not frame names: two frames with equal axes need only
		// the new label.
		if (to == m_DataAxes)
		{
			m_CoordinateFrame = target;
			return true;
		}
		// A buffer too small for its dimensions holds no grid the cells could be
		// moved in: only the description turns then.
		const u32	size = ComponentSize(m_Format);
		// The division keeps the comparison within 64 bits, and a saturated VectorCount fails it.
		// The zero-size test must come first, as it guards the divisor.
		const bool	readable = m_Data != nullptr && size != 0 && VectorCount() <= u64(m_Data->DataSize()) / (3u * size);
		// The conversion works on copies, so a failure leaves the field with its old dimensions,
		// bounds and frame.
		CUint4		dimensions = m_Dimensions;
		CFloat4		boundsMin = m_BoundsMin, boundsMax = m_BoundsMax;
		if (!Helpers::TransposeGridFrame(m_DataAxes, to, m_Format, dimensions, boundsMin, boundsMax, readable ? m_Data->Data() : nullptr,
										 CCoordinateFrame::FrameName(m_CoordinateFrame), CCoordinateFrame::FrameName(target)))
			return false;
		if (m_Data != nullptr)
		{
			m_Dimensions = dimensions;
			m_BoundsMin = boundsMin;
			m_BoundsMax = boundsMax;
			// The value range is turned instead of scanned again. A negated component swaps its
			// ends, so 0.2 to 0.9 must become -0.9 to -0.2, which the sorting below restores.
			const CFloat3	a = CCoordinateFrame::TransposeVector(m_DataAxes, to, m_ValueMin);
			const CFloat3	b = CCoordinateFrame::TransposeVector(m_DataAxes, to, m_ValueMax);
			m_ValueMin = CFloat3(std::min(a.x(), b.x()), std::min(a.y(), b.y()), std::min(a.z(), b.z()));
			m_ValueMax = CFloat3(std::max(a.x(), b.x()), std::max(a.y(), b.y()), std::max(a.z(), b.z()));
		}
		// Updated only after the data has been turned. The next conversion starts from these axes,
		// so they must match the cells.
		m_DataAxes = to;
		m_CoordinateFrame = target;
		return true;
	}
}
