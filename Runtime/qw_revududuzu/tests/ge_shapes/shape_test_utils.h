// Shared by the shape tests: seeded random contexts, aligned buffers, the
// slow-path counters, query builders and bit comparisons.
#pragma once

#include "ge_shapes.h"
#include "ge_coordinate_frame.h"
#include "kr_profiler.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace ShapeTest
{
	using namespace Flarewisp;

	// Lets a test drive the shape interface over its own memory and compare the results bit for
	// bit. A test seeds lane states in an SRandom, points a query at an output array and has the
	// shape fill it. Rays go through SRays: Add queues them, then Trace writes the results back
	// into the same arrays. Buffers and ray slots start with recognisable fill values, so output
	// that was left alone shows up. The slow-path counter is read before and after a call and the
	// readings compared.
	inline u32		Bits(float f) { u32 u; memcpy(&u, &f, 4); return u; }
	inline float	FromBits(u32 u) { float f; memcpy(&f, &u, 4); return f; }

	// A context with `lanes` per-lane generator states from a seed.
	struct SRandom
	{
		std::vector<u32>		m_States;
		CParticleRandomContext	m_Context;
		explicit SRandom(u32 lanes, u32 seed = 1234)
		:	m_States(lanes)
		{
			// Unsigned arithmetic wraps, and a lane's state depends on the seed and its index but
			// not on the lane count, so two contexts from one seed start with equal states.
			for (u32 i = 0; i < lanes; ++i)
				m_States[i] = seed * 2654435761u + i * 40503u;
			m_Context = CParticleRandomContext(nullptr, m_States.data(), lanes);
		}
	};

	// Bytes with a 64-byte aligned base; At(offset) for deliberate misalignment.
	class CBuffer
	{
	public:
		explicit CBuffer(size_t bytes, u8 fill = 0xA5) : m_Bytes(bytes + 128, fill)
		{
			// Moves the base up to a multiple of 64: p & 63 = 16 adds 48, and the outer mask turns
			// 64 into 0 when p is already aligned. At most 63 of the 128 spare bytes are used up
			// here.
			const uintptr_t	p = reinterpret_cast<uintptr_t>(m_Bytes.data());
			m_Base = m_Bytes.data() + ((64 - (p & 63)) & 63);
		}
		template<typename T = u8>
		T		*At(size_t byteOffset) { return reinterpret_cast<T*>(m_Base + byteOffset); }
	private:
		std::vector<u8>	m_Bytes;
		u8				*m_Base;
	};

	inline u32	SlowPaths() { return Profiler::ThreadCounters()->m_Counter0; }
	inline u32	Misaligned() { return Profiler::ThreadCounters()->m_Counter2; }

	inline SSamplerQuery	Query(CParticleRandomContext *rc, u32 kind, void *out, u32 count, u32 stride)
	{
		SSamplerQuery	q(rc, 0);
		q.SetIndexedView(SStridedView(out, count, stride), kind);
		return q;
	}

	inline CFloat4x4	Translation(float x, float y, float z)
	{
		CFloat4x4	m = CFloat4x4::Identity();
		m[3] = CFloat4(x, y, z, 1.0f);
		return m;
	}

	// Compares bits, not values: 0.0 and -0.0 differ, and a NaN equals a NaN with the same bits.
	inline ::testing::AssertionResult	SameBytes(const void *a, const void *b, size_t n)
	{
		if (memcmp(a, b, n) == 0)
			return ::testing::AssertionSuccess();
		for (size_t i = 0; i < n; ++i)
			if (static_cast<const u8*>(a)[i] != static_cast<const u8*>(b)[i])
				return ::testing::AssertionFailure() << "first difference at byte " << i;
		return ::testing::AssertionFailure();
	}

	// One ray packet over caller arrays, 16-byte aligned as the samplers give them.
	struct SRays
	{
		alignas(16) CFloat4	m_Origins[132];
		alignas(16) CFloat4	m_Directions[132];
		alignas(16) float	m_Distances[132];
		alignas(16) CFloat4	m_Normals[132];
		alignas(16) CUint4	m_PCoords[132];
		u64					m_Objects[132];
		u32					m_Masks[132];
		u32					m_Count = 0;

		void	Add(const CFloat3 &o, const CFloat3 &d, float len)
		{
			m_Origins[m_Count] = CFloat4(o, 1.0f);
			m_Directions[m_Count] = CFloat4(d, 0.0f);
			m_Distances[m_Count] = len;
			// A miss leaves this fill and the next two in place, which is how tests tell it from a
			// hit.
			m_Normals[m_Count] = CFloat4(-7.0f);
			m_PCoords[m_Count] = CUint4(0xDEADu);
			m_Objects[m_Count] = 0;
			m_Masks[m_Count] = 0xFFFFFFFFu;
			++m_Count;
		}
		void	Trace(const CShapeDescriptor &shape, const CFloat4x4 &t, bool masks = false, bool normals = true, bool pcoords = true)
		{
			SRayPacket	p;
			p.Setup(CAABB(), TMemoryView<const CFloat4>(m_Origins, m_Count), TMemoryView<const CFloat4>(m_Directions, m_Count),
					masks ? TMemoryView<const u32>(m_Masks, m_Count) : TMemoryView<const u32>());
			SRayTraceResults	r;
			r.m_Count = m_Count;
			// Carries the ray lengths in and the hit distances out, so a second Trace of the same
			// packet would start from the shortened lengths.
			r.m_Distances = m_Distances;
			r.m_Normals = normals ? m_Normals : nullptr;
			r.m_PCoords = pcoords ? m_PCoords : nullptr;
			r.m_SecondTags = m_Objects;
			shape.RayTracePacket(t, p, r);
		}
	};

	// Samples of one kind drawn from a fresh context (one lane per sample).
	inline std::vector<CFloat3>	SampleShape(const CShapeDescriptor &s, bool volume, u32 kind, u32 n, u32 seed, const CFloat4x4 &t = CFloat4x4::Identity(), bool expect = true)
	{
		SRandom					rnd(n, seed);
		std::vector<CFloat3>	out(n);
		SSamplerQuery			q = Query(&rnd.m_Context, kind, out.data(), n, 12);
		// EXPECT, because a fatal ASSERT cannot be used in a function that returns a value.
		EXPECT_EQ(volume ? s.SampleVolume(t, q) : s.SampleSurface(t, q), expect);
		return out;
	}

	// The evaluation of given packed coordinates.
	inline std::vector<CFloat3>	EvaluateShape(const CShapeDescriptor &s, bool volume, u32 kind, const std::vector<CFloat3> &pc)
	{
		std::vector<CFloat3>	out(pc.size(), CFloat3(-9.0f));
		SSamplerQuery			q = Query(nullptr, kind, out.data(), u32(out.size()), 12);
		q.SetView(SStridedView(const_cast<CFloat3*>(pc.data()), u32(pc.size()), 12));
		q.m_Count = u32(out.size());
		EXPECT_TRUE(volume ? s.SampleVolume(CFloat4x4::Identity(), q) : s.SampleSurface(CFloat4x4::Identity(), q));
		return out;
	}

	// The global frame outlives a test, so it is set on both sides: tests that change it cannot
	// affect later ones.
	class CShapeTest : public ::testing::Test
	{
	protected:
		void	SetUp() override { CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up); }
		void	TearDown() override { CCoordinateFrame::SetGlobalFrame(Right_Handed_Y_Up); }
	};
}
