// A spatial layer holding points with a payload of each element type
// ("f1" to "f4", "i1" to "i4", payload indices 0 to 7; index 8 names a
// payload without a stream), the query runners of the aggregate and kernel
// functions, and a brute-force reference that visits the neighbours in the
// cell walk's order (cells by z, then y, then x, points in insertion order).
#pragma once

#include "scripts_cpu_spatial_layers_aggregate.h"

#include "ps_updater_cpu_eval_contexts.h"

#include "kr_jobs.h"
#include "kr_mem.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

namespace SpatialAggregateTest
{
	using namespace Flarewisp;
	namespace CPUFn = Flarewisp::ParticleScript::CPU;

	constexpr float	kInf = std::numeric_limits<float>::infinity();
	constexpr float	kNaN = std::numeric_limits<float>::quiet_NaN();
	// Must equal the number of stream definitions in SAggLayer, because the name without a stream
	// is pushed right after those that have one.
	constexpr u32	kAbsentPayload = 8;

	inline u32	Bits(float f) { u32 b; memcpy(&b, &f, 4); return b; }

	// Component c of the float payload is f + c, of the int payload i + c.
	struct SPoint
	{
		float	x, y, z;
		float	f = 0.0f;
		s32		i = 0;
	};

	// Follows the order of the names array in SAggLayer: N = 3 with IsInt gives 4 + 3 - 1 = 6,
	// which is "i3". N has to stay within 1 to 4; a float N of 5 would land on "i1".
	template<u32 N, bool IsInt>
	constexpr u32	PayloadIndex() { return (IsInt ? 4 : 0) + N - 1; }

	struct SAggLayer
	{
		// The medium wraps this same storage; the concrete pointer is kept because the cell size,
		// the build and the swap are called on it directly.
		PParticleSpatialStorage_MainMemory	m_Storage;
		PParticleSpatialMedium				m_Medium;
		SParticleImplementationSpatial		m_Record;
		std::vector<SPoint>					m_Points;

		explicit SAggLayer(const std::vector<SPoint> &points, float cellSize = 1.0f, bool publish = true) : m_Points(points)
		{
			const char	*names[] = { "f1", "f2", "f3", "f4", "i1", "i2", "i3", "i4" };
			const u32	types[] = { 31, 32, 33, 34, 25, 26, 27, 28 };
			CParticleSpatialStorage_MainMemory::SStreamDef	defs[8];
			for (u32 k = 0; k < 8; ++k)
			{
				// The size is 4 bytes per component: k = 6 ("i3") gives 4 * (6 % 4 + 1) = 12.
				// _Insert derives its widths from k in the same way, so the two must change
				// together.
				defs[k] = { CStringId(names[k]), types[k], 4 * (k % 4 + 1) };
				m_Record.m_PayloadNames.PushBack(CStringId(names[k]));
			}
			m_Record.m_PayloadNames.PushBack(CStringId("absent"));
			m_Storage = CParticleSpatialStorage_MainMemory::Create(TMemoryView<const CParticleSpatialStorage_MainMemory::SStreamDef>(defs, 8));
			m_Medium = Mem::New<CParticleSpatialMedium>(PParticleSpatialStorage(m_Storage.Get()));
			m_Record.m_Layer = m_Medium;
			m_Storage->SetCellSize(cellSize);
			// _Insert reads the key of lane 0, so it needs at least one point.
			if (!points.empty())
				_Insert();
			if (publish)
			{
				// Runs after the insertion, build first and then swap; with `publish` false both
				// are left to the caller.
				m_Storage->ComputeProximityDatabase();
				m_Storage->SwapStorages();
			}
		}

	private:
		void	_Insert()
		{
			const u32	n = u32(m_Points.size());
			Threads::SThreadContext		thread{ nullptr, 0 };
			const u32	size = 4;
			PParticlePage		page = Mem::New<CParticlePage>(TMemoryView<const u32>(&size, 1), n);
			CParticlePageView	view(page.Get(), 0, n);
			std::unique_ptr<CParticleEvaluationContext>	context = std::make_unique<CParticleEvaluationContext>();
			context->SetupEvCtx(&thread, nullptr, nullptr, TStridedMemoryView<const u32>(), &view, nullptr,
								TStridedMemoryView<const float>(), TStridedMemoryView<const float>(), TStridedMemoryView<const float>(), SUpdateSimArgs(), false);
			std::vector<s32>	keys(n), out(n);
			CPUFn::_FnSpatialLayer_AllocatePayload(TStridedMemoryView<s32>(keys.data(), n, 4), &m_Record, context.get());
			// Lane 0's key serves the whole batch: it is passed at stride 0 to every append and to
			// the insert, so payloads and positions go in under one key.
			const s32	key = keys[0];
			for (u32 k = 0; k < 8; ++k)
			{
				const u32	width = k % 4 + 1;
				// Holds raw 32-bit patterns so that one buffer type serves both kinds of payload.
				// Int components are added as unsigned, which wraps without signed overflow: i =
				// -1 and c = 2 give 1.
				std::vector<u32>	values(n * width);
				for (u32 p = 0; p < n; ++p)
					for (u32 c = 0; c < width; ++c)
					{
						if (k < 4)
							values[p * width + c] = Bits(m_Points[p].f + float(c));
						else
							values[p * width + c] = u32(m_Points[p].i) + c;
					}
				CPUFn::_FnSpatialLayer_AppendPayload(TStridedMemoryView<s32>(out.data(), n, 4), &m_Record, TStridedMemoryView<const s32>(&key, 1, 0),
													 TStridedMemoryView<const u8>(reinterpret_cast<const u8*>(values.data()), n, 4 * width), k, context.get(), 4 * width);
			}
			std::vector<float>	xyz;
			for (const SPoint &p : m_Points)
				xyz.insert(xyz.end(), { p.x, p.y, p.z });
			CPUFn::_FnSpatialLayer_Insert(&m_Record, TStridedMemoryView<const s32>(&key, 1, 0), TStridedMemoryView<const float>(xyz.data(), n, 12), context.get());
			context->ReleaseTempBuffers();
		}
	};

	template<bool IsInt>
	using TScalar = CPUFn::TSpatialScalar<IsInt>;

	template<bool IsInt>
	using FAggregate = void (*)(const TStridedMemoryView<TScalar<IsInt>> &, const SParticleImplementationSpatial *, const TStridedMemoryView<const float> &,
								const TStridedMemoryView<const float> &, u32, CParticleContextScene *);

	// One query per lane; `positions` holds three floats a lane (or one
	// position for every lane), `radii` one radius a lane (or one for all).
	template<u32 N, bool IsInt>
	std::vector<TScalar<IsInt>>	RunAggregate(FAggregate<IsInt> fn, const SParticleImplementationSpatial *layer, const std::vector<float> &positions,
											 const std::vector<float> &radii, u32 lanes, u32 payloadIndex = PayloadIndex<N, IsInt>())
	{
		// Prefilled with 85 (0x55) so that a lane the function leaves unwritten does not pass for
		// a zero result.
		std::vector<TScalar<IsInt>>	out(lanes * N, TScalar<IsInt>(0x55));
		CParticleContextScene	scene;
		// Three floats in `positions`, or one in `radii`, select stride 0 and are shared by every
		// lane; otherwise the vectors must hold 3 * lanes and lanes values.
		fn(TStridedMemoryView<TScalar<IsInt>>(out.data(), lanes, 4 * N), layer,
		   TStridedMemoryView<const float>(positions.data(), lanes, positions.size() == 3 ? 0u : 12u),
		   TStridedMemoryView<const float>(radii.data(), lanes, radii.size() == 1 ? 0u : 4u), payloadIndex, &scene);
		return out;
	}

	// The neighbours of (q, r) in the walk's order.
	inline std::vector<u32>	BruteNeighbours(const std::vector<SPoint> &points, float cellSize, const float q[3], float r)
	{
		std::vector<u32>	found;
		// Written as !(r > 0) so that a NaN radius is rejected along with zero and negative ones;
		// such queries have no neighbours.
		if (!(r > 0.0f) || !std::isfinite(r) || !std::isfinite(q[0]) || !std::isfinite(q[1]) || !std::isfinite(q[2]))
			return found;
		for (u32 k = 0; k < points.size(); ++k)
		{
			const SPoint	&p = points[k];
			const float	dx = p.x - q[0], dy = p.y - q[1], dz = p.z - q[2];
			// The comparison is strict: with r = 2, a point exactly 2 away gives 4 > 4 and is left
			// out. A point with a NaN coordinate also fails here, so it never reaches the sort.
			if (r * r > (dx * dx + dy * dy) + dz * dz)
				found.push_back(k);
		}
		const float	inv = 1.0f / cellSize;
		const auto	cell = [&](u32 k, u32 axis)
		{
			const float	v = axis == 0 ? points[k].x : axis == 1 ? points[k].y : points[k].z;
			// Floor, not truncation, keeps negative coordinates in their own cells: -0.25 with
			// cell size 0.5 gives floor(-0.5) = -1.
			return std::floor(v * inv);
		};
		// Float sums depend on the order of addition, so the order matters to a reference. `found`
		// is in ascending index order and the stable sort keeps that within a cell. Cell (1, 0, 0)
		// comes before (0, 1, 0), since y is compared before x.
		std::stable_sort(found.begin(), found.end(), [&](u32 a, u32 b)
		{
			// The axis is signed so that the loop can end below 0.
			for (s32 axis = 2; axis >= 0; --axis)
				if (cell(a, u32(axis)) != cell(b, u32(axis)))
					return cell(a, u32(axis)) < cell(b, u32(axis));
			return false;
		});
		return found;
	}

	inline float	BruteDistance(const SPoint &p, const float q[3])
	{
		const float	dx = p.x - q[0], dy = p.y - q[1], dz = p.z - q[2];
		// Sums the squares in the same grouping as BruteNeighbours, so both round alike.
		return std::sqrt((dx * dx + dy * dy) + dz * dz);
	}
}
