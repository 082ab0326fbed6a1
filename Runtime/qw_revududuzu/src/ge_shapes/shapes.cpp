// The shape interface: base operations, the sampled-output transform, default
// samples and transformed bounds.
#include "shapes_internal.h"

#include <cfloat>
#include <cmath>
#include <cstring>

#include "mt_array_transforms.h"

namespace Flarewisp
{
	using namespace ShapesInternal;

	CShapeDescriptor::~CShapeDescriptor() = default;

	float	CShapeDescriptor::Volume() const { return 0.0f; }
	float	CShapeDescriptor::Surface() const { return 0.0f; }

	void	CShapeDescriptor::TransformedBounds(CAABB &outBounds) const
	{
		CAABB	local;
		LocalBounds(local);
		outBounds = BoundsThrough(local, m_LocalTransform);
	}

	CAABB	CShapeDescriptor::BoundsThrough(const CAABB &box, const CFloat4x4 &m)
	{
		CFloat3	mn(FLT_MAX), mx(-FLT_MAX);
		GrowByTransformedBox(box, m, mn, mx);
		return CAABB(mn, mx);
	}

	bool	CShapeDescriptor::SampleSurfaceParametricCoordsFromUV(const TStridedMemoryView<CFloat3> &, const TStridedMemoryView<const CFloat2> &) const { return false; }
	bool	CShapeDescriptor::MeshTriangleIDToVertexIDs(const TStridedMemoryView<CInt3> &, const TStridedMemoryView<const s32> &) const { return false; }
	bool	CShapeDescriptor::MeshTetraIDToVertexIDs(const TStridedMemoryView<CInt4> &, const TStridedMemoryView<const s32> &) const { return false; }

	bool	CShapeDescriptor::SampleVertex(const CFloat4x4 &transform, SSamplerQuery &query) const
	{
		return SampleSurface(transform, query);
	}

	void	CShapeDescriptor::Contains(const CFloat4x4 &, const TStridedMemoryView<const CFloat3> &, const TStridedMemoryView<u32> &out) const
	{
		for (u32 i = 0; i < out.Count(); ++i)
			out[i] = 0;
	}

	bool	CShapeDescriptor::DistanceField(const CFloat4x4 &, const TStridedMemoryView<const CFloat3> &, const TStridedMemoryView<float> &out) const
	{
		for (u32 i = 0; i < out.Count(); ++i)
			out[i] = 0.0f;
		return true;
	}

	bool	CShapeDescriptor::Project(const CFloat4x4 &, const TStridedMemoryView<const CFloat3> &, const TStridedMemoryView<SShapeProjection> &) const
	{
		NotifySlowPath(QW_PERF_SITE_KEY, "Projection is not currently available for this ShapeDescriptor");
		return false;
	}

	bool	CShapeDescriptor::ProjectParametricCoords(const CFloat4x4 &, const TStridedMemoryView<const CFloat3> &, const TStridedMemoryView<CFloat3> &) const
	{
		NotifySlowPath(QW_PERF_SITE_KEY, "Projection (ParametricCoord) is not currently available for this ShapeDescriptor");
		return false;
	}

	// A leaf without Project stops at Project's own notice; a leaf with Project
	// but without the PCoords form gets that form's notice.
	bool	CShapeDescriptor::ProjectWithParametricCoords(const CFloat4x4 &transform, const TStridedMemoryView<const CFloat3> &positions, const TStridedMemoryView<SShapeProjection> &outProjection, const TStridedMemoryView<CFloat3> &outPCoords) const
	{
		if (!Project(transform, positions, outProjection))
			return false;
		return ProjectParametricCoords(transform, positions, outPCoords);
	}

	void	CShapeDescriptor::RayTracePacket(const CFloat4x4 &, const SRayPacket &, const SRayTraceResults &) const {}

	const char	*CShapeDescriptor::GetTypeName(EShapeType type)
	{
		static const char	*const kNames[] = { "box", "sphere", "ellipsoid", "cylinder", "capsule", "cone", "mesh", "meshCollection" };
		return u32(type) < __MaxShapeTypes ? kNames[type] : nullptr;
	}

	namespace
	{
		bool	RotationIsIdentity(const CFloat4x4 &t)
		{
			for (u32 r = 0; r < 3; ++r)
				for (u32 c = 0; c < 4; ++c)
				{
					const float	d = t[r][c] - (r == c ? 1.0f : 0.0f);
					if (!(d <= 1e-6f && d >= -1e-6f))
						return false;
				}
			return true;
		}
	}

	namespace
	{
		// `v` at unit length; a zero or non-finite vector is left as it is.
		CFloat3	UnitOrZero(const CFloat3 &v)
		{
			const float	len2 = Dot(v, v);
			return len2 > 0.0f && len2 < FLT_MAX ? v * (1.0f / sqrtf(len2)) : v;
		}

		// The xyz of every element through UnitOrZero (w untouched).
		void	NormalizeXyz(void *data, u32 stride, u32 count)
		{
			u8	*p = static_cast<u8*>(data);
			for (u32 i = 0; i < count; ++i, p += stride)
			{
				CFloat3	v;
				memcpy(&v, p, sizeof(v));
				v = UnitOrZero(v);
				memcpy(p, &v, sizeof(v));
			}
		}

		// What carries normals through the transform's 3x3 part M: the rows
		// of M's inverse transpose up to a positive factor (the cofactor
		// rows, turned over with a negative determinant), so that a scaled
		// or sheared transform keeps normals perpendicular to the surface and
		// a mirroring one keeps them on the surface's outer side. A flat M
		// (determinant 0) still gives its plane's normal.
		CFloat4x4	NormalMatrix(const CFloat4x4 &t)
		{
			const CFloat3	r0(t[0].x(), t[0].y(), t[0].z());
			const CFloat3	r1(t[1].x(), t[1].y(), t[1].z());
			const CFloat3	r2(t[2].x(), t[2].y(), t[2].z());
			const CFloat3	c0 = Cross(r1, r2), c1 = Cross(r2, r0), c2 = Cross(r0, r1);
			const float		sign = Dot(r0, c0) < 0.0f ? -1.0f : 1.0f;
			CFloat4x4		n;
			n[0] = CFloat4(c0 * sign, 0.0f);
			n[1] = CFloat4(c1 * sign, 0.0f);
			n[2] = CFloat4(c2 * sign, 0.0f);
			n[3] = CFloat4(0.0f);
			return n;
		}

		// Unit rows at right angles to each other (to 1e-5): a rotation, or a
		// rotation with a mirror. It carries unit normals to unit normals as
		// they are, so they are taken through it unchanged.
		bool	IsRigid(const CFloat4x4 &t)
		{
			constexpr float	kTolerance = 1e-5f;
			for (u32 i = 0; i < 3; ++i)
			{
				for (u32 j = i; j < 3; ++j)
				{
					const float	d = t[i].x() * t[j].x() + t[i].y() * t[j].y() + t[i].z() * t[j].z() - (i == j ? 1.0f : 0.0f);
					if (!(d <= kTolerance && d >= -kTolerance))
						return false;
				}
			}
			return true;
		}
	}

	void	CShapeDescriptor::TransformSampledToWorld(const CFloat4x4 &transform, const SSamplerQuery &query)
	{
		const u32	kind = query.m_Kind;
		if (kind != ShapeSample_Position && kind != ShapeSample_Normal && kind != ShapeSample_Tangent && kind != ShapeSample_Velocity)
			return;
		const SStridedView	&out = query.m_PrimaryView;
		if (out.m_Data == nullptr || out.m_Count == 0)
			return;
		const bool	identity = RotationIsIdentity(transform);
		const u32	count = out.m_Count;
		const u32	stride = out.m_Stride;
		if (kind == ShapeSample_Position)
		{
			const CFloat4	&t = transform[3];
			if (identity && t.x() == 0.0f && t.y() == 0.0f && t.z() == 0.0f && t.w() == 1.0f)
				return;
			if (stride == 16)
				SIMD::TransformPositionsPacked(transform, static_cast<CFloat4*>(out.m_Data), count);
			else
				SIMD::TransformPositions(transform, out.m_Data, stride, count);
			return;
		}
		if (identity)
			return;
		// Directions stay unit vectors under a scaled or sheared transform (a
		// node of scale 2 gives normals of length 1, not 2); velocities keep
		// the transform's scale.
		const bool	direction = kind == ShapeSample_Normal || kind == ShapeSample_Tangent;
		const bool	renormalize = direction && !IsRigid(transform);
		if (kind == ShapeSample_Tangent)
			SIMD::TransformVectors(transform, out.m_Data, stride, count);
		else
		{
			const CFloat4x4	matrix = renormalize && kind == ShapeSample_Normal ? NormalMatrix(transform) : transform;
			if (stride == 16)
				SIMD::TransformVectorsPacked(matrix, static_cast<CFloat4*>(out.m_Data), count);
			else
				SIMD::TransformVectors(matrix, out.m_Data, stride, count);
		}
		if (renormalize)
			NormalizeXyz(out.m_Data, stride, count);
	}

	namespace
	{
		template<typename T>
		void	FillAt(const SStridedView &out, const T &value)
		{
			for (u32 i = 0; i < out.m_Count; ++i)
				memcpy(out.At<u8>(i), &value, sizeof(T));
		}

		// Packed float3 at stride 12, else packed float4 (w 0) at stride 16.
		void	FillPoint(const SStridedView &out, const CFloat3 &v)
		{
			if (out.m_Stride == 12)
			{
				CFloat3	*p = static_cast<CFloat3*>(out.m_Data);
				for (u32 i = 0; i < out.m_Count; ++i)
					p[i] = v;
			}
			else
			{
				CFloat4	*p = static_cast<CFloat4*>(out.m_Data);
				for (u32 i = 0; i < out.m_Count; ++i)
					p[i] = CFloat4(v.x(), v.y(), v.z(), 0.0f);
			}
		}
	}

	void	CShapeDescriptor::FillDefaultSamples(const CFloat4x4 &transform, const SSamplerQuery &query)
	{
		const SStridedView	&out = query.m_PrimaryView;
		if (out.m_Data == nullptr || out.m_Count == 0)
			return;
		const ECoordinateFrame	frame = CCoordinateFrame::GlobalFrame();
		switch (query.m_Kind)
		{
		case ShapeSample_PCoords:
		case ShapeSample_Velocity:
			FillAt(out, CFloat3(0.0f));
			break;
		case ShapeSample_Position:
			FillPoint(out, CFloat3(transform[3].x(), transform[3].y(), transform[3].z()));
			break;
		case ShapeSample_Normal:
		{
			// A direction, as sampled normals are.
			const CFloat3	up = CCoordinateFrame::MatrixAxis(transform, Axis_Up, frame);
			FillPoint(out, IsRigid(transform) ? up : UnitOrZero(up));
			break;
		}
		case ShapeSample_Tangent:
		{
			const CFloat3	right = CCoordinateFrame::MatrixAxis(transform, Axis_Right, frame);
			const CFloat3	r = IsRigid(transform) ? right : UnitOrZero(right);
			CFloat4			*p = static_cast<CFloat4*>(out.m_Data);
			for (u32 i = 0; i < out.m_Count; ++i)
				p[i] = CFloat4(r.x(), r.y(), r.z(), 0.0f);
			break;
		}
		case ShapeSample_Texcoord:
			FillAt(out, CFloat2(0.0f));
			break;
		case ShapeSample_Color:
			FillAt(out, CFloat4(0.0f));
			break;
		default:
			break;
		}
	}
}
