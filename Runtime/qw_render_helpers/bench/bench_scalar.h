// What the render-helpers benchmarks share: 64-byte aligned buffers that the
// kernel allocator owns, outputs that meet cold lines, and the 3-float
// vectors of their plain scalar loops.
#pragma once

#include <cmath>
#include <cstring>

#include "kr_mem.h"
#include "mt_vector.h"

namespace RhBench
{
	using namespace Flarewisp;

	template<typename T>
	class TAligned
	{
	public:
		explicit TAligned(size_t count) : m_Data(static_cast<T*>(Mem::_RawAlloc(count * sizeof(T), 64))) { memset(static_cast<void*>(m_Data), 0, count * sizeof(T)); }
		~TAligned() { Mem::_RawFree(m_Data); }
		TAligned(const TAligned &) = delete;
		T		*Data() const { return m_Data; }
		T		&operator[](size_t i) const { return m_Data[i]; }

	private:
		T		*m_Data;
	};

	// Outputs in a 64 MiB arena, twice the last-level cache here, that each
	// iteration writes further along, so that stores meet cold lines as they
	// do in mapped buffers. Each output starts 64-byte aligned, then `offset`
	// bytes past that.
	constexpr size_t	kArenaBytes = size_t(64) << 20;
	inline u8	*Arena() { static TAligned<u8> s_Arena(kArenaBytes); return s_Arena.Data(); }

	class COutputs
	{
	public:
		COutputs(size_t offset, size_t bytes) : m_Offset(offset), m_Bytes((bytes + offset + 63) & ~size_t(63)), m_At(0) {}

		// The next output.
		u8		*Next()
		{
			if (m_At + m_Bytes > kArenaBytes)
				m_At = 0;
			u8	*p = Arena() + m_At + m_Offset;
			m_At += m_Bytes;
			return p;
		}

	private:
		size_t	m_Offset;
		size_t	m_Bytes;
		size_t	m_At;
	};

	struct SV3
	{
		float	x, y, z;
	};
	inline SV3		V3(const CFloat3 &v) { return SV3{ v.x(), v.y(), v.z() }; }
	inline SV3		V3(const CFloat4 &v) { return SV3{ v.x(), v.y(), v.z() }; }
	inline SV3		operator+(SV3 a, SV3 b) { return SV3{ a.x + b.x, a.y + b.y, a.z + b.z }; }
	inline SV3		operator-(SV3 a, SV3 b) { return SV3{ a.x - b.x, a.y - b.y, a.z - b.z }; }
	inline SV3		operator*(SV3 a, float s) { return SV3{ a.x * s, a.y * s, a.z * s }; }
	inline float	Dot(SV3 a, SV3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
	inline SV3		Cross(SV3 a, SV3 b) { return SV3{ a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x }; }
	inline SV3		Normalize(SV3 a) { return a * (1.0f / std::sqrt(Dot(a, a))); }
	inline void		Put(float *dst, SV3 v, float w) { dst[0] = v.x; dst[1] = v.y; dst[2] = v.z; dst[3] = w; }
}
