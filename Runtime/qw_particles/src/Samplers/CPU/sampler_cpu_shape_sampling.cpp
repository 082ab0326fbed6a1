// The sampling operations of the default shape descriptor: PCoords, one
// attribute at given or random locations (under the effective matrix), the
// shape's motion added to velocities, and the mesh conversions.
#include "ps_samplers_shape.h"

#include "kr_perf_monitor.h"
#include "kr_profiler.h"

#include <cstring>

namespace Flarewisp
{
	namespace
	{
		// The return value says whether the dimensionality is one of the three known ones, and
		// outResult holds what the shape answered. Both callers read only outResult, so an unknown
		// dimensionality reaches them as a plain failure.
		bool	SampleDimension(const CShapeDescriptor &shape, s32 dimensionality, const CFloat4x4 &matrix, SSamplerQuery &query, bool &outResult)
		{
			switch (dimensionality)
			{
			case CParticleSamplerDescriptor_Shape::Dimensionality_Vertex:	outResult = shape.SampleVertex(matrix, query); return true;
			case CParticleSamplerDescriptor_Shape::Dimensionality_Surface:	outResult = shape.SampleSurface(matrix, query); return true;
			case CParticleSamplerDescriptor_Shape::Dimensionality_Volume:	outResult = shape.SampleVolume(matrix, query); return true;
			default:														outResult = false; return false;
			}
		}

		// An exact test: -0 counts as zero, while a NaN component does not, so a NaN velocity
		// still goes through the full computation.
		bool	IsZero(const CFloat3 &v) { return v.x() == 0.0f && v.y() == 0.0f && v.z() == 0.0f; }

		CFloat3	&Element3(const SStridedView &view, u32 i) { return *view.At<CFloat3>(i); }
	}

	// Starts from identity and takes over only the rows asked for: rows 0 to 2 hold the axes, so
	// any scale in them comes along with the rotation, and row 3 holds the translation. With
	// translate alone, a position gets identity axes and the shape's row 3, and a normal gets
	// plain identity.
	CFloat4x4	CParticleSamplerDescriptor_Shape_Default::EffectiveMatrix(s32 attribute, bool translate, bool rotate) const
	{
		const CFloat4x4	transform = Transform();
		CFloat4x4		matrix = CFloat4x4::Identity();
		if (rotate)
		{
			matrix[0] = transform[0];
			matrix[1] = transform[1];
			matrix[2] = transform[2];
		}
		// Only points move with the shape: normals, tangents and the rest are directions.
		if (translate && (attribute == Attribute_Position || attribute == Attribute_Velocity))
			matrix[3] = transform[3];
		return matrix;
	}

	bool	CParticleSamplerDescriptor_Shape_Default::SamplePCoords(const TStridedMemoryView<CFloat3> &outPCoords, s32 dimensionality, const CParticleRandomContext *random) const
	{
		if (m_Shape == nullptr)
			return false;
		SSamplerQuery	query(const_cast<CParticleRandomContext*>(random), 0);
		query.SetPrimaryView0(SStridedView(outPCoords));
		// A location does not depend on where the shape is.
		bool	result = false;
		// The returned flag can be dropped because result is set to false for an unknown
		// dimensionality.
		SampleDimension(*m_Shape, dimensionality, CFloat4x4::Identity(), query, result);
		return result;
	}

	bool	CParticleSamplerDescriptor_Shape_Default::SampleAttribute(const SStridedView &out, const TStridedMemoryView<const CFloat3> &pcoords, s32 attribute, u32 streamIndex,
																	  s32 dimensionality, const CParticleRandomContext *random, bool translate, bool rotate) const
	{
		const CFloat4x4	matrix = EffectiveMatrix(attribute, translate, rotate);
		if (m_Shape == nullptr)
			return false;
		SSamplerQuery	query(const_cast<CParticleRandomContext*>(random), 0);
		// One location for every element: sampled once, then copied.
		const bool		uniform = pcoords.Data() != nullptr && pcoords.Count() != 0 && pcoords.Stride() == 0;
		// A copy, so that the count can shrink to one for the shape while out keeps the full count
		// for the copies and the motion below.
		SStridedView	output = out;
		if (uniform)
		{
			// The stride-0 view is handed over as one packed element, matching the single output
			// element.
			query.m_SecondaryView = SStridedView(const_cast<CFloat3*>(pcoords.Data()), 1, sizeof(CFloat3));
			output.m_Count = out.m_Count != 0 ? 1 : 0;
		}
		else
			query.m_SecondaryView = SStridedView(pcoords);
		query.SetIndexedView(output, u32(attribute));
		const EShapeType	type = m_Shape->ShapeType();
		// Only the two mesh types take a stream index, and only for texcoords and colors; in the
		// other cases the query keeps the indices it was built with.
		if (streamIndex != kInvalidIndex && (type == ShapeType_Mesh || type == ShapeType_MeshCollection))
		{
			if (attribute == Attribute_Texcoord)
				query.m_FirstIndex = streamIndex;
			else if (attribute == Attribute_Color)
				query.m_SecondIndex = streamIndex;
		}
		bool	result = false;
		if (attribute == Attribute_Velocity && !_ShapeWritesVelocities(dimensionality))
		{
			// The motion is all there is: the base is zero, and shapes that do not
			// move by themselves need not (and often cannot) be asked.
			result = dimensionality >= Dimensionality_Vertex && dimensionality <= Dimensionality_Volume;
			if (result && output.m_Data != nullptr)
			{
				// A stride-0 output has a single element whatever its count says, so it is cleared
				// once.
				const u32	n = output.m_Stride == 0 ? 1 : output.m_Count;
				for (u32 i = 0; i < n; ++i)
					memset(output.At<u8>(i), 0, sizeof(CFloat3));
			}
		}
		else
			SampleDimension(*m_Shape, dimensionality, matrix, query, result);
		if (uniform && out.m_Count >= 2 && out.m_Data != nullptr &&
			(out.m_Stride == 4 || out.m_Stride == 8 || out.m_Stride == 12 || out.m_Stride == 16))
		{
			// Element 0 now holds the sampled value: 100 elements of stride 12 take 99 copies of
			// 12 bytes. The copies must come before the motion is added, since _AddShapeMotion
			// works on each element of out and may read its base from there.
			const u8	*first = static_cast<const u8*>(out.m_Data);
			for (u32 i = 1; i < out.m_Count; ++i)
				memcpy(out.At<u8>(i), first, out.m_Stride);
		}
		if (!result)
			return false;
		if (attribute != Attribute_Velocity)
			return true;
		// Takes the whole out and the caller's own pcoords, not the one-element views made for a
		// uniform location.
		return _AddShapeMotion(matrix, out, pcoords, dimensionality, translate, rotate);
	}

	// Adds v + w x (p - c) to the base, where p is the sampled position and c the shape's origin.
	// With w = (0, 0, 2), p - c = (3, 0, 0), v = (1, 0, 0) and a zero base, spin is (0, 6, 0) and
	// the element becomes (1, 6, 0).
	bool	CParticleSamplerDescriptor_Shape_Default::_AddShapeMotion(const CFloat4x4 &matrix, const SStridedView &out, const TStridedMemoryView<const CFloat3> &pcoords,
																	  s32 dimensionality, bool translate, bool rotate) const
	{
		// A velocity pointer left null counts as no motion.
		const CFloat3	w = m_AngularVelocity != nullptr ? *m_AngularVelocity : CFloat3(0.0f);
		const CFloat3	v = m_LinearVelocity != nullptr ? *m_LinearVelocity : CFloat3(0.0f);
		// Shapes that do not move by themselves leave the base at zero, whatever
		// their sampling wrote.
		const bool		ownVelocity = _ShapeWritesVelocities(dimensionality);
		if (out.m_Data == nullptr)
			return true;
		const u32		count = out.m_Stride == 0 ? 1 : out.m_Count;

		// The spin needs a position for each element, and without locations none can be sampled
		// again, so only the linear velocity is applied then.
		if (IsZero(w) || pcoords.Count() == 0)
		{
			if (IsZero(v))
				return true;
			for (u32 i = 0; i < count; ++i)
			{
				CFloat3	&e = Element3(out, i);
				e = ownVelocity ? e + v : v;
			}
			return true;
		}

		CPerfMonitor::NotifySlowPath(Profiler::SlowPathMonitor(), QW_PERF_SITE_KEY, "Potentially large performance hit: Shape has nonzero angular vel, forces re-sampling of all positions.");
		// The matrix was built with the same translate flag that the positions below are sampled
		// with, so p - c is relative to the shape's origin whether or not translation is on.
		const CFloat3	c(matrix[3].x(), matrix[3].y(), matrix[3].z());
		// Never past the locations given (a stride-0 view repeats its one location).
		const u32		n = pcoords.Stride() == 0 ? count : (pcoords.Count() < count ? pcoords.Count() : count);
		CFloat4			positions[64];
		// Blocks of 64 keep the positions on the stack: n = 150 gives [0, 64), [64, 128) and [128,
		// 150).
		for (u32 a = 0; a < n; a += 64)
		{
			const u32	b = n - a < 64 ? n : a + 64;
			// This calls back into SampleAttribute, but for positions, which return before any
			// motion is added, so the recursion stops there. The locations are given, hence no
			// random context. On failure, the blocks already done keep their new velocities.
			if (!SampleAttribute(SStridedView(positions, b - a, sizeof(CFloat4)), SliceView(pcoords, a, b), Attribute_Position, kInvalidIndex, dimensionality, nullptr, translate, rotate))
				return false;
			for (u32 i = a; i < b; ++i)
			{
				const CFloat4	&p = positions[i - a];
				const CFloat3	r(p.x() - c.x(), p.y() - c.y(), p.z() - c.z());
				const CFloat3	spin(w.y() * r.z() - w.z() * r.y(), w.z() * r.x() - w.x() * r.z(), w.x() * r.y() - w.y() * r.x());
				CFloat3			&e = Element3(out, i);
				e = (ownVelocity ? spin + e : spin) + v;
			}
		}
		return true;
	}

	// The mask has one bit per attribute, with volumes in the upper 16 bits and the other
	// dimensionalities in the lower 16: an attribute numbered 3 would be bit 19 for volumes and
	// bit 3 otherwise. It dereferences m_Shape, so callers must have ruled out null first.
	bool	CParticleSamplerDescriptor_Shape_Default::_ShapeWritesVelocities(s32 dimensionality) const
	{
		const u32	mask = m_Shape->SampleKindsMask();
		const u32	kinds = dimensionality == Dimensionality_Volume ? (mask >> 16) : (mask & 0xFFFFu);
		return (kinds & (1u << Attribute_Velocity)) != 0;
	}

	// Without a shape this returns false and leaves outPCoords untouched; the two mesh conversions
	// below do the same with their outputs.
	bool	CParticleSamplerDescriptor_Shape_Default::SampleSurfacePCoordsFromUV(const TStridedMemoryView<CFloat3> &outPCoords, const TStridedMemoryView<const CFloat2> &uvs) const
	{
		return m_Shape != nullptr && m_Shape->SampleSurfaceParametricCoordsFromUV(outPCoords, uvs);
	}

	bool	CParticleSamplerDescriptor_Shape_Default::MeshTriangleIDToVertexIDs(const TStridedMemoryView<CInt3> &outIds, const TStridedMemoryView<const s32> &triangleIds) const
	{
		return m_Shape != nullptr && m_Shape->MeshTriangleIDToVertexIDs(outIds, triangleIds);
	}

	bool	CParticleSamplerDescriptor_Shape_Default::MeshTetraIDToVertexIDs(const TStridedMemoryView<CInt4> &outIds, const TStridedMemoryView<const s32> &tetraIds) const
	{
		return m_Shape != nullptr && m_Shape->MeshTetraIDToVertexIDs(outIds, tetraIds);
	}
}
