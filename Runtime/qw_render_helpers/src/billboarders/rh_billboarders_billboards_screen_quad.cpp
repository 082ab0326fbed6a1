// The screen-aligned quad (mode 0), the default billboard: rectangles
// parallel to the view plane along the camera's side row Vs and up row Vu,
// turned only by the particle's own rotation. The corners lie in world space
// (no projection): with half extents (sx, sy) and the screen scale (kx, ky),
// X = sx kx S' and Y = sy ky U', V0 = P - X - Y, V1 = P + X - Y, V2 = P + X +
// Y, V3 = P - X + Y, where S' = c Vs + s Vu and U' = c Vu - s Vs for a
// rotation of sine s and cosine c (Vs and Vu unrotated).
//
// Every particle of a call shares one set of four vertex normals and
// tangents (the depth row Vd, bent towards the corners); without rotation it
// fills the whole normal and tangent outputs, with rotation each particle's
// set is that one turned about sg x Vd.
#include "rh_billboarders_billboards.h"
#include "rh_billboarders_internal.h"
#include "rh_billboarders_kernels.h"

#include "ge_coordinate_frame.h"

namespace Flarewisp
{
	using namespace Billboarders;

	namespace
	{
		struct SViewRows
		{
			Float4	m_Side;
			Float4	m_Up;
			Float4	m_Depth;

			explicit SViewRows(const SBillboardingView &view)
			:	m_Side(LoadXYZ(view.m_BillboardingMatrix[0])), m_Up(LoadXYZ(view.m_BillboardingMatrix[1])), m_Depth(LoadXYZ(view.m_BillboardingMatrix[2])) {}
		};

		// The quads of the enabled particles among the first `particles`, from
		// per-particle side and up vectors; returns the particles written.
		template<bool kWide, typename FAxes>
		u32		ScreenQuads(const SBillboardingBatch &batch, u32 particles, FAxes &&axes)
		{
			const u32		capacity = AllDisabled(batch.m_Enabled) ? 0 : batch.m_OutPositions.Count() / 4;
			const CFloat3Reader	positions(batch.m_Positions);
			const CSizeReader	sizes(batch);
			const SEnabledCursor	isEnabled(batch.m_Enabled);
			SScratchVector		scratch;
			TVectorWriter<kWide>	out(batch.m_OutPositions, scratch);
			u32	written = 0;
			for (u32 i = 0; i < particles && written < capacity; ++i)
			{
				if (!isEnabled[i])
					continue;
				const Float4	p = positions.Load(i);
				Float4			x, y;
				axes(i, sizes[i], x, y);
				out.WriteRectangle(p, x, y);
				++written;
			}
			return written;
		}

		template<typename FAxes>
		u32		ScreenQuadsRouted(const SBillboardingBatch &batch, u32 particles, const char *shortFootprintKey, FAxes &&axes)
		{
			if (batch.m_OutPositions.Footprint() >= 16)
				return ScreenQuads<true>(batch, particles, axes);
			ReportSlowPath(shortFootprintKey, kShortFootprintMessage);
			return ScreenQuads<false>(batch, particles, axes);
		}

		// A vector of the shared set with its products with the turning axis k:
		// v' = c v + s (k x v) + (1 - c)(k.v) k, on x, y and z.
		struct SSharedTurn
		{
			Float4	m_V;
			Float4	m_Cross;	// k x v
			Float4	m_Dot;		// k.v in every lane
			Float4	m_Axis;

			SSharedTurn() = default;
			SSharedTurn(Float4 v, Float4 axis) : m_V(v), m_Cross(Cross3(axis, MaskXYZ(v))), m_Dot(Dot3(axis, v)), m_Axis(axis) {}

			QW_FORCEINLINE Float4	Turn(Float4 c, Float4 s, Float4 oneMinusC) const
			{
				return SIMD::Add(Blend(c, m_V, s, m_Cross), SIMD::Mul(SIMD::Mul(oneMinusC, m_Dot), m_Axis));
			}
		};

		// One normal: 16 bytes with a fourth float of 0, or 12.
		QW_FORCEINLINE void	StoreNormal(u8 *dst, bool wide, Float4 n)
		{
			if (wide)
				SIMD::StoreU(reinterpret_cast<float*>(dst), MaskXYZ(n));
			else
				SIMD::Store3(reinterpret_cast<float*>(dst), n);
		}

		// Every vertex of an output gets the shared vector of its place in the
		// quad; a dense aligned output is streamed.
		void	FillVertexCycle(u8 *dst, u32 count, u32 stride, const Float4 values[4], bool wide, bool stream)
		{
			if (stream)
			{
				for (u32 v = 0; v < count; ++v)
					_mm_stream_ps(reinterpret_cast<float*>(dst + 16 * u64(v)), values[v & 3]);
				_mm_sfence();
				return;
			}
			for (u32 v = 0; v < count; ++v)
				StoreNormal(dst + u64(v) * stride, wide, values[v & 3]);
		}
	}

	void	CScreenBillboarderQuad::_ComputeNormalsAndTangents(const CFloat4 &side, const CFloat4 &up, const CFloat4 &depth, CFloat3 outNormals[4], CFloat4 outTangents[4],
															   bool flipU, bool flipV, float h)
	{
		const Float4	vs = LoadXYZ(side);
		const Float4	vu = LoadXYZ(up);
		const Float4	vd = LoadXYZ(depth);
		const STangentEncoding	encoding(flipU, flipV);
		Float4	normals[4];
		Float4	tangents[4];
		if (h == 0.0f)
		{
			for (u32 k = 0; k < 4; ++k)
			{
				normals[k] = vd;
				tangents[k] = vs;
			}
		}
		else
		{
			const SBendWeights	bend(h);
			const Float4	a = SIMD::Splat(bend.m_A);
			const Float4	b = SIMD::Splat(bend.m_B);
			const Float4	hb = SIMD::Splat(bend.m_H);
			const Float4	ad = SIMD::Mul(a, vd);
			normals[0] = SIMD::Sub(ad, SIMD::Mul(b, SIMD::Add(vs, vu)));
			normals[1] = SIMD::Add(ad, SIMD::Mul(b, SIMD::Sub(vs, vu)));
			normals[2] = SIMD::Add(ad, SIMD::Mul(b, SIMD::Add(vs, vu)));
			normals[3] = SIMD::Sub(ad, SIMD::Mul(b, SIMD::Sub(vs, vu)));
			tangents[0] = Normalize3(SIMD::Add(vs, SIMD::Mul(hb, SIMD::Sub(vd, vu))));
			tangents[1] = Normalize3(SIMD::Add(vs, SIMD::Mul(hb, SIMD::Sub(vu, vd))));
			tangents[2] = Normalize3(SIMD::Sub(vs, SIMD::Mul(hb, SIMD::Add(vd, vu))));
			tangents[3] = Normalize3(SIMD::Add(vs, SIMD::Mul(hb, SIMD::Add(vd, vu))));
		}
		for (u32 k = 0; k < 4; ++k)
		{
			SIMD::Store3(outNormals[k].Data(), normals[k]);
			SIMD::StoreU(outTangents[k].Data(), encoding.Encode(tangents[k]));
		}
	}

	void	CScreenBillboarderQuad::_BillboardUnrotated(const SBillboardingView &view, const SBillboardingBatch &batch)
	{
		const SViewRows	rows(view);
		const Float4	xs = SIMD::Mul(SIMD::Splat(batch.m_ScreenScale.x()), rows.m_Side);
		const Float4	yu = SIMD::Mul(SIMD::Splat(batch.m_ScreenScale.y()), rows.m_Up);
		ScreenQuadsRouted(batch, BatchParticleCount(batch, false, false), Keys::kScreenQuad, [&](u32, const CFloat2 &size, Float4 &x, Float4 &y)
		{
			x = SIMD::Mul(SIMD::Splat(size.x()), xs);
			y = SIMD::Mul(SIMD::Splat(size.y()), yu);
		});

		if (batch.m_OutNormals.Empty() && batch.m_OutTangents.Empty())
			return;
		CFloat3	normals[4];
		CFloat4	tangents[4];
		_ComputeNormalsAndTangents(view.m_BillboardingMatrix[0], view.m_BillboardingMatrix[1], view.m_BillboardingMatrix[2], normals, tangents,
								   batch.m_FlipU != 0, batch.m_FlipV != 0, batch.m_NormalsBendingFactor);
		if (!batch.m_OutNormals.Empty())
		{
			u8			*dst = reinterpret_cast<u8*>(batch.m_OutNormals.Data());
			const bool	wide = IsAligned16(dst) && batch.m_OutNormals.Footprint() == 16 && batch.m_OutNormals.Stride() == 16;
			const Float4	values[4] = { LoadXYZ(normals[0]), LoadXYZ(normals[1]), LoadXYZ(normals[2]), LoadXYZ(normals[3]) };
			FillVertexCycle(dst, batch.m_OutNormals.Count(), batch.m_OutNormals.Stride(), values, wide, wide);
		}
		if (!batch.m_OutTangents.Empty())
		{
			u8			*dst = reinterpret_cast<u8*>(batch.m_OutTangents.Data());
			const bool	stream = IsAligned16(dst) && batch.m_OutTangents.Stride() == 16;
			const Float4	values[4] = { SIMD::LoadU(tangents[0].Data()), SIMD::LoadU(tangents[1].Data()), SIMD::LoadU(tangents[2].Data()), SIMD::LoadU(tangents[3].Data()) };
			if (stream)
				FillVertexCycle(dst, batch.m_OutTangents.Count(), 16, values, true, true);
			else
			{
				for (u32 v = 0; v < batch.m_OutTangents.Count(); ++v)
					SIMD::StoreU(reinterpret_cast<float*>(dst + u64(v) * batch.m_OutTangents.Stride()), values[v & 3]);
			}
		}
	}

	void	CScreenBillboarderQuad::Billboard(const SBillboardingView &view, const SBillboardingBatch &batch) const
	{
		if (batch.m_Rotations.Empty())
		{
			_BillboardUnrotated(view, batch);
			return;
		}

		const SViewRows	rows(view);
		const float		kx = batch.m_ScreenScale.x();
		const float		ky = batch.m_ScreenScale.y();
		const bool		shaded = !batch.m_OutNormals.Empty() || !batch.m_OutTangents.Empty();
		// The shared set, turned per particle about k = sg x Vd: the products
		// with k that the turns need are the same for every particle.
		SSharedTurn	normals[4];
		SSharedTurn	tangents[4];
		if (shaded)
		{
			CFloat3	n[4];
			CFloat4	t[4];
			_ComputeNormalsAndTangents(view.m_BillboardingMatrix[0], view.m_BillboardingMatrix[1], view.m_BillboardingMatrix[2], n, t,
									   batch.m_FlipU != 0, batch.m_FlipV != 0, batch.m_NormalsBendingFactor);
			const Float4	axis = SIMD::Mul(SIMD::Splat(CCoordinateFrame::HandednessSign(CCoordinateFrame::GlobalFrame())), rows.m_Depth);
			for (u32 k = 0; k < 4; ++k)
			{
				normals[k] = SSharedTurn(LoadXYZ(n[k]), axis);
				tangents[k] = SSharedTurn(SIMD::LoadU(t[k].Data()), axis);
			}
		}

		ForEachRotationChunk(batch, BatchParticleCount(batch, false, true), [&](const SBillboardingBatch &chunk, u32 n, const SRotationTables &tables) -> u32
		{
			const float	*sines = tables.m_Sin;
			const float	*cosines = tables.m_Cos;
			const u32	written = ScreenQuadsRouted(chunk, n, Keys::kScreenQuadRotated, [&](u32 i, const CFloat2 &size, Float4 &x, Float4 &y)
			{
				const Float4	s = SIMD::Splat(sines[i]);
				const Float4	c = SIMD::Splat(cosines[i]);
				const Float4	sideTurned = Blend(c, rows.m_Side, s, rows.m_Up);
				const Float4	upTurned = SIMD::Sub(SIMD::Mul(c, rows.m_Up), SIMD::Mul(s, rows.m_Side));
				x = SIMD::Mul(SIMD::Splat(size.x() * kx), sideTurned);
				y = SIMD::Mul(SIMD::Splat(size.y() * ky), upTurned);
			});
			if (!shaded || AllDisabled(chunk.m_Enabled))
				return written;

			// Each enabled particle's set: v' = c v + s (k x v) + (1 - c)(k.v) k,
			// tangents keeping their w.
			const SEnabledCursor	isEnabled(chunk.m_Enabled);
			u8			*normalsOut = reinterpret_cast<u8*>(chunk.m_OutNormals.Data());
			u8			*tangentsOut = reinterpret_cast<u8*>(chunk.m_OutTangents.Data());
			const u32	normalQuads = chunk.m_OutNormals.Count() / 4;
			const u32	tangentQuads = chunk.m_OutTangents.Count() / 4;
			const bool	wideNormals = IsAligned16(normalsOut) && chunk.m_OutNormals.Footprint() == 16;
			const Float4	wLane = _mm_castsi128_ps(_mm_setr_epi32(0, 0, 0, -1));
			u32	normalsWritten = 0;
			u32	tangentsWritten = 0;
			for (u32 i = 0; i < n && (normalsWritten < normalQuads || tangentsWritten < tangentQuads); ++i)
			{
				if (!isEnabled[i])
					continue;
				const Float4	s = SIMD::Splat(sines[i]);
				const Float4	c = SIMD::Splat(cosines[i]);
				const Float4	oneMinusC = SIMD::Sub(SIMD::Splat(1.0f), c);
				if (normalsWritten < normalQuads)
				{
					for (u32 k = 0; k < 4; ++k)
						StoreNormal(normalsOut + u64(4 * normalsWritten + k) * chunk.m_OutNormals.Stride(), wideNormals, normals[k].Turn(c, s, oneMinusC));
					++normalsWritten;
				}
				if (tangentsWritten < tangentQuads)
				{
					for (u32 k = 0; k < 4; ++k)
					{
						const Float4	t = SIMD::Or(MaskXYZ(tangents[k].Turn(c, s, oneMinusC)), SIMD::And(tangents[k].m_V, wLane));
						SIMD::StoreU(reinterpret_cast<float*>(tangentsOut + u64(4 * tangentsWritten + k) * chunk.m_OutTangents.Stride()), t);
					}
					++tangentsWritten;
				}
			}
			return written;
		});
	}
}
